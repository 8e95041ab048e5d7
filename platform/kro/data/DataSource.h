#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kro/Export.h"
#include "kro/roles/Role.h"
#include "vorn/text/Text.h"

namespace kro {

/// The texts of one column, one per row, in storage that never moves: a text handed out
/// stays valid as long as the column lives, across appended rows and later writes alike.
/// A write stores the new text beside the old one rather than over it, so the storage
/// grows by each text written (a drag writes two per node moved). A row costs four bytes
/// and its text, with one byte of length for a text under 128 bytes; an appended short
/// text equal to one appended lately shares its storage, while the column's first rows
/// show that its texts repeat (a class, a yes or no, a count). A column holds at
/// most 65,536 blocks of 64 KiB (a text longer than a block has one of its own); a text
/// stored past that throws `std::length_error`. Main thread only.
class KRO_EXPORT TextColumn {
public:
  TextColumn() = default;
  TextColumn(const TextColumn&) = delete;
  TextColumn& operator=(const TextColumn&) = delete;

  std::size_t size() const { return cells_.size(); }
  /// The text of a row; empty past the last row.
  std::string_view at(std::size_t row) const;
  void append(std::string_view text) { cells_.push_back(storeShared(text)); }
  /// Makes room for this many rows in all, so that appending them moves no index.
  void reserve(std::size_t rows) { cells_.reserve(rows); }
  /// Gives back the room of the row index beyond its rows, when that room is more than
  /// an eighth of them: an index grown row by row holds up to as many again.
  void releaseSpareRows() {
    if (cells_.capacity() - cells_.size() > cells_.size() / SPARE_ROWS_KEPT) {
      std::vector<std::uint32_t> exact(cells_.begin(), cells_.end());
      cells_.swap(exact);
    }
  }
  /// Replaces a row's text; false, with nothing written, past the last row.
  bool set(std::size_t row, std::string_view text);

private:
  // The room beyond the rows that `releaseSpareRows` leaves: up to 1/n of them.
  static constexpr std::size_t SPARE_ROWS_KEPT = 8;
  // A cell names its block (high half) and the offset in it (low half) where the text's
  // length (a base-128 varint) and then the text lie; an empty text has a cell of its own.
  std::uint32_t store(std::string_view text);
  // The cell of a short text appended lately and equal to this one, else a new one.
  std::uint32_t storeShared(std::string_view text);
  std::string_view textOf(std::uint32_t cell) const;

  std::vector<std::uint32_t> cells_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  // The block that short texts are packed into, and how far it is filled.
  std::size_t current_ = 0, blockUsed_ = 0, blockSize_ = 0;
  // The short texts appended lately, one cell a slot by hash, and how often the first
  // rows found theirs there: a column whose texts seldom repeat stops looking.
  std::vector<std::uint32_t> recent_;
  std::uint32_t sharingTries_ = 0, sharingHits_ = 0;
  bool sharing_ = true;
};

/// One column of a data source as a role reads it: its values per row (observation), as
/// text, and as numbers converted where they are read. Writable: a renderer stores a
/// node's dragged position through it.
///
/// A variable shares the column's storage with its data source and stays valid after the
/// source is gone; what a write stores, every variable of the column and the source see.
/// Main thread only.
class KRO_EXPORT Variable {
public:
  Variable(std::shared_ptr<TextColumn> values, vorn::Text name, std::shared_ptr<Role> role)
      : values_(std::move(values)), name_(std::move(name)), role_(std::move(role)) {}

  const vorn::Text& getName() const { return name_; }
  /// The role by which the variable was asked for.
  const std::shared_ptr<Role>& getRole() const { return role_; }
  /// The name of the format of the values; no format is known for text columns.
  vorn::Text getFormatName() const { return nullptr; }

