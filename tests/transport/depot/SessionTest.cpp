#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/ReportServer.h"
#include "support/FileSizeLimit.h"
#include "support/QueueStep.h"
#include "support/RunSteadily.h"
#include "support/ServerDepot.h"
#include "transport/transport.h"
#include "vorn/system/Clock.h"
#include "vorn/system/FileOperations.h"
#include "vorn/system/MainLoop.h"
#include "vorn/system/OperationManager.h"
#include "vorn/system/OutputSink.h"
#include "vorn/system/PasswordStore.h"

namespace {

using namespace transport;

constexpr const char* USER = testsupport::SAMPLE_USER;
constexpr const char* PASSWORD = testsupport::SAMPLE_PASSWORD;
/// Long enough for any loopback exchange; a test that reaches it has failed.
constexpr auto PATIENCE = std::chrono::seconds(20);

/// Keeps what the libraries print.
struct CapturedOutput : vorn::OutputSink {
  std::mutex mutex;
  std::string text;
  void write(std::string_view piece) override {
    std::lock_guard lock(mutex);
    text.append(piece);
  }
};

/// Keeps a copy of every file the core writes, as it writes it.
struct RecordedWrites : vorn::SystemFileOperations {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> writes;
  std::error_code writeFile(const std::filesystem::path& path, std::string_view contents) override {
    {
      std::lock_guard lock(mutex);
      writes.emplace_back(path.string(), std::string(contents));
    }
    return vorn::SystemFileOperations::writeFile(path, contents);
  }
};

/// A manager that sends any request, standing in for the later managers of a connection.
class ProbeManager : public SubserviceManager {
public:
  static std::shared_ptr<ProbeManager> create(std::shared_ptr<Connection> connection,
                                              const std::shared_ptr<Depot>& depot) {
    std::shared_ptr<ProbeManager> manager(new ProbeManager(std::move(connection)));
    manager->setDepot(depot);
    return manager;
  }
  std::shared_ptr<Voucher> listFolder(const std::string& location) {
    auto request = GetFolderContentRequest::create();
    request->location = vorn::makeText(location);
    return send(request);
  }
  vorn::Text getManagerType() const override { return vorn::makeText("probe"); }

private:
  explicit ProbeManager(std::shared_ptr<Connection> connection) : SubserviceManager(std::move(connection)) {}
};

/// The sample server on loopback and a depot over real folders, its passwords in memory
/// and everything the libraries print captured.
class DepotSession : public testing::Test {
protected:
  void SetUp() override {
    server = testsupport::startServer(VIEWERCORE_SERVER_DATA);
    depot = makeDepot();
  }
  void TearDown() override {
    depot.reset();
    vorn::MainLoop::current().runPending();
    server->stop();
  }

  std::shared_ptr<Depot> makeDepot(const std::string& deviceId = "test-device-1") {
    return Depot::create(testsupport::depotConfiguration(root, deviceId));
  }

  std::shared_ptr<Connection> account(const std::string& password) const {
    return testsupport::account(*server, USER, password);
  }

  /// Where `manager` keeps the requests that wait for the next logon.
  static std::filesystem::path pendingFileOf(const ConnectionManager& manager) {
    return std::filesystem::path(*manager.getConnectionSubdirectoryPath()) / "pendingRequests.connection.xml";
  }

  /// A depot's configuration whose periodic runs ask for a device check, the favorites
  /// tree and the collections, and whose host logs on when it likes: until then what the
  /// runs ask for waits in the relay.
  std::shared_ptr<DepotConfiguration> periodicWorkLeftToTheHost() const {
    auto configuration = testsupport::depotConfiguration(root);
    configuration->shouldAutoConnect = false;
    configuration->shouldPerformPeriodicDeviceChecks = true;
    configuration->shouldPerformPeriodicReportUpdateChecks = false;
    configuration->shouldAutoRefreshFavorites = true;
    configuration->shouldAutoRefreshCollections = true;
    return configuration;
  }

  /// A depot's configuration that checks subscriptions for updates, fetches no report's
  /// files by itself and whose host logs on when it likes.
  std::shared_ptr<DepotConfiguration> updateChecksLeftToTheHost() const {
    auto configuration = testsupport::depotConfiguration(root);
    configuration->shouldAutoConnect = false;
    configuration->shouldAutoStartReportAssetDownloads = false;
    configuration->shouldPerformPeriodicReportUpdateChecks = true;
    return configuration;
  }

  /// Logs on and subscribes the board collection; returns once the collection's reports
  /// are fetched (activities) and the records of the server log that the logon and the
  /// subscription send (none) have ended, so that none reaches the server late among a
  /// story's own exchanges.
  void logOnWithTheBoardSubscribed(ConnectionManager& manager, const std::shared_ptr<Connection>& connection) {
    ASSERT_TRUE(finish(manager.logon()));
    auto subscribed =
        depot->getCollectionsManager(connection)->subscribeToCollection(vorn::makeText("/Collections/Board"));
    ASSERT_TRUE(finish(subscribed));
    ASSERT_EQ(subscribed->getType(), Voucher::FULFILLED);
    ASSERT_TRUE(testsupport::runSteadily(
        [&] { return depot->getStatus() == DepotStatus::IDLE && manager.getOpenCommitmentCount() == 0; }, PATIENCE));
  }

  /// `connection` as a new depot on the same folder reads it back, as after a restart.
  std::shared_ptr<Connection> restarted(const Connection& connection) {
    depot = makeDepot();
    return depot->getConnection(connection.uuid.get());
  }

  /// The account's connection read back by a new depot after a quiesce, with its
  /// pending-requests file written in between as `contents`: a file a host or an
  /// intruder edited. `pending` is set to the file's path.
  std::shared_ptr<Connection> restoredWithPendingFile(const std::string& contents, std::filesystem::path& pending) {
    auto connection = account(PASSWORD);
    EXPECT_EQ(depot->addConnection(connection), nullptr);
    pending = pendingFileOf(*depot->getConnectionManager(connection));
    EXPECT_EQ(depot->quiesce(), nullptr);
    depot.reset();
    std::filesystem::create_directories(pending.parent_path());
    std::ofstream(pending) << contents;
    depot = makeDepot();
    return depot->getConnection(connection->uuid.get());
  }

  /// A guest account: no user id, no password, the guest credentials.
  std::shared_ptr<Connection> guestAccount() const {
    auto guest = account(PASSWORD);
    guest->useGuestCredentials = true;
    guest->userId = vorn::Text();
    guest->password = vorn::Text();
    return guest;
  }

  /// After the removal of `removed`'s connection: a listing through `folders`, a manager
  /// made before the removal, fails at once, and neither it nor `removed`'s connection
  /// manager sends anything (a server-log record would fail and be kept) or brings the
  /// connection's deleted `folder` back.
  void expectAListingAfterTheRemovalReachesNothing(const std::shared_ptr<FolderManager>& folders,
                                                   const std::shared_ptr<Connection>& removed,
                                                   const std::filesystem::path& folder) {
    server->clearLog();
    server->misbehave("logMessages", sampleserver::Misbehaviour{sampleserver::Misbehaviour::Kind::STATUS_CODE, "503"});
    auto listing = folders->getFolderContent(folders->getRootFolder());
    ASSERT_TRUE(finish(listing));
    EXPECT_EQ(listing->getType(), Voucher::WARNING);
    EXPECT_EQ(listing->getWarning()->getWarningType(), TransportWarning::LOCAL_OPERATION_FAILED);
    // Had the request made a connection manager again, that manager would have logged on
    // and sent the record, whose failure it would keep: all of that has ended once the
    // connection's manager holds nothing open.
    const std::shared_ptr<ConnectionManager> manager = depot->getConnectionManager(removed);
    ASSERT_TRUE(manager);
    ASSERT_TRUE(vorn::MainLoop::current().runUntil([&] { return manager->getOpenCommitmentCount() == 0; }, PATIENCE));
    vorn::MainLoop::current().runPending();
    EXPECT_TRUE(server->log().empty()) << server->log().front().route;
    EXPECT_FALSE(std::filesystem::exists(folder)) << everyFile();
  }

  /// Adds the connection to a depot set not to log on by itself; its connection manager.
  std::shared_ptr<ConnectionManager> addWithoutAutoConnect(const std::shared_ptr<Connection>& connection) {
    EXPECT_EQ(depot->addConnection(connection), nullptr);
    depot->getConfiguration()->shouldAutoConnect = false;
    return depot->getConnectionManager(connection);
  }

  /// Removes the connection and, when the removal logs it off, lets that logoff end: it is
  /// the removal's own, and a row after it would otherwise find it arriving at the server
  /// among the row's own exchanges, or taking a misbehaviour meant for the row's logoff.
  void removeAndAwaitItsLogoff(const std::shared_ptr<Connection>& connection) {
    ASSERT_EQ(depot->removeConnection(connection), nullptr);
    ASSERT_TRUE(vorn::MainLoop::current().runUntil(
        [&] { return connection->logonStatus.get() != LogonStatus::LOGOFF_PENDING; }, PATIENCE));
    vorn::MainLoop::current().runPending();
  }

  /// Logs on, then quiesces and resumes the depot, which leaves the relay held back until
  /// a check of the session lets it go; then the server ends every session.
  void logOnAndLoseTheSessionOverAQuiesce(ConnectionManager& manager) {
    ASSERT_TRUE(finish(manager.logon()));
    ASSERT_EQ(depot->quiesce(), nullptr);
    ASSERT_EQ(depot->resume(), nullptr);
    server->endSessions();
  }

  static bool finish(const std::shared_ptr<Voucher>& voucher) { return testsupport::finish(voucher, PATIENCE); }

  // Whether the server's log receives `record` within the patience.
  bool serverHears(const char* record) const {
    auto heard = [&] {
      const auto lines = server->serverLog();
      return std::find(lines.begin(), lines.end(), record) != lines.end();
    };
    return vorn::MainLoop::current().runUntil(heard, PATIENCE);
  }

  // The routes the server logged, in order, without the records of the server log, which
  // the depot sends at its own pace after a logon.
  std::vector<std::string> routesSent() const {
    std::vector<std::string> routes;
    for (const auto& exchange : server->log())
      if (exchange.route != "logMessages") routes.push_back(exchange.route);
    return routes;
  }

  std::string everyFile() const {
    std::string all;
    for (const auto& file : testsupport::filesBelow(root))
      all += file.string() + "\n" + testsupport::contentsOf(file) + "\n";
    return all;
  }

  testsupport::TemporaryFolder folder{"depot-session"};
  std::filesystem::path root = folder.path();
  std::shared_ptr<sampleserver::ReportServer> server;
  vorn::MemoryPasswordStore passwords;
  vorn::ScopedPasswordStore passwordScope{passwords};
  CapturedOutput output;
  vorn::ScopedOutputSink outputScope{output};
  std::shared_ptr<Depot> depot;
};

TEST_F(DepotSession, AfterARestartTheFirstRequestLogsOnWithTheStoredPasswordAndNoSecretReachesAFile) {
  auto connection = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  const vorn::Text uuid = connection->uuid.get();
  ASSERT_EQ(depot->quiesce(), nullptr);

  depot = makeDepot();
  auto restored = depot->getConnection(uuid);
  ASSERT_TRUE(restored);
  EXPECT_FALSE(restored->password.get());
  auto probe = ProbeManager::create(restored, depot);
  auto listing = probe->listFolder("/Sales");
  ASSERT_TRUE(finish(listing));
  EXPECT_EQ(listing->getType(), Voucher::FULFILLED);
  EXPECT_EQ(restored->logonStatus.get(), LogonStatus::LOGGEDON);
  const vorn::Text token = depot->getConnectionManager(restored)->getRelay()->getSessionToken();
  ASSERT_TRUE(token && !token->empty());

  // The session is ended by the quiesce, which writes the data once more.
  ASSERT_EQ(depot->quiesce(), nullptr);
  EXPECT_TRUE(vorn::MainLoop::current().runUntil([&] { return restored->logonStatus.get() == LogonStatus::LOGGEDOFF; },
                                                 PATIENCE));
  const std::string files = everyFile();
  EXPECT_NE(files.find("depotData.xml"), std::string::npos);
  EXPECT_EQ(files.find(PASSWORD), std::string::npos);
  EXPECT_EQ(files.find(*token), std::string::npos);
  EXPECT_EQ(output.text.find(PASSWORD), std::string::npos);
  EXPECT_EQ(output.text.find(*token), std::string::npos);
}

TEST_F(DepotSession, NoWriteOfALogonAnEditOrAShutdownHoldsAPasswordOrASessionToken) {
  RecordedWrites recorded;
  vorn::ScopedFileOperations recording(recorded);
  constexpr const char* INTERIM_PASSWORD = "south-wind-9";
  auto connection = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  auto manager = depot->getConnectionManager(connection);
  ASSERT_TRUE(finish(manager->logon()));
  ASSERT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDON);
  const vorn::Text first = manager->getRelay()->getSessionToken();
  ASSERT_TRUE(first && !first->empty());
  // Adopting the live session puts the token on the connection record as well.
  auto adopted = manager->initializeSession(first);
  ASSERT_TRUE(finish(adopted));
  ASSERT_EQ(adopted->getType(), Voucher::FULFILLED);
  ASSERT_TRUE(connection->sessionToken.get());
  {
    // The adopted session starts clean: no cookie of the session before goes with it.
    const auto exchanges = server->log();
    const auto adoption = std::find_if(exchanges.rbegin(), exchanges.rend(),
                                       [](const auto& exchange) { return exchange.route == "getUserCapabilities"; });
    ASSERT_NE(adoption, exchanges.rend());
    for (const std::string& header : adoption->headers) EXPECT_NE(header.rfind("Cookie:", 0), 0U) << header;
  }
  // Each of the two sessions sent its record; nothing waits that could log on again.
  auto heard = [&](std::size_t records) {
    const bool arrived =
        vorn::MainLoop::current().runUntil([&] { return server->serverLog().size() >= records; }, PATIENCE);
    vorn::MainLoop::current().runPending();
    return arrived;
  };
  ASSERT_TRUE(heard(2));
  ASSERT_EQ(depot->editConnectionDescription(connection, vorn::makeText("Sales")), nullptr);

  // A new password logs the connection off; the old one again is stored while off.
  ASSERT_EQ(depot->editConnectionPassword(connection, vorn::makeText(INTERIM_PASSWORD)), nullptr);
  ASSERT_TRUE(vorn::MainLoop::current().runUntil(
      [&] { return connection->logonStatus.get() == LogonStatus::LOGGEDOFF; }, PATIENCE));
  ASSERT_EQ(depot->editConnectionPassword(connection, vorn::makeText(PASSWORD)), nullptr);
  ASSERT_TRUE(finish(manager->logon()));
  ASSERT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDON);
  const vorn::Text second = manager->getRelay()->getSessionToken();
  ASSERT_TRUE(second && !second->empty());
  ASSERT_TRUE(heard(3));

  ASSERT_EQ(depot->shutdown(), nullptr);
  ASSERT_TRUE(vorn::MainLoop::current().runUntil(
      [&] { return connection->logonStatus.get() == LogonStatus::LOGGEDOFF; }, PATIENCE));
  vorn::MainLoop::current().runPending();

  std::lock_guard lock(recorded.mutex);
  const auto dataWrites = std::count_if(recorded.writes.begin(), recorded.writes.end(),
                                        [](const auto& write) { return write.first.ends_with("depotData.xml"); });
  // Added, two edits of the password, a description, the logoffs and the shutdown.
  EXPECT_GE(dataWrites, 6);
  for (const auto& [path, contents] : recorded.writes) {
    for (const std::string& secret : {std::string(PASSWORD), std::string(INTERIM_PASSWORD), *first, *second})
      EXPECT_EQ(contents.find(secret), std::string::npos) << path;
  }
  const std::string files = everyFile();
  for (const std::string& secret : {std::string(PASSWORD), std::string(INTERIM_PASSWORD), *first, *second}) {
    EXPECT_EQ(files.find(secret), std::string::npos);
    EXPECT_EQ(output.text.find(secret), std::string::npos);
  }
}

TEST_F(DepotSession, AWrongPasswordLocksTheConnectionOutAcrossARestart) {
  auto connection = account("wrong");
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  auto probe = ProbeManager::create(connection, depot);
  auto listing = probe->listFolder("/Sales");
  ASSERT_TRUE(finish(listing));
  EXPECT_EQ(listing->getType(), Voucher::WARNING);
  EXPECT_EQ(connection->logonStatus.get(), LogonStatus::AUTHENTICATION_FAILED);
  // A logoff leaves the lock-out as it was.
  ASSERT_TRUE(finish(depot->getConnectionManager(connection)->logoff()));
  EXPECT_EQ(connection->logonStatus.get(), LogonStatus::AUTHENTICATION_FAILED);
  ASSERT_EQ(depot->quiesce(), nullptr);
  depot = makeDepot();
  EXPECT_EQ(depot->getConnection(connection->uuid.get())->logonStatus.get(), LogonStatus::AUTHENTICATION_FAILED);
}

// A process may end without a quiesce: what a logon learned and a lock-out are written
// when they come, not with the next change. Each write holds all the data, so the restart
// follows each at once.
TEST_F(DepotSession, ALogonsCapabilitiesAndALockOutOutlastARestartWithoutAQuiesce) {
  auto connection = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  auto locked = account("wrong");
  locked->userId = vorn::makeText("ben");
  ASSERT_EQ(depot->addConnection(locked), nullptr);
  const auto restartWithoutAQuiesce = [&] {
    depot.reset();
    vorn::MainLoop::current().runPending();
    depot = makeDepot();
  };

  auto logon = depot->getConnectionManager(connection)->logon();
  ASSERT_TRUE(finish(logon));
  ASSERT_EQ(logon->getType(), Voucher::FULFILLED);
  const double loggedOnAt = connection->lastSuccessfulLogon.get();
  ASSERT_GT(loggedOnAt, 0);
  restartWithoutAQuiesce();
  auto restored = depot->getConnection(connection->uuid.get());
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->lastSuccessfulLogon.get(), loggedOnAt);
  ASSERT_TRUE(restored->userInfo.get());
  EXPECT_TRUE(restored->userInfo.get()->capabilities.get());

  auto refused = depot->getConnectionManager(depot->getConnection(locked->uuid.get()))->logon();
  ASSERT_TRUE(finish(refused));
  ASSERT_EQ(depot->getConnection(locked->uuid.get())->logonStatus.get(), LogonStatus::AUTHENTICATION_FAILED);
  restartWithoutAQuiesce();
  EXPECT_EQ(depot->getConnection(locked->uuid.get())->logonStatus.get(), LogonStatus::AUTHENTICATION_FAILED);
}

TEST_F(DepotSession, AServerConfigurationAskedForOutlastsARestartWithoutAQuiesce) {
  auto connection = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  server->setSchemaVersion(3);
  server->setAllowGuest(true);
  auto asked = depot->getConnectionManager(connection)->getServerConfig();
  ASSERT_TRUE(finish(asked));
  ASSERT_EQ(asked->getType(), Voucher::FULFILLED);
  ASSERT_EQ(connection->server.get()->versionId.get(), 3);

  depot.reset();
  vorn::MainLoop::current().runPending();
  depot = makeDepot();
  auto restored = depot->getConnection(connection->uuid.get());
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->server.get()->versionId.get(), 3);
  ASSERT_TRUE(restored->server.get()->meta.get());
  EXPECT_EQ(*restored->server.get()->meta.get()->transportServicesVersion.get(), "6.3");
  EXPECT_TRUE(restored->server.get()->meta.get()->allowGuest.get());
}

