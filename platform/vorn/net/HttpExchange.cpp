#include "vorn/net/HttpExchange.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <utility>

#include "vorn/net/HttpFailureCodes.h"
#include "vorn/net/TransferFailures.h"
#include "vorn/text/StringUtilities.h"

namespace vorn {

namespace {

constexpr long HTTP_OK = 200;
/// A direct download's body up to this size is kept in memory and written to its file in
/// one go when it is sealed, off the I/O thread; a larger one goes to its file as it comes.
constexpr std::size_t DIRECT_BODY_IN_MEMORY = 256 * 1024;
/// The answers whose Location libcurl follows: 300 up to 399.
constexpr int HTTP_MULTIPLE_CHOICES = 300;
constexpr int HTTP_BAD_REQUEST = 400;
/// Redirects after which libcurl sends the request again with its verb and body.
constexpr int HTTP_TEMPORARY_REDIRECT = 307;
constexpr int HTTP_PERMANENT_REDIRECT = 308;
/// How libcurl reads a Location it follows: a space in it, or a byte it would escape,
/// does not stop it there, so it does not stop the check of the address either.
#ifdef CURLU_ALLOW_SPACE
constexpr unsigned int LOCATION_AS_FOLLOWED = CURLU_URLENCODE | CURLU_ALLOW_SPACE;
#else
constexpr unsigned int LOCATION_AS_FOLLOWED = CURLU_URLENCODE;
#endif
constexpr long VERIFY_HOST_NAME = 2;  // CURLOPT_SSL_VERIFYHOST: the name must match
constexpr std::string_view STATUS_LINE_START = "HTTP/";
constexpr char ACCEPT_ENCODING[] = "gzip";
constexpr char ALLOWED_PROTOCOLS[] = "http,https";
constexpr char SECURE_PROTOCOL_ONLY[] = "https";

/// Lines that take libcurl's own headers away, each when the request brings none of its own.
constexpr char NO_ACCEPT[] = "Accept:";
constexpr char NO_EXPECT[] = "Expect:";
constexpr char NO_CONTENT_TYPE[] = "Content-Type:";

bool isHttpScheme(std::string_view scheme) {
  return StringUtilities::equalsIgnoreCase(scheme, "http") || StringUtilities::equalsIgnoreCase(scheme, "https");
}

bool hasHeader(const HeaderLines* lines, std::string_view name) {
  if (lines == nullptr) return false;
  for (const Text& line : *lines) {
    std::string_view text = textView(line);
    std::size_t colon = text.find(':');
    if (colon != std::string_view::npos &&
        StringUtilities::equalsIgnoreCase(StringUtilities::trim(text.substr(0, colon)), name))
      return true;
  }
  return false;
}

/// The trimmed value of the first header line named `name` that has one (libcurl passes
/// over a line without value, as a redirect's Location); empty when there is none.
std::string_view firstHeaderValue(const HeaderLines* lines, std::string_view name) {
  if (lines == nullptr) return {};
  for (const Text& line : *lines) {
    std::string_view text = textView(line);
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos ||
        !StringUtilities::equalsIgnoreCase(StringUtilities::trim(text.substr(0, colon)), name))
      continue;
    std::string_view value = StringUtilities::trim(text.substr(colon + 1));
    if (!value.empty()) return value;
  }
  return {};
}

/// A header line in the form libcurl sends as it stands. libcurl takes a line with nothing
/// after its colon as an order to drop its own header of that name and sends nothing, so
/// such a line ("TVX-AppName: " of an application without a version) goes as "Name;",
/// which libcurl sends as the empty header the request asked for.
std::string sentAsGiven(const std::string& line) {
  std::size_t colon = line.find(':');
  if (colon == std::string::npos || !StringUtilities::trim(std::string_view(line).substr(colon + 1)).empty())
    return line;
  return line.substr(0, colon) + ';';
}

/// The code of a status line ("HTTP/1.1 307 Temporary Redirect"); 0 when it has none.
int statusOf(std::string_view line) {
  std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return 0;
  std::string_view rest = line.substr(blank + 1);
  int status = 0;
  std::from_chars(rest.data(), rest.data() + rest.size(), status);
  return status;
}

/// Opens each connection's socket closed on exec, in the same call, so that a program the
/// host starts, from any thread at any moment, holds none of the client's connections to
/// its servers open.
curl_socket_t openSocketClosedOnExec(void*, curlsocktype, curl_sockaddr* address) {
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

/// Whether libcurl speaks TLS through OpenSSL: only then is its connection's TLS pointer
/// an OpenSSL `SSL`.
bool tlsIsOpenSsl() {
  static const bool openSsl = [] {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info != nullptr && info->ssl_version != nullptr &&
           std::string_view(info->ssl_version).starts_with("OpenSSL");
  }();
  return openSsl;
}

using CloseWatch = std::shared_ptr<HttpExchange::TlsCloseWatch>;

/// Notes that OpenSSL frees a watched connection.
void noteTheClose(void*, void* watch, CRYPTO_EX_DATA*, int, long, void*) {
  if (watch == nullptr) return;
  auto* held = static_cast<CloseWatch*>(watch);
  (*held)->closed = true;
  delete held;
}

/// The slot of a TLS connection that holds its watch; -1 where OpenSSL gave none.
int closeWatchSlot() {
  static const int slot = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, &noteTheClose);
  return slot;
}

/// Notes the peer's close_notify as it arrives on a watched connection. (libcurl clears
/// the connection's own record of it before it frees the connection.)
void noteTheAnnouncement(int written, int, int contentType, const void* message, std::size_t length, SSL* ssl, void*) {
  constexpr std::size_t ALERT_LENGTH = 2;  // level, description
  if (written != 0 || contentType != SSL3_RT_ALERT || length < ALERT_LENGTH) return;
  if (static_cast<const unsigned char*>(message)[1] != SSL_AD_CLOSE_NOTIFY) return;
  if (auto* held = static_cast<CloseWatch*>(SSL_get_ex_data(ssl, closeWatchSlot()))) (*held)->announced = true;
}

}  // namespace

