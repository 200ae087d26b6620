#include <gtest/gtest.h>

#include "base/text.hpp"

namespace velmora {
namespace {

using namespace std::chrono;

struct TextCase {
  std::string in, out;
};

TEST(Quote, EscapesLikePercentQ) {
  const TextCase cases[] = {
      {"abc", "\"abc\""},
      {"a\"b\\", "\"a\\\"b\\\\\""},
      {"\n\t\x01", "\"\\n\\t\\x01\""},
      {"\xff", "\"\\xff\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"[fe80::1]", "\"[fe80::1]\""},
      {"\xc2\x85", "\"\\u0085\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.out) << c.in;
}

TEST(FormatDuration, CompactForm) {
  const std::pair<nanoseconds, std::string> cases[] = {
      {0ns, "0s"},
      {850ms, "850ms"},
      {1500us, "1.5ms"},
      {8s, "8s"},
      {20s, "20s"},
      {20013ms, "20.013s"},
      {65s, "1m5s"},
      {3600s, "1h0m0s"},
      {1500ns, "1.5\u00b5s"},
      {999ns, "999ns"},
      {3723500ms, "1h2m3.5s"},
  };
  for (const auto& [d, text] : cases) EXPECT_EQ(formatDuration(d), text);
}

TEST(TrimSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
  const TextCase cases[] = {
      {"  a b  ", "a b"},
      {"\t\r\n x \n", "x"},
      {"\xc2\xa0x\xe3\x80\x80", "x"},  // no-break space, ideographic space
      {"\xe2\x80\x83x\xc2\x85", "x"},  // em space, next line
      {"   ", ""},
      {"", ""},
      {"\xff ", "\xff"},
      {"a\xc2\xa0", "a"},
      {"\xe2\x80\x8bx", "\xe2\x80\x8bx"},  // zero-width space is not white space
  };
  for (const auto& c : cases) EXPECT_EQ(trimSpace(c.in), c.out) << c.in;
}

TEST(FormatList, BracketsAndBlanks) {
  EXPECT_EQ(formatList({}), "[]");
  EXPECT_EQ(formatList({"COM1"}), "[COM1]");
  EXPECT_EQ(formatList({"COM1", "COM3"}), "[COM1 COM3]");
}

TEST(AsErrorText, OneFormForEverySystemsMessage) {
  const TextCase cases[] = {
      {"No such file or directory", "no such file or directory"},
      {"Access is denied.\r\n", "access is denied"},
      {"The system cannot find the path specified. \r\n",
       "the system cannot find the path specified"},
      {"RPC struct is bad", "RPC struct is bad"},  // an acronym keeps its capitals
      {"permission denied", "permission denied"},
      {"A", "a"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(asErrorText(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace velmora