TEST_F(DepotSession, AWrongPasswordPastTheOfflineLimitLocksOutForTheLimitAndNotAsAFailedLogon) {
  auto connection = account("wrong");
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  // The connection last logged on two days ago, under a limit of one day offline.
  auto user = UserInfo::create();
  user->capabilities = vorn::MonitoredVector<Capability::type>::create({Capability::LIMIT_OFFLINE_ACCESS});
  connection->userInfo = user;
  connection->server.get()->meta.get()->offlineLimit = 1.0F;
  connection->lastSuccessfulLogon = vorn::Clock::current().now() - 2 * 86400.0;
  auto events = testsupport::EventLog::on(*depot);
  auto logon = depot->getConnectionManager(connection)->logon();
  ASSERT_TRUE(finish(logon));
  EXPECT_EQ(logon->getType(), Voucher::WARNING);
  EXPECT_EQ(connection->logonStatus.get(), LogonStatus::OFFLINE_LIMIT_EXCEEDED);
  EXPECT_EQ(events->count(Depot::DEPOT_CONNECTION_OFFLINE_LIMIT_EXCEEDED), 1);
  EXPECT_EQ(events->count(Depot::DEPOT_CONNECTION_AUTHENTICATION_FAILED), 0);
  // The lock-out is written when it comes: a process that ends without a quiesce keeps it.
  depot.reset();
  vorn::MainLoop::current().runPending();
  depot = makeDepot();
  EXPECT_EQ(depot->getConnection(connection->uuid.get())->logonStatus.get(), LogonStatus::OFFLINE_LIMIT_EXCEEDED);
  // Written as it starts, not again at each check that finds it still in force.
  ASSERT_EQ(depot->quiesce(), nullptr);
  const std::size_t writes = depot->getWriteCount();
  (void)depot->resume();
  EXPECT_EQ(depot->getWriteCount(), writes);
}

TEST_F(DepotSession, ACapabilitiesAnswerWithoutTheUserChangesNeitherItsCapabilitiesNorTheTimeOfItsLastLogon) {
  vorn::TestClock clock;
  vorn::ScopedClock clockScope{clock};
  auto connection = testsupport::account(*server, "pat", "pass-code-4");
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  auto manager = depot->getConnectionManager(connection);
  ASSERT_TRUE(finish(manager->logon()));
  ASSERT_TRUE(depot->isPasscodeRequired());
  const auto user = connection->userInfo.get();
  const double loggedOnAt = connection->lastSuccessfulLogon.get();
  clock.advance(std::chrono::hours(1));

  // A check of the session, then a logon, each answered without the user's capabilities.
  const char* withoutUser =
      R"(<?xml version="1.0" encoding="UTF-8"?><capabilitiesResponse><returnCode>0</returnCode></capabilitiesResponse>)";
  for (const bool logon : {false, true}) {
    server->misbehave("getUserCapabilities", {sampleserver::Misbehaviour::Kind::BODY, withoutUser, 1});
    auto voucher = logon ? manager->logon() : manager->getUserCapabilities();
    ASSERT_TRUE(finish(voucher));
    EXPECT_EQ(voucher->getType(), Voucher::WARNING) << logon;
    EXPECT_EQ(connection->userInfo.get(), user) << logon;
    EXPECT_TRUE(depot->isPasscodeRequired()) << logon;
    EXPECT_EQ(connection->lastSuccessfulLogon.get(), loggedOnAt) << logon;
    EXPECT_EQ(connection->logonStatus.get() == LogonStatus::LOGGEDON, !logon) << logon;
  }
}

TEST_F(DepotSession, AGuestLogsOnWithAnEmptyUserIdAndNeitherPasswordNorCredentials) {
  server->setAllowGuest(true);
  auto guest = guestAccount();
  ASSERT_EQ(depot->addConnection(guest), nullptr);
  server->clearLog();
  auto logon = depot->getConnectionManager(guest)->logon();
  ASSERT_TRUE(finish(logon));
  EXPECT_EQ(logon->getType(), Voucher::FULFILLED);
  EXPECT_EQ(guest->logonStatus.get(), LogonStatus::LOGGEDON);
  const auto exchanges = server->log();
  const auto sent =
      std::find_if(exchanges.begin(), exchanges.end(), [](const auto& exchange) { return exchange.route == "logon"; });
  ASSERT_NE(sent, exchanges.end());
  EXPECT_NE(sent->body.find("<userid></userid>"), std::string::npos) << sent->body;
  EXPECT_NE(sent->body.find("<asGuest>true</asGuest>"), std::string::npos) << sent->body;
  EXPECT_EQ(sent->body.find("<password"), std::string::npos) << sent->body;
  for (const std::string& header : sent->headers) EXPECT_NE(header.rfind("Authorization: Basic", 0), 0U) << header;
}

TEST_F(DepotSession, AConnectionAddedWithASessionTokenAdoptsIt) {
  auto connection = account(PASSWORD);
  connection->sessionToken = vorn::makeText("token-from-elsewhere");
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGON_PENDING);
  ASSERT_TRUE(vorn::MainLoop::current().runUntil(
      [&] { return connection->logonStatus.get() != LogonStatus::LOGON_PENDING; }, PATIENCE));
  const auto exchanges = server->log();
  ASSERT_FALSE(exchanges.empty());
  EXPECT_EQ(exchanges.front().route, "getUserCapabilities");
  // The token goes as the session's (the server's log shows its length only).
  EXPECT_TRUE(std::any_of(exchanges.front().headers.begin(), exchanges.front().headers.end(),
                          [](const std::string& header) { return header == "Authorization: QOVREST [20]"; }));
  // The host reads the same header from the connection's manager.
  auto headers = depot->getConnectionManager(connection)->getAuthorizationHeaders();
  ASSERT_TRUE(headers);
  ASSERT_EQ(headers->size(), 1U);
  EXPECT_EQ(*headers->front(), "Authorization: QOVREST token-from-elsewhere");
}

TEST_F(DepotSession, AConnectionRemovedAsItIsAddedAdoptsNoSessionAndSendsItsTokenNowhere) {
  // The host removes the connection from the listener of its addition.
  struct Remover : vorn::EventDispatcher {
    std::weak_ptr<Depot> depot;
    std::shared_ptr<TransportWarning> removal;
    int calls = 0;
    void onEvent(std::shared_ptr<vorn::PortableEvent> event) {
      ++calls;
      auto added = std::dynamic_pointer_cast<DepotEvent>(event);
      auto connection = added ? std::dynamic_pointer_cast<Connection>(added->getAssociatedModel()) : nullptr;
      if (auto held = depot.lock(); held && connection) removal = held->removeConnection(connection);
    }
    unsigned getWrapperTypeId() const override { return 0; }
  };
  auto remover = std::make_shared<Remover>();
  remover->depot = depot;
  depot->addEventListener(Depot::DEPOT_CONNECTION_ADDED,
                          vorn::EventCallback<Remover>::create(remover, &Remover::onEvent));
  auto connection = account(PASSWORD);
  connection->sessionToken = vorn::makeText("token-from-elsewhere");
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  ASSERT_EQ(remover->calls, 1);
  EXPECT_EQ(remover->removal, nullptr);
  EXPECT_FALSE(depot->getConnection(connection->uuid.get()));
  // Nothing waits on the removed account's behalf.
  EXPECT_NE(connection->logonStatus.get(), LogonStatus::LOGON_PENDING);
  EXPECT_EQ(depot->getStatus(), DepotStatus::IDLE);

  // The account added again, without token, logs on: the token went nowhere before it.
  remover->depot.reset();
  auto again = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(again), nullptr);
  ASSERT_TRUE(finish(depot->getConnectionManager(again)->logon()));
  const auto exchanges = server->log();
  ASSERT_FALSE(exchanges.empty());
  EXPECT_EQ(exchanges.front().route, "logon");
  for (const auto& exchange : exchanges)
    for (const std::string& header : exchange.headers)
      EXPECT_NE(header, "Authorization: QOVREST [20]") << exchange.route;
}

TEST_F(DepotSession, ALogonAsksTheStoreOnlyForAPasswordTheConnectionDoesNotHold) {
  auto connection = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  // The entry leaves the store (the user tidies the keyring, say) while the connection
  // still holds the password: that one logs on.
  ASSERT_TRUE(
      passwords.deletePassword(depot->getConfiguration()->passwordKeyChainGroup.get(), connection->passwordKey.get()));
  auto logon = depot->getConnectionManager(connection)->logon();
  ASSERT_TRUE(finish(logon));
  EXPECT_EQ(logon->getType(), Voucher::FULFILLED);
  EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDON);
}

TEST_F(DepotSession, AClearedSessionLeavesNoTokenAndTheNextRequestWaitsForANewLogon) {
  auto connection = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  auto manager = depot->getConnectionManager(connection);
  ASSERT_TRUE(finish(manager->logon()));
  ASSERT_TRUE(finish(manager->initializeSession(manager->getRelay()->getSessionToken())));
  ASSERT_TRUE(connection->sessionToken.get());
  manager->clearSessionToken();
  EXPECT_FALSE(connection->sessionToken.get());
  EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDOFF);
  server->clearLog();
  auto probe = ProbeManager::create(connection, depot);
  auto listing = probe->listFolder("/Sales");
  ASSERT_TRUE(finish(listing));
  EXPECT_EQ(listing->getType(), Voucher::FULFILLED);
  const auto routes = routesSent();
  ASSERT_FALSE(routes.empty());
  EXPECT_EQ(routes.front(), "logon") << testing::PrintToString(routes);
}

TEST_F(DepotSession, TheServerConfigurationIsAskedOnlyOnAPortInRange) {
  auto connection = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  auto manager = depot->getConnectionManager(connection);
  for (int port : {65536, -1}) {
    connection->server.get()->port = port;
    auto refused = manager->getServerConfig();
    EXPECT_EQ(refused->getType(), Voucher::WARNING) << port;
    ASSERT_TRUE(refused->getWarning()) << port;
    EXPECT_EQ(refused->getWarning()->getWarningType(), TransportWarning::SERVER_UNAVAILABLE) << port;
  }
  connection->server.get()->port = 65535;
  auto asked = manager->getServerConfig();
  EXPECT_EQ(asked->getType(), Voucher::ISSUED);
  ASSERT_TRUE(finish(asked));
}

TEST_F(DepotSession, WithoutAutoConnectARequestAfterAQuiesceRevalidatesTheSessionOnce) {
  auto connection = account(PASSWORD);
  ASSERT_TRUE(finish(addWithoutAutoConnect(connection)->logon()));
  ASSERT_EQ(depot->quiesce(), nullptr);
  ASSERT_EQ(depot->resume(), nullptr);
  ASSERT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDON);
  server->clearLog();
  auto probe = ProbeManager::create(connection, depot);
  auto listing = probe->listFolder("/Sales");
  ASSERT_TRUE(finish(listing));
  EXPECT_EQ(listing->getType(), Voucher::FULFILLED);
  const auto routes = routesSent();
  EXPECT_EQ(std::count(routes.begin(), routes.end(), "getUserCapabilities"), 1) << testing::PrintToString(routes);
  EXPECT_EQ(std::count(routes.begin(), routes.end(), "logon"), 0) << testing::PrintToString(routes);
}

// Without auto-connect, a quiesce during a configuration query of a logged-on connection
// holds the relay until a check of the session lets it go, whichever reaches the main
// thread first: the query's end or the host's resume.
enum class QueryEnd { BEFORE_THE_RESUME, CANCELLED_AFTER_THE_RESUME, ANSWERED_AFTER_THE_RESUME };

class QuiesceDuringAConfigurationQuery : public DepotSession, public testing::WithParamInterface<QueryEnd> {};

TEST_P(QuiesceDuringAConfigurationQuery, StillHasTheNextRequestCheckTheSession) {
  const QueryEnd end = GetParam();
  auto connection = account(PASSWORD);
  auto manager = addWithoutAutoConnect(connection);
  ASSERT_TRUE(finish(manager->logon()));
  server->holdRoute("getServerConfig");
  auto configuration = manager->getServerConfig();
  ASSERT_TRUE(testsupport::runUntilHeld(*server, "getServerConfig", 1, PATIENCE));
  if (end == QueryEnd::ANSWERED_AFTER_THE_RESUME) {
    // The answer is read and its end posted, but not yet handled, when the quiesce comes.
    // What the logon left goes first, so that the next step read is the answer: its record
    // of the server log, which may still be at the server when the queue and the loop are
    // quiet, ends with its answer read and handled.
    ASSERT_TRUE(vorn::MainLoop::current().runUntil([&] { return manager->getOpenCommitmentCount() == 1; }, PATIENCE));
    testsupport::settle(*depot->getConnectionQueue(connection));
    ASSERT_NO_FATAL_FAILURE(testsupport::readWithoutHandling(*depot->getConnectionQueue(connection),
                                                             [&] { server->release("getServerConfig"); }));
  }
  ASSERT_EQ(depot->quiesce(), nullptr);
  if (end != QueryEnd::BEFORE_THE_RESUME) {
    ASSERT_FALSE(configuration->isCompleted());
    ASSERT_EQ(depot->resume(), nullptr);
  }
  ASSERT_TRUE(finish(configuration));
  EXPECT_EQ(configuration->getType(),
            end == QueryEnd::ANSWERED_AFTER_THE_RESUME ? Voucher::FULFILLED : Voucher::CANCELLED);
  server->release("getServerConfig");
  if (end == QueryEnd::BEFORE_THE_RESUME) {
    ASSERT_EQ(depot->resume(), nullptr);
  }
  ASSERT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDON);
  server->clearLog();
  auto probe = ProbeManager::create(connection, depot);
  auto listing = probe->listFolder("/Sales");
  ASSERT_TRUE(finish(listing));
  EXPECT_EQ(listing->getType(), Voucher::FULFILLED);
  EXPECT_EQ(routesSent(), (std::vector<std::string>{"getUserCapabilities", "getFolderContent"}));
}

INSTANTIATE_TEST_SUITE_P(DepotSession, QuiesceDuringAConfigurationQuery,
                         testing::Values(QueryEnd::BEFORE_THE_RESUME, QueryEnd::CANCELLED_AFTER_THE_RESUME,
                                         QueryEnd::ANSWERED_AFTER_THE_RESUME),
                         [](const testing::TestParamInfo<QueryEnd>& info) {
                           switch (info.param) {
                             case QueryEnd::BEFORE_THE_RESUME:
                               return "EndedBeforeTheResume";
                             case QueryEnd::CANCELLED_AFTER_THE_RESUME:
                               return "CancelledAfterTheResume";
                             case QueryEnd::ANSWERED_AFTER_THE_RESUME:
                               return "AnsweredAfterTheResume";
                           }
                           return "";
                         });

// A quiesce of the connection manager alone logs nothing off; with auto-connect the next
// request has the session checked, and goes once the check has ended, whatever its answer.
TEST_F(DepotSession, WithAutoConnectARequestAfterAQuiesceOfTheConnectionManagerAloneEnds) {
  for (const bool sessionEnded : {false, true}) {
    SCOPED_TRACE(sessionEnded ? "the server ended the session" : "the session stands");
    auto connection = account(PASSWORD);
    ASSERT_EQ(depot->addConnection(connection), nullptr);
    auto manager = depot->getConnectionManager(connection);
    ASSERT_TRUE(finish(manager->logon()));
    ASSERT_EQ(manager->quiesce(), nullptr);
    if (sessionEnded) server->endSessions();
    server->clearLog();
    auto probe = ProbeManager::create(connection, depot);
    auto listing = probe->listFolder("/Sales");
    ASSERT_TRUE(finish(listing));
    EXPECT_EQ(listing->getType(), sessionEnded ? Voucher::WARNING : Voucher::FULFILLED);
    EXPECT_EQ(routesSent(), (std::vector<std::string>{"getUserCapabilities", "getFolderContent"}));
    ASSERT_NO_FATAL_FAILURE(removeAndAwaitItsLogoff(connection));
  }
}

// Without auto-connect a failed check of a logged-on connection's session changes neither
// the status nor the relay: what it held back waits for the host's own logon, and goes
// with it.
TEST_F(DepotSession, WithoutAutoConnectAFailedSessionCheckLeavesTheRequestWaitingForTheHostsLogon) {
  auto connection = account(PASSWORD);
  auto manager = addWithoutAutoConnect(connection);
  ASSERT_NO_FATAL_FAILURE(logOnAndLoseTheSessionOverAQuiesce(*manager));
  server->clearLog();

  auto probe = ProbeManager::create(connection, depot);
  auto listing = probe->listFolder("/Sales");
  auto events = testsupport::EventLog::on(*listing);
  // The listing waits in the relay and has started a check; the host's own check goes
  // after that one, so once it has ended, so has the first.
  ASSERT_TRUE(
      vorn::MainLoop::current().runUntil([&] { return manager->getRelay()->getOrdinaryQueueLength() == 1; }, PATIENCE));
  auto check = manager->getUserCapabilities();
  ASSERT_TRUE(finish(check));
  EXPECT_EQ(check->getType(), Voucher::WARNING);
  vorn::MainLoop::current().runPending();
  EXPECT_FALSE(listing->isCompleted());
  EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDON);
  EXPECT_EQ(manager->getRelay()->getOrdinaryQueueLength(), 1u);

  ASSERT_TRUE(finish(manager->logon()));
  ASSERT_TRUE(finish(listing));
  vorn::MainLoop::current().runPending();
  EXPECT_EQ(events->types, std::vector<int>{Voucher::FULFILLED});
  const auto routes = routesSent();
  EXPECT_EQ(std::count(routes.begin(), routes.end(), "getFolderContent"), 1) << testing::PrintToString(routes);
}

TEST_F(DepotSession, RemovingALoggedOnConnectionLogsItOffAndLeavesNoFileBehind) {
  auto connection = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  auto logon = depot->getConnectionManager(connection)->logon();
  ASSERT_TRUE(finish(logon));
  ASSERT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDON);
  const std::string folder = *depot->getConnectionManager(connection)->getConnectionSubdirectoryPath();
  ASSERT_EQ(depot->removeConnection(connection), nullptr);
  // The server logs its answer before the answer reaches the depot: wait until the depot
  // has taken it in too.
  EXPECT_TRUE(vorn::MainLoop::current().runUntil(
      [&] {
        auto log = server->log();
        return !log.empty() && log.back().route == "logoff" && log.back().status != 0 &&
               connection->logonStatus.get() == LogonStatus::LOGGEDOFF;
      },
      PATIENCE));
  vorn::MainLoop::current().runPending();
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_FALSE(depot->getAllConnections() && !depot->getAllConnections()->empty());
  EXPECT_EQ(depot->getStatus(), DepotStatus::IDLE);
}

TEST_F(DepotSession, AConnectionRemovedAsItsLogonEndsIsLoggedOffAndToldNothingMore) {
  // The host removes the connection from the listener of its logon's voucher.
  struct Remover : vorn::EventDispatcher {
    std::shared_ptr<Depot> depot;
    std::shared_ptr<Connection> connection;
    std::shared_ptr<TransportWarning> removal;
    int calls = 0;
    void onEvent(std::shared_ptr<vorn::PortableEvent>) {
      ++calls;
      removal = depot->removeConnection(connection);
    }
    unsigned getWrapperTypeId() const override { return 0; }
  };
  auto connection = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  auto manager = depot->getConnectionManager(connection);
  const std::string folder = *manager->getConnectionSubdirectoryPath();
  auto remover = std::make_shared<Remover>();
  remover->depot = depot;
  remover->connection = connection;
  server->clearLog();
  auto logon = manager->logon();
  logon->addEventListener(vorn::EventDispatcher::ALL, vorn::EventCallback<Remover>::create(remover, &Remover::onEvent));
  ASSERT_TRUE(finish(logon));
  EXPECT_EQ(logon->getType(), Voucher::FULFILLED);
  EXPECT_EQ(remover->calls, 1);
  EXPECT_EQ(remover->removal, nullptr);
  remover->depot.reset();
  EXPECT_TRUE(vorn::MainLoop::current().runUntil(
      [&] {
        auto log = server->log();
        return !log.empty() && log.back().route == "logoff" && log.back().status != 0 &&
               connection->logonStatus.get() == LogonStatus::LOGGEDOFF;
      },
      PATIENCE));
  vorn::MainLoop::current().runPending();
  // The removed account is logged off, and neither logged on again nor heard of.
  EXPECT_EQ(routesSent(), (std::vector<std::string>{"logon", "getUserCapabilities", "logoff"}));
  EXPECT_TRUE(server->serverLog().empty());
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(manager->getOpenCommitmentCount(), 0U);
  EXPECT_EQ(depot->getStatus(), DepotStatus::IDLE);
}

