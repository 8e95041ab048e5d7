#pragma once

#include "transport/Export.h"
#include "transport/model/TransportModel.h"

namespace transport {

/// The section names of a report and how many section previews were made.
class TRANSPORT_EXPORT ReportAuxiliary : public Model<ReportAuxiliary> {
public:
  static constexpr ClassSchema schema{.versions{0}, .element = "ReportAuxiliary"};

  FIELD(IntProperty, sectionCount);
  FIELD(TextVectorProperty, sectionNames, .cache(ELEMENT).alias("section").in("SectionNames"));
  FIELD(IntProperty, generatedPreviewCount);
  FIELD(BoolProperty, serializeToFile);

protected:
  ReportAuxiliary();
  ~ReportAuxiliary() override;
};

}  // namespace transport
