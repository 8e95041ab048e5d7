#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "vorn/text/NumberConversions.h"
#include "vorn/text/TimeUtilities.h"

namespace {

using vorn::TimeUtilities;

constexpr double MARCH_1_2026_8AM = 1'772'352'000;  // 2026-03-01T08:00:00Z
constexpr long long SECONDS_PER_DAY = 86'400;

TEST(TimeStamps, AreWrittenInUtcWithMicrosecondsOnlyWhenThereAreAny) {
  const std::pair<double, const char*> cases[] = {
      {MARCH_1_2026_8AM, "2026-03-01T08:00:00Z"},
      {MARCH_1_2026_8AM + 0.25, "2026-03-01T08:00:00.250000Z"},
      {MARCH_1_2026_8AM + 0.0000002, "2026-03-01T08:00:00Z"},  // rounds to whole microseconds
      {0, "1970-01-01T00:00:00Z"},
      {-0.5, "1969-12-31T23:59:59.500000Z"},
      {951'782'400, "2000-02-29T00:00:00Z"},
      {TimeUtilities::LATEST_SECOND, "9999-12-31T23:59:59Z"},
      {1e300, "9999-12-31T23:59:59.999999Z"},
      {-1e300, "0000-01-01T00:00:00Z"},
      {std::numeric_limits<double>::quiet_NaN(), "1970-01-01T00:00:00Z"},
  };
  for (const auto& [time, text] : cases) EXPECT_EQ(TimeUtilities::formatTimestamp(time), text) << time;
}

TEST(TimeStamps, CalendarAgreesWithTheStandardLibraryInEveryEra) {
  using namespace std::chrono;
  auto check = [](long long day) {
    year_month_day date{sys_days{days{day}}};
    char expected[32];
    std::snprintf(expected, sizeof expected, "%04d-%02u-%02uT00:00:00Z", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    double time = static_cast<double>(day * SECONDS_PER_DAY);
    ASSERT_EQ(TimeUtilities::formatTimestamp(time), expected);
    ASSERT_EQ(TimeUtilities::parseTimestamp(expected), time) << expected;
  };
  constexpr long long FIRST_DAY = TimeUtilities::EARLIEST_SECOND / SECONDS_PER_DAY;
  constexpr long long LAST_DAY = TimeUtilities::LATEST_SECOND / SECONDS_PER_DAY;
  for (long long day = FIRST_DAY; day <= LAST_DAY; day += 13) check(day);
  for (long long day = -25'567; day <= 47'482; ++day) check(day);  // every day from 1900 to 2099
  check(LAST_DAY);
}

TEST(TimeStamps, SixteenDigitsSurviveTheRoundTrip) {
  double time = MARCH_1_2026_8AM + 0.123456;
  std::string text = TimeUtilities::formatTimestamp(time);
  EXPECT_EQ(text, "2026-03-01T08:00:00.123456Z");
  EXPECT_EQ(TimeUtilities::parseTimestamp(text), time);
  EXPECT_EQ(vorn::NumberConversions::parse<double>(vorn::NumberConversions::format(time)), time);
  EXPECT_EQ(TimeUtilities::fromMicroseconds(TimeUtilities::toMicroseconds(time)), time);
}

// Far from 1970 a double holds fewer fraction digits; a time stamp written from one must
// still read back as the value it was written from, and write again the same.
TEST(TimeStamps, WrittenFractionsReadBackFarFrom1970) {
  for (const char* text :
       {"2109-03-31T15:19:22.469298Z", "0000-01-01T00:00:00.674988Z", "9999-12-31T23:59:59.141113Z"}) {
    const double time = TimeUtilities::parseTimestamp(text);
    EXPECT_EQ(TimeUtilities::formatTimestamp(time), text);
    EXPECT_EQ(TimeUtilities::fromMicroseconds(TimeUtilities::toMicroseconds(time)), time) << text;
  }
}

// Close to 1970 a double holds every microsecond with room to spare: a time stamp reads as
// the value nearest to it, the one that sixteen digits write back as the same microseconds.
TEST(TimeStamps, FractionsNear1970ReadAsTheNearestValue) {
  const std::pair<const char*, double> cases[] = {
      {"1969-12-31T23:59:59.999999Z", -0.000001},
      {"1969-12-31T23:59:57.004135Z", -2.995865},
      {"1970-01-01T00:00:01.003691Z", 1.003691},
  };
  for (const auto& [text, time] : cases) EXPECT_EQ(TimeUtilities::parseTimestamp(text), time) << text;
}

TEST(TimeStamps, ReadingAcceptsFractionsAndOffsets) {
  struct Case {
    const char* text;
    double time;
    int offset;
  };
  const Case cases[] = {
      {"2026-03-01T08:00:00Z", MARCH_1_2026_8AM, 0},
      {"2026-03-01T09:00:00+01:00", MARCH_1_2026_8AM, 3600},
      {"2026-03-01T02:30:00-0530", MARCH_1_2026_8AM, -19800},
      {"2026-03-01T10:00:00+02", MARCH_1_2026_8AM, 7200},
      {"2026-03-01T08:00:00.5z", MARCH_1_2026_8AM + 0.5, 0},
      {"2026-03-01T08:00:00,25Z", MARCH_1_2026_8AM + 0.25, 0},
      {"2026-03-01T08:00:00.1234567Z", MARCH_1_2026_8AM + 0.123457, 0},
      {" 2026-03-01 08:00Z\n", MARCH_1_2026_8AM, 0},
      {"2026-03-01", MARCH_1_2026_8AM - 8 * 3600, 0},
      {"2016-12-31T23:59:60Z", 1'483'228'800, 0},  // a leap second is the next minute's first
      {"2026-03-01t08:00:00.1234564Z", MARCH_1_2026_8AM + 0.123456, 0},
      {"2026-03-01 CET", MARCH_1_2026_8AM - 8 * 3600, 0},  // a date, and then no time
      {"2000-02-29", 951'782'400, 0},                      // a leap day of a century divisible by 400
      {"2026-03-01T09:00:00+01:", MARCH_1_2026_8AM, 3600},
      // The widest zones there are.
      {"2026-03-02T02:00:00+18:00", MARCH_1_2026_8AM, 64800},
      {"2026-02-28T14:00:00-1800", MARCH_1_2026_8AM, -64800},
      // An offset that is not a number means UTC.
      {"2026-03-01T08:00:00", MARCH_1_2026_8AM, 0},
      {"2026-03-01T08:00:00 CET", MARCH_1_2026_8AM, 0},
      {"2026-03-01T08:00:00+xx:00", MARCH_1_2026_8AM, 0},
      {"2026-03-01T08:00:00+1", MARCH_1_2026_8AM, 0},
  };
  for (const auto& c : cases) {
    auto read = TimeUtilities::readTimestamp(c.text);
    ASSERT_TRUE(read) << c.text;
    EXPECT_EQ(read->time, c.time) << c.text;
    EXPECT_EQ(read->offsetSeconds, c.offset) << c.text;
  }
}

TEST(TimeStamps, UnreadableTextGivesZero) {
  for (const char* text :
       {"", "yesterday", "26-03-01", "2026-3-01", "2026-13-01", "2026-02-29T00:00:00Z", "2026-03-01T", "2026-03-01T08",
        "2026-03-00", "1900-02-29", "2026-03-01Txx:00Z", "2026-03-01T24:00:00Z", "2026-03-01T08:60Z",
        "2026-03-01T08:00:61Z", "2026-03-01T08:00:00.Z", "1772352000",
        // Zones past ±18:00 or with minutes past 59 are no zones.
        "2026-03-01T08:00:00+99:99", "2026-03-01T08:00:00+18:01", "2026-03-01T08:00:00-19", "2026-03-01T08:00:00+0060",
        "2026-03-01T08:00:00-00:75"}) {
    EXPECT_EQ(TimeUtilities::readTimestamp(text), std::nullopt) << text;
    EXPECT_EQ(TimeUtilities::parseTimestamp(text), 0.0) << text;
  }
}

TEST(TimeStamps, IgnoreTheHostsTimeZone) {
  const char* saved = std::getenv("TZ");
  std::string previous = saved ? saved : "";
  ::setenv("TZ", "XYZ-5:30", 1);  // a zone five and a half hours east, in POSIX form
  ::tzset();
  std::string written = TimeUtilities::formatTimestamp(MARCH_1_2026_8AM);
  double read = TimeUtilities::parseTimestamp("2026-03-01T08:00:00");
  saved ? ::setenv("TZ", previous.c_str(), 1) : ::unsetenv("TZ");
  ::tzset();
  EXPECT_EQ(written, "2026-03-01T08:00:00Z");
  EXPECT_EQ(read, MARCH_1_2026_8AM);
}

}  // namespace
