#include "transport/protocol/EngineFixture.h"
#include "transport/protocol/VoucherCounter.h"

#include <gmock/gmock.h>

#include "support/RunSteadily.h"

namespace enginetest {
namespace {

using namespace transport;
using Kind = sampleserver::Misbehaviour::Kind;
constexpr auto SEVERE = vorn::WarningLevel::SEVERE_FAILURE;
constexpr auto REMARK = vorn::WarningLevel::REMARK;

std::shared_ptr<GetFolderContentRequest> salesRequest() {
  auto request = GetFolderContentRequest::create();
  request->location = vorn::makeText("/Sales");
  return request;
}

TEST_F(Engine, ARequestCancelledWhileItWaitsForALogonIsNeverSent) {
  depot->getConfiguration()->shouldAutoConnect = false;
  auto counter = std::make_shared<VoucherCounter>();
  std::shared_ptr<Voucher> clear = probe()->sendRequest(ClearHistoryRequest::create());
  counter->watch(clear);
  ASSERT_TRUE(runUntil([&] { return connectionManager()->getRelay()->getOrdinaryQueueLength() == 1; }));

  clear->cancel();
  ASSERT_TRUE(finish(clear));
  EXPECT_EQ(clear->getType(), Voucher::CANCELLED);
  EXPECT_EQ(typeOf(clear->getWarning()), TransportWarning::REQUEST_CANCELLED);
  EXPECT_EQ(clear->getWarning()->getLevel(), REMARK);
  EXPECT_EQ(connectionManager()->getRelay()->getOrdinaryQueueLength(), 0u);

  logOn();
  ASSERT_TRUE(finish(probe()->sendRequest(salesRequest())));
  EXPECT_TRUE(exchangesOf("clearHistory").empty());
  EXPECT_EQ(counter->eventsOf(clear), 1);
}

TEST_F(Engine, ARequestCancelledInFlightEndsOnceAndCancellingAgainFindsItClosed) {
  logOn();
  server->holdRoute("getFolderContent");
  auto counter = std::make_shared<VoucherCounter>();
  std::shared_ptr<Voucher> listing = probe()->sendRequest(salesRequest());
  counter->watch(listing);
  // The hold is the server thread's: nothing posts to this loop when it begins.
  ASSERT_TRUE(testsupport::runSteadily([&] { return server->heldAt("getFolderContent") == 1; }, PATIENCE));

  EXPECT_FALSE(probe()->cancel(listing));
  // Given up at once: the voucher ends while the server still holds its answer.
  ASSERT_TRUE(finish(listing));
  server->release("getFolderContent");
  EXPECT_EQ(listing->getType(), Voucher::CANCELLED);
  vorn::MainLoop::current().runPending();
  EXPECT_EQ(counter->eventsOf(listing), 1);
  EXPECT_EQ(typeOf(probe()->cancel(listing)), TransportWarning::LOCAL_RESOURCE_EXPIRED);
  EXPECT_EQ(typeOf(probe()->cancel(nullptr)), TransportWarning::INVALID_ARGUMENTS);
}

/// Cancels a voucher from inside the servicer's own WARNING, before the manager hears it.
struct LateCanceller : vorn::EventDispatcher {
  std::shared_ptr<Voucher> voucher;
  void onWarning(std::shared_ptr<vorn::PortableEvent>) {
    if (voucher) voucher->cancel();
  }
  unsigned getWrapperTypeId() const override { return 0; }
};

TEST_F(Engine, ACancelAfterTheOutcomeWasPostedKeepsTheOutcomesWarning) {
  logOn();
  server->misbehave("getFolderContent", {Kind::STATUS_CODE, "500", 1});
  auto canceller = std::make_shared<LateCanceller>();
  auto servicer = probe()->makeServicer(salesRequest());
  servicer->addEventListener(ServicerUpdate::WARNING,
                             vorn::EventCallback<LateCanceller>::create(canceller, &LateCanceller::onWarning));
  canceller->voucher = probe()->start(servicer);
  auto counter = std::make_shared<VoucherCounter>();
  counter->watch(canceller->voucher);
  ASSERT_TRUE(finish(canceller->voucher));
  vorn::MainLoop::current().runPending();
  EXPECT_EQ(canceller->voucher->getType(), Voucher::WARNING);
  EXPECT_EQ(typeOf(canceller->voucher->getWarning()), TransportWarning::SERVICE_FAILURE);
  EXPECT_EQ(canceller->voucher->getWarning()->getLevel(), SEVERE);
  EXPECT_EQ(counter->eventsOf(canceller->voucher), 1);
}

TEST_F(Engine, QuiesceEndsEveryOpenOperationOnceAndRefusesAllButALogoff) {
  logOn();
  // The server holds every answer: the quiesce finds all three in flight.
  server->holdRoute("getFolderContent");
  auto counter = std::make_shared<VoucherCounter>();
  std::vector<std::shared_ptr<Voucher>> open;
  for (int i = 0; i < 3; ++i) {
    open.push_back(probe()->sendRequest(salesRequest()));
    counter->watch(open.back());
  }
  ASSERT_TRUE(testsupport::runSteadily([&] { return server->heldAt("getFolderContent") == 3; }, PATIENCE));
  probe()->quiesce();
  depot->quiesce();
  // The host's own cancel, coming after the quiesce, does not change how it ends.
  open.front()->cancel();
  const bool ended = finishAll(open);
  server->release("getFolderContent");
  ASSERT_TRUE(ended);
  vorn::MainLoop::current().runPending();
  for (const auto& voucher : open) {
    EXPECT_EQ(voucher->getType(), Voucher::CANCELLED);
    EXPECT_EQ(typeOf(voucher->getWarning()), TransportWarning::SYSTEM_QUIESCED);
    EXPECT_EQ(voucher->getWarning()->getLevel(), SEVERE);
    EXPECT_EQ(counter->eventsOf(voucher), 1);
  }
  std::shared_ptr<Voucher> refused = probe()->sendRequest(salesRequest());
  EXPECT_EQ(refused->getType(), Voucher::WARNING);
  EXPECT_EQ(typeOf(refused->getWarning()), TransportWarning::SYSTEM_QUIESCED);
  std::shared_ptr<Voucher> logoff = connectionManager()->logoff();
  EXPECT_FALSE(logoff->isCompleted());
  ASSERT_TRUE(finish(logoff));
  EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDOFF);
}

TEST_F(Engine, ReleasingTheDepotEndsTheOperationsOfItsManagers) {
  logOn();
  server->holdRoute("getServerConfig");
  auto counter = std::make_shared<VoucherCounter>();
  // The configuration query is in flight; the listing waits in the relay behind it.
  std::shared_ptr<Voucher> configuration = connectionManager()->getServerConfig();
  std::shared_ptr<Voucher> listing = probe()->sendRequest(salesRequest());
  counter->watch(configuration);
  counter->watch(listing);
  ASSERT_TRUE(testsupport::runSteadily(
      [&] {
        return server->heldAt("getServerConfig") == 1 && connectionManager()->getRelay()->getOrdinaryQueueLength() == 1;
      },
      PATIENCE));

  depot.reset();
  EXPECT_EQ(configuration->getType(), Voucher::CANCELLED);
  EXPECT_EQ(typeOf(configuration->getWarning()), TransportWarning::SYSTEM_QUIESCED);
  // The probe outlives the depot; its request finds nowhere to go on and ends once the
  // answer it waited behind comes.
  server->release("getServerConfig");
  ASSERT_TRUE(finish(listing));
  EXPECT_EQ(typeOf(listing->getWarning()), TransportWarning::SYSTEM_QUIESCED);
  vorn::MainLoop::current().runPending();
  EXPECT_EQ(counter->eventsOf(configuration), 1);
  EXPECT_EQ(counter->eventsOf(listing), 1);
  EXPECT_TRUE(exchangesOf("getFolderContent").empty());
}

TEST_F(Engine, AManagerThatGoesEndsItsOpenOperations) {
  logOn();
  server->holdRoute("getFolderContent");
  std::shared_ptr<Voucher> listing;
  {
    auto manager = ProbeManager::create(connection, depot);
    listing = manager->sendRequest(salesRequest());
  }
  EXPECT_EQ(listing->getType(), Voucher::CANCELLED);
  EXPECT_EQ(typeOf(listing->getWarning()), TransportWarning::SYSTEM_QUIESCED);
  server->release("getFolderContent");
}

TEST_F(Engine, AManagerThatGoesTakesBackWhatWaitsForALogon) {
  depot->getConfiguration()->shouldAutoConnect = false;
  auto counter = std::make_shared<VoucherCounter>();
  std::shared_ptr<Voucher> clear;
  {
    auto manager = ProbeManager::create(connection, depot);
    clear = manager->sendRequest(ClearHistoryRequest::create());
    counter->watch(clear);
    ASSERT_TRUE(runUntil([&] { return connectionManager()->getRelay()->getOrdinaryQueueLength() == 1; }));
  }
  EXPECT_EQ(clear->getType(), Voucher::CANCELLED);
  EXPECT_EQ(connectionManager()->getRelay()->getOrdinaryQueueLength(), 0u);

  logOn();
  ASSERT_TRUE(finish(probe()->sendRequest(salesRequest())));
  vorn::MainLoop::current().runPending();
  EXPECT_TRUE(exchangesOf("clearHistory").empty());
  EXPECT_EQ(counter->eventsOf(clear), 1);
}

TEST_F(Engine, AConfigurationQueryOfALoggedOnConnectionDoesNotHoldTheQueueBack) {
  logOn();
  std::shared_ptr<Voucher> configuration = connectionManager()->getServerConfig();
  ASSERT_TRUE(finish(configuration));
  EXPECT_EQ(configuration->getType(), Voucher::FULFILLED);
  std::shared_ptr<Voucher> listing = probe()->sendRequest(salesRequest());
  ASSERT_TRUE(finish(listing));
  EXPECT_EQ(listing->getType(), Voucher::FULFILLED) << typeOf(listing->getWarning());
  EXPECT_EQ(exchangesOf("logon").size(), 1u);
}

/// Counts the answers that reach the requests it listens to.
struct AnswerCounter : vorn::EventDispatcher, std::enable_shared_from_this<AnswerCounter> {
  int answers = 0;
  void listenTo(const std::shared_ptr<vorn::NetworkDataEvent>& request) {
    request->addEventListener(vorn::NetworkDataEvent::RESPONSE,
                              vorn::EventCallback<AnswerCounter>::create(shared_from_this(), &AnswerCounter::onAnswer));
  }
  void onAnswer(std::shared_ptr<vorn::PortableEvent>) { ++answers; }
  unsigned getWrapperTypeId() const override { return 0; }
};

TEST_F(Engine, OnlyTheHolderOfTheRelayIdSendsUntilItReleasesIt) {
  depot->getConfiguration()->shouldAutoConnect = false;
  std::shared_ptr<ConnectionRelay> relay = connectionManager()->getRelay();
  auto counter = std::make_shared<AnswerCounter>();
  auto request = [&] {
    auto event = vorn::NetworkDataEvent::create(vorn::NetworkDataEvent::REQUEST);
    event->setURL(vorn::URL::create("/QOVTarvenixTransport/velmo/serverConfig"));
    counter->listenTo(event);
    return event;
  };
  const int holder = ConnectionRelay::getNextRequestId();
  const int other = ConnectionRelay::getNextRequestId();

  relay->queueRequest(request(), holder);
  EXPECT_EQ(relay->getHeldRequestId(), holder);
  EXPECT_TRUE(relay->isSuspended());
  relay->queueRequest(request(), other);
  EXPECT_EQ(relay->getPriorityQueueLength(), 1u);
  relay->queueRequest(request(), holder);  // the holder's second request passes the waiting one
  EXPECT_EQ(relay->getPriorityQueueLength(), 1u);
  relay->releaseRequestId(other);  // not held: nothing changes
  EXPECT_EQ(relay->getHeldRequestId(), holder);
  EXPECT_EQ(relay->getPriorityQueueLength(), 1u);

  relay->releaseRequestId(holder);
  EXPECT_EQ(relay->getHeldRequestId(), other);
  EXPECT_EQ(relay->getPriorityQueueLength(), 0u);
  EXPECT_TRUE(relay->isSuspended());
  ASSERT_TRUE(runUntil([&] { return counter->answers == 3; }));
  relay->releaseRequestId(other);
  EXPECT_EQ(relay->getHeldRequestId(), ConnectionRelay::NO_REQUEST_ID);
}

TEST_F(Engine, PendingRequestsSurviveInTheirFileAndGoWhenRetried) {
  const std::filesystem::path file =
      cacheFolder / "connectionData" / *connection->uuid.get() / "pendingRequests.probe.xml";
  auto history = AddToHistoryRequest::create();
  history->location = vorn::makeText("/Sales/Q1");
  probe()->saveForRetry(history);
  auto logoff = LogoffRequest::create();
  logoff->token = vorn::makeText("a-session-token");
  probe()->saveForRetry(logoff);
  ASSERT_TRUE(std::filesystem::exists(file));
  std::ifstream in(file);
  std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(saved.find("/Sales/Q1"), std::string::npos);
  EXPECT_EQ(saved.find("a-session-token"), std::string::npos);
  // Only the file remains beside it: it was replaced whole.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);

  auto restored = ProbeManager::create(connection, depot);
  ASSERT_TRUE(restored->restorePendingRequests());
  ASSERT_EQ(restored->getPendingRequests().size(), 2u);
  EXPECT_EQ(restored->getPendingRequests()[0]->getTypeId(), typeIdOf<AddToHistoryRequest>);

  depot->quiesce();
  restored->retryPendingRequests();
  EXPECT_EQ(restored->getPendingRequests().size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(file));
  depot->resume();
  logOn();
  restored->retryPendingRequests();
  EXPECT_TRUE(restored->getPendingRequests().empty());
  EXPECT_FALSE(std::filesystem::exists(file));
  ASSERT_TRUE(runUntil([&] { return restored->getOpenCommitmentCount() == 0; }));
  EXPECT_EQ(exchangesOf("addToHistory").size(), 1u);
}

TEST_F(Engine, AdmissionRefusesBarredAndLockedOutConnectionsAllButALogoff) {
  struct Case {
    LogonStatus::type status;
    const int* warning;
    bool configurationPasses;
  };
  for (const Case& row : {Case{LogonStatus::BLACKLISTED, &TransportWarning::BLACKLISTED, false},
                          Case{LogonStatus::NOT_IN_WHITELIST, &TransportWarning::NOT_IN_WHITELIST, false},
                          Case{LogonStatus::AUTHENTICATION_FAILED, &TransportWarning::UNAUTHORIZED, true},
                          Case{LogonStatus::OFFLINE_LIMIT_EXCEEDED, &TransportWarning::UNAUTHORIZED, true}}) {
    logOn();
    connection->logonStatus = row.status;
    std::shared_ptr<Voucher> listing = probe()->sendRequest(salesRequest());
    EXPECT_EQ(listing->getType(), Voucher::WARNING);
    EXPECT_EQ(typeOf(listing->getWarning()), *row.warning);
    std::shared_ptr<Voucher> configuration = probe()->sendRequest(ServerConfigRequest::create());
    EXPECT_EQ(configuration->getType() != Voucher::WARNING, row.configurationPasses);
    probe()->quiesce();
    ASSERT_TRUE(finish(configuration));
    // The logoff still goes, so that the server ends the session it holds, and the
    // connection keeps its lock-out.
    const std::size_t logoffsBefore = exchangesOf("logoff").size();
    std::shared_ptr<Voucher> logoff = connectionManager()->logoff();
    ASSERT_TRUE(finish(logoff));
    EXPECT_EQ(typeOf(logoff->getWarning()), 0);
    EXPECT_EQ(exchangesOf("logoff").size(), logoffsBefore + 1);
    EXPECT_EQ(connection->logonStatus.get(), row.status);
  }
}

TEST_F(Engine, ValidationRefusesWhatCannotBeSent) {
  logOn();
  struct Case {
    std::shared_ptr<Request> request;
    int version;
    const int* warning;
  };
  auto missing = GetFolderContentRequest::create();  // its location is required
  for (const Case& row : {Case{GetDataRequest::create(), 8, &TransportWarning::UNSUPPORTED_REQUEST},
                          Case{salesRequest(), 0, &TransportWarning::SERVER_VERSION_NOT_SUPPORTED},
                          Case{missing, 8, &TransportWarning::INVALID_ARGUMENTS}}) {
    connection->server.get()->versionId = row.version;
    std::shared_ptr<Voucher> voucher = probe()->sendRequest(row.request);
    ASSERT_TRUE(finish(voucher));
    EXPECT_EQ(typeOf(voucher->getWarning()), *row.warning);
  }
  EXPECT_TRUE(exchangesOf("getFolderContent").empty());
}

}  // namespace
}  // namespace enginetest
