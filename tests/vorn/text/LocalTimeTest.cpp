#include "vorn/text/LocalTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <regex>
#include <string>

#include "vorn/system/Clock.h"

namespace {

using vorn::LocalTime;

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
constexpr double DAY = 86400;
constexpr double HOUR = 3600;

/// Sets TZ for the life of the scope, as a host does, without calling `tzset`; the zone
/// before is put back, and read again, at the end.
class ScopedZone {
public:
  explicit ScopedZone(const char* zone) {
    const char* before = std::getenv("TZ");
    had_ = before != nullptr;
    if (had_) before_ = before;
    ::setenv("TZ", zone, 1);
  }
  void change(const char* zone) { ::setenv("TZ", zone, 1); }
  ~ScopedZone() {
    had_ ? ::setenv("TZ", before_.c_str(), 1) : ::unsetenv("TZ");
    ::tzset();
  }

private:
  bool had_ = false;
  std::string before_;
};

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

TEST(LocalTime, FollowsTheZoneTheHostSetsBetweenTwoCalls) {
  vorn::TestClock clock(1'783'134'000);  // 2026-07-04T03:00:00Z: the previous evening in the west
  vorn::ScopedClock scope(clock);
  const double evening = 1'783'101'600;  // 2026-07-03T18:00:00Z
  ScopedZone zone("JST-9");
  EXPECT_EQ(LocalTime::getLocalUTCOffset(), 9 * HOUR);
  EXPECT_EQ(LocalTime::getDateTimeString(LocalTime::COVER_PAGE, NOT_A_NUMBER, NOT_A_NUMBER), "2026-07-04 12:00");
  EXPECT_TRUE(LocalTime::isToday(evening)) << "Tokyo's 03:00 on the 4th";

  zone.change("PST8PDT,M3.2.0,M11.1.0");  // in July on daylight saving time
  EXPECT_EQ(LocalTime::getLocalUTCOffset(), -7 * HOUR);
  EXPECT_EQ(LocalTime::getDateTimeString(LocalTime::COVER_PAGE, NOT_A_NUMBER, NOT_A_NUMBER), "2026-07-03 20:00");
  EXPECT_TRUE(LocalTime::isToday(evening)) << "the Pacific's 11:00 on the 3rd";

  zone.change("UTC0");
  EXPECT_EQ(LocalTime::getLocalUTCOffset(), 0);
  EXPECT_FALSE(LocalTime::isToday(evening)) << "the 3rd was yesterday in UTC";
  EXPECT_FALSE(LocalTime::isToday(clock.now() - 365 * DAY)) << "the same day a year before";
  // The date of one moment with the clock time, hours and minutes, of another.
  EXPECT_EQ(LocalTime::getDateTimeString(LocalTime::COVER_PAGE, evening + 25 * 60, clock.now()), "2026-07-03 03:00");
}

}  // namespace
