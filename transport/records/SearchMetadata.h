#pragma once

#include "transport/Export.h"
#include "transport/records/MediaType.h"
#include "transport/records/ReportMetadata.h"

namespace transport {

/// One search hit: the metadata of the report found and the fields that matched.
class TRANSPORT_EXPORT SearchMetadata : public Model<SearchMetadata, MediaType> {
public:
  static constexpr ClassSchema schema{.versions{0, 2}, .element = "searchMetadata", .rootAliases{"searchMetadata"}};

  TRANSPORT_FIELD(TextProperty, matchingFields, .wire(2, ELEMENT).required());
  TRANSPORT_FIELD(ModelProperty<ReportMetadata>, reportMetadata, .wire(2, MODEL_ELEMENTS).required());

protected:
  SearchMetadata();
  ~SearchMetadata() override;
};

}  // namespace transport
