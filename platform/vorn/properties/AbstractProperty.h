#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <typeinfo>

#include "vorn/Export.h"
#include "vorn/events/EventDispatcher.h"
#include "vorn/events/MonitoredVector.h"
#include "vorn/properties/PropertyOwner.h"

namespace vorn {

/// The kinds a property declares itself as.
namespace PropertyType {
enum type : int { VALUE = 0, VECTOR = 3 };
}

/// The state every property shares, whatever its value type.
///
/// A property is a member of its owner (never held by shared handle) and is its own event
/// source: a change dispatches `CHANGE_EVENT` on the property, then travels up the change
/// tree (see `PropertyOwner`).
///
/// Two separate bits describe what happened to the value:
/// - **given**: raised by every `set` (also with the value already held, then without an
///   event) and by an explicit initial value; `hasOverride` and `hasNonNullOverride` read it.
/// - the **override marker**: when raised, the next `set` goes through even with the value
///   already held; every effective `set` clears it.
///
/// While caching is on, a new value is held back (out of line) instead of stored, until
/// `applyCache` or `clearCache`. One thread at a time.
class VORN_EXPORT AbstractProperty : public EventDispatcher {
public:
  static const int CHANGE_EVENT;

  AbstractProperty(const AbstractProperty&) = delete;
  AbstractProperty& operator=(const AbstractProperty&) = delete;
  // A property of an owner that is going has nothing to tell it: that test is in line.
  ~AbstractProperty() override {
    if (subclassWord_ == NO_OWNER) return;
    if (subclassWord_ != FAR_OWNER && getOwner()->isReleasing()) return;
    leaveOwner();
  }

  PropertyOwner* getOwner() const {
    if (subclassWord_ == NO_OWNER) return nullptr;
    if (subclassWord_ == FAR_OWNER) return farOwner();
    return reinterpret_cast<PropertyOwner*>(const_cast<char*>(reinterpret_cast<const char*>(this)) - subclassWord_);
  }
  PropertyType::type getKind() const { return testFlag(VECTOR_KIND_FLAG) ? PropertyType::VECTOR : PropertyType::VALUE; }

  /// The class of the value (of one element, for a vector property).
  virtual const std::type_info& getObjectType() const = 0;
  /// Whether the value is (or the elements are) handles to models.
  virtual bool isPropertyOwnerObjectType() const = 0;

  /// Whether a value was ever given.
  bool hasOverride() const { return testFlag(GIVEN_FLAG); }
  /// Whether a value was given and it is not an empty handle.
  bool hasNonNullOverride() const { return hasOverride() && !holdsEmptyHandle(); }

  void markOverride() { setFlag(OVERRIDE_FLAG, true); }
  bool isOverrideMarked() const { return testFlag(OVERRIDE_FLAG); }

  bool hasCachedValue() const { return testFlag(CACHED_FLAG); }
  /// Stores the held-back value (as an ordinary set, with its event) and forgets it.
  virtual void applyCache() = 0;
  void clearCache() override;

  /// Stores a model given untyped, only when it is of the property's own class; a model of
  /// another class (or a property that holds no model) leaves the property untouched.
  virtual bool assignModel(const std::shared_ptr<PropertyOwner>& model);
  /// The same for a vector given untyped: stored only by a vector property whose elements
  /// are of the vector's element type.
  virtual bool assignVector(const std::shared_ptr<AbstractMonitoredVector>& vector);

  /// The owner's initialisation hook: a property that holds models links itself to them
  /// (and a vector property starts listening to its vector) if `set` could not yet.
  virtual void initialize() {}

  /// Marks a property that holds a model (strongly or weakly) so that from now on every
  /// replacement of the model it holds steps `getHeldModelReplacements`. For a listener
  /// hung on properties of models it reached through such holders: while the count stays,
  /// none of those holders took another model (or an empty one), so every path it walked
  /// still leads where it did. The mark is never taken off.
  void watchHeldModel() { setFlag(HELD_WATCHED_FLAG, true); }
  /// How often a marked holder has taken another model, in the whole process.
  static std::uint64_t getHeldModelReplacements();

protected:
  // Made with every member of every model: in line, with the owner near.
  explicit AbstractProperty(PropertyOwner* owner) {
    subclassWord_ = NO_OWNER;
    if (owner == nullptr) return;
    const std::ptrdiff_t distance = reinterpret_cast<char*>(this) - reinterpret_cast<char*>(owner);
    if (distance > FAR_OWNER && distance <= INT16_MAX)
      subclassWord_ = static_cast<std::int16_t>(distance);
    else
      placeOwner(owner);
    owner->registerProperty(this);
  }
  /// Onto a new owner: copies the switches and the given and override bits of `other`.
  AbstractProperty(PropertyOwner* owner, const AbstractProperty& other);

