// The JSON writer: string escapes, compact objects and arrays in the order
// written, and numbers written from their text (only JSON numbers go out as
// written).
#include <gtest/gtest.h>

#include "base/json_writer.hpp"

namespace velmora {
namespace {

struct JsonTextCase {
  std::string in, out;
};

TEST(JsonString, EscapesAsTheRepliesNeed) {
  const JsonTextCase cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
      {std::string("\x01\x1f\x00", 3), "\"\\u0001\\u001f\\u0000\""},
      {"<a>&", "\"\\u003ca\\u003e\\u0026\""},
      {"\u2028\u2029", "\"\\u2028\\u2029\""},
      {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},
      {"\xff", "\"\\ufffd\""},
      {"a\xe2\x82z", "\"a\\ufffd\\ufffdz\""},         // cut-off sequence: each byte
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},             // overlong
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},  // surrogate
      {"\x7f", "\"\x7f\""},
  };
  for (const auto& c : cases) EXPECT_EQ(jsonString(c.in), c.out) << c.in;
}

TEST(JsonWriter, WritesCompactObjectsInGivenOrder) {
  JsonWriter w;
  w.beginObject()
      .key("b")
      .value(1)
      .key("a")
      .beginArray()
      .value("x")
      .value(true)
      .null()
      .endArray()
      .key("c")
      .beginObject()
      .endObject()
      .key("d")
      .beginArray()
      .endArray()
      .endObject();
  EXPECT_EQ(w.str(), R"({"b":1,"a":["x",true,null],"c":{},"d":[]})");
}

TEST(JsonWriterNumberText, WritesJsonNumbersAndNullForAnythingElse) {
  struct Case {
    std::string text, out;
  };
  const Case cases[] = {
      {"12.340", "[12.340]"}, {"-0.5", "[-0.5]"},       {"0", "[0]"},     {"123400", "[123400]"},
      {"1e5", "[1e5]"},       {"-2.5E-3", "[-2.5E-3]"}, {"", "[null]"},   {"-", "[null]"},
      {"00", "[null]"},       {"01.5", "[null]"},       {"1.", "[null]"}, {".5", "[null]"},
      {"+1", "[null]"},       {"1e", "[null]"},         {"1 ", "[null]"}, {"NaN", "[null]"},
      {"1,5", "[null]"},      {"0x10", "[null]"},       {"1]", "[null]"},
  };
  for (const auto& c : cases) {
    JsonWriter w;
    w.beginArray().numberText(c.text).endArray();
    EXPECT_EQ(w.str(), c.out) << c.text;
  }
}

TEST(JsonWriterNumberText, SeparatesLikeOtherValues) {
  JsonWriter w;
  w.beginObject().key("a").numberText("1.0").key("b").numberText("x").key("c").value(2).endObject();
  EXPECT_EQ(w.str(), R"({"a":1.0,"b":null,"c":2})");
}

}  // namespace
}  // namespace velmora