  std::size_t getObservationCount() const { return values_->size(); }
  /// The text of a row; empty past the last row. The view stays valid while the variable
  /// lives, also after rows are added or the row is written.
  std::string_view getStringValue(std::size_t row) const { return values_->at(row); }
  /// The number a row's text spells (`vorn::NumberConversions`: decimal, blanks around it
  /// ignored, no locale), or NaN when it spells none or the row is past the last.
  double getNumericValue(std::size_t row) const;
  /// Writes a row's text; false, with nothing written, past the last row.
  bool setStringValue(std::size_t row, std::string_view text) { return values_->set(row, text); }
  /// Writes a number as the shortest text that reads back as the same double; false,
  /// with nothing written, past the last row.
  bool setNumericValue(std::size_t row, double value);
  /// Gives back the room that the column's row index holds beyond its rows, where that
  /// is much (`TextColumn::releaseSpareRows`); rows may still be added after it.
  void releaseSpareRows() { values_->releaseSpareRows(); }

private:
  std::shared_ptr<TextColumn> values_;
  vorn::Text name_;
  std::shared_ptr<Role> role_;
};

/// The rows that a renderer draws: a number of observations, and per role the column
/// that the role's text names.
class KRO_EXPORT DataSource {
public:
  virtual ~DataSource() = default;

  virtual std::size_t getObservationCount() const = 0;
  /// The column bound to `role`, or an empty handle when the role is empty, names no
  /// column, or names a column the source lacks (the role is then not bound).
  virtual std::shared_ptr<Variable> getVariable(const std::shared_ptr<Role>& role) const = 0;
  /// The selected rows, ascending.
  const std::vector<std::size_t>& getSelectedIndices() const { return selected_; }
  /// Selects these rows (sorted, duplicates dropped) in place of the earlier ones.
  void setSelectedIndices(std::vector<std::size_t> rows);
  /// Selects `rows`, added to the earlier selection when `additive`, else in its place.
  void applySelection(const std::set<std::size_t>& rows, bool additive);
  /// One flag per row: whether it is selected. Rebuilt on the first call after the
  /// selection changed; a row past the end is not selected.
  const std::vector<bool>& getSelected() const;

private:
  std::vector<std::size_t> selected_;
  mutable std::vector<bool> flags_;
  mutable bool flagsValid_ = false;
};

/// A data source held in memory: named text columns of equal length.
///
/// Made with its column names; rows are added whole, and single cells may be written
/// through the variables. Column names compare exactly; of two columns with one name the
/// first is found. Main thread only.
class KRO_EXPORT TableDataSource final : public DataSource {
public:
  static std::shared_ptr<TableDataSource> create(std::vector<std::string> columnNames);

  explicit TableDataSource(std::vector<std::string> columnNames);

  const std::vector<std::string>& getColumnNames() const { return names_; }
  /// Appends one row: a missing trailing field reads as empty text, a surplus one is dropped.
  void addRow(const std::vector<std::string>& fields);
  /// Appends one row from views of its fields, which are copied; as above otherwise.
  void addRow(std::span<const std::string_view> fields);
  /// Makes room for this many rows in all, so that a reader that knows how many are coming
  /// grows no column's index as it adds them.
  void reserve(std::size_t rows);

  std::size_t getObservationCount() const override { return rows_; }
  /// The same variable for a role as long as the role names the same column, so that
  /// a reader asking per row makes no new variable each time.
  std::shared_ptr<Variable> getVariable(const std::shared_ptr<Role>& role) const override;

private:
  // The variables handed out lately, which hold their roles and column names: a role is
  // served from here while its column text is the one the variable was made for.
  static constexpr std::size_t KEPT_VARIABLES = 16;
  mutable std::vector<std::shared_ptr<Variable>> handedOut_;
  mutable std::size_t nextReplaced_ = 0;
  std::vector<std::string> names_;
  std::vector<std::shared_ptr<TextColumn>> columns_;
  std::size_t rows_ = 0;
};

}  // namespace kro