TEST_F(DepotSession, ALogoffOrAClearedSessionFromTheLogonsListenerIsNotUndoneByALogonOfTheLibrarysOwn) {
  // The host ends the session from the listener of the logon's voucher.
  struct EndsSession : vorn::EventDispatcher {
    std::weak_ptr<ConnectionManager> manager;
    bool logsOff = false;
    std::shared_ptr<Voucher> logoff;
    void onEvent(std::shared_ptr<vorn::PortableEvent>) {
      auto held = manager.lock();
      if (!held) return;
      if (logsOff)
        logoff = held->logoff();
      else
        held->clearSessionToken();
    }
    unsigned getWrapperTypeId() const override { return 0; }
  };
  for (const bool logsOff : {true, false}) {
    SCOPED_TRACE(logsOff ? "logoff" : "cleared session");
    auto connection = account(PASSWORD);
    ASSERT_EQ(depot->addConnection(connection), nullptr);
    auto manager = depot->getConnectionManager(connection);
    auto listener = std::make_shared<EndsSession>();
    listener->manager = manager;
    listener->logsOff = logsOff;
    server->clearLog();
    auto logon = manager->logon();
    logon->addEventListener(vorn::EventDispatcher::ALL,
                            vorn::EventCallback<EndsSession>::create(listener, &EndsSession::onEvent));
    ASSERT_TRUE(finish(logon));
    EXPECT_EQ(logon->getType(), Voucher::FULFILLED);
    if (logsOff) {
      ASSERT_TRUE(finish(listener->logoff));
    }
    ASSERT_TRUE(vorn::MainLoop::current().runUntil([&] { return manager->getOpenCommitmentCount() == 0; }, PATIENCE));
    vorn::MainLoop::current().runPending();
    const std::vector<std::string> expected = logsOff
                                                  ? std::vector<std::string>{"logon", "getUserCapabilities", "logoff"}
                                                  : std::vector<std::string>{"logon", "getUserCapabilities"};
    EXPECT_EQ(routesSent(), expected);
    EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDOFF);
    ASSERT_EQ(depot->removeConnection(connection), nullptr);
    vorn::MainLoop::current().runPending();
  }
}

TEST_F(DepotSession, ARequestAfterTheLogonsListenerClearedTheSessionOrQuiescedWaitsForTheNextLogon) {
  struct EndsSession : vorn::EventDispatcher {
    std::weak_ptr<Depot> depot;
    std::weak_ptr<ConnectionManager> manager;
    bool quiesces = false;
    void onEvent(std::shared_ptr<vorn::PortableEvent>) {
      auto held = manager.lock();
      auto heldDepot = depot.lock();
      if (!held || !heldDepot) return;
      if (quiesces)
        (void)heldDepot->quiesce();
      else
        held->clearSessionToken();
    }
    unsigned getWrapperTypeId() const override { return 0; }
  };
  for (const bool quiesces : {false, true}) {
    SCOPED_TRACE(quiesces ? "quiesced" : "cleared session");
    auto connection = account(PASSWORD);
    auto manager = addWithoutAutoConnect(connection);
    auto listener = std::make_shared<EndsSession>();
    listener->depot = depot;
    listener->manager = manager;
    listener->quiesces = quiesces;
    auto logon = manager->logon();
    logon->addEventListener(vorn::EventDispatcher::ALL,
                            vorn::EventCallback<EndsSession>::create(listener, &EndsSession::onEvent));
    ASSERT_TRUE(finish(logon));
    vorn::MainLoop::current().runPending();
    if (quiesces) {
      ASSERT_EQ(depot->resume(), nullptr);
    }
    server->clearLog();
    // Without a session the request is held until the host logs on again, and then goes
    // with the new session; after a quiesce, until a check finds the session good.
    auto probe = ProbeManager::create(connection, depot);
    auto listing = probe->listFolder("/Sales");
    if (!quiesces) {
      ASSERT_TRUE(finish(manager->logon()));
    }
    ASSERT_TRUE(finish(listing));
    EXPECT_EQ(listing->getType(), Voucher::FULFILLED) << listing->getWarning()->getWarningType();
    const std::vector<std::string> expected =
        quiesces ? std::vector<std::string>{"getUserCapabilities", "getFolderContent"}
                 : std::vector<std::string>{"logon", "getUserCapabilities", "getFolderContent"};
    EXPECT_EQ(routesSent(), expected);
    ASSERT_EQ(depot->removeConnection(connection), nullptr);
    vorn::MainLoop::current().runPending();
  }
}

// A second removal while the first one's logoff is on its way finds nothing to remove:
// it logs off nothing more, and the first logoff still ends and takes the queue with it.
TEST_F(DepotSession, RemovingAConnectionAgainWhileItsLogoffIsOnItsWayFindsNothingAndSendsNothing) {
  auto connection = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  ASSERT_TRUE(finish(depot->getConnectionManager(connection)->logon()));
  auto folders = depot->getFolderManager(connection);
  const std::string folder = *depot->getConnectionManager(connection)->getConnectionSubdirectoryPath();
  auto events = testsupport::EventLog::on(*depot);
  server->clearLog();
  server->holdRoute("logoff");
  ASSERT_EQ(depot->removeConnection(connection), nullptr);
  ASSERT_TRUE(testsupport::runUntilHeld(*server, "logoff", 1, PATIENCE));
  std::shared_ptr<TransportWarning> again = depot->removeConnection(connection);
  EXPECT_EQ(again ? again->getWarningType() : 0, TransportWarning::RESOURCE_NOT_FOUND);
  server->release("logoff");
  // The server logs its answer before the answer reaches the depot: wait until the depot
  // has taken it in too.
  EXPECT_TRUE(vorn::MainLoop::current().runUntil(
      [&] {
        auto log = server->log();
        return !log.empty() && log.back().route == "logoff" && log.back().status != 0 &&
               connection->logonStatus.get() == LogonStatus::LOGGEDOFF;
      },
      PATIENCE));
  vorn::MainLoop::current().runPending();
  // The manager the host kept still answers, though its connection is gone.
  auto listing = folders->getFolderContent(folders->getRootFolder());
  EXPECT_TRUE(finish(listing));
  EXPECT_EQ(routesSent(), std::vector<std::string>{"logoff"});
  EXPECT_EQ(events->count(Depot::DEPOT_CONNECTION_REMOVED), 1);
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_FALSE(depot->getAllConnections() && !depot->getAllConnections()->empty());
  EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDOFF);
  EXPECT_EQ(depot->getStatus(), DepotStatus::IDLE);
}

// The same object added again while its removal's logoff is still on its way is a new
// account of the depot: it logs on for itself, and the old logoff's end neither logs it
// off nor takes its queue from its requests.
TEST_F(DepotSession, AConnectionAddedAgainWhileItsRemovalsLogoffIsOnItsWayWorksOnItsOwn) {
  auto connection = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  ASSERT_TRUE(finish(depot->getConnectionManager(connection)->logon()));
  server->holdRoute("logoff");
  ASSERT_EQ(depot->removeConnection(connection), nullptr);
  ASSERT_TRUE(testsupport::runUntilHeld(*server, "logoff", 1, PATIENCE));
  connection->password = vorn::makeText(PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  auto manager = depot->getConnectionManager(connection);
  ASSERT_TRUE(manager);
  ASSERT_TRUE(finish(manager->logon()));
  ASSERT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDON);
  server->holdRoute("getFolderContent");
  auto folders = depot->getFolderManager(connection);
  auto listing = folders->getFolderContent(folders->getRootFolder());
  ASSERT_TRUE(testsupport::runUntilHeld(*server, "getFolderContent", 1, PATIENCE));
  server->release("logoff");
  EXPECT_TRUE(vorn::MainLoop::current().runUntil(
      [&] {
        auto log = server->log();
        return std::any_of(log.begin(), log.end(),
                           [](const auto& exchange) { return exchange.route == "logoff" && exchange.status != 0; });
      },
      PATIENCE));
  vorn::MainLoop::current().runPending();
  server->release("getFolderContent");
  ASSERT_TRUE(finish(listing));
  EXPECT_EQ(listing->getType(), Voucher::FULFILLED);
  EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDON);
  auto again = folders->getFolderContent(folders->getRootFolder());
  ASSERT_TRUE(finish(again));
  EXPECT_EQ(again->getType(), Voucher::FULFILLED);
  EXPECT_EQ(depot->getConnection(connection->uuid.get()), connection);
}

TEST_F(DepotSession, AManagerKeptPastItsConnectionsRemovalSavesNothingIntoTheDeletedFolder) {
  auto connection = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  auto kept = depot->getConnectionManager(connection);
  const std::filesystem::path folder = *kept->getConnectionSubdirectoryPath();
  ASSERT_EQ(depot->removeConnection(connection), nullptr);
  // The password went with the connection, so the record waits for a logon that fails as
  // unauthorized, a failure worth a retry for a manager still serving.
  auto record = kept->log(vorn::makeText("a record after the removal"));
  ASSERT_TRUE(finish(record));
  ASSERT_EQ(record->getType(), Voucher::WARNING);
  EXPECT_EQ(record->getWarning()->getWarningType(), TransportWarning::UNAUTHORIZED);
  vorn::MainLoop::current().runPending();
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(DepotSession, AnOperationOfAKeptManagerEndsOnceWhenItsConnectionIsRemoved) {
  auto connection = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  auto folders = depot->getFolderManager(connection);
  auto listing = folders->getFolderContent(folders->getRootFolder());
  auto events = testsupport::EventLog::on(*listing);
  ASSERT_EQ(depot->removeConnection(connection), nullptr);
  // No logoff keeps the connection's queue: the listing went with it, and ends here
  // rather than never, though the host still holds its manager.
  ASSERT_TRUE(listing->isCompleted());
  EXPECT_EQ(listing->getType(), Voucher::CANCELLED);
  EXPECT_EQ(listing->getWarning()->getWarningType(), TransportWarning::SYSTEM_QUIESCED);
  vorn::MainLoop::current().runPending();
  EXPECT_EQ(events->types, std::vector<int>{Voucher::CANCELLED});
}

TEST_F(DepotSession, ALogoffRefusedAtOnceLeavesTheConnectionLoggedOffNotPending) {
  auto connection = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  auto kept = depot->getConnectionManager(connection);
  ASSERT_TRUE(finish(kept->logon()));
  ASSERT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDON);
  // The host holds the manager past its depot: nothing can take the logoff any more.
  depot.reset();
  vorn::MainLoop::current().runPending();
  std::shared_ptr<Voucher> logoff = kept->logoff();
  ASSERT_TRUE(logoff->isCompleted());
  EXPECT_EQ(logoff->getType(), Voucher::WARNING);
  EXPECT_EQ(logoff->getWarning()->getWarningType(), TransportWarning::SYSTEM_QUIESCED);
  EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDOFF);
}

TEST_F(DepotSession, AServerLogRecordThatFailedForAnOutsideCauseGoesAfterTheNextLogonEvenAcrossARestart) {
  constexpr const char* RECORD = "test-device-1,MAI,/Sales/Q1,kept for later,ann";
  auto connection = account("wrong");
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  auto manager = depot->getConnectionManager(connection);
  const std::filesystem::path pending = pendingFileOf(*manager);
  auto record = manager->log(vorn::makeText(RECORD));
  ASSERT_TRUE(finish(record));
  ASSERT_EQ(record->getType(), Voucher::WARNING);
  EXPECT_EQ(record->getWarning()->getWarningType(), TransportWarning::UNAUTHORIZED);
  EXPECT_EQ(connection->logonStatus.get(), LogonStatus::AUTHENTICATION_FAILED);
  EXPECT_TRUE(std::filesystem::exists(pending));
  ASSERT_EQ(depot->quiesce(), nullptr);

  auto restored = restarted(*connection);
  ASSERT_TRUE(restored);
  ASSERT_EQ(depot->editConnectionPassword(restored, vorn::makeText(PASSWORD)), nullptr);
  ASSERT_TRUE(finish(depot->getConnectionManager(restored)->logon()));
  ASSERT_EQ(restored->logonStatus.get(), LogonStatus::LOGGEDON);
  EXPECT_TRUE(serverHears(RECORD));
  vorn::MainLoop::current().runPending();
  EXPECT_FALSE(std::filesystem::exists(pending));
}

TEST_F(DepotSession, AServerLogRecordFromAnEditedFileGoesToTheServerAndItsAnswerToNoFile) {
  constexpr const char* RECORD = "test-device-1,MAI,/Sales/Q1,from an edited file,ann";
  // The record names a file for the answer, once as an attribute and once as an element.
  const std::string outside = (root / "outside.txt").string();
  std::filesystem::path pending;
  auto restored = restoredWithPendingFile(
      "<CacheRoot><pendingRequests><logMessageRequestArray directDownloadPath=\"" + outside +
          "\"><directDownloadPath>" + outside + "</directDownloadPath><logMessageRequest>" + RECORD +
          "</logMessageRequest></logMessageRequestArray></pendingRequests></CacheRoot>",
      pending);
  ASSERT_TRUE(restored);
  auto manager = depot->getConnectionManager(restored);
  ASSERT_TRUE(finish(manager->logon()));
  EXPECT_TRUE(serverHears(RECORD));
  // Once the record's answer has been taken in, any file it went to is there.
  ASSERT_TRUE(vorn::MainLoop::current().runUntil([&] { return manager->getOpenCommitmentCount() == 0; }, PATIENCE));
  EXPECT_FALSE(std::filesystem::exists(outside));
  EXPECT_FALSE(std::filesystem::exists(pending));
}

TEST_F(DepotSession, OnlyServerLogRecordsOfAnEditedPendingFileAreSentAgain) {
  constexpr const char* RECORD = "test-device-1,MAI,/Sales/Q1,beside other requests,ann";
  // Beside the record, the file asks for a logon of another account, a logoff and a
  // download: none of them is a line of the server log, the only thing ever kept there.
  std::filesystem::path pending;
  auto restored = restoredWithPendingFile(
      "<CacheRoot><pendingRequests><logonRequest><userId>mallory</userId><password>guessed</password>"
      "<deviceId>test-device-1</deviceId></logonRequest><LogoffRequest/><FileDownloadRequest><url>" +
          server->origin() + "/elsewhere</url></FileDownloadRequest><logMessageRequestArray><logMessageRequest>" +
          RECORD + "</logMessageRequest></logMessageRequestArray></pendingRequests></CacheRoot>",
      pending);
  ASSERT_TRUE(restored);
  auto manager = depot->getConnectionManager(restored);
  server->clearLog();
  ASSERT_TRUE(finish(manager->logon()));
  EXPECT_TRUE(serverHears(RECORD));
  ASSERT_TRUE(vorn::MainLoop::current().runUntil([&] { return manager->getOpenCommitmentCount() == 0; }, PATIENCE));
  vorn::MainLoop::current().runPending();
  EXPECT_EQ(routesSent(), (std::vector<std::string>{"logon", "getUserCapabilities"}));
  EXPECT_EQ(restored->logonStatus.get(), LogonStatus::LOGGEDON);
  auto probe = ProbeManager::create(restored, depot);
  auto listing = probe->listFolder("/Sales");
  ASSERT_TRUE(finish(listing));
  EXPECT_EQ(listing->getType(), Voucher::FULFILLED);
  EXPECT_FALSE(std::filesystem::exists(pending));
}

TEST_F(DepotSession, AServerLogRecordThatAQuiesceStoppedBeforeItWentIsKeptForTheNextLogon) {
  constexpr const char* RECORD = "test-device-1,MAI,/Sales/Q1,stopped by a quiesce,ann";
  auto connection = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  auto manager = depot->getConnectionManager(connection);
  const std::filesystem::path pending = pendingFileOf(*manager);
  // The record waits behind the logon it started when the host quiesces the depot.
  server->holdRoute("logon");
  auto record = manager->log(vorn::makeText(RECORD));
  ASSERT_TRUE(testsupport::runUntilHeld(*server, "logon", 1, PATIENCE));
  ASSERT_EQ(depot->quiesce(), nullptr);
  ASSERT_TRUE(finish(record));
  EXPECT_EQ(record->getType(), Voucher::CANCELLED);
  EXPECT_EQ(record->getWarning()->getWarningType(), TransportWarning::SYSTEM_QUIESCED);
  EXPECT_NE(testsupport::contentsOf(pending).find(RECORD), std::string::npos);
  server->release("logon");

  auto restored = restarted(*connection);
  ASSERT_TRUE(restored);
  ASSERT_TRUE(finish(depot->getConnectionManager(restored)->logon()));
  ASSERT_EQ(restored->logonStatus.get(), LogonStatus::LOGGEDON);
  EXPECT_TRUE(serverHears(RECORD));
}

TEST_F(DepotSession, AServerLogRecordWhoseFileAFullDiskRefusedIsWrittenByTheQuiesce) {
  constexpr const char* RECORD = "test-device-1,MAI,/Sales/Q1,kept through a full disk,ann";
  auto connection = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  auto manager = depot->getConnectionManager(connection);
  const std::filesystem::path pending = pendingFileOf(*manager);
  ASSERT_TRUE(finish(manager->logon()));
  // The logon's own record has gone, so that the record below is the only one kept.
  ASSERT_TRUE(vorn::MainLoop::current().runUntil([&] { return manager->getOpenCommitmentCount() == 0; }, PATIENCE));
  server->misbehave("logMessages", sampleserver::Misbehaviour{sampleserver::Misbehaviour::Kind::STATUS_CODE, "503"});
  {
    testsupport::FileSizeLimit full(16);
    auto record = manager->log(vorn::makeText(RECORD));
    ASSERT_TRUE(finish(record));
    EXPECT_EQ(record->getType(), Voucher::WARNING);
  }
  EXPECT_FALSE(std::filesystem::exists(pending));
  server->behaveEverywhere();
  // The host's last call before it lets the depot go writes what the full disk refused.
  ASSERT_EQ(depot->quiesce(), nullptr);
  EXPECT_NE(testsupport::contentsOf(pending).find(RECORD), std::string::npos);

  auto restored = restarted(*connection);
  ASSERT_TRUE(restored);
  ASSERT_TRUE(finish(depot->getConnectionManager(restored)->logon()));
  EXPECT_TRUE(serverHears(RECORD));
}

TEST_F(DepotSession, AServerLogRecordThatAQuiesceStoppedOnAFullDiskIsWrittenByTheNextQuiesce) {
  constexpr const char* RECORD = "test-device-1,MAI,/Sales/Q1,stopped on a full disk,ann";
  auto connection = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  auto manager = depot->getConnectionManager(connection);
  const std::filesystem::path pending = pendingFileOf(*manager);
  server->holdRoute("logon");
  auto record = manager->log(vorn::makeText(RECORD));
  ASSERT_TRUE(testsupport::runUntilHeld(*server, "logon", 1, PATIENCE));
  {
    // The quiesce cancels the record and keeps it for retry, but the full disk refuses its file.
    testsupport::FileSizeLimit full(16);
    EXPECT_TRUE(depot->quiesce());  // the data's write fails as well
    ASSERT_TRUE(finish(record));
    EXPECT_EQ(record->getType(), Voucher::CANCELLED);
  }
  EXPECT_FALSE(std::filesystem::exists(pending));
  server->release("logon");
  ASSERT_EQ(depot->quiesce(), nullptr);
  EXPECT_NE(testsupport::contentsOf(pending).find(RECORD), std::string::npos);
}

