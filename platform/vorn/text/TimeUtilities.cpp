#include "vorn/text/TimeUtilities.h"

#include <algorithm>
#include <cmath>

#include "vorn/text/StringUtilities.h"

namespace vorn {

namespace {

constexpr std::int64_t MICROSECONDS_PER_SECOND = 1'000'000;
constexpr std::int64_t SECONDS_PER_MINUTE = 60;
constexpr std::int64_t SECONDS_PER_HOUR = 3'600;
constexpr std::int64_t SECONDS_PER_DAY = 86'400;
constexpr std::size_t FRACTION_DIGITS = 6;  // microseconds

// The civil calendar repeats every 400 years, which hold 146097 days. Counting years
// from March makes the leap day the last day of its year, so that the days before each
// month follow one formula.
constexpr std::int64_t DAYS_PER_ERA = 146'097;
constexpr std::int64_t YEARS_PER_ERA = 400;
constexpr std::int64_t DAYS_FROM_ERA_START_TO_1970 = 719'468;  // 0000-03-01 to 1970-01-01

struct CivilDate {
  std::int64_t year;
  int month;  // 1 to 12
  int day;    // 1 to 31
};

/// Days from the 1st of March to the 1st of the given month, where month 0 is March and
/// month 11 is February.
std::int64_t daysBeforeMarchMonth(std::int64_t marchMonth) { return (153 * marchMonth + 2) / 5; }

std::int64_t floorDivide(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::int64_t daysFromCivil(const CivilDate& date) {
  std::int64_t year = date.year - (date.month <= 2 ? 1 : 0);
  std::int64_t era = floorDivide(year, YEARS_PER_ERA);
  std::int64_t yearOfEra = year - era * YEARS_PER_ERA;
  std::int64_t marchMonth = date.month > 2 ? date.month - 3 : date.month + 9;
  std::int64_t dayOfYear = daysBeforeMarchMonth(marchMonth) + date.day - 1;
  std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * DAYS_PER_ERA + dayOfEra - DAYS_FROM_ERA_START_TO_1970;
}

CivilDate civilFromDays(std::int64_t days) {
  days += DAYS_FROM_ERA_START_TO_1970;
  std::int64_t era = floorDivide(days, DAYS_PER_ERA);
  std::int64_t dayOfEra = days - era * DAYS_PER_ERA;
  // Removes the leap days that came before, so that every year of the era has 365 days.
  std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / (DAYS_PER_ERA - 1)) / 365;
  std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  std::int64_t marchMonth = (5 * dayOfYear + 2) / 153;
  int day = static_cast<int>(dayOfYear - daysBeforeMarchMonth(marchMonth) + 1);
  int month = static_cast<int>(marchMonth < 10 ? marchMonth + 3 : marchMonth - 9);
  return {yearOfEra + era * YEARS_PER_ERA + (month <= 2 ? 1 : 0), month, day};
}

bool isLeapYear(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(std::int64_t year, int month) {
  constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : DAYS[month - 1];
}

/// Reads the text of a time stamp from the front, one field at a time.
class Reader {
public:
  explicit Reader(std::string_view text) : text_(text) {}

  char peek() const { return text_.empty() ? '\0' : text_.front(); }
  bool peekDigit() const { return isDigit(peek()); }

  bool skip(char c) {
    if (peek() != c) return false;
    text_.remove_prefix(1);
    return true;
  }

  /// Exactly `count` digits as a number, or -1 (consuming nothing) when they are not there.
  int digits(std::size_t count) {
    if (text_.size() < count) return -1;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!isDigit(text_[i])) return -1;
      value = value * 10 + (text_[i] - '0');
    }
    text_.remove_prefix(count);
    return value;
  }

  /// How many digits follow, without consuming them.
  std::size_t digitRun() const {
    std::size_t count = 0;
    while (count < text_.size() && isDigit(text_[count])) ++count;
    return count;
  }

  /// A run of digits after a decimal separator, as microseconds, rounded at the seventh.
  std::int64_t fraction() {
    std::size_t count = digitRun();
    std::int64_t microseconds = 0;
    for (std::size_t i = 0; i < FRACTION_DIGITS; ++i)
      microseconds = microseconds * 10 + (i < count ? text_[i] - '0' : 0);
    if (count > FRACTION_DIGITS && text_[FRACTION_DIGITS] >= '5') ++microseconds;
    text_.remove_prefix(count);
    return microseconds;
  }

private:
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  std::string_view text_;
};

// The widest offset a zone has: beyond it, or with minutes past 59, a number is no zone.
constexpr int MOST_OFFSET_SECONDS = 18 * static_cast<int>(SECONDS_PER_HOUR);
constexpr int LAST_MINUTE = 59;

/// The zone after the time, in seconds east: `Z`, or a signed `hh`, `hhmm` or `hh:mm`.
/// Anything else is not an offset and means UTC; an offset with minutes past 59 or beyond
/// ±18:00 is no zone at all, and nothing.
std::optional<int> readOffset(Reader& reader) {
  bool negative = reader.peek() == '-';
  if (!reader.skip('+') && !reader.skip('-')) return 0;
  int hours = 0;
  int minutes = 0;
  std::size_t run = reader.digitRun();
  if (run == 4) {
    hours = reader.digits(2);
    minutes = reader.digits(2);
  } else if (run == 2) {
    hours = reader.digits(2);
    if (reader.skip(':')) minutes = std::max(reader.digits(2), 0);
  } else {
    return 0;
  }
  if (hours < 0 || minutes < 0 || minutes > LAST_MINUTE) return std::nullopt;
  int offset = static_cast<int>(hours * SECONDS_PER_HOUR + minutes * SECONDS_PER_MINUTE);
  if (offset > MOST_OFFSET_SECONDS) return std::nullopt;
  return negative ? -offset : offset;
}

}  // namespace

