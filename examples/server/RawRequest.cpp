/*
 * Splits the raw bytes of an HTTP request into its parts and looks up headers, cookies and query
 * parameters in them. parse fills the plain fields once; header and cookie then scan the kept
 * header lines on each call, and parameters splits the query. Decoding comes late: path and query
 * stay encoded after parse, and percentDecoded is applied to each name and value only after the
 * query has been split. base64Decoded stands apart and works on any text.
 */
#include "server/RawRequest.h"

#include <strings.h>

namespace sampleserver {
namespace {

constexpr std::string_view LINE_END = "\r\n";
constexpr std::string_view HEAD_END = "\r\n\r\n";
constexpr int HEX_BASE = 16;
constexpr std::string_view COOKIE_HEADER = "Cookie";

std::string trimmed(std::string_view text) {
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(" \t");
  return std::string(text.substr(start, end - start + 1));
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The views point into bytes, so each part is copied into a string before it is kept. Without a
// blank line after the head the request comes back with all fields empty.
RawRequest RawRequest::parse(const std::string& bytes) {
  RawRequest request;
  size_t headEnd = bytes.find(HEAD_END);
  if (headEnd == std::string::npos) return request;
  std::string_view head(bytes.data(), headEnd);
  size_t lineEnd = head.find(LINE_END);
  std::string_view requestLine = head.substr(0, lineEnd);
  size_t firstBlank = requestLine.find(' ');
  size_t lastBlank = requestLine.rfind(' ');
  // The target lies between the first and the last blank, so a request line with fewer than two
  // blanks is given up here. For "GET /a?b=1 HTTP/1.1" the blanks are at 3 and 10, and the target
  // is the seven characters "/a?b=1" less none of its query.
  if (firstBlank == std::string_view::npos || lastBlank <= firstBlank) return request;
  request.verb = std::string(requestLine.substr(0, firstBlank));
  std::string_view target = requestLine.substr(firstBlank + 1, lastBlank - firstBlank - 1);
  size_t question = target.find('?');
  request.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) request.query = std::string(target.substr(question + 1));
  // lineEnd is npos from the start when the head is a request line alone, so the loop is then
  // skipped.
  while (lineEnd != std::string_view::npos) {
    size_t start = lineEnd + LINE_END.size();
    lineEnd = head.find(LINE_END, start);
    std::string_view line =
        head.substr(start, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - start);
    if (!line.empty()) request.headerLines.emplace_back(line);
  }
  request.body = bytes.substr(headEnd + HEAD_END.size());
  return request;
}

std::string RawRequest::header(const std::string& name) const {
  for (const std::string& line : headerLines) {
    size_t colon = line.find(':');
    // The colon must stand right at the end of the name's length; otherwise a name that is only
    // the beginning of a longer header would match.
    if (colon == name.size() && ::strncasecmp(line.data(), name.data(), name.size()) == 0)
      return trimmed(std::string_view(line).substr(colon + 1));
  }
  return {};
}

std::string RawRequest::cookie(const std::string& name) const {
  for (const std::string& line : headerLines) {
    size_t colon = line.find(':');
    if (colon != COOKIE_HEADER.size() || ::strncasecmp(line.data(), COOKIE_HEADER.data(), colon) != 0) continue;
    std::string_view pairs = std::string_view(line).substr(colon + 1);
    while (!pairs.empty()) {
      size_t end = pairs.find(';');
      std::string pair = trimmed(pairs.substr(0, end));
      size_t equals = pair.find('=');
      // The split is at the first "=", so a value may itself contain that character.
      if (equals != std::string::npos && pair.compare(0, equals, name) == 0 && equals == name.size())
        return pair.substr(equals + 1);
      pairs = end == std::string_view::npos ? std::string_view() : pairs.substr(end + 1);
    }
  }
  return {};
}

std::map<std::string, std::string> RawRequest::parameters() const {
  std::map<std::string, std::string> result;
  std::string_view rest = query;
  while (!rest.empty()) {
    size_t end = rest.find('&');
    std::string_view pair = rest.substr(0, end);
    size_t equals = pair.find('=');
    // Decoding after the split keeps an encoded "&" or "=" inside its name or value instead of
    // taking it for a separator.
    std::string name = percentDecoded(std::string(pair.substr(0, equals)));
    std::string value =
        equals == std::string_view::npos ? std::string() : percentDecoded(std::string(pair.substr(equals + 1)));
    // emplace leaves an existing entry alone, so "a=1&a=2" gives 1 for a.
    result.emplace(std::move(name), std::move(value));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return result;
}

std::string percentDecoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // The bound makes sure both digits exist before they are read. "%41" gives 4 * 16 + 1 = 65,
    // the letter A.
    int high = i + 2 < text.size() && text[i] == '%' ? hexValue(text[i + 1]) : -1;
    int low = high >= 0 ? hexValue(text[i + 2]) : -1;
    if (low >= 0) {
      out += static_cast<char>(high * HEX_BASE + low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace sampleserver

namespace sampleserver {

std::string base64Decoded(std::string_view text) {
  static constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  constexpr int SEXTET = 6;
  constexpr int OCTET = 8;
  constexpr unsigned BYTE_MASK = 0xff;
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    size_t value = ALPHABET.find(c);
    if (value == std::string_view::npos) continue;
    // Old bits shifted out at the top were already written. "TWE=" holds 19, 22 and 4: after two
    // characters 12 bits are there and 77 (M) goes out, after the third 97 (a); the two bits left
    // over are dropped.
    buffer = (buffer << SEXTET) | static_cast<unsigned>(value);
    bits += SEXTET;
    if (bits >= OCTET) {
      bits -= OCTET;
      out += static_cast<char>((buffer >> bits) & BYTE_MASK);
    }
  }
  return out;
}

}  // namespace sampleserver
