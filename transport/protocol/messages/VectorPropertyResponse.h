#pragma once

#include "transport/Export.h"
#include "transport/protocol/messages/Response.h"
#include "transport/records/AlertableElement.h"
#include "transport/records/Duid.h"
#include "transport/records/Favorite.h"
#include "transport/records/ReportMetadata.h"
#include "transport/records/SearchMetadata.h"

namespace transport {

/// An answer that carries a list: data item labels, favorites, report metadata, search
/// hits or alertable items.
class TRANSPORT_EXPORT VectorPropertyResponse : public Model<VectorPropertyResponse, Response> {
public:
  static constexpr ClassSchema schema{.versions{0, 1, 2, 3},
                                      .element = "VectorPropertyResponse",
                                      .rootAliases{"alertableElementsResponse", "searchResponse",
                                                   "flatFavoritesListResponse", "duidsResponse", "reportListResponse"}};

  TRANSPORT_FIELD(ModelVectorProperty<Duid>, duids, .in("duids").wire(3, MODEL_ELEMENTS));
  TRANSPORT_FIELD(ModelVectorProperty<Favorite>, favoriteList,
                  .in("flatFavoritesList").wire(1, MODEL_ELEMENTS).alias("favorite"));
  TRANSPORT_FIELD(ModelVectorProperty<ReportMetadata>, reportMetadatas, .in("reportMetadatas").wire(1, MODEL_ELEMENTS));
  TRANSPORT_FIELD(ModelVectorProperty<SearchMetadata>, searchMetadatas, .in("searchMetadatas").wire(2, MODEL_ELEMENTS));
  TRANSPORT_FIELD(ModelVectorProperty<AlertableElement>, alertableItems,
                  .wire(3, MODEL_ELEMENTS).alias("alertableElements"));

protected:
  VectorPropertyResponse();
  ~VectorPropertyResponse() override;
};

}  // namespace transport
