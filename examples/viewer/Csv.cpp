#include "Csv.h"

#include <fstream>
#include <sstream>
#include <vector>

#include "Command.h"

namespace viewer {

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw Failure("cannot open " + path);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}


std::shared_ptr<kro::TableDataSource> readCsv(std::string_view text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  bool quoted = false, fieldStarted = false, afterQuote = false;
  int line = 1;
  const auto endField = [&] {
    record.push_back(std::move(field));
    field.clear();
    fieldStarted = afterQuote = false;
  };
  const auto endRecord = [&] {
    endField();
    records.push_back(std::move(record));
    record.clear();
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
  if (records.empty()) throw Failure("CSV has no header row");
  auto source = kro::TableDataSource::create(records.front());
  for (std::size_t r = 1; r < records.size(); ++r) source->addRow(records[r]);
  return source;
}

}  // namespace viewer
