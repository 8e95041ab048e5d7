/*
 * Tests how a depot keeps its data and its state over its life: restarts, failed writes, commit
 * batches, background commits, quiesce and resume, timers, and listeners that act on the depot
 * while it is at work. A typical test changes the depot that the fixture made, then either reads
 * its counters, status and events, or replaces it by restart and checks what the new one loaded
 * from the data file. A full disk is simulated by installing FullDisk for a scope, and the write
 * count, which includes refused writes, shows when the depot tried to write. Time passes for the
 * timers when a test advances the fixture's clock.
 */
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "transport/depot/DepotFixture.h"
#include "transport/depot/DepotStore.h"
#include "transport/protocol/ProbeManager.h"
#include "vorn/events/Callbacks.h"
#include "vorn/system/FileOperations.h"

namespace depottest {
namespace {

using namespace transport;

TEST_F(DepotTest, ARestartAfterQuiesceGivesBackEveryConnectionSubscriptionAndCollection) {
  // The two connections share a host but differ in port and user, so a report or collection that
  // came back linked to the wrong one would show.
  auto sales = account("reports.example", 443, "ann");
  auto finance = account("reports.example", 8443, "ben");
  ASSERT_EQ(depot->addConnection(sales), nullptr);
  ASSERT_EQ(depot->addConnection(finance), nullptr);
  ASSERT_EQ(depot->addReportToCache(report("r1", sales)), nullptr);
  ASSERT_EQ(depot->addReportToCache(report("r2", finance)), nullptr);
  ASSERT_EQ(depot->addCollectionToCache(collection("c1", finance)), nullptr);
  ASSERT_EQ(depot->quiesce(), nullptr);

  depot = restart();
  auto connections = depot->getAllConnections();
  ASSERT_TRUE(connections);
  ASSERT_EQ(connections->size(), 2u);
  // The new depot holds objects of its own. The old ones serve here for their uuids, and the links
  // below are compared with the restored connections, not with sales and finance.
  auto restoredSales = depot->getConnection(sales->uuid.get());
  auto restoredFinance = depot->getConnection(finance->uuid.get());
  ASSERT_TRUE(restoredSales && restoredFinance);
  // The account builder sets no description; this one is made of the user id and the host name,
  // without the port.
  EXPECT_EQ(*restoredSales->description.get(), "ann@reports.example");
  auto r1 = depot->getSubscribedReport(vorn::makeText("r1"));
  ASSERT_TRUE(r1);
  EXPECT_EQ(r1->connection.get(), restoredSales);
  EXPECT_EQ(depot->getAllSubscribedReports(restoredFinance).size(), 1u);
  // A report can also be found by its location within a connection; the builder gave r1 the
  // location "/Sales/r1".
  EXPECT_EQ(depot->getSubscribedReport(restoredSales, vorn::makeText("/Sales/r1")), r1);
  auto c1 = depot->getSubscribedCollection(vorn::makeText("c1"));
  ASSERT_TRUE(c1);
  EXPECT_EQ(depot->getAllSubscribedCollections(restoredFinance), std::vector{c1});
  // Passwords stay in the password store, never in the file.
  EXPECT_FALSE(restoredSales->password.get());
  // The password store is a member of the fixture and outlives the depot. The restored connection
  // still has its passwordKey, and with the key chain group that leads back to the password.
  EXPECT_EQ(
      *passwords.getPassword(depot->getConfiguration()->passwordKeyChainGroup.get(), restoredSales->passwordKey.get()),
      "pw-1");
}

TEST_F(DepotTest, FoldersThatTheHostSpellsWithDotsBlanksOrDoubledSlashesKeepWhatTheDepotHolds) {
  // The file system walks through "sub" to resolve "/sub/../", so the folder has to exist.
  std::filesystem::create_directories(root / "sub");
  for (const std::string& folder :
       {root.string() + "/./spelled", root.string() + "/sub/../up and over", root.string() + "//Übersicht/"}) {
    auto configuration = makeConfiguration();
    configuration->persistentStorageDirectoryPath = vorn::makeText(folder + "/data");
    configuration->cacheDirectoryPath = vorn::makeText(folder + "/cache");
    depot = restart(configuration);
    auto sales = account("reports.example", 443, "ann");
    ASSERT_EQ(depot->addConnection(sales), nullptr) << folder;
    ASSERT_EQ(depot->addReportToCache(report("r1", sales)), nullptr) << folder;
    ASSERT_EQ(depot->quiesce(), nullptr) << folder;

    depot = restart(configuration);
    auto connections = depot->getAllConnections();
    ASSERT_TRUE(connections) << folder;
    // Each spelling leads to a different folder, so every round starts empty and ends with one
    // connection; a larger number would mean that two of them had been mixed up.
    EXPECT_EQ(connections->size(), 1u) << folder;
    EXPECT_TRUE(depot->getSubscribedReport(vorn::makeText("r1"))) << folder;
    // Checked through the host's own spelling, so the depot may tidy the path but must end up in
    // the same place.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folder) / "data" / "depot" / "depotData.xml")) << folder;
  }
}

TEST_F(DepotTest, ARestoredDepotTellsItsListenersOfAppendsAndLinksTheNewElements) {
  auto sales = account("reports.example", 443, "ann");
  ASSERT_EQ(depot->addConnection(sales), nullptr);
  ASSERT_EQ(depot->addReportToCache(report("r1", sales)), nullptr);
  ASSERT_EQ(depot->addCollectionToCache(collection("c1", sales)), nullptr);
  ASSERT_EQ(depot->quiesce(), nullptr);

  depot = restart();
  auto data = depot->getDepotData();
  ASSERT_TRUE(data->reports.get() && data->connections.get() && data->collections.get());
  auto heard = std::make_shared<EventLog>();
  const int change = vorn::AbstractMonitoredVector::VECTOR_CHANGE_EVENT;
  // The listeners sit on the vectors that were loaded from the file, not on the depot, so what
  // they hear is that the restored vectors themselves still announce changes.
  data->reports.get()->addEventListener(change, vorn::EventCallback<EventLog>::create(heard, &EventLog::heard));
  data->connections.get()->addEventListener(change, vorn::EventCallback<EventLog>::create(heard, &EventLog::heard));
  data->collections.get()->addEventListener(change, vorn::EventCallback<EventLog>::create(heard, &EventLog::heard));

  // The new elements have to refer to the connection of the new depot; sales belongs to the one
  // that has gone.
  auto restoredSales = depot->getConnection(sales->uuid.get());
  auto r2 = report("r2", restoredSales);
  auto c2 = collection("c2", restoredSales);
  ASSERT_EQ(depot->addReportToCache(r2), nullptr);
  ASSERT_EQ(depot->addCollectionToCache(c2), nullptr);
  ASSERT_EQ(depot->addConnection(account("reports.example", 8443, "ben")), nullptr);
  // One change each for the report, the collection and the connection.
  EXPECT_EQ(heard->count(change), 3);
  // Held by the data's vector property, as in a depot that never restarted.
  EXPECT_EQ(r2->getHolderCount(), 1u);
  EXPECT_EQ(c2->getHolderCount(), 1u);
  ASSERT_EQ(depot->removeReport(r2), nullptr);
  EXPECT_EQ(heard->count(change), 4);
  // The removal must also undo the link to the holder, or the report would still count as part of
  // the depot's data.
  EXPECT_EQ(r2->getHolderCount(), 0u);
}

TEST_F(DepotTest, ARetiredManagerNoLongerSavesForRetryIntoItsRemovedFolder) {
  auto sales = account("reports.example", 443, "ann");
  ASSERT_EQ(depot->addConnection(sales), nullptr);
  const std::filesystem::path folder = *depot->getConnectionManager(sales)->getConnectionSubdirectoryPath();
  // The serving round comes first as the control: it shows that saveForRetry makes the folder
  // again and writes the file. Without it, a missing file in the retired round would prove
  // nothing.
  for (const bool retired : {false, true}) {
    SCOPED_TRACE(retired ? "retired" : "serving");
    // Removed again in each round, since the serving round brings the folder back.
    std::filesystem::remove_all(folder);
    auto probe = enginetest::ProbeManager::create(sales, depot);
    if (retired) probe->retire();
    probe->saveForRetry(GetFolderContentRequest::create());
    EXPECT_EQ(std::filesystem::exists(folder / "pendingRequests.probe.xml"), !retired);
  }
}

TEST_F(DepotTest, TheStartUpPassResetsLogonStatesButKeepsLockOuts) {
  struct Row {
    const char* user;
    LogonStatus::type persisted;
    LogonStatus::type restored;
  };
  // The first two states describe a session that cannot outlive the process, so they come back as
  // LOGGEDOFF. The other four record a refusal, and a restart must not lift it.
  const Row rows[] = {
      {"on", LogonStatus::LOGGEDON, LogonStatus::LOGGEDOFF},
      {"pending", LogonStatus::LOGON_PENDING, LogonStatus::LOGGEDOFF},
      {"barred", LogonStatus::BLACKLISTED, LogonStatus::BLACKLISTED},
      {"refused", LogonStatus::AUTHENTICATION_FAILED, LogonStatus::AUTHENTICATION_FAILED},
      {"stranger", LogonStatus::NOT_IN_WHITELIST, LogonStatus::NOT_IN_WHITELIST},
      {"expired", LogonStatus::OFFLINE_LIMIT_EXCEEDED, LogonStatus::OFFLINE_LIMIT_EXCEEDED},
  };
  std::vector<std::shared_ptr<Connection>> added;
  for (const Row& row : rows) {
    auto connection = account("host", 80, row.user);
    ASSERT_EQ(depot->addConnection(connection), nullptr);
    // Set after addConnection and directly on the object, so it takes the commit below to bring
    // the status into the file.
    connection->logonStatus = row.persisted;
    added.push_back(connection);
  }
  // Written by a plain commit rather than a quiesce, with the statuses just as the rows set them;
  // the change to LOGGEDOFF is then seen in the depot that loads them.
  ASSERT_EQ(depot->commit(), nullptr);
  depot = restart();
  for (std::size_t i = 0; i < added.size(); ++i)
    EXPECT_EQ(depot->getConnection(added[i]->uuid.get())->logonStatus.get(), rows[i].restored) << rows[i].user;
}

TEST_F(DepotTest, AnUnreadableDataFileIsSetAsideBeforeTheFirstCommit) {
  std::filesystem::create_directories(dataFile().parent_path());
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // restart reads it.
  std::ofstream(dataFile()) << "<Unknown>not a depot</Unknown>";
  // A file set aside earlier is already in the way; the newer unreadable one has to take its
  // place.
  std::ofstream(dataFile().string() + DepotStore::UNREADABLE_SUFFIX) << "an older one";
  depot = restart();
  EXPECT_FALSE(depot->getAllConnections());  // no connections vector yet
  // This is the write that would replace the unreadable data, so by now that data must have been
  // moved.
  ASSERT_EQ(depot->addConnection(account("host", 80, "ann")), nullptr);
  std::ifstream aside(dataFile().string() + DepotStore::UNREADABLE_SUFFIX);
  // The extra parentheses around the first iterator keep the line from being read as the
  // declaration of a function.
  std::string kept((std::istreambuf_iterator<char>(aside)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "<Unknown>not a depot</Unknown>");
  depot = restart();
  EXPECT_EQ(depot->getAllConnections()->size(), 1u);
}

/// Refuses every write of a file, as a full disk does.
struct FullDisk : vorn::SystemFileOperations {
  // Only the writing of files is replaced; the other operations are inherited and still reach the
  // real disk.
  std::error_code writeFile(const std::filesystem::path&, std::string_view) override {
    ++refused;
    return std::make_error_code(std::errc::no_space_on_device);
  }
  // Atomic, because a commit in the background may write on another thread than the one that reads
  // the count.
  std::atomic<int> refused{0};
};

TEST_F(DepotTest, AFailedWriteLeavesThePreviousFileAndIsReportedAsARemark) {
  auto first = account("host", 80, "ann");
  ASSERT_EQ(depot->addConnection(first), nullptr);
  // The size stands for the content: a file that named the second connection as well would be
  // longer.
  const std::uintmax_t before = std::filesystem::file_size(dataFile());
  FullDisk full;
  vorn::ScopedFileOperations scope(full);
  auto warning = depot->addConnection(account("host", 81, "ann"));
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->getWarningType(), TransportWarning::LOCAL_OPERATION_FAILED);
  // A remark says that the change was made but not yet stored. A caller must not take a warning of
  // this level for a refusal, as the count of two connections below confirms.
  EXPECT_EQ(warning->getLevel(), vorn::WarningLevel::REMARK);
  EXPECT_EQ(std::filesystem::file_size(dataFile()), before);
  // The data is still in memory and is written once the disk takes it again.
  EXPECT_EQ(depot->getAllConnections()->size(), 2u);
}

TEST_F(DepotTest, ARemovalOfConnectionsWhoseWriteFailedSaysSo) {
  const std::vector<std::pair<const char*, std::function<std::shared_ptr<TransportWarning>(Depot&)>>> removals{
      {"one", [](Depot& held) { return held.removeConnection(held.getAllConnections()->at(0)); }},
      {"all", [](Depot& held) { return held.removeAllConnections(); }}};
  for (const auto& [name, remove] : removals) {
    SCOPED_TRACE(name);
    // The full disk of the previous round has gone out of scope, so this write succeeds and the
    // removal has a connection to work on.
    ASSERT_EQ(depot->addConnection(account("host", 80, "ann")), nullptr);
    FullDisk full;
    vorn::ScopedFileOperations scope(full);
    // Both removals are judged by the answer they return, since the connection disappears from
    // memory whether or not the file could be written.
    const std::shared_ptr<TransportWarning> warning = remove(*depot);
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->getWarningType(), TransportWarning::LOCAL_OPERATION_FAILED);
  }
}

TEST_F(DepotTest, AChangeWhoseWriteFailedWhileQuiescedIsWrittenByTheNextQuiesceOrShutdown) {
  ASSERT_EQ(depot->addConnection(account("host", 80, "ann")), nullptr);
  ASSERT_EQ(depot->quiesce(), nullptr);
  {
    FullDisk full;
    vorn::ScopedFileOperations scope(full);
    // The depot is quiesced already, so no later quiesce would have a reason to write unless the
    // depot remembers that this change is still missing from the file.
    ASSERT_TRUE(depot->addConnection(account("host", 81, "ben")));
  }
  // Read after the refused attempt, so that from here on just the repeated write counts.
  const std::size_t writes = depot->getWriteCount();
  EXPECT_EQ(depot->shutdown(), nullptr);
  EXPECT_EQ(depot->getWriteCount(), writes + 1);
  // Once written, a further quiesce has nothing to write.
  EXPECT_EQ(depot->quiesce(), nullptr);
  EXPECT_EQ(depot->getWriteCount(), writes + 1);
  depot = restart();
  EXPECT_EQ(depot->getAllConnections()->size(), 2u);
}

// A quiesce inside a commit batch (from a listener of what a removal cancels, say) writes
// at once rather than leaving it to the batch, and answers how that write went.
TEST_F(DepotTest, AQuiesceInsideACommitBatchWritesAtOnceAndAnswersThatWrite) {
  ASSERT_EQ(depot->addConnection(account("host", 80, "ann")), nullptr);
  const std::size_t writes = depot->getWriteCount();
  Depot::CommitBatch batch(*depot);
  ASSERT_EQ(depot->addConnection(account("host", 81, "ben")), nullptr);
  // The open batch holds the write back; the change is so far in memory alone.
  ASSERT_EQ(depot->getWriteCount(), writes);
  std::shared_ptr<TransportWarning> warning;
  {
    // The disk is full for the quiesce alone, so the warning can come from no other write.
    FullDisk full;
    vorn::ScopedFileOperations scope(full);
    warning = depot->quiesce();
  }
  // A refused write counts too, which is how the test knows that the quiesce tried at once and did
  // not wait for the batch to close.
  EXPECT_EQ(depot->getWriteCount(), writes + 1);
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->getWarningType(), TransportWarning::LOCAL_OPERATION_FAILED);
  // A quiesce of the quiesced depot, still inside the batch, tries the failed write again
  // at once.
  EXPECT_EQ(depot->quiesce(), nullptr);
  EXPECT_EQ(depot->getWriteCount(), writes + 2);
  std::ifstream in(dataFile());
  // The batch is still open here, so "ben" can have reached the file through the second quiesce
  // alone.
  EXPECT_NE(std::string(std::istreambuf_iterator<char>(in), {}).find("ben"), std::string::npos);
}

