#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "vorn/Export.h"
#include "vorn/events/EventDispatcher.h"

namespace vorn {

class AbstractProperty;

/// An object made of properties: a model.
///
/// Each property registers itself with its owner when it is constructed, in declaration
/// order, and leaves when it is destroyed; `getProperties` lists them.
///
/// The owner is the middle hop of the change tree. A change of one of its properties is
/// delivered to the property's listeners, then to the owner's (as current source, with
/// the property kept as original source), then to every property that holds the owner as
/// its value or as an element of its vector, and from there to that property's owner,
/// and so on up. Each hop is taken only while that object dispatches. The links from a
/// model to the properties holding it are weak towards their owners, so a holder that
/// dies is skipped and forgotten; the walk is iterative, visits each model once and stops
/// at `MAX_TREE_DEPTH` hops.
///
/// A model joins the tree (and may register listeners) once it is held by a shared handle.
/// One thread at a time.
class VORN_EXPORT PropertyOwner : public EventDispatcher, public std::enable_shared_from_this<PropertyOwner> {
public:
  /// The deepest chain of holders that a change travels up; the deepest document we read.
  static constexpr int MAX_TREE_DEPTH = 512;

  ~PropertyOwner() override;

  const std::vector<AbstractProperty*>& getProperties() const { return properties_; }

  /// This object as a shared handle, or an empty one while no shared handle holds it.
  std::shared_ptr<PropertyOwner> getSelfAsPropertyOwner();
  std::shared_ptr<const PropertyOwner> getSelfAsPropertyOwner() const;

  /// Switches the owner and every one of its properties.
  void setDispatchIsEnabled(bool enabled) override;
  void setCachingIsEnabled(bool enabled) override;
  /// Drops the values held back by the properties while caching.
  void clearCache() override;
  /// Sets each property to the value it held back while caching, then forgets it.
  virtual void applyCache();

  /// Runs each property's initialisation hook, in order; a model's `create` calls it once
  /// the shared handle exists.
  virtual void initialize();

  /// How many live properties hold this model (for tests and diagnostics).
  std::size_t getHolderCount() const;

protected:
  PropertyOwner() = default;
  /// A copy gets its own properties (the subclass copies them); it shares no listeners,
  /// no holders and no registrations.
  PropertyOwner(const PropertyOwner& other);
  PropertyOwner& operator=(const PropertyOwner& other);

  /// Makes room for `count` properties before they register, so that a model whose size
  /// its class knows allocates its property list once.
  void reserveProperties(std::size_t count) { properties_.reserve(count); }

private:
  friend class AbstractProperty;

  /// One property that holds this model, counted: a vector may hold the model more than
  /// once. A link never goes below zero; a vector property whose events arrive out of
  /// order (listeners changed the vector re-entrantly) places the count it finds instead.
  struct HolderLink {
    std::weak_ptr<PropertyOwner> owner;  // the holding property's owner
    AbstractProperty* property = nullptr;
    int count = 0;
  };

  void registerProperty(AbstractProperty* property);
  void unregisterProperty(AbstractProperty* property);

  /// Adds `delta` (one addition or one removal) to the link of `property`; a removal that
  /// finds no link is ignored.
  void changeHolder(const std::weak_ptr<PropertyOwner>& owner, AbstractProperty* property, int delta);
  /// Makes the link of `property` count `count` (none for 0).
  void placeHolder(const std::weak_ptr<PropertyOwner>& owner, AbstractProperty* property, int count);
  template <class F>
  void updateHolder(const std::weak_ptr<PropertyOwner>& owner, AbstractProperty* property, F&& newCount);
  template <class F>
  void forEachLiveHolder(F&& visit);

  /// Delivers a change of one of this owner's properties here and up the tree.
  void propagateChange(const std::shared_ptr<PortableEvent>& event);

  std::vector<AbstractProperty*> properties_;
  // Most models have at most one holder; it lives inline so that building a tree with
  // dispatch off allocates nothing per link.
  HolderLink firstHolder_;
  std::unique_ptr<std::vector<HolderLink>> moreHolders_;
};

/// The base of every model class.
class VORN_EXPORT BaseModel : public PropertyOwner {
public:
  unsigned getWrapperTypeId() const override { return WrapperTypeId::BASE_MODEL; }

protected:
  BaseModel() = default;
  BaseModel(const BaseModel&) = default;
  BaseModel& operator=(const BaseModel&) = default;
};

}  // namespace vorn