  static constexpr std::uint32_t GIVEN_FLAG = FIRST_SUBCLASS_FLAG << 0;
  static constexpr std::uint32_t OVERRIDE_FLAG = FIRST_SUBCLASS_FLAG << 1;
  static constexpr std::uint32_t CACHED_FLAG = FIRST_SUBCLASS_FLAG << 2;
  static constexpr std::uint32_t VECTOR_KIND_FLAG = FIRST_SUBCLASS_FLAG << 3;
  static constexpr std::uint32_t INTERCEPTED_SET_FLAG = FIRST_SUBCLASS_FLAG << 4;
  // Raised once the held model (or every element of the held vector) is linked into the
  // change tree, so that `initialize` after a `set` links nothing a second time.
  static constexpr std::uint32_t LINKED_FLAG = FIRST_SUBCLASS_FLAG << 5;
  // Raised by `applyCache` for the one set that stores the held-back value while caching
  // is on; the set lowers it. (The bit before it is the vector property's.)
  static constexpr std::uint32_t APPLYING_CACHE_FLAG = FIRST_SUBCLASS_FLAG << 7;
  static_assert(APPLYING_CACHE_FLAG <= LAST_FLAG);
  // Raised by `watchHeldModel`; the first spare switch, the subclass bits being taken.
  static constexpr std::uint32_t HELD_WATCHED_FLAG = FIRST_SPARE_FLAG;

  void markGiven() { setFlag(GIVEN_FLAG, true); }
  /// A marked holder took another model: steps the count `getHeldModelReplacements` reads.
  static void noteHeldModelReplaced();
  void clearOverrideMarker() { setFlag(OVERRIDE_FLAG, false); }
  void setVectorKind() { setFlag(VECTOR_KIND_FLAG, true); }

  virtual bool holdsEmptyHandle() const { return false; }

  /// Delivers a change event of this property to its listeners and up the change tree.
  void announce(const std::shared_ptr<PortableEvent>& event);

  /// Makes `held` pass its changes on to this property, once more (`unlinkHeld`: once
  /// less); the link is live while it was linked more often than unlinked. Needs an owner
  /// held by a shared handle; otherwise nothing happens.
  void linkHeld(PropertyOwner& held);
  void unlinkHeld(PropertyOwner& held);
  /// `linkHeld` (`delta` 1) or `unlinkHeld` (-1) for each set handle of `models`, with
  /// the owner's handle taken once for them all.
  template <class Models>
  void changeEachLink(const Models& models, int delta) {
    PropertyOwner* self = getOwner();
    if (self == nullptr) return;
    const std::weak_ptr<PropertyOwner> owner = self->weak_from_this();
    if (owner.expired()) return;
    for (const auto& model : models)
      if (model) static_cast<PropertyOwner&>(*model).changeHolder(owner, this, delta);
  }
  /// Makes `held` count `count` links to this property, whatever it counted before.
  void placeLinks(PropertyOwner& held, int count);
  /// Whether links can be made now: the owner is held by a shared handle.
  bool canLink() const;
  bool isLinked() const { return testFlag(LINKED_FLAG); }
  void setLinked(bool linked) { setFlag(LINKED_FLAG, linked); }

  /// Registers the listener a held vector kept asleep for this property
  /// (`AbstractMonitoredVector::keepHolderAsleep`).
  virtual void listenToVector(AbstractMonitoredVector&) {}

  /// The held-back value of a typed property, out of line.
  template <class T>
  struct CachedValue final : Attachment {
    T value;
  };

private:
  friend class PropertyOwner;
  friend class AbstractMonitoredVector;

  void changeLink(PropertyOwner& held, int delta);
  void placeOwner(PropertyOwner* owner);
  /// Unregisters from the owner, and forgets a far owner.
  void leaveOwner();
  PropertyOwner* farOwner() const;

  // The owner, as its distance below this property: a property is a member of its owner,
  // so two bytes (the dispatcher's word for its subclass, `subclassWord_`) say where it is,
  // for every member of a model of up to 32 KB. A property without an owner, or one
  // farther away than that reaches, says so instead; the latter's owner is kept in a table
  // aside.
  static constexpr std::int16_t NO_OWNER = INT16_MIN;
  static constexpr std::int16_t FAR_OWNER = INT16_MIN + 1;
};

/// `property` as a `P`, or null: a property of exactly that class, by far the most common,
/// is told by one comparison of its class, and only a subclass (or another class) costs the
/// checked cast. For the conversions that run once per value of a document.
template <class P, class From>
P* propertyAs(From* property) {
  static_assert(std::is_base_of_v<AbstractProperty, std::remove_const_t<P>>, "a property class");
  if (property == nullptr) return nullptr;
  if (typeid(*property) == typeid(P)) return static_cast<P*>(property);
  return dynamic_cast<P*>(property);
}

}  // namespace vorn
