#include "vorn/text/LocalTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>

#include "vorn/system/Clock.h"

namespace {

using vorn::LocalTime;

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
constexpr double DAY = 86400;

TEST(LocalTime, TodayIsTheClocksLocalDayOnly) {
  vorn::TestClock clock;
  vorn::ScopedClock scope(clock);
  const double now = clock.now();
  EXPECT_TRUE(LocalTime::isToday(now));
  EXPECT_FALSE(LocalTime::isToday(now - 2 * DAY));
  EXPECT_FALSE(LocalTime::isToday(now + 2 * DAY));
  EXPECT_FALSE(LocalTime::isToday(NOT_A_NUMBER));
}

TEST(LocalTime, TheCoverPageDateIsTheMinuteOfTheLocalClock) {
  vorn::TestClock clock;
  vorn::ScopedClock scope(clock);
  const std::string present = LocalTime::getDateTimeString(LocalTime::COVER_PAGE, NOT_A_NUMBER, NOT_A_NUMBER);
  EXPECT_TRUE(std::regex_match(present, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2})"))) << present;
  EXPECT_EQ(LocalTime::getDateTimeString(LocalTime::COVER_PAGE, clock.now(), NOT_A_NUMBER), present);
  EXPECT_EQ(LocalTime::getDateTimeString("SOMETHING_ELSE", clock.now(), NOT_A_NUMBER), "");
  // The offset is whole seconds within a day either side.
  const double offset = LocalTime::getLocalUTCOffset();
  EXPECT_EQ(offset, std::trunc(offset));
  EXPECT_LT(std::abs(offset), DAY);
}

}  // namespace
