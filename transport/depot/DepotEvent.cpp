/*
 * Makes a depot event as a shared object that holds a reference to its model, while type and
 * source go to the base class.
 */
#include "transport/depot/DepotEvent.h"

#include <utility>

namespace transport {

DepotEvent::DepotEvent(int type, vorn::EventDispatcher* source, std::shared_ptr<vorn::BaseModel> model)
    : vorn::PortableEvent(type, source), model_(std::move(model)) {}

std::shared_ptr<DepotEvent> DepotEvent::create(int type, vorn::EventDispatcher* source,
                                               std::shared_ptr<vorn::BaseModel> model) {
  // `std::make_shared` could not reach the private constructor.
  return std::shared_ptr<DepotEvent>(new DepotEvent(type, source, std::move(model)));
}

}  // namespace transport