TEST_F(DepotSession, AServerLogRecordIsKeptOnceThroughFailedRetriesAndOneTheServerRefusesIsDropped) {
  constexpr const char* KEPT = "test-device-1,MAI,/Sales/Q1,kept through retries,ann";
  constexpr const char* REFUSED = "test-device-1,MAI,/Sales/Q1,refused by the server,ann";
  using sampleserver::Misbehaviour;
  auto connection = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  auto manager = depot->getConnectionManager(connection);
  const std::filesystem::path pending = pendingFileOf(*manager);
  ASSERT_TRUE(finish(manager->logon()));
  // The logon's own record goes first.
  ASSERT_TRUE(vorn::MainLoop::current().runUntil([&] { return manager->getOpenCommitmentCount() == 0; }, PATIENCE));
  auto occurrences = [&](const std::string& record) {
    const std::string contents = testsupport::contentsOf(pending);
    std::size_t count = 0;
    for (std::size_t at = contents.find(record); at != std::string::npos; at = contents.find(record, at + 1)) ++count;
    return count;
  };
  auto logOnAgain = [&] {
    ASSERT_TRUE(finish(manager->logoff()));
    ASSERT_TRUE(finish(manager->logon()));
    ASSERT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDON);
    ASSERT_TRUE(vorn::MainLoop::current().runUntil([&] { return manager->getOpenCommitmentCount() == 0; }, PATIENCE));
  };

  server->misbehave("logMessages", Misbehaviour{Misbehaviour::Kind::STATUS_CODE, "400", 1});
  auto refused = manager->log(vorn::makeText(REFUSED));
  ASSERT_TRUE(finish(refused));
  ASSERT_TRUE(refused->getWarning()) << refused->getType();
  EXPECT_EQ(refused->getWarning()->getWarningType(), TransportWarning::INVALID_ARGUMENTS);
  EXPECT_EQ(occurrences(REFUSED), 0U);

  server->misbehave("logMessages", Misbehaviour{Misbehaviour::Kind::STATUS_CODE, "503"});
  auto kept = manager->log(vorn::makeText(KEPT));
  ASSERT_TRUE(finish(kept));
  ASSERT_TRUE(kept->getWarning()) << kept->getType();
  EXPECT_EQ(kept->getWarning()->getWarningType(), TransportWarning::SERVER_UNAVAILABLE);
  EXPECT_EQ(occurrences(KEPT), 1U);
  // The retry after the next logon fails too (the logon's own record with it): the record
  // stays, once.
  logOnAgain();
  EXPECT_EQ(occurrences(KEPT), 1U);
  server->behave("logMessages");
  // Across a restart, the next logon sends it, once.
  ASSERT_EQ(depot->quiesce(), nullptr);
  depot = makeDepot();
  connection = depot->getConnection(connection->uuid.get());
  ASSERT_TRUE(connection);
  manager = depot->getConnectionManager(connection);
  ASSERT_TRUE(finish(manager->logon()));
  EXPECT_TRUE(serverHears(KEPT));
  // The logon's own record may still be on its way: a logoff now would end the session it
  // goes in, and the record, refused, would wait in the file for the logon after next.
  ASSERT_TRUE(vorn::MainLoop::current().runUntil([&] { return manager->getOpenCommitmentCount() == 0; }, PATIENCE));
  logOnAgain();
  const auto lines = server->serverLog();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), KEPT), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), REFUSED), 0);
  // The retry took every kept record out of the file, and none has failed since.
  EXPECT_FALSE(std::filesystem::exists(pending));
}

TEST_F(DepotSession, AServerLogRecordThatALogoffOvertookIsKeptAndGoesOnceAfterTheNextLogon) {
  constexpr const char* RECORD = "test-device-1,MAI,/Sales/Q1,overtaken by a logoff,ann";
  auto connection = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  auto manager = depot->getConnectionManager(connection);
  const std::filesystem::path pending = pendingFileOf(*manager);
  auto settle = [&] {
    return vorn::MainLoop::current().runUntil([&] { return manager->getOpenCommitmentCount() == 0; }, PATIENCE);
  };
  ASSERT_TRUE(finish(manager->logon()));
  ASSERT_TRUE(settle());
  // The record went in the session, but the server reads it only after the host's logoff
  // ended that session: it refuses it, and the record has not reached its log.
  server->holdRoute("logMessages");
  auto record = manager->log(vorn::makeText(RECORD));
  ASSERT_TRUE(testsupport::runUntilHeld(*server, "logMessages", 1, PATIENCE));
  ASSERT_TRUE(finish(manager->logoff()));
  server->release("logMessages");
  ASSERT_TRUE(finish(record));
  ASSERT_TRUE(record->getWarning()) << record->getType();
  EXPECT_EQ(record->getWarning()->getWarningType(), TransportWarning::UNAUTHORIZED);
  const std::string kept = testsupport::contentsOf(pending);
  ASSERT_NE(kept.find(RECORD), std::string::npos);
  EXPECT_EQ(kept.find(RECORD, kept.find(RECORD) + 1), std::string::npos);

  ASSERT_TRUE(finish(manager->logon()));
  EXPECT_TRUE(serverHears(RECORD));
  ASSERT_TRUE(settle());
  const auto lines = server->serverLog();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), RECORD), 1);
  EXPECT_FALSE(std::filesystem::exists(pending));
}

TEST_F(DepotSession, AServerLogRecordRefusedWhileQuiescedIsKeptAndGoesOnceAfterTheNextLogonEvenAcrossARestart) {
  constexpr const char* REMOVED = "test-device-1,DEL,127.0.0.1,/Sales/Q1,ann,";
  auto connection = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  auto manager = depot->getConnectionManager(connection);
  const std::filesystem::path pending = pendingFileOf(*manager);
  auto heard = [&](std::string_view head) {
    const auto lines = server->serverLog();
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(head); });
  };
  ASSERT_TRUE(finish(manager->logon()));
  auto report = Report::create();
  report->uuid = vorn::makeText("r1");
  report->connection = connection;
  auto meta = ReportMetadata::create();
  meta->location = vorn::makeText("/Sales/Q1");
  report->meta = meta;
  ASSERT_EQ(depot->addReportToCache(report), nullptr);
  ASSERT_TRUE(vorn::MainLoop::current().runUntil([&] { return heard("test-device-1,SUB,") == 1; }, PATIENCE));
  // The logon's own record has gone too, so that the removal's is the only one kept.
  ASSERT_TRUE(vorn::MainLoop::current().runUntil([&] { return manager->getOpenCommitmentCount() == 0; }, PATIENCE));

  ASSERT_EQ(depot->quiesce(), nullptr);
  // A removal is the host's to make while quiesced; its record cannot go now, and is kept
  // on disk at once, alone: a query that the quiesce refuses is no line of the log.
  auto configuration = manager->getServerConfig();
  ASSERT_TRUE(configuration->isCompleted());
  EXPECT_EQ(configuration->getWarning()->getWarningType(), TransportWarning::SYSTEM_QUIESCED);
  ASSERT_EQ(depot->removeReport(report), nullptr);
  const std::string kept = testsupport::contentsOf(pending);
  ASSERT_NE(kept.find(REMOVED), std::string::npos) << everyFile();
  EXPECT_EQ(kept.find("<logMessageRequestArray", kept.find("<logMessageRequestArray") + 1), std::string::npos) << kept;
  EXPECT_EQ(kept.find("erverConfig"), std::string::npos) << kept;
  ASSERT_EQ(depot->quiesce(), nullptr);

  auto restored = restarted(*connection);
  ASSERT_TRUE(restored);
  manager = depot->getConnectionManager(restored);
  ASSERT_TRUE(finish(manager->logon()));
  ASSERT_TRUE(vorn::MainLoop::current().runUntil([&] { return heard(REMOVED) == 1; }, PATIENCE));
  ASSERT_TRUE(vorn::MainLoop::current().runUntil([&] { return manager->getOpenCommitmentCount() == 0; }, PATIENCE));
  // Once sent it is gone from the file, and the logon after next sends it no more.
  EXPECT_FALSE(std::filesystem::exists(pending));
  ASSERT_TRUE(finish(manager->logoff()));
  ASSERT_TRUE(finish(manager->logon()));
  ASSERT_TRUE(vorn::MainLoop::current().runUntil([&] { return manager->getOpenCommitmentCount() == 0; }, PATIENCE));
  EXPECT_EQ(heard(REMOVED), 1);
}

TEST_F(DepotSession, AServerLogRecordRefusedForALockOutIsKeptOnlyWhenTheCauseCanPass) {
  constexpr const char* RECORD = "test-device-1,MAI,/Sales/Q1,refused at once,ann";
  auto connection = account("wrong");
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  auto manager = depot->getConnectionManager(connection);
  const std::filesystem::path pending = pendingFileOf(*manager);
  auto logRefused = [&](int warning) {
    auto record = manager->log(vorn::makeText(RECORD));
    EXPECT_TRUE(record->isCompleted());
    EXPECT_EQ(record->getType(), Voucher::WARNING);
    EXPECT_EQ(record->getWarning()->getWarningType(), warning);
  };
  // A barred connection stays barred: nothing it refuses is kept.
  connection->logonStatus = LogonStatus::BLACKLISTED;
  logRefused(TransportWarning::BLACKLISTED);
  EXPECT_FALSE(std::filesystem::exists(pending));
  connection->logonStatus = LogonStatus::LOGGEDOFF;

  // A wrong password lasts until the host gives the right one.
  ASSERT_TRUE(finish(manager->logon()));
  ASSERT_EQ(connection->logonStatus.get(), LogonStatus::AUTHENTICATION_FAILED);
  logRefused(TransportWarning::UNAUTHORIZED);
  const std::string kept = testsupport::contentsOf(pending);
  ASSERT_NE(kept.find(RECORD), std::string::npos) << everyFile();
  EXPECT_EQ(kept.find(RECORD, kept.find(RECORD) + 1), std::string::npos) << kept;

  ASSERT_EQ(depot->editConnectionPassword(connection, vorn::makeText(PASSWORD)), nullptr);
  ASSERT_TRUE(finish(manager->logon()));
  ASSERT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDON);
  ASSERT_TRUE(vorn::MainLoop::current().runUntil([&] { return manager->getOpenCommitmentCount() == 0; }, PATIENCE));
  const auto lines = server->serverLog();
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(RECORD); }), 1);
  EXPECT_FALSE(std::filesystem::exists(pending));
}

TEST_F(DepotSession, AServerLogRecordKeptBesideACopyOfTheConnectionGoesOnceAndACopysFailedRecordIsKept) {
  constexpr const char* KEPT = "test-device-1,MAI,/Sales/Q1,kept before the copy,ann";
  constexpr const char* FROM_COPY = "test-device-1,MAI,/Sales/Q1,failed through the copy,ann";
  using sampleserver::Misbehaviour;
  auto connection = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  auto manager = depot->getConnectionManager(connection);
  const std::filesystem::path pending = pendingFileOf(*manager);
  auto settle = [&](ConnectionManager& each) {
    return vorn::MainLoop::current().runUntil([&] { return each.getOpenCommitmentCount() == 0; }, PATIENCE);
  };
  ASSERT_TRUE(finish(manager->logon()));
  ASSERT_TRUE(settle(*manager));
  server->misbehave("logMessages", Misbehaviour{Misbehaviour::Kind::STATUS_CODE, "503", 1});
  ASSERT_TRUE(finish(manager->log(vorn::makeText(KEPT))));
  ASSERT_NE(testsupport::contentsOf(pending).find(KEPT), std::string::npos);

  // A copy the host holds (the same uuid, another object) has a manager of its own over
  // the same folder: its logon sends nothing the other one keeps, and what fails through
  // it is kept beside that.
  auto copy = account(PASSWORD);
  copy->uuid = connection->uuid.get();
  auto copyManager = depot->getConnectionManager(copy);
  ASSERT_NE(copyManager, manager);
  ASSERT_TRUE(finish(copyManager->logon()));
  ASSERT_TRUE(settle(*copyManager));
  server->misbehave("logMessages", Misbehaviour{Misbehaviour::Kind::STATUS_CODE, "503", 1});
  ASSERT_TRUE(finish(copyManager->log(vorn::makeText(FROM_COPY))));
  const std::string kept = testsupport::contentsOf(pending);
  EXPECT_NE(kept.find(KEPT), std::string::npos) << kept;
  EXPECT_NE(kept.find(FROM_COPY), std::string::npos) << kept;

  ASSERT_TRUE(finish(manager->logoff()));
  ASSERT_TRUE(finish(manager->logon()));
  ASSERT_TRUE(settle(*manager));
  const auto lines = server->serverLog();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), KEPT), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), FROM_COPY), 1);
  EXPECT_FALSE(std::filesystem::exists(pending));
}

TEST_F(DepotSession, AQuiesceLogsOffALogonThatStillWaitsForItsCapabilities) {
  auto connection = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  // The server has opened the session when the host quiesces; the capabilities that
  // would end the logon are held.
  server->holdRoute("getUserCapabilities");
  auto logon = depot->getConnectionManager(connection)->logon();
  ASSERT_TRUE(testsupport::runUntilHeld(*server, "getUserCapabilities", 1, PATIENCE));
  ASSERT_EQ(connection->logonStatus.get(), LogonStatus::LOGON_PENDING);
  ASSERT_EQ(depot->quiesce(), nullptr);
  server->release("getUserCapabilities");
  ASSERT_TRUE(finish(logon));
  EXPECT_EQ(logon->getType(), Voucher::CANCELLED);
  ASSERT_TRUE(
      testsupport::runSteadily([&] { return connection->logonStatus.get() == LogonStatus::LOGGEDOFF; }, PATIENCE));
  testsupport::settle(*depot->getConnectionQueue(connection));
  vorn::MainLoop::current().runPending();
  // The session the server opened is ended, once.
  const auto routes = routesSent();
  EXPECT_EQ(std::count(routes.begin(), routes.end(), "logoff"), 1) << testing::PrintToString(routes);
}

TEST_F(DepotSession, TheServerHearsOfTheLogonAndOfEachSubscriptionAndRemoval) {
  auto connection = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  ASSERT_TRUE(finish(depot->getConnectionManager(connection)->logon()));
  auto report = Report::create();
  report->uuid = vorn::makeText("r1");
  report->connection = connection;
  auto meta = ReportMetadata::create();
  meta->location = vorn::makeText("KVRN:0123456789AB/Sales/Q1");  // the key's 17 characters are left out
  report->meta = meta;
  ASSERT_EQ(depot->addReportToCache(report), nullptr);
  // A bare copy of the same uuid unsubscribes it; the record tells of the stored report.
  auto copy = Report::create();
  copy->uuid = report->uuid.get();
  ASSERT_EQ(depot->removeReport(copy), nullptr);
  auto mailed = depot->logEmailSent(report, vorn::makeText("to the board"));
  ASSERT_TRUE(finish(mailed));
  EXPECT_EQ(mailed->getType(), Voucher::FULFILLED);
  ASSERT_TRUE(vorn::MainLoop::current().runUntil([&] { return server->serverLog().size() >= 4; }, PATIENCE));

  const auto lines = server->serverLog();
  std::vector<std::string> heads;
  for (const auto& line : lines) heads.push_back(line.substr(0, line.rfind(',')));  // without the time stamp
  // Each record goes on an exchange of its own, so they may arrive in any order.
  std::sort(heads.begin(), heads.end());
  EXPECT_EQ(heads, (std::vector<std::string>{
                       "test-device-1,DEL,127.0.0.1,/Sales/Q1,ann", "test-device-1,MAI,/Sales/Q1,to the board,ann",
                       "test-device-1,MOD,OFF,ann", "test-device-1,SUB,127.0.0.1,/Sales/Q1,ann"}));
  for (const auto& line : lines) EXPECT_EQ(line.find(PASSWORD), std::string::npos);

  // A report that names no location has nothing to log, and says so at once.
  auto nowhere = Report::create();
  nowhere->connection = connection;
  nowhere->meta = ReportMetadata::create();
  for (const auto& unnamed : {std::shared_ptr<Report>(), Report::create(), nowhere}) {
    auto refused = depot->logEmailSent(unnamed, vorn::makeText("to nobody"));
    EXPECT_TRUE(refused->isCompleted());
    EXPECT_EQ(refused->getWarning()->getWarningType(), TransportWarning::INVALID_ARGUMENTS);
    EXPECT_EQ(refused->getWarning()->getLevel(), vorn::WarningLevel::SEVERE_FAILURE);
  }
  vorn::MainLoop::current().runPending();
  EXPECT_EQ(server->serverLog().size(), lines.size());

  depot->getConfiguration()->supportsTransportServerLogging = false;
  auto off = depot->logEmailSent(report, nullptr);
  EXPECT_EQ(off->getType(), Voucher::WARNING);
  EXPECT_EQ(off->getWarning()->getWarningType(), TransportWarning::UNSUPPORTED_REQUEST);
}

TEST_F(DepotSession, AReportOfARemovedConnectionLogsNothingThoughTheHostStillHoldsTheConnection) {
  auto connection = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  ASSERT_TRUE(finish(depot->getConnectionManager(connection)->logon()));
  const std::filesystem::path folder = *depot->getConnectionManager(connection)->getConnectionSubdirectoryPath();
  auto report = Report::create();
  report->connection = connection;
  auto meta = ReportMetadata::create();
  meta->location = vorn::makeText("/Sales/Q1");
  report->meta = meta;
  ASSERT_EQ(depot->removeConnection(connection), nullptr);
  vorn::MainLoop::current().runPending();

  // The server goes away, so a record that went anyway would be kept for a retry.
  server->stop();
  auto mailed = depot->logEmailSent(report, vorn::makeText("after the removal"));
  ASSERT_TRUE(finish(mailed));
  EXPECT_EQ(mailed->getType(), Voucher::WARNING);
  EXPECT_EQ(mailed->getWarning()->getWarningType(), TransportWarning::LOCAL_RESOURCE_EXPIRED);
  vorn::MainLoop::current().runPending();
  EXPECT_FALSE(std::filesystem::exists(folder));
  (void)server->start();
  const auto lines = server->serverLog();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.find("after the removal") != std::string::npos; }),
            0);
}

TEST_F(DepotSession, AReportOfACopyOfAHeldConnectionIsLoggedThroughTheConnectionTheDepotHolds) {
  constexpr const char* RECORD = "test-device-1,MAI,/Sales/Q1,from a kept report,ann";
  auto connection = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  // The host keeps a report of the earlier depot's connection object across a restart.
  auto report = Report::create();
  report->connection = connection;
  auto meta = ReportMetadata::create();
  meta->location = vorn::makeText("/Sales/Q1");
  report->meta = meta;
  ASSERT_EQ(depot->quiesce(), nullptr);
  auto restored = restarted(*connection);
  ASSERT_TRUE(restored);
  ASSERT_NE(restored, connection);
  auto mailed = depot->logEmailSent(report, vorn::makeText("from a kept report"));
  ASSERT_TRUE(finish(mailed));
  EXPECT_EQ(mailed->getType(), Voucher::FULFILLED);
  const auto lines = server->serverLog();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& line) { return line.starts_with(std::string(RECORD) + ","); }),
            1);
  // It went through the manager of the connection the depot holds, which logged on for it.
  EXPECT_EQ(restored->logonStatus.get(), LogonStatus::LOGGEDON);
}

TEST_F(DepotSession, APasscodeTheServerAsksForIsStillAskedForAfterARestartBeforeAnyLogon) {
  auto plain = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(plain), nullptr);
  ASSERT_TRUE(finish(depot->getConnectionManager(plain)->logon()));
  EXPECT_FALSE(depot->isPasscodeRequired());
  auto guarded = testsupport::account(*server, "pat", "pass-code-4");
  ASSERT_EQ(depot->addConnection(guarded), nullptr);
  ASSERT_TRUE(finish(depot->getConnectionManager(guarded)->logon()));
  ASSERT_EQ(guarded->logonStatus.get(), LogonStatus::LOGGEDON);
  ASSERT_EQ(depot->quiesce(), nullptr);

  // Offline: the policy comes from what the last logon and configuration told.
  server->stop();
  depot = makeDepot();
  EXPECT_TRUE(depot->isPasscodeRequired());
  EXPECT_EQ(depot->getPasscodeAttempts(), 4);
  EXPECT_EQ(depot->getPasscodeTimeout(), 20.0F);
  (void)server->start();
}

TEST_F(DepotSession, TheLogoComesIntoTheConnectionsFolderAndTheSessionGoesOnlyToItsOwnServer) {
  auto connection = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  auto manager = depot->getConnectionManager(connection);
  ASSERT_TRUE(finish(manager->logon()));
  const auto& meta = connection->server.get()->meta.get();
  ASSERT_TRUE(meta && meta->logoUrl.get());
  meta->logoUrl = vorn::makeText("%2Ffiles%2Flogo.png");  // requested in its decoded form

  auto logo = manager->getLogo();
  ASSERT_TRUE(finish(logo));
  ASSERT_EQ(logo->getType(), Voucher::FULFILLED);
  auto location = std::dynamic_pointer_cast<FileLocation>(logo->getRequestedResource());
  ASSERT_TRUE(location);
  const std::filesystem::path file = *location->path.get();
  EXPECT_EQ(file, std::filesystem::path(*manager->getConnectionSubdirectoryPath()) / "logo");
  EXPECT_GT(std::filesystem::file_size(file), 0u);
  const auto own = server->log();
  const auto fetched =
      std::find_if(own.begin(), own.end(), [](const auto& exchange) { return exchange.route == "files"; });
  ASSERT_NE(fetched, own.end());
  EXPECT_EQ(fetched->user, USER);

  // A logo kept on another server is fetched without the session.
  sampleserver::ReportServer::Options options;
  options.root = VIEWERCORE_SERVER_DATA;
  options.bindAddress = "127.0.0.2";
  sampleserver::ReportServer elsewhere(options);
  elsewhere.start();
  meta->logoUrl = vorn::makeText("http://127.0.0.2:" + std::to_string(elsewhere.port()) + "/files/logo.png");
  auto foreign = manager->getLogo();
  ASSERT_TRUE(finish(foreign));
  const auto exchanges = elsewhere.log();
  ASSERT_FALSE(exchanges.empty());
  EXPECT_EQ(exchanges.back().user, "");
  EXPECT_EQ(exchanges.back().header("Authorization"), "");
  EXPECT_EQ(exchanges.back().header("Cookie"), "");
  elsewhere.stop();

  // What keeps the logo from being fetched answers at once, as a severe failure.
  const auto refusal = [&] {
    std::shared_ptr<Voucher> refused = manager->getLogo();
    EXPECT_TRUE(refused->isCompleted());
    EXPECT_EQ(refused->getType(), Voucher::WARNING);
    EXPECT_EQ(refused->getWarning()->getLevel(), vorn::WarningLevel::SEVERE_FAILURE);
    return refused->getWarning()->getWarningType();
  };
  // The connection's folder cannot be made: something else holds its name.
  const std::filesystem::path folder = *manager->getConnectionSubdirectoryPath();
  std::filesystem::remove_all(folder);
  std::ofstream(folder) << "not a folder";
  EXPECT_EQ(refusal(), TransportWarning::CONFIGURATION_ERROR);
  std::filesystem::remove(folder);
  meta->logoUrl = vorn::Text();
  EXPECT_EQ(refusal(), TransportWarning::RESOURCE_NOT_FOUND);
  connection->server.get()->meta = nullptr;
  EXPECT_EQ(refusal(), TransportWarning::INVALID_ARGUMENTS);
}

