/*
 * Records the requests a server has served, with credentials reduced to their byte counts.
 * `redact` works on raw header lines, path and body and returns masked copies; `ExchangeLog`
 * stores whatever exchange it is handed, unmasked if the caller skipped `redact`. An exchange
 * passes through the log in two steps: `add` stores it and returns its number, and `finish` finds
 * it by that number, sets the status and writes it to the file if one is open. One mutex guards
 * the list, the counter and the file.
 */
#include "server/ExchangeLog.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

namespace sampleserver {
namespace {

constexpr std::string_view AUTHORIZATION = "Authorization";
constexpr std::string_view COOKIE = "Cookie";
constexpr std::string_view PASSWORD_OPEN = "<password";
constexpr std::string_view PASSWORD_CLOSE = "</password>";
constexpr std::string_view LOGOFF_PATH = "/services/logoff/";

// Built by appending into one string: prepending a literal to a temporary string
// ("[" + std::to_string(...)) makes GCC 12 at -O3 report an overlapping copy that
// cannot happen.
std::string lengthOf(std::string_view secret) {
  // The count is in bytes, not characters: "abc" gives "[3]" and an empty secret gives "[0]".
  std::string text = std::to_string(secret.size());
  text.reserve(text.size() + 2);
  text.insert(text.begin(), '[');
  text.push_back(']');
  return text;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  // The size is checked first because a view need not end in a NUL, so the comparison must not run
  // past its end.
  return text.size() >= prefix.size() && ::strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// An "Authorization" line keeps its scheme word ("Basic", "QOVREST", any other) and a
// "Cookie" line its name; what follows is the secret, whatever its form.
std::string redactLine(const std::string& line) {
  size_t colon = line.find(':');
  if (colon == std::string::npos) return line;
  std::string_view name = std::string_view(line).substr(0, colon);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  // Equal length plus a matching prefix means the whole name is equal, so "Cookies" does not count
  // as "Cookie".
  const bool isAuthorization = name.size() == AUTHORIZATION.size() && startsWithNoCase(name, AUTHORIZATION);
  const bool isCookie = name.size() == COOKIE.size() && startsWithNoCase(name, COOKIE);
  if (!isAuthorization && !isCookie) return line;
  size_t secret = line.find_first_not_of(' ', colon + 1);
  if (secret == std::string::npos) return line;
  if (isAuthorization) {
    size_t blank = line.find(' ', secret);
    // In "Authorization: Basic abcd" the secret moves from index 15 to 21, past the scheme, and
    // the line becomes "Authorization: Basic [4]". With no blank after the first word, that word
    // itself is counted; with only blanks after it, the result ends in "[0]".
    if (blank != std::string::npos) secret = std::min(line.find_first_not_of(' ', blank), line.size());
  }
  return line.substr(0, secret) + lengthOf(std::string_view(line).substr(secret));
}

// Each password element's text, whether its start tag holds attributes or blanks
// (`<password type="text">`) or not: the logon reads it either way.
std::string redactBody(std::string body) {
  // The search resumes just behind the tag name, an offset that stays valid because the
  // replacement happens further on.
  for (size_t open = body.find(PASSWORD_OPEN); open != std::string::npos;
       open = body.find(PASSWORD_OPEN, open + PASSWORD_OPEN.size())) {
    const size_t nameEnd = open + PASSWORD_OPEN.size();
    // Another element whose name begins so ("<passwordHint>") is none.
    const auto next = nameEnd < body.size() ? static_cast<unsigned char>(body[nameEnd]) : '>';
    if (next != '>' && next != '/' && !std::isspace(next)) continue;
    size_t tagEnd = body.find('>', nameEnd);
    if (tagEnd == std::string::npos) tagEnd = body.size();
    if (tagEnd > nameEnd && body[tagEnd - 1] == '/') continue;  // an empty element: no text
    size_t start = std::min(tagEnd + 1, body.size());
    size_t close = body.find(PASSWORD_CLOSE, start);
    // Without a closing tag the whole rest of the body counts as the password.
    if (close == std::string::npos) close = body.size();
    // `lengthOf` returns its own string before `replace` changes the body it was measured in.
    // `<password>abc</password>` has start 10 and close 13 and becomes `<password>[3]</password>`.
    body.replace(start, close - start, lengthOf(std::string_view(body).substr(start, close - start)));
  }
  return body;
}

std::string redactPath(const std::string& path) {
  size_t at = path.find(LOGOFF_PATH);
  if (at == std::string::npos) return path;
  size_t start = at + LOGOFF_PATH.size();
  // Everything behind the prefix is counted as one secret, further slashes included.
  return path.substr(0, start) + lengthOf(std::string_view(path).substr(start));
}

}  // namespace

std::string Exchange::header(const std::string& name) const {
  for (const std::string& line : headers) {
    size_t colon = line.find(':');
    // A line without a colon gives npos, which never equals the name's length, so it is skipped.
    if (colon == name.size() && ::strncasecmp(line.data(), name.data(), name.size()) == 0) {
      size_t start = line.find_first_not_of(' ', colon + 1);
      return start == std::string::npos ? std::string() : line.substr(start);
    }
  }
  return {};
}

Redacted redact(const std::vector<std::string>& headers, const std::string& path, const std::string& body) {
  Redacted result{{}, redactPath(path), redactBody(body)};
  for (const std::string& line : headers) result.headers.push_back(redactLine(line));
  return result;
}

bool ExchangeLog::writeTo(const std::string& path) {
  std::lock_guard lock(mutex_);
  file_.open(path, std::ios::app);
  return file_.is_open();
}

size_t ExchangeLog::add(Exchange exchange) {
  std::lock_guard lock(mutex_);
  // Any number the caller set is overwritten.
  exchange.sequence = ++sequence_;
  exchanges_.push_back(std::move(exchange));
  return sequence_;
}

void ExchangeLog::finish(size_t sequence, int status) {
  std::lock_guard lock(mutex_);
  // Searched from the back, as the exchange being finished is usually among the newest. One that
  // `clear` has removed is not found, and nothing is written.
  auto found = std::find_if(exchanges_.rbegin(), exchanges_.rend(),
                            [&](const Exchange& exchange) { return exchange.sequence == sequence; });
  if (found == exchanges_.rend()) return;
  Exchange& exchange = *found;
  exchange.status = status;
  if (!file_.is_open()) return;
  file_ << "> " << exchange.verb << ' ' << exchange.path << (exchange.query.empty() ? "" : "?") << exchange.query
        << '\n';
  for (const std::string& line : exchange.headers) file_ << "> " << line << '\n';
  if (!exchange.body.empty()) file_ << exchange.body << '\n';
  file_ << "< " << exchange.status << ' ' << (exchange.route.empty() ? "-" : exchange.route);
  if (!exchange.user.empty()) file_ << " user " << exchange.user;
  if (exchange.cookieIssue) file_ << " cookie " << exchange.cookieIssue;
  // Flushed per exchange, so the file can be followed while the server runs.
  file_ << "\n\n" << std::flush;
}

std::vector<Exchange> ExchangeLog::all() const {
  std::lock_guard lock(mutex_);
  return exchanges_;
}

void ExchangeLog::clear() {
  std::lock_guard lock(mutex_);
  // `sequence_` keeps counting, so a late `finish` for a removed exchange cannot hit a newer one.
  exchanges_.clear();
}

}  // namespace sampleserver
