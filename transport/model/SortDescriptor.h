#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "transport/Export.h"
#include "transport/model/predicate/PredicateNodes.h"
#include "vorn/events/EventDispatcher.h"
#include "vorn/model/Introspection.h"
#include "vorn/text/Text.h"

namespace transport {

/// One sort key of a collection: a property name for every member (or "$typeId", the
/// member's wrapper type id), or a name per member type id, and a direction. Shared
/// between collections; never changes its order once made. Main thread.
class TRANSPORT_EXPORT SortDescriptor : public vorn::EventDispatcher {
public:
  static std::shared_ptr<SortDescriptor> create(const std::string& name, bool ascending);
  /// A single-name descriptor; an empty handle gives the per-type form.
  static std::shared_ptr<SortDescriptor> create(vorn::Text name, bool ascending);
  /// A per-type descriptor without names.
  static std::shared_ptr<SortDescriptor> create(bool ascending);

  /// Enters a name for a type id; an existing entry stays. A new entry takes effect in
  /// every collection that holds the descriptor at its next sort.
  void addProperty(int typeId, const std::string& name);
  void addProperty(int typeId, vorn::Text name);
  /// The key name for a member of `typeId`: the single name, or the entered one, or empty.
  vorn::Text getProperty(int typeId) const;
  vorn::Text getProperty() const { return propertyName_; }
  bool getAscending() const { return ascending_; }
  bool usesSingleProperty() const { return usesSingleProperty_; }
  /// Counts the entries made so far, so that a holder of key sources worked out from
  /// this descriptor can tell that they are out of date.
  std::uint64_t getGeneration() const { return generation_; }

private:
  struct Key {};

public:
  SortDescriptor(Key, vorn::Text name, bool ascending);

private:
  std::map<int, vorn::Text> propertiesByTypeId_;
  vorn::Text propertyName_;
  bool usesSingleProperty_;
  bool ascending_;
  std::uint64_t generation_ = 0;
};

/// Where one member finds its key for one descriptor, worked out once while it is a
/// member of a collection: the property object itself for a plain name, the name again at
/// every sort for a dotted path (whose inner model can be replaced), the member's type id
/// for "$typeId", or nothing. The property lives as long as its member, which the
/// collection holds.
struct TRANSPORT_EXPORT SortKeySource {
  enum Kind : std::uint8_t { NONE, PROPERTY, PATH, TYPE_ID };
  static constexpr int NO_DEFINITION = 0;

  Kind kind = NONE;
  /// The schema type id of the key's definition for the member's class, or NO_DEFINITION.
  int definitionType = NO_DEFINITION;
  /// PROPERTY: the key property. PATH: the property of an inner model that the
  /// collection's key listener was last hung on for this member, or null; only compared,
  /// never read, since that model may be gone.
  vorn::AbstractProperty* property = nullptr;
};

/// Works out the key sources of many members for one descriptor, looking each member
/// class's key name up once rather than once per member.
class TRANSPORT_EXPORT SortKeyResolver {
public:
  explicit SortKeyResolver(const SortDescriptor& descriptor) : descriptor_(descriptor) {}
  SortKeySource resolve(const std::shared_ptr<TransportModel>& member);

private:
  /// What a key name is for one member class.
  struct ClassKey {
    int typeId = 0;
    SortKeySource::Kind kind = SortKeySource::NONE;
    int definitionType = SortKeySource::NO_DEFINITION;
    const vorn::PropertyDefinition* definition = nullptr;
  };
  const ClassKey& classKey(int typeId);

  const SortDescriptor& descriptor_;
  std::vector<ClassKey> classes_;  // few: the classes the members belong to
  std::size_t last_ = 0;
};

/// Orders positions of a vector of members by one descriptor. It reads every member's key
/// once, when it is made, into a vector of the key's own type; `objects` must outlive it.
/// A member without the key gets the smallest value of its kind (-2147483648, 0, "") or,
/// for doubles and floats, the smallest positive normal value. Booleans, enumerations and
/// models give no key: every comparison is equal. Descending puts a before b when their
/// difference is not negative, a NaN difference included.
///
/// Made over the key sources a collection keeps for `objects` (one per element), it reads
/// no property by name but dotted ones; made with `Keys::ON_DEMAND`, it reads a key only
/// when a comparison needs it, for placing a few members among many. `sources` must
/// outlive it.
class TRANSPORT_EXPORT PropertySortComparator final : public vorn::SortComparator {
public:
  static constexpr double MISSING_DOUBLE = 2.2250738585072014e-308;
  static constexpr float MISSING_FLOAT = 1.17549435e-38f;
  enum class Keys { PULLED, ON_DEMAND };

