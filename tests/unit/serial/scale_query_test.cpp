// How a scale request's target is read: the port it names, in the many
// spellings clients send, and ?stable= and ?ask=, of which only the fixed ask
// table is ever sent to a scale.
#include <gtest/gtest.h>

#include "serial/scale_query.hpp"
#include "support/recording_writer.hpp"

namespace velmora {
namespace {

TEST(PortFromTarget, QueryForms) {
  struct Case {
    std::string target, want;
  };
  const Case cases[] = {
      {"/serial", ""},
      {"", ""},
      {"/serial?port=COM3", "COM3"},
      {"/serial?port=COM3&port=COM4", "COM4"},
      {"/serial?port=COM4&port=", "COM4"},
      {"/serial?PORT=COM5", "COM5"},
      {"/serial?Port=COM5", "COM5"},
      {"/serial?port=+COM3+", "COM3"},
      {"/serial?port=%20COM3", "COM3"},
      {"/serial?port=", ""},
      {"/serial?port=%20", ""},
      {"/serial?a=1;port=COM6", "COM6"},
      {"/serial?port=COM6#x", "COM6"},
      {"/serial?port=COM6#port=COM7", "COM6"},
      {"/serial?port=COM%2", "COM%2"},  // malformed escape kept as it is
      {"/serial?port=COM%zz&x=1", "COM%zz"},
      {"/serial?port=%2Fdev%2FttyUSB0", "/dev/ttyUSB0"},
      {"/serial?port=COM3%26port=COM8", "COM8"},  // encoded "&" splits
      {"/serial?port%3DCOM9", "COM9"},            // encoded "=" too
      {"/serial?port=COM%2533", "COM3"},          // decoded twice
      {"/serial?port=a=b", "a=b"},
      {"/serial??&&port=COM1&&", "COM1"},
      {"  /serial?port=COM1  ", "COM1"},
      {"/serial?portx=COM1", ""},
      {"/serial?port=COM1?port=COM2", "COM2"},
      {"/serial?port=Prolific+USB", "Prolific USB"},
      {"/serial?+port+=COM3", "COM3"},
  };
  for (const auto& c : cases) EXPECT_EQ(portFromTarget(c.target), c.want) << c.target;
}

TEST(UnescapeQueryPart, TrimDecodeTrim) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {" COM3 ", "COM3"}, {"+COM3+", "COM3"},   {"%20COM3%09", "COM3"}, {"a+b", "a b"},
      {"COM%2", "COM%2"}, {" COM%2 ", "COM%2"}, {"%41", "A"},           {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(unescapeQueryPart(c.in), c.want) << c.in;
}

TEST(RequestTarget, RawTargetElseRebuilt) {
  auto request = testing::makeRequest("GET", "/serial?port=COM%33");
  EXPECT_EQ(requestTarget(request), "/serial?port=COM%33");

  Request rebuilt;
  rebuilt.path = "/serial ports";
  rebuilt.rawQuery = "port=COM3";
  EXPECT_EQ(requestTarget(rebuilt), "/serial%20ports?port=COM3");
  EXPECT_EQ(requestTarget(Request{}), "");
}

TEST(WeightOptions, ReadsStableAndAsk) {
  struct Case {
    std::string query;
    bool stable;
    std::string ask;
  };
  const Case cases[] = {
      {"", false, ""},
      {"port=COM3", false, ""},
      {"stable=1", true, ""},
      {"stable=true", true, ""},
      {"STABLE=Yes", true, ""},
      {"stable=on", true, ""},
      {"stable=0", false, ""},
      {"stable=", false, ""},
      {"stable=1&stable=0", false, ""},
      {"stable=1&stable=", true, ""},
      {"ask=sics", false, "SI\r\n"},
      {"ask=sics&stable=1", true, "S\r\n"},
      {"Ask=SICS", false, "SI\r\n"},
      {"ask=", false, ""},
      {"ask=nope&ask=sics", false, "SI\r\n"},
      {"ask=%73ics", false, "SI\r\n"},
  };
  for (const auto& c : cases) {
    auto options = weightOptions(c.query);
    ASSERT_FALSE(options.err) << c.query << ": " << options.err.message();
    EXPECT_EQ(options.value.stable, c.stable) << c.query;
    EXPECT_EQ(options.value.ask, c.ask) << c.query;
  }
}

TEST(WeightOptions, RejectsAskNamesOutsideTheTable) {
  struct Case {
    std::string query, error;
  };
  const Case cases[] = {
      {"ask=SIR", R"(Unknown ask: "SIR")"},
      {"ask=sics&ask=raw", R"(Unknown ask: "raw")"},
      {"ask=sics%0d%0aZ", R"(Unknown ask: "sics\r\nZ")"},
      {"ask=+sics", R"(Unknown ask: " sics")"},
  };
  for (const auto& c : cases) {
    auto options = weightOptions(c.query);
    ASSERT_TRUE(options.err) << c.query;
    EXPECT_EQ(options.err.message(), c.error);
  }
}

}  // namespace
}  // namespace velmora