TEST_F(DepotTest, ARemovalWhoseWriteFailedKeepsItsFoldersUntilTheDataNoLongerNamesThem) {
  auto connection = account("host", 80, "ann");
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  auto other = account("host", 81, "ben");
  ASSERT_EQ(depot->addConnection(other), nullptr);
  ASSERT_EQ(depot->addReportToCache(report("r1", connection)), nullptr);
  // The report belongs to the connection that stays, and the connection to be removed has no
  // report. Each removal therefore has one folder to answer for, and neither can hide a mistake of
  // the other.
  const std::filesystem::path reportFolder = cacheFolder / "reports" / "r1";
  const std::filesystem::path connectionFolder = cacheFolder / "connectionData" / *other->uuid.get();
  for (const auto& folder : {reportFolder, connectionFolder}) {
    std::filesystem::create_directories(folder);
    // Nothing is downloaded in this test, so the folders are filled by hand to give the removals
    // something to delete.
    std::ofstream(folder / "kept.xml") << "<kept/>";
  }
  {
    FullDisk full;
    vorn::ScopedFileOperations scope(full);
    ASSERT_TRUE(depot->removeReport(depot->getSubscribedReport(vorn::makeText("r1"))));
    ASSERT_TRUE(depot->removeConnection(other));
  }
  // The file still names both: a process that ends now finds them with their files.
  EXPECT_TRUE(std::filesystem::exists(reportFolder / "kept.xml"));
  EXPECT_TRUE(std::filesystem::exists(connectionFolder / "kept.xml"));
  {
    // A second depot over the same folders reads the file as the next process would after a crash.
    // It goes at the end of the block, while the first depot lives on with both removals still in
    // its memory.
    auto crashed = restart();
    EXPECT_TRUE(crashed->getSubscribedReport(vorn::makeText("r1")));
    EXPECT_TRUE(crashed->getConnection(other->uuid.get()));
  }
  // The next write that succeeds takes them.
  ASSERT_EQ(depot->editConnectionDescription(connection, vorn::makeText("Sales")), nullptr);
  EXPECT_FALSE(std::filesystem::exists(reportFolder));
  EXPECT_FALSE(std::filesystem::exists(connectionFolder));
  depot = restart();
  EXPECT_FALSE(depot->getSubscribedReport(vorn::makeText("r1")));
  EXPECT_FALSE(depot->getConnection(other->uuid.get()));
}

