#pragma once

#include "transport/Export.h"
#include "transport/records/Enumerations.h"
#include "transport/records/MediaType.h"
#include "transport/records/ReportAssetURL.h"

namespace transport {

/// One cached package of a report: when it was made, how much data it carries, and the
/// addresses of its files. `xmlElementName` receives the name of the element it was read
/// from ("cachedReport" inside metadata).
class TRANSPORT_EXPORT ReportManifest : public Model<ReportManifest, MediaType> {
public:
  static constexpr ClassSchema schema{.versions{0, 1, 3}, .element = "ReportManifest"};

  TRANSPORT_FIELD(TextProperty, xmlElementName, .wire(1, ELEMENT_NAME));
  TRANSPORT_FIELD(TextProperty, cacheKey, .wire(3, ELEMENT).required());
  TRANSPORT_FIELD(TextProperty, date, .wire(1, ELEMENT).required());
  TRANSPORT_FIELD(EnumProperty<ReportDataLevel::type>, dataLevel, .wire(1, ELEMENT).required());
  TRANSPORT_FIELD(IntProperty, totalSize, .wire(1, ELEMENT).required());
  TRANSPORT_FIELD(ModelVectorProperty<ReportAssetURL>, urls,
                  .in("urls").wire(1, MODEL_ELEMENTS).alias("url").required());

protected:
  ReportManifest();
  ~ReportManifest() override;
};

}  // namespace transport
