#pragma once

#include "transport/Export.h"
#include "transport/records/Enumerations.h"
#include "transport/records/MediaType.h"

namespace transport {

/// One alert that a report offers or that the user subscribed to: a condition (`clause`)
/// on one visual element, evaluated when the server decides or at a fixed interval.
class TRANSPORT_EXPORT AlertableElement : public Model<AlertableElement, MediaType> {
public:
  static constexpr ClassSchema schema{.versions{0, 3}, .element = "AlertableElement"};

  TRANSPORT_FIELD(TextProperty, alertName, .wire(3, ELEMENT).alias("name").required());
  TRANSPORT_FIELD(TextProperty, label, .wire(3, ELEMENT));
  TRANSPORT_FIELD(TextProperty, clause, .wire(3, ELEMENT).required());
  TRANSPORT_FIELD(EnumProperty<AlertStrategy::type>, evaluationStrategy, .wire(3, ELEMENT));
  TRANSPORT_FIELD(IntProperty, evaluationInterval, .wire(3, ELEMENT));
  TRANSPORT_FIELD(EnumProperty<AlertInterval::type>, intervalUnit, .wire(3, ELEMENT));
  TRANSPORT_FIELD(TextProperty, visualElement, .wire(3, ELEMENT).required());
  TRANSPORT_FIELD(BoolProperty, subscribed, .wire(3, ELEMENT).required());

protected:
  AlertableElement();
  ~AlertableElement() override;
};

}  // namespace transport