TEST_F(DepotSession, AnOldServersConnectionIsRecycledOnceWhenABusySpellWithManyDeviceChecksEnds) {
  vorn::TestClock clock;
  vorn::ScopedClock clockScope{clock};
  server->setSchemaVersion(3);  // before the device check: it recycles the connection instead
  depot = makeDepot();
  auto connection = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  auto manager = depot->getConnectionManager(connection);
  ASSERT_TRUE(finish(manager->logon()));
  ASSERT_EQ(connection->server.get()->versionId.get(), 3);
  auto logons = [&] {
    const auto log = server->log();
    return std::count_if(log.begin(), log.end(), [](const auto& exchange) { return exchange.route == "logon"; });
  };
  const auto half = std::chrono::seconds(depot->getConfiguration()->deviceCheckStatusInterval.get() / 2);
  // Moves half an interval on, ticks the depot, and lets a recycling end.
  auto tick = [&] {
    clock.advance(half);
    depot->updateTimers();
    ASSERT_TRUE(
        testsupport::runSteadily([&] { return connection->logonStatus.get() == LogonStatus::LOGGEDON; }, PATIENCE));
  };

  // Two device checks half an interval apart, while a download of the connection runs.
  depot->updateActivityLog(connection, Activity::DOWNLOAD_REPORT, ActivityStatus::STARTED);
  EXPECT_EQ(manager->checkDevice()->getWarning()->getWarningType(), TransportWarning::STATUS_UNAVAILABLE);
  tick();
  EXPECT_EQ(manager->checkDevice()->getWarning()->getWarningType(), TransportWarning::STATUS_UNAVAILABLE);
  tick();
  EXPECT_EQ(logons(), 1);  // busy: tried again later
  depot->updateActivityLog(connection, Activity::DOWNLOAD_REPORT, ActivityStatus::COMPLETED);
  for (int i = 0; i < 4; ++i) tick();
  EXPECT_EQ(logons(), 2);
}

TEST_F(DepotSession, AServerOfVersionFiveAnswersTheDeviceCheckItself) {
  server->setSchemaVersion(5);
  depot = makeDepot();
  auto connection = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  auto manager = depot->getConnectionManager(connection);
  ASSERT_TRUE(finish(manager->logon()));
  ASSERT_EQ(connection->server.get()->versionId.get(), 5);
  server->clearLog();
  auto check = manager->checkDevice();
  ASSERT_TRUE(finish(check));
  EXPECT_EQ(check->getType(), Voucher::FULFILLED);
  EXPECT_FALSE(check->getWarning());
  EXPECT_EQ(routesSent(), std::vector<std::string>{"checkDevice"});
}

TEST_F(DepotSession, AnOldServersDeviceCheckRecyclesOnlyALoggedOnConnectionAndLogsOffFirst) {
  server->setSchemaVersion(3);
  depot = makeDepot();
  auto connection = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  auto manager = depot->getConnectionManager(connection);
  EXPECT_EQ(manager->checkDevice()->getWarning()->getWarningType(), TransportWarning::STATUS_UNAVAILABLE);
  EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDOFF);

  ASSERT_TRUE(finish(manager->logon()));
  server->clearLog();
  EXPECT_EQ(manager->checkDevice()->getWarning()->getWarningType(), TransportWarning::STATUS_UNAVAILABLE);
  std::vector<std::string> routes;
  ASSERT_TRUE(testsupport::runSteadily(
      [&] {
        routes = routesSent();
        return std::count(routes.begin(), routes.end(), "getUserCapabilities") == 1 &&
               connection->logonStatus.get() == LogonStatus::LOGGEDON;
      },
      PATIENCE));
  ASSERT_GE(routes.size(), 2U);
  EXPECT_EQ(routes[0], "logoff") << testing::PrintToString(routes);
  EXPECT_EQ(routes[1], "logon") << testing::PrintToString(routes);
}

TEST_F(DepotSession, PeriodicWorkWaitingForALogonIsNotQueuedAgainAtEveryTick) {
  vorn::TestClock clock;
  vorn::ScopedClock clockScope{clock};
  auto configuration = periodicWorkLeftToTheHost();
  depot = Depot::create(configuration);
  auto connection = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  auto manager = depot->getConnectionManager(connection);
  const auto relay = manager->getRelay();
  const auto interval = std::chrono::minutes(configuration->deviceCheckFrequency.get());
  ASSERT_EQ(interval.count(), configuration->portfolioRefreshFrequency.get());
  auto tick = [&] {
    clock.advance(interval);
    depot->updateTimers();
  };

  // Each run asks for a device check, the favorites tree and the collections, which wait
  // in the relay for the logon.
  constexpr std::size_t ONE_RUN = 3;
  tick();
  testsupport::settle(*depot->getConnectionQueue(connection));
  ASSERT_EQ(relay->getOrdinaryQueueLength(), ONE_RUN);
  for (int i = 0; i < 24 * 4; ++i) tick();  // a day in the same state
  // Whatever a run started would be on the connection's queue or, once run, in the relay.
  testsupport::settle(*depot->getConnectionQueue(connection));
  EXPECT_EQ(relay->getOrdinaryQueueLength(), ONE_RUN);

  server->clearLog();
  ASSERT_TRUE(finish(manager->logon()));
  auto devicesChecked = [&] {
    const auto log = server->log();
    return std::count_if(log.begin(), log.end(), [](const auto& exchange) { return exchange.route == "checkDevice"; });
  };
  ASSERT_TRUE(
      testsupport::runSteadily([&] { return relay->getOrdinaryQueueLength() == 0 && devicesChecked() > 0; }, PATIENCE));
}

TEST_F(DepotSession, WhatThePeriodicRunsWaitForStaysThroughAPendingQuiesceAndEndsWithTheQuiesce) {
  vorn::TestClock clock;
  vorn::ScopedClock clockScope{clock};
  auto configuration = periodicWorkLeftToTheHost();
  depot = Depot::create(configuration);
  auto connection = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  const auto relay = depot->getConnectionManager(connection)->getRelay();
  auto tick = [&] {
    clock.advance(std::chrono::minutes(configuration->deviceCheckFrequency.get()));
    depot->updateTimers();
    testsupport::settle(*depot->getConnectionQueue(connection));
  };
  // A device check, the favorites tree and the collections wait in the relay for the logon.
  constexpr std::size_t ONE_RUN = 3;
  tick();
  ASSERT_EQ(relay->getOrdinaryQueueLength(), ONE_RUN);

  // A quiesce asked for while busy stops the timers but ends nothing; the host resumes
  // before the activity ends. The runs still wait, so the resume starts none again.
  depot->updateActivityLog(connection, Activity::DOWNLOAD_REPORT, ActivityStatus::STARTED);
  ASSERT_EQ(depot->quiesceWhenDone(), nullptr);
  ASSERT_EQ(depot->getStatus(), DepotStatus::BUSY);
  ASSERT_EQ(depot->resume(), nullptr);
  testsupport::settle(*depot->getConnectionQueue(connection));
  EXPECT_EQ(relay->getOrdinaryQueueLength(), ONE_RUN);
  tick();
  EXPECT_EQ(relay->getOrdinaryQueueLength(), ONE_RUN);

  // The quiesce that comes when the activity ends does end what waits: the resume's
  // refresh (the favorites tree, their report status, the collections) goes at once, and
  // the next tick adds a device check.
  ASSERT_EQ(depot->quiesceWhenDone(), nullptr);
  depot->updateActivityLog(connection, Activity::DOWNLOAD_REPORT, ActivityStatus::COMPLETED);
  ASSERT_EQ(depot->getStatus(), DepotStatus::QUIESCED);
  ASSERT_EQ(relay->getOrdinaryQueueLength(), 0U);
  ASSERT_EQ(depot->resume(), nullptr);
  testsupport::settle(*depot->getConnectionQueue(connection));
  EXPECT_EQ(relay->getOrdinaryQueueLength(), 3U);
  tick();
  EXPECT_EQ(relay->getOrdinaryQueueLength(), 4U);
}

TEST_F(DepotSession, ThePortfolioRefreshAsksForHistoryOnlyWhereTheUserHasPersonalization) {
  vorn::TestClock clock;
  vorn::ScopedClock clockScope{clock};
  auto configuration = testsupport::depotConfiguration(root);
  configuration->shouldPerformPeriodicReportUpdateChecks = false;
  configuration->shouldAutoRefreshHistory = true;
  depot = Depot::create(configuration);
  auto personal = account(PASSWORD);
  auto plain = testsupport::account(*server, "ben", "b3n&co");
  for (const auto& connection : {personal, plain}) {
    ASSERT_EQ(depot->addConnection(connection), nullptr);
    ASSERT_TRUE(finish(depot->getConnectionManager(connection)->logon()));
  }
  ASSERT_TRUE(depot->getConnectionManager(personal)->isPersonalizationEnabled());
  ASSERT_FALSE(depot->getConnectionManager(plain)->isPersonalizationEnabled());
  auto historiesAsked = [&] {
    const auto log = server->log();
    return std::count_if(log.begin(), log.end(), [](const auto& exchange) { return exchange.route == "getHistory"; });
  };
  server->clearLog();
  clock.advance(std::chrono::minutes(configuration->portfolioRefreshFrequency.get()));
  depot->updateTimers();
  ASSERT_TRUE(vorn::MainLoop::current().runUntil([&] { return historiesAsked() >= 1; }, PATIENCE));
  for (const auto& connection : {personal, plain}) testsupport::settle(*depot->getConnectionQueue(connection));
  vorn::MainLoop::current().runPending();
  const auto log = server->log();
  ASSERT_EQ(historiesAsked(), 1);
  const auto asked =
      std::find_if(log.begin(), log.end(), [](const auto& exchange) { return exchange.route == "getHistory"; });
  EXPECT_EQ(asked->user, "ann");
}

TEST_F(DepotSession, ACollectionsUpdateCheckWaitingForALogonIsSentOnceAfterIt) {
  vorn::TestClock clock;
  vorn::ScopedClock clockScope{clock};
  auto configuration = updateChecksLeftToTheHost();
  depot = Depot::create(configuration);
  auto connection = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  auto manager = depot->getConnectionManager(connection);
  // The collection's reports are fetched after its subscription ends: that work is over
  // before the logoff, or it would wait for the logon beside the runs.
  ASSERT_NO_FATAL_FAILURE(logOnWithTheBoardSubscribed(*manager, connection));
  ASSERT_TRUE(finish(manager->logoff()));
  // Logged off, the collection's checks wait for the host's logon, a day of runs long.
  const auto interval = std::chrono::minutes(configuration->autoUpdateFrequency.get());
  auto tick = [&] {
    clock.advance(interval);
    depot->updateTimers();
  };
  const auto relay = manager->getRelay();
  // A run asks for the reports' update check and the collection's, which wait in the
  // relay for the logon: a day of runs leaves no more there than one run.
  constexpr std::size_t ONE_RUN = 2;
  for (int i = 0; i < 24 * 4; ++i) tick();
  // Whatever a run started would be on the connection's queue or, once run, in the relay.
  testsupport::settle(*depot->getConnectionQueue(connection));
  EXPECT_LE(relay->getOrdinaryQueueLength(), ONE_RUN);

  server->clearLog();
  ASSERT_TRUE(finish(manager->logon()));
  auto boardChecks = [&] {
    const auto log = server->log();
    return std::count_if(log.begin(), log.end(), [](const auto& exchange) {
      return exchange.route == "getFlatListOfFavorites" && exchange.query.find("Board") != std::string::npos;
    });
  };
  ASSERT_TRUE(
      testsupport::runSteadily([&] { return relay->getOrdinaryQueueLength() == 0 && boardChecks() > 0; }, PATIENCE));
  vorn::MainLoop::current().runPending();
  EXPECT_EQ(boardChecks(), 1);
}

// Without auto-connect a resume checks the session once: what the resume's update check
// queues while that check is on its way waits for it, and goes with the session it finds,
// and so does the record of the server log that the check's success sends.
TEST_F(DepotSession, WithoutAutoConnectAResumeChecksTheSessionOnceForAllItsWorkQueues) {
  vorn::TestClock clock;
  vorn::ScopedClock clockScope{clock};
  depot = Depot::create(updateChecksLeftToTheHost());
  auto connection = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  auto manager = depot->getConnectionManager(connection);
  ASSERT_NO_FATAL_FAILURE(logOnWithTheBoardSubscribed(*manager, connection));
  ASSERT_EQ(depot->quiesce(), nullptr);
  server->clearLog();
  ASSERT_EQ(depot->resume(), nullptr);

  const auto relay = manager->getRelay();
  auto arrived = [&](const char* route) {
    const auto log = server->log();
    return std::count_if(log.begin(), log.end(), [&](const auto& exchange) { return exchange.route == route; });
  };
  // Checks that keep coming never settle: a few more than one already tell.
  constexpr int FLOOD = 5;
  auto settled = [&] {
    return arrived("getUserCapabilities") > 0 && depot->getStatus() == DepotStatus::IDLE &&
           manager->getOpenCommitmentCount() == 0 && relay->getOrdinaryQueueLength() == 0 && !relay->isSuspended();
  };
  ASSERT_TRUE(testsupport::runSteadily([&] { return settled() || arrived("getUserCapabilities") >= FLOOD; }, PATIENCE));
  vorn::MainLoop::current().runPending();
  EXPECT_EQ(arrived("getUserCapabilities"), 1);
  EXPECT_EQ(arrived("logMessages"), 1);
  EXPECT_EQ(arrived("logon"), 0);
  EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDON);
}

// A check of the session that the server answers with a bar ends what it held back with
// the bar: no logon passes it, so nothing would ever let them go.
TEST_F(DepotSession, WithoutAutoConnectASessionCheckAnsweredWithABarEndsWhatItHeldBackWithIt) {
  using sampleserver::Misbehaviour;
  struct Row {
    const char* returnCode;
    int warning;
    LogonStatus::type barred;
  };
  for (const Row& row : {Row{"-2", TransportWarning::BLACKLISTED, LogonStatus::BLACKLISTED},
                         Row{"-3", TransportWarning::NOT_IN_WHITELIST, LogonStatus::NOT_IN_WHITELIST}}) {
    SCOPED_TRACE(row.returnCode);
    depot = makeDepot();
    auto connection = account(PASSWORD);
    auto manager = addWithoutAutoConnect(connection);
    ASSERT_TRUE(finish(manager->logon()));
    ASSERT_EQ(depot->quiesce(), nullptr);
    ASSERT_EQ(depot->resume(), nullptr);
    server->misbehave("getUserCapabilities", Misbehaviour{Misbehaviour::Kind::RETURN_CODE, row.returnCode});
    server->clearLog();
    auto probe = ProbeManager::create(connection, depot);
    const std::vector<std::shared_ptr<Voucher>> listings{probe->listFolder("/Sales"), probe->listFolder("/Sales")};
    std::vector<std::shared_ptr<testsupport::EventLog>> events;
    for (const auto& listing : listings) events.push_back(testsupport::EventLog::on(*listing));
    for (const auto& listing : listings) ASSERT_TRUE(finish(listing));
    vorn::MainLoop::current().runPending();
    for (std::size_t each = 0; each < listings.size(); ++each) {
      EXPECT_EQ(events[each]->types, std::vector<int>{Voucher::WARNING});
      EXPECT_EQ(listings[each]->getWarning()->getWarningType(), row.warning);
    }
    EXPECT_EQ(connection->logonStatus.get(), row.barred);
    EXPECT_EQ(routesSent(), std::vector<std::string>{"getUserCapabilities"});
    server->behave("getUserCapabilities");
    ASSERT_EQ(depot->removeConnection(connection), nullptr);
    vorn::MainLoop::current().runPending();
  }
}

TEST_F(DepotSession, AChangedUpdateFrequencyChecksTheSubscriptionsAtOnce) {
  auto configuration = testsupport::depotConfiguration(root);
  configuration->shouldAutoStartReportAssetDownloads = false;
  configuration->shouldPerformPeriodicReportUpdateChecks = false;
  depot = Depot::create(configuration);
  auto connection = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  ASSERT_NO_FATAL_FAILURE(logOnWithTheBoardSubscribed(*depot->getConnectionManager(connection), connection));
  server->clearLog();

  // No clock moves: the first check of the new frequency does not wait for its interval.
  depot->changeAutoUpdateFrequency(5);
  ASSERT_TRUE(testsupport::runSteadily(
      [&] {
        const auto log = server->log();
        return std::any_of(log.begin(), log.end(), [](const auto& exchange) {
          return exchange.route == "getFlatListOfFavorites" && exchange.query.find("Board") != std::string::npos;
        });
      },
      PATIENCE));
}

TEST_F(DepotSession, ARecyclingStillToComeLeavesTheSessionOfARemovedConnectionOrOfAQuiescedDepotAlone) {
  vorn::TestClock clock;
  vorn::ScopedClock clockScope{clock};
  server->setSchemaVersion(3);  // before the device check: it recycles the connection instead
  using Step = std::shared_ptr<TransportWarning> (*)(Depot&, const std::shared_ptr<Connection>&);
  const Step removal = [](Depot& owner, const std::shared_ptr<Connection>& removed) {
    return owner.removeConnection(removed);
  };
  // A quiesced depot lets the logoff out but refuses the logon after it.
  const Step quiesce = [](Depot& owner, const std::shared_ptr<Connection>&) { return owner.quiesce(); };
  struct Row {
    const char* name;
    Step step;  // what comes before the try
  };
  // The removal goes first: it leaves no account behind for the next row's depot.
  for (const Row& row : {Row{"the connection is removed", removal}, Row{"the depot quiesces", quiesce}}) {
    SCOPED_TRACE(row.name);
    auto configuration = testsupport::depotConfiguration(root);
    configuration->shouldAutoConnect = false;  // so neither the removal nor the quiesce logs off
    depot = Depot::create(configuration);
    auto connection = account(PASSWORD);
    ASSERT_EQ(depot->addConnection(connection), nullptr);
    auto manager = depot->getConnectionManager(connection);  // the host keeps it
    ASSERT_TRUE(finish(manager->logon()));
    // Busy with the connection: the recycling is tried again later.
    depot->updateActivityLog(connection, Activity::DOWNLOAD_REPORT, ActivityStatus::STARTED);
    (void)manager->checkDevice();
    ASSERT_EQ(row.step(*depot, connection), nullptr);
    ASSERT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDON);
    depot->updateTimers();  // takes out the timers a quiesce stopped
    const std::size_t timers = depot->getTimerCount();
    server->clearLog();

    clock.advance(std::chrono::seconds(configuration->deviceCheckStatusInterval.get()));
    depot->updateTimers();
    EXPECT_EQ(depot->getTimerCount(), timers - 1);  // the try came
    ASSERT_TRUE(vorn::MainLoop::current().runUntil([&] { return manager->getOpenCommitmentCount() == 0; }, PATIENCE));
    vorn::MainLoop::current().runPending();
    EXPECT_EQ(routesSent(), std::vector<std::string>{});
    EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDON);
  }
}

