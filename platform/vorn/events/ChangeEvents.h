#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "vorn/Export.h"
#include "vorn/events/PortableEvent.h"

namespace vorn {

/// The next number of the process-wide count of vector change events, from 1; any thread.
VORN_EXPORT std::uint64_t nextVectorChangeSequence();

/// What one mutation of a monitored vector added and removed, in the order recorded.
/// Handles are recorded as handles, so a removed element lives as long as the event.
///
/// Each event is numbered when it is made, so that a listener can tell an event that
/// reaches it after a later change of the same vector (a listener before it changed the
/// vector again) from one that arrives in order.
template <class T>
class VORN_EXPORT VectorChangeEvent final : public PortableEvent {
public:
  static std::shared_ptr<VectorChangeEvent> create(int type, EventDispatcher* source) {
    return std::make_shared<VectorChangeEvent>(type, source);
  }

  VectorChangeEvent(int type, EventDispatcher* source)
      : PortableEvent(type, source), sequence_(nextVectorChangeSequence()) {}

  /// Larger for an event made later.
  std::uint64_t getSequence() const { return sequence_; }

  void addAdded(const T& value) { added_.push_back(value); }
  void addRemoved(const T& value) { removed_.push_back(value); }
  /// `removed` becomes a copy of [first, last); what it held before is dropped.
  void setRemoved(typename std::vector<T>::const_iterator first, typename std::vector<T>::const_iterator last) {
    removed_.assign(first, last);
  }

  const std::vector<T>& getAdded() const { return added_; }
  const std::vector<T>& getRemoved() const { return removed_; }

private:
  std::uint64_t sequence_;
  std::vector<T> added_;
  std::vector<T> removed_;
};

/// A value before and after one change.
template <class T>
class VORN_EXPORT PropertyChangeEvent final : public PortableEvent {
public:
  static std::shared_ptr<PropertyChangeEvent> create(int type, EventDispatcher* source, T oldValue, T newValue) {
    return std::make_shared<PropertyChangeEvent>(type, source, std::move(oldValue), std::move(newValue));
  }

  PropertyChangeEvent(int type, EventDispatcher* source, T oldValue, T newValue)
      : PortableEvent(type, source), oldValue_(std::move(oldValue)), newValue_(std::move(newValue)) {}

  const T& getOldValue() const { return oldValue_; }
  const T& getNewValue() const { return newValue_; }

private:
  T oldValue_;
  T newValue_;
};

}  // namespace vorn
