#include "Csv.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "Command.h"

namespace viewer {

std::string readFile(const std::string& path, const FileKind& kind) {
  constexpr std::size_t CHUNK_BYTES = std::size_t{64} << 10;
  std::ifstream file(path, std::ios::binary);
  if (!file) throw Failure("cannot open " + path);
  std::string bytes;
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

}  // namespace

std::shared_ptr<kro::TableDataSource> readCsv(std::string_view text, std::string* warning) {
  // A spreadsheet may start its export with a byte order mark; it belongs to no column name.
  if (text.starts_with(BYTE_ORDER_MARK)) text.remove_prefix(BYTE_ORDER_MARK.size());
  std::shared_ptr<kro::TableDataSource> source;
  std::vector<std::string> record;
  std::string field;
  bool quoted = false, fieldStarted = false, afterQuote = false;
  int line = 1, recordLine = 1;
  bool raggedSeen = false;
  const auto endField = [&] {
    record.push_back(std::move(field));
    field.clear();
    fieldStarted = afterQuote = false;
  };
  // Each record goes straight into the table: the text is the only other copy.
  const auto endRecord = [&] {
    endField();
    if (!source) {
      source = kro::TableDataSource::create(std::move(record));
    } else {
      const std::size_t columns = source->getColumnNames().size();
      if (record.size() != columns && !raggedSeen) {
        raggedSeen = true;
        if (warning)
          *warning = "CSV line " + std::to_string(recordLine) + ": a row of " + std::to_string(record.size()) +
                     " fields under a header of " + std::to_string(columns) +
                     "; short rows are padded with empty fields and long rows cut, here and in any later row";
      }
      source->addRow(record);
    }
    record.clear();
    recordLine = line + 1;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = false;
          afterQuote = true;
        }
      } else {
        if (c == '\n') ++line;
        field += c;
      }
      continue;
    }
    if (c == ',') {
      endField();
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      endRecord();
      ++line;
    } else if (c == '"') {
      if (fieldStarted || afterQuote) throw Failure("CSV line " + std::to_string(line) + ": a quote inside a field");
      quoted = true;
      fieldStarted = true;
    } else {
      if (afterQuote) throw Failure("CSV line " + std::to_string(line) + ": text after a closing quote");
      field += c;
      fieldStarted = true;
    }
  }
  if (quoted) throw Failure("CSV line " + std::to_string(line) + ": a quoted field never ends");
  if (fieldStarted || afterQuote || !record.empty()) endRecord();
  if (!source) throw Failure("CSV has no header row");
  return source;
}

}  // namespace viewer
