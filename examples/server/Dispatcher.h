#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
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

  /// From now on every exchange of `route` waits, once it is logged and counted, until
  /// `release(route)` or a stop.
  void holdRoute(const std::string& route);
  /// Lets every exchange of `route` that waits now go on and stops holding the route;
  /// `holdRoute` again holds only exchanges that arrive after it.
  void release(const std::string& route);
  /// How many exchanges of `route` wait now; those a release let go count no more.
  int heldAt(const std::string& route);
  /// Blocks until at least `count` exchanges of `route` wait, or `patience` ran out;
  /// false then.
  bool awaitHeld(const std::string& route, int count, std::chrono::milliseconds patience);

private:
  struct Caller {
    std::string token;
    bool badToken = false;
  };

  /// One route's gate; guarded by stopMutex_, signalled on stopSignal_.
  struct Gate {
    bool shut = false;
    /// Counts releases, so that an exchange released by one wakes even when the route
    /// is held again before it runs.
    unsigned long releases = 0;
    int waiting = 0;
  };

  bool pause(long milliseconds);
  void waitAtGate(const std::string& route);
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
  std::map<std::string, Gate> gates_;
};

}  // namespace sampleserver
