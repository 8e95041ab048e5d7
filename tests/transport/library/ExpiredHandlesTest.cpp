// An answer that is read after its connection left the depot, or after the depot itself
// went, ends its voucher LOCAL_RESOURCE_EXPIRED and leaves the library's trees as they
// were: there is no report manager left to bind the answer's reports to.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "support/QueueStep.h"
#include "support/RunSteadily.h"
#include "transport/library/LibraryFixture.h"
#include "vorn/system/MainLoop.h"
#include "vorn/system/OperationManager.h"

namespace librarytest {
namespace {

using namespace transport;

class ExpiredHandles : public LibrarySession {
protected:
  /// Lets the held answers of `route` go and has the connection's queue read the one
  /// answer, while the main loop has not yet handed it to its manager.
  void readWithoutHandling(const std::string& route) {
    testsupport::readWithoutHandling(
        *depot->getConnectionQueue(connection), [&] { server->release(route); }, PATIENCE);
  }
};

TEST_F(ExpiredHandles, AnAnswerReadAfterItsReportManagerWentEndsLocalResourceExpiredAndLeavesTheTree) {
  struct Started {
    std::shared_ptr<Voucher> voucher;
    /// The manager the test keeps, as a host may, once the depot let it go.
    std::shared_ptr<SubserviceManager> manager;
    /// True while what the answer would have changed is as it was; empty where the
    /// answer changes nothing of a tree.
    std::function<bool()> untouched;
  };
  struct Row {
    const char* route;
    /// Sets the scene, then holds the route and sends the request.
    std::function<Started(const std::function<void()>& hold)> start;
  };
  const Row rows[] = {
      {"getFolderContent",
       [&](const auto& hold) {
         fetch("");
         auto manager = folders();
         auto root = manager->getRootFolder();
         const auto ids = subFolderIds(root);
         const auto updated = root->lastUpdated.get();
         // The answer would list "/Generated" too.
         server->generateTree(9, 9);
         clock.advance(std::chrono::seconds(1));
         hold();
         return Started{manager->getFolderContent(root), manager,
                        [=] { return subFolderIds(root) == ids && root->lastUpdated.get() == updated; }};
       }},
      {"getHistory",
       [&](const auto& hold) {
         auto manager = depot->getHistoryManager(connection);
         expectFulfilled(manager->getHistory());
         const auto list = manager->getRootHistoryFolder()->reports.get();
         hold();
         return Started{manager->getHistory(), manager,
                        [=] { return manager->getRootHistoryFolder()->reports.get() == list; }};
       }},
      {"getFavorites",
       [&](const auto& hold) {
         auto manager = depot->getFavoritesManager(connection);
         expectFulfilled(manager->getFavorites(manager->getRootFavoritesFolder(), false));
         auto root = manager->getRootFavoritesFolder();
         const auto updated = root->lastUpdated.get();
         clock.advance(std::chrono::seconds(1));
         hold();
         return Started{manager->getFavorites(root, false), manager,
                        [=] { return root->lastUpdated.get() == updated; }};
       }},
      {"getCollections",
       [&](const auto& hold) {
         auto manager = depot->getCollectionsManager(connection);
         expectFulfilled(manager->getCollections(false));
         auto root = manager->getRootCollectionsFolder();
         const auto updated = root->lastUpdated.get();
         clock.advance(std::chrono::seconds(1));
         hold();
         return Started{manager->getCollections(false), manager, [=] { return root->lastUpdated.get() == updated; }};
       }},
      {"getFlatListOfFavorites",
       [&](const auto& hold) {
         // The subscription's first update check, which has no tree to leave alone.
         auto manager = depot->getCollectionsManager(connection);
         hold();
         return Started{manager->subscribeToCollection(vorn::makeText("/Collections/Board")), manager, nullptr};
       }},
  };
  for (const bool depotGoes : {false, true}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.route) + (depotGoes ? ", the depot gone" : ", the connection removed"));
      depot.reset();
      vorn::MainLoop::current().runPending();
      depot = makeDepot();
      // The only request on the connection's queue is the one the test holds: no log
      // upload follows the logon.
      depot->getConfiguration()->supportsTransportServerLogging = false;
      connect();
      Started started = row.start([&] { server->holdRoute(row.route); });
      ASSERT_FALSE(started.voucher->isCompleted());
      auto events = testsupport::EventLog::on(*started.voucher);
      ASSERT_TRUE(testsupport::runUntilHeld(*server, row.route, 1, PATIENCE));
      ASSERT_NO_FATAL_FAILURE(readWithoutHandling(row.route));
      ASSERT_EQ(depot->removeConnection(connection), nullptr);
      if (depotGoes) depot.reset();

