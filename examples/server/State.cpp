/*
 * Keeps the sample server's sessions and builds the small replies that routes share. A session is
 * filed under its random token when it opens, and is found again by that token or by any cookie
 * value issued to it since. The session functions and the asset change take no lock themselves:
 * they rely on the caller holding the state's mutex. Random values have a separate lock.
 */
#include "server/State.h"

#include <random>

#include "server/WireForms.h"

namespace sampleserver {
namespace {

constexpr int SECRET_BYTES = 16;
constexpr int RETURN_CODE_NOT_FOUND = 2;
constexpr int RETURN_CODE_FAILED = -1;
constexpr int HTTP_BAD_REQUEST = 400;

// Each draw gives one byte, written high digit first: 0xa7 becomes "a7", so 16 bytes give 32
// digits. The generator is shared by the whole process, hence its own mutex.
std::string randomHex() {
  static std::mutex mutex;
  static std::mt19937_64 generator{std::random_device{}()};
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::lock_guard lock(mutex);
  std::string result;
  for (int i = 0; i < SECRET_BYTES; ++i) {
    auto byte = static_cast<unsigned>(generator() & 0xff);
    result += DIGITS[byte >> 4];
    result += DIGITS[byte & 0xf];
  }
  return result;
}

}  // namespace

Session* State::sessionForToken(const std::string& token) {
  auto found = sessions.find(token);
  return found == sessions.end() ? nullptr : &found->second;
}

// Earlier cookie values still match after a rotation; the third one issued sets `issue` to 3.
// Without a match `issue` is left untouched.
Session* State::sessionForCookie(const std::string& value, int& issue) {
  for (auto& [token, session] : sessions)
    for (size_t i = 0; i < session.cookies.size(); ++i)
      if (session.cookies[i] == value) {
        issue = static_cast<int>(i) + 1;
        return &session;
      }
  return nullptr;
}

Session& State::openSession(const std::string& user) {
  std::string token = randomHex();
  Session& session = sessions[token];
  session.user = user;
  session.token = token;
  session.cookies.push_back(randomHex());
  return session;
}

// The returned reference points into the vector, so the next rotation may invalidate it.
const std::string& State::rotateCookie(Session& session) {
  session.cookies.push_back(randomHex());
  return session.cookies.back();
}

std::string Call::parameter(const std::string& name) const {
  auto found = parameters.find(name);
  return found == parameters.end() ? std::string() : found->second;
}

Reply xmlReply(std::string body) {
  Reply reply;
  reply.body = std::move(body);
  return reply;
}

Reply textReply(int status, std::string body) {
  Reply reply;
  reply.status = status;
  reply.contentType = "text/plain";
  reply.body = std::move(body);
  return reply;
}

std::string setCookieLine(const std::string& value) {
  return std::string(SESSION_COOKIE) + "=" + value + "; Path=/; HttpOnly";
}

// The HTTP status stays 200; only the return code in the body tells the failure.
Reply notFound(const std::string& what) { return xmlReply(wire::status(RETURN_CODE_NOT_FOUND, "", "no such " + what)); }

Reply badRequest() {
  Reply reply = xmlReply(wire::status(RETURN_CODE_FAILED, "invalid_request"));
  reply.status = HTTP_BAD_REQUEST;
  return reply;
}

std::string State::changeAsset(const std::string& location, const std::string& assetName) {
  Asset* asset = catalog.findAsset(location, assetName);
  if (!asset) return {};
  // The counter starts at 1 and rises before use, so the first change of "a" gives "a-2".
  asset->contentKey = assetName + "-" + std::to_string(++nextGeneration);
  asset->content.append("changed as " + asset->contentKey + "\n");
  catalog.findReport(location)->version += 1;
  return asset->contentKey;
}

}  // namespace sampleserver
