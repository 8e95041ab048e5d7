#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "transport/model/predicate/PredicateNodes.h"
#include "vorn/events/EventDispatcher.h"
#include "vorn/model/Introspection.h"
#include "vorn/text/Text.h"

namespace transport {

/// One sort key of a collection: a property name for every member (or "$typeId", the
/// member's wrapper type id), or a name per member type id, and a direction. Shared
/// between collections; never changes its order once made. Main thread.
class SortDescriptor : public vorn::EventDispatcher {
public:
  static std::shared_ptr<SortDescriptor> create(const std::string& name, bool ascending);
  /// A single-name descriptor; an empty handle gives the per-type form.
  static std::shared_ptr<SortDescriptor> create(vorn::Text name, bool ascending);
  /// A per-type descriptor without names.
  static std::shared_ptr<SortDescriptor> create(bool ascending);

  /// Enters a name for a type id; an existing entry stays.
  void addProperty(int typeId, const std::string& name);
  void addProperty(int typeId, vorn::Text name);
  /// The key name for a member of `typeId`: the single name, or the entered one, or empty.
  vorn::Text getProperty(int typeId) const;
  vorn::Text getProperty() const { return propertyName_; }
  bool getAscending() const { return ascending_; }
  bool usesSingleProperty() const { return usesSingleProperty_; }

private:
  struct Key {};

public:
  SortDescriptor(Key, vorn::Text name, bool ascending);

private:
  std::map<int, vorn::Text> propertiesByTypeId_;
  vorn::Text propertyName_;
  bool usesSingleProperty_;
  bool ascending_;
};

/// Orders positions of a vector of members by one descriptor. It reads every member's key
/// once, when it is made, into a vector of the key's own type; `objects` must outlive it.
/// A member without the key gets the smallest value of its kind (-2147483648, 0, "") or,
/// for doubles and floats, the smallest positive normal value. Booleans, enumerations and
/// models give no key: every comparison is equal. Descending puts a before b when their
/// difference is not negative, a NaN difference included.
class PropertySortComparator final : public vorn::SortComparator {
public:
  static constexpr double MISSING_DOUBLE = 2.2250738585072014e-308;
  static constexpr float MISSING_FLOAT = 1.17549435e-38f;

  PropertySortComparator(const ModelVector& objects, std::shared_ptr<SortDescriptor> descriptor);
  bool compare(unsigned a, unsigned b) const override;
  int getKeyType() const { return keyType_; }

private:
  float difference(unsigned a, unsigned b) const;

  const ModelVector& objects_;
  std::shared_ptr<SortDescriptor> descriptor_;
  int keyType_ = -4;
  bool ascending_;
  std::vector<int> intKeys_;
  std::vector<vorn::Text> stringKeys_;
  std::vector<double> doubleKeys_;
  std::vector<float> floatKeys_;
  std::vector<unsigned> unsignedKeys_;
};

}  // namespace transport
