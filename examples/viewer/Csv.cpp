#include "Csv.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <span>
#include <vector>

#include "Command.h"

namespace viewer {

std::string readFile(const std::string& path, const FileKind& kind) {
  constexpr std::size_t CHUNK_BYTES = std::size_t{64} << 10;
  std::ifstream file(path, std::ios::binary);
  if (!file) throw Failure("cannot open " + path);
  std::string bytes;
  // A regular file says its size: room for it (and the chunk that finds its end) at once
  // spares the copies of a text grown by doubling, about 64 MiB moved for a 50 MB file.
  // Only a hint: the loop below reads and checks as for any other file.
  std::error_code sizeError;
  const auto size = std::filesystem::file_size(path, sizeError);
  if (!sizeError) bytes.reserve(std::min<std::uintmax_t>(size + CHUNK_BYTES, kind.maxBytes + 1));
  // Read in chunks, never past the cap: a device or a pipe has no size to check first.
  while (bytes.size() <= kind.maxBytes) {
    const std::size_t at = bytes.size();
    const std::size_t want = std::min(CHUNK_BYTES, kind.maxBytes + 1 - at);
    bytes.resize(at + want);
    file.read(bytes.data() + at, static_cast<std::streamsize>(want));
    bytes.resize(at + static_cast<std::size_t>(file.gcount()));
    if (file.bad()) throw Failure("cannot read " + path);
    if (!file) break;
  }
  if (bytes.size() > kind.maxBytes)
    throw Failure(path + ": larger than " + std::to_string(kind.maxBytes) + " bytes, the most a " + kind.name +
                  " may be");
  return bytes;
}

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr char QUOTE = '"';

// The table's row indexes are reserved from the count of line ends when that reserve
// costs at most this many bytes per byte of text: a quoted field of many line ends makes
// far fewer rows than it has lines, and must not make a table of empty room.
constexpr std::size_t RESERVE_BYTES_PER_TEXT_BYTE = 1;
constexpr std::size_t CELL_BYTES = sizeof(std::uint32_t);
// A short row is padded to the header's width, and each field costs the table a cell: a
// header of many names over many empty lines would otherwise make a table of their
// product from a text of their sum. Rows of whole fields hold at most one field for each
// byte of the text, so the table is held to that, or to this many fields for a small text.
constexpr std::size_t LEAST_FIELD_BUDGET = std::size_t{1} << 20;

bool endsUnquotedField(char c) { return c == ',' || c == '\n' || c == '\r' || c == QUOTE; }

Failure failureAt(int line, const std::string& what) {
  return Failure("CSV line " + std::to_string(line) + ": " + what);
}

// The line ends in a stretch of a quoted field: LF, CRLF and a lone CR, as between records.
// A CR at the stretch's end stands before a quote, so it is a lone one.
int lineEndsIn(std::string_view stretch) {
  auto ends = static_cast<int>(std::count(stretch.begin(), stretch.end(), '\n'));
  for (auto cr = stretch.find('\r'); cr != std::string_view::npos; cr = stretch.find('\r', cr + 1))
    if (cr + 1 == stretch.size() || stretch[cr + 1] != '\n') ++ends;
  return ends;
}

}  // namespace

std::shared_ptr<kro::TableDataSource> readCsv(std::string_view text, std::string* warning) {
  // A spreadsheet may start its export with a byte order mark; it belongs to no column name.
  if (text.starts_with(BYTE_ORDER_MARK)) text.remove_prefix(BYTE_ORDER_MARK.size());
  std::shared_ptr<kro::TableDataSource> source;
  // A record's fields are views of the text, or of `unquoted` where a doubled quote had
  // to be undone: only the table copies a field. A deque, so that a field added to it
  // moves none of the texts that earlier fields view.
  std::vector<std::string_view> record;
  std::deque<std::string> unquoted;
  int line = 1, recordLine = 1;
  bool raggedSeen = false;
  const std::size_t fieldBudget = std::max(text.size(), LEAST_FIELD_BUDGET);
  std::size_t fieldsHeld = 0;
  const auto endRecord = [&] {
    if (!source) {
      source = kro::TableDataSource::create(std::vector<std::string>(record.begin(), record.end()));
      const auto lineEnds = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
      if (lineEnds * record.size() * CELL_BYTES <= text.size() * RESERVE_BYTES_PER_TEXT_BYTE) source->reserve(lineEnds);
    } else {
      const std::size_t columns = source->getColumnNames().size();
      if (record.size() != columns && !raggedSeen) {
        raggedSeen = true;
        if (warning)
          *warning = "CSV line " + std::to_string(recordLine) + ": a row of " + std::to_string(record.size()) +
                     " fields under a header of " + std::to_string(columns) +
                     "; short rows are padded with empty fields and long rows cut, here and in any later row";
      }
      fieldsHeld += columns;
      if (fieldsHeld > fieldBudget)
        throw failureAt(recordLine, "padded to the header's " + std::to_string(columns) +
                                        " fields, the rows would hold more than " + std::to_string(fieldBudget) +
                                        " fields, the most for a text of " + std::to_string(text.size()) + " bytes");
      source->addRow(std::span<const std::string_view>(record));
    }
    record.clear();
    recordLine = line + 1;
  };
  const std::size_t size = text.size();
  std::size_t i = 0;
  for (;;) {
    // At the start of a field: the text's end after a line end closes no record.
    if (i == size && record.empty()) break;
    std::string_view field;
    if (i < size && text[i] == QUOTE) {
      const std::size_t start = ++i;
      std::string* copy = nullptr;
      for (;;) {
        const std::size_t close = text.find(QUOTE, i);
        line += lineEndsIn(text.substr(i, close == std::string_view::npos ? size - i : close - i));
        if (close == std::string_view::npos) throw failureAt(line, "a quoted field never ends");
        if (close + 1 < size && text[close + 1] == QUOTE) {
          // A doubled quote is one quote of the field: from here on the field is a copy.
          if (!copy) {
            if (unquoted.size() <= record.size()) unquoted.resize(record.size() + 1);
            copy = &unquoted[record.size()];
            copy->assign(text.substr(start, close + 1 - start));
          } else {
            copy->append(text.substr(i, close + 1 - i));
          }
          i = close + 2;
          continue;
        }
        if (copy) copy->append(text.substr(i, close - i));
        field = copy ? std::string_view(*copy) : text.substr(start, close - start);
        i = close + 1;
        break;
      }
      if (i < size && !endsUnquotedField(text[i])) throw failureAt(line, "text after a closing quote");
    } else {
      const std::size_t start = i;
      while (i < size && !endsUnquotedField(text[i])) ++i;
      if (i < size && text[i] == QUOTE) throw failureAt(line, "a quote inside a field");
      field = text.substr(start, i - start);
    }
    record.push_back(field);
    if (i == size) {
      endRecord();
      break;
    }
    if (text[i] == ',') {
      ++i;
      continue;
    }
    // A line end: CRLF, LF or a lone CR.
    if (text[i] == '\r' && i + 1 < size && text[i + 1] == '\n') ++i;
    ++i;
    endRecord();
    ++line;
  }
  if (!source) throw Failure("CSV has no header row");
  return source;
}

}  // namespace viewer
