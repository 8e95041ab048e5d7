#include "server/Spoiling.h"

#include <algorithm>
#include <memory>

#include <pugixml.hpp>

#include "server/HttpListener.h"
#include "server/WireForms.h"

namespace sampleserver {
namespace {

constexpr int HTTP_OK = 200;
constexpr int HTTP_FOUND = 302;
constexpr const char* DEFAULT_WRONG_ROOT = "unexpectedResponse";
constexpr size_t DRIP_PIECE = 8;
constexpr size_t OVERSIZE_BLOCK = 64 * 1024;
constexpr std::string_view OVERSIZE_HEAD = "<commonResponse><returnCode>0</returnCode><message>";
constexpr std::string_view OVERSIZE_TAIL = "</message></commonResponse>";
constexpr char OVERSIZE_FILLER = 'x';
constexpr const char* HTML_PAGE =
    "<!DOCTYPE html><html><head><title>Sign in</title></head>"
    "<body><form action=\"/login\"><p>Please sign in to continue.</p></form></body></html>";

char oversizeByte(size_t index, size_t total) {
  if (index < OVERSIZE_HEAD.size()) return OVERSIZE_HEAD[index];
  size_t fromEnd = total - index;
  if (fromEnd <= OVERSIZE_TAIL.size()) return OVERSIZE_TAIL[OVERSIZE_TAIL.size() - fromEnd];
  return OVERSIZE_FILLER;
}

}  // namespace

std::optional<Reply> answerInstead(const std::vector<Misbehaviour>& spoilers, const RawRequest& request) {
  for (const Misbehaviour& spoiler : spoilers) {
    switch (spoiler.kind) {
      case Misbehaviour::Kind::STATUS_CODE:
        return textReply(static_cast<int>(spoiler.number(0)), "status " + spoiler.argument);
      case Misbehaviour::Kind::REDIRECT: {
        Reply reply = textReply(HTTP_FOUND, "");
        std::string target = spoiler.argument + request.path + (request.query.empty() ? "" : "?") + request.query;
        reply.headers.push_back({"Location", target});
        return reply;
      }
      case Misbehaviour::Kind::RETURN_CODE:
        return xmlReply(wire::status(static_cast<int>(spoiler.number(0)), "", "return code " + spoiler.argument));
      case Misbehaviour::Kind::BODY:
        return xmlReply(spoiler.argument);
      case Misbehaviour::Kind::HTML: {
        Reply reply = textReply(HTTP_OK, HTML_PAGE);
        reply.contentType = "text/html; charset=utf-8";
        return reply;
      }
      default:
        break;
    }
  }
  return std::nullopt;
}

void renameRoot(Reply& reply, const std::vector<Misbehaviour>& spoilers) {
  for (const Misbehaviour& spoiler : spoilers) {
    if (spoiler.kind != Misbehaviour::Kind::WRONG_ROOT) continue;
    pugi::xml_document document;
    if (!document.load_string(reply.body.c_str()) || !document.document_element()) return;
    document.document_element().set_name(spoiler.argument.empty() ? DEFAULT_WRONG_ROOT : spoiler.argument.c_str());
    reply.body = wire::text(document);
  }
}

void deliver(httplib::Response& response, Reply reply, const std::vector<Misbehaviour>& spoilers,
             std::function<bool(long)> pause) {
  if (HttpListener::endsAtItsHead(response.status)) return;
  for (auto spoiler = spoilers.rbegin(); spoiler != spoilers.rend(); ++spoiler) {
    switch (spoiler->kind) {
      case Misbehaviour::Kind::OVERSIZE: {
        auto total = static_cast<size_t>(spoiler->number(0));
        response.set_content_provider(total, "application/xml",
                                      [total](size_t offset, size_t length, httplib::DataSink& sink) {
                                        std::string block(std::min(length, OVERSIZE_BLOCK), OVERSIZE_FILLER);
                                        for (size_t i = 0; i < block.size(); ++i)
                                          block[i] = oversizeByte(offset + i, total);
                                        return sink.write(block.data(), block.size());
                                      });
        return;
      }
      case Misbehaviour::Kind::CUT: {
        auto body = std::make_shared<std::string>(std::move(reply.body));
        size_t cutAt =
            std::min(static_cast<size_t>(spoiler->number(static_cast<long>(body->size() / 2))), body->size());
        // The head promises the whole body; returning false closes the connection.
        response.set_content_provider(body->size(), reply.contentType,
                                      [body, cutAt](size_t offset, size_t, httplib::DataSink& sink) {
                                        if (offset >= cutAt) return false;
                                        return sink.write(body->data() + offset, cutAt - offset);
                                      });
        return;
      }
      case Misbehaviour::Kind::DRIP: {
        auto body = std::make_shared<std::string>(std::move(reply.body));
        long interval = spoiler->number(0);
        response.set_content_provider(body->size(), reply.contentType,
                                      [body, interval, pause](size_t offset, size_t length, httplib::DataSink& sink) {
                                        if (offset > 0 && !pause(interval)) return false;
                                        return sink.write(body->data() + offset, std::min(length, DRIP_PIECE));
                                      });
        return;
      }
      default:
        break;
    }
  }
  response.set_content(reply.body, reply.contentType);
}

}  // namespace sampleserver
