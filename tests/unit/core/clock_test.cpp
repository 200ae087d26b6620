// Local time in the service's text forms, with the zone taken from TZ.
#include "core/clock.hpp"

#include <gtest/gtest.h>

#include <ctime>

#include "support/environment.hpp"

using namespace velmora;
using namespace std::chrono;

class LocalTime : public ::testing::Test {
 protected:
  void setZone(const char* tz) {
    velmora::testing::setEnv("TZ", tz);
#ifdef _WIN32
    _tzset();
#else
    tzset();
#endif
  }
  void TearDown() override { setZone("UTC"); }
};

TEST_F(LocalTime, Rfc3339UsesZForZeroOffset) {
  SystemTime t = system_clock::from_time_t(1736937000);  // 2025-01-15 10:30:00 UTC
  setZone("UTC");
  EXPECT_EQ(formatRfc3339(t), "2025-01-15T10:30:00Z");
  EXPECT_EQ(formatLogStamp(t), "2025/01/15 10:30:00");
  EXPECT_EQ(formatMinuteStamp(t), "202501151030");
  EXPECT_EQ(unixSeconds(t + 999ms), 1736937000);
}

#ifndef _WIN32
TEST_F(LocalTime, Rfc3339CarriesTheOffset) {
  SystemTime t = system_clock::from_time_t(1736937000);
  setZone("Asia/Kolkata");
  EXPECT_EQ(formatRfc3339(t), "2025-01-15T16:00:00+05:30");
  setZone("America/St_Johns");
  EXPECT_EQ(formatRfc3339(t), "2025-01-15T07:00:00-03:30");
}
#endif