TEST_F(DepotTest, ACommitInTheBackgroundWritesWithTheFileOperationsOfItsCommit) {
  auto connection = account("host", 80, "ann");
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  ASSERT_EQ(depot->addReportToCache(report("r1", connection)), nullptr);
  const std::uintmax_t before = std::filesystem::file_size(dataFile());
  // The longer name would change the size of the file if the write reached the real disk, so the
  // comparison of sizes at the end can tell.
  depot->getSubscribedReport(vorn::makeText("r1"))->meta.get()->shortName = vorn::makeText("a much longer name");
  // Declared outside the block, because the waiting write may still use it after the scope has
  // ended and must not find it destroyed.
  FullDisk full;
  {
    vorn::ScopedFileOperations scope(full);
    depot->commitInBackground();
  }
  // What still waits is written as the depot goes, after the scope: the full disk's
  // operations still take it, and only it.
  depot.reset();
  // Exactly one refusal: the write went to the file operations in force at the commit, and the
  // depot did not try it again on its way out.
  EXPECT_EQ(full.refused, 1);
  EXPECT_EQ(std::filesystem::file_size(dataFile()), before);
}

TEST_F(DepotTest, ACommitBatchWritesOnceAndRemovingAllReportsIsOneWrite) {
  auto connection = account("host", 80, "ann");
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  std::size_t writes = depot->getWriteCount();
  { const Depot::CommitBatch idle(*depot); }
  EXPECT_EQ(depot->getWriteCount(), writes);  // a batch that changed nothing writes nothing
  {
    Depot::CommitBatch outer(*depot);
    for (int i = 0; i < 50; ++i)
      ASSERT_EQ(depot->addReportToCache(report("r" + std::to_string(i), connection)), nullptr);
    Depot::CommitBatch inner(*depot);
    // The inner batch closes inside the outer one, so it neither writes nor has a failure to
    // report.
    EXPECT_EQ(inner.close(), nullptr);
    EXPECT_EQ(depot->getWriteCount(), writes);
  }
  // The end of the outer batch wrote the 50 reports in one go.
  EXPECT_EQ(depot->getWriteCount(), writes + 1);
  depot = restart();
  EXPECT_EQ(depot->getAllSubscribedReports().size(), 50u);
  writes = depot->getWriteCount();
  // No batch is opened here: the removal of 50 reports has to gather its changes into one write by
  // itself.
  depot->removeAllReports(connection);
  EXPECT_EQ(depot->getWriteCount(), writes + 1);
  EXPECT_TRUE(depot->getAllSubscribedReports().empty());
}