HttpExchange::HttpExchange(std::shared_ptr<NetworkDataEvent> request, const HttpClientSettings& settings,
                           FileOperations& files)
    : request_(std::move(request)), settings_(settings), files_(files) {}

HttpExchange::~HttpExchange() {
  if (headerList_ != nullptr) curl_slist_free_all(headerList_);
  if (bodyFile_ != nullptr) std::fclose(bodyFile_);
}

bool HttpExchange::prepare(CURL* easy) {
  easy_ = easy;
  const std::shared_ptr<URL>& url = request_->getURL();
  if (url && url->getScheme() && !isHttpScheme(*url->getScheme())) {
    fail(HttpFailureCode::UNSUPPORTED_URL);
    return false;
  }
  if (!url || !url->getScheme() || textView(url->getHostname()).empty()) {
    fail(HttpFailureCode::BAD_URL);
    return false;
  }
  const bool secure = StringUtilities::equalsIgnoreCase(*url->getScheme(), "https");
  const std::string address = url->toString();

  curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075700
  // A transfer that ends while its host name is still being looked up (a cancel, a
  // time-out, the client stopping) leaves the lookup's thread to finish by itself.
  // Otherwise libcurl waits for that lookup, which a name server that does not answer
  // keeps for many seconds, on the one I/O thread that moves every other transfer.
  curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
#endif
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, ALLOWED_PROTOCOLS);
  // A redirect may leave http for https, never the other way.
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, secure ? SECURE_PROTOCOL_ONLY : ALLOWED_PROTOCOLS);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(HttpClientSettings::MAX_REDIRECTS));
  // libcurl drops the request's Authorization and Cookie lines on a redirect to another
  // host, port or scheme; this switch would keep them, so it stays off.
  curl_easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, VERIFY_HOST_NAME);
  if (!settings_.caFile.empty()) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, settings_.caFile.c_str());
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::max<long long>(1, settings_.connectTimeout.count())));
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, ACCEPT_ENCODING);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &openSocketClosedOnExec);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpExchange::onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpExchange::onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &HttpExchange::onConnected);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
  if (!setBody()) return false;
  setHeaders();
  started_ = true;
  return true;
}

