// Reply headers on the wire and transfer codings of requests: the rules the
// server applies before any handler sees a request or after it answered.
#include <gtest/gtest.h>

#include "core/header_field.hpp"
#include "core/transfer_coding.hpp"
#include "support/log_capture.hpp"

namespace velmora {
namespace {

TEST(ReplyHeader, FieldsWithLineBreaksOrNulAreDroppedAndLogged) {
  Headers headers;
  headers.add("Location", "/a%0D%0Ab");
  headers.add("X-Split", "a\r\nSet-Cookie: pwned=1");
  headers.add("X-Lf", "a\nb");
  headers.add("X-Cr", "a\rb");
  headers.add(std::string("X-Nul", 5), std::string("a\0b", 3));
  headers.add("X-Name\r\nX-Injected", "yes");
  headers.add("X-Tab", "a\tb");
  testing::LogCapture log;
  std::string out;
  appendHeaderFields(out, headers);
  EXPECT_EQ(out, "Location: /a%0D%0Ab\r\nX-Tab: a\tb\r\n");
  const std::string text = log.text();
  for (const char* name : {"X-Split", "X-Lf", "X-Cr", "X-Nul", "X-Name\\r\\nX-Injected"})
    EXPECT_NE(text.find(std::string("Dropped reply header ") + name +
                        ": CR, LF or NUL in its name or value\n"),
              std::string::npos)
        << name << "\n"
        << text;
  EXPECT_EQ(text.find("Set-Cookie"), std::string::npos);
}

TEST(ReplyHeader, WritableFields) {
  EXPECT_TRUE(isWritableHeaderField("Content-Type", "text/plain; charset=utf-8"));
  EXPECT_TRUE(isWritableHeaderField("X", ""));
  EXPECT_FALSE(isWritableHeaderField("X", std::string("\0", 1)));
  EXPECT_FALSE(isWritableHeaderField("X\n", "v"));
}

TEST(TransferCoding, OnlyASingleChunkedIsSupported) {
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{}, false},
      {{"chunked"}, false},
      {{"Chunked"}, false},
      {{" chunked\t"}, false},
      {{"gzip"}, true},
      {{"gzip, chunked"}, true},
      {{"gzip", "chunked"}, true},
      {{"chunked, chunked"}, true},
      {{"identity"}, true},
      {{"deflate"}, true},
      {{""}, true},
  };
  for (const auto& [values, unsupported] : cases) {
    Headers headers;
    headers.add("Host", "x");
    for (const auto& v : values) headers.add("transfer-ENCODING", v);
    EXPECT_EQ(hasUnsupportedTransferCoding(headers), unsupported)
        << (values.empty() ? "(none)" : values.front());
  }
}

}  // namespace
}  // namespace velmora
