#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>

#include "kro/Export.h"
#include "kro/attributes/AttributesModel.h"
#include "vorn/properties/Property.h"
#include "vorn/style/AttributeBundle.h"
#include "vorn/style/AttributeNames.h"
#include "vorn/style/Dimension.h"
#include "vorn/style/Style.h"

namespace kro {

/// The part of a styled value that does not depend on its type: which attribute it is,
/// whether it still comes from the style, and the resolution walk.
///
/// A styled value carries two separate bits:
/// - **given** (`vorn::AbstractProperty::hasOverride`): an explicit value reached it, by a
///   set, however equal; renderers ask this to learn whether a template set the value;
/// - **resolve from style** (`resolvesFromStyle`): on when made, cleared by an explicit
///   set; while on, a read takes the value from the style.
/// Resolution writes the stored value and touches neither bit, nor dispatches anything.
///
/// Resolution, with S the object's style, its parents in turn, A the attribute, E the
/// element id, D the data style index and C the style chain; the first bundle that
/// overrides A decides:
/// 1. if E > 0: bundle E of S, then of each parent;
/// 2. if D >= 0 and S has n > 0 data styles: data style D mod n of S, then of each parent
///    (a parent without that data style contributes nothing);
/// 3. for each id of C in order: bundle id of S, then of each parent;
/// 4. bundle 0 of S alone.
/// Without a deciding bundle the value is the type's default (0, NaN, an empty handle).
class KRO_EXPORT StyleBinding {
public:
  StyleBinding(const StyleBinding&) = delete;
  StyleBinding& operator=(const StyleBinding&) = delete;

  vorn::AttributeNames::type getAttributeName() const { return attributeName_; }
  bool resolvesFromStyle() const { return resolveFromStyle_; }
  /// The bundle that decides the value now, or null when the default applies.
  const vorn::AttributeBundle* findDecidingBundle() const;

  /// The value as a property, for code that walks an object's values generically.
  virtual vorn::AbstractProperty& asProperty() = 0;
  virtual const vorn::AbstractProperty& asProperty() const = 0;

protected:
  StyleBinding(AttributesModel* owner, vorn::AttributeNames::type name);
  /// Onto a new owner, with `other`'s attribute and resolve-from-style bit.
  StyleBinding(AttributesModel* owner, const StyleBinding& other);
  virtual ~StyleBinding();

  bool needsResolution() const { return resolveFromStyle_ && resolvedRevision_ != vorn::Style::getRevision(); }
  void markResolved() const { resolvedRevision_ = vorn::Style::getRevision(); }
  void stopResolving() { resolveFromStyle_ = false; }

private:
  static constexpr std::uint64_t NEVER_RESOLVED = std::numeric_limits<std::uint64_t>::max();

  AttributesModel* owner_;
  vorn::AttributeNames::type attributeName_;
  bool resolveFromStyle_ = true;
  // A resolved value stays right until some style, bundle or styling context changes,
  // all of which bump the style revision; until then a read skips the walk.
  mutable std::uint64_t resolvedRevision_ = NEVER_RESOLVED;
};

namespace detail {

/// A bundle's value for `name` read as T, or T's default when there is no bundle.
template <class T>
T readStyled(const vorn::AttributeBundle* bundle, vorn::AttributeNames::type name) {
  if constexpr (std::is_same_v<T, float>) {
    constexpr float none = std::numeric_limits<float>::quiet_NaN();
    return bundle ? bundle->getFloatAttribute(name, none) : none;
  } else if constexpr (std::is_same_v<T, vorn::Text>) {
    return bundle ? bundle->getStringAttribute(name, nullptr) : nullptr;
  } else if constexpr (std::is_same_v<T, std::shared_ptr<const vorn::Dimension>>) {
    return bundle ? bundle->getDimensionAttribute(name, nullptr) : nullptr;
  } else {
    static_assert(std::is_same_v<T, unsigned> || (std::is_enum_v<T> && sizeof(T) == sizeof(unsigned)),
                  "styled values are unsigned, 4-byte enumerations, float, text or dimensions");
    return static_cast<T>(bundle ? bundle->getUnsignedAttribute(name, 0) : 0u);
  }
}

}  // namespace detail

/// One styled value of an attribute object: a colour, a width, a transparency, a font
/// name, size or style. T is `unsigned`, a 4-byte enumeration, `float`, `vorn::Text` or
/// `std::shared_ptr<const vorn::Dimension>`.
///
/// `get` answers the explicit value once one was set; before that, the value the style
/// gives (see `StyleBinding`). `set` stores an explicit value as every property does, with
/// its change event, and stops resolution for good. A member of an `AttributesModel`.
template <class T>
class KRO_EXPORT StyleAttributeProperty final : public vorn::Property<T>, public StyleBinding {
public:
  using Base = vorn::Property<T>;

  StyleAttributeProperty(AttributesModel* owner, vorn::AttributeNames::type name)
      : Base(owner), StyleBinding(owner, name) {
    this->interceptSets();
  }
  /// A copy onto a new owner: value, both bits and the attribute.
  StyleAttributeProperty(AttributesModel* owner, const StyleAttributeProperty& other)
      : Base(owner, other, other.Base::get()), StyleBinding(owner, other) {}

  const T& get() const {
    // Resolution only rewrites the stored value; the object is never constant itself.
    if (needsResolution()) const_cast<StyleAttributeProperty*>(this)->resolve();
    return Base::get();
  }
  const T& operator()() const { return get(); }
  const T& operator*() const { return get(); }

  const T& operator=(const T& value) {
    this->set(value);
    return get();
  }

  vorn::AbstractProperty& asProperty() override { return *this; }
  const vorn::AbstractProperty& asProperty() const override { return *this; }

protected:
  void interceptSet(const T& value) override {
    // The set compares with the stored value, the one last read (and drawn), not with what
    // the style gives now: a style change announces nothing, so a drawing may still show
    // the value read before it, and a set of the style's new value must reach it.
    stopResolving();
    this->store(value);
  }

private:
  void resolve() {
    writeQuietly(detail::readStyled<T>(findDecidingBundle(), getAttributeName()));
    markResolved();
  }

  /// Stores `value` with no event, no held-back value, and both bits as they were.
  void writeQuietly(const T& value) {
    const bool given = this->hasOverride();
    const bool marked = this->isOverrideMarked();
    const bool dispatching = this->getDispatchIsEnabled();
    const bool caching = this->getCachingIsEnabled();
    this->setFlag(Base::DISPATCH_FLAG, false);
    this->setFlag(Base::CACHING_FLAG, false);
    this->store(value);
    this->setFlag(Base::GIVEN_FLAG, given);
    this->setFlag(Base::OVERRIDE_FLAG, marked);
    this->setFlag(Base::DISPATCH_FLAG, dispatching);
    this->setFlag(Base::CACHING_FLAG, caching);
  }
};

}  // namespace kro