TEST_F(DepotTest, ACommitInTheBackgroundNeverLandsOverALaterCommitAndIsWrittenWhenTheDepotGoes) {
  auto connection = account("host", 80, "ann");
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  ASSERT_EQ(depot->addReportToCache(report("r1", connection)), nullptr);
  auto stored = depot->getSubscribedReport(vorn::makeText("r1"));
  ASSERT_TRUE(stored);
  // Changes the stored report in place and commits nothing, so each step below decides for itself
  // how the name gets to the disk.
  auto renamed = [&](const std::string& name) { stored->meta.get()->shortName = vorn::makeText(name); };
  auto written = [&] {
    std::ifstream in(dataFile());
    return std::string(std::istreambuf_iterator<char>(in), {});
  };

  renamed("first");
  depot->commitInBackground();
  // The write of "first" may still be waiting at this point. The commit that follows must settle
  // it, because a late background write would otherwise put the older name back over "second".
  renamed("second");
  ASSERT_EQ(depot->commit(), nullptr);
  EXPECT_NE(written().find("second"), std::string::npos);
  EXPECT_EQ(written().find("first"), std::string::npos);

  // Dropped without quiesce, as a host that ends: what waited is on the disk.
  renamed("third");
  depot->commitInBackground();
  depot.reset();
  // Here the old depot is dropped before the new one is made, so that its last write is on the
  // disk when the new one loads.
  depot = restart();
  auto restored = depot->getSubscribedReport(vorn::makeText("r1"));
  ASSERT_TRUE(restored);
  EXPECT_EQ(*restored->meta.get()->shortName.get(), "third");

  // Inside a batch it only marks the data, as a commit does.
  const std::size_t writes = depot->getWriteCount();
  {
    Depot::CommitBatch batch(*depot);
    // No value changes here. The call by itself marks the data as changed, so the batch writes
    // once when it closes, whereas a batch in which nothing happened writes nothing.
    depot->commitInBackground();
    EXPECT_EQ(depot->getWriteCount(), writes);
  }
  EXPECT_EQ(depot->getWriteCount(), writes + 1);
}

