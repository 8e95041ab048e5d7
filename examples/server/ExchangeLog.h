#pragma once

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace sampleserver {

/// One request as the server received it, with its secrets replaced by their lengths: the
/// text after "Authorization: Basic " and "Authorization: QOVREST ", a Cookie line's
/// value, the logon body's password and a session token in the path all read "[N]", N
/// being the number of bytes they had.
struct Exchange {
  std::string verb;
  /// The path and the query as they travelled: still percent-encoded.
  std::string path;
  std::string query;
  /// Every header line in the order of the request, "Name: value".
  std::vector<std::string> headers;
  std::string body;
  /// The route's name ("logon", "getReport", "files"), empty for an unknown path.
  std::string route;
  /// The user of the session that the request carried, empty without one.
  std::string user;
  /// Which of the values issued for the session cookie the request carried: 1 for the
  /// one its logon issued, 2 for the first rotated one, and so on; 0 for none.
  int cookieIssue = 0;
  /// The code of the answer, 0 while it is not sent and when the connection was dropped.
  int status = 0;
  /// The exchange's number in the order of arrival, from 1.
  size_t sequence = 0;

  /// The value of the first header line of that name (case ignored), empty without one.
  std::string header(const std::string& name) const;
};

/// A request's header lines, path and body with every secret replaced by its length.
struct Redacted {
  std::vector<std::string> headers;
  std::string path;
  std::string body;
};
/// The redacted form of a request, made before anything of it is kept.
Redacted redact(const std::vector<std::string>& headers, const std::string& path, const std::string& body);

/// The list of exchanges, readable by tests while the server runs, and optionally written
/// to a file as they happen. Any thread.
class ExchangeLog {
public:
  /// Starts writing to `path` (appending); false when it cannot be opened.
  bool writeTo(const std::string& path);
  /// Keeps an exchange as it arrives and returns its `sequence`, under which `finish`
  /// later records the answer's code.
  size_t add(Exchange exchange);
  void finish(size_t sequence, int status);
  std::vector<Exchange> all() const;
  void clear();

private:
  mutable std::mutex mutex_;
  std::vector<Exchange> exchanges_;
  size_t sequence_ = 0;
  std::ofstream file_;
};

}  // namespace sampleserver