TEST_F(DepotSession, ABarredDeviceIsMarkedOnceTheDeviceCheckSaysSoAndStaysBarred) {
  struct Row {
    const char* device;
    LogonStatus::type status;
  };
  for (const Row& row :
       {Row{"lost-tablet", LogonStatus::BLACKLISTED}, Row{"unknown-phone", LogonStatus::NOT_IN_WHITELIST}}) {
    depot = makeDepot(row.device);
    int told = 0;
    struct Counter : vorn::EventDispatcher {
      int* count = nullptr;
      void heard(std::shared_ptr<vorn::PortableEvent>) { ++*count; }
      unsigned getWrapperTypeId() const override { return 0; }
    };
    auto counter = std::make_shared<Counter>();
    counter->count = &told;
    depot->addEventListener(Depot::DEPOT_CONNECTION_BACKLIST_WHITELIST,
                            vorn::EventCallback<Counter>::create(counter, &Counter::heard));
    auto connection = account(PASSWORD);
    ASSERT_EQ(depot->addConnection(connection), nullptr);  // the previous row removed its own
    auto manager = depot->getConnectionManager(connection);
    ASSERT_TRUE(finish(manager->logon()));
    auto check = manager->checkDevice();
    ASSERT_TRUE(finish(check)) << row.device;
    EXPECT_EQ(check->getType(), Voucher::WARNING) << row.device;
    EXPECT_EQ(connection->logonStatus.get(), row.status) << row.device;
    EXPECT_EQ(told, 1) << row.device;
    // Barred: a further request cannot lift the bar.
    auto again = manager->checkDevice();
    ASSERT_TRUE(finish(again));
    EXPECT_EQ(connection->logonStatus.get(), row.status) << row.device;
    ASSERT_EQ(depot->removeConnection(connection), nullptr);
  }
}

TEST_F(DepotSession, AConnectionMovedToAnotherAddressTakesNoSessionOfTheOldServerThere) {
  auto connection = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  auto manager = depot->getConnectionManager(connection);
  auto probe = ProbeManager::create(connection, depot);
  const auto& address = connection->server.get();
  // The host points a logged-on connection at another server: on another host, and on
  // the same host at another port.
  for (const char* host : {"127.0.0.2", "127.0.0.1"}) {
    SCOPED_TRACE(host);
    address->hostName = vorn::makeText("127.0.0.1");
    address->port = server->port();
    ASSERT_TRUE(finish(manager->logon()));
    ASSERT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDON);
    ASSERT_TRUE(manager->getRelay()->getSessionToken());
    sampleserver::ReportServer::Options options;
    options.root = VIEWERCORE_SERVER_DATA;
    options.bindAddress = host;
    sampleserver::ReportServer elsewhere(options);
    elsewhere.start();
    address->hostName = vorn::makeText(host);
    address->port = elsewhere.port();
    EXPECT_FALSE(manager->getRelay()->getSessionToken());
    EXPECT_FALSE(manager->getRelay()->getAuthorizationHeaders());
    EXPECT_FALSE(manager->getRelay()->getCookieHeaders());

    // Neither a request nor the logoff, whose path would name the token, takes the old
    // session to the new address.
    ASSERT_TRUE(finish(probe->listFolder("/Sales")));
    ASSERT_TRUE(finish(manager->logoff()));
    const auto exchanges = elsewhere.log();
    ASSERT_FALSE(exchanges.empty());
    for (const auto& exchange : exchanges) {
      EXPECT_FALSE(exchange.header("Authorization").starts_with("QOVREST")) << exchange.route;
      EXPECT_EQ(exchange.header("Cookie"), "") << exchange.route;
      EXPECT_EQ(exchange.path.find("/logoff/["), std::string::npos) << exchange.path;
    }
    elsewhere.stop();
  }
}

// With auto-connect a logged-on connection is never checked again before a request, so a
// check of its session that the host asked for and that failed or was cancelled must not
// leave the relay held back: what it held back goes as it ends, and later requests go out
// on the session as before it.
TEST_F(DepotSession, WithAutoConnectRequestsGoOnAfterASessionCheckThatFailedOrWasCancelled) {
  using sampleserver::Misbehaviour;
  struct Row {
    const char* what;
    bool cancel;
    int checkEnds;
  };
  const Row rows[] = {
      {"the server fails the check", false, Voucher::WARNING},
      {"the host cancels the check", true, Voucher::CANCELLED},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto connection = account(PASSWORD);
    ASSERT_EQ(depot->addConnection(connection), nullptr);
    auto manager = depot->getConnectionManager(connection);
    ASSERT_TRUE(finish(manager->logon()));
    ASSERT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDON);
    auto probe = ProbeManager::create(connection, depot);
    server->clearLog();

    server->holdRoute("getUserCapabilities");
    if (!row.cancel) server->misbehave("getUserCapabilities", Misbehaviour{Misbehaviour::Kind::STATUS_CODE, "500", 1});
    auto check = manager->getUserCapabilities();
    auto checkEvents = testsupport::EventLog::on(*check);
    ASSERT_TRUE(testsupport::runUntilHeld(*server, "getUserCapabilities", 1, PATIENCE));
    auto heldBack = probe->listFolder("/Sales");
    auto heldBackEvents = testsupport::EventLog::on(*heldBack);
    if (row.cancel) {
      EXPECT_EQ(manager->cancel(check), nullptr);
    }
    server->release("getUserCapabilities");
    ASSERT_TRUE(finish(check));
    EXPECT_TRUE(finish(heldBack));

    auto later = probe->listFolder("/Sales");
    auto laterEvents = testsupport::EventLog::on(*later);
    EXPECT_TRUE(finish(later));
    vorn::MainLoop::current().runPending();
    EXPECT_EQ(checkEvents->types, std::vector<int>{row.checkEnds});
    EXPECT_EQ(heldBackEvents->types, std::vector<int>{Voucher::FULFILLED});
    EXPECT_EQ(laterEvents->types, std::vector<int>{Voucher::FULFILLED});
    EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDON);
    const auto routes = routesSent();
    EXPECT_EQ(std::count(routes.begin(), routes.end(), "logon"), 0) << testing::PrintToString(routes);
    ASSERT_EQ(depot->removeConnection(connection), nullptr);
    vorn::MainLoop::current().runPending();
  }
}

// A bar that comes while the host's logon is on its way answers a request that went
// before the logon did (a listing, or an earlier logon the new one waits behind): the
// logon the server accepts after it is its newer word, and opens the connection, across
// a restart too. A bar that comes after the logon still holds (the device check's test).
TEST_F(DepotSession, ABarAnsweringARequestSentBeforeTheLogonIsLiftedByTheLogonTheServerAccepts) {
  using sampleserver::Misbehaviour;
  struct Row {
    const char* route;
    const char* returnCode;
    int warning;
    LogonStatus::type barred;
  };
  for (const Row& row :
       {Row{"getFolderContent", "-2", TransportWarning::BLACKLISTED, LogonStatus::BLACKLISTED},
        Row{"getFolderContent", "-3", TransportWarning::NOT_IN_WHITELIST, LogonStatus::NOT_IN_WHITELIST},
        Row{"logon", "-2", TransportWarning::BLACKLISTED, LogonStatus::BLACKLISTED}}) {
    SCOPED_TRACE(std::string(row.route) + " " + row.returnCode);
    depot = makeDepot();
    auto connection = account(PASSWORD);
    auto manager = addWithoutAutoConnect(connection);
    ASSERT_TRUE(finish(manager->logon()));
    auto probe = ProbeManager::create(connection, depot);
    server->holdRoute(row.route);
    server->misbehave(row.route, Misbehaviour{Misbehaviour::Kind::RETURN_CODE, row.returnCode, 1});
    const bool earlierLogon = std::string_view(row.route) == "logon";
    auto before = earlierLogon ? manager->logon() : probe->listFolder("/Sales");
    ASSERT_TRUE(testsupport::runUntilHeld(*server, row.route, 1, PATIENCE));
    if (!earlierLogon) server->holdRoute("logon");
    auto logon = manager->logon();
    if (!earlierLogon) {
      ASSERT_TRUE(testsupport::runUntilHeld(*server, "logon", 1, PATIENCE));
    }

    server->release(row.route);
    ASSERT_TRUE(finish(before));
    ASSERT_EQ(before->getType(), Voucher::WARNING);
    EXPECT_EQ(before->getWarning()->getWarningType(), row.warning);
    if (!earlierLogon) {
      EXPECT_EQ(connection->logonStatus.get(), row.barred);
      server->release("logon");
    }
    ASSERT_TRUE(finish(logon));
    EXPECT_EQ(logon->getType(), Voucher::FULFILLED);
    EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDON);
    auto later = probe->listFolder("/Sales");
    ASSERT_TRUE(finish(later));
    EXPECT_EQ(later->getType(), Voucher::FULFILLED);

    ASSERT_EQ(depot->quiesce(), nullptr);
    auto reread = restarted(*connection);
    ASSERT_TRUE(reread);
    EXPECT_FALSE(ConnectionManager::isConnectionLockedOut(reread)) << reread->logonStatus.get();
    ASSERT_EQ(depot->removeConnection(reread), nullptr);
  }
}

// So too when the host cancels a second logon before it went, and the first one, under
// way again, is the one the server accepts.
TEST_F(DepotSession, ABarBeforeTheEarlierLogonUnderWayAgainIsLiftedByItsSuccess) {
  using sampleserver::Misbehaviour;
  auto connection = account(PASSWORD);
  auto manager = addWithoutAutoConnect(connection);
  ASSERT_TRUE(finish(manager->logon()));
  auto probe = ProbeManager::create(connection, depot);
  server->holdRoute("getFolderContent");
  server->misbehave("getFolderContent", Misbehaviour{Misbehaviour::Kind::RETURN_CODE, "-2", 1});
  auto listing = probe->listFolder("/Sales");
  ASSERT_TRUE(testsupport::runUntilHeld(*server, "getFolderContent", 1, PATIENCE));
  server->holdRoute("logon");
  auto first = manager->logon();
  ASSERT_TRUE(testsupport::runUntilHeld(*server, "logon", 1, PATIENCE));
  auto second = manager->logon();
  second->cancel();
  ASSERT_TRUE(finish(second));
  EXPECT_EQ(second->getType(), Voucher::CANCELLED);

  server->release("getFolderContent");
  ASSERT_TRUE(finish(listing));
  EXPECT_EQ(connection->logonStatus.get(), LogonStatus::BLACKLISTED);
  server->release("logon");
  ASSERT_TRUE(finish(first));
  EXPECT_EQ(first->getType(), Voucher::FULFILLED);
  EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDON);
  auto later = probe->listFolder("/Sales");
  ASSERT_TRUE(finish(later));
  EXPECT_EQ(later->getType(), Voucher::FULFILLED);
}

// A logoff the host asks for once the bar has come is its word after the bar: the logon
// still on its way lifts nothing then, and the connection stays barred.
TEST_F(DepotSession, ALogoffAfterTheBarKeepsItThoughTheLogonOnItsWaySucceeds) {
  using sampleserver::Misbehaviour;
  auto connection = account(PASSWORD);
  auto manager = addWithoutAutoConnect(connection);
  ASSERT_TRUE(finish(manager->logon()));
  auto probe = ProbeManager::create(connection, depot);
  server->holdRoute("getFolderContent");
  server->misbehave("getFolderContent", Misbehaviour{Misbehaviour::Kind::RETURN_CODE, "-2", 1});
  auto listing = probe->listFolder("/Sales");
  ASSERT_TRUE(testsupport::runUntilHeld(*server, "getFolderContent", 1, PATIENCE));
  server->holdRoute("logon");
  auto logon = manager->logon();
  ASSERT_TRUE(testsupport::runUntilHeld(*server, "logon", 1, PATIENCE));
  server->release("getFolderContent");
  ASSERT_TRUE(finish(listing));
  ASSERT_EQ(connection->logonStatus.get(), LogonStatus::BLACKLISTED);

  auto logoff = manager->logoff();
  server->release("logon");
  ASSERT_TRUE(finish(logon));
  ASSERT_TRUE(finish(logoff));
  EXPECT_EQ(connection->logonStatus.get(), LogonStatus::BLACKLISTED);
  auto later = probe->listFolder("/Sales");
  ASSERT_TRUE(finish(later));
  EXPECT_EQ(later->getType(), Voucher::WARNING);
}

// A request the host asks for once its logon began goes after it began, also where it
// goes out first, with the session of an earlier logon the new one waits behind: a bar
// that answers it holds when the new logon succeeds.
TEST_F(DepotSession, ABarAnsweringARequestAskedForAfterTheLogonBeganHolds) {
  using sampleserver::Misbehaviour;
  auto connection = account(PASSWORD);
  auto manager = addWithoutAutoConnect(connection);
  ASSERT_TRUE(finish(manager->logon()));
  auto probe = ProbeManager::create(connection, depot);
  server->holdRoute("logon");
  auto first = manager->logon();
  ASSERT_TRUE(testsupport::runUntilHeld(*server, "logon", 1, PATIENCE));
  auto second = manager->logon();
  server->holdRoute("getFolderContent");
  server->misbehave("getFolderContent", Misbehaviour{Misbehaviour::Kind::RETURN_CODE, "-2", 1});
  auto listing = probe->listFolder("/Sales");
  server->release("logon");
  server->holdRoute("logon");
  ASSERT_TRUE(testsupport::runUntilHeld(*server, "getFolderContent", 1, PATIENCE));
  ASSERT_TRUE(testsupport::runUntilHeld(*server, "logon", 1, PATIENCE));
  ASSERT_TRUE(first->isCompleted());

  server->release("getFolderContent");
  ASSERT_TRUE(finish(listing));
  EXPECT_EQ(listing->getWarning()->getWarningType(), TransportWarning::BLACKLISTED);
  server->release("logon");
  ASSERT_TRUE(finish(second));
  EXPECT_EQ(connection->logonStatus.get(), LogonStatus::BLACKLISTED);
  auto later = probe->listFolder("/Sales");
  ASSERT_TRUE(finish(later));
  EXPECT_EQ(later->getType(), Voucher::WARNING);
}

// A request admitted while the connection was logged on, whose turn on the queue comes
// after the answer that bars the connection, reaches an open relay once the bar is set:
// it ends with the bar, unsent.
TEST_F(DepotSession, ARequestThatReachesTheRelayAfterTheBarEndsWithItUnsent) {
  using sampleserver::Misbehaviour;
  auto connection = account(PASSWORD);
  auto manager = addWithoutAutoConnect(connection);
  depot->getConfiguration()->supportsTransportServerLogging = false;
  ASSERT_TRUE(finish(manager->logon()));
  auto probe = ProbeManager::create(connection, depot);
  server->holdRoute("getFolderContent");
  server->misbehave("getFolderContent", Misbehaviour{Misbehaviour::Kind::RETURN_CODE, "-2", 1});
  auto barring = probe->listFolder("/Sales");
  ASSERT_TRUE(testsupport::runUntilHeld(*server, "getFolderContent", 1, PATIENCE));
  vorn::OperationManager& queue = *depot->getConnectionQueue(connection);
  testsupport::settle(queue);
  // The barring answer is read, and the later request built behind it, before the main
  // thread hears of either.
  auto hold = std::make_shared<testsupport::QueueStep>();
  queue.addOperation(hold);
  ASSERT_TRUE(hold->reached());
  server->release("getFolderContent");
  ASSERT_TRUE(testsupport::runSteadily([&] { return queue.getOperationCount() >= 2; }, PATIENCE));
  auto later = probe->listFolder("/Sales");
  ASSERT_EQ(later->getType(), Voucher::ISSUED);
  server->clearLog();
  hold->open();

  ASSERT_TRUE(finish(barring));
  ASSERT_TRUE(finish(later));
  EXPECT_EQ(barring->getWarning()->getWarningType(), TransportWarning::BLACKLISTED);
  EXPECT_EQ(connection->logonStatus.get(), LogonStatus::BLACKLISTED);
  ASSERT_EQ(later->getType(), Voucher::WARNING);
  EXPECT_EQ(later->getWarning()->getWarningType(), TransportWarning::BLACKLISTED);
  EXPECT_TRUE(routesSent().empty()) << testing::PrintToString(routesSent());
}

// A check of the session that fails while the host's own logon waits behind it is not
// that logon's failure: the logon goes on, succeeds and sends what waited, and the
// connection is logged on, not logged off or locked out.
TEST_F(DepotSession, ACheckOfTheSessionThatFailsBeforeTheHostsLogonLeavesThatLogonToEndIt) {
  auto connection = account(PASSWORD);
  auto manager = addWithoutAutoConnect(connection);
  ASSERT_NO_FATAL_FAILURE(logOnAndLoseTheSessionOverAQuiesce(*manager));
  server->holdRoute("getUserCapabilities");
  auto probe = ProbeManager::create(connection, depot);
  auto listing = probe->listFolder("/Sales");
  auto events = testsupport::EventLog::on(*listing);
  ASSERT_TRUE(testsupport::runUntilHeld(*server, "getUserCapabilities", 1, PATIENCE));

  auto logon = manager->logon();
  server->release("getUserCapabilities");
  ASSERT_TRUE(finish(logon));
  EXPECT_EQ(logon->getType(), Voucher::FULFILLED);
  EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDON);
  ASSERT_TRUE(finish(listing));
  auto later = probe->listFolder("/Sales");
  ASSERT_TRUE(finish(later));
  vorn::MainLoop::current().runPending();
  EXPECT_EQ(events->types, std::vector<int>{Voucher::FULFILLED});
  EXPECT_EQ(later->getType(), Voucher::FULFILLED);
  const auto routes = routesSent();
  EXPECT_EQ(std::count(routes.begin(), routes.end(), "logon"), 2) << testing::PrintToString(routes);
}

// Nor does a query of the capabilities that the host asks for, and cancels, while its
// logon is under way end that logon.
TEST_F(DepotSession, AQueryTheHostCancelsWhileItsLogonIsUnderWayLeavesTheLogonToEndIt) {
  auto connection = account(PASSWORD);
  auto manager = addWithoutAutoConnect(connection);
  server->holdRoute("logon");
  auto logon = manager->logon();
  ASSERT_TRUE(testsupport::runUntilHeld(*server, "logon", 1, PATIENCE));
  auto probe = ProbeManager::create(connection, depot);
  auto listing = probe->listFolder("/Sales");
  auto query = manager->getUserCapabilities();
  EXPECT_EQ(manager->cancel(query), nullptr);
  ASSERT_TRUE(finish(query));
  EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGON_PENDING);
  EXPECT_FALSE(listing->isCompleted());

  server->release("logon");
  ASSERT_TRUE(finish(logon));
  ASSERT_TRUE(finish(listing));
  EXPECT_EQ(logon->getType(), Voucher::FULFILLED);
  EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDON);
  EXPECT_EQ(listing->getType(), Voucher::FULFILLED);
}

// A session adoption that fails ends itself, as a failed logon does: the connection no
// longer waits for it, and what waited for it ends with its failure.
TEST_F(DepotSession, AFailedSessionAdoptionEndsWhatWaitedForIt) {
  auto connection = account(PASSWORD);
  auto manager = addWithoutAutoConnect(connection);
  auto adoption = manager->initializeSession(vorn::makeText("a-token-the-server-never-gave"));
  auto probe = ProbeManager::create(connection, depot);
  auto listing = probe->listFolder("/Sales");
  ASSERT_TRUE(finish(adoption));
  ASSERT_TRUE(finish(listing));
  EXPECT_EQ(adoption->getType(), Voucher::WARNING);
  EXPECT_EQ(listing->getType(), Voucher::WARNING);
  EXPECT_NE(connection->logonStatus.get(), LogonStatus::LOGON_PENDING);
  EXPECT_NE(connection->logonStatus.get(), LogonStatus::LOGGEDON);
}

