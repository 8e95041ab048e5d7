// The control route of the sample server: lets a script change the served state while
// the server runs, as the demo does. Off unless the server was told to open it.
#include "server/State.h"

namespace sampleserver {

namespace {

constexpr int HTTP_FORBIDDEN = 403;

Reply changeAsset(State& state, const Call& call) {
  if (!state.controlEnabled) return textReply(HTTP_FORBIDDEN, "the control route is closed");
  std::string key = state.changeAsset(call.parameter("location"), call.parameter("name"));
  if (key.empty()) return notFound("asset");
  return textReply(200, key);
}

}  // namespace

std::vector<Route> controlRoutes() { return {{"changeAsset", "POST", "/control/changeAsset", 1, false, changeAsset}}; }

}  // namespace sampleserver
