#pragma once

#include "transport/Export.h"
#include "vorn/events/EventDispatcher.h"

namespace transport {

/// A tracked value that can be started and stopped and announces each change with a
/// pair of events on itself: TRACKED_ITEM_WILL_CHANGE before, TRACKED_ITEM_DID_CHANGE
/// after. `ReportStatusTracker` is its one kind. Main thread only.
class TRANSPORT_EXPORT AbstractTracker : public vorn::EventDispatcher {
public:
  /// Registered as "AbstractTracker::TRACKED_ITEM_DID_CHANGE" (first) and
  /// "AbstractTracker::TRACKED_ITEM_WILL_CHANGE".
  static const int TRACKED_ITEM_DID_CHANGE;
  static const int TRACKED_ITEM_WILL_CHANGE;

  AbstractTracker(const AbstractTracker&) = default;
  AbstractTracker& operator=(const AbstractTracker&) = default;
  ~AbstractTracker() override = default;

  /// Starts listening to what the value depends on.
  virtual void startTracking() = 0;
  /// Stops listening; the base does nothing more than the flag.
  virtual void stopTracking() { tracking = false; }
  /// Whether the tracker was started and not stopped since.
  virtual bool isTracking() const { return tracking; }

  bool tracking = false;

protected:
  AbstractTracker() = default;
};

}  // namespace transport
