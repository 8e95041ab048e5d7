#pragma once

#include <memory>
#include <type_traits>

#include "vorn/Export.h"
#include "vorn/events/PortableEvent.h"

/// Callbacks bind an event, or a timer's tick, to one member function of one object
/// without keeping that object alive. A callback is made by `create`, registered at once
/// and owned by whatever keeps it (a dispatcher, a timer). It never changes after it is
/// made, so any thread may hold or test it; `invoke` runs on the caller's thread.

namespace vorn {

class PropertyOwner;

/// The address by which a listener is known: the start of its most-derived object, so
/// that a listener reached through a base class (virtual bases included) is one listener.
template <class T>
const void* listenerAddress(const T* object) {
  if (object == nullptr) return nullptr;
  if constexpr (std::is_polymorphic_v<T>)
    return dynamic_cast<const void*>(object);
  else
    return static_cast<const void*>(object);
}

/// What an event dispatcher keeps and calls.
class VORN_EXPORT AbstractEventCallback {
public:
  virtual ~AbstractEventCallback() = default;
  /// Calls the bound member function while its object lives; otherwise does nothing.
  virtual void invoke(std::shared_ptr<PortableEvent> event) = 0;
  /// True for this very callback, or one of the same class bound to the same object
  /// (property) and the same member function.
  virtual bool isEqual(const AbstractEventCallback& other) const = 0;
  /// The listener's identity, or null once an object callback has expired.
  virtual const void* getListener() const = 0;
  virtual bool isExpired() const = 0;
};

/// Calls `method` on an object of class C, held weakly.
template <class C>
class VORN_EXPORT EventCallback final : public AbstractEventCallback {
public:
  using Method = void (C::*)(std::shared_ptr<PortableEvent>);

  static std::shared_ptr<AbstractEventCallback> create(std::shared_ptr<C> target, Method method) {
    return std::make_shared<EventCallback>(std::move(target), method);
  }

  EventCallback(std::shared_ptr<C> target, Method method) : target_(target), method_(method) {}

  void invoke(std::shared_ptr<PortableEvent> event) override {
    // The strong handle keeps the object alive until its handler has returned, even when
    // the handler drops the last other reference to it.
    std::shared_ptr<C> object = target_.lock();
    if (!object) return;
    ((*object).*method_)(std::move(event));
  }

  bool isEqual(const AbstractEventCallback& other) const override {
    if (&other == this) return true;
    auto* same = dynamic_cast<const EventCallback*>(&other);
    if (same == nullptr) return false;
    std::shared_ptr<C> mine = target_.lock();
    std::shared_ptr<C> theirs = same->target_.lock();
    return mine.get() == theirs.get() && method_ == same->method_;
  }

  const void* getListener() const override {
    if (isExpired()) return nullptr;
    std::shared_ptr<C> object = target_.lock();
    return listenerAddress(object.get());
  }

  bool isExpired() const override { return target_.expired(); }

private:
  std::weak_ptr<C> target_;
  Method method_;
};

/// Calls `method` on a property P while the property's owner lives. Its listener is the
/// property, whether or not the owner is still alive, so that the property can take its
/// callbacks off by its own address also while its owner is being destroyed.
template <class P>
class VORN_EXPORT PropertyCallback final : public AbstractEventCallback {
public:
  using Method = void (P::*)(std::shared_ptr<PortableEvent>);

  static std::shared_ptr<AbstractEventCallback> create(P* property, std::shared_ptr<PropertyOwner> owner,
                                                       Method method) {
    return std::make_shared<PropertyCallback>(property, std::move(owner), method);
  }

  PropertyCallback(P* property, std::shared_ptr<PropertyOwner> owner, Method method)
      : property_(property), listener_(listenerAddress(property)), owner_(owner), method_(method) {}

  void invoke(std::shared_ptr<PortableEvent> event) override {
    std::shared_ptr<PropertyOwner> owner = owner_.lock();
    if (!owner) return;
    (property_->*method_)(std::move(event));
  }

  bool isEqual(const AbstractEventCallback& other) const override {
    if (&other == this) return true;
    auto* same = dynamic_cast<const PropertyCallback*>(&other);
    return same != nullptr && same->property_ == property_ && same->method_ == method_;
  }

  const void* getListener() const override { return listener_; }
  bool isExpired() const override { return owner_.expired(); }

private:
  P* property_;
  const void* listener_;
  std::weak_ptr<PropertyOwner> owner_;
  Method method_;
};

/// A call without arguments, as a timer makes it.
class VORN_EXPORT AbstractCallback {
public:
  virtual ~AbstractCallback() = default;
  virtual void invoke() = 0;
  virtual bool isValid() const = 0;
};

/// Calls `method` on an object of class C, held weakly.
template <class C>
class VORN_EXPORT Callback final : public AbstractCallback {
public:
  using Method = void (C::*)();

  static std::shared_ptr<AbstractCallback> create(std::shared_ptr<C> target, Method method) {
    return std::make_shared<Callback>(std::move(target), method);
  }

  Callback(std::shared_ptr<C> target, Method method) : target_(target), method_(method) {}

  void invoke() override {
    std::shared_ptr<C> object = target_.lock();
    if (!object) return;
    ((*object).*method_)();
  }

  bool isValid() const override { return !target_.expired(); }

private:
  std::weak_ptr<C> target_;
  Method method_;
};

}  // namespace vorn