TEST_F(DepotTest, SubscriptionsRefuseWhatIsIncompleteOrTwiceAndRemovalWorksOnTheStoredCopy) {
  auto connection = account("host", 80, "ann");
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  // The connection was never added to the depot, so the report has nothing to belong to.
  auto orphan = report("orphan", Connection::create());
  EXPECT_EQ(typeOf(depot->addReportToCache(orphan)), TransportWarning::INVALID_ARGUMENTS);  // its connection is gone
  ASSERT_EQ(depot->addReportToCache(report("r1", connection)), nullptr);
  // A new object with the same uuid and location, so the refusal cannot rest on the identity of
  // the object.
  EXPECT_EQ(typeOf(depot->addReportToCache(report("r1", connection))), TransportWarning::DUPLICATE_REPORT);
  EXPECT_EQ(depot->getAllSubscribedReports().size(), 1u);
  ASSERT_EQ(depot->addCollectionToCache(collection("c1", connection)), nullptr);
  EXPECT_EQ(typeOf(depot->addCollectionToCache(collection("c1", connection))), TransportWarning::DUPLICATE_COLLECTION);

  EXPECT_EQ(depot->removeReport(report("r1", connection)), nullptr);  // an equal-uuid copy
  EXPECT_FALSE(depot->getSubscribedReport(vorn::makeText("r1")));
  auto missing = depot->removeReport(report("r1", connection));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->getWarningType(), TransportWarning::RESOURCE_NOT_FOUND);
  // A failure, unlike the remark for a write that did not succeed: here nothing was removed, and
  // the level lets a caller tell the two apart.
  EXPECT_EQ(missing->getLevel(), vorn::WarningLevel::FAILURE);
  // The folder of a subscribed collection names it by its resource id, on its own connection.
  auto folder = Folder::create();
  folder->meta = FolderMetadata::create();
  // This is the location that the builder gives to the collection "c1".
  folder->meta.get()->resourceId = vorn::makeText("/Collections/c1");
  folder->connection = connection;
  EXPECT_EQ(depot->getSubscribedCollection(folder), depot->getSubscribedCollection(vorn::makeText("c1")));
  // The comparison above would also hold if both lookups found nothing; this rules that out.
  EXPECT_TRUE(depot->getSubscribedCollection(folder));
  auto elsewhere = account("host", 81, "ann");
  ASSERT_EQ(depot->addConnection(elsewhere), nullptr);
  // The resource id stays the same and the connection changes, so a match by id alone would show
  // up here.
  folder->connection = elsewhere;
  EXPECT_FALSE(depot->getSubscribedCollection(folder));
  // A folder without metadata, and no folder at all, must answer with nothing found instead of
  // being dereferenced.
  folder->meta = nullptr;
  EXPECT_FALSE(depot->getSubscribedCollection(folder));
  EXPECT_FALSE(depot->getSubscribedCollection(std::shared_ptr<Folder>()));

  // Nothing to remove, or nothing to name it by: not found, as a failure.
  auto nameless = report("r2", connection);
  nameless->uuid = nullptr;
  auto namelessCollection = collection("c2", connection);
  namelessCollection->uuid = nullptr;
  for (const auto& warning :
       {depot->removeReport(nullptr), depot->removeReport(nameless), depot->removeCollection(nullptr),
        depot->removeCollection(namelessCollection), depot->removeCollection(collection("c9", connection))}) {
    EXPECT_EQ(typeOf(warning), TransportWarning::RESOURCE_NOT_FOUND);
    // When a removal wrongly returns no warning, the check above has failed already, and the guard
    // keeps the test from reading through a null pointer.
    if (warning) {
      EXPECT_EQ(warning->getLevel(), vorn::WarningLevel::FAILURE);
    }
  }
  EXPECT_EQ(depot->removeCollection(collection("c1", connection)), nullptr);
  ASSERT_EQ(depot->addCollectionToCache(collection("c3", connection)), nullptr);
  // Placed on the other connection, so that removing all collections has to reach beyond a single
  // one.
  ASSERT_EQ(depot->addCollectionToCache(collection("c4", elsewhere)), nullptr);
  EXPECT_EQ(depot->removeAllCollections(), nullptr);
  EXPECT_TRUE(depot->getAllSubscribedCollections().empty());
  depot = restart();
  EXPECT_TRUE(depot->getAllSubscribedCollections().empty());
}

