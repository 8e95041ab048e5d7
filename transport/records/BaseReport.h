#pragma once

#include "transport/Export.h"
#include "transport/model/TransportModel.h"
#include "transport/records/Connection.h"
#include "transport/records/ReportMetadata.h"
#include "transport/templates/TransportWeakProperty.h"

namespace transport {

/// The identity of a report: its key, the server's metadata and its connection. A bare
/// one stands for a report known only that far, such as a search hit; once a full report
/// stands for it, `promoted` holds that report's key and `PROMOTION` is dispatched on it
/// with a `PromotionEvent`.
class TRANSPORT_EXPORT BaseReport : public Model<BaseReport> {
public:
  static constexpr ClassSchema schema{.versions{0}, .element = "BaseReport"};
  static const int PROMOTION;

  TRANSPORT_FIELD(TextProperty, uuid, .key());
  TRANSPORT_FIELD(ModelProperty<ReportMetadata>, meta);
  TRANSPORT_FIELD(WeakModelProperty<Connection>, connection);
  TRANSPORT_FIELD(TextProperty, promoted, .unwritten());

protected:
  BaseReport();
  ~BaseReport() override;
};

}  // namespace transport
