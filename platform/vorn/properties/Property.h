#pragma once

#include <cmath>
#include <concepts>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "vorn/Export.h"
#include "vorn/events/ChangeEvents.h"
#include "vorn/properties/AbstractProperty.h"
#include "vorn/text/Text.h"

namespace vorn {

template <class E>
class MonitoredVector;

namespace detail {

template <class T>
struct HandleTraits : std::false_type {};
template <class U>
struct HandleTraits<std::shared_ptr<U>> : std::true_type {
  using Pointee = U;
};

template <class T>
inline constexpr bool isHandle = HandleTraits<T>::value;

template <class T>
struct VectorHandleTraits : std::false_type {};
template <class E>
struct VectorHandleTraits<std::shared_ptr<MonitoredVector<E>>> : std::true_type {
  using Element = E;
};

// The questions below need the pointed-to class complete, so they are asked only inside
// member function bodies, which are compiled where the model classes are complete (a
// model may hold a property of its own class).

/// A handle to a model: joins the change tree and announces its values as PropertyOwner.
template <class T>
constexpr bool holdsModel() {
  if constexpr (isHandle<T> && !std::is_same_v<T, Text> && !VectorHandleTraits<T>::value)
    return std::is_base_of_v<PropertyOwner, typename HandleTraits<T>::Pointee>;
  else
    return false;
}

/// The class a property reports as its value's (`getObjectType`).
template <class T>
const std::type_info& valueTypeInfo() {
  if constexpr (std::is_same_v<T, Text>)
    return typeid(std::string);
  else if constexpr (isHandle<T>)
    return typeid(typename HandleTraits<T>::Pointee);
  else
    return typeid(T);
}

/// Equality that decides whether a set changes anything: texts by content, other handles
/// by identity, two NaNs as equal.
template <class T>
bool sameValue(const T& a, const T& b) {
  if constexpr (std::is_same_v<T, Text>)
    return textEquals(a, b);
  else if constexpr (std::is_floating_point_v<T>)
    return a == b || (std::isnan(a) && std::isnan(b));
  else
    return a == b;
}

/// The value a change event carries: enumerations as int, models as PropertyOwner.
template <class T>
auto eventValue(const T& value) {
  if constexpr (std::is_enum_v<T>)
    return static_cast<int>(value);
  else if constexpr (holdsModel<T>())
    return std::shared_ptr<PropertyOwner>(value);
  else
    return value;
}

}  // namespace detail

/// The typed, observable field of a model.
///
/// Holds one value of T: a number, flag, enumeration, text (`vorn::Text`), a handle to a
/// model, or a handle to a monitored vector (see `VectorProperty`). `set` follows these
/// steps:
/// 1. the value becomes given;
/// 2. an equal value (texts by content, handles by identity) with the override marker
///    clear changes nothing else;
/// 3. while caching, the value is held back and nothing is announced;
/// 4. otherwise the value is stored, the override marker cleared, a held model is linked
///    into the change tree (and the old one unlinked), a watched holder steps the count of
///    replacements (`watchHeldModel`), and, if dispatch is on, one `PropertyChangeEvent`
///    of type `CHANGE_EVENT` with the old and new value is dispatched on the property and
///    passed up the tree.
///
/// The event carries enumerations as `int` and models as `std::shared_ptr<PropertyOwner>`;
/// every other value as T. While dispatch is off, no event object is made.
template <class T>
class VORN_EXPORT Property : public AbstractProperty {
public:
  using value_type = T;

  explicit Property(PropertyOwner* owner) : AbstractProperty(owner), value_() {}
  /// With an explicit initial value, which counts as given; no event.
  Property(PropertyOwner* owner, const T& initial) : AbstractProperty(owner), value_(initial) {
    markGiven();
    joinTree();
  }
  /// The same, taking the value over: a handle costs no step of its shared count.
  Property(PropertyOwner* owner, T&& initial) : AbstractProperty(owner), value_(std::move(initial)) {
    markGiven();
    joinTree();
  }
  /// A copy onto a new owner, holding `value` (not `other`'s held-back value).
  Property(PropertyOwner* owner, const Property& other, const T& value)
      : AbstractProperty(owner, other), value_(value) {
    joinTree();
  }

  ~Property() override {
    if constexpr (detail::holdsModel<T>())
      if (value_ && isLinked()) unlinkHeld(*value_);
  }

  const T& get() const { return value_; }
  const T& operator()() const { return value_; }
  const T& operator*() const { return value_; }

  /// The set algorithm above; a subclass that changes it overrides `interceptSet`.
  void set(const T& value) {
    if constexpr (PLAIN_VALUE) {
      // A number, flag or enumeration already given, on a property that neither
      // dispatches, caches nor intercepts: the steps above come down to a store. The test
      // is one read of the switches and one branch that is not taken, and the value is
      // stored without reading it back, so that a run of sets does not wait on its own
      // stores. A float is still compared first: -0 over 0 (or one NaN over another)
      // changes nothing.
      const T incoming = value;
      if (flagsAre(PLAIN_SET_MASK, GIVEN_FLAG)) [[likely]] {
        if constexpr (std::is_floating_point_v<T>) {
          if (!detail::sameValue(value_, incoming)) value_ = incoming;
        } else {
          value_ = incoming;
        }
        return;
      }
      setPlainOtherwise(incoming);
    } else {
      setInFull(value);
    }
  }
  /// Sets, then answers the value held afterwards (the old one while caching). A listener
  /// that destroys the owner leaves nothing to answer: use `set` where that can happen.
  const T& operator=(const T& value) {
    set(value);
    return get();
  }

