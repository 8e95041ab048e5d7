#pragma once

#include "transport/Export.h"
#include "transport/model/TransportModel.h"
#include "transport/records/Enumerations.h"

namespace transport {

/// The display state of a report and when it was created, updated and last viewed.
class TRANSPORT_EXPORT DisplayRecord : public Model<DisplayRecord> {
public:
  static constexpr ClassSchema schema{.versions{0}, .element = "DisplayRecord"};

  TRANSPORT_FIELD(BoolProperty, isDisplayed);
  TRANSPORT_FIELD(BoolProperty, isGenerateInProgress);
  TRANSPORT_FIELD(DateTimeProperty, dateCreated);
  TRANSPORT_FIELD(DateTimeProperty, dateUpdated);
  TRANSPORT_FIELD(DateTimeProperty, dateLastViewed);
  TRANSPORT_FIELD_INIT(EnumProperty<SubscribeMethod::type>, subscribeMethod, SubscribeMethod::MANUAL);

protected:
  DisplayRecord();
  ~DisplayRecord() override;
};

}  // namespace transport