TEST_F(DepotTest, ActivitiesDriveTheStatusAndAPendingQuiesceWaitsForTheLast) {
  auto sales = account("host", 80, "ann");
  auto finance = account("host", 81, "ann");
  ASSERT_EQ(depot->addConnection(sales), nullptr);
  ASSERT_EQ(depot->addConnection(finance), nullptr);
  listen();
  // Without a connection the activity is ignored: no event is sent and the status stays as it was.
  depot->updateActivityLog(nullptr, Activity::DOWNLOAD_REPORT, ActivityStatus::STARTED);
  EXPECT_TRUE(events->types.empty());
  depot->updateActivityLog(sales, Activity::DOWNLOAD_REPORT, ActivityStatus::STARTED);
  depot->updateActivityLog(sales, Activity::DOWNLOAD_REPORT, ActivityStatus::STARTED);
  depot->updateActivityLog(finance, Activity::PRINT_REPORT, ActivityStatus::STARTED);
  EXPECT_EQ(depot->getStatus(), DepotStatus::BUSY);
  // Three activities are now running, two for sales and one for finance, but just the first start
  // took the depot from idle to busy.
  EXPECT_EQ(events->count(Depot::DEPOT_BUSY), 1);
  EXPECT_TRUE(depot->isConnectionBusy(sales));

  // The answer is null although the quiesce is still to come; the depot stays busy until the last
  // activity ends.
  EXPECT_EQ(depot->quiesceWhenDone(), nullptr);
  // While it waits for the last activity, the depot starts no periodic work.
  depot->updateTimers();
  EXPECT_EQ(depot->getTimerCount(), 0u);
  depot->updateActivityLog(sales, Activity::DOWNLOAD_REPORT, ActivityStatus::COMPLETED);
  depot->updateActivityLog(sales, Activity::DOWNLOAD_REPORT, ActivityStatus::FAILED);
  EXPECT_EQ(depot->getStatus(), DepotStatus::BUSY);  // the other connection still prints
  // With this the running activities go from one to none, and a cancelled one counts as ended just
  // like a completed or failed one. The depot first becomes idle and then carries out the quiesce
  // it was asked for.
  depot->updateActivityLog(finance, Activity::PRINT_REPORT, ActivityStatus::CANCELLED);
  EXPECT_EQ(depot->getStatus(), DepotStatus::QUIESCED);
  const std::vector<int> tail(events->types.end() - 2, events->types.end());
  EXPECT_EQ(tail, (std::vector{Depot::DEPOT_IDLE, Depot::DEPOT_QUIESCED}));

  // An end without a start counts its outcome but cannot hide the next start.
  depot->updateActivityLog(sales, Activity::CHECK_FOR_UPDATES, ActivityStatus::COMPLETED);
  EXPECT_EQ(depot->getStatus(), DepotStatus::QUIESCED);  // an end does not wake a quiesced depot
  depot->updateActivityLog(sales, Activity::CHECK_FOR_UPDATES, ActivityStatus::STARTED);
  EXPECT_EQ(depot->getStatus(), DepotStatus::BUSY);  // a start while quiesced
  EXPECT_TRUE(depot->isConnectionBusy(sales));
  const std::string summary = *depot->getActivityReport();
  EXPECT_NE(summary.find("Depot Status = BUSY\n"), std::string::npos) << summary;
  // Two downloads were started; one completed and one failed, which leaves none in progress.
  EXPECT_NE(summary.find("DOWNLOAD_REPORT: 0 In Progress, 1 Complete, 0 Cancelled, 1 Failed\n"), std::string::npos)
      << summary;
  EXPECT_NE(summary.find("PRINT_REPORT: 0 In Progress, 0 Complete, 1 Cancelled, 0 Failed\n"), std::string::npos)
      << summary;
  EXPECT_NE(summary.find("CHECK_FOR_UPDATES: 1 In Progress, 1 Complete, 0 Cancelled, 0 Failed\n"), std::string::npos)
      << summary;
}

TEST_F(DepotTest, QuiesceAndResumeDispatchOnceAndKeepOneTimerOfEachKind) {
  // The default configuration: a device check and an update check, no portfolio refresh.
  EXPECT_EQ(depot->getTimerCount(), 2u);
  listen();
  // The depot is not quiesced, yet the call still sends DEPOT_RESUMED; what it must not do is
  // install a second set of timers.
  depot->resume();
  EXPECT_EQ(depot->getTimerCount(), 2u);
  EXPECT_EQ(depot->quiesce(), nullptr);
  EXPECT_EQ(depot->quiesce(), nullptr);
  // The second quiesce found the depot quiesced already and sent nothing.
  EXPECT_EQ(events->types, (std::vector{Depot::DEPOT_RESUMED, Depot::DEPOT_QUIESCED}));
  EXPECT_EQ(depot->getStatus(), DepotStatus::QUIESCED);
  depot->updateTimers();
  EXPECT_EQ(depot->getTimerCount(), 0u);  // the cancelled ones leave at the next tick
  depot->resume();
  EXPECT_EQ(depot->getStatus(), DepotStatus::IDLE);
  EXPECT_EQ(depot->getTimerCount(), 2u);

  // An idle depot that is to quiesce when done is done already; a quiesced one stays so.
  events->types.clear();
  EXPECT_EQ(depot->quiesceWhenDone(), nullptr);
  EXPECT_EQ(depot->getStatus(), DepotStatus::QUIESCED);
  EXPECT_EQ(depot->quiesceWhenDone(), nullptr);
  EXPECT_EQ(depot->getStatus(), DepotStatus::QUIESCED);
  // Two calls, one event: the second one found nothing left to do.
  EXPECT_EQ(events->types, (std::vector{Depot::DEPOT_QUIESCED}));
  depot->updateTimers();
  EXPECT_EQ(depot->getTimerCount(), 0u);
  depot->resume();
  EXPECT_EQ(depot->getTimerCount(), 2u);

  // A frequency of 0 switches the periodic update check off. Its timer leaves at the next tick,
  // and the device check remains as the one timer.
  depot->changeAutoUpdateFrequency(0);
  EXPECT_FALSE(depot->getConfiguration()->shouldPerformPeriodicReportUpdateChecks.get());
  depot->updateTimers();
  EXPECT_EQ(depot->getTimerCount(), 1u);
  depot->changeAutoUpdateFrequency(5);
  EXPECT_EQ(depot->getConfiguration()->autoUpdateFrequency.get(), 5);
  // Switching the check on again installs its timer at once, without a tick in between.
  EXPECT_EQ(depot->getTimerCount(), 2u);
  EXPECT_TRUE(depot->getConfiguration()->shouldPerformPeriodicReportUpdateChecks.get());
}

