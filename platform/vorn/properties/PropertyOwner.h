#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include "vorn/Export.h"
#include "vorn/events/EventDispatcher.h"

namespace vorn {

class AbstractProperty;
class PropertyOwner;

namespace detail {
struct PropertyLayout;
}

/// The properties of one owner in declaration order, read where they lie: each is a member
/// of its owner at a distance that its class fixes, so the owners of one class share one
/// list of distances, and an owner keeps no list of its own. Valid while the owner and its
/// properties are unchanged.
class VORN_EXPORT PropertyList {
public:
  class const_iterator {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = AbstractProperty*;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = AbstractProperty*;

    const_iterator() = default;
    AbstractProperty* operator*() const { return reinterpret_cast<AbstractProperty*>(base_ + *offset_); }
    const_iterator& operator++() {
      ++offset_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++offset_;
      return before;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.offset_ == b.offset_; }

  private:
    friend class PropertyList;
    const_iterator(char* base, const std::ptrdiff_t* offset) : base_(base), offset_(offset) {}
    char* base_ = nullptr;
    const std::ptrdiff_t* offset_ = nullptr;
  };
  using iterator = const_iterator;
  using value_type = AbstractProperty*;
  using size_type = std::size_t;

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  AbstractProperty* operator[](std::size_t index) const {
    return reinterpret_cast<AbstractProperty*>(base_ + offsets_[index]);
  }
  const_iterator begin() const { return {base_, offsets_}; }
  const_iterator end() const { return {base_, offsets_ + count_}; }

private:
  friend class PropertyOwner;
  PropertyList(char* base, const std::ptrdiff_t* offsets, std::size_t count)
      : base_(base), offsets_(offsets), count_(count) {}
  char* base_;
  const std::ptrdiff_t* offsets_;
  std::size_t count_;
};

/// What every owner of one class shares of its properties' places, learnt from the first
/// owner of the class made through it and handed to the next ones before their members are
/// constructed, so that each takes its whole list in one step rather than member by member
/// (see `PropertyOwner::makeOfClass`). Any thread may use it.
class VORN_EXPORT ClassLayout {
public:
  ClassLayout() = default;
  ClassLayout(const ClassLayout&) = delete;
  ClassLayout& operator=(const ClassLayout&) = delete;

private:
  friend class PropertyOwner;
  std::atomic<const detail::PropertyLayout*> layout_{nullptr};
  std::atomic<bool> known_{false};
};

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

  PropertyList getProperties() const;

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
  PropertyOwner();
  /// A copy gets its own properties (the subclass copies them); it shares no listeners,
  /// no holders and no registrations.
  PropertyOwner(const PropertyOwner& other);
  PropertyOwner& operator=(const PropertyOwner& other);

  /// For the destructor of a most-derived class, before its members go: the properties
  /// then leave the owner without stepping its list back one by one, as nothing reads the
  /// list of an owner that is going. Only for a class none of whose base destructors
  /// reads its properties.
  void beginRelease() { setFlag(RELEASING_FLAG, true); }

  /// Makes an owner by `make` (which constructs exactly one owner, of one class, whose
  /// members are its properties, and answers it by shared handle), giving it the layout of
  /// `layout`'s class once it is known, or learning it from the owner made. For a class's
  /// own factory; a class whose owners differ in their properties keeps to plain
  /// construction.
  template <class Make>
  static auto makeOfClass(ClassLayout& layout, Make&& make) {
    LayoutHandOver handOver(layout);
    auto made = make();
    if (made) static_cast<PropertyOwner&>(*made).takeOrLearn(layout);
    return made;
  }

private:
  friend class AbstractProperty;

  static constexpr std::uint32_t RELEASING_FLAG = FIRST_SUBCLASS_FLAG << 0;
  // The owner took its class's layout whole: its members, while they are constructed,
  // register nothing.
  static constexpr std::uint32_t LAYOUT_GIVEN_FLAG = FIRST_SUBCLASS_FLAG << 1;
  // More than one property holds this model: the links past the first hang off its
  // listener table (`MoreHolders`).
  static constexpr std::uint32_t MORE_HOLDERS_FLAG = FIRST_SUBCLASS_FLAG << 2;
  bool isReleasing() const { return testFlag(RELEASING_FLAG); }

  /// While it lives, the next owner constructed on this thread takes the layout of its
  /// class, when it is known.
  class VORN_EXPORT LayoutHandOver {
  public:
    explicit LayoutHandOver(ClassLayout& layout);
    ~LayoutHandOver();
    LayoutHandOver(const LayoutHandOver&) = delete;
    LayoutHandOver& operator=(const LayoutHandOver&) = delete;

  private:
    ClassLayout* previous_;
  };
  /// Once constructed: lets later properties register again, and teaches `layout` this
  /// owner's list when it did not know one.
  void takeOrLearn(ClassLayout& layout);

  /// One property that holds this model, counted: a vector may hold the model more than
  /// once. A link never goes below zero; a vector property whose events arrive out of
  /// order (listeners changed the vector re-entrantly) places the count it finds instead.
  struct HolderLink {
    std::weak_ptr<PropertyOwner> owner;  // the holding property's owner
    AbstractProperty* property = nullptr;
    int count = 0;
  };
  /// The first link, whose count is the dispatcher's word for its subclass: a link counted
  /// more often than that holds lies among the others.
  struct FirstHolder {
    std::weak_ptr<PropertyOwner> owner;
    AbstractProperty* property = nullptr;
  };
  struct MoreHolders;
  /// The links past the first, or null while there are none.
  std::vector<HolderLink>* moreHolders() const;
  static constexpr int MAX_FIRST_HOLDER_COUNT = INT16_MAX;
  int firstHolderCount() const { return subclassWord_; }
  /// The links past the first, made when there are none.
  std::vector<HolderLink>& makeMoreHolders();
  void placeFirstHolder(HolderLink&& link);
  void clearFirstHolder();

  void registerProperty(AbstractProperty* property) {
    if (!testFlag(LAYOUT_GIVEN_FLAG)) addToLayout(property);
  }
  void addToLayout(AbstractProperty* property);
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

  // Where the properties lie, shared with the owners of the same class; empty for none.
  const detail::PropertyLayout* layout_ = nullptr;
  // Most models have at most one holder; it lives inline so that building a tree with
  // dispatch off allocates nothing per link, and the seldom others aside.
  FirstHolder firstHolder_;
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
