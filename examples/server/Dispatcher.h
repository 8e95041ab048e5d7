#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <httplib.h>

#include "server/ExchangeLog.h"
#include "server/FetchLog.h"
#include "server/Misbehaviour.h"
#include "server/State.h"

namespace sampleserver {

struct RawRequest;

/// Turns each request into an exchange: finds its route and session, logs it, lets the
/// misbehaviours set for the route act, runs the route under the state lock and puts the
/// answer on the wire.
///
/// Owned by `ReportServer`; `handle` runs on the listener's worker threads, the other
/// members on any thread.
class Dispatcher {
public:
  explicit Dispatcher(Catalog catalog);

  void handle(const httplib::Request& request, httplib::Response& response);

  /// The state the routes share; lock `state().mutex` to read or change it.
  State& state() { return state_; }
  ExchangeLog& log() { return log_; }
  FetchLog& fetches() { return fetches_; }

  void misbehave(const std::string& route, Misbehaviour misbehaviour);
  void behave(const std::string& route);
  void behaveEverywhere();
  /// Cuts every delay and drip short, now and until `resumeWaiting`: the server stops.
  void stopWaiting();
  /// Lets delays and drips wait again: the server serves anew.
  void resumeWaiting();

private:
  struct Caller {
    std::string token;
    bool badToken = false;
  };

  bool pause(long milliseconds);
  std::vector<Misbehaviour> takeMisbehaviours(const std::string& route);
  const Route* routeFor(const RawRequest& request, std::string& placeholder, bool& wrongVerb) const;
  Caller identify(const RawRequest& request, Exchange& exchange);
  Reply serve(const Route* route, bool wrongVerb, const RawRequest& request, const std::string& placeholder,
              const Caller& caller, int version, const std::vector<Misbehaviour>& spoilers);

  State state_;
  ExchangeLog log_;
  FetchLog fetches_;
  std::vector<Route> routes_;

  std::mutex misbehaviourMutex_;
  std::vector<std::pair<std::string, Misbehaviour>> misbehaviours_;

  std::mutex stopMutex_;
  std::condition_variable stopSignal_;
  bool stopping_ = false;
};

}  // namespace sampleserver
