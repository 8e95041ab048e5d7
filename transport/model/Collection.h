#pragma once

#include <memory>
#include <vector>

#include "transport/model/TransportModel.h"

namespace transport {

/// An ordered list of models. Sorting, filtering and deltas build on it; as a model of the
/// schema it has no properties, and like the base it answers the base's wrapper type id.
class Collection : public Model<Collection> {
public:
  static constexpr ClassSchema schema{.versions{0}, .element = "Collection"};

  unsigned getWrapperTypeId() const override { return static_cast<unsigned>(typeIdOf<TransportModel>); }

  const std::vector<std::shared_ptr<TransportModel>>& getObjects() const { return objects_; }
  void setObjects(std::vector<std::shared_ptr<TransportModel>> objects) { objects_ = std::move(objects); }

private:
  std::vector<std::shared_ptr<TransportModel>> objects_;
};

}  // namespace transport
