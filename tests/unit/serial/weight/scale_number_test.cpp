// The scale's digits as JSON number text: nothing added, nothing lost but
// leading zeros.
#include <gtest/gtest.h>

#include "serial/weight/scale_number.hpp"

namespace velmora {
namespace {

TEST(ScaleNumber, KeepsTheScalesDigits) {
  struct Case {
    bool negative;
    std::string digits;
    std::optional<std::string> out;
  };
  const Case cases[] = {
      {false, "0012.34", "12.34"},
      {true, "0012.340", "-12.340"},
      {false, "000", "0"},
      {false, "0.00", "0.00"},
      {true, "0.00", "0.00"},  // zero has no sign
      {true, "000", "0"},
      {false, ".5", "0.5"},
      {false, "12.", "12"},
      {false, "100", "100"},
      {false, "123456789012345", "123456789012345"},
      {false, "1234567890123456", std::nullopt},  // more digits than any scale shows
      {false, "", std::nullopt},
      {false, ".", std::nullopt},
      {false, "1.2.3", std::nullopt},
      {false, "1 2", std::nullopt},
      {false, "+1", std::nullopt},
      {false, "1e5", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(scaleNumber(c.negative, c.digits), c.out) << c.negative << " " << c.digits;
}

TEST(ScaleNumber, PlacesDecimals) {
  struct Case {
    bool negative;
    std::string digits;
    unsigned decimals;
    std::optional<std::string> out;
  };
  const Case cases[] = {
      {false, "001234", 2, "12.34"},  {true, "000100", 2, "-1.00"},
      {false, "5", 3, "0.005"},       {false, "000000", 4, "0.0000"},
      {false, "123456", 0, "123456"}, {false, "12 34", 1, std::nullopt},
      {false, "", 0, std::nullopt},   {false, "1", 16, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(scaleNumberWithDecimals(c.negative, c.digits, c.decimals), c.out) << c.digits;
}

}  // namespace
}  // namespace velmora
