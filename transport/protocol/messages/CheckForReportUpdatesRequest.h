#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/ReportCheckRequest.h"
#include "transport/protocol/messages/ReportsUpdatedResponse.h"
#include "transport/protocol/messages/Request.h"

namespace transport {

/// Asks which of the reports held locally changed; one item per report.
class TRANSPORT_EXPORT CheckForReportUpdatesRequest : public Model<CheckForReportUpdatesRequest, Request> {
public:
  static constexpr ClassSchema schema{.versions{0, 1, 7},
                                      .element = "reportCheckRequests",
                                      .rootAliases{"reportCheckRequests"},
                                      .route = service<ReportsUpdatedResponse>(Verb::POST, "checkForReportUpdates")};

  TRANSPORT_FIELD(ModelVectorProperty<ReportCheckRequest>, reportCheckRequests,
                  .alias("reportCheckRequest").wire(1, MODEL_ELEMENTS).required());

protected:
  CheckForReportUpdatesRequest();
  ~CheckForReportUpdatesRequest() override;
};

}  // namespace transport
