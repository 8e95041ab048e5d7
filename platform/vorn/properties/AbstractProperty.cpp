/*
 * Ties a property to its owner and carries its changes into the change tree. The owner is found by
 * a distance stored in the property or, where that does not fit, through one table for the whole
 * process, guarded by a mutex. A change reaches the property's own listeners first and the owner
 * after them. Links to held models are made with the owner's weak handle, so they wait until a
 * shared handle holds the owner.
 */
#include "vorn/properties/AbstractProperty.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace vorn {

namespace {

/// The owners of the properties that lie too far from them for a distance to say.
struct FarOwners {
  std::mutex mutex;
  std::unordered_map<const AbstractProperty*, PropertyOwner*> owners;
};

FarOwners& farOwners() {
  static FarOwners table;
  return table;
}

// Models are one thread's at a time, but each thread's holders step the one count.
std::atomic<std::uint64_t> heldModelReplacements{0};

}  // namespace

std::uint64_t AbstractProperty::getHeldModelReplacements() {
  return heldModelReplacements.load(std::memory_order_relaxed);
}

void AbstractProperty::noteHeldModelReplaced() { heldModelReplacements.fetch_add(1, std::memory_order_relaxed); }

AbstractProperty::AbstractProperty(PropertyOwner* owner, const AbstractProperty& other) : EventDispatcher(other) {
  // Set first because `placeOwner` leaves the word untouched for a null owner.
  subclassWord_ = NO_OWNER;
  setFlag(GIVEN_FLAG, other.testFlag(GIVEN_FLAG));
  setFlag(OVERRIDE_FLAG, other.testFlag(OVERRIDE_FLAG));
  setFlag(VECTOR_KIND_FLAG, other.testFlag(VECTOR_KIND_FLAG));
  setFlag(INTERCEPTED_SET_FLAG, other.testFlag(INTERCEPTED_SET_FLAG));
  placeOwner(owner);
  if (owner != nullptr) owner->registerProperty(this);
}

void AbstractProperty::leaveOwner() {
  PropertyOwner* owner = getOwner();
  // Runs before the table entry is erased: until then `getOwner` still finds a far owner.
  if (owner != nullptr && !owner->isReleasing()) owner->unregisterProperty(this);
  if (subclassWord_ == FAR_OWNER) {
    FarOwners& table = farOwners();
    std::lock_guard lock(table.mutex);
    table.owners.erase(this);
  }
}

void AbstractProperty::placeOwner(PropertyOwner* owner) {
  if (owner == nullptr) return;
  const std::ptrdiff_t distance = reinterpret_cast<char*>(this) - reinterpret_cast<char*>(owner);
  // The bounds keep a real distance apart from both markers, -32768 and -32767: a property 40
  // bytes into its owner stores 40, one 40000 bytes in goes to the table.
  if (distance > FAR_OWNER && distance <= INT16_MAX) {
    subclassWord_ = static_cast<std::int16_t>(distance);
    return;
  }
  FarOwners& table = farOwners();
  std::lock_guard lock(table.mutex);
  table.owners[this] = owner;
  subclassWord_ = FAR_OWNER;
}

PropertyOwner* AbstractProperty::farOwner() const {
  FarOwners& table = farOwners();
  std::lock_guard lock(table.mutex);
  auto it = table.owners.find(this);
  return it != table.owners.end() ? it->second : nullptr;
}

void AbstractProperty::clearCache() {
  setAttachment(nullptr);
  // `hasCachedValue` reads only this flag, so it must fall together with the attachment.
  setFlag(CACHED_FLAG, false);
}

bool AbstractProperty::assignModel(const std::shared_ptr<PropertyOwner>&) { return false; }

bool AbstractProperty::assignVector(const std::shared_ptr<AbstractMonitoredVector>&) { return false; }

void AbstractProperty::announce(const std::shared_ptr<PortableEvent>& event) {
  PropertyOwner* owner = getOwner();
  if (owner == nullptr) {
    deliver(event);
    return;
  }
  // Holding the owner keeps this property alive too, whatever the listeners do.
  std::shared_ptr<PropertyOwner> keepAlive = owner->getSelfAsPropertyOwner();
  // Any other outcome ends the change here, and the owner never hears of it.
  if (deliver(event) != Delivery::Delivered) return;
  owner->propagateChange(event);
}

void AbstractProperty::linkHeld(PropertyOwner& held) { changeLink(held, +1); }

void AbstractProperty::unlinkHeld(PropertyOwner& held) { changeLink(held, -1); }

void AbstractProperty::placeLinks(PropertyOwner& held, int count) {
  if (!canLink()) return;
  held.placeHolder(getOwner()->weak_from_this(), this, count);
}

bool AbstractProperty::canLink() const {
  PropertyOwner* owner = getOwner();
  return owner != nullptr && !owner->weak_from_this().expired();
}

void AbstractProperty::changeLink(PropertyOwner& held, int delta) {
  PropertyOwner* self = getOwner();
  if (self == nullptr) return;
  std::weak_ptr<PropertyOwner> owner = self->weak_from_this();
  // Expired while the owner is still being constructed, for instance; `initialize` can link later.
  if (owner.expired()) return;
  held.changeHolder(owner, this, delta);
}

void AbstractMonitoredVector::wakeListener() {
  AbstractProperty* holder = sleepingHolder_;
  // Cleared before the calls below, so that a second wake does not register the holder again.
  sleepingHolder_ = nullptr;
  EventDispatcher::wakeListener();
  if (holder != nullptr) holder->listenToVector(*this);
}

const int AbstractProperty::CHANGE_EVENT =
    EventDispatcher::getNextAvailableEventTypeIndex("AbstractProperty::CHANGE_EVENT");

}  // namespace vorn
