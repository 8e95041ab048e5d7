#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "vorn/Export.h"
#include "vorn/events/ChangeEvents.h"
#include "vorn/events/EventDispatcher.h"

namespace vorn {

class AbstractProperty;

/// The common base of every monitored vector; owns the event type of their changes.
class VORN_EXPORT AbstractMonitoredVector : public EventDispatcher {
public:
  static const int VECTOR_CHANGE_EVENT;

  AbstractMonitoredVector() = default;
  /// A copy has no holder of its own yet.
  AbstractMonitoredVector(const AbstractMonitoredVector& other) : EventDispatcher(other) {}
  /// Takes the switches of `other`; a listener asleep wakes when dispatch comes on.
  AbstractMonitoredVector& operator=(const AbstractMonitoredVector& other) {
    EventDispatcher::operator=(other);
    if (getDispatchIsEnabled() && testFlag(ASLEEP_FLAG)) wakeListener();
    return *this;
  }

  /// Keeps `holder`, the property that holds this silent vector, in place of the listener
  /// it would register: the property registers it when the vector first could report a
  /// change or its listeners are asked about. A vector that a reader fills and nobody
  /// changes again so costs no listener. False, keeping nothing, while dispatch is on or
  /// another holder waits.
  bool keepHolderAsleep(AbstractProperty* holder) {
    if (getDispatchIsEnabled() || (sleepingHolder_ != nullptr && sleepingHolder_ != holder)) return false;
    sleepingHolder_ = holder;
    setFlag(ASLEEP_FLAG, true);
    return true;
  }
  /// Forgets `holder` if it waits, registering nothing: it lets the vector go.
  void forgetHolder(const AbstractProperty* holder) {
    if (sleepingHolder_ != holder) return;
    sleepingHolder_ = nullptr;
    setFlag(ASLEEP_FLAG, false);
  }

protected:
  void wakeListener() override;

private:
  AbstractProperty* sleepingHolder_ = nullptr;
};

/// An observable sequence: a `std::vector<T>` inside an event dispatcher.
///
/// Each call of a mutator (push_back, insert, erase, set, clear) is one
/// `VectorChangeEvent<T>` of type `VECTOR_CHANGE_EVENT`, listing what it added and
/// removed, dispatched after the storage has changed and before the call returns. While
/// dispatch is off no event object is made at all, and the change is never reported
/// later. Elements are stored as given: nothing is sorted, deduplicated or checked, and
/// the vector never listens to its elements (a `VectorProperty` does).
///
/// Always held by shared handle (`create`). One thread at a time; listeners run on it and
/// may mutate the vector again, which nests a second event inside the first.
template <class T>
class VORN_EXPORT MonitoredVector final : public AbstractMonitoredVector {
public:
  using value_type = T;
  using const_iterator = typename std::vector<T>::const_iterator;
  using iterator = typename std::vector<T>::iterator;

  static std::shared_ptr<MonitoredVector> create() { return std::make_shared<MonitoredVector>(); }
  static std::shared_ptr<MonitoredVector> create(const std::vector<T>& elements) {
    return std::make_shared<MonitoredVector>(elements);
  }
  /// Takes the elements over without copying them.
  static std::shared_ptr<MonitoredVector> create(std::vector<T>&& elements) {
    return std::make_shared<MonitoredVector>(std::move(elements));
  }

  MonitoredVector() = default;
  explicit MonitoredVector(const std::vector<T>& elements) : elements_(elements) {}
  explicit MonitoredVector(std::vector<T>&& elements) : elements_(std::move(elements)) {}

  // Read access is that of a constant std::vector.
  const std::vector<T>& elements() const { return elements_; }
  std::size_t size() const { return elements_.size(); }
  bool empty() const { return elements_.empty(); }
  const_iterator begin() const { return elements_.begin(); }
  const_iterator end() const { return elements_.end(); }
  const T& operator[](std::size_t index) const { return elements_[index]; }
  const T& at(std::size_t index) const { return elements_.at(index); }
  void reserve(std::size_t capacity) { elements_.reserve(capacity); }

  void push_back(const T& value) {
    auto event = makeEvent();
    if (event) event->addAdded(value);
    elements_.push_back(value);
    dispatchVectorChangeEvent(std::move(event));
  }

  /// Inserts before `where` (begin() to end()); returns the new element's position. The
  /// position is recomputed after the listeners ran, since they may have changed the
  /// vector; a listener that destroyed the vector leaves a singular iterator, not to be used.
  iterator insert(const_iterator where, const T& value) {
    const auto index = static_cast<std::size_t>(where - elements_.cbegin());
    auto event = makeEvent();
    if (event) event->addAdded(value);
    elements_.insert(where, value);
    if (!announce(std::move(event))) return iterator();
    return positionAfterListeners(index);
  }

  /// Erases the element at `where` (not end()); returns the position where it stood.
  iterator erase(const_iterator where) {
    const auto index = static_cast<std::size_t>(where - elements_.cbegin());
    auto event = makeEvent();
    if (event) event->addRemoved(*where);
    elements_.erase(where);
    if (!announce(std::move(event))) return iterator();
    return positionAfterListeners(index);
  }

  /// Replaces the element at `index`, dispatching also when the value is equal.
  /// Throws std::out_of_range before changing anything when `index >= size()`.
  void set(std::size_t index, const T& value) {
    if (index >= elements_.size()) throw std::out_of_range("MonitoredVector::set: no element at that index");
    auto event = makeEvent();
    if (event) {
      event->addRemoved(elements_[index]);
      event->addAdded(value);
    }
    elements_[index] = value;
    dispatchVectorChangeEvent(std::move(event));
  }

  /// Removes every element; dispatches one event even when the vector was empty.
  void clear() {
    auto event = makeEvent();
    if (event) event->setRemoved(elements_.cbegin(), elements_.cend());
    elements_.clear();
    dispatchVectorChangeEvent(std::move(event));
  }

  void dispatchVectorChangeEvent(std::shared_ptr<PortableEvent> event) {
    if (event && getDispatchIsEnabled()) dispatchEvent(std::move(event));
  }

private:
  /// Dispatches; false when a listener destroyed this vector meanwhile.
  bool announce(std::shared_ptr<PortableEvent> event) {
    if (!event || !getDispatchIsEnabled()) return true;
    return deliver(event) != Delivery::Destroyed;
  }

  std::shared_ptr<VectorChangeEvent<T>> makeEvent() {
    if (!getDispatchIsEnabled()) return nullptr;
    return VectorChangeEvent<T>::create(VECTOR_CHANGE_EVENT, this);
  }

  iterator positionAfterListeners(std::size_t index) {
    return elements_.begin() + static_cast<std::ptrdiff_t>(std::min(index, elements_.size()));
  }

  std::vector<T> elements_;
};

}  // namespace vorn
