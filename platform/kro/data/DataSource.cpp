#include "kro/data/DataSource.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "vorn/text/NumberConversions.h"

namespace kro {

namespace {

// Texts are packed into blocks of this size; a longer text gets a block of its own. A
// cell's low half is an offset in its block, its high half the block's index.
constexpr std::size_t BLOCK_SIZE = std::size_t{1} << 16;
constexpr unsigned OFFSET_BITS = 16;
constexpr std::uint32_t OFFSET_MASK = (std::uint32_t{1} << OFFSET_BITS) - 1;
constexpr std::size_t MOST_BLOCKS = std::size_t{1} << (32 - OFFSET_BITS);
// The cell of every empty text. No stored text starts at the last offset of the last
// block: a stored text takes at least two bytes, its length and one character.
constexpr std::uint32_t EMPTY_CELL = std::numeric_limits<std::uint32_t>::max();
// A length is written seven bits a byte, the low bits first; the top bit says more follow.
constexpr unsigned char MORE_LENGTH = 0x80;

std::size_t lengthBytes(std::uint32_t length) {
  std::size_t bytes = 1;
  while (length >= MORE_LENGTH) length >>= 7, ++bytes;
  return bytes;
}

// Appended texts up to this long are looked for among those appended lately, in this
// many slots; after this many such texts a column keeps looking only if at least one
// in SHARING_HIT_SHARE was found.
constexpr std::size_t MOST_SHARED_LENGTH = 32;
constexpr unsigned RECENT_SLOT_BITS = 10;
constexpr std::size_t RECENT_SLOTS = std::size_t{1} << RECENT_SLOT_BITS;
constexpr std::uint32_t SHARING_TRIAL = 4096;
constexpr std::uint32_t SHARING_HIT_SHARE = 4;

// FNV-1a, its bits spread by a Fibonacci multiply so that the slot is its top bits: for
// texts this short, cheaper than the library's hash and as good for picking a slot.
std::uint32_t shortTextHash(std::string_view text) {
  constexpr std::uint32_t BASIS = 2166136261u, PRIME = 16777619u, SPREAD = 2654435769u;
  std::uint32_t hash = BASIS;
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * PRIME;
  return hash * SPREAD;
}

}  // namespace

std::string_view TextColumn::at(std::size_t row) const {
  if (row >= cells_.size()) return {};
  return textOf(cells_[row]);
}

std::string_view TextColumn::textOf(std::uint32_t cell) const {
  if (cell == EMPTY_CELL) return {};
  const auto* bytes = reinterpret_cast<const unsigned char*>(blocks_[cell >> OFFSET_BITS].get() + (cell & OFFSET_MASK));
  std::uint32_t length = 0;
  for (unsigned shift = 0;; shift += 7) {
    const unsigned char byte = *bytes++;
    length |= static_cast<std::uint32_t>(byte & (MORE_LENGTH - 1)) << shift;
    if (!(byte & MORE_LENGTH)) break;
  }
  return {reinterpret_cast<const char*>(bytes), length};
}

bool TextColumn::set(std::size_t row, std::string_view text) {
  if (row >= cells_.size()) return false;
  cells_[row] = store(text);
  return true;
}

std::uint32_t TextColumn::storeShared(std::string_view text) {
  if (!sharing_ || text.empty() || text.size() > MOST_SHARED_LENGTH) return store(text);
  if (recent_.empty()) recent_.assign(RECENT_SLOTS, EMPTY_CELL);
  const std::size_t slot = shortTextHash(text) >> (32 - RECENT_SLOT_BITS);
  const std::uint32_t seen = recent_[slot];
  const bool found = seen != EMPTY_CELL && textOf(seen) == text;
  if (sharingTries_ < SHARING_TRIAL) {
    ++sharingTries_;
    if (found) ++sharingHits_;
    if (sharingTries_ == SHARING_TRIAL && sharingHits_ < SHARING_TRIAL / SHARING_HIT_SHARE) {
      sharing_ = false;
      recent_ = {};
      return found ? seen : store(text);
    }
  }
  if (found) return seen;
  return recent_[slot] = store(text);
}

std::uint32_t TextColumn::store(std::string_view text) {
  if (text.empty()) return EMPTY_CELL;
  // A length that does not fit four bytes is cut; no column of text comes near it.
  text = text.substr(0, std::numeric_limits<std::uint32_t>::max());
  const auto length = static_cast<std::uint32_t>(text.size());
  const std::size_t needed = lengthBytes(length) + text.size();
  const bool ownBlock = needed > BLOCK_SIZE;
  if (ownBlock || blockSize_ - blockUsed_ < needed) {
    if (blocks_.size() == MOST_BLOCKS) throw std::length_error("a text column holds no more text");
    blocks_.push_back(std::make_unique<char[]>(ownBlock ? needed : BLOCK_SIZE));
    // A long text's block is full at once; the block being filled stays the current one.
    if (!ownBlock) current_ = blocks_.size() - 1, blockUsed_ = 0, blockSize_ = BLOCK_SIZE;
  }
  const std::size_t block = ownBlock ? blocks_.size() - 1 : current_;
  const std::size_t offset = ownBlock ? 0 : blockUsed_;
  auto* bytes = reinterpret_cast<unsigned char*>(blocks_[block].get() + offset);
  for (std::uint32_t rest = length;; rest >>= 7) {
    const auto low = static_cast<unsigned char>(rest & (MORE_LENGTH - 1));
    if (rest < MORE_LENGTH) {
      *bytes++ = low;
      break;
    }
    *bytes++ = low | MORE_LENGTH;
  }
  std::memcpy(bytes, text.data(), text.size());
  if (!ownBlock) blockUsed_ += needed;
  return static_cast<std::uint32_t>(block << OFFSET_BITS | offset);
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

void TableDataSource::addRow(std::span<const std::string_view> fields) {
  for (std::size_t i = 0; i < columns_.size(); ++i)
    columns_[i]->append(i < fields.size() ? fields[i] : std::string_view());
  ++rows_;
}

void TableDataSource::reserve(std::size_t rows) {
  for (const auto& column : columns_) column->reserve(rows);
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
