#include "kro/data/DataSource.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "vorn/text/NumberConversions.h"

namespace kro {

namespace {

// Texts are packed into blocks of this size; a longer text gets a block of its own.
constexpr std::size_t BLOCK_SIZE = 64 * 1024;
constexpr std::size_t LENGTH_SIZE = sizeof(std::uint32_t);
// The cell of every empty text: a zero length.
constexpr char EMPTY_CELL[LENGTH_SIZE] = {};

}  // namespace

std::string_view TextColumn::at(std::size_t row) const {
  if (row >= cells_.size()) return {};
  const char* cell = cells_[row];
  std::uint32_t length;
  std::memcpy(&length, cell, LENGTH_SIZE);
  return {cell + LENGTH_SIZE, length};
}

bool TextColumn::set(std::size_t row, std::string_view text) {
  if (row >= cells_.size()) return false;
  cells_[row] = store(text);
  return true;
}

const char* TextColumn::store(std::string_view text) {
  if (text.empty()) return EMPTY_CELL;
  // A length that does not fit four bytes is cut; no column of text comes near it.
  text = text.substr(0, std::numeric_limits<std::uint32_t>::max());
  const std::size_t needed = LENGTH_SIZE + text.size();
  char* cell;
  if (needed > BLOCK_SIZE) {
    blocks_.push_back(std::make_unique<char[]>(needed));
    cell = blocks_.back().get();
  } else {
    if (blockSize_ - blockUsed_ < needed) {
      // The current block stays where it is, with the texts already in it.
      blocks_.push_back(std::make_unique<char[]>(BLOCK_SIZE));
      blockUsed_ = 0, blockSize_ = BLOCK_SIZE;
    }
    cell = blocks_.back().get() + blockUsed_;
    blockUsed_ += needed;
  }
  const auto length = static_cast<std::uint32_t>(text.size());
  std::memcpy(cell, &length, LENGTH_SIZE);
  std::memcpy(cell + LENGTH_SIZE, text.data(), text.size());
  return cell;
}

double Variable::getNumericValue(std::size_t row) const {
  return vorn::NumberConversions::parse<double>(getStringValue(row), std::numeric_limits<double>::quiet_NaN());
}

bool Variable::setNumericValue(std::size_t row, double value) {
  return setStringValue(row, vorn::NumberConversions::format(value));
}

std::shared_ptr<TableDataSource> TableDataSource::create(std::vector<std::string> columnNames) {
  return std::make_shared<TableDataSource>(std::move(columnNames));
}

TableDataSource::TableDataSource(std::vector<std::string> columnNames) : names_(std::move(columnNames)) {
  columns_.reserve(names_.size());
  for (std::size_t i = 0; i < names_.size(); ++i) columns_.push_back(std::make_shared<TextColumn>());
}

void TableDataSource::addRow(const std::vector<std::string>& fields) {
  for (std::size_t i = 0; i < columns_.size(); ++i)
    columns_[i]->append(i < fields.size() ? fields[i] : std::string_view());
  ++rows_;
}

std::shared_ptr<Variable> TableDataSource::getVariable(const std::shared_ptr<Role>& role) const {
  if (!role) return nullptr;
  const vorn::Text& name = role->column.get();
  for (const auto& variable : handedOut_) {
    if (variable->getRole() == role && variable->getName() == name) return variable;
  }
  const std::string_view column = vorn::textView(name);
  if (column.empty()) return nullptr;
  auto it = std::find(names_.begin(), names_.end(), column);
  if (it == names_.end()) return nullptr;
  const auto index = static_cast<std::size_t>(it - names_.begin());
  auto variable = std::make_shared<Variable>(columns_[index], name, role);
  if (handedOut_.size() < KEPT_VARIABLES) {
    handedOut_.push_back(variable);
  } else {
    handedOut_[nextReplaced_] = variable;
    nextReplaced_ = (nextReplaced_ + 1) % KEPT_VARIABLES;
  }
  return variable;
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