// A logon that a request started and that fails after the host asked for a logoff (or
// changed the password, which logs off) still answers the requests that waited for it:
// the logoff leaves the connection logged off, and no logon would come for them until
// some other request did.
TEST_F(DepotSession, ALogonThatFailsAfterTheHostLoggedOffEndsTheRequestsThatWaitedForIt) {
  using sampleserver::Misbehaviour;
  struct Row {
    const char* what;
    std::function<void(const std::shared_ptr<Connection>&)> logOff;
  };
  const Row rows[] = {
      {"the host logs off", [&](const auto& connection) { depot->getConnectionManager(connection)->logoff(); }},
      {"the host changes the password",
       [&](const auto& connection) {
         EXPECT_EQ(depot->editConnectionPassword(connection, vorn::makeText(PASSWORD)), nullptr);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto connection = account("not-the-password");
    ASSERT_EQ(depot->addConnection(connection), nullptr);
    auto probe = ProbeManager::create(connection, depot);
    server->holdRoute("logon");
    server->misbehave("logon", Misbehaviour{Misbehaviour::Kind::STATUS_CODE, "500", 1});
    auto listing = probe->listFolder("/Sales");
    auto events = testsupport::EventLog::on(*listing);
    ASSERT_TRUE(testsupport::runUntilHeld(*server, "logon", 1, PATIENCE));
    row.logOff(connection);
    ASSERT_EQ(connection->logonStatus.get(), LogonStatus::LOGOFF_PENDING);
    server->release("logon");
    EXPECT_TRUE(finish(listing));
    vorn::MainLoop::current().runPending();
    EXPECT_EQ(events->types, std::vector<int>{Voucher::WARNING});
    EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDOFF);
    ASSERT_EQ(depot->removeConnection(connection), nullptr);
    vorn::MainLoop::current().runPending();
  }
}

// Runs the main loop until the relay of `manager` holds this many priority and ordinary
// requests, so that a test knows what waits there before it lets an answer go. Such a
// test switches the server log off, whose records would wait there as well, at their
// own pace.
bool relayHolds(ConnectionManager& manager, std::size_t priority, std::size_t ordinary) {
  const auto relay = manager.getRelay();
  return vorn::MainLoop::current().runUntil(
      [&] { return relay->getPriorityQueueLength() == priority && relay->getOrdinaryQueueLength() == ordinary; },
      PATIENCE);
}

// An earlier logon or check of the session that succeeds once a bar has come, while the
// host's logon waits behind it, opens nothing: that logon may still lift the bar. What
// waited stays held, never reaching the server while the connection is barred, and ends
// with the host's logon: it goes once the server accepts that logon, and ends with the
// logon's failure when the server refuses it (the bar then holds).
TEST_F(DepotSession, WhatWaitsBehindTheHostsLogonWhenAnEarlierSessionServicerSucceedsUnderABarEndsWithThatLogon) {
  using sampleserver::Misbehaviour;
  for (const char* earlier : {"logon", "getUserCapabilities"}) {
    for (const bool accepted : {true, false}) {
      SCOPED_TRACE(std::string(earlier) + (accepted ? ", the host's logon accepted" : ", the host's logon refused"));
      depot = makeDepot();
      auto connection = account(PASSWORD);
      auto manager = addWithoutAutoConnect(connection);
      depot->getConfiguration()->supportsTransportServerLogging = false;
      ASSERT_TRUE(finish(manager->logon()));
      auto probe = ProbeManager::create(connection, depot);
      server->holdRoute("getFolderContent");
      server->misbehave("getFolderContent", Misbehaviour{Misbehaviour::Kind::RETURN_CODE, "-2", 1});
      auto barred = probe->listFolder("/Sales");
      ASSERT_TRUE(testsupport::runUntilHeld(*server, "getFolderContent", 1, PATIENCE));
      server->holdRoute(earlier);
      const bool earlierLogon = std::string_view(earlier) == "logon";
      auto first = earlierLogon ? manager->logon() : manager->getUserCapabilities();
      ASSERT_TRUE(testsupport::runUntilHeld(*server, earlier, 1, PATIENCE));
      auto logon = manager->logon();
      auto waiting = probe->listFolder("/Sales");
      ASSERT_TRUE(relayHolds(*manager, 1, 1));
      server->release("getFolderContent");
      ASSERT_TRUE(finish(barred));
      ASSERT_EQ(connection->logonStatus.get(), LogonStatus::BLACKLISTED);
      server->clearLog();

      // The host's logon goes only once the earlier one has ended: held at the server, it
      // shows what the earlier one's success let go.
      server->release(earlier);
      server->holdRoute("logon");
      ASSERT_TRUE(finish(first));
      EXPECT_EQ(first->getType(), Voucher::FULFILLED);
      ASSERT_TRUE(testsupport::runUntilHeld(*server, "logon", 1, PATIENCE));
      vorn::MainLoop::current().runPending();
      EXPECT_FALSE(waiting->isCompleted());
      EXPECT_EQ(connection->logonStatus.get(), LogonStatus::BLACKLISTED);
      if (!accepted) server->misbehave("logon", Misbehaviour{Misbehaviour::Kind::STATUS_CODE, "503", 1});
      server->release("logon");
      ASSERT_TRUE(finish(logon));
      ASSERT_TRUE(finish(waiting));
      const auto routes = routesSent();
      const auto folder = std::find(routes.begin(), routes.end(), "getFolderContent");
      if (accepted) {
        EXPECT_EQ(logon->getType(), Voucher::FULFILLED);
        EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDON);
        EXPECT_EQ(waiting->getType(), Voucher::FULFILLED);
        // Sent once, and only after the logon that lifted the bar.
        EXPECT_EQ(std::count(routes.begin(), routes.end(), "getFolderContent"), 1) << testing::PrintToString(routes);
        EXPECT_LT(std::find(routes.begin(), routes.end(), "logon"), folder) << testing::PrintToString(routes);
      } else {
        EXPECT_EQ(logon->getType(), Voucher::WARNING);
        EXPECT_EQ(connection->logonStatus.get(), LogonStatus::BLACKLISTED);
        ASSERT_EQ(waiting->getType(), Voucher::WARNING);
        EXPECT_EQ(waiting->getWarning()->getWarningType(), TransportWarning::SERVER_UNAVAILABLE);
        EXPECT_EQ(folder, routes.end()) << testing::PrintToString(routes);
      }
      ASSERT_EQ(depot->removeConnection(connection), nullptr);
      vorn::MainLoop::current().runPending();
    }
  }
}

// A check of the old session that succeeds while a session adoption waits behind it is
// not the adoption's success: what waited goes only once the adopted token has been
// checked, and when the server refuses it the connection is not left logged on.
TEST_F(DepotSession, ACheckOfTheOldSessionThatSucceedsBeforeAnAdoptionLeavesTheAdoptionToEndIt) {
  auto connection = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  depot->getConfiguration()->supportsTransportServerLogging = false;
  auto manager = depot->getConnectionManager(connection);
  ASSERT_TRUE(finish(manager->logon()));
  auto probe = ProbeManager::create(connection, depot);
  server->holdRoute("getUserCapabilities");
  auto check = manager->getUserCapabilities();
  ASSERT_TRUE(testsupport::runUntilHeld(*server, "getUserCapabilities", 1, PATIENCE));
  server->clearLog();

  auto adoption = manager->initializeSession(vorn::makeText("a-token-the-server-never-gave"));
  auto listing = probe->listFolder("/Sales");
  auto events = testsupport::EventLog::on(*listing);
  ASSERT_TRUE(relayHolds(*manager, 1, 1));
  server->release("getUserCapabilities");
  ASSERT_TRUE(finish(check));
  ASSERT_TRUE(finish(adoption));
  ASSERT_TRUE(finish(listing));
  vorn::MainLoop::current().runPending();
  EXPECT_EQ(check->getType(), Voucher::FULFILLED);
  EXPECT_EQ(adoption->getType(), Voucher::WARNING);
  EXPECT_EQ(events->types, std::vector<int>{Voucher::WARNING});
  EXPECT_NE(connection->logonStatus.get(), LogonStatus::LOGGEDON);
  EXPECT_NE(connection->logonStatus.get(), LogonStatus::LOGON_PENDING);
  // The listing never went out with the token the server refused.
  const auto routes = routesSent();
  EXPECT_EQ(std::count(routes.begin(), routes.end(), "getFolderContent"), 0) << testing::PrintToString(routes);
}

// Nor does such a check make the host's logon succeed: what waited goes with the session
// the check found good, and when the logon's own capabilities query fails, the logon has
// failed and the connection is logged off.
TEST_F(DepotSession, ACheckThatSucceedsBeforeTheHostsLogonLeavesTheLogonsFailureToEndIt) {
  using sampleserver::Misbehaviour;
  auto connection = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  depot->getConfiguration()->supportsTransportServerLogging = false;
  auto manager = depot->getConnectionManager(connection);
  ASSERT_TRUE(finish(manager->logon()));
  auto probe = ProbeManager::create(connection, depot);
  server->holdRoute("getUserCapabilities");
  auto check = manager->getUserCapabilities();
  ASSERT_TRUE(testsupport::runUntilHeld(*server, "getUserCapabilities", 1, PATIENCE));

  server->holdRoute("logon");
  auto logon = manager->logon();
  auto listing = probe->listFolder("/Sales");
  auto events = testsupport::EventLog::on(*listing);
  ASSERT_TRUE(relayHolds(*manager, 1, 1));
  server->release("getUserCapabilities");
  ASSERT_TRUE(finish(check));
  ASSERT_TRUE(testsupport::runUntilHeld(*server, "logon", 1, PATIENCE));
  server->misbehave("getUserCapabilities", Misbehaviour{Misbehaviour::Kind::STATUS_CODE, "500", 1});
  server->release("logon");
  ASSERT_TRUE(finish(logon));
  ASSERT_TRUE(finish(listing));
  vorn::MainLoop::current().runPending();
  EXPECT_EQ(check->getType(), Voucher::FULFILLED);
  EXPECT_EQ(logon->getType(), Voucher::WARNING);
  EXPECT_EQ(events->types, std::vector<int>{Voucher::FULFILLED});
  EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDOFF);
}

// A session adoption on a manager whose depot has gone is refused, and leaves the
// connection waiting for nothing.
TEST_F(DepotSession, ASessionAdoptionWithoutDepotIsRefusedAndLeavesNoLogonPending) {
  auto connection = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  auto manager = depot->getConnectionManager(connection);
  ASSERT_EQ(depot->quiesce(), nullptr);
  depot.reset();
  vorn::MainLoop::current().runPending();
  ASSERT_FALSE(manager->getDepot());
  auto adoption = manager->initializeSession(vorn::makeText("a-token-from-elsewhere"));
  ASSERT_TRUE(adoption->isCompleted());
  EXPECT_EQ(adoption->getType(), Voucher::WARNING);
  EXPECT_EQ(adoption->getWarning()->getWarningType(), TransportWarning::LOCAL_RESOURCE_EXPIRED);
  EXPECT_NE(connection->logonStatus.get(), LogonStatus::LOGON_PENDING);
}

// A first logon that succeeds after the host logged off, while a second logon the host
// asked for waits behind it, does not send what waits: the second logon is the one under
// way, and what waits goes after it, on its session.
TEST_F(DepotSession, AnEarlierLogonThatSucceedsAfterALogoffLeavesWhatWaitsToTheLogonUnderWay) {
  auto connection = account(PASSWORD);
  auto manager = addWithoutAutoConnect(connection);
  depot->getConfiguration()->supportsTransportServerLogging = false;
  server->holdRoute("logon");
  auto first = manager->logon();
  ASSERT_TRUE(testsupport::runUntilHeld(*server, "logon", 1, PATIENCE));
  auto second = manager->logon();
  auto logoff = manager->logoff();
  ASSERT_TRUE(finish(logoff));
  EXPECT_EQ(logoff->getType(), Voucher::WARNING);
  ASSERT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDOFF);
  auto probe = ProbeManager::create(connection, depot);
  auto listing = probe->listFolder("/Sales");
  server->release("logon");
  ASSERT_TRUE(finish(first));
  ASSERT_TRUE(finish(second));
  ASSERT_TRUE(finish(listing));
  EXPECT_EQ(listing->getType(), Voucher::FULFILLED);
  const auto routes = routesSent();
  const auto secondLogon =
      std::find(std::next(std::find(routes.begin(), routes.end(), "logon")), routes.end(), "logon");
  ASSERT_NE(secondLogon, routes.end()) << testing::PrintToString(routes);
  EXPECT_EQ(std::find(routes.begin(), secondLogon, "getFolderContent"), secondLogon) << testing::PrintToString(routes);
  ASSERT_EQ(depot->removeConnection(connection), nullptr);
  vorn::MainLoop::current().runPending();
}

// A logoff while the first logon is on its way finds no session to end yet: it is
// refused, and the logon that then succeeds leaves the connection as the logoff left it.
// So does a new password, which logs the connection off.
TEST_F(DepotSession, ALogoffWhileTheFirstLogonIsOnItsWayIsRefusedAndTheLogonStillOpensItsSession) {
  struct Row {
    const char* what;
    std::function<void(ConnectionManager&, const std::shared_ptr<Connection>&)> logOff;
  };
  const Row rows[] = {
      {"the host logs off",
       [&](ConnectionManager& manager, const auto&) {
         auto logoff = manager.logoff();
         ASSERT_TRUE(finish(logoff));
         EXPECT_EQ(logoff->getType(), Voucher::WARNING);
         EXPECT_EQ(logoff->getWarning()->getWarningType(), TransportWarning::INVALID_ARGUMENTS);
       }},
      {"the host changes the password",
       [&](ConnectionManager&, const auto& connection) {
         ASSERT_EQ(depot->editConnectionPassword(connection, vorn::makeText("a-new-password")), nullptr);
         EXPECT_TRUE(vorn::MainLoop::current().runUntil(
             [&] { return connection->logonStatus.get() == LogonStatus::LOGGEDOFF; }, PATIENCE));
       }},
  };
  const auto established = [&] {
    const auto lines = server->serverLog();
    return std::count_if(lines.begin(), lines.end(),
                         [](const std::string& line) { return line.find(",MOD,") != std::string::npos; });
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto connection = account(PASSWORD);
    auto manager = addWithoutAutoConnect(connection);
    const auto recordsBefore = established();
    server->holdRoute("logon");
    auto logon = manager->logon();
    ASSERT_TRUE(testsupport::runUntilHeld(*server, "logon", 1, PATIENCE));
    row.logOff(*manager, connection);
    EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDOFF);
    server->release("logon");
    ASSERT_TRUE(finish(logon));
    EXPECT_EQ(logon->getType(), Voucher::FULFILLED);
    EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDOFF);
    EXPECT_TRUE(manager->getRelay()->getSessionToken());
    // The session the logon opened is the connection's until the host ends it: what the
    // host sends goes with it, and a logoff now finds it and ends it.
    auto probe = ProbeManager::create(connection, depot);
    auto listing = probe->listFolder("/Sales");
    ASSERT_TRUE(finish(listing));
    EXPECT_EQ(listing->getType(), Voucher::FULFILLED);
    // The server hears of the connection the session established, once.
    EXPECT_TRUE(vorn::MainLoop::current().runUntil([&] { return established() == recordsBefore + 1; }, PATIENCE));
    auto second = manager->logoff();
    ASSERT_TRUE(finish(second));
    EXPECT_EQ(second->getType(), Voucher::FULFILLED);
    EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDOFF);
    EXPECT_FALSE(manager->getRelay()->getSessionToken());
    EXPECT_EQ(established(), recordsBefore + 1);
    ASSERT_EQ(depot->removeConnection(connection), nullptr);
    vorn::MainLoop::current().runPending();
  }
}

// A check of the session that succeeds after the host cleared the session does not open
// the relay the host held back: the session it found good is gone. Nor does a session
// adoption's own check, whose token went with the session. What waits, and what comes
// later, goes only after a logon, which a connection that logs on by itself starts at
// once and any other waits for from the host.
TEST_F(DepotSession, ACheckThatSucceedsAfterTheHostClearedTheSessionSendsNothingBeforeALogon) {
  struct Row {
    const char* what;
    bool autoConnects;
    bool adopts;
    // The check's answer sets a cookie of the session the host cleared.
    bool setsCookie = false;
  };
  const Row rows[] = {
      {"a check, waiting for the host", false, false},
      {"a check, logging on by itself", true, false},
      {"an adoption, logging on by itself", true, true},
      {"an adoption whose answer sets a cookie", true, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const bool autoConnects = row.autoConnects;
    auto connection = account(PASSWORD);
    ASSERT_EQ(depot->addConnection(connection), nullptr);
    depot->getConfiguration()->shouldAutoConnect = autoConnects;
    depot->getConfiguration()->supportsTransportServerLogging = false;
    auto manager = depot->getConnectionManager(connection);
    ASSERT_TRUE(finish(manager->logon()));
    auto probe = ProbeManager::create(connection, depot);
    server->holdRoute("getUserCapabilities");
    auto check = row.adopts ? manager->initializeSession(manager->getRelay()->getSessionToken())
                            : manager->getUserCapabilities();
    ASSERT_TRUE(testsupport::runUntilHeld(*server, "getUserCapabilities", 1, PATIENCE));
    // Held back by the check (which, without auto-connect, it asks for once more).
    auto waiting = probe->listFolder("/Sales");
    ASSERT_TRUE(relayHolds(*manager, autoConnects ? 0 : 1, 1));
    manager->clearSessionToken();
    server->clearLog();
    if (row.setsCookie)
      server->misbehave("getUserCapabilities",
                        sampleserver::Misbehaviour{sampleserver::Misbehaviour::Kind::ROTATE_COOKIE, "", 1});
    server->release("getUserCapabilities");
    ASSERT_TRUE(finish(check));
    EXPECT_EQ(check->getType(), Voucher::FULFILLED);
    // Logging on by itself, the connection sends what waited; otherwise the second check
    // has gone without a session and failed it.
    ASSERT_TRUE(finish(waiting));
    EXPECT_EQ(waiting->getType(), autoConnects ? Voucher::FULFILLED : Voucher::WARNING);
    auto later = probe->listFolder("/Sales");
    if (!autoConnects) {
      ASSERT_TRUE(relayHolds(*manager, 0, 1));
      EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDOFF);
      ASSERT_TRUE(finish(manager->logon()));
    }
    ASSERT_TRUE(finish(later));
    EXPECT_EQ(later->getType(), Voucher::FULFILLED);
    EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDON);
    // Nothing went out without a session, nor with the one the host cleared: only after
    // the new logon.
    bool loggedOn = false;
    for (const auto& exchange : server->log()) {
      if (exchange.route == "logon") loggedOn = true;
      if (exchange.route == "getFolderContent") {
        EXPECT_EQ(exchange.user, USER);
        EXPECT_TRUE(loggedOn) << "sent before the new logon";
      }
    }
    ASSERT_EQ(depot->removeConnection(connection), nullptr);
    vorn::MainLoop::current().runPending();
  }
}

// A check that succeeds while the host's logoff waits behind it found a session that
// still holds until the logoff goes: what it held back goes out with that session before
// the logoff, rather than waiting for a logon nobody starts, and the logoff then ends the
// session. (The two travel side by side, so which the server serves first is not told.)
TEST_F(DepotSession, ACheckThatSucceedsBeforeTheHostsLogoffSendsWhatItHeldBackWithTheSession) {
  auto connection = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  depot->getConfiguration()->supportsTransportServerLogging = false;
  auto manager = depot->getConnectionManager(connection);
  ASSERT_TRUE(finish(manager->logon()));
  auto probe = ProbeManager::create(connection, depot);
  server->holdRoute("getUserCapabilities");
  auto check = manager->getUserCapabilities();
  ASSERT_TRUE(testsupport::runUntilHeld(*server, "getUserCapabilities", 1, PATIENCE));
  auto listing = probe->listFolder("/Sales");
  ASSERT_TRUE(relayHolds(*manager, 0, 1));
  auto logoff = manager->logoff();
  ASSERT_TRUE(relayHolds(*manager, 1, 1));
  server->clearLog();
  server->release("getUserCapabilities");
  ASSERT_TRUE(finish(check));
  ASSERT_TRUE(finish(listing));
  ASSERT_TRUE(finish(logoff));
  EXPECT_EQ(check->getType(), Voucher::FULFILLED);
  EXPECT_EQ(logoff->getType(), Voucher::FULFILLED);
  EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDOFF);
  auto routes = routesSent();
  std::sort(routes.begin(), routes.end());
  EXPECT_EQ(routes, (std::vector<std::string>{"getFolderContent", "logoff"}));
  for (const auto& exchange : server->log()) {
    if (exchange.route == "getFolderContent") {
      EXPECT_NE(exchange.header("Authorization"), "") << "sent with the session";
    }
  }
}

