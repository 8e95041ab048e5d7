// One question asked of three servers at once, one of them down, and of the device.
#include <gmock/gmock.h>

#include <functional>
#include <map>

#include "support/RefusingPort.h"
#include "transport/library/FavoritesFixture.h"
#include "vorn/system/MainLoop.h"

namespace librarytest {
namespace {

using namespace transport;
using testing::SizeIs;

/// What a joined voucher told, leg by leg: the state of each event and its leg's
/// connection.
struct LegLog {
  std::vector<std::pair<int, std::shared_ptr<Connection>>> legs;
  /// The model that each fulfilled leg was started for, in the order they were heard.
  std::vector<std::shared_ptr<TransportModel>> models;
  void heard(std::shared_ptr<vorn::PortableEvent> event) {
    auto voucherEvent = std::dynamic_pointer_cast<VoucherEvent>(event);
    if (!voucherEvent) return;
    const auto& voucher = voucherEvent->getVoucher();
    std::shared_ptr<Connection> leg;
    // The joined voucher keeps the last leg's result and the last failed leg's warning.
    if (event->getType() == Voucher::FULFILLED) {
      if (auto update = std::dynamic_pointer_cast<MuxUpdate>(voucher->getRequestedResource())) {
        leg = update->connection.get();
        models.push_back(update->source.get());
      }
    } else if (auto warning = std::dynamic_pointer_cast<MuxWarning>(voucher->getWarning())) {
      leg = warning->getConnection();
    }
    legs.emplace_back(event->getType(), leg);
  }
  int count(int type) const {
    return static_cast<int>(
        std::count_if(legs.begin(), legs.end(), [&](const auto& leg) { return leg.first == type; }));
  }
};

class Mux : public LibrarySession {
protected:
  std::shared_ptr<LegLog> listen(const std::shared_ptr<MuxVoucher>& voucher) {
    auto log = std::make_shared<LegLog>();
    voucher->addEventListener(vorn::EventDispatcher::ALL, vorn::EventCallback<LegLog>::create(log, &LegLog::heard));
    return log;
  }