  PropertySortComparator(const ModelVector& objects, std::shared_ptr<SortDescriptor> descriptor);
  PropertySortComparator(const ModelVector& objects, std::shared_ptr<SortDescriptor> descriptor,
                         std::span<const SortKeySource> sources, Keys keys = Keys::PULLED);
  bool compare(unsigned a, unsigned b) const override;
  int getKeyType() const { return keyType_; }

  /// Calls `use` with this comparator's order as a callable of two positions, typed for
  /// its key so that nothing is dispatched per comparison (pulled keys only; on demand it
  /// is `compare` itself).
  template <class Use>
  void withOrder(Use&& use) const;

private:
  void chooseKeyType();
  void pullKeys();
  const vorn::AbstractProperty* propertyAt(unsigned k) const;
  template <class T>
  T read(unsigned k, T missing) const;
  template <class T>
  T key(const std::vector<T>& pulled, unsigned k, T missing) const {
    return keys_ == Keys::PULLED ? pulled[k] : read(k, missing);
  }
  float difference(unsigned a, unsigned b) const;

  const ModelVector& objects_;
  std::shared_ptr<SortDescriptor> descriptor_;
  std::vector<SortKeySource> ownSources_;
  std::span<const SortKeySource> sources_;
  Keys keys_;
  int keyType_ = -4;
  bool byTypeId_ = false;
  bool ascending_;
  std::vector<int> intKeys_;
  std::vector<vorn::Text> stringKeys_;
  std::vector<double> doubleKeys_;
  std::vector<float> floatKeys_;
  std::vector<unsigned> unsignedKeys_;
};

namespace sort_keys {

constexpr int UNSIGNED_KEY = -12, TEXT_KEY = -11, DATE_TIME_KEY = -9, EXTENDED_DOUBLE_KEY = -8, DOUBLE_KEY = -2,
              INT_KEY = -4, FLOAT_KEY = -3;

inline bool isDouble(int type) { return type == DATE_TIME_KEY || type == EXTENDED_DOUBLE_KEY || type == DOUBLE_KEY; }

/// The order of two keys as the difference a - b decides it, rounded to single precision
/// as the comparator's contract says: zero is a tie, and descending takes any difference
/// that is not negative, NaN included.
inline bool before(float difference, bool ascending) {
  if (difference == 0) return false;
  return ascending ? difference < 0 : !(difference < 0);
}

inline float textDifference(const vorn::Text& a, const vorn::Text& b) {
  const std::string_view x = a ? std::string_view(*a) : std::string_view();
  const std::string_view y = b ? std::string_view(*b) : std::string_view();
  const int order = x.compare(y);
  return order < 0 ? -1.0f : (order > 0 ? 1.0f : 0.0f);
}

}  // namespace sort_keys

template <class Use>
void PropertySortComparator::withOrder(Use&& use) const {
  using namespace sort_keys;
  if (keys_ == Keys::ON_DEMAND) return use([this](unsigned a, unsigned b) { return compare(a, b); });
  const bool up = ascending_;
  // Integers differ exactly when they are unequal, so their order is the plain one.
  auto integers = [&](const auto& k) {
    if (up) return use([&k](unsigned a, unsigned b) { return k[a] < k[b]; });
    return use([&k](unsigned a, unsigned b) { return k[a] > k[b]; });
  };
  if (keyType_ == INT_KEY) return integers(intKeys_);
  if (keyType_ == UNSIGNED_KEY) return integers(unsignedKeys_);
  if (keyType_ == FLOAT_KEY)
    return use([this, up](unsigned a, unsigned b) { return before(floatKeys_[a] - floatKeys_[b], up); });
  if (isDouble(keyType_))
    return use(
        [this, up](unsigned a, unsigned b) { return before(static_cast<float>(doubleKeys_[a] - doubleKeys_[b]), up); });
  if (keyType_ == TEXT_KEY) {
    if (up) return use([this](unsigned a, unsigned b) { return textDifference(stringKeys_[a], stringKeys_[b]) < 0; });
    return use([this](unsigned a, unsigned b) { return textDifference(stringKeys_[a], stringKeys_[b]) > 0; });
  }
  return use([](unsigned, unsigned) { return false; });
}

}  // namespace transport
