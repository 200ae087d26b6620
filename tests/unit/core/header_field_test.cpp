// Reply headers on the wire: the rule the server applies to what a handler
// answered.
#include <gtest/gtest.h>

#include "core/header_field.hpp"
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

}  // namespace
}  // namespace velmora