// A listener of DEPOT_RESUMED may quiesce the depot again, or ask it to quiesce once
// done: the resume then leaves the periodic work stopped.
TEST_F(DepotTest, AQuiesceFromTheListenerOfTheResumeKeepsTheTimersStopped) {
  struct Requery {
    // Weak, so that the listener does not keep alive the depot it listens to.
    std::weak_ptr<Depot> depot;
    bool whenDone = false;
    void heard(std::shared_ptr<vorn::PortableEvent>) {
      auto held = depot.lock();
      (void)(whenDone ? held->quiesceWhenDone() : held->quiesce());
    }
  };
  auto sales = account("host", 80, "ann");
  ASSERT_EQ(depot->addConnection(sales), nullptr);
  // A plain quiesce takes effect even while an activity runs, so the second case ends quiesced. In
  // the third the listener asks for a quiesce when done: the depot stays busy, without timers,
  // until the print completes.
  const struct {
    bool whenDone;
    bool busy;
    DepotStatus::type after;
  } cases[] = {
      {false, false, DepotStatus::QUIESCED},
      {false, true, DepotStatus::QUIESCED},
      {true, true, DepotStatus::BUSY},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(testing::Message() << "when done " << each.whenDone << ", busy " << each.busy);
    if (each.busy) depot->updateActivityLog(sales, Activity::PRINT_REPORT, ActivityStatus::STARTED);
    ASSERT_EQ(depot->quiesce(), nullptr);
    auto listener = std::make_shared<Requery>(Requery{depot, each.whenDone});
    auto callback = vorn::EventCallback<Requery>::create(listener, &Requery::heard);
    depot->addEventListener(Depot::DEPOT_RESUMED, callback);
    EXPECT_EQ(depot->resume(), nullptr);
    // Without this the resume at the end of the round would call the listener again, and the depot
    // would stop once more.
    depot->removeEventListener(Depot::DEPOT_RESUMED, listener.get());
    EXPECT_EQ(depot->getStatus(), each.after);
    depot->updateTimers();
    // Shows that the resume, which goes on after its listeners have run, respects what they
    // decided and installs no timers.
    EXPECT_EQ(depot->getTimerCount(), 0u);
    if (each.busy) depot->updateActivityLog(sales, Activity::PRINT_REPORT, ActivityStatus::COMPLETED);
    EXPECT_EQ(depot->getStatus(), DepotStatus::QUIESCED);
    EXPECT_EQ(depot->resume(), nullptr);
    EXPECT_EQ(depot->getTimerCount(), 2u);
  }
}

TEST_F(DepotTest, AnyOfTheThreeRefreshSwitchesInstallsThePortfolioRefresh) {
  using Switch = void (*)(DepotConfiguration&);
  const Switch switches[] = {
      [](DepotConfiguration& settings) { settings.shouldAutoRefreshFavorites = true; },
      [](DepotConfiguration& settings) { settings.shouldAutoRefreshHistory = true; },
      [](DepotConfiguration& settings) { settings.shouldAutoRefreshCollections = true; },
  };
  for (Switch on : switches) {
    // A new configuration for each round, so that one switch is on at a time and has to be enough
    // by itself.
    auto configuration = makeConfiguration();
    on(*configuration);
    depot = restart(configuration);
    EXPECT_EQ(depot->getTimerCount(), 3u);  // with the device and update checks
  }
}

TEST_F(DepotTest, TheHighContrastStyleIsSetOnTheConfigurationAndWritten) {
  const std::size_t writes = depot->getWriteCount();
  depot->setUseHighContrastReportStyle(true);
  EXPECT_TRUE(depot->getConfiguration()->useHighContrastReportStyle.get());
  // The setter writes by itself; the test calls no commit.
  EXPECT_EQ(depot->getWriteCount(), writes + 1);
  depot->setUseHighContrastReportStyle(false);
  EXPECT_FALSE(depot->getConfiguration()->useHighContrastReportStyle.get());
}

TEST_F(DepotTest, TheDataFileLiesInTheDepotFolderOfThePersistentStorage) {
  ASSERT_TRUE(depot->getDataFilePath());
  EXPECT_EQ(std::filesystem::path(*depot->getDataFilePath()), dataFile());
  // The static form works from the configuration alone, so a host can learn the path without a
  // depot. It has to agree with the depot's own answer.
  EXPECT_EQ(*Depot::getDataFilePath(depot->getConfiguration()), *depot->getDataFilePath());
  auto noFolder = makeConfiguration();
  noFolder->persistentStorageDirectoryPath = nullptr;
  // Without a storage folder, or without a configuration, there is no path, and the answer is
  // null.
  EXPECT_FALSE(Depot::getDataFilePath(noFolder));
  EXPECT_FALSE(Depot::getDataFilePath(nullptr));
}

/// Lets the fixture's depot go the moment it hears from the depot, as a host that closes
/// its last window from inside a listener does.
struct DepotReleaser {
  // Points at the fixture's own handle, so a reset through it lets go of the reference that the
  // test calls through.
  std::shared_ptr<Depot>* held = nullptr;
  void heard(std::shared_ptr<vorn::PortableEvent>) { held->reset(); }
  void due() { held->reset(); }
};

