#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vorn/Export.h"
#include "vorn/events/EventDispatcher.h"
#include "vorn/events/PortableEvent.h"
#include "vorn/net/HttpVerb.h"
#include "vorn/net/URL.h"
#include "vorn/text/Text.h"

namespace vorn {

/// Header lines as they go on the wire, each "Name: value" without the line break.
using HeaderLines = std::vector<Text>;

/// One HTTP exchange as data: the request that is to go out, or the answer that came back.
///
/// A request event (type `REQUEST`) carries the verb, the URL, the header lines, a body
/// (text, or a file sent from disk) and, for a download, the path of the file that the
/// answer's body is to be written to. It is handed to `ResourceManager::
/// processAsynchronousRequest`, and its answer is a second event of type `RESPONSE`,
/// made by `createResponse` and handed back with `deliverResponse`, which dispatches it
/// on the request event to the listeners that the sender registered there. The answer
/// carries the response code (the HTTP status, or a negative `HttpFailureCode` when no
/// usable answer came), the answer's header lines and its body, unless the body went to
/// the download path.
///
/// Made by whoever sends the request and held by shared handle. One thread at a time:
/// the sender fills the request, then hands it to the client, which only reads it from
/// then on; the client fills the answer on its own thread and hands it to the main
/// thread, where it is dispatched. Listeners therefore always run on the main thread.
class VORN_EXPORT NetworkDataEvent : public PortableEvent, public EventDispatcher {
public:
  /// Event types, registered by name ("NetworkDataEvent::REQUEST", "...::RESPONSE").
  static const int REQUEST;
  static const int RESPONSE;

  /// A new event of `type` with no URL, verb GET, no header lines, no body, no download
  /// path and response code 0.
  static std::shared_ptr<NetworkDataEvent> create(int type);

  explicit NetworkDataEvent(int type, EventDispatcher* source = nullptr);

  const std::shared_ptr<URL>& getURL() const { return url_; }
  void setURL(std::shared_ptr<URL> url) { url_ = std::move(url); }

  HttpVerb getHttpVerb() const { return verb_; }
  void setHttpVerb(HttpVerb verb) { verb_ = verb; }

  /// The request's header lines, in sending order; empty when none were set. The list
  /// is shared, not copied: changing it changes this event's lines.
  const std::shared_ptr<HeaderLines>& getHeaders() const { return headers_; }
  void setHeaders(std::shared_ptr<HeaderLines> headers) { headers_ = std::move(headers); }

  /// The body as text: of a request, what is sent (unless a body file is set); of an
  /// answer, what the server sent, decoded. Empty when there is none. A text body is
  /// only ever sent as it stands, never read as the name of a file.
  const Text& getContent() const { return content_; }
  void setContent(Text content) { content_ = std::move(content); }

  /// A file whose contents are the request's body, read while the request is sent, so
  /// that a large body is never held in memory. When set it is sent in place of
  /// `getContent`. The client reads it; the sender owns it and removes it afterwards.
  const Text& getBodyFilePath() const { return bodyFilePath_; }
  void setBodyFilePath(Text path) { bodyFilePath_ = std::move(path); }

  /// Where the body of a successful answer is to be written instead of being held in
  /// memory. The client writes it to a new file beside the target and moves it over the
  /// target only after a complete 200; on anything else the target is left as it was
  /// and the answer's code says why. The answer carries the same path.
  const Text& getDirectDownloadPath() const { return directDownloadPath_; }
  void setDirectDownloadPath(Text path) { directDownloadPath_ = std::move(path); }

  /// Whether the client syncs a direct download to the disk before it moves it over the
  /// target and answers (the default). Off for a caller that makes its files last in
  /// groups of its own (`FileOperations::syncFiles`) before anything names them: the
  /// answer then comes once the file is in place, whole, which a killed process keeps,
  /// but a power cut may still take.
  bool getSyncsDirectDownload() const { return syncsDirectDownload_; }
  void setSyncsDirectDownload(bool syncs) { syncsDirectDownload_ = syncs; }

  /// The answer's HTTP status, or a negative `HttpFailureCode`; 0 on a request.
  int getResponseCode() const { return responseCode_; }
  void setResponseCode(int code) { responseCode_ = code; }

  /// The header lines of the final answer (after redirects), "Name: value" each, in the
  /// order received; empty when there were none.
  const std::shared_ptr<HeaderLines>& getResponseHeaders() const { return responseHeaders_; }
  void setResponseHeaders(std::shared_ptr<HeaderLines> headers) { responseHeaders_ = std::move(headers); }

  /// The value of the first answer header named `name` (ignoring case), without
  /// surrounding blanks; empty when there is none.
  Text getResponseHeader(std::string_view name) const;

  /// The cookies that the answer sets: for each "Set-Cookie" line, the cookie's name
  /// mapped to its "name=value" pair, without attributes. When one answer sets a name
  /// twice, the first line counts.
  std::map<std::string, Text> getCookies() const;

  /// The session token of the answer: its "Authorization" header, less a leading
  /// "QOVREST "; empty when the answer has no such header.
  Text getAuthorization() const;

  /// A new answer to this request: type `RESPONSE`, this event as its source, nothing
  /// else filled in.
  std::shared_ptr<NetworkDataEvent> createResponse();

  /// Dispatches `response` on this event, now, to the listeners registered here for
  /// `RESPONSE`. Main thread only (the HTTP client calls it there).
  void deliverResponse(std::shared_ptr<NetworkDataEvent> response);

  unsigned getWrapperTypeId() const override { return WrapperTypeId::NETWORK_DATA_EVENT; }

private:
  std::shared_ptr<URL> url_;
  HttpVerb verb_ = HttpVerb::GET;
  std::shared_ptr<HeaderLines> headers_;
  Text content_;
  Text bodyFilePath_;
  Text directDownloadPath_;
  bool syncsDirectDownload_ = true;
  int responseCode_ = 0;
  std::shared_ptr<HeaderLines> responseHeaders_;
};

}  // namespace vorn
