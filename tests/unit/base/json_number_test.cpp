// Numbers written from their text: only JSON numbers go out as written.
#include <gtest/gtest.h>

#include "base/json_writer.hpp"

namespace velmora {
namespace {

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