TEST_F(DepotTest, AListenerOrATimerMayLetTheDepotGoWhileTheDepotIsStillAtWork) {
  auto releaser = std::make_shared<DepotReleaser>();
  releaser->held = &depot;
  auto onEvent = [&](int type) {
    depot->addEventListener(type, vorn::EventCallback<DepotReleaser>::create(releaser, &DepotReleaser::heard));
  };
  auto added = [&](const std::string& host) {
    auto connection = account(host, 443, "ann");
    EXPECT_EQ(depot->addConnection(connection), nullptr);
    return connection;
  };
  // The first function brings the depot into the state the call needs and installs the listener or
  // timer; the second makes the one call during which the depot is let go.
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::function<void(Depot&)> act;
  };
  const Case cases[] = {
      {"resume",
       [&] {
         // Quiesced before the listener is added, so that the resume under test is what sets it
         // off.
         depot->quiesce();
         onEvent(Depot::DEPOT_RESUMED);
       },
       [](Depot& held) { held.resume(); }},
      {"addConnection", [&] { onEvent(Depot::DEPOT_CONNECTION_ADDED); },
       [&](Depot& held) { (void)held.addConnection(account("b.example", 443, "ann")); }},
      {"editConnectionDescription",
       [&] {
         added("c.example");
         onEvent(Depot::DEPOT_CONNECTION_CHANGED);
       },
       [&](Depot& held) {
         (void)held.editConnectionDescription(held.getAllConnections()->back(), vorn::makeText("Renamed"));
       }},
      {"removeConnection",
       [&] {
         added("d.example");
         onEvent(Depot::DEPOT_CONNECTION_REMOVED);
       },
       [&](Depot& held) { (void)held.removeConnection(held.getAllConnections()->back()); }},
      {"removeAllConnections",
       [&] {
         added("e.example");
         onEvent(Depot::DEPOT_CONNECTION_REMOVED);
       },
       [](Depot& held) { (void)held.removeAllConnections(); }},
      {"updateActivityLog",
       [&] {
         auto connection = added("f.example");
         depot->updateActivityLog(connection, Activity::DOWNLOAD_REPORT, ActivityStatus::STARTED);
         // The quiesce that waits for the idle status runs after the listeners of DEPOT_IDLE.
         (void)depot->quiesceWhenDone();
         onEvent(Depot::DEPOT_IDLE);
       },
       [](Depot& held) {
         held.updateActivityLog(held.getAllConnections()->back(), Activity::DOWNLOAD_REPORT, ActivityStatus::COMPLETED);
       }},
      {"updateTimers",
       [&] {
         // Due without any advance of the clock, so the updateTimers call of this case runs it.
         depot->addTimerCallback(
             TimerCallback::create(vorn::Callback<DepotReleaser>::create(releaser, &DepotReleaser::due), 0, 0));
       },
       [](Depot& held) { held.updateTimers(); }},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    // The previous round left the handle null. The new depot loads what earlier rounds stored in
    // the same folders, which is why the calls take the last connection, the one just added.
    depot = restart();
    test.arrange();
    // Called as a host calls through the handle that its listener lets go.
    test.act(*depot);
    // Empty only when the listener or timer really ran, so a case whose event never came fails
    // here instead of passing unnoticed.
    EXPECT_FALSE(depot);
  }
}

TEST_F(DepotTest, APeriodicJobOfManyMinutesWaitsItsWholeIntervalBeforeItsFirstRun) {
  // 40 million minutes are 2.4e9 seconds, more than 32 bits hold.
  constexpr int MINUTES = 40'000'000;
  auto configuration = makeConfiguration();
  // Leaves the device check as the only periodic job, so the number of timers speaks for it alone.
  configuration->shouldPerformPeriodicReportUpdateChecks = false;
  configuration->deviceCheckFrequency = MINUTES;
  depot = restart(configuration);
  ASSERT_EQ(depot->getTimerCount(), 1u);
  // A server too old for the device check has its connection recycled instead; while the
  // connection is busy that only arms a retry timer, which shows the check ran.
  auto connection = account("host", 80, "ann");
  connection->server.get()->versionId = 3;
  ASSERT_EQ(depot->addConnection(connection), nullptr);
  depot->updateActivityLog(connection, Activity::DOWNLOAD_REPORT, ActivityStatus::STARTED);

  // A second either side of the interval: timers count in seconds of a double, which at
  // this size resolves to well under a second.
  clock.advance(std::chrono::seconds(std::int64_t{MINUTES} * 60 - 1));
  depot->updateTimers();
  // Still the device check alone. An interval that had overflowed could have come due already, and
  // the retry timer would be here too.
  EXPECT_EQ(depot->getTimerCount(), 1u);
  clock.advance(std::chrono::seconds(2));
  depot->updateTimers();
  // The clock is now one second past the interval: the check has run, and its retry timer stands
  // beside the periodic one.
  EXPECT_EQ(depot->getTimerCount(), 2u);
}

TEST_F(DepotTest, TheFolderReportLimitIsBroughtIntoItsRange) {
  // The pairs hold both limits and their neighbours: 199 is raised to 200, 10001 is lowered to
  // 10000, and 200, 800 and 10000 stay as they are.
  const std::pair<int, int> rows[] = {{0, 200}, {199, 200}, {200, 200}, {800, 800}, {10000, 10000}, {10001, 10000}};
  for (const auto& [given, corrected] : rows) {
    auto configuration = DepotConfiguration::create();
    configuration->expandedFolderReportCacheLimit = given;
    // Corrects the object it is given, so the test reads the result from the same configuration.
    Depot::validateAndCorrectConfiguration(configuration);
    EXPECT_EQ(configuration->expandedFolderReportCacheLimit.get(), corrected) << given;
  }
  // There is nothing to correct; the test passes when the call returns without reading through the
  // null pointer.
  Depot::validateAndCorrectConfiguration(nullptr);
}

}  // namespace
}  // namespace depottest
