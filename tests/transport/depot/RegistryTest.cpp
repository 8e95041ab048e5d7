/*
 * Drives a depot through the life of its connections: adding, finding, naming, editing, locking
 * out, removing and restoring them, together with the reports, collections, passwords, files and
 * activities that hang on them. The tests run on the DepotTest fixture and share its depot,
 * password store, clock and cache folder with the code they exercise. A test builds connections
 * with account(), registers them with addConnection and then compares results, where a null
 * warning means success and typeOf gives the kind of a refusal. Tests of what lasts replace the
 * depot with restart() and look their objects up again by uuid, because the new depot reads them
 * from its data file. Where events are counted, listen() comes after the preparation, so that only
 * the step under test is counted.
 */
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string_view>

#include <gmock/gmock.h>

#include "transport/depot/ConnectionFolder.h"
#include "transport/depot/DepotFixture.h"
#include "vorn/system/FileOperations.h"
#include "vorn/text/TranscodingUtilities.h"

namespace depottest {
namespace {

using namespace transport;

// Each refused row spoils one thing in an otherwise good account, so a refusal can have one cause
// only. The accepted accounts then pile up in one depot, and each later refusal depends on those
// added before it.
TEST_F(DepotTest, AddingAConnectionChecksItFirst) {
  auto noVersion = account("host", 80, "ann");
  noVersion->server.get()->versionId = 0;
  auto noConfiguration = account("host", 80, "ann");
  noConfiguration->server.get()->meta = nullptr;
  // An empty user is refused here because the account is not a guest; a guest without a user id is
  // accepted in a later test.
  auto noUser = account("host", 80, "");
  auto noPort = account("host", 0, "ann");
  struct Row {
    const char* what;
    std::shared_ptr<Connection> connection;
    int refusal;
  };
  const Row rows[] = {
      {"nothing", nullptr, TransportWarning::INVALID_ARGUMENTS},
      {"version 0", noVersion, TransportWarning::SERVER_VERSION_NOT_SUPPORTED},
      {"no server configuration", noConfiguration, TransportWarning::INVALID_ARGUMENTS},
      {"no user", noUser, TransportWarning::INVALID_ARGUMENTS},
      {"no port", noPort, TransportWarning::INVALID_ARGUMENTS},
  };
  for (const Row& row : rows) {
    auto warning = depot->addConnection(row.connection);
    EXPECT_EQ(typeOf(warning), row.refusal) << row.what;
    // A wrongly accepted connection gives a null warning. The check above reports it, and this
    // guard keeps the loop from dereferencing it.
    if (warning) {
      EXPECT_EQ(warning->getLevel(), vorn::WarningLevel::SEVERE_FAILURE) << row.what;
    }
  }
  ASSERT_EQ(depot->addConnection(account("host", 80, "ann")), nullptr);
  // A new object with equal host, port and user is still a duplicate: accounts are compared by
  // value, not by address.
  EXPECT_EQ(typeOf(depot->addConnection(account("host", 80, "ann"))), TransportWarning::DUPLICATE_CONNECTION);
  EXPECT_EQ(depot->addConnection(account("host", 80, "ben")), nullptr);
  EXPECT_EQ(depot->addConnection(account("HOST", 80, "ann")), nullptr);  // host names compare exactly
  // Port 81 makes this a new account, so the account check passes. It is the given description
  // that collides, with the default that ben's account on port 80 already goes by.
  auto named = account("host", 81, "ann");
  named->description = vorn::makeText("ben@host");
  EXPECT_EQ(typeOf(depot->addConnection(named)), TransportWarning::DUPLICATE_CONNECTION_DESCRIPTION);
  // Three are left: ann and ben on host, and ann on HOST. The refused ones must leave no trace in
  // the list.
  EXPECT_EQ(depot->getAllConnections()->size(), 3u);
  // Another account goes by the longer default description too: nothing is left to name it.
  auto squatter = account("elsewhere", 80, "cy");
  squatter->description = vorn::makeText("ann@host:81");
  ASSERT_EQ(depot->addConnection(squatter), nullptr);
  // The short default ann@host belongs to the account on port 80 and the longer ann@host:81 to the
  // squatter, so the add is refused rather than given some third name.
  EXPECT_EQ(typeOf(depot->addConnection(account("host", 81, "ann"))),
            TransportWarning::DUPLICATE_CONNECTION_DESCRIPTION);

  // Two accounts that spell one composite string would share its uuid and stored password.
  auto mailUser = account("srv", 80, "ann@corp", "pw-mail");
  ASSERT_EQ(depot->addConnection(mailUser), nullptr);
  // User ann@corp on srv and user ann on corp@srv both come out as ann@corp@srv:80, although
  // neither host nor user is equal.
  auto oddHost = account("corp@srv", 80, "ann", "pw-odd");
  EXPECT_EQ(typeOf(depot->addConnection(oddHost)), TransportWarning::DUPLICATE_CONNECTION);
  // The refusal has to come before anything is stored: the uuid still leads to the first account,
  // and its password has not become pw-odd.
  EXPECT_EQ(depot->getConnection(mailUser->uuid.get()), mailUser);
  EXPECT_EQ(*passwords.getPassword(depot->getConfiguration()->passwordKeyChainGroup.get(), mailUser->passwordKey.get()),
            "pw-mail");
  // The three from before, the squatter and mailUser.
  EXPECT_EQ(depot->getAllConnections()->size(), 5u);
}

// The five accounts differ from ann on host:80 by one thing or another: user, guest flag, port, or
// the case of the host name. A lookup that ignores one of these would return the wrong object.
TEST_F(DepotTest, ConnectionsAreFoundByAccountAndByServer) {
  auto ann = account("host", 80, "ann");
  auto ben = account("host", 80, "ben");
  // The guest carries a user id as well, so that the lookups below can show that the id plays no
  // part in finding a guest.
  auto guest = account("host", 80, "visitor", "");
  guest->useGuestCredentials = true;
  auto elsewhere = account("host", 81, "ann");
  auto upper = account("HOST", 80, "ann");
  for (const auto& connection : {ann, ben, guest, elsewhere, upper})
    ASSERT_EQ(depot->addConnection(connection), nullptr);

  // Every account on one server, in the order they were added; user and guest flag aside.
  struct ServerRow {
    const char* host;
    int port;
    std::vector<std::shared_ptr<Connection>> found;
  };
  const ServerRow servers[] = {
      {"host", 80, {ann, ben, guest}},
      {"host", 81, {elsewhere}},
      {"HOST", 80, {upper}},
      {"Host", 80, {}},
      {"host", 82, {}},
      {"host", 0, {}},
      {nullptr, 80, {}},
  };
  for (const ServerRow& row : servers) {
    auto found = depot->getConnections(row.host ? vorn::makeText(row.host) : nullptr, row.port);
    // A server without accounts, or no host at all, gives an empty list and not a null one. The
    // assertion also protects the dereference below.
    ASSERT_TRUE(found) << (row.host ? row.host : "no host") << ":" << row.port;
    // The elements are shared pointers and compare by address, so the very objects that were added
    // must come back, in the order of their adding.
    EXPECT_EQ(*found, row.found) << (row.host ? row.host : "no host") << ":" << row.port;
  }

  // One account: host, port, guest flag and, for a user, the user id exactly.
  struct AccountRow {
    const char* host;
    int port;
    const char* user;
    bool guest;
    std::shared_ptr<Connection> found;
  };
  // As a guest, both no user and the unrelated name anyone find the visitor account. Without the
  // guest flag a missing user finds nothing, even though that guest is registered on the same
  // server.
  const AccountRow accounts[] = {
      {"host", 80, "ann", false, ann},      {"host", 80, "Ann", false, nullptr}, {"host", 81, "ann", false, elsewhere},
      {"host", 80, nullptr, true, guest},   {"host", 80, "anyone", true, guest}, {"host", 80, nullptr, false, nullptr},
      {"host", 81, nullptr, true, nullptr}, {"host", -1, "ann", false, nullptr}, {nullptr, 80, "ann", false, nullptr},
  };
  for (const AccountRow& row : accounts) {
    auto found = depot->getConnection(row.host ? vorn::makeText(row.host) : nullptr, row.port,
                                      row.user ? vorn::makeText(row.user) : nullptr, row.guest);
    EXPECT_EQ(found, row.found) << (row.host ? row.host : "no host") << ":" << row.port << " "
                                << (row.user ? row.user : "no user") << (row.guest ? " as guest" : "");
  }

  // Two connections are one account by host, port, user and guest flag alone.
  auto annAgain = account("host", 80, "ann", "other");
  annAgain->description = vorn::makeText("elsewhere");
  annAgain->server.get()->useSSL = true;
  auto guestAgain = account("host", 80, "someone", "");
  guestAgain->useGuestCredentials = true;
  // A connection without a server equals no other here. It is tried on both sides below, since the
  // comparison has to cope with the missing server in either place.
  auto serverless = account("host", 80, "ann");
  serverless->server = nullptr;
  EXPECT_TRUE(ConnectionManager::sameConnection(ann, annAgain));
  EXPECT_TRUE(ConnectionManager::sameConnection(guest, guestAgain));
  EXPECT_FALSE(ConnectionManager::sameConnection(ann, ben));
  EXPECT_FALSE(ConnectionManager::sameConnection(ann, guest));
  EXPECT_FALSE(ConnectionManager::sameConnection(ann, elsewhere));
  EXPECT_FALSE(ConnectionManager::sameConnection(ann, serverless));
  EXPECT_FALSE(ConnectionManager::sameConnection(serverless, ann));
  EXPECT_FALSE(ConnectionManager::sameConnection(ann, nullptr));
  // The form that takes the fields one by one has to agree with the one that takes two
  // connections; a missing user does not match ann.
  EXPECT_TRUE(ConnectionManager::sameConnection(ann, vorn::makeText("host"), 80, vorn::makeText("ann"), false));
  EXPECT_FALSE(ConnectionManager::sameConnection(ann, vorn::makeText("host"), 80, nullptr, false));
}

// The composite string is user@host:port, or host:port for a guest. It serves as the password key
// and as the source of the uuid, while the description uses a shorter form as long as that one is
// free.
TEST_F(DepotTest, AConnectionIsNamedAndStoredByItsCompositeString) {
  auto first = account("host", 80, "ann", "secret-1");
  auto second = account("host", 8080, "ann", "");
  // Set here explicitly so that the password is present but empty, which is the case checked
  // below.
  second->password = vorn::makeText("");
  ASSERT_EQ(depot->addConnection(first), nullptr);
  ASSERT_EQ(depot->addConnection(second), nullptr);
  EXPECT_EQ(*first->description.get(), "ann@host");
  // A connection that has none is described by the longer form.
  EXPECT_EQ(*ConnectionManager::getConnectionDescription(account("host", 70, "ann")), "ann@host:70");
  // The first account already holds ann@host, so the second falls back to the form with its port.
  EXPECT_EQ(*second->description.get(), "ann@host:8080");
  // The uuid is computed from the account and not drawn at random, which is why the same account
  // gets the same uuid again at the end of this test.
  EXPECT_EQ(*first->uuid.get(), vorn::TranscodingUtilities::sha1Hex("ann@host:80"));
  const vorn::Text group = depot->getConfiguration()->passwordKeyChainGroup.get();
  EXPECT_EQ(*first->passwordKey.get(), "ann@host:80");
  EXPECT_EQ(*passwords.getPassword(group, vorn::makeText("ann@host:80")), "secret-1");
  // A given-but-empty password is no password: nothing is stored for it.
  EXPECT_FALSE(second->password.get());
  EXPECT_FALSE(second->passwordKey.get());

  auto guest = account("host", 90, "visitor", "");
  guest->useGuestCredentials = true;
  ASSERT_EQ(depot->addConnection(guest), nullptr);
  // A guest's user id is left out of its name: visitor appears neither here nor in the key host:90
  // looked up below.
  EXPECT_EQ(*guest->description.get(), "host");
  EXPECT_FALSE(passwords.getPassword(group, vorn::makeText("host:90")));
  // Unless the configuration keeps guests in the store too, with an empty password.
  depot->getConfiguration()->includeGuestAccountOnSecureStore = true;
  auto storedGuest = account("host", 91, "", "");
  storedGuest->useGuestCredentials = true;
  ASSERT_EQ(depot->addConnection(storedGuest), nullptr);
  // Asserted first, because the next line dereferences the key.
  ASSERT_TRUE(storedGuest->passwordKey.get());
  EXPECT_EQ(*storedGuest->passwordKey.get(), "host:91");
  // An entry with an empty password is not the same as no entry: the store has to return a text,
  // and that text has to be empty.
  ASSERT_TRUE(passwords.getPassword(group, vorn::makeText("host:91")));
  EXPECT_EQ(*passwords.getPassword(group, vorn::makeText("host:91")), "");

  // The same account added again after its removal gets the same uuid.
  const std::string uuid = *first->uuid.get();
  ASSERT_EQ(depot->removeConnection(first), nullptr);
  auto again = account("host", 80, "ann", "secret-1");
  ASSERT_EQ(depot->addConnection(again), nullptr);
  EXPECT_EQ(*again->uuid.get(), uuid);
}

// The account on port 81 and its report r2 are the control: they have to outlive the removal of
// the account on port 80, also on disk.
TEST_F(DepotTest, RemovingAConnectionTakesItsFilesPasswordSlotsQueueAndLogsAndLeavesTheDepotIdle) {
  auto connection = account("host", 80, "ann");
  auto other = account("host", 81, "ann");
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  ASSERT_EQ(depot->addConnection(other), nullptr);
  ASSERT_EQ(depot->addReportToCache(report("r1", connection)), nullptr);
  ASSERT_EQ(depot->addReportToCache(report("r2", other)), nullptr);
  ASSERT_EQ(depot->addCollectionToCache(collection("c1", connection)), nullptr);
  auto manager = depot->getConnectionManager(connection);
  // The path is taken while the connection is still registered, so that the folder can be checked
  // after the removal.
  const vorn::Text folder = manager->getConnectionSubdirectoryPath();
  ASSERT_TRUE(folder);
  // Folder and file are made by hand, so that the removal has something on disk to take away.
  std::filesystem::create_directories(*folder);
  std::ofstream(std::filesystem::path(*folder) / "logo") << "image";
  // An activity that is started and never finished keeps the depot busy; nothing but the removal
  // can end it in this test.
  depot->updateActivityLog(connection, Activity::DOWNLOAD_REPORT, ActivityStatus::STARTED);
  ASSERT_EQ(depot->getStatus(), DepotStatus::BUSY);
  listen();

  // A copy with the same uuid stands for the registered connection.
  auto copy = Connection::create();
  // The copy carries nothing but the uuid, so the removal has to find server, user and password
  // key through the registered object.
  copy->uuid = connection->uuid.get();
  const std::size_t writes = depot->getWriteCount();
  EXPECT_EQ(depot->removeConnection(copy), nullptr);
  // Connection, report and collection have to go in a single write. With several writes, a process
  // that ended between them would leave a half-removed connection in the file.
  EXPECT_EQ(depot->getWriteCount(), writes + 1);
  EXPECT_FALSE(std::filesystem::exists(*folder));
  EXPECT_FALSE(
      passwords.getPassword(depot->getConfiguration()->passwordKeyChainGroup.get(), connection->passwordKey.get()));
  // Checked on the registered object and not on the copy that was passed in: the password has to
  // leave its memory too.
  EXPECT_FALSE(connection->password.get());
  EXPECT_EQ(depot->getStatus(), DepotStatus::IDLE);
  EXPECT_EQ(events->count(Depot::DEPOT_IDLE), 1);
  EXPECT_EQ(events->count(Depot::DEPOT_CONNECTION_REMOVED), 1);
  EXPECT_FALSE(depot->isConnectionBusy(connection));
  EXPECT_NE(depot->getConnectionManager(connection), manager);  // the slots went with it
  EXPECT_FALSE(depot->getConnection(connection->uuid.get()));
  // The new depot knows only what was written, so r2 alone shows that both the report and the
  // collection of the removed connection left the file.
  depot = restart();
  auto remaining = depot->getAllSubscribedReports();
  ASSERT_EQ(remaining.size(), 1u);
  EXPECT_EQ(*remaining[0]->uuid.get(), "r2");
  EXPECT_TRUE(depot->getAllSubscribedCollections().empty());

  // The uuid is no longer registered, so a second removal is refused and does not pass as a
  // success with nothing to do.
  EXPECT_EQ(typeOf(depot->removeConnection(copy)), TransportWarning::RESOURCE_NOT_FOUND);
}

// Activities are counted per connection object: one of a copy of the connection (same
// uuid, another object) ends with the removal too, or the depot would stay busy for good.
TEST_F(DepotTest, RemovingAConnectionEndsTheActivitiesOfItsCopiesAndLeavesTheDepotIdle) {
  auto connection = account("host", 80, "ann");
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  // This object is never added; it is tied to the registered connection by the uuid it is given on
  // the next line and by nothing the depot was told.
  auto copy = account("host", 80, "ann");
  copy->uuid = connection->uuid.get();
  depot->updateActivityLog(copy, Activity::DOWNLOAD_REPORT, ActivityStatus::STARTED);
  ASSERT_EQ(depot->getStatus(), DepotStatus::BUSY);
  listen();
  // Here the removal goes through the registered object while the activity belongs to the copy,
  // the reverse of the test above.
  EXPECT_EQ(depot->removeConnection(connection), nullptr);
  EXPECT_FALSE(depot->isConnectionBusy(copy));
  EXPECT_EQ(depot->getStatus(), DepotStatus::IDLE);
  EXPECT_EQ(events->count(Depot::DEPOT_IDLE), 1);
}

// The copies are found by the uuid the caller names, which the registered object itself
// may no longer carry: the host may have unset it.
TEST_F(DepotTest, RemovingThroughACopyEndsItsActivitiesWhenTheRegisteredObjectHasLostItsUuid) {
  auto connection = account("host", 80, "ann");
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  auto copy = account("host", 80, "ann");
  copy->uuid = connection->uuid.get();
  depot->updateActivityLog(copy, Activity::DOWNLOAD_REPORT, ActivityStatus::STARTED);
  // The uuid goes after the activity has started, and the copy keeps its own. From here on,
  // comparing with the registered object's uuid would match nothing. The result of the removal is
  // dropped, since the test settles just that the activities end.
  connection->uuid = vorn::Text();
  (void)depot->removeConnection(copy);
  EXPECT_FALSE(depot->isConnectionBusy(copy));
  EXPECT_EQ(depot->getStatus(), DepotStatus::IDLE);
}

/// The disk as a process that died at a removal of files would leave it: before each
/// tree goes, notes whether the depot's data file still names it.
class RemovalWitness : public vorn::SystemFileOperations {
public:
  explicit RemovalWitness(std::filesystem::path dataFile) : dataFile_(std::move(dataFile)) {}
  std::error_code removeTree(const std::filesystem::path& path) override {
    // The file is opened anew at each call, so the text is what had been written by the time this
    // tree goes. Reading after the removal would tell nothing about the order of the two.
    std::ifstream in(dataFile_);
    const std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The last part of the path is taken for the uuid: for reports/r1 it is r1.
    const std::string name = path.filename().string();
    removed.push_back(name);
    // The quotes are part of the search, so that r1 is not found inside a longer uuid such as r10.
    if (data.find("uuid=\"" + name + "\"") != std::string::npos) stillNamed.push_back(name);
    // The tree is really removed by the base class, so the test can check the disk as well as the
    // order.
    return SystemFileOperations::removeTree(path);
  }
  // The names of the trees handed over for removal, in the order of the calls.
  std::vector<std::string> removed;
  // Those among them that the data file still listed at that moment; it stays empty when the file
  // is written first.
  std::vector<std::string> stillNamed;

private:
  std::filesystem::path dataFile_;
};

TEST_F(DepotTest, ARemovalCutShortLeavesFilesWithoutASubscriptionNeverASubscriptionWithoutItsFiles) {
  // Each way of removing gets the depot and the owning connection; those that do not need the
  // owner leave it unnamed.
  const std::vector<std::pair<std::string, std::function<void(Depot&, const std::shared_ptr<Connection>&)>>> removals{
      {"every report of the connection",
       [](Depot& held, const std::shared_ptr<Connection>& owner) { (void)held.removeAllReports(owner); }},
      {"every report", [](Depot& held, const std::shared_ptr<Connection>&) { (void)held.removeAllReports(); }},
      {"the connection",
       [](Depot& held, const std::shared_ptr<Connection>& owner) { (void)held.removeConnection(owner); }},
      {"a host's batch",
       [](Depot& held, const std::shared_ptr<Connection>&) {
         // The batch lasts until the lambda returns, which is still inside the scope of the
         // witness, so folders that go as the batch closes are seen too.
         Depot::CommitBatch batch(held);
         for (const auto& each : held.getAllSubscribedReports()) (void)held.removeReport(each);
       }},
  };
  for (const auto& [what, remove] : removals) {
    SCOPED_TRACE(what);
    auto connection = account("host", 80, "ann");
    ASSERT_EQ(depot->addConnection(connection), nullptr);
    for (const char* uuid : {"r1", "r2"}) {
      ASSERT_EQ(depot->addReportToCache(report(uuid, connection)), nullptr);
      // The folder is filled by hand where the report's files belong, so that there is a tree to
      // remove.
      std::filesystem::create_directories(cacheFolder / "reports" / uuid);
      std::ofstream(cacheFolder / "reports" / uuid / "report.xml") << "<report/>";
    }
    RemovalWitness witness(dataFile());
    {
      // The witness stands in for the file operations during the removal alone; the scope ends
      // before the restart below and before the witness itself goes.
      vorn::ScopedFileOperations scope(witness);
      remove(*depot, connection);
    }
    // Without this check a removal that deleted nothing would pass the next one. It asks for a
    // superset because a removal may take other trees as well.
    EXPECT_THAT(witness.removed, testing::IsSupersetOf({"r1", "r2"}));
    EXPECT_THAT(witness.stillNamed, testing::IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(cacheFolder / "reports" / "r1"));
    depot = restart();
    EXPECT_TRUE(depot->getAllSubscribedReports().empty());
    // The passes share one account, so it has to be gone before the next pass adds it again, or
    // that add would be refused as a duplicate. After the pass that removes the connection itself
    // there is nothing left to find.
    if (auto restored = depot->getConnection(connection->uuid.get())) (void)depot->removeConnection(restored);
  }
}

TEST_F(DepotTest, WhatABatchRemovesAndTakesInAgainKeepsOnlyTheNewFilesOfItsFolder) {
  auto connection = account("host", 80, "ann");
  auto other = account("host", 81, "ann");
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  ASSERT_EQ(depot->addConnection(other), nullptr);
  // A function and not a stored path: the connection is removed and added again in between, and
  // its path is asked of whichever manager it has at that time.
  const auto connectionFolder = [&] {
    return std::filesystem::path(*depot->getConnectionManager(other)->getConnectionSubdirectoryPath());
  };
  const std::filesystem::path reportFolder = cacheFolder / "reports" / "r1";
  const auto write = [](const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "x";
  };
  ASSERT_EQ(depot->addReportToCache(report("r1", connection)), nullptr);
  write(reportFolder / "old.xml");
  write(connectionFolder() / "old.xml");
  {
    // Both uuids leave and come back while the batch is open, and the new files are written before
    // it closes. Deleting the folders only at the close would take new.xml along; skipping the
    // deletion because the uuid is back would leave old.xml.
    Depot::CommitBatch batch(*depot);
    (void)depot->removeReport(depot->getSubscribedReport(vorn::makeText("r1")));
    ASSERT_EQ(depot->addReportToCache(report("r1", connection)), nullptr);
    write(reportFolder / "new.xml");
    ASSERT_EQ(depot->removeConnection(other), nullptr);
    // The same account gets the same uuid, and with it the same folder, so old and new files meet
    // under one path.
    ASSERT_EQ(depot->addConnection(other), nullptr);
    write(connectionFolder() / "new.xml");
  }
  for (const auto& folder : {reportFolder, connectionFolder()}) {
    SCOPED_TRACE(folder.string());
    EXPECT_TRUE(std::filesystem::exists(folder / "new.xml"));
    EXPECT_FALSE(std::filesystem::exists(folder / "old.xml"));
  }
}

TEST_F(DepotTest, AQuiesceThatWaitedForARemovedConnectionComesOnceItsRemovalIsWritten) {
  auto sales = account("host", 80, "ann");
  auto finance = account("host", 81, "ann");
  ASSERT_EQ(depot->addConnection(sales), nullptr);
  ASSERT_EQ(depot->addConnection(finance), nullptr);
  // The unfinished activity is what the quiesce below has to wait for; it belongs to the
  // connection that is then removed.
  depot->updateActivityLog(sales, Activity::DOWNLOAD_REPORT, ActivityStatus::STARTED);
  ASSERT_EQ(depot->quiesceWhenDone(), nullptr);
  // What a host that ends once the depot is idle or quiesced finds on disk then.
  struct FileReader {
    std::filesystem::path file;
    std::vector<std::string> seen;
    // Keeps the whole file as it is while the event is being delivered; a look after
    // removeConnection has returned could not tell whether the write came before the event.
    void heard(std::shared_ptr<vorn::PortableEvent>) {
      std::ifstream in(file);
      seen.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  };
  auto reader = std::make_shared<FileReader>();
  reader->file = dataFile();
  for (int type : {Depot::DEPOT_IDLE, Depot::DEPOT_QUIESCED})
    depot->addEventListener(type, vorn::EventCallback<FileReader>::create(reader, &FileReader::heard));

  // The removal ends the last activity, so the depot first turns idle and then quiesces, all
  // within this call.
  ASSERT_EQ(depot->removeConnection(sales), nullptr);
  EXPECT_EQ(depot->getStatus(), DepotStatus::QUIESCED);
  // One reading for the idle event and one for the quiesced event.
  ASSERT_EQ(reader->seen.size(), 2u);
  for (const std::string& file : reader->seen) {
    EXPECT_EQ(file.find(*sales->uuid.get()), std::string::npos);
    // The connection that stays has to be in the text. An unreadable or empty file would pass the
    // check above, but not this one.
    EXPECT_NE(file.find(*finance->uuid.get()), std::string::npos);
  }
}

// The folder name comes from the uuid, and a removal deletes that folder. A uuid that is empty, a
// dot name or a path could lead outside the connection's own folder, so no path is given for it.
TEST_F(DepotTest, AConnectionUuidNamesAFolderOnlyWhenItIsOnePlainName) {
  for (const char* hostile : {"", ".", "..", "../../etc", "a/b", "/abs"}) {
    auto connection = Connection::create();
    connection->uuid = vorn::makeText(hostile);
    EXPECT_FALSE(depot->getConnectionManager(connection)->getConnectionSubdirectoryPath()) << hostile;
  }
  auto nul = Connection::create();
  // The length is given so that the text keeps its NUL and the b after it; without it the text
  // would end at a.
  nul->uuid = vorn::makeText(std::string("a\0b", 3));
  EXPECT_FALSE(getConnectionFolderPath(depot->getConfiguration(), nul));
  auto plain = Connection::create();
  plain->uuid = vorn::makeText("0a1b2c");
  // The connection was never added and the folder does not exist: the path is put together from
  // the cache folder and the uuid alone.
  EXPECT_EQ(*depot->getConnectionManager(plain)->getConnectionSubdirectoryPath(),
            (cacheFolder / "connectionData" / "0a1b2c").string());
}

TEST_F(DepotTest, ALogonOrASessionRefusedAtOnceLeavesTheConnectionLoggedOff) {
  auto connection = account("host", 80, "ann");
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  // A quiesced depot refuses new work at once, which brings about the refusal that both calls
  // below have to cope with.
  ASSERT_EQ(depot->quiesce(), nullptr);
  auto manager = depot->getConnectionManager(connection);
  // The status is read right after the call, without waiting: if the attempt marks the connection
  // as logging on, the refusal has to undo that before the caller gets the voucher.
  auto expectRefused = [&](const std::shared_ptr<Voucher>& voucher, const char* what) {
    EXPECT_EQ(voucher->getType(), Voucher::WARNING) << what;
    EXPECT_EQ(typeOf(voucher->getWarning()), TransportWarning::SYSTEM_QUIESCED) << what;
    EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDOFF) << what;
  };
  expectRefused(manager->logon(), "logon");
  expectRefused(manager->initializeSession(vorn::makeText("token-1")), "adopted session");
}

/// A secure store that takes no password.
struct RefusingStore : vorn::MemoryPasswordStore {
  bool addPassword(const vorn::Text&, const vorn::Text&, const vorn::Text&) override { return false; }
};

TEST_F(DepotTest, APasswordTheStoreRefusesAddsNoConnectionAndChangesNoPassword) {
  auto kept = account("host", 81, "ann", "pw-kept");
  // Added while the fixture's own store is still in use, so that this account has a stored
  // password that the later edit could damage.
  ASSERT_EQ(depot->addConnection(kept), nullptr);
  RefusingStore refusing;
  // From here to the end of the test the depot meets the refusing store.
  vorn::ScopedPasswordStore refusingScope{refusing};
  auto refused = account("host", 80, "ann", "pw-1");
  EXPECT_EQ(typeOf(depot->addConnection(refused)), TransportWarning::PASSWORD_STORAGE_FAILED);
  // Only the account added before is listed: the refused password has to undo or prevent the whole
  // add, not just the storing.
  EXPECT_EQ(depot->getAllConnections()->size(), 1u);
  EXPECT_FALSE(depot->getConnection(refused->uuid.get()));
  EXPECT_EQ(typeOf(depot->editConnectionPassword(kept, vorn::makeText("pw-new"))),
            TransportWarning::PASSWORD_STORAGE_FAILED);
  // The password in memory must not run ahead of the store, or the two would differ after a
  // restart.
  EXPECT_EQ(*kept->password.get(), "pw-kept");
}

TEST_F(DepotTest, DescriptionsAndPasswordsChangeInPlace) {
  auto connection = account("host", 80, "ann");
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  ASSERT_EQ(depot->addConnection(account("host", 81, "ann")), nullptr);
  listen();
  // Setting the description it already has succeeds, and must neither count as a duplicate of
  // itself nor raise an event.
  EXPECT_EQ(depot->editConnectionDescription(connection, vorn::makeText("ann@host")), nullptr);
  EXPECT_TRUE(events->types.empty());
  // The account on port 81 got this longer name as its default, because ann@host was taken when it
  // was added.
  EXPECT_EQ(typeOf(depot->editConnectionDescription(connection, vorn::makeText("ann@host:81"))),
            TransportWarning::DUPLICATE_CONNECTION_DESCRIPTION);
  EXPECT_EQ(depot->editConnectionDescription(connection, vorn::makeText("Sales")), nullptr);
  EXPECT_EQ(events->types, std::vector{Depot::DEPOT_CONNECTION_CHANGED});
  // An equal host, port and user are not enough for an edit: this object was never added and is
  // not found.
  EXPECT_EQ(typeOf(depot->editConnectionDescription(account("host", 80, "ann"), vorn::makeText("x"))),
            TransportWarning::RESOURCE_NOT_FOUND);

  EXPECT_EQ(depot->editConnectionPassword(connection, vorn::makeText("pw-2")), nullptr);
  const vorn::Text group = depot->getConfiguration()->passwordKeyChainGroup.get();
  EXPECT_EQ(*passwords.getPassword(group, connection->passwordKey.get()), "pw-2");
  const std::size_t writes = depot->getWriteCount();
  // The same password again is accepted but causes no write, hence the unchanged counter below.
  EXPECT_EQ(depot->editConnectionPassword(connection, vorn::makeText("pw-2")), nullptr);
  EXPECT_EQ(depot->getWriteCount(), writes);
  // Without the password in memory, as after a restart, the stored one is compared.
  connection->password = vorn::Text();
  EXPECT_EQ(depot->editConnectionPassword(connection, vorn::makeText("pw-2")), nullptr);
  EXPECT_EQ(depot->getWriteCount(), writes);
  // Put back by hand, since a check further down compares the password in memory.
  connection->password = vorn::makeText("pw-2");
  auto guest = account("host", 82, "", "");
  guest->useGuestCredentials = true;
  ASSERT_EQ(depot->addConnection(guest), nullptr);
  // A guest logs on without a password of its own, so giving it one is refused and the object
  // stays without one.
  EXPECT_EQ(typeOf(depot->editConnectionPassword(guest, vorn::makeText("pw-3"))), TransportWarning::INVALID_ARGUMENTS);
  EXPECT_FALSE(guest->password.get());
  // An empty password is none: refused, and the stored one stays.
  EXPECT_EQ(typeOf(depot->editConnectionPassword(connection, vorn::makeText(""))), TransportWarning::INVALID_ARGUMENTS);
  EXPECT_EQ(*passwords.getPassword(group, connection->passwordKey.get()), "pw-2");
  EXPECT_EQ(*connection->password.get(), "pw-2");
  EXPECT_EQ(*depot->getConnectionManager(connection)->getConnectionDescription(connection), "Sales");
  // A reset clears both places at once: the connection's memory and the store.
  EXPECT_TRUE(depot->getConnectionManager(connection)->resetPassword());
  EXPECT_FALSE(connection->password.get());
  EXPECT_FALSE(passwords.getPassword(group, connection->passwordKey.get()));

  // An account added without a password is given its key with its first one.
  auto keyless = account("host", 83, "ann", "");
  ASSERT_EQ(depot->addConnection(keyless), nullptr);
  ASSERT_FALSE(keyless->passwordKey.get());
  EXPECT_EQ(depot->editConnectionPassword(keyless, vorn::makeText("pw-4")), nullptr);
  ASSERT_TRUE(keyless->passwordKey.get());
  EXPECT_EQ(*keyless->passwordKey.get(), "ann@host:83");
  EXPECT_EQ(*passwords.getPassword(group, keyless->passwordKey.get()), "pw-4");
  EXPECT_EQ(*keyless->password.get(), "pw-4");

  // Nothing to edit, or nothing to edit it to.
  EXPECT_EQ(typeOf(depot->editConnectionDescription(nullptr, vorn::makeText("x"))),
            TransportWarning::INVALID_ARGUMENTS);
  EXPECT_EQ(typeOf(depot->editConnectionDescription(connection, nullptr)), TransportWarning::INVALID_ARGUMENTS);
  EXPECT_EQ(typeOf(depot->editConnectionPassword(nullptr, vorn::makeText("x"))), TransportWarning::INVALID_ARGUMENTS);
  EXPECT_EQ(typeOf(depot->editConnectionPassword(account("host", 80, "ann"), vorn::makeText("x"))),
            TransportWarning::RESOURCE_NOT_FOUND);
  // The refused edits above have left the last accepted description in place.
  EXPECT_EQ(*connection->description.get(), "Sales");
}

TEST_F(DepotTest, ThePasscodePolicyTakesTheStrictestPositiveSetting) {
  // Without connections there is no policy: nothing is required, and both values are zero.
  EXPECT_FALSE(depot->isPasscodeRequired());
  EXPECT_EQ(depot->getPasscodeAttempts(), 0);
  EXPECT_EQ(depot->getPasscodeTimeout(), 0.0F);
  struct Row {
    const char* user;
    bool required;
    int attempts;
    float timeout;
  };
  // Added in this order; the policy walks them in uuid order, which the values must not
  // depend on.
  const Row rows[] = {
      {"a", true, 0, 0.0F},
      {"b", true, 4, 10.0F},
      {"c", true, 3, 2.5F},
      {"d", false, 1, 1.0F},
      {"e", true, -2, -1.0F},
      // A timeout that is no number, on the connection first in uuid order.
      {"n1", true, 6, std::numeric_limits<float>::quiet_NaN()},
  };
  // Host and port are the same throughout, so the user alone keeps the accounts apart.
  for (const Row& row : rows) {
    auto connection = account("host", 80, row.user);
    connection->server.get()->meta.get()->passcodeAttempts = row.attempts;
    connection->server.get()->meta.get()->passcodeTimeout = row.timeout;
    auto user = UserInfo::create();
    // Only users with this capability take part. Row d lacks it; otherwise its single attempt and
    // its timeout of 1.0 would be the strictest values.
    if (row.required)
      user->capabilities = vorn::MonitoredVector<Capability::type>::create({Capability::REQUIRE_APPLICATION_PASSCODE});
    connection->userInfo = user;
    ASSERT_EQ(depot->addConnection(connection), nullptr);
  }
  EXPECT_TRUE(depot->isPasscodeRequired());
  // The rows that count offer 0, 4, 3, -2 and 6 attempts. Zero and negative values set no limit,
  // so 3 is the smallest that is left.
  EXPECT_EQ(depot->getPasscodeAttempts(), 3);
  // The timeouts that count are 0, 10, 2.5, -1 and NaN. Comparisons with NaN are false, so a NaN
  // taken as the first minimum would never give way to 2.5; it has to be skipped like zero and the
  // negative value.
  EXPECT_EQ(depot->getPasscodeTimeout(), 2.5F);
}

TEST_F(DepotTest, CapabilitiesComeFromTheUsersListExceptPersonalizationOnOldServers) {
  struct Row {
    const char* what;
    bool userInfo;
    int version;
    std::vector<Capability::type> granted;
    bool supportsTethered;
    bool personalization;
    bool tethered;
  };
  // Personalization needs user information in each case: at version 2 that alone is enough, from
  // version 3 the list has to name it. Tethering needs both the purge capability and the
  // configuration's flag, as the last two rows show.
  const Row rows[] = {
      {"no user information", false, 2, {}, true, false, false},
      {"a version-2 server offers personalization unasked", true, 2, {}, true, true, false},
      {"from version 3 it is announced", true, 3, {}, true, false, false},
      {"announced", true, 8, {Capability::PERSONALIZATION}, true, true, false},
      {"purging report data", true, 8, {Capability::PURGE_MOBILE_REPORT_DATA}, true, false, true},
      {"purging, but tethering off", true, 8, {Capability::PURGE_MOBILE_REPORT_DATA}, false, false, false},
  };
  for (const Row& row : rows) {
    // Every row gets its own configuration and a new depot, because the tethering flag belongs to
    // the depot's configuration and not to the connection.
    auto configuration = makeConfiguration();
    configuration->supportsTethered = row.supportsTethered;
    depot = restart(configuration);
    auto connection = account("host", 80, "ann");
    connection->server.get()->versionId = row.version;
    if (row.userInfo) {
      auto user = UserInfo::create();
      user->capabilities = vorn::MonitoredVector<Capability::type>::create(row.granted);
      connection->userInfo = user;
    }
    // The connection is not added to the depot; a manager is handed out for it all the same.
    auto manager = depot->getConnectionManager(connection);
    EXPECT_EQ(manager->isPersonalizationEnabled(), row.personalization) << row.what;
    // The member and the static form have to give the same answer, including the exception for old
    // servers.
    EXPECT_EQ(manager->hasCapability(Capability::PERSONALIZATION),
              ConnectionManager::hasCapability(connection, Capability::PERSONALIZATION))
        << row.what;
    EXPECT_EQ(manager->isTetheredConnection(), row.tethered) << row.what;
    // No row grants this capability, so a check that says yes to whatever it is asked fails here.
    EXPECT_FALSE(manager->hasCapability(Capability::LIMIT_OFFLINE_ACCESS)) << row.what;
  }

  EXPECT_FALSE(ConnectionManager::isVersionSupported(nullptr));
  // The lowest version accepted here is 6.1 and the highest refused is 5.9; an empty version
  // counts as not supported.
  for (const auto& [version, supported] :
       std::vector<std::pair<const char*, bool>>{{"7.1.2", true}, {"6.1", true}, {"5.9", false}, {"", false}}) {
    auto server = ServerConfig::create();
    server->transportServicesVersion = vorn::makeText(version);
    EXPECT_EQ(ConnectionManager::isVersionSupported(server), supported) << version;
  }
}

TEST_F(DepotTest, StayingOfflinePastTheLimitLocksTheConnectionOutAtStartUp) {
  auto connection = account("host", 80, "ann");
  connection->server.get()->meta.get()->offlineLimit = 1.5F;
  auto user = UserInfo::create();
  user->capabilities = vorn::MonitoredVector<Capability::type>::create({Capability::LIMIT_OFFLINE_ACCESS});
  connection->userInfo = user;
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  // A guest under the same limit is never locked out: it has no password to lose.
  auto guest = account("host", 81, "", "");
  guest->useGuestCredentials = true;
  guest->server.get()->meta.get()->offlineLimit = 1.5F;
  guest->userInfo = user;
  ASSERT_EQ(depot->addConnection(guest), nullptr);
  // Nor is an account that never logged on.
  auto never = account("host", 82, "ben");
  never->server.get()->meta.get()->offlineLimit = 1.5F;
  never->userInfo = user;
  ASSERT_EQ(depot->addConnection(never), nullptr);
  // The limit is given in days and the clock counts seconds: 1.5 days are 129600 seconds.
  const double limit = 1.5 * 86400;
  // The last logon lies 129599 seconds back, one second inside the limit. The clock is moved on by
  // 2 seconds later, which makes it 129601 and one second too many.
  connection->lastSuccessfulLogon = clock.now() - limit + 1;
  guest->lastSuccessfulLogon = clock.now() - limit + 1;
  // A barred device stays barred past the limit, and keeps its password for when it is
  // let in again.
  std::vector<std::pair<std::shared_ptr<Connection>, LogonStatus::type>> barred;
  // Both start with the same last logon as the first account, so a check that ignored the status
  // they have would lock them out as well.
  for (const auto& [port, status] : {std::pair{83, LogonStatus::BLACKLISTED}, {84, LogonStatus::NOT_IN_WHITELIST}}) {
    auto one = account("host", port, "cy");
    one->server.get()->meta.get()->offlineLimit = 1.5F;
    one->userInfo = user;
    ASSERT_EQ(depot->addConnection(one), nullptr);
    one->lastSuccessfulLogon = clock.now() - limit + 1;
    one->logonStatus = status;
    barred.emplace_back(one, status);
  }
  // The logon times and statuses were set directly on the objects; this writes them to the file
  // that the restart reads.
  ASSERT_EQ(depot->commit(), nullptr);
  depot = restart();
  auto restored = depot->getConnection(connection->uuid.get());
  EXPECT_EQ(restored->logonStatus.get(), LogonStatus::LOGGEDOFF);

  clock.advance(std::chrono::seconds(2));
  depot = restart();
  // The restart above has already done its check, so the event counted at the end comes from
  // resume alone.
  listen();
  restored = depot->getConnection(connection->uuid.get());
  EXPECT_EQ(restored->logonStatus.get(), LogonStatus::OFFLINE_LIMIT_EXCEEDED);
  EXPECT_EQ(depot->getConnection(guest->uuid.get())->logonStatus.get(), LogonStatus::LOGGEDOFF);
  EXPECT_EQ(depot->getConnection(never->uuid.get())->logonStatus.get(), LogonStatus::LOGGEDOFF);
  // The lockout also takes the password out of the store, so that nobody can go on with the stored
  // one.
  EXPECT_FALSE(
      passwords.getPassword(depot->getConfiguration()->passwordKeyChainGroup.get(), restored->passwordKey.get()));
  for (const auto& [one, status] : barred) {
    auto kept = depot->getConnection(one->uuid.get());
    EXPECT_EQ(kept->logonStatus.get(), status);
    EXPECT_TRUE(passwords.getPassword(depot->getConfiguration()->passwordKeyChainGroup.get(), kept->passwordKey.get()));
  }
  depot->resume();  // checks again, and tells the host again
  EXPECT_EQ(events->count(Depot::DEPOT_CONNECTION_OFFLINE_LIMIT_EXCEEDED), 1);
}

TEST_F(DepotTest, AnOfflineLimitThatIsNoNumberLocksNothingOut) {
  constexpr float NO_NUMBER = std::numeric_limits<float>::quiet_NaN();
  struct Row {
    const char* user;
    float limitDays;
    double daysSinceLogon;
  };
  // Both accounts last logged on 400 days ago, which would exceed any limit that is an ordinary
  // small number. A NaN limit compares as neither less nor greater, and an infinite one is never
  // reached.
  const Row rows[] = {
      {"ann", NO_NUMBER, 400},  // as a server may announce it
      {"ben", std::numeric_limits<float>::infinity(), 400},
  };
  for (const Row& row : rows) {
    auto connection = account("host", 80, row.user);
    connection->server.get()->meta.get()->offlineLimit = row.limitDays;
    auto user = UserInfo::create();
    user->capabilities = vorn::MonitoredVector<Capability::type>::create({Capability::LIMIT_OFFLINE_ACCESS});
    connection->userInfo = user;
    ASSERT_EQ(depot->addConnection(connection), nullptr);
    connection->lastSuccessfulLogon = clock.now() - row.daysSinceLogon * 86400;
  }
  ASSERT_EQ(depot->commit(), nullptr);
  depot = restart();
  listen();
  // The check at start-up ran before anyone listened; resume repeats it with the listener in
  // place, so that a lockout would be counted.
  depot->resume();
  const vorn::Text group = depot->getConfiguration()->passwordKeyChainGroup.get();
  for (const Row& row : rows) {
    // The uuid is worked out again from the account's composite string, such as ann@host:80, so
    // the objects from before the restart are not needed.
    auto restored =
        depot->getConnection(vorn::makeText(vorn::TranscodingUtilities::sha1Hex(std::string(row.user) + "@host:80")));
    ASSERT_TRUE(restored) << row.user;
    EXPECT_EQ(restored->logonStatus.get(), LogonStatus::LOGGEDOFF) << row.user;
    EXPECT_TRUE(passwords.getPassword(group, restored->passwordKey.get())) << row.user;
  }
  EXPECT_EQ(events->count(Depot::DEPOT_CONNECTION_OFFLINE_LIMIT_EXCEEDED), 0);
}

TEST_F(DepotTest, LocalSearchEscapesWhatTheUserTypes) {
  using namespace std::string_view_literals;
  struct Row {
    // A view and not a plain character pointer, so that a query can hold a NUL and the bytes after
    // it.
    std::string_view query;
    const char* predicate;
  };
  // Words are joined with OR inside one pair of brackets, and excluded words are joined with AND
  // in front of it. In the quoting row the phrase has three apostrophes: the first two are
  // escaped, the odd third becomes a blank, and the backslash of the last word is doubled, so
  // nothing typed can end its literal early.
  const Row rows[] = {
      {"  ", ""},
      {"sales", "(meta.shortName CONTAINS['c'] 'sales' OR meta.modifiedBy CONTAINS['c'] 'sales')"},
      {"-old", "meta.shortName NOT CONTAINS['c'] 'old' AND meta.modifiedBy NOT CONTAINS['c'] 'old'"},
      {"- + \"\" ''", ""},
      {"sales -", "(meta.shortName CONTAINS['c'] 'sales' OR meta.modifiedBy CONTAINS['c'] 'sales')"},
      {"\"ann's') OR ('x\" back\\",
       "(meta.shortName CONTAINS['c'] 'ann\\'s\\') OR ( x' OR meta.modifiedBy CONTAINS['c'] 'ann\\'s\\') OR ( x' "
       "OR "
       "meta.shortName CONTAINS['c'] 'back\\\\' OR meta.modifiedBy CONTAINS['c'] 'back\\\\')"},
      // A literal ends at a NUL, as the predicate's text would, and the clauses after it stay.
      {"-x\0y sales"sv,
       "meta.shortName NOT CONTAINS['c'] 'x' AND meta.modifiedBy NOT CONTAINS['c'] 'x' AND "
       "(meta.shortName CONTAINS['c'] 'sales' OR meta.modifiedBy CONTAINS['c'] 'sales')"},
      {"\0x"sv, ""},
  };
  for (const Row& row : rows) {
    vorn::Text predicate = Depot::localReportFilterFromQuery(vorn::makeText(row.query));
    EXPECT_EQ(std::string(vorn::textView(predicate)), row.predicate) << row.query;
  }

  EXPECT_FALSE(depot->searchSubscribedReports(vorn::makeText("x")));  // nothing subscribed
  auto connection = account("host", 80, "ann");
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  ASSERT_EQ(depot->addReportToCache(report("r1", connection, "Quarterly Sales", "Ann")), nullptr);
  ASSERT_EQ(depot->addReportToCache(report("r2", connection, "Ann's Forecast", "Ben")), nullptr);
  ASSERT_EQ(depot->addReportToCache(report("r3", connection, "Old sales", "Ben")), nullptr);
  ASSERT_EQ(depot->addReportToCache(report("r4", connection, "Back\\slash", "Cy")), nullptr);
  // Returns the uuids sorted, so that the checks do not depend on the order of the results.
  auto uuids = [&](std::string_view query) {
    std::vector<std::string> found;
    auto collection = depot->searchSubscribedReports(vorn::makeText(query));
    // A null collection, as returned above when nothing was subscribed, reads as nothing found.
    if (!collection) return found;
    for (const auto& model : collection->getObjects())
      found.push_back(*std::static_pointer_cast<Report>(model)->uuid.get());
    std::sort(found.begin(), found.end());
    return found;
  };
  EXPECT_EQ(uuids(""), (std::vector<std::string>{"r1", "r2", "r3", "r4"}));
  // Case does not count, and either field may match: r1 and r3 have the word in their names, r2
  // and r3 were modified by Ben.
  EXPECT_EQ(uuids("SALES ben"), (std::vector<std::string>{"r1", "r2", "r3"}));
  // The excluded word drops r3, Old sales, from the two names that contain sales.
  EXPECT_EQ(uuids("+sales -old"), (std::vector<std::string>{"r1"}));
  // An odd number of apostrophes: the last one is a blank, so the phrase is "ann s".
  EXPECT_EQ(uuids("\"ann's\""), (std::vector<std::string>{}));
  // The extra apostrophe outside the phrase makes their number even, so the one inside the phrase
  // is kept and Ann's Forecast matches.
  EXPECT_EQ(uuids("\"ann's\" '"), (std::vector<std::string>{"r2"}));
  // One typed backslash finds the one in the name Back\slash, so the escaping is undone when the
  // predicate is read.
  EXPECT_EQ(uuids("back\\"), (std::vector<std::string>{"r4"}));
  EXPECT_EQ(uuids("sales\0x"sv), (std::vector<std::string>{"r1", "r3"}));
  // A name typed with a dash between its words, and signs or quotes that name nothing.
  EXPECT_EQ(uuids("quarterly - sales"), (std::vector<std::string>{"r1", "r3"}));
  EXPECT_EQ(uuids("old +"), (std::vector<std::string>{"r3"}));
  EXPECT_EQ(uuids("forecast \"\""), (std::vector<std::string>{"r2"}));
  // A sign with no word behind it leaves an empty predicate, which finds every report just as an
  // empty query does.
  EXPECT_EQ(uuids("-"), (std::vector<std::string>{"r1", "r2", "r3", "r4"}));
}

// A depot file edited by hand that lists a connection, a report and a collection twice
// under one uuid: the depot finds the last copy, and a removal takes every copy, so none
// stays listed unseen or comes back on the next start.
TEST_F(DepotTest, ARemovalTakesEveryCopyOfAUuidThatAnEditedDepotFileListsTwice) {
  auto ann = account("host", 80, "ann");
  auto ben = account("host", 80, "ben");
  ASSERT_EQ(depot->addConnection(ann), nullptr);
  ASSERT_EQ(depot->addConnection(ben), nullptr);
  ASSERT_EQ(depot->addReportToCache(report("r1", ann)), nullptr);
  ASSERT_EQ(depot->addCollectionToCache(collection("c1", ann)), nullptr);
  const std::string annUuid = *ann->uuid.get();
  // The depot is let go before its file is changed, so that it cannot write its own state over the
  // edit.
  depot = nullptr;

  std::string text;
  {
    std::ifstream in(dataFile());
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The element that carries `uuid`, written again right after itself.
  auto duplicate = [&](const std::string& uuid) {
    // The blank in front keeps the search from hitting an attribute whose name merely ends in
    // uuid.
    const std::size_t attribute = text.find(" uuid=\"" + uuid + "\"");
    // Inside a lambda a failed assertion leaves only the lambda; the test itself goes on.
    ASSERT_NE(attribute, std::string::npos) << uuid;
    const std::size_t start = text.rfind('<', attribute);
    // What lies between the opening bracket and the attribute is taken as the tag name, which
    // holds as long as uuid is the element's first attribute.
    const std::string tag = text.substr(start + 1, attribute - start - 1);
    const std::size_t open = text.find('>', attribute);
    // An element that closes itself ends right after its bracket. Any other ends after its closing
    // tag, which is three characters longer than the name: 4 + 3 = 7 for a tag called item. The
    // first such closing tag is taken, so the element must not contain another of the same name.
    const std::size_t end = text[open - 1] == '/' ? open + 1 : text.find("</" + tag + ">", open) + tag.size() + 3;
    text.insert(end, text.substr(start, end - start));
  };
  duplicate(annUuid);
  duplicate("r1");
  duplicate("c1");
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // depot starts again.
  std::ofstream(dataFile(), std::ios::trunc) << text;

  depot = restart();
  // Ann twice and ben once; loading keeps both copies in the list.
  ASSERT_EQ(depot->getAllConnections()->size(), 3u);
  ASSERT_EQ(depot->getAllSubscribedReports().size(), 2u);
  ASSERT_EQ(depot->getAllSubscribedCollections().size(), 2u);
  EXPECT_EQ(depot->getSubscribedReport(vorn::makeText("r1")), depot->getAllSubscribedReports().back());
  EXPECT_EQ(depot->removeReport(depot->getSubscribedReport(vorn::makeText("r1"))), nullptr);
  EXPECT_EQ(depot->removeCollection(depot->getSubscribedCollection(vorn::makeText("c1"))), nullptr);
  // The first pass looks at the running depot and then restarts it, so the second looks at what
  // was written. A copy dropped from memory alone would show up again there.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "after the report's and the collection's removals" : "after a restart");
    EXPECT_TRUE(depot->getAllSubscribedReports().empty());
    EXPECT_TRUE(depot->getAllSubscribedCollections().empty());
    if (pass == 0) depot = restart();
  }
  auto indexed = depot->getConnection(vorn::makeText(annUuid));
  // The copy stands right after its original, so ann takes places 0 and 1 and ben place 2. The
  // lookup gives the later ann.
  EXPECT_EQ(indexed, depot->getAllConnections()->at(1));
  EXPECT_EQ(depot->removeConnection(indexed), nullptr);

  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "after the connection's removal" : "after a restart");
    std::vector<std::string> listed;
    const auto connections = depot->getAllConnections();
    for (const auto& each : *connections) listed.push_back(*each->uuid.get());
    // Only ben may be left. Comparing the whole list also catches a copy of ann that is listed
    // although the lookup by uuid no longer finds it.
    EXPECT_EQ(listed, std::vector<std::string>{*ben->uuid.get()});
    EXPECT_FALSE(depot->getConnection(vorn::makeText(annUuid)));
    EXPECT_TRUE(depot->getAllSubscribedReports().empty());
    EXPECT_TRUE(depot->getAllSubscribedCollections().empty());
    if (pass == 0) depot = restart();
  }
}

