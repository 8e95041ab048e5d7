#pragma once

#include <string>
#include <string_view>

#include "vorn/Export.h"
#include "vorn/text/TimeUtilities.h"

namespace vorn {

/// Date-times as the user's own clock shows them: the host's time zone is consulted
/// here, and only here (`TimeUtilities` stays in UTC). Print requests carry the user's
/// offset and a cover-page date in the user's time. Any thread.
class VORN_EXPORT LocalTime {
public:
  LocalTime() = delete;

  /// The format of the date on a printed cover page: "YYYY-MM-DD hh:mm" in local time.
  static constexpr std::string_view COVER_PAGE = "COVER_PAGE";

  /// Seconds east of UTC of the host's zone at the present instant.
  static double getLocalUTCOffset();
  /// Whether `dateTime` falls on the present local calendar day (`Clock::current`);
  /// false for a value that is not a number.
  static bool isToday(DateTime dateTime);
  /// `date` in the named format, in local time; a value that is not a number stands
  /// for the present instant. An unknown format gives an empty text. The time part
  /// is taken from `time` when it is a number.
  static std::string getDateTimeString(std::string_view format, DateTime date, DateTime time);
};

}  // namespace vorn