// A session adoption made while a logon is on its way is the session the connection is to
// have: the logon's answer does not put its own session in the adopted token's place, so
// the adoption's check checks the token it was given, and a token the server refuses is
// not reported adopted.
TEST_F(DepotSession, AnAdoptionWhileALogonIsOnItsWayChecksTheAdoptedTokenAndNotTheLogonsSession) {
  auto connection = account(PASSWORD);
  auto manager = addWithoutAutoConnect(connection);
  depot->getConfiguration()->supportsTransportServerLogging = false;
  auto probe = ProbeManager::create(connection, depot);
  server->holdRoute("logon");
  auto logon = manager->logon();
  ASSERT_TRUE(testsupport::runUntilHeld(*server, "logon", 1, PATIENCE));
  auto adoption = manager->initializeSession(vorn::makeText("a-token-the-server-never-gave"));
  auto listing = probe->listFolder("/Sales");
  ASSERT_TRUE(relayHolds(*manager, 1, 1));
  server->release("logon");
  ASSERT_TRUE(finish(logon));
  ASSERT_TRUE(finish(adoption));
  ASSERT_TRUE(finish(listing));
  vorn::MainLoop::current().runPending();
  EXPECT_EQ(adoption->getType(), Voucher::WARNING);
  EXPECT_EQ(listing->getType(), Voucher::WARNING);
  EXPECT_NE(connection->logonStatus.get(), LogonStatus::LOGGEDON);
  EXPECT_NE(connection->logonStatus.get(), LogonStatus::LOGON_PENDING);
  const auto routes = routesSent();
  EXPECT_EQ(std::count(routes.begin(), routes.end(), "getFolderContent"), 0) << testing::PrintToString(routes);
}

// An answer to a request that was on its way when the host cleared the session, or
// adopted another session's token, belongs to the session that went: the cookie it sets
// is not the connection's, and nothing sent afterwards carries it, neither a request
// that goes before the next logon nor one beside the adopted token.
TEST_F(DepotSession, AnAnswerToARequestSentBeforeTheSessionWasClearedBringsNoCookieOfItBack) {
  struct Row {
    const char* what;
    bool adopts;
  };
  const Row rows[] = {
      {"the host clears the session", false},
      {"the host adopts another session's token", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto connection = account(PASSWORD);
    auto manager = addWithoutAutoConnect(connection);
    depot->getConfiguration()->supportsTransportServerLogging = false;
    ASSERT_TRUE(finish(manager->logon()));
    // The token of a session the server still holds, beside the one the connection has.
    const vorn::Text otherToken = manager->getRelay()->getSessionToken();
    if (row.adopts) {
      ASSERT_TRUE(finish(manager->logon()));
    }
    auto probe = ProbeManager::create(connection, depot);
    server->holdRoute("getFolderContent");
    auto listing = probe->listFolder("/Sales");
    ASSERT_TRUE(testsupport::runUntilHeld(*server, "getFolderContent", 1, PATIENCE));
    std::shared_ptr<Voucher> adoption;
    if (row.adopts) {
      server->holdRoute("getUserCapabilities");
      adoption = manager->initializeSession(otherToken);
      ASSERT_TRUE(testsupport::runUntilHeld(*server, "getUserCapabilities", 1, PATIENCE));
    } else {
      manager->clearSessionToken();
    }
    server->misbehave("getFolderContent",
                      sampleserver::Misbehaviour{sampleserver::Misbehaviour::Kind::ROTATE_COOKIE, "", 1});
    server->release("getFolderContent");
    ASSERT_TRUE(finish(listing));
    EXPECT_EQ(listing->getType(), Voucher::FULFILLED);
    EXPECT_FALSE(manager->getCookieHeaders());
    server->clearLog();
    if (row.adopts) {
      server->release("getUserCapabilities");
      ASSERT_TRUE(finish(adoption));
      EXPECT_EQ(adoption->getType(), Voucher::FULFILLED);
    } else {
      // The server configuration goes before any logon, with whatever session is held.
      ASSERT_TRUE(finish(manager->getServerConfig()));
      ASSERT_TRUE(finish(manager->logon()));
    }
    auto later = probe->listFolder("/Sales");
    ASSERT_TRUE(finish(later));
    EXPECT_EQ(later->getType(), Voucher::FULFILLED);
    // A cookie, where one goes, is the one the session's own logon issued.
    const auto exchanges = server->log();
    EXPECT_FALSE(exchanges.empty());
    for (const auto& exchange : exchanges)
      EXPECT_TRUE(exchange.header("Cookie").empty() || exchange.cookieIssue == 1)
          << exchange.route << " carried cookie issue " << exchange.cookieIssue;
    ASSERT_EQ(depot->removeConnection(connection), nullptr);
    vorn::MainLoop::current().runPending();
  }
}

// A logon that the host cancels, or that a quiesce cancels, refuses nothing: what waited
// for it ends as cancelled, not as a wrong password, which would have the host ask the
// user for one again. The connection is neither locked out nor held, and the next request
// logs on.
TEST_F(DepotSession, ALogonTheHostCancelsEndsWhatWaitedForItAsCancelledNotUnauthorized) {
  struct Row {
    const char* name;
    bool quiesce;
  };
  for (const Row row : {Row{"the host cancels the logon", false}, Row{"the depot quiesces", true}}) {
    SCOPED_TRACE(row.name);
    auto connection = account(PASSWORD);
    ASSERT_EQ(depot->addConnection(connection), nullptr);
    auto manager = depot->getConnectionManager(connection);
    auto probe = ProbeManager::create(connection, depot);
    server->holdRoute("logon");
    auto logon = manager->logon();
    ASSERT_TRUE(testsupport::runUntilHeld(*server, "logon", 1, PATIENCE));
    auto listing = probe->listFolder("/Sales");
    // Waiting for the logon, not still being built when it ends (it would start another).
    ASSERT_TRUE(relayHolds(*manager, 0, 1));
    auto events = testsupport::EventLog::on(*listing);
    if (row.quiesce)
      (void)depot->quiesce();
    else
      logon->cancel();
    ASSERT_TRUE(finish(logon));
    ASSERT_TRUE(finish(listing));
    server->release("logon");
    // The quiesce found the logon still pending (its cancellation comes back from the
    // client's thread) and asked for a logoff: the status reads LOGOFF_PENDING until that
    // logoff has ended, refused or answered, at the queue's pace.
    ASSERT_TRUE(vorn::MainLoop::current().runUntil([&] { return manager->getOpenCommitmentCount() == 0; }, PATIENCE));
    vorn::MainLoop::current().runPending();
    EXPECT_EQ(logon->getType(), Voucher::CANCELLED);
    ASSERT_EQ(events->types.size(), 1U);
    ASSERT_TRUE(listing->getWarning());
    EXPECT_EQ(listing->getWarning()->getWarningType(), TransportWarning::REQUEST_CANCELLED);
    EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDOFF);
    if (row.quiesce) (void)depot->resume();

    auto later = probe->listFolder("/Sales");
    ASSERT_TRUE(finish(later));
    EXPECT_EQ(later->getType(), Voucher::FULFILLED);
    EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDON);
    ASSERT_EQ(depot->removeConnection(connection), nullptr);
    vorn::MainLoop::current().runPending();
  }
}

// A logon on its way when the host clears the session ends as a logon the host cancels
// does: its answer, or its capabilities query's, belongs to the session the host cleared,
// so nothing is refused for a wrong password. What waited for it ends cancelled, the
// connection stays logged off and not locked out, and a later request logs on afresh
// (at once when the connection logs on by itself, else after the host's logon).
TEST_F(DepotSession, ALogonOnItsWayWhenTheHostClearsTheSessionEndsCancelled) {
  struct Row {
    const char* what;
    const char* held;
    bool autoConnects;
  };
  const Row rows[] = {
      {"the logon on its way, waiting for the host", "logon", false},
      {"the logon on its way, logging on by itself", "logon", true},
      {"its capabilities query on its way", "getUserCapabilities", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto connection = account(PASSWORD);
    ASSERT_EQ(depot->addConnection(connection), nullptr);
    depot->getConfiguration()->shouldAutoConnect = row.autoConnects;
    depot->getConfiguration()->supportsTransportServerLogging = false;
    auto manager = depot->getConnectionManager(connection);
    auto probe = ProbeManager::create(connection, depot);
    server->holdRoute(row.held);
    auto logon = manager->logon();
    ASSERT_TRUE(testsupport::runUntilHeld(*server, row.held, 1, PATIENCE));
    auto listing = probe->listFolder("/Sales");
    ASSERT_TRUE(relayHolds(*manager, 0, 1));
    auto events = testsupport::EventLog::on(*listing);
    manager->clearSessionToken();
    server->clearLog();
    server->release(row.held);
    ASSERT_TRUE(finish(logon));
    ASSERT_TRUE(finish(listing));
    vorn::MainLoop::current().runPending();
    EXPECT_EQ(logon->getType(), Voucher::CANCELLED);
    ASSERT_EQ(events->types.size(), 1U);
    ASSERT_TRUE(listing->getWarning());
    EXPECT_EQ(listing->getWarning()->getWarningType(), TransportWarning::REQUEST_CANCELLED);
    EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDOFF);
    EXPECT_TRUE(routesSent().empty()) << testing::PrintToString(routesSent());

    auto later = probe->listFolder("/Sales");
    if (!row.autoConnects) {
      ASSERT_TRUE(relayHolds(*manager, 0, 1));
      ASSERT_TRUE(finish(manager->logon()));
    }
    ASSERT_TRUE(finish(later));
    EXPECT_EQ(later->getType(), Voucher::FULFILLED);
    EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDON);
    ASSERT_NO_FATAL_FAILURE(removeAndAwaitItsLogoff(connection));
  }
}

// A second logon that the host cancels before it went ends alone: the first, still on its
// way, is under way again, and its success logs the connection on and sends what waited.
TEST_F(DepotSession, ALogonCancelledBeforeItWentLeavesTheEarlierLogonUnderWay) {
  auto connection = account(PASSWORD);
  auto manager = addWithoutAutoConnect(connection);
  depot->getConfiguration()->supportsTransportServerLogging = false;
  auto probe = ProbeManager::create(connection, depot);
  server->holdRoute("logon");
  auto first = manager->logon();
  ASSERT_TRUE(testsupport::runUntilHeld(*server, "logon", 1, PATIENCE));
  auto second = manager->logon();
  auto listing = probe->listFolder("/Sales");
  ASSERT_TRUE(relayHolds(*manager, 1, 1));
  auto events = testsupport::EventLog::on(*listing);
  second->cancel();
  ASSERT_TRUE(finish(second));
  EXPECT_EQ(second->getType(), Voucher::CANCELLED);
  EXPECT_TRUE(events->types.empty());
  EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGON_PENDING);
  server->release("logon");
  ASSERT_TRUE(finish(first));
  ASSERT_TRUE(finish(listing));
  EXPECT_EQ(first->getType(), Voucher::FULFILLED);
  EXPECT_EQ(listing->getType(), Voucher::FULFILLED);
  EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDON);
  const auto routes = routesSent();
  EXPECT_EQ(std::count(routes.begin(), routes.end(), "logon"), 1) << testing::PrintToString(routes);
}

// A check of the session that succeeds after the host cleared the session established
// nothing: the server hears no "connection established" record, and no such record starts
// a logon the host did not ask for on a connection that logs on by itself. A check of a
// logged-on connection still tells the server, also while an adoption is under way.
TEST_F(DepotSession, ACheckThatSucceedsAfterTheHostClearedTheSessionTellsTheServerNothing) {
  enum class Then { CLEARS, ADOPTS, NOTHING };
  struct Row {
    const char* what;
    bool adopts;
    Then then;
    std::size_t records;
    LogonStatus::type status;
  };
  const Row rows[] = {
      {"a check, the host clears the session", false, Then::CLEARS, 0, LogonStatus::LOGGEDOFF},
      {"an adoption, the host clears the session", true, Then::CLEARS, 0, LogonStatus::LOGGEDOFF},
      {"a check of a logged-on connection", false, Then::NOTHING, 1, LogonStatus::LOGGEDON},
      {"a check, the host adopts the session meanwhile", false, Then::ADOPTS, 2, LogonStatus::LOGGEDON},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto connection = account(PASSWORD);
    ASSERT_EQ(depot->addConnection(connection), nullptr);
    auto manager = depot->getConnectionManager(connection);
    ASSERT_TRUE(finish(manager->logon()));
    ASSERT_TRUE(vorn::MainLoop::current().runUntil([&] { return manager->getOpenCommitmentCount() == 0; }, PATIENCE));
    const std::size_t records = server->serverLog().size();
    const vorn::Text token = manager->getRelay()->getSessionToken();
    server->holdRoute("getUserCapabilities");
    auto check = row.adopts ? manager->initializeSession(token) : manager->getUserCapabilities();
    ASSERT_TRUE(testsupport::runUntilHeld(*server, "getUserCapabilities", 1, PATIENCE));
    std::shared_ptr<Voucher> adoption;
    if (row.then == Then::CLEARS) manager->clearSessionToken();
    if (row.then == Then::ADOPTS) adoption = manager->initializeSession(token);
    server->clearLog();
    server->release("getUserCapabilities");
    ASSERT_TRUE(finish(check));
    EXPECT_EQ(check->getType(), Voucher::FULFILLED);
    if (adoption) {
      ASSERT_TRUE(finish(adoption));
      EXPECT_EQ(adoption->getType(), Voucher::FULFILLED);
    }
    // What the check's success sends reaches the relay before this query's answer comes.
    ASSERT_TRUE(finish(manager->getServerConfig()));
    ASSERT_TRUE(vorn::MainLoop::current().runUntil([&] { return manager->getOpenCommitmentCount() == 0; }, PATIENCE));
    EXPECT_EQ(connection->logonStatus.get(), row.status);
    EXPECT_EQ(server->serverLog().size(), records + row.records);
    const auto routes = routesSent();
    EXPECT_EQ(std::count(routes.begin(), routes.end(), "logon"), 0) << testing::PrintToString(routes);
    ASSERT_EQ(depot->removeConnection(connection), nullptr);
    vorn::MainLoop::current().runPending();
  }
}

// With auto-connect, a request made while a logoff is on its way starts the next logon at
// once; that logon waits behind the logoff, whatever its answer, and opens the session
// the request then goes with.
TEST_F(DepotSession, ARequestWhileALogoffIsOnItsWayLogsOnAgainBehindTheLogoff) {
  using sampleserver::Misbehaviour;
  struct Row {
    const char* what;
    std::optional<Misbehaviour> logoffAnswer;
  };
  const Row rows[] = {
      {"the logoff is answered", std::nullopt},
      {"the logoff fails", Misbehaviour{Misbehaviour::Kind::STATUS_CODE, "500", 1}},
      {"the logoff's connection drops", Misbehaviour{Misbehaviour::Kind::DROP, "", 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto connection = account(PASSWORD);
    ASSERT_EQ(depot->addConnection(connection), nullptr);
    ASSERT_TRUE(depot->getConfiguration()->shouldAutoConnect.get());
    auto manager = depot->getConnectionManager(connection);
    ASSERT_TRUE(finish(manager->logon()));
    ASSERT_TRUE(vorn::MainLoop::current().runUntil([&] { return manager->getOpenCommitmentCount() == 0; }, PATIENCE));
    server->clearLog();
    if (row.logoffAnswer) server->misbehave("logoff", *row.logoffAnswer);
    server->holdRoute("logoff");
    auto logoff = manager->logoff();
    ASSERT_TRUE(testsupport::runUntilHeld(*server, "logoff", 1, PATIENCE));
    EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGOFF_PENDING);
    auto probe = ProbeManager::create(connection, depot);
    auto listing = probe->listFolder("/Sales");
    // The request reaches the relay from the queue, and the relay starts the logon.
    EXPECT_TRUE(vorn::MainLoop::current().runUntil(
        [&] { return connection->logonStatus.get() == LogonStatus::LOGON_PENDING; }, PATIENCE));
    server->release("logoff");
    ASSERT_TRUE(finish(logoff));
    EXPECT_EQ(logoff->getType(), row.logoffAnswer ? Voucher::WARNING : Voucher::FULFILLED);
    ASSERT_TRUE(finish(listing));
    EXPECT_EQ(listing->getType(), Voucher::FULFILLED);
    EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDON);
    EXPECT_EQ(routesSent(), (std::vector<std::string>{"logoff", "logon", "getUserCapabilities", "getFolderContent"}));
    server->behave("logoff");
    ASSERT_NO_FATAL_FAILURE(removeAndAwaitItsLogoff(connection));
  }
}

// A guest needs no password, so nothing stopped a manager the host kept past the removal
// from logging the removed account on again, and a record that then failed from bringing
// the deleted folder back with it.
TEST_F(DepotSession, AManagerKeptPastItsGuestConnectionsRemovalLogsNothingOnAndBringsNoFolderBack) {
  server->setAllowGuest(true);
  auto guest = guestAccount();
  ASSERT_EQ(depot->addConnection(guest), nullptr);
  auto folders = depot->getFolderManager(guest);
  const std::filesystem::path folder = *depot->getConnectionManager(guest)->getConnectionSubdirectoryPath();
  ASSERT_EQ(depot->removeConnection(guest), nullptr);
  vorn::MainLoop::current().runPending();
  expectAListingAfterTheRemovalReachesNothing(folders, guest, folder);
  if (HasFatalFailure()) return;

  // Added again, the same object is the depot's once more.
  server->behave("logMessages");
  ASSERT_EQ(depot->addConnection(guest), nullptr);
  ASSERT_TRUE(depot->getConnectionManager(guest));
  auto logon = depot->getConnectionManager(guest)->logon();
  ASSERT_TRUE(finish(logon));
  EXPECT_EQ(logon->getType(), Voucher::FULFILLED);
}

// Managers are kept per connection object, so a copy of the connection (same uuid,
// another object) has managers of its own: the removal takes them as it takes the
// registered object's, and none of them logs the removed account on or brings its
// deleted folder back.
TEST_F(DepotSession, ManagersOfACopyOfARemovedConnectionLogNothingOnAndBringNoFolderBack) {
  server->setAllowGuest(true);
  auto guest = guestAccount();
  ASSERT_EQ(depot->addConnection(guest), nullptr);
  auto copy = guestAccount();
  copy->uuid = guest->uuid.get();
  auto folders = depot->getFolderManager(copy);
  ASSERT_TRUE(folders);
  ASSERT_NE(folders, depot->getFolderManager(guest));
  // The copy's own connection manager, logged on before the removal.
  auto copysManager = depot->getConnectionManager(copy);
  ASSERT_TRUE(finish(copysManager->logon()));
  ASSERT_EQ(copy->logonStatus.get(), LogonStatus::LOGGEDON);
  const std::filesystem::path folder = *depot->getConnectionManager(guest)->getConnectionSubdirectoryPath();
  ASSERT_EQ(depot->removeConnection(guest), nullptr);
  // The copy's session ends with the removal, as the registered object's does.
  EXPECT_TRUE(vorn::MainLoop::current().runUntil(
      [&] {
        const auto log = server->log();
        const bool loggedOff = std::any_of(log.begin(), log.end(), [](const auto& exchange) {
          return exchange.route == "logoff" && exchange.status != 0;
        });
        return loggedOff && copy->logonStatus.get() == LogonStatus::LOGGEDOFF;
      },
      PATIENCE));
  vorn::MainLoop::current().runPending();
  expectAListingAfterTheRemovalReachesNothing(folders, copy, folder);
}

TEST_F(DepotSession, AKeptManagerOfACopyOfARemovedConnectionKeepsNoLineForTheAccountAddedAgain) {
  constexpr const char* LINE = "test-device-1,MAI,/Sales/Q1,after the removal,ann";
  auto connection = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  auto copy = account(PASSWORD);
  copy->uuid = connection->uuid.get();
  auto copysManager = depot->getConnectionManager(copy);
  ASSERT_EQ(depot->removeConnection(connection), nullptr);
  // The same account added again shares the folder, but not what the removed one logs.
  auto again = account(PASSWORD);
  ASSERT_EQ(depot->addConnection(again), nullptr);
  const std::filesystem::path pending = pendingFileOf(*depot->getConnectionManager(again));
  ASSERT_EQ(depot->quiesce(), nullptr);
  auto refused = copysManager->log(vorn::makeText(LINE));
  ASSERT_TRUE(finish(refused));
  EXPECT_EQ(refused->getWarning()->getWarningType(), TransportWarning::SYSTEM_QUIESCED);
  EXPECT_EQ(testsupport::contentsOf(pending).find(LINE), std::string::npos);
}

}  // namespace
