#pragma once

#include <memory>
#include <string>
#include <typeinfo>
#include <unordered_map>

#include "vorn/Export.h"
#include "vorn/properties/AbstractProperty.h"
#include "vorn/text/Text.h"

namespace vorn {

/// Names to models, for resolving weak references after a whole document has been read.
class VORN_EXPORT AbstractNamedObjectMap {
public:
  virtual ~AbstractNamedObjectMap() = default;
};

/// A hash from name to model, held weakly. The first live model given a name keeps it.
template <class M>
class VORN_EXPORT NamedObjectMap final : public AbstractNamedObjectMap {
public:
  static std::shared_ptr<NamedObjectMap> create() { return std::make_shared<NamedObjectMap>(); }

  void addNamedObject(const std::string& name, const std::shared_ptr<M>& object) {
    auto [it, inserted] = entries_.try_emplace(name, object);
    if (!inserted && it->second.expired()) it->second = object;
  }

  /// The live model of that name; empty for an absent or empty name, or a dead model.
  std::shared_ptr<M> getNamedObject(const Text& name) const {
    if (!name || name->empty()) return nullptr;
    auto it = entries_.find(*name);
    return it == entries_.end() ? nullptr : it->second.lock();
  }

  std::size_t size() const { return entries_.size(); }

private:
  std::unordered_map<std::string, std::weak_ptr<M>> entries_;
};

/// Resolves one weak property's name, later, against a map of named objects.
class VORN_EXPORT AbstractNamedObjectPropertyResolver {
public:
  virtual ~AbstractNamedObjectPropertyResolver() = default;
  /// The class of model that the resolver accepts.
  virtual const std::type_info& getResolvedType() const = 0;
  /// Looks the name up; stores the model found and answers true, or records the name as
  /// the property's unresolved name and answers false.
  virtual bool resolve(const std::shared_ptr<AbstractNamedObjectMap>& map) = 0;
  virtual void setRoot(const std::shared_ptr<BaseModel>& root) = 0;

  const Text& getName() const { return name_; }
  void setName(Text name) { name_ = std::move(name); }

private:
  Text name_;
};

/// A reference to a model that does not keep it alive, possibly known first only by name.
///
/// `set` stores a weak reference at once: no event, no held-back value, no place in the
/// change tree; it makes the property given and clears the override marker. Only a
/// watched holder (`watchHeldModel`) compares: another model than the one it holds
/// counts as a replacement.
/// `get` yields the model while it lives and an empty handle afterwards.
class VORN_EXPORT AbstractWeakProperty : public AbstractProperty {
public:
  const Text& getUnresolvedName() const { return unresolvedName_; }
  void setUnresolvedName(Text name) { unresolvedName_ = std::move(name); }

  /// A resolver for this property, with `owner` as its root when it is a BaseModel (an
  /// owner of another kind gives a resolver that never resolves).
  virtual std::shared_ptr<AbstractNamedObjectPropertyResolver> getAbstractNamedObjectResolver(
      Text name, const std::shared_ptr<PropertyOwner>& owner) = 0;

  void applyCache() override {}

protected:
  using AbstractProperty::AbstractProperty;

private:
  Text unresolvedName_;
};

template <class T>
class WeakProperty;

/// Resolves a `WeakProperty<T>`. Holds its property by plain pointer, and weakly both its
/// root (the model that owns the property, or the document's root) and the property's own
/// owner: it touches the property only while both live.
template <class T>
class VORN_EXPORT NamedObjectPropertyResolver final : public AbstractNamedObjectPropertyResolver {
public:
  explicit NamedObjectPropertyResolver(WeakProperty<T>* property)
      : propertyOwner_(property->getOwner() ? property->getOwner()->weak_from_this() : std::weak_ptr<PropertyOwner>()),
        property_(property) {}

  const std::type_info& getResolvedType() const override { return typeid(T); }

  void setRoot(const std::shared_ptr<BaseModel>& root) override { root_ = root; }

  bool resolve(const std::shared_ptr<AbstractNamedObjectMap>& map) override {
    const Text& name = getName();
    if (!name || name->empty()) return false;
    if (root_.expired()) return false;
    auto owner = propertyOwner_.lock();
    if (!owner) return false;
    std::shared_ptr<T> found;
    if (auto named = std::dynamic_pointer_cast<NamedObjectMap<BaseModel>>(map))
      found = std::dynamic_pointer_cast<T>(named->getNamedObject(name));
    if (!found) {
      property_->setUnresolvedName(name);
      return false;
    }
    property_->setUnresolvedName(nullptr);
    property_->set(found);
    return true;
  }

private:
  std::weak_ptr<BaseModel> root_;
  std::weak_ptr<PropertyOwner> propertyOwner_;
  WeakProperty<T>* property_;
};

template <class T>
class VORN_EXPORT WeakProperty : public AbstractWeakProperty {
public:
  std::shared_ptr<T> get() const { return reference_.lock(); }
  std::shared_ptr<T> operator()() const { return get(); }
  std::shared_ptr<T> operator*() const { return get(); }
  std::shared_ptr<T> operator->() const { return get(); }

  /// Also forgets an unresolved name: the reference given now replaces it.
  void set(const std::shared_ptr<T>& value) {
    markGiven();
    clearOverrideMarker();
    setUnresolvedName(nullptr);
    // The same model given again leads every path through this holder where it led.
    const bool replaced = testFlag(HELD_WATCHED_FLAG) && (reference_.owner_before(value) ||
                                                          value.owner_before(reference_) || reference_.lock() != value);
    reference_ = value;
    if (replaced) noteHeldModelReplaced();
  }
  void operator=(const std::shared_ptr<T>& value) { set(value); }

  const std::type_info& getObjectType() const override { return typeid(T); }
  bool isPropertyOwnerObjectType() const override { return true; }

  bool assignModel(const std::shared_ptr<PropertyOwner>& model) override {
    auto typed = std::dynamic_pointer_cast<T>(model);
    if (model && !typed) return false;
    set(typed);
    return true;
  }

  std::shared_ptr<NamedObjectPropertyResolver<T>> getNamedObjectResolver(Text name,
                                                                         const std::shared_ptr<BaseModel>& root) {
    auto resolver = std::make_shared<NamedObjectPropertyResolver<T>>(this);
    resolver->setName(std::move(name));
    resolver->setRoot(root);
    return resolver;
  }

  std::shared_ptr<AbstractNamedObjectPropertyResolver> getAbstractNamedObjectResolver(
      Text name, const std::shared_ptr<PropertyOwner>& owner) override {
    return getNamedObjectResolver(std::move(name), std::dynamic_pointer_cast<BaseModel>(owner));
  }

protected:
  explicit WeakProperty(BaseModel* owner) : AbstractWeakProperty(owner) {}

  bool holdsEmptyHandle() const override { return reference_.expired(); }

private:
  std::weak_ptr<T> reference_;
};

}  // namespace vorn
