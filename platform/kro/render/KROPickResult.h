#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kro/Export.h"
#include "kro/roles/Role.h"
#include "vornui/Gestures.h"

namespace kro {

/// A pick result of a diagram: the picked object's bounds, tip target and colour, the row
/// it shows and, for a tip, the values of that row under the roles asked for, in order.
class KRO_EXPORT KROPickResult : public vornui::PickResult {
public:
  struct Value {
    std::shared_ptr<Role> role;
    /// The role's column name and the row's text in it.
    vorn::Text name, text;
  };

  static std::shared_ptr<KROPickResult> create() { return std::make_shared<KROPickResult>(); }

  int getObservationIndex() const { return row_; }
  void setObservationIndex(int row) { row_ = row; }
  const std::vector<Value>& getValues() const { return values_; }
  /// Appends a value; a role already given is kept once, at its first place.
  void addValue(Value value);

private:
  int row_ = -1;
  std::vector<Value> values_;
};

inline void KROPickResult::addValue(Value value) {
  for (const auto& given : values_) {
    if (given.role == value.role) return;
  }
  values_.push_back(std::move(value));
}

}  // namespace kro
