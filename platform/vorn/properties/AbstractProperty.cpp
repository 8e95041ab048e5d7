#include "vorn/properties/AbstractProperty.h"

namespace vorn {

AbstractProperty::AbstractProperty(PropertyOwner* owner) : owner_(owner) {
  if (owner_ != nullptr) owner_->registerProperty(this);
}

AbstractProperty::AbstractProperty(PropertyOwner* owner, const AbstractProperty& other)
    : EventDispatcher(other), owner_(owner) {
  setFlag(GIVEN_FLAG, other.testFlag(GIVEN_FLAG));
  setFlag(OVERRIDE_FLAG, other.testFlag(OVERRIDE_FLAG));
  setFlag(VECTOR_KIND_FLAG, other.testFlag(VECTOR_KIND_FLAG));
  setFlag(INTERCEPTED_SET_FLAG, other.testFlag(INTERCEPTED_SET_FLAG));
  if (owner_ != nullptr) owner_->registerProperty(this);
}

AbstractProperty::~AbstractProperty() {
  if (owner_ != nullptr) owner_->unregisterProperty(this);
}

void AbstractProperty::clearCache() {
  setAttachment(nullptr);
  setFlag(CACHED_FLAG, false);
}

bool AbstractProperty::assignModel(const std::shared_ptr<PropertyOwner>&) { return false; }

bool AbstractProperty::assignVector(const std::shared_ptr<AbstractMonitoredVector>&) { return false; }

void AbstractProperty::announce(const std::shared_ptr<PortableEvent>& event) {
  if (owner_ == nullptr) {
    deliver(event);
    return;
  }
  // Holding the owner keeps this property alive too, whatever the listeners do.
  std::shared_ptr<PropertyOwner> keepAlive = owner_->getSelfAsPropertyOwner();
  if (deliver(event) != Delivery::Delivered) return;
  owner_->propagateChange(event);
}

void AbstractProperty::linkHeld(PropertyOwner& held) { changeLink(held, +1); }

void AbstractProperty::unlinkHeld(PropertyOwner& held) { changeLink(held, -1); }

void AbstractProperty::placeLinks(PropertyOwner& held, int count) {
  if (!canLink()) return;
  held.placeHolder(owner_->weak_from_this(), this, count);
}

bool AbstractProperty::canLink() const { return owner_ != nullptr && !owner_->weak_from_this().expired(); }

void AbstractProperty::changeLink(PropertyOwner& held, int delta) {
  if (owner_ == nullptr) return;
  std::weak_ptr<PropertyOwner> owner = owner_->weak_from_this();
  if (owner.expired()) return;
  held.changeHolder(owner, this, delta);
}

const int AbstractProperty::CHANGE_EVENT =
    EventDispatcher::getNextAvailableEventTypeIndex("AbstractProperty::CHANGE_EVENT");

}  // namespace vorn
