// One server whose name takes long to look up, beside a good one: the HTTP client's one
// I/O thread moves the bytes of every connection, so no step of it may wait for that
// lookup. The system's resolver is replaced here by one that holds a single name until
// the test lets it go, as a name server that does not answer would.
#include <dlfcn.h>
#include <netdb.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "support/RunSteadily.h"
#include "support/ServerDepot.h"
#include "transport/transport.h"
#include "vorn/system/Clock.h"
#include "vorn/system/MainLoop.h"
#include "vorn/system/PasswordStore.h"

namespace {

constexpr const char* SLOW_NAME = "slow-lookup.invalid";

/// The lookups of `SLOW_NAME` under way, and whether the test let them go.
struct HeldLookups {
  std::mutex mutex;
  std::condition_variable changed;
  int held = 0;
  bool released = false;
};

HeldLookups& heldLookups() {
  static HeldLookups lookups;
  return lookups;
}

}  // namespace

// Found before the C library's by libcurl's resolver threads, as the test program
// exports it (see the CMakeLists).
extern "C" int getaddrinfo(const char* __restrict name, const char* __restrict service,
                           const addrinfo* __restrict hints, addrinfo** __restrict result) {
  using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  static const auto systemLookup = reinterpret_cast<Lookup>(::dlsym(RTLD_NEXT, "getaddrinfo"));
  if (name == nullptr || std::strcmp(name, SLOW_NAME) != 0) return systemLookup(name, service, hints, result);
  HeldLookups& lookups = heldLookups();
  std::unique_lock lock(lookups.mutex);
  ++lookups.held;
  lookups.changed.notify_all();
  lookups.changed.wait(lock, [&] { return lookups.released; });
  --lookups.held;
  return EAI_NONAME;
}

namespace {

using namespace transport;

constexpr auto PATIENCE = std::chrono::seconds(20);

class SlowLookup : public testing::Test {
protected:
  void SetUp() override {
    {
      std::lock_guard lock(heldLookups().mutex);
      heldLookups().released = false;
    }
    server = testsupport::startServer(VIEWERCORE_SERVER_DATA);
    depot = Depot::create(testsupport::depotConfiguration(folder.path()));
    good = testsupport::account(*server);
    ASSERT_EQ(depot->addConnection(good), nullptr);
    slow = testsupport::account(*server, "ben", "b3n&co");
    slow->server.get()->hostName = vorn::makeText(SLOW_NAME);
    ASSERT_EQ(depot->addConnection(slow), nullptr);
  }

  void TearDown() override {
    release();
    depot.reset();
    vorn::MainLoop::current().runPending();
    server->stop();
  }

  static int lookupsHeld() {
    std::lock_guard lock(heldLookups().mutex);
    return heldLookups().held;
  }
  static bool awaitLookup() {
    return testsupport::runSteadily([] { return lookupsHeld() > 0; }, PATIENCE);
  }
  static void release() {
    std::lock_guard lock(heldLookups().mutex);
    heldLookups().released = true;
    heldLookups().changed.notify_all();
  }
  static bool finish(const std::shared_ptr<Voucher>& voucher) { return testsupport::finish(voucher, PATIENCE); }

  vorn::TestClock clock;
  vorn::ScopedClock clockScope{clock};
  testsupport::TemporaryFolder folder{"slow-lookup"};
  vorn::MemoryPasswordStore passwords;
  vorn::ScopedPasswordStore passwordScope{passwords};
  std::shared_ptr<sampleserver::ReportServer> server;
  std::shared_ptr<Depot> depot;
  std::shared_ptr<Connection> good;
  std::shared_ptr<Connection> slow;
};

TEST_F(SlowLookup, ACancelledRequestWhoseNameIsBeingLookedUpHoldsNoOtherServersAnswer) {
  const auto stuck = depot->getConnectionManager(slow)->getServerConfig();
  const auto heard = testsupport::EventLog::on(*stuck);
  ASSERT_TRUE(awaitLookup());
  stuck->cancel();
  const auto answered = depot->getConnectionManager(good)->getServerConfig();
  ASSERT_TRUE(finish(answered));
  EXPECT_EQ(answered->getType(), Voucher::FULFILLED);
  ASSERT_TRUE(finish(stuck));
  EXPECT_EQ(stuck->getType(), Voucher::CANCELLED);
  // Both ended while the lookup was still held.
  EXPECT_EQ(lookupsHeld(), 1);
  release();
  vorn::MainLoop::current().runPending();
  EXPECT_EQ(heard->types.size(), 1U);
}

TEST_F(SlowLookup, AQuiesceEndsTheRequestOfAServerBeingLookedUpAndLogsTheOthersOff) {
  const auto logon = depot->getConnectionManager(good)->logon();
  ASSERT_TRUE(finish(logon));
  ASSERT_EQ(logon->getType(), Voucher::FULFILLED);
  const auto stuck = depot->getConnectionManager(slow)->getServerConfig();
  const auto heard = testsupport::EventLog::on(*stuck);
  ASSERT_TRUE(awaitLookup());
  (void)depot->shutdown();
  ASSERT_TRUE(finish(stuck));
  EXPECT_EQ(stuck->getType(), Voucher::CANCELLED);
  // The good server's logoff went and was answered meanwhile.
  const auto loggedOff = [&] {
    for (const auto& exchange : server->log())
      if (exchange.route == "logoff" && exchange.status == 200) return true;
    return false;
  };
  EXPECT_TRUE(testsupport::runSteadily(loggedOff, PATIENCE));
  EXPECT_EQ(lookupsHeld(), 1);
  release();
  vorn::MainLoop::current().runPending();
  EXPECT_EQ(heard->types.size(), 1U);
}

}  // namespace