  const std::type_info& getObjectType() const override { return detail::valueTypeInfo<T>(); }
  bool isPropertyOwnerObjectType() const override { return detail::holdsModel<T>(); }

  void applyCache() override {
    if (!hasCachedValue()) return;
    T held = static_cast<CachedValue<T>*>(getAttachment())->value;
    clearCache();
    // This one set stores as if caching were off, and the switch itself is left alone:
    // its listeners may switch caching or let the owner (and so this property) go, so
    // nothing here touches the property after it.
    if (getCachingIsEnabled()) setFlag(APPLYING_CACHE_FLAG, true);
    set(held);
  }

  bool assignModel(const std::shared_ptr<PropertyOwner>& model) override {
    if constexpr (detail::holdsModel<T>()) {
      auto typed = std::dynamic_pointer_cast<typename detail::HandleTraits<T>::Pointee>(model);
      if (model && !typed) return false;
      set(typed);
      return true;
    } else {
      return AbstractProperty::assignModel(model);
    }
  }

  /// Links the held model once the owner is shared; a model a `set` already linked is not
  /// linked again.
  void initialize() override {
    if (!isLinked()) joinTree();
  }

protected:
  /// Values that `set` may store without the full algorithm when nothing listens: no
  /// handle (which moves a place in the change tree), nothing a copy could cost.
  static constexpr bool PLAIN_VALUE = std::is_trivially_copyable_v<T> && !detail::isHandle<T> && sizeof(T) <= 8;

  /// The set algorithm, without the virtual indirection of `set`.
  void store(const T& value) {
    // The switches are read once: nothing below runs a listener before the dispatch.
    std::uint32_t flags = raiseFlag(GIVEN_FLAG);
    if ((flags & APPLYING_CACHE_FLAG) != 0) [[unlikely]] {
      setFlag(APPLYING_CACHE_FLAG, false);
      flags &= ~CACHING_FLAG;
    }
    if (detail::sameValue(value_, value) && (flags & OVERRIDE_FLAG) == 0) return;
    if ((flags & CACHING_FLAG) != 0) {
      holdBack(value);
      return;
    }
    T incoming = value;  // `value` may be our own storage
    T old = std::exchange(value_, std::move(incoming));
    if ((flags & OVERRIDE_FLAG) != 0) clearOverrideMarker();
    if constexpr (detail::isHandle<T>) valueReplaced(old, value_);
    if constexpr (detail::holdsModel<T>())
      if ((flags & HELD_WATCHED_FLAG) != 0) noteHeldModelReplaced();
    if ((flags & DISPATCH_FLAG) != 0) dispatchChangeEvent(old, value_);
  }

  /// What `set` does in a subclass that called `interceptSets()` in its constructor. (A
  /// flag rather than a virtual `set`, so that the common case stays an inlined store.)
  virtual void interceptSet(const T& value) { store(value); }
  void interceptSets() { setFlag(INTERCEPTED_SET_FLAG, true); }

  /// Builds and dispatches the change event; called only while dispatch is on.
  virtual void dispatchChangeEvent(const T& oldValue, const T& newValue) {
    using EventValue = decltype(detail::eventValue(oldValue));
    announce(PropertyChangeEvent<EventValue>::create(CHANGE_EVENT, this, detail::eventValue(oldValue),
                                                     detail::eventValue(newValue)));
  }

  /// A handle was replaced: move this property's place in the change tree.
  virtual void valueReplaced(const T& oldValue, const T& newValue) {
    if constexpr (detail::holdsModel<T>()) {
      if (oldValue && isLinked()) unlinkHeld(*oldValue);
      setLinked(false);
      if (newValue && canLink()) linkHeld(*newValue);
      setLinked(canLink());
    }
  }

  bool holdsEmptyHandle() const override {
    if constexpr (detail::isHandle<T>)
      return !value_;
    else
      return false;
  }

private:
  /// The switches whose state decides whether a plain value takes the short way.
  static constexpr std::uint32_t PLAIN_SET_MASK =
      GIVEN_FLAG | INTERCEPTED_SET_FLAG | OVERRIDE_FLAG | CACHING_FLAG | DISPATCH_FLAG;

  /// A plain value's set on the first set or with a switch on, out of line so that the
  /// short way keeps the value in a register.
  [[gnu::noinline]] void setPlainOtherwise(T incoming) {
    if (!testFlag(INTERCEPTED_SET_FLAG | OVERRIDE_FLAG | CACHING_FLAG | DISPATCH_FLAG)) {
      markGiven();
      if constexpr (std::is_floating_point_v<T>) {
        if (detail::sameValue(value_, incoming)) return;
      }
      value_ = incoming;
      return;
    }
    setInFull(incoming);
  }

  void setInFull(const T& value) {
    if (testFlag(INTERCEPTED_SET_FLAG))
      interceptSet(value);
    else
      store(value);
  }

  /// Links the held model, if the owner is shared; until then `initialize` catches up.
  void joinTree() {
    if constexpr (detail::holdsModel<T>()) {
      if (!canLink()) return;
      if (value_) linkHeld(*value_);
      setLinked(true);
    }
  }

  void holdBack(const T& value) {
    if (auto* held = dynamic_cast<CachedValue<T>*>(getAttachment())) {
      held->value = value;
    } else {
      auto fresh = std::make_unique<CachedValue<T>>();
      fresh->value = value;
      setAttachment(std::move(fresh));
    }
    setFlag(CACHED_FLAG, true);
  }

  T value_;
};

// The common value types are compiled once, in the platform library, not in every file
// that holds such a property.
extern template class Property<bool>;
extern template class Property<int>;
extern template class Property<unsigned>;
extern template class Property<float>;
extern template class Property<double>;
extern template class Property<Text>;

}  // namespace vorn
