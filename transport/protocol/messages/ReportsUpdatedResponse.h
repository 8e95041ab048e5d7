/*
 * Describes an XML answer that holds two separate lists, each under an element of its own, beside
 * the status inherited from Response.
 */
#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/ReportWarning.h"
#include "transport/protocol/messages/Response.h"
#include "transport/records/ReportMetadata.h"

namespace transport {

/// The answer to an update check: the reports in question and those updated.
class TRANSPORT_EXPORT ReportsUpdatedResponse : public Model<ReportsUpdatedResponse, Response> {
public:
  static constexpr ClassSchema schema{
      .versions{0, 1}, .element = "reportsUpdatedResponse", .rootAliases{"reportsUpdatedResponse"}};

  // Entries are matched by the element name report, which is also the one ReportWarning declares
  // for itself.
  TRANSPORT_FIELD(ModelVectorProperty<ReportWarning>, reportsInQuestion,
                  .in("reportsInQuestion").wire(1, MODEL_ELEMENTS).alias("report"));
  // Neither list is marked required, so an answer may lack one.
  TRANSPORT_FIELD(ModelVectorProperty<ReportMetadata>, reportsUpdated,
                  .in("reportsUpdated").wire(1, MODEL_ELEMENTS).alias("reportMetadata"));

protected:
  ReportsUpdatedResponse();
  ~ReportsUpdatedResponse() override;
};

}  // namespace transport
