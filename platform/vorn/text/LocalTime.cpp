#include "vorn/text/LocalTime.h"

#include <cmath>
#include <ctime>

#include "vorn/system/Clock.h"

namespace vorn {

namespace {

constexpr std::size_t FORMATTED_CAPACITY = 64;
constexpr const char* COVER_PAGE_PATTERN = "%Y-%m-%d %H:%M";

std::tm localBreakdown(DateTime dateTime) {
  const auto seconds = static_cast<std::time_t>(std::floor(dateTime));
  std::tm parts{};
  // localtime_r may keep the zone it read first; a host that sets TZ later means its new
  // zone, so it is read again each time, as localtime does.
  ::tzset();
  localtime_r(&seconds, &parts);
  return parts;
}

DateTime orNow(DateTime dateTime) { return std::isnan(dateTime) ? Clock::current().now() : dateTime; }

}  // namespace

double LocalTime::getLocalUTCOffset() { return static_cast<double>(localBreakdown(Clock::current().now()).tm_gmtoff); }

bool LocalTime::isToday(DateTime dateTime) {
  if (std::isnan(dateTime)) return false;
  const std::tm day = localBreakdown(dateTime);
  const std::tm today = localBreakdown(Clock::current().now());
  return day.tm_year == today.tm_year && day.tm_yday == today.tm_yday;
}

std::string LocalTime::getDateTimeString(std::string_view format, DateTime date, DateTime time) {
  if (format != COVER_PAGE) return {};
  std::tm parts = localBreakdown(orNow(date));
  if (!std::isnan(time)) {
    const std::tm clock = localBreakdown(time);
    parts.tm_hour = clock.tm_hour;
    parts.tm_min = clock.tm_min;
    parts.tm_sec = clock.tm_sec;
  }
  char text[FORMATTED_CAPACITY];
  const std::size_t length = std::strftime(text, sizeof text, COVER_PAGE_PATTERN, &parts);
  return std::string(text, length);
}

}  // namespace vorn
