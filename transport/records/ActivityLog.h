#pragma once

#include "transport/Export.h"
#include "transport/model/TransportModel.h"
#include "transport/records/Enumerations.h"

namespace transport {

/// The counters of one kind of activity of one connection, kept by the depot in memory:
/// a start raises `countInProgress`, an ending raises its own counter and lowers it.
class TRANSPORT_EXPORT ActivityLog : public Model<ActivityLog> {
public:
  static constexpr ClassSchema schema{.versions{0}, .element = "ActivityLog"};

  TRANSPORT_FIELD(EnumProperty<Activity::type>, activity);
  TRANSPORT_FIELD(IntProperty, countInProgress);
  TRANSPORT_FIELD(IntProperty, countCompleted);
  TRANSPORT_FIELD(IntProperty, countFailed);
  TRANSPORT_FIELD(IntProperty, countCancelled);

protected:
  ActivityLog();
  ~ActivityLog() override;
};

}  // namespace transport