  // Legs on their way when the depot quiesces or goes end with their managers' work: the
  // joined voucher hears each leg once and completes, whatever the servers answer later.
  void expectHeldLegsEndOnce(const std::function<void()>& end) {
    auto secondServer = startServer();
    connect(secondServer);
    const std::shared_ptr<MuxVoucher> roots = depot->getMuxManager()->getRootFavorites().first;
    ASSERT_TRUE(vorn::MainLoop::current().runUntil([&] { return roots->isCompleted(); }, PATIENCE));
    server->holdRoute("getHistory");
    secondServer->holdRoute("getHistory");
    const std::shared_ptr<MuxVoucher> joined = depot->getMuxManager()->getHistory().first;
    auto log = listen(joined);
    ASSERT_TRUE(testsupport::runUntilHeld(*server, "getHistory", 1, PATIENCE));
    ASSERT_TRUE(testsupport::runUntilHeld(*secondServer, "getHistory", 1, PATIENCE));
    end();
    server->release("getHistory");
    secondServer->release("getHistory");
    ASSERT_TRUE(vorn::MainLoop::current().runUntil([&] { return joined->isCompleted(); }, PATIENCE));
    vorn::MainLoop::current().runPending();
    EXPECT_EQ(log->legs.size(), 2u);
    EXPECT_EQ(log->count(Voucher::FULFILLED), 0);
  }
};

TEST_F(Mux, ASearchAsksEveryServerAndTheDeviceAndTellsWhichIsWhich) {
  auto second = connect(startServer());
  auto downServer = startServer();
  auto down = connect(downServer);
  downServer->stop();
  const testsupport::RefusingPort refusing;
  down->server.get()->port = refusing.port();
  auto subscribed = depot->getReportManager(connection)->getReport(reportAt("/Sales/Q1"), SubscribeMethod::MANUAL);
  ASSERT_TRUE(finish(subscribed));

  const auto search = depot->getMuxManager()->searchReports(vorn::makeText("Q1"), SearchLocations::ALL, 10);
  const auto& [voucher, served] = search;
  const std::shared_ptr<MuxVoucher> joined = voucher;
  ASSERT_TRUE(served);
  ASSERT_THAT(*served, SizeIs(4));
  EXPECT_EQ((*served)[0], connection);
  EXPECT_EQ((*served)[1], second);
  EXPECT_EQ((*served)[2], down);
  // The device's leg runs on a connection of its own, ended before the caller holds it.
  const std::shared_ptr<Connection> device = (*served)[3];
  EXPECT_FALSE(device->uuid.get());
  auto log = listen(voucher);
  voucher->setDispatchIsEnabled(true);
  ASSERT_TRUE(vorn::MainLoop::current().runUntil([&] { return joined->isCompleted(); }, PATIENCE));
  int fulfilled = 0;
  int failed = 0;
  for (const auto& [type, leg] : log->legs) {
    if (leg == down) {
      EXPECT_EQ(type, Voucher::WARNING);
      ++failed;
    } else if (type == Voucher::FULFILLED) {
      ++fulfilled;
    }
  }
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(fulfilled, 2);
}

TEST_F(Mux, ALocalSearchEndsWithTheDevicesLegAndTheNothingPendingLeg) {
  auto subscribed = depot->getReportManager(connection)->getReport(reportAt("/Sales/Q1"), SubscribeMethod::MANUAL);
  ASSERT_TRUE(finish(subscribed));
  auto [voucher, served] = depot->getMuxManager()->searchReports(vorn::makeText("Q1"), SearchLocations::LOCAL, 10);
  ASSERT_THAT(*served, SizeIs(1));
  EXPECT_TRUE(voucher->isCompleted());
  EXPECT_EQ(voucher->getType(), Voucher::WARNING);
  EXPECT_EQ(voucher->getWarning()->getLevel(), vorn::WarningLevel::REMARK);
}

TEST_F(Mux, HistoryWithoutAnyConnectionThatMayHaveOneIsRefused) {
  depot->removeConnection(connection);
  connect(server, "ben", "b3n&co");
  auto [voucher, served] = depot->getMuxManager()->getHistory();
  EXPECT_EQ(voucher->getType(), Voucher::WARNING);
  EXPECT_EQ(warningOf(voucher), TransportWarning::INVALID_ARGUMENTS);
  EXPECT_FALSE(served);
}

TEST_F(Mux, FavoritesOfTwoConnectionsGoAsOneBatchEachWhenAddedAndWhenRemoved) {
  auto secondServer = startServer();
  auto second = connect(secondServer);
  // The root favorites of every connection first, so the capabilities are known.
  const std::shared_ptr<MuxVoucher> roots = depot->getMuxManager()->getRootFavorites().first;
  ASSERT_TRUE(vorn::MainLoop::current().runUntil([&] { return roots->isCompleted(); }, PATIENCE));
  auto batch = std::make_shared<std::vector<std::shared_ptr<BaseReport>>>(std::vector<std::shared_ptr<BaseReport>>{
      reportAt("/Retention/Churn"), reportAt("/Retention/Churn", second), reportAt("/Sales/Q2", second)});
  auto voucher = depot->getMuxManager()->addFavorites(batch);
  auto log = listen(voucher);
  ASSERT_TRUE(vorn::MainLoop::current().runUntil([&] { return voucher->isCompleted(); }, PATIENCE));
  EXPECT_EQ(log->count(Voucher::FULFILLED), 2);
  EXPECT_TRUE(reportAt("/Sales/Q2", second)->isFavorite.get());
  EXPECT_TRUE(depot->getFavoritesManager(second)->isRootFavorite(reportAt("/Sales/Q2", second)));

  auto removed = std::make_shared<std::vector<std::shared_ptr<Report>>>(
      std::vector<std::shared_ptr<Report>>{reportAt("/Retention/Churn"), reportAt("/Sales/Q2", second)});
  auto removal = depot->getMuxManager()->removeFavorites(removed);
  auto removalLog = listen(removal);
  ASSERT_TRUE(vorn::MainLoop::current().runUntil([&] { return removal->isCompleted(); }, PATIENCE));
  EXPECT_EQ(removalLog->count(Voucher::FULFILLED), 2);
  EXPECT_FALSE(depot->getFavoritesManager(second)->isRootFavorite(reportAt("/Sales/Q2", second)));
  EXPECT_FALSE(depot->getFavoritesManager(connection)->isRootFavorite(reportAt("/Retention/Churn")));
  EXPECT_THAT(secondServer->favoritesOf("ann"), testing::ElementsAre("/Sales/Q1", "/Retention/Churn"));
  EXPECT_THAT(server->favoritesOf("ann"), testing::ElementsAre("/Sales/Q1"));
}

TEST_F(Mux, EmptyElementsAndReportsWithoutAConnectionFailTheirOwnLegAndTheRestGoesOn) {
  const std::shared_ptr<MuxVoucher> roots = depot->getMuxManager()->getRootFavorites().first;
  ASSERT_TRUE(vorn::MainLoop::current().runUntil([&] { return roots->isCompleted(); }, PATIENCE));
  auto stray = BaseReport::create();
  stray->meta = ReportMetadata::create();
  stray->meta.get()->location = vorn::makeText("/Retention/Churn");
  auto batch = std::make_shared<std::vector<std::shared_ptr<BaseReport>>>(
      std::vector<std::shared_ptr<BaseReport>>{nullptr, reportAt("/Retention/Churn"), stray});
  auto voucher = depot->getMuxManager()->addFavorites(batch);
  ASSERT_TRUE(vorn::MainLoop::current().runUntil([&] { return voucher->isCompleted(); }, PATIENCE));
  ASSERT_TRUE(voucher->getWarning());
  EXPECT_EQ(voucher->getWarning()->getWarningType(), TransportWarning::INVALID_ARGUMENTS);
  EXPECT_TRUE(reportAt("/Retention/Churn")->isFavorite.get());
  EXPECT_THAT(server->favoritesOf("ann"), testing::ElementsAre("/Sales/Q1", "/Retention/Churn"));
}

TEST_F(Mux, TheRootFavoritesOfEveryConnectionComeThroughOneVoucherThatNamesThem) {
  auto secondServer = startServer();
  auto second = connect(secondServer);
  auto [voucher, served] = depot->getMuxManager()->getRootFavorites();
  ASSERT_TRUE(served);
  EXPECT_THAT(*served, testing::ElementsAre(connection, second));
  const std::shared_ptr<MuxVoucher> joined = voucher;
  auto log = listen(joined);
  ASSERT_TRUE(vorn::MainLoop::current().runUntil([&] { return joined->isCompleted(); }, PATIENCE));
  EXPECT_EQ(log->count(Voucher::FULFILLED), 2);
  // The root alone, without its groups.
  EXPECT_EQ(exchangesOf(*server, "getFavorites"), 1);
  EXPECT_EQ(exchangesOf(*secondServer, "getFavorites"), 1);
  for (const auto& each : {connection, second}) {
    SCOPED_TRACE(*each->uuid.get());
    EXPECT_THAT(locationsIn(depot->getFavoritesManager(each)->getRootFavoritesFolder()),
                testing::ElementsAre("/Sales/Q1"));
  }

  // Without any connection there is nothing to ask.
  depot->removeConnection(connection);
  depot->removeConnection(second);
  auto [refused, none] = depot->getMuxManager()->getRootFavorites();
  EXPECT_EQ(refused->getType(), Voucher::WARNING);
  EXPECT_EQ(warningOf(refused), TransportWarning::INVALID_ARGUMENTS);
  EXPECT_FALSE(none);
}

TEST_F(Mux, TheHistoryOfEveryConnectionIsReadAndClearedThroughOneVoucher) {
  auto secondServer = startServer();
  auto second = connect(secondServer);
  // The root favorites first, so that the capabilities are known.
  const std::shared_ptr<MuxVoucher> roots = depot->getMuxManager()->getRootFavorites().first;
  ASSERT_TRUE(vorn::MainLoop::current().runUntil([&] { return roots->isCompleted(); }, PATIENCE));
  ASSERT_FALSE(server->history("ann").empty());
  for (const bool clear : {false, true}) {
    SCOPED_TRACE(clear ? "clear" : "read");
    auto [voucher, served] = clear ? depot->getMuxManager()->clearHistory() : depot->getMuxManager()->getHistory();
    ASSERT_TRUE(served);
    EXPECT_THAT(*served, testing::ElementsAre(connection, second));
    const std::shared_ptr<MuxVoucher> joined = voucher;
    auto log = listen(joined);
    ASSERT_TRUE(vorn::MainLoop::current().runUntil([&] { return joined->isCompleted(); }, PATIENCE));
    EXPECT_EQ(log->count(Voucher::FULFILLED), 2);
  }
  EXPECT_TRUE(server->history("ann").empty());
  EXPECT_TRUE(secondServer->history("ann").empty());
  for (const auto& each : {connection, second}) {
    const auto& list = depot->getHistoryManager(each)->getRootHistoryFolder()->reports.get();
    EXPECT_TRUE(!list || list->empty());
  }
}

TEST_F(Mux, LegsOnTheirWayEndOnceWhenTheDepotQuiesces) {
  expectHeldLegsEndOnce([&] { EXPECT_EQ(depot->quiesce(), nullptr); });
}

TEST_F(Mux, LegsOnTheirWayEndOnceWhenTheDepotGoes) {
  expectHeldLegsEndOnce([&] { depot.reset(); });
}

TEST_F(Mux, ASearchThatFindsNothingOnTheDeviceOrNamesNoPlaceAsksNoServer) {
  const std::pair<const char*, SearchLocations::type> searches[] = {
      {"the device without a match", SearchLocations::LOCAL},
      {"a place that is none of the three", static_cast<SearchLocations::type>(3)}};
  for (const auto& [what, where] : searches) {
    SCOPED_TRACE(what);
    auto [voucher, served] = depot->getMuxManager()->searchReports(vorn::makeText("Q1"), where, 10);
    ASSERT_TRUE(served);
    EXPECT_THAT(*served, testing::IsEmpty());
    // Only the leg that tells that nothing is pending.
    EXPECT_TRUE(voucher->isCompleted());
    EXPECT_EQ(voucher->getType(), Voucher::WARNING);
    EXPECT_EQ(warningOf(voucher), TransportWarning::INVALID_ARGUMENTS);
    ASSERT_TRUE(voucher->getWarning());
    EXPECT_EQ(voucher->getWarning()->getLevel(), vorn::WarningLevel::REMARK);
  }
  vorn::MainLoop::current().runPending();
  EXPECT_EQ(exchangesOf(*server, "search"), 0);
}

TEST_F(Mux, ACallWithNothingToAskIsRefusedAtOnce) {
  using Reports = std::vector<std::shared_ptr<BaseReport>>;
  const std::pair<const char*, std::function<std::shared_ptr<MuxVoucher>()>> calls[] = {
      {"thumbnails of an empty list",
       [&] { return depot->getMuxManager()->getThumbnails(std::make_shared<Reports>()); }},
      {"thumbnails of no list", [&] { return depot->getMuxManager()->getThumbnails(std::shared_ptr<Reports>()); }},
      {"thumbnails of an empty collection",
       [&] { return depot->getMuxManager()->getThumbnails(Collection::create()); }},
      {"favorites of an empty list", [&] { return depot->getMuxManager()->addFavorites(std::make_shared<Reports>()); }},
      {"a removal of an empty list",
       [&] {
         return depot->getMuxManager()->removeFavorites(std::make_shared<std::vector<std::shared_ptr<Report>>>());
       }},
  };
  for (const auto& [what, call] : calls) {
    SCOPED_TRACE(what);
    auto voucher = call();
    EXPECT_TRUE(voucher->isCompleted());
    EXPECT_EQ(voucher->getType(), Voucher::WARNING);
    EXPECT_EQ(warningOf(voucher), TransportWarning::INVALID_ARGUMENTS);
    ASSERT_TRUE(voucher->getWarning());
    EXPECT_EQ(voucher->getWarning()->getLevel(), vorn::WarningLevel::SEVERE_FAILURE);
  }
}

TEST_F(Mux, ThumbnailsOfACollectionOrAListComeAsOneLegPerReport) {
  auto withThumbnail = [&](const char* location) {
    auto report = reportAt(location);
    report->meta.get()->thumbnail = vorn::makeText("/files/sales-q1/thumbnail.png");
    return report;
  };
  const auto q1 = withThumbnail("/Sales/Q1");
  const auto q2 = withThumbnail("/Sales/Q2");
  const auto churn = withThumbnail("/Retention/Churn");
  const auto cohorts = withThumbnail("/Retention/Cohorts");
  auto members = std::make_shared<ModelVector>(ModelVector{q1, q2});
  auto list = std::make_shared<std::vector<std::shared_ptr<BaseReport>>>(
      std::vector<std::shared_ptr<BaseReport>>{churn, cohorts});
  struct Call {
    const char* what;
    std::function<std::shared_ptr<MuxVoucher>()> start;
    std::vector<std::shared_ptr<TransportModel>> reports;
  };
  const Call calls[] = {
      {"a collection", [&] { return depot->getMuxManager()->getThumbnails(Collection::create(members)); }, {q1, q2}},
      {"a list", [&] { return depot->getMuxManager()->getThumbnails(list); }, {churn, cohorts}},
  };
  for (const Call& call : calls) {
    SCOPED_TRACE(call.what);
    auto voucher = call.start();
    auto log = listen(voucher);
    ASSERT_TRUE(vorn::MainLoop::current().runUntil([&] { return voucher->isCompleted(); }, PATIENCE));
    EXPECT_EQ(log->count(Voucher::FULFILLED), 2);
    EXPECT_THAT(log->legs, SizeIs(2));
    // Each leg names its report, so that the host knows whose thumbnail came.
    EXPECT_THAT(log->models, testing::UnorderedElementsAreArray(call.reports));
  }
}

}  // namespace
}  // namespace librarytest
