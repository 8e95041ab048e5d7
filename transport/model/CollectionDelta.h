#pragma once

#include <memory>

#include "transport/Export.h"
#include "transport/model/Collection.h"
#include "transport/model/TransportModel.h"
#include "vorn/events/PortableEvent.h"

namespace transport {

/// What one change of a collection added and removed; either side may be unset.
class TRANSPORT_EXPORT CollectionDelta : public Model<CollectionDelta> {
public:
  static constexpr ClassSchema schema{.versions{0}, .element = "CollectionDelta"};

  TRANSPORT_FIELD(ModelProperty<Collection>, addition);
  TRANSPORT_FIELD(ModelProperty<Collection>, deletion);
};

/// The event of an INSERTED, DELETED or UPDATE: the sending collection, held weakly, and
/// a new delta holding the very collections handed in. Main thread.
class TRANSPORT_EXPORT CollectionDeltaEvent : public vorn::PortableEvent {
public:
  static std::shared_ptr<CollectionDeltaEvent> create(int type, vorn::EventDispatcher* dispatcher,
                                                      const std::shared_ptr<Collection>& source,
                                                      std::shared_ptr<Collection> addition,
                                                      std::shared_ptr<Collection> deletion);
  CollectionDeltaEvent(int type, vorn::EventDispatcher* dispatcher, const std::shared_ptr<Collection>& source,
                       std::shared_ptr<Collection> addition, std::shared_ptr<Collection> deletion);

  /// The sender while it lives, else an empty handle.
  std::shared_ptr<Collection> getSourceCollection() const { return sourceCollection_.lock(); }
  std::shared_ptr<CollectionDelta> getDelta() const { return delta_; }

private:
  std::weak_ptr<Collection> sourceCollection_;
  std::shared_ptr<CollectionDelta> delta_;
};

}  // namespace transport