      ASSERT_TRUE(finish(started.voucher));
      vorn::MainLoop::current().runPending();
      EXPECT_EQ(events->types.size(), 1u);
      EXPECT_EQ(started.voucher->getType(), Voucher::WARNING);
      ASSERT_TRUE(started.voucher->getWarning());
      EXPECT_EQ(started.voucher->getWarning()->getWarningType(), TransportWarning::LOCAL_RESOURCE_EXPIRED);
      EXPECT_EQ(started.voucher->getWarning()->getLevel(), vorn::WarningLevel::SEVERE_FAILURE);
      if (started.untouched) {
        EXPECT_TRUE(started.untouched());
      }
    }
  }
}

/// A step on a connection's queue that stays in its `run` until opened; any thread may
/// open it, as often as it likes.
class Gate : public vorn::Operation {
public:
  void run() override {
    std::unique_lock lock(mutex_);
    reached_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool reached() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, PATIENCE, [&] { return reached_; });
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false;
  bool open_ = false;
};

/// Waits behind what a test holds on a queue and opens the gate as it leaves the queue,
/// run or dropped, so that a queue let go while its gate is shut does not wait for it.
class OpensOnLeaving : public vorn::Operation {
public:
  explicit OpensOnLeaving(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
  ~OpensOnLeaving() override { gate_->open(); }
  void run() override { gate_->open(); }

private:
  std::shared_ptr<Gate> gate_;
};

/// Shuts a connection's queue with a gate while it lives, so that what is asked meanwhile
/// still waits on it. `waitBehind` puts the step that opens the gate as it leaves the
/// queue behind what waits, so that a queue let go while shut does not wait for the gate.
class ShutQueue {
public:
  explicit ShutQueue(const std::shared_ptr<vorn::OperationManager>& queue) : queue_(queue) {
    queue->addOperation(gate_);
  }
  ShutQueue(const ShutQueue&) = delete;
  ShutQueue& operator=(const ShutQueue&) = delete;
  ~ShutQueue() { gate_->open(); }