void HttpExchange::setHeaders() {
  const HeaderLines* lines = request_->getHeaders().get();
  if (lines != nullptr)
    for (const Text& line : *lines)
      if (line) headerList_ = curl_slist_append(headerList_, sentAsGiven(*line).c_str());
  if (!hasHeader(lines, "Accept")) headerList_ = curl_slist_append(headerList_, NO_ACCEPT);
  if (!hasHeader(lines, "Content-Type")) headerList_ = curl_slist_append(headerList_, NO_CONTENT_TYPE);
  headerList_ = curl_slist_append(headerList_, NO_EXPECT);
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);
}

bool HttpExchange::setBody() {
  const HttpVerb verb = request_->getHttpVerb();
  const Text& bodyFile = request_->getBodyFilePath();
  const Text& content = request_->getContent();
  const bool hasBody = bodyFile || content;
  // POST and PUT always carry a length, 0 when they have no body.
  const bool sendsLength = hasBody || verb == HttpVerb::POST || verb == HttpVerb::PUT;
  if (!sendsLength) {
    if (verb == HttpVerb::DELETE)
      curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, getHttpVerbName(verb));
    else
      curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    return true;
  }
  curl_easy_setopt(easy_, CURLOPT_POST, 1L);
  if (verb != HttpVerb::POST) curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, getHttpVerbName(verb));
  if (bodyFile) {
    // "e": closed on exec, as the client's connections are.
    bodyFile_ = std::fopen(bodyFile->c_str(), "rbe");
    struct stat info {};
    if (bodyFile_ == nullptr || ::fstat(::fileno(bodyFile_), &info) != 0 || !S_ISREG(info.st_mode)) {
      fail(HttpFailureCode::CANNOT_READ_BODY_FILE);
      return false;
    }
    bodyFileSize_ = info.st_size;
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodyFileSize_));
    curl_easy_setopt(easy_, CURLOPT_READFUNCTION, &HttpExchange::onReadBody);
    curl_easy_setopt(easy_, CURLOPT_READDATA, this);
    curl_easy_setopt(easy_, CURLOPT_SEEKFUNCTION, &HttpExchange::onSeekBody);
    curl_easy_setopt(easy_, CURLOPT_SEEKDATA, this);
    return true;
  }
  // The request keeps its text alive until the exchange ends, so libcurl may point into it.
  std::string_view text = textView(content);
  curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(text.size()));
  curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, text.empty() ? "" : text.data());
  return true;
}

std::size_t HttpExchange::onHeader(char* data, std::size_t size, std::size_t count, void* self) {
  auto& exchange = *static_cast<HttpExchange*>(self);
  const std::size_t length = size * count;
  exchange.lastActivity_ = Clock::now();
  // Header lines are held in memory too, so they count against the same cap.
  exchange.headerBytes_ += length;
  if (exchange.headerBytes_ > exchange.settings_.maxInMemoryAnswerBytes) {
    exchange.fail(HttpFailureCode::NETWORK_CONNECTION_LOST);
    return 0;
  }
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // libcurl ends a line at its line feed alone, and reads a redirect's Location only up to
  // a carriage return. One left inside a line makes the answer unreadable: the Location
  // checked here would not be the one followed, and a value kept from the line (a session
  // token, a cookie) would carry it into a header line of the next request.
  if (line.find('\r') != std::string_view::npos) {
    exchange.fail(HttpFailureCode::NETWORK_CONNECTION_LOST);
    return 0;
  }
  // Each answer of a redirect chain (and each interim answer) starts with its status
  // line; only the final answer's header lines are kept.
  if (line.starts_with(STATUS_LINE_START)) {
    exchange.responseHeaders_->clear();
    curl_easy_getinfo(exchange.easy_, CURLINFO_REDIRECT_COUNT, &exchange.headersHop_);
    exchange.closeWatch_.reset();  // a redirect's connection says nothing of the final answer's
    exchange.lastStatus_ = statusOf(line);
    return length;
  }
  if (!line.empty()) {
    exchange.responseHeaders_->push_back(makeText(line));
    return length;
  }
  // The address a redirect names is refused before libcurl connects there, so that the
  // failure is the address's, whether or not something listens at it.
  if (exchange.redirectsToAddressWithCredentials()) {
    exchange.fail(HttpFailureCode::BAD_URL);
    return 0;
  }
  if (exchange.lastStatus_ >= HTTP_OK) exchange.watchTheClose();
  return length;
}

