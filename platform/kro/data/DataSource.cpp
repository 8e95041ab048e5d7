#include "kro/data/DataSource.h"

#include <algorithm>
#include <limits>

#include "vorn/text/NumberConversions.h"

namespace kro {

std::string_view Variable::getStringValue(std::size_t row) const {
  return row < values_->size() ? std::string_view((*values_)[row]) : std::string_view();
}

double Variable::getNumericValue(std::size_t row) const {
  return vorn::NumberConversions::parse<double>(getStringValue(row), std::numeric_limits<double>::quiet_NaN());
}

std::shared_ptr<TableDataSource> TableDataSource::create(std::vector<std::string> columnNames) {
  return std::make_shared<TableDataSource>(std::move(columnNames));
}

TableDataSource::TableDataSource(std::vector<std::string> columnNames) : names_(std::move(columnNames)) {
  columns_.reserve(names_.size());
  for (std::size_t i = 0; i < names_.size(); ++i) columns_.push_back(std::make_shared<std::vector<std::string>>());
}

void TableDataSource::addRow(const std::vector<std::string>& fields) {
  for (std::size_t i = 0; i < columns_.size(); ++i)
    columns_[i]->push_back(i < fields.size() ? fields[i] : std::string());
  ++rows_;
}

std::shared_ptr<Variable> TableDataSource::getVariable(const std::shared_ptr<Role>& role) const {
  if (!role) return nullptr;
  const std::string_view column = vorn::textView(role->column.get());
  if (column.empty()) return nullptr;
  auto it = std::find(names_.begin(), names_.end(), column);
  if (it == names_.end()) return nullptr;
  const auto index = static_cast<std::size_t>(it - names_.begin());
  return std::make_shared<Variable>(columns_[index], role->column.get(), role);
}

void DataSource::setSelectedIndices(std::vector<std::size_t> rows) {
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  selected_ = std::move(rows);
  flagsValid_ = false;
}

void DataSource::applySelection(const std::set<std::size_t>& rows, bool additive) {
  std::vector<std::size_t> next(rows.begin(), rows.end());
  if (additive) next.insert(next.end(), selected_.begin(), selected_.end());
  setSelectedIndices(std::move(next));
}

const std::vector<bool>& DataSource::getSelected() const {
  if (flagsValid_ && flags_.size() == getObservationCount()) return flags_;
  flags_.assign(getObservationCount(), false);
  for (const std::size_t row : selected_) {
    if (row < flags_.size()) flags_[row] = true;
  }
  flagsValid_ = true;
  return flags_;
}

}  // namespace kro