  bool reached() { return gate_->reached(); }
  void waitBehind() {
    if (const auto queue = queue_.lock()) queue->addOperation(std::make_shared<OpensOnLeaving>(gate_));
  }
  void open() { gate_->open(); }

private:
  std::weak_ptr<vorn::OperationManager> queue_;
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

/// Removes the connection while the server holds the logoff that the removal starts;
/// `queue` is the connection's queue as the logoff left it.
void removeWhileTheLogoffIsHeld(sampleserver::ReportServer& server, Depot& depot,
                                const std::shared_ptr<Connection>& connection,
                                std::weak_ptr<vorn::OperationManager>& queue) {
  server.holdRoute("logoff");
  ASSERT_EQ(depot.removeConnection(connection), nullptr);
  ASSERT_TRUE(testsupport::runUntilHeld(server, "logoff", 1, PATIENCE));
  queue = depot.getConnectionQueue(connection);
}

// The depot lets a removed connection's queue go once the logoff that the removal
// started has answered: what a manager the host kept put on the queue in between still
// ends, rather than going with the queue and leaving its voucher open for good.
TEST_F(LibrarySession, AKeptManagersRequestQueuedBehindTheRemovalsLogoffEnds) {
  connect();
  std::shared_ptr<ReportManager> kept = reports();
  std::weak_ptr<vorn::OperationManager> queue;
  ASSERT_NO_FATAL_FAILURE(removeWhileTheLogoffIsHeld(*server, *depot, connection, queue));
  ASSERT_NO_FATAL_FAILURE(testsupport::readWithoutHandling(
      *queue.lock(), [&] { server->release("logoff"); }, PATIENCE));
  // A gate shuts the queue, so that the request still waits on it when the main loop
  // hands the logoff's answer on.
  ShutQueue shut(queue.lock());
  ASSERT_TRUE(shut.reached());
  auto voucher = kept->getReport(vorn::makeText("/Sales/Q2"), SubscribeMethod::MANUAL);
  shut.waitBehind();

  ASSERT_TRUE(
      testsupport::runSteadily([&] { return depot->getConnectionQueue(connection) != queue.lock(); }, PATIENCE));
  shut.open();
  ASSERT_TRUE(finish(voucher));
  EXPECT_NE(voucher->getType(), Voucher::FULFILLED);
  EXPECT_TRUE(depot->getAllSubscribedReports().empty());
}

// A depot that goes before a removal's logoff has answered takes the removed
// connection's queue with it: a kept manager's request waiting there ends then, as the
// depot's own managers' work does, rather than when the host lets the manager go.
TEST_F(LibrarySession, AKeptManagersRequestWaitingOnTheQueueEndsWhenTheDepotGoes) {
  connect();
  std::shared_ptr<ReportManager> kept = reports();
  std::weak_ptr<vorn::OperationManager> queue;
  ASSERT_NO_FATAL_FAILURE(removeWhileTheLogoffIsHeld(*server, *depot, connection, queue));
  ShutQueue shut(queue.lock());
  ASSERT_TRUE(shut.reached());
  auto voucher = kept->getReport(vorn::makeText("/Sales/Q2"), SubscribeMethod::MANUAL);
  shut.waitBehind();

  depot.reset();
  EXPECT_TRUE(queue.expired());
  server->release("logoff");
  ASSERT_TRUE(finish(voucher));
  EXPECT_EQ(voucher->getType(), Voucher::CANCELLED);
  ASSERT_TRUE(voucher->getWarning());
  EXPECT_EQ(voucher->getWarning()->getWarningType(), TransportWarning::REQUEST_CANCELLED);
}

// A manager the host kept after its connection left the depot subscribes nothing: the
// depot holds subscriptions of its own connections only, and a removed one would stay in
// the stored data with no connection to reach or remove it by.
TEST_F(LibrarySession, AManagerKeptAfterItsConnectionWentSubscribesNothing) {
  connect();
  fetch("");
  std::shared_ptr<Report> q1 = fetch("/Sales")->reports.get()->at(0);
  std::shared_ptr<ReportManager> kept = reports();
  std::shared_ptr<CollectionsManager> collections = depot->getCollectionsManager(connection);
  ASSERT_EQ(depot->removeConnection(connection), nullptr);
  const std::pair<const char*, std::function<std::shared_ptr<Voucher>()>> calls[] = {
      {"getReport", [&] { return kept->getReport(q1, SubscribeMethod::MANUAL); }},
      {"getReport by location", [&] { return kept->getReport(vorn::makeText("/Sales/Q2"), SubscribeMethod::MANUAL); }},
      {"subscribeToCollection",
       [&] { return collections->subscribeToCollection(vorn::makeText("/Collections/Board")); }},
  };
  for (const auto& [what, call] : calls) {
    SCOPED_TRACE(what);
    auto voucher = call();
    ASSERT_TRUE(finish(voucher));
    EXPECT_NE(voucher->getType(), Voucher::FULFILLED);
    EXPECT_TRUE(depot->getAllSubscribedReports().empty());
    EXPECT_TRUE(depot->getAllSubscribedCollections().empty());
  }
  // Nor does the depot take one of a connection it does not hold, nor keep one across a
  // restart.
  auto report = Report::create();
  report->uuid = vorn::makeText("r1");
  report->meta = q1->meta.get();
  report->connection = connection;
  auto collection = SubscribedCollection::create();
  collection->uuid = vorn::makeText("c1");
  collection->connection = connection;
  for (const auto& warning : {depot->addReportToCache(report), depot->addCollectionToCache(collection)}) {
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->getWarningType(), TransportWarning::INVALID_ARGUMENTS);
  }
  ASSERT_EQ(depot->quiesce(), nullptr);
  depot = makeDepot();
  EXPECT_TRUE(depot->getAllSubscribedReports().empty());
  EXPECT_TRUE(depot->getAllSubscribedCollections().empty());
}

// The clean-up of a collection belongs to its removal, which drops the subscription
// first: called on a collection still subscribed, it would unsubscribe the reports the
// collection keeps, with their files.
TEST_F(LibrarySession, ACollectionStillSubscribedIsNotCleanedUp) {
  connect();
  auto collections = depot->getCollectionsManager(connection);
  expectFulfilled(collections->subscribeToCollection(vorn::makeText("/Collections/Board")));
  ASSERT_EQ(depot->getAllSubscribedCollections().size(), 1u);
  const auto subscribed = depot->getAllSubscribedReports();
  ASSERT_FALSE(subscribed.empty());
  collections->cleanupSubscribedCollection(depot->getAllSubscribedCollections().front());
  EXPECT_EQ(depot->getAllSubscribedReports(), subscribed);
  for (const auto& report : subscribed) {
    ASSERT_TRUE(report->parentCollections.get());
    EXPECT_EQ(report->parentCollections.get()->size(), 1u);
  }
}

}  // namespace
}  // namespace librarytest
