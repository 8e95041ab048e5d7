#pragma once

#include "transport/model/Collection.h"
#include "transport/model/TransportModel.h"

namespace transport {

/// What one change of a collection added and removed.
class CollectionDelta : public Model<CollectionDelta> {
public:
  static constexpr ClassSchema schema{.versions{0}, .element = "CollectionDelta"};

  FIELD(ModelProperty<Collection>, addition);
  FIELD(ModelProperty<Collection>, deletion);
};

}  // namespace transport
