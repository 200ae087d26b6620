// Request values in log lines: control characters become escapes, so no
// value can start a line of its own; ordinary values stay as they were.
#include <gtest/gtest.h>

#include "core/log_value.hpp"

namespace velmora {
namespace {

TEST(LogValue, OrdinaryTextStaysByteForByte) {
  for (const char* text :
       {"", "COM3", "/dev/ttyUSB0", "\\\\.\\COM10", "192.168.1.20:554", "[fe80::1]:554",
        "Waage K\xC3\xBC"
        "che \xE6\x97\xA5",
        "a\\nb", "\xF0\x9F\x98\x80 %0a"}) {
    EXPECT_EQ(escapeLogValue(text), text);
    EXPECT_FALSE(hasControlCharacter(text)) << text;
  }
}

TEST(LogValue, ControlCharactersBecomeEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"COM1\n2026/01/01 00:00:00 [SERIAL] FORGED", "COM1\\n2026/01/01 00:00:00 [SERIAL] FORGED"},
      {"a\r\nb\tc", "a\\r\\nb\\tc"},
      {"red\x1b[31m", "red\\x1b[31m"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"del\x7f", "del\\x7f"},
      {"c1 \xC2\x9B"
       "31m \xC2\x85",
       "c1 \\u009b31m \\u0085"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(escapeLogValue(in), out);
    EXPECT_TRUE(hasControlCharacter(in)) << out;
  }
  // A tab is escaped in the log, but it ends no line.
  EXPECT_EQ(escapeLogValue("a\tb"), "a\\tb");
  EXPECT_FALSE(hasControlCharacter("a\tb"));
}

// ffmpeg's error output, with what the camera sent, stays one entry: each
// line after the first is indented, so none starts like a dated entry.
TEST(LogValue, LinesFromOutsideAreIndentedAndEscaped) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"one line", "one line"},
      {"[rtsp] 401\n2026/12/17 03:00:00 [CAMERA] FORGED",
       "[rtsp] 401\n    2026/12/17 03:00:00 [CAMERA] FORGED"},
      {"windows\r\nlines\r\n\r\nend", "windows\n    lines\n    \n    end"},
      {"lone\rreturn", "lone\\rreturn"},
      {"red\x1b[31m\n\tnext\xC2\x9B", "red\\x1b[31m\n    \\tnext\\u009b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(escapeLogLines(in), out);
}

// A terminal set to a single-byte code page takes the lone byte 0x9B for a
// control character (CSI); every byte outside UTF-8 is written as \xNN.
TEST(LogValue, BytesOutsideUtf8BecomeEscapes) {
  EXPECT_EQ(escapeLogValue("a\x9b"
                           "31m\xFF"),
            "a\\x9b31m\\xff");
  EXPECT_TRUE(
      hasControlCharacter("a\x9b"
                          "31m"));
  EXPECT_FALSE(hasControlCharacter("a\xFF\xE9"));
}

}  // namespace
}  // namespace velmora
