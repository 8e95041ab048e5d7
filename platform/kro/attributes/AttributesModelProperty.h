#pragma once

#include <memory>

#include "kro/attributes/AttributesModel.h"
#include "vorn/events/Callbacks.h"
#include "vorn/events/ChangeEvents.h"
#include "vorn/properties/Property.h"

namespace kro {

template <class T>
class AttributesModelProperty;

/// The model property that holds an attribute object A (`FillAttributes`,
/// `LineAttributes`, `TextAttributes`, `ColorModel`).
///
/// It hands the object the owner's style chain, and turns every change inside the object
/// into a change of this property: one `vorn::PropertyChangeEvent<std::shared_ptr<A>>` of
/// type `CHANGE_EVENT` whose old and new value are both the object, which then travels up
/// the owner's change tree. Replacing the object (`set`) announces a replacement as every
/// model property does, and moves the watch to the new object, which gets the chain too;
/// setting the object already held keeps the watch.
///
/// Watching needs the owner's shared self: the owner's `initialize` starts it for the
/// object given at construction. A member of its owner; main thread only.
template <class A>
class AttributesModelProperty<std::shared_ptr<A>> final : public vorn::Property<std::shared_ptr<A>> {
public:
  using Handle = std::shared_ptr<A>;
  using Base = vorn::Property<Handle>;

  AttributesModelProperty(vorn::PropertyOwner* owner, const Handle& initial, StyleChain chain)
      : Base(owner, initial), chain_(std::move(chain)) {
    this->interceptSets();
    if (initial) initial->setStyleChain(chain_);
  }
  /// A copy onto a new owner, holding `object` (the owner's copy of `other`'s object).
  AttributesModelProperty(vorn::PropertyOwner* owner, const AttributesModelProperty& other, const Handle& object)
      : Base(owner, other, object), chain_(other.chain_) {}

  ~AttributesModelProperty() override {
    if (const Handle& object = this->get())
      object->removeEventListener(vorn::EventDispatcher::ALL, vorn::listenerAddress(this));
  }

  const StyleChain& getStyleChain() const { return chain_; }
  using Base::operator=;

  void initialize() override {
    if (const Handle& object = this->get()) watch(*object);
  }

protected:
  void interceptSet(const Handle& object) override {
    const Handle& held = this->get();
    if (held != object) {
      if (held) held->removeEventListener(vorn::AbstractProperty::CHANGE_EVENT, vorn::listenerAddress(this));
      if (object) watch(*object);
    }
    if (object) object->setStyleChain(chain_);
    this->store(object);
  }

  // The object's changes reach this property through the watch alone, not through the
  // change tree, so that a listener hears each change once, as a change of the object.
  void valueReplaced(const Handle&, const Handle&) override {}

private:
  void watch(A& object) {
    vorn::PropertyOwner* owner = this->getOwner();
    std::shared_ptr<vorn::PropertyOwner> self = owner ? owner->getSelfAsPropertyOwner() : nullptr;
    object.addEventListener(vorn::AbstractProperty::CHANGE_EVENT,
                            vorn::PropertyCallback<AttributesModelProperty>::create(
                                this, std::move(self), &AttributesModelProperty::attributesChanged));
  }

  void attributesChanged(std::shared_ptr<vorn::PortableEvent>) {
    this->clearOverrideMarker();
    if (!this->getDispatchIsEnabled()) return;
    Handle object = this->get();
    this->announce(
        vorn::PropertyChangeEvent<Handle>::create(vorn::AbstractProperty::CHANGE_EVENT, this, object, object));
  }

  StyleChain chain_;
};

}  // namespace kro
