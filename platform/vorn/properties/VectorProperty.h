#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "vorn/Export.h"
#include "vorn/events/Callbacks.h"
#include "vorn/events/MonitoredVector.h"
#include "vorn/properties/Property.h"

namespace vorn {

/// A property whose value is a shared handle to a `MonitoredVector<E>`.
///
/// Stores and replaces the handle as every `Property` does (by identity), and listens to
/// the vector it holds: each change the vector reports becomes one `CHANGE_EVENT` of the
/// property whose old and new value are both the held vector. When the elements are
/// models, the property is linked into the change tree of each element it holds, so a
/// change inside an element reaches the property's listeners and travels on up; an
/// element that leaves the vector is unlinked once it is in it no more (links are
/// counted). Empty element handles are skipped.
///
/// Listening needs the owner's shared self, so `set` with a vector is meant for an owner
/// already held by a shared handle; `initialize` catches up for a vector stored before.
/// The vector is shared, never copied, except by `setFromVector`. One thread at a time.
template <class E>
class VORN_EXPORT VectorProperty : public Property<std::shared_ptr<MonitoredVector<E>>> {
public:
  using Vector = MonitoredVector<E>;
  using Handle = std::shared_ptr<Vector>;
  using Base = Property<Handle>;

  explicit VectorProperty(PropertyOwner* owner) : Base(owner) {
    this->setVectorKind();
    this->interceptSets();
  }
  /// A copy onto a new owner, holding `vector` (shared, not copied) with `other`'s switches
  /// and bits. It listens to the vector once the owner's `initialize` runs.
  VectorProperty(PropertyOwner* owner, const VectorProperty& other, const Handle& vector)
      : Base(owner, other, vector) {}

  ~VectorProperty() override {
    if (const Handle& vector = this->get()) {
      vector->forgetHolder(this);
      vector->removeEventListener(EventDispatcher::ALL, listenerAddress(this));
      if (this->isLinked()) unlinkElements(*vector);
    }
  }

  /// `set` moves the listener from the held vector to `vector` (also when it is the same
  /// one), then stores `vector` as `Property::set` does. While caching, the listener stays
  /// on the vector still held, whose changes are the property's: a vector held back is
  /// heard, and its elements linked, once it is stored.
  void interceptSet(const Handle& vector) override {
    if (this->getCachingIsEnabled() && !this->testFlag(AbstractProperty::APPLYING_CACHE_FLAG) &&
        vector != this->get()) {
      this->store(vector);
      return;
    }
    if (const Handle& current = this->get()) {
      current->forgetHolder(this);
      current->removeEventListener(AbstractMonitoredVector::VECTOR_CHANGE_EVENT, listenerAddress(this));
      settleChangesInDelivery(*current);
    }
    if (vector) listenTo(*vector);
    this->store(vector);
  }
  using Base::operator=;

  /// Stores a new monitored copy of `elements`, or no vector for an empty handle.
  void setFromVector(const std::shared_ptr<std::vector<E>>& elements) {
    this->set(elements ? std::make_shared<Vector>(*elements) : Handle());
  }

  /// Stores a new, empty and silent vector when the property holds none, as a reader does
  /// before it fills one. The property's listener on it waits until the vector could
  /// report a change (`AbstractMonitoredVector::keepHolderAsleep`). While caching, the new
  /// vector is held back as any set's value is, and a vector already held back is kept.
  void makeSilentVector() { silentVector(); }

  /// Appends `element` to the held vector, first storing a new, empty and silent vector
  /// when the property holds none, and links a model element into the change tree as an
  /// append that the property hears would. A reader fills its vectors this way: a silent
  /// vector reports nothing, so the property could not link what it gains. While caching,
  /// the vector held back is filled, and its elements are linked once it is stored.
  void fill(const E& element) {
    if (const Handle& held = this->get()) return append(*held, element);
    // Storing the new vector announces it, and a listener may let the owner go.
    PropertyOwner* owner = this->getOwner();
    const std::shared_ptr<PropertyOwner> keepAlive = owner ? owner->getSelfAsPropertyOwner() : nullptr;
    const Handle vector = silentVector();
    append(*vector, element);
  }

  /// Listens to the held vector and links its elements once the owner is shared; elements
  /// that a `set` already linked are not linked again.
  void initialize() override {
    const Handle& vector = this->get();
    if (vector) listenTo(*vector);
    if (this->isLinked() || !this->canLink()) return;
    if (vector) linkElements(*vector);
    this->setLinked(true);
  }

  bool assignVector(const std::shared_ptr<AbstractMonitoredVector>& vector) override {
    auto typed = std::dynamic_pointer_cast<Vector>(vector);
    if (vector && !typed) return false;
    this->set(typed);
    return true;
  }