// A connection that an edited depot file lists without its uuid is listed but never
// registered: it gets no managers, a removal refuses it for
// want of a uuid, and the registered connections go on as before.
TEST_F(DepotTest, AConnectionAnEditedDepotFileListsWithoutItsUuidIsListedButNeverRegistered) {
  auto ann = account("host", 80, "ann");
  auto ben = account("host", 80, "ben");
  ASSERT_EQ(depot->addConnection(ann), nullptr);
  ASSERT_EQ(depot->addConnection(ben), nullptr);
  // Copied now, because the object read back from the edited file will not have it.
  const std::string benUuid = *ben->uuid.get();
  depot = nullptr;
  std::string text;
  {
    std::ifstream in(dataFile());
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::string attribute = " uuid=\"" + benUuid + "\"";
  // Without a match the erase below would be given a position past the end of the text and throw.
  ASSERT_NE(text.find(attribute), std::string::npos);
  text.erase(text.find(attribute), attribute.size());
  std::ofstream(dataFile(), std::ios::trunc) << text;

  depot = restart();
  const auto listed = depot->getAllConnections();
  ASSERT_EQ(listed->size(), 2u);
  // The order of the file is kept, so ben is still second.
  const auto nameless = listed->at(1);
  EXPECT_FALSE(nameless->uuid.get());
  EXPECT_EQ(*nameless->userId.get(), "ben");
  EXPECT_FALSE(depot->getConnection(vorn::makeText(benUuid)));
  EXPECT_FALSE(depot->getFolderManager(nameless));
  // A missing uuid is an invalid argument, unlike a uuid that is simply not registered, which
  // gives RESOURCE_NOT_FOUND.
  EXPECT_EQ(typeOf(depot->removeConnection(nameless)), TransportWarning::INVALID_ARGUMENTS);
  auto restoredAnn = depot->getConnection(ann->uuid.get());
  ASSERT_TRUE(restoredAnn);
  EXPECT_TRUE(depot->getFolderManager(restoredAnn));
  EXPECT_EQ(depot->removeConnection(restoredAnn), nullptr);
  // The one that stays is the connection without a uuid: removing ann must not sweep it away.
  EXPECT_EQ(depot->getAllConnections()->size(), 1u);
}

}  // namespace
}  // namespace depottest
