#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vorn/Export.h"

namespace vorn {

/// A point in time: seconds since 1970-01-01T00:00:00 UTC, in whole microseconds. Sixteen
/// significant digits hold every such value of the years 1698 to 2241 exactly, so it
/// survives a round trip through text; further from 1970 a double keeps fewer fraction
/// digits (whole seconds always), and a time stamp written from one reads back as it.
using DateTime = double;

/// Date-times as text, in the one form that servers and stored files use:
/// `2026-03-01T08:00:00Z`.
///
/// Everything is UTC and computed here: neither the host's time zone nor its locale is
/// ever consulted. All functions are pure and may be called from any thread.
class VORN_EXPORT TimeUtilities {
public:
  TimeUtilities() = delete;

  /// The first and last second that a time stamp can show (0000-01-01T00:00:00Z and
  /// 9999-12-31T23:59:59Z); date-times beyond them are held at them.
  static constexpr std::int64_t EARLIEST_SECOND = -62'167'219'200;
  static constexpr std::int64_t LATEST_SECOND = 253'402'300'799;

  /// A time stamp as read: the instant it names and the offset it was written with, in
  /// seconds east of UTC (`+01:00` is 3600, `-05:30` is -19800).
  struct Timestamp {
    DateTime time = 0;
    int offsetSeconds = 0;
  };

  /// `dateTime` rounded to the nearest microsecond, held to the time-stamp range; a value
  /// that is not finite gives 0.
  static std::int64_t toMicroseconds(DateTime dateTime);
  static DateTime fromMicroseconds(std::int64_t microseconds);

  /// `YYYY-MM-DDThh:mm:ssZ` in UTC; with `.uuuuuu` (six digits of microseconds) after the
  /// seconds when they are not whole. The value is first taken as `toMicroseconds` does.
  static std::string formatTimestamp(DateTime dateTime);

  /// Reads `YYYY-MM-DD`, optionally followed by `T` (or a blank) and `hh:mm`, `hh:mm:ss`
  /// or `hh:mm:ss.fraction` (`.` or `,`; rounded to microseconds), and then by a zone:
  /// `Z`, or `+`/`-` with `hh`, `hhmm` or `hh:mm`. Whatever else follows the time,
  /// nothing included, means UTC. Surrounding white space is ignored. No value when the
  /// date or time is missing, malformed or out of range (month 13, February 30, 24:00),
  /// and when the zone is a number but none that a zone has: minutes past 59 or an offset
  /// beyond ±18:00 (`+99:99`).
  /// A leap second (`:60`) counts as the first second of the next minute.
  static std::optional<Timestamp> readTimestamp(std::string_view text);

  /// The instant that `text` names, as `readTimestamp` reads it, or 0 when it is
  /// unreadable.
  static DateTime parseTimestamp(std::string_view text);
};

}  // namespace vorn