  const std::type_info& getObjectType() const override { return detail::valueTypeInfo<E>(); }
  bool isPropertyOwnerObjectType() const override { return detail::holdsModel<E>(); }

protected:
  /// Called by the vector's callback for each change of the held vector.
  void vectorChangeHandler(std::shared_ptr<PortableEvent> event) {
    if constexpr (detail::holdsModel<E>()) {
      auto change = this->isLinked() ? std::dynamic_pointer_cast<VectorChangeEvent<E>>(event) : nullptr;
      if (change && change->getSequence() > lastHeard_) {
        lastHeard_ = change->getSequence();
        for (const auto& removed : change->getRemoved())
          if (removed) this->unlinkHeld(*removed);
        for (const auto& added : change->getAdded())
          if (added) this->linkHeld(*added);
      } else if (change) {
        // A later change of the vector was heard first: the counts this one names are
        // taken from the vector as it stands.
        for (const auto& removed : change->getRemoved())
          if (removed) relink(*removed);
        for (const auto& added : change->getAdded())
          if (added) relink(*added);
      }
    }
    this->clearOverrideMarker();
    if (!this->getDispatchIsEnabled()) return;
    Handle current = this->get();
    this->announce(PropertyChangeEvent<Handle>::create(AbstractProperty::CHANGE_EVENT, this, current, current));
  }

  void valueReplaced(const Handle& oldValue, const Handle& newValue) override {
    if (oldValue && this->isLinked()) unlinkElements(*oldValue);
    this->setLinked(false);
    if (!this->canLink()) return;  // `initialize` links them
    if (newValue) linkElements(*newValue);
    this->setLinked(true);
  }

  void listenToVector(AbstractMonitoredVector& vector) override {
    if (this->get().get() == &vector) listenTo(*this->get());
  }

private:
  static constexpr std::uint32_t LISTEN_ASLEEP_FLAG = AbstractProperty::FIRST_SUBCLASS_FLAG << 6;

  void listenTo(Vector& vector) {
    PropertyOwner* owner = this->getOwner();
    std::shared_ptr<PropertyOwner> self = owner ? owner->getSelfAsPropertyOwner() : nullptr;
    // The request to wait holds for this one listener, and is lowered before the set that
    // made it announces.
    const bool asleep = this->testFlag(LISTEN_ASLEEP_FLAG);
    this->setFlag(LISTEN_ASLEEP_FLAG, false);
    if (self && asleep && vector.keepHolderAsleep(this)) return;
    vector.addEventListener(
        AbstractMonitoredVector::VECTOR_CHANGE_EVENT,
        PropertyCallback<VectorProperty>::create(this, std::move(self), &VectorProperty::vectorChangeHandler));
  }

  /// The vector a reader fills: the held one, else the one held back while caching, else a
  /// new, silent one given to `set`.
  Handle silentVector() {
    if (const Handle& held = this->get()) return held;
    if (this->hasCachedValue())
      if (auto* held = dynamic_cast<typename Base::template CachedValue<Handle>*>(this->getAttachment()))
        if (held->value) return held->value;
    auto vector = Vector::create();
    vector->setDispatchIsEnabled(false);
    this->setFlag(LISTEN_ASLEEP_FLAG, !this->getCachingIsEnabled());
    this->set(vector);  // its listeners may let the owner go: this property is not touched after it
    return vector;
  }

  /// Appends to the vector `fill` chose; links a model element that a silent vector cannot
  /// report, but only into the vector the property holds (one held back is linked when
  /// stored).
  void append(Vector& vector, const E& element) {
    if (vector.getDispatchIsEnabled()) {
      // The property hears the append and links the element itself; its listeners may let
      // the owner go.
      vector.push_back(element);
      return;
    }
    vector.push_back(element);
    if constexpr (detail::holdsModel<E>())
      if (element && this->isLinked() && this->get().get() == &vector) this->linkHeld(*element);
  }

  void linkElements(const Vector& vector) {
    if constexpr (detail::holdsModel<E>()) this->changeEachLink(vector, +1);
  }

  void unlinkElements(const Vector& vector) {
    if constexpr (detail::holdsModel<E>()) this->changeEachLink(vector, -1);
  }

  /// A set during a change of the held vector whose delivery has not reached this property
  /// yet takes its listener off, so the change will not be heard: the links of what it
  /// added and removed are taken from the vector as it stands instead, before the set
  /// unlinks the vector's elements (or keeps them, for the same vector).
  void settleChangesInDelivery(const Vector& vector) {
    if constexpr (detail::holdsModel<E>()) {
      if (!this->isLinked()) return;
      for (const auto& event : vector.getEventsInDelivery()) {
        auto change = std::dynamic_pointer_cast<VectorChangeEvent<E>>(event);
        if (!change) continue;
        for (const auto& removed : change->getRemoved())
          if (removed) relink(*removed);
        for (const auto& added : change->getAdded())
          if (added) relink(*added);
      }
    }
  }

  /// Links `element` as often as the held vector holds it.
  template <class M>
  void relink(M& element) {
    int count = 0;
    if (const Handle& vector = this->get())
      for (const auto& held : *vector)
        if (held.get() == &element) ++count;
    this->placeLinks(element, count);
  }

  // The sequence of the latest vector change handled, which only links of models need: a
  // vector of texts, numbers or enumerations keeps none.
  struct NoSequence {};
  [[no_unique_address]] std::conditional_t<detail::isHandle<E> && !std::is_same_v<E, Text>, std::uint64_t, NoSequence>
      lastHeard_{};
};

// Compiled once, in the platform library (see `Property`).
extern template class VectorProperty<Text>;

}  // namespace vorn