// Called at the end of an answer's header lines: whether it is a redirect that libcurl
// would follow to an address with a user or password in it, its Location read against the
// address the answer came from.
bool HttpExchange::redirectsToAddressWithCredentials() const {
  if (lastStatus_ < HTTP_MULTIPLE_CHOICES || lastStatus_ >= HTTP_BAD_REQUEST) return false;
  const std::string location(firstHeaderValue(responseHeaders_.get(), "Location"));
  char* effective = nullptr;
  curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &effective);
  if (location.empty() || effective == nullptr) return false;
  CURLU* target = curl_url();
  if (target == nullptr) return false;
  bool credentials = false;
  if (curl_url_set(target, CURLUPART_URL, effective, 0) == CURLUE_OK &&
      curl_url_set(target, CURLUPART_URL, location.c_str(), LOCATION_AS_FOLLOWED | CURLU_NON_SUPPORT_SCHEME) ==
          CURLUE_OK) {
    for (CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD}) {
      char* value = nullptr;
      if (curl_url_get(target, part, &value, 0) == CURLUE_OK) credentials = true;
      curl_free(value);
    }
  }
  curl_url_cleanup(target);
  return credentials;
}

// libcurl takes a TLS connection that closes without the peer's close_notify for the end
// of the stream. An answer that runs to the close would then pass for whole when a cut
// on the way ended it, so such an answer's connection is watched: it is whole only when
// the server announced the close. An answer whose length or chunks say where it ends is
// not watched: many servers close without announcing it after a whole answer.
void HttpExchange::watchTheClose() {
  curl_off_t expected = -1;
  curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
  // Only HTTP/1 has answers that run to the close: an HTTP/2 one ends with its stream.
  long version = 0;
  curl_easy_getinfo(easy_, CURLINFO_HTTP_VERSION, &version);
  if (version != CURL_HTTP_VERSION_1_0 && version != CURL_HTTP_VERSION_1_1) return;
  if (expected >= 0 || hasHeader(responseHeaders_.get(), "Content-Length") ||
      hasHeader(responseHeaders_.get(), "Transfer-Encoding") || !tlsIsOpenSsl() || closeWatchSlot() < 0)
    return;
  curl_tlssessioninfo* info = nullptr;
  if (curl_easy_getinfo(easy_, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || info == nullptr ||
      info->backend != CURLSSLBACKEND_OPENSSL || info->internals == nullptr)
    return;
  auto* ssl = static_cast<SSL*>(info->internals);
  // A kept connection may still hold the watch of an earlier answer that did not run to
  // the close (one without a body).
  delete static_cast<CloseWatch*>(SSL_get_ex_data(ssl, closeWatchSlot()));
  closeWatch_ = std::make_shared<TlsCloseWatch>();
  SSL_set_ex_data(ssl, closeWatchSlot(), new CloseWatch(closeWatch_));
  SSL_set_msg_callback(ssl, &noteTheAnnouncement);
}

std::size_t HttpExchange::onBody(char* data, std::size_t size, std::size_t count, void* self) {
  auto& exchange = *static_cast<HttpExchange*>(self);
  const std::size_t length = size * count;
  exchange.lastActivity_ = Clock::now();
  // Returning less than was given makes libcurl end the transfer.
  return exchange.writeBody(data, length) ? length : 0;
}

bool HttpExchange::writeBody(const char* data, std::size_t length) {
  if (!bodyStarted_) {
    bodyStarted_ = true;
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    toFile_ = status == HTTP_OK && request_->getDirectDownloadPath();
  }
  if (toFile_) return writeDownload(data, length);
  if (headerBytes_ + body_.size() + length > settings_.maxInMemoryAnswerBytes) {
    fail(HttpFailureCode::NETWORK_CONNECTION_LOST);
    return false;
  }
  body_.append(data, length);
  return true;
}

std::size_t HttpExchange::onReadBody(char* data, std::size_t size, std::size_t count, void* self) {
  auto& exchange = *static_cast<HttpExchange*>(self);
  exchange.lastActivity_ = Clock::now();
  std::size_t read = std::fread(data, 1, size * count, exchange.bodyFile_);
  if (read == 0 && std::ferror(exchange.bodyFile_)) {
    exchange.fail(HttpFailureCode::CANNOT_READ_BODY_FILE);
    return CURL_READFUNC_ABORT;
  }
  return read;
}

int HttpExchange::onSeekBody(void* self, long long offset, int origin) {
  auto& exchange = *static_cast<HttpExchange*>(self);
  return ::fseeko(exchange.bodyFile_, static_cast<off_t>(offset), origin) == 0 ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

int HttpExchange::onConnected(void* self, char*, char*, int, int) {
  auto& exchange = *static_cast<HttpExchange*>(self);
  exchange.connected_ = true;
  exchange.lastActivity_ = Clock::now();
  // Called before each request of a redirect chain: once a hop was secure, none after it
  // may go in the clear, also when the chain began with http.
  char* scheme = nullptr;
  curl_easy_getinfo(exchange.easy_, CURLINFO_SCHEME, &scheme);
  const bool secure = scheme != nullptr && StringUtilities::equalsIgnoreCase(scheme, "https");
  if (secure) exchange.wentSecure_ = true;
  long redirects = 0;
  curl_easy_getinfo(exchange.easy_, CURLINFO_REDIRECT_COUNT, &redirects);
  // A kept connection that died before a byte of the answer came makes libcurl send the
  // request again on a new one. The server may have done what it asked before the
  // connection died: a read may go again, a change (a comment added, a favorite moved, a
  // logon) would be done twice, so it fails as a lost connection instead.
  ++exchange.sends_;
  if (exchange.sends_ > redirects + 1 && exchange.request_->getHttpVerb() != HttpVerb::GET) {
    exchange.fail(HttpFailureCode::NETWORK_CONNECTION_LOST);
    return CURL_PREREQFUNC_ABORT;
  }
  // A redirect's address is refused where a request's would be (credentials in it): its
  // answer would be taken for one from the request's own address, and what another host
  // set there would pass for the own server's.
  if (redirects > 0) {
    char* effective = nullptr;
    curl_easy_getinfo(exchange.easy_, CURLINFO_EFFECTIVE_URL, &effective);
    if (effective == nullptr || !URL::create(effective)) {
      exchange.fail(HttpFailureCode::BAD_URL);
      return CURL_PREREQFUNC_ABORT;
    }
  }
  if ((!secure && exchange.wentSecure_) || exchange.carriesBodyElsewhere()) {
    exchange.fail(HttpFailureCode::UNSUPPORTED_URL);
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

// After a 307 or 308 libcurl sends the body again. The body may hold what only the
// request's own server may read (a logon's password), so it never follows such a
// redirect to another origin; after other redirects the body stays behind.
bool HttpExchange::carriesBodyElsewhere() const {
  if (lastStatus_ != HTTP_TEMPORARY_REDIRECT && lastStatus_ != HTTP_PERMANENT_REDIRECT) return false;
  if (bodyFile_ == nullptr && textView(request_->getContent()).empty()) return false;
  char* effective = nullptr;
  curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &effective);
  std::shared_ptr<URL> hop = effective != nullptr ? URL::create(effective) : nullptr;
  return !hop || !request_->getURL()->isSameOrigin(*hop);
}

bool HttpExchange::writeDownload(const char* data, std::size_t length) {
  // The I/O thread serves every transfer: a small body costs it no disk work, as the
  // sealer makes and writes its file.
  if (!download_.isOpen()) {
    if (downloadBody_.empty()) {
      // Room for the promised length at once, within the cap, spares the copies of growth.
      curl_off_t expected = -1;
      curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
      if (expected > 0 && static_cast<std::size_t>(expected) <= DIRECT_BODY_IN_MEMORY)
        downloadBody_.reserve(static_cast<std::size_t>(expected));
    }
    if (downloadBody_.size() + length <= DIRECT_BODY_IN_MEMORY) {
      downloadBody_.append(data, length);
      return true;
    }
    if (!openDownload()) return false;
    const std::string kept = std::exchange(downloadBody_, {});
    if (!download_.write(kept.data(), kept.size())) {
      fail(HttpFailureCode::CANNOT_WRITE_DOWNLOAD);
      return false;
    }
  }
  if (download_.write(data, length)) return true;
  fail(HttpFailureCode::CANNOT_WRITE_DOWNLOAD);
  return false;
}

bool HttpExchange::openDownload() {
  if (download_.open(std::filesystem::path(*request_->getDirectDownloadPath()), files_)) return true;
  fail(HttpFailureCode::CANNOT_WRITE_DOWNLOAD);
  return false;
}

int HttpExchange::completeDownload() {
  curl_off_t expected = -1;
  curl_off_t received = 0;
  curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
  curl_easy_getinfo(easy_, CURLINFO_SIZE_DOWNLOAD_T, &received);
  if (expected >= 0 && expected != received) return HttpFailureCode::NETWORK_CONNECTION_LOST;
  // A length too large for libcurl to take (past 2^63) leaves it reading to the close: no
  // body that came that way is whole. Chunks make libcurl set a length aside rightly.
  if (expected < 0 && hasHeader(responseHeaders_.get(), "Content-Length") &&
      !hasHeader(responseHeaders_.get(), "Transfer-Encoding"))
    return HttpFailureCode::NETWORK_CONNECTION_LOST;
  return static_cast<int>(HTTP_OK);
}

void HttpExchange::fail(int code) {
  if (failure_ == 0) failure_ = code;
}

bool HttpExchange::hasStalled(Clock::time_point now) {
  if (now < getStallDeadline()) return false;
  fail(HttpFailureCode::TIMED_OUT);
  return true;
}

HttpExchange::Clock::time_point HttpExchange::getStallDeadline() const {
  if (!connected_) return Clock::time_point::max();
  return lastActivity_ + std::max(settings_.stallTimeout, std::chrono::milliseconds(1));
}

std::shared_ptr<NetworkDataEvent> HttpExchange::finish(int curlResult) {
  int code = failure_;
  long status = 0;
  if (code == 0 && curlResult != CURLE_OK) {
    long osError = 0;
    if (easy_ != nullptr) curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &osError);
    code = mapTransferFailure(curlResult, static_cast<int>(osError));
  }
  if (code == 0 && closeWatch_ && closeWatch_->closed && !closeWatch_->announced)
    code = HttpFailureCode::NETWORK_CONNECTION_LOST;
  if (code == 0) {
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    code = static_cast<int>(status);
    if (status == HTTP_OK && request_->getDirectDownloadPath()) code = completeDownload();
  }
  const bool wentToFile = code == static_cast<int>(HTTP_OK) && request_->getDirectDownloadPath();
  if (wentToFile && download_.isOpen())
    sealable_ = std::move(download_);
  else if (wentToFile)  // also an empty body makes its file
    sealable_ = DownloadFile::deferred(std::filesystem::path(*request_->getDirectDownloadPath()), files_,
                                       std::exchange(downloadBody_, {}));
  else
    download_.discard();

  auto response = request_->createResponse();
  response->setURL(request_->getURL());
  if (started_) {
    char* effective = nullptr;
    curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &effective);
    if (effective != nullptr)
      if (auto url = URL::create(effective)) response->setURL(std::move(url));
    // A hop that failed before its answer began leaves the header lines of the redirect
    // that led to it: they are another address's, and what it set (a cookie, a session
    // token) must not pass for the answer of the address the exchange ended at.
    long redirects = 0;
    curl_easy_getinfo(easy_, CURLINFO_REDIRECT_COUNT, &redirects);
    if (redirects != headersHop_) responseHeaders_->clear();
  }
  response->setDirectDownloadPath(request_->getDirectDownloadPath());
  response->setResponseCode(code);
  response->setResponseHeaders(std::move(responseHeaders_));
  const bool isAnswer = code > 0;
  if (isAnswer && !wentToFile && !body_.empty()) response->setContent(makeText(std::move(body_)));
  return response;
}

}  // namespace vorn
