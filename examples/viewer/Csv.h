#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "kro/data/DataSource.h"

namespace viewer {

/// Reads CSV (RFC 4180: a header row of column names; a quoted field may hold commas,
/// doubled quotes and line breaks; CRLF, LF or lone CR line ends) into a data source of text
/// columns. A leading UTF-8 byte order mark is skipped. A row with fewer fields than the
/// header is padded with empty ones, a row with more is cut; the first such row puts one
/// line into `*warning` (when given) that names its line. Each record goes into the table
/// as it is read, so the text is the only other copy. Throws `Failure` naming the line
/// where the text ends inside an unterminated quoted field, or that of a quote inside an
/// unquoted field or of text after a closing quote, and for a text without a header row;
/// also naming the line of the row at which the rows, padded to the header's width, would
/// hold more fields than the text has bytes (and more than 1,048,576).
std::shared_ptr<kro::TableDataSource> readCsv(std::string_view text, std::string* warning = nullptr);

}  // namespace viewer