std::int64_t TimeUtilities::toMicroseconds(DateTime dateTime) {
  if (!std::isfinite(dateTime)) return 0;
  constexpr double EARLIEST = static_cast<double>(EARLIEST_SECOND);
  constexpr double LATEST = static_cast<double>(LATEST_SECOND + 1);
  double seconds = std::clamp(dateTime, EARLIEST, LATEST);
  // The whole seconds and the fraction are taken apart, both exactly, before the fraction
  // is scaled: scaling the whole value would round the product once more, and near the
  // years 1830 and 2110 that rounding moves a date-time read from text to the
  // next microsecond, so that it no longer writes back as it was read.
  const double whole = std::floor(seconds);
  const std::int64_t microseconds = static_cast<std::int64_t>(whole) * MICROSECONDS_PER_SECOND +
                                    std::llround((seconds - whole) * MICROSECONDS_PER_SECOND);
  return std::min(microseconds, (LATEST_SECOND + 1) * MICROSECONDS_PER_SECOND - 1);
}

DateTime TimeUtilities::fromMicroseconds(std::int64_t microseconds) {
  // Up to 2^53 a double holds the count exactly, and one division rounds it once to the
  // nearest value. Adding a rounded fraction to the whole seconds would round twice, and
  // within about an hour of 1970 that gives a value next to the nearest one.
  constexpr std::int64_t HELD_EXACTLY = std::int64_t{1} << 53;
  if (microseconds >= -HELD_EXACTLY && microseconds <= HELD_EXACTLY)
    return static_cast<double>(microseconds) / MICROSECONDS_PER_SECOND;
  // Beyond it (the years before 1685 and after 2255) the count itself would be rounded
  // before the division; whole seconds and the microseconds past them are each exact, and
  // the whole seconds are so many that adding the fraction rounds once.
  const std::int64_t seconds = floorDivide(microseconds, MICROSECONDS_PER_SECOND);
  const std::int64_t fraction = microseconds - seconds * MICROSECONDS_PER_SECOND;
  return static_cast<double>(seconds) + static_cast<double>(fraction) / MICROSECONDS_PER_SECOND;
}

std::string TimeUtilities::formatTimestamp(DateTime dateTime) {
  std::int64_t microseconds = toMicroseconds(dateTime);
  std::int64_t seconds = floorDivide(microseconds, MICROSECONDS_PER_SECOND);
  std::int64_t fraction = microseconds - seconds * MICROSECONDS_PER_SECOND;
  std::int64_t days = floorDivide(seconds, SECONDS_PER_DAY);
  std::int64_t secondOfDay = seconds - days * SECONDS_PER_DAY;
  CivilDate date = civilFromDays(days);

  // "YYYY-MM-DDThh:mm:ss.uuuuuuZ"
  char text[] = "0000-00-00T00:00:00.000000Z";
  auto put = [&text](std::size_t at, std::int64_t value, std::size_t width) {
    for (std::size_t i = width; i-- > 0; value /= 10) text[at + i] = static_cast<char>('0' + value % 10);
  };
  put(0, date.year, 4);
  put(5, date.month, 2);
  put(8, date.day, 2);
  put(11, secondOfDay / SECONDS_PER_HOUR, 2);
  put(14, secondOfDay % SECONDS_PER_HOUR / SECONDS_PER_MINUTE, 2);
  put(17, secondOfDay % SECONDS_PER_MINUTE, 2);
  if (fraction == 0) return std::string(text, 19) + 'Z';
  put(20, fraction, FRACTION_DIGITS);
  return std::string(text);
}

std::optional<TimeUtilities::Timestamp> TimeUtilities::readTimestamp(std::string_view text) {
  Reader reader(StringUtilities::trim(text));
  CivilDate date{};
  date.year = reader.digits(4);
  if (date.year < 0 || !reader.skip('-')) return std::nullopt;
  date.month = reader.digits(2);
  if (date.month < 1 || date.month > 12 || !reader.skip('-')) return std::nullopt;
  date.day = reader.digits(2);
  if (date.day < 1 || date.day > daysInMonth(date.year, date.month)) return std::nullopt;

  int hour = 0;
  int minute = 0;
  int second = 0;
  std::int64_t fraction = 0;
  bool hasTime =
      reader.skip('T') || reader.skip('t') || (reader.peek() == ' ' && reader.skip(' ') && reader.peekDigit());
  if (hasTime) {
    hour = reader.digits(2);
    if (hour < 0 || hour > 23 || !reader.skip(':')) return std::nullopt;
    minute = reader.digits(2);
    if (minute < 0 || minute > 59) return std::nullopt;
    if (reader.skip(':')) {
      second = reader.digits(2);
      if (second < 0 || second > 60) return std::nullopt;
      if (reader.skip('.') || reader.skip(',')) {
        if (!reader.peekDigit()) return std::nullopt;
        fraction = reader.fraction();
      }
    }
  }
  const std::optional<int> zone = (reader.skip('Z') || reader.skip('z')) ? 0 : readOffset(reader);
  if (!zone) return std::nullopt;
  const int offset = *zone;

  std::int64_t seconds =
      daysFromCivil(date) * SECONDS_PER_DAY + hour * SECONDS_PER_HOUR + minute * SECONDS_PER_MINUTE + second - offset;
  return Timestamp{fromMicroseconds(seconds * MICROSECONDS_PER_SECOND + fraction), offset};
}

DateTime TimeUtilities::parseTimestamp(std::string_view text) {
  auto timestamp = readTimestamp(text);
  return timestamp ? timestamp->time : 0;
}

}  // namespace vorn
