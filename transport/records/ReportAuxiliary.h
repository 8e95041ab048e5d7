#pragma once

#include "transport/Export.h"
#include "transport/model/TransportModel.h"

namespace transport {

/// The section names of a report and how many section previews were made.
class TRANSPORT_EXPORT ReportAuxiliary : public Model<ReportAuxiliary> {
public:
  static constexpr ClassSchema schema{.versions{0}, .element = "ReportAuxiliary"};

  TRANSPORT_FIELD(IntProperty, sectionCount);
  TRANSPORT_FIELD(TextVectorProperty, sectionNames, .cache(ELEMENT).alias("section").in("SectionNames"));
  TRANSPORT_FIELD(IntProperty, generatedPreviewCount);
  TRANSPORT_FIELD(BoolProperty, serializeToFile);

protected:
  ReportAuxiliary();
  ~ReportAuxiliary() override;
};

}  // namespace transport
