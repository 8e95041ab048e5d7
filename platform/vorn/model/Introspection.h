#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "vorn/Export.h"
#include "vorn/model/ModelDatabase.h"
#include "vorn/text/Text.h"

namespace vorn {

class AbstractEventCallback;
class AbstractProperty;
class BaseModel;

/// Reaches a model's properties by name, through the schema registries that libraries
/// register with `ModelDatabase` (the cache form's definitions, schema version 0).
///
/// A name is a property name or a dotted path through properties that hold models
/// (`meta.shortName`): each segment but the last must name a property holding a model,
/// and a path through a model that is unset finds nothing. Nothing here throws or keeps
/// state; lookups may run on any thread, while a model itself is one thread's.
class VORN_EXPORT Introspection {
public:
  /// What `compare` answers when the two sides cannot be compared: an unknown name, a
  /// property of another kind than the value, an unset text, a value that is no number.
  static constexpr int INCOMPARABLE = INT32_MIN;

  /// The registry that describes `typeId`, or null.
  static const ModelDatabase* findDatabase(int typeId);

  /// The definition of the property that `name` reaches from a model of class `typeId`
  /// (for a path, the last segment's, found through the classes the path's properties
  /// hold), or null.
  static const PropertyDefinition* getPropertyDefinition(int typeId, std::string_view name);

  /// The property object that `name` reaches from `model`, or null.
  static AbstractProperty* getProperty(BaseModel& model, std::string_view name);
  static const AbstractProperty* getProperty(const BaseModel& model, std::string_view name);
  /// `getProperty`, marking on the way each property of the path that holds a model
  /// (`AbstractProperty::watchHeldModel`), the one that holds none and so ends the walk
  /// included, so that a listener hung on what it finds can tell when the path may lead
  /// elsewhere.
  static AbstractProperty* getWatchedProperty(BaseModel& model, std::string_view name);

  /// A property with its definition and the registry that describes it.
  struct Found {
    const AbstractProperty* property = nullptr;
    const PropertyDefinition* definition = nullptr;
    const ModelDatabase* database = nullptr;
    explicit operator bool() const { return property != nullptr; }
  };
  static Found find(const BaseModel& model, std::string_view name);

  /// A name looked up once per class: `find` for many models by one name, where each
  /// segment is looked up by name only the first time a class meets it, so that a walk
  /// over many models of few classes pays for the name once. Keeps a view of `name`,
  /// which must outlive it. One thread's.
  class Path {
  public:
    explicit Path(std::string_view name);
    /// What `Introspection::find(model, name)` finds.
    Found find(const BaseModel& model);

  private:
    // What one segment names in one class; `database` is the registry of the model the
    // walk began at, which describes every class along the path. A member lies at one
    // distance from the model base of every model of its class, so the first model of a
    // class that holds the property gives `offset`, and the others are read there without
    // their property lists.
    struct Resolved {
      unsigned typeId;
      const ModelDatabase* database;
      const PropertyDefinition* definition;
      std::ptrdiff_t offset = UNPLACED;
    };
    static constexpr std::ptrdiff_t UNPLACED = std::numeric_limits<std::ptrdiff_t>::min();
    struct Segment {
      std::string_view name;
      std::vector<Resolved> byClass;
    };
    Resolved& resolve(Segment& segment, unsigned typeId, const ModelDatabase* database);
    static const AbstractProperty* propertyAt(const BaseModel& model, Resolved& resolved);

    std::vector<Segment> segments_;
  };

  /// Negative, zero or positive as the property that `name` reaches from `model` is less
  /// than, equal to or greater than `value`, else `INCOMPARABLE`.
  /// - text: byte-wise against a text property holding a text;
  /// - numbers: against an int, unsigned, float or double (date and time included)
  ///   property, mathematically: no value is truncated or wrapped on the way, so 2.5 is
  ///   less than 2.7 and 4294967295 greater than -1; a value that is no number (NaN) is
  ///   incomparable. A double `value` meets a float property at float precision (rounded
  ///   to the nearest float first, so a float set to 2.7 equals 2.7) and a double property
  ///   at double precision.
  static int compare(std::string_view value, const BaseModel& model, std::string_view name);
  static int compare(std::int64_t value, const BaseModel& model, std::string_view name);
  static int compare(double value, const BaseModel& model, std::string_view name);
  /// Orders `x` against `y` by the property `name` reaches from each: texts byte-wise (an
  /// unset text before every text, two unset texts equal), numbers mathematically, flags
  /// false before true, any other value by its text form. `INCOMPARABLE` when either lacks
  /// the property, their kinds differ, or a number is NaN.
  static int compare(const BaseModel& x, const BaseModel& y, std::string_view name);
  /// The same for two properties already found, for comparing many models by one name
  /// without looking it up each time; either may be not found.
  static int compare(const Found& x, const Found& y);

  /// What `compare` of two models reads of one side, taken once so that many comparisons
  /// touch neither the model nor its property again. A text is viewed in place: the
  /// value is valid while the property keeps its value.
  struct Value {
    enum Kind : std::uint8_t { MISSING, TEXT, UNSET_TEXT, INTEGER, REAL, FLAG, OTHER } kind = MISSING;
    int typeId = 0;  // of the property's definition
    std::string_view text;
    std::int64_t integer = 0;
    double real = 0;
    Text textForm;  // OTHER: the value's text form, unset when it has none
  };
  static Value valueOf(const Found& found);
  static int compare(const Value& x, const Value& y);

  /// Registers `callback` for events of `type` on the property `name` reaches from
  /// `model` (for a path, on the inner model's property as it is now). False when there
  /// is no such property.
  static bool addEventListener(BaseModel& model, std::string_view name, int type,
                               std::shared_ptr<AbstractEventCallback> callback);
  /// Withdraws the callbacks of `type` whose listener is `listener` from that property.
  static bool removeEventListener(BaseModel& model, std::string_view name, int type, const void* listener);
};

/// Decides whether the element at position a of some keyed vector goes before the one at
/// position b. The implementations say what they key on and what must outlive them.
class VORN_EXPORT SortComparator {
public:
  virtual ~SortComparator() = default;
  virtual bool compare(unsigned a, unsigned b) const = 0;
};

/// A chain of comparators: a goes before b by the first comparator, in list order, for
/// which one of the two goes before the other; positions none separates are equal, and
/// so are all positions for an empty list.
class VORN_EXPORT CompoundSortComparator final : public SortComparator {
public:
  static std::shared_ptr<CompoundSortComparator> create(std::vector<std::shared_ptr<SortComparator>> comparators);
  explicit CompoundSortComparator(std::vector<std::shared_ptr<SortComparator>> comparators)
      : comparators_(std::move(comparators)) {}

  bool compare(unsigned a, unsigned b) const override;
  const std::vector<std::shared_ptr<SortComparator>>& getComparators() const { return comparators_; }

private:
  std::vector<std::shared_ptr<SortComparator>> comparators_;
};

}  // namespace vorn
