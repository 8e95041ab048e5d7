#pragma once

#include <memory>

#include "transport/Export.h"
#include "vorn/events/PortableEvent.h"

namespace vorn {
class BaseModel;
}

namespace transport {

/// An event of the depot that names a model besides its source: the connection events
/// carry the connection that was added, changed or removed. Made by `create` only.
class TRANSPORT_EXPORT DepotEvent : public vorn::PortableEvent {
public:
  static std::shared_ptr<DepotEvent> create(int type, vorn::EventDispatcher* source,
                                            std::shared_ptr<vorn::BaseModel> model);

  const std::shared_ptr<vorn::BaseModel>& getAssociatedModel() const { return model_; }

private:
  DepotEvent(int type, vorn::EventDispatcher* source, std::shared_ptr<vorn::BaseModel> model);

  std::shared_ptr<vorn::BaseModel> model_;
};

}  // namespace transport
