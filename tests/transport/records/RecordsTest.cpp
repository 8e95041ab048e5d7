/*
 * Checks the behaviour of the record classes in memory, without writing or reading a document. The
 * tests make records through create, set properties and look at what follows: which values count
 * as given, which changes reach a listener, what is derived from another value and what a copy
 * shares with its source. Several tests build on one record in steps, so their later checks depend
 * on the assignments before them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

#include "support/TestModels.h"
#include "transport/transport.h"

namespace {

using namespace transport;
using testing_support::Recorder;
using vorn::makeText;

// hasOverride tells a value that was given from one that is merely the type's default. A record
// that starts with a value such as LOGGEDOFF counts as given; a plain zero or null does not.
TEST(Records, OnlyValuesThatDifferFromTheTypesDefaultStartGiven) {
  auto connection = Connection::create();
  EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDOFF);
  EXPECT_TRUE(connection->logonStatus.hasOverride());
  EXPECT_FALSE(connection->lastSuccessfulLogon.hasOverride());
  EXPECT_FALSE(connection->uuid.hasOverride());

  auto config = ServerConfig::create();
  EXPECT_EQ(config->passcodeAttempts.get(), 5);
  EXPECT_FLOAT_EQ(config->passcodeTimeout.get(), 15.0f);
  EXPECT_TRUE(config->passcodeAttempts.hasOverride());
  EXPECT_FALSE(config->offlineLimit.hasOverride());

  EXPECT_EQ(Favorite::create()->count.get(), -1);
  auto asset = ReportAsset::create();
  // No time is marked by NaN, which compares false with everything. The next check shows the
  // result: it is neither below 1.0 nor at least 1.0, so code that compares this time must allow
  // for both tests failing.
  EXPECT_TRUE(std::isnan(asset->lastAttemptTime.get()));
  EXPECT_FALSE(asset->lastAttemptTime.get() < 1.0 || asset->lastAttemptTime.get() >= 1.0);
  EXPECT_TRUE(DisplayRecord::create()->subscribeMethod.hasOverride());
  EXPECT_TRUE(Report::create()->updateCharacteristic.hasOverride());

  auto folder = FolderMetadata::create();
  EXPECT_EQ(folder->type.get(), FolderType::UNKNOWN);
  EXPECT_FALSE(folder->type.hasOverride());  // so that the validator finds it missing
  auto print = PrintSetup::create();
  EXPECT_EQ(print->orientation.get(), PrintOrientation::LANDSCAPE);
  EXPECT_EQ(print->tableOfContentsDisplay.get(), PrintTableOfContentsDisplayOption::READERDEFAULT);
}

TEST(Records, AConfigurationStartsWithItsDefaults) {
  auto config = DepotConfiguration::create();
  EXPECT_EQ(*config->reportSubdirectory.get(), "reports");
  EXPECT_EQ(*config->thumbnailSubdirectory.get(), "thumbnails");
  EXPECT_EQ(*config->connectionSubdirectory.get(), "connectionData");
  EXPECT_EQ(config->passwordKeyChainGroup.get(), DepotConfiguration::getDefaultPasswordGroup());
  EXPECT_EQ(*DepotConfiguration::getDefaultPasswordGroup(), "QOVTVXS");
  EXPECT_EQ(config->generateReportDataLevel.get(), ReportDataLevel::INTERACTIVE);
  EXPECT_EQ(config->cssAdapter.get(), CSSAdapter::NONE);
  EXPECT_TRUE(config->shouldAutoConnect.get());
  EXPECT_FALSE(config->shouldAutoRefreshHistory.get());
  EXPECT_EQ(config->expandedFolderReportCacheLimit.get(), 800);
  EXPECT_EQ(config->maximumNumberOfConcurrentAssetDownloadsPerReport.get(), 5);
  EXPECT_EQ(config->portfolioRefreshFrequency.get(), 15);
  EXPECT_FALSE(config->cacheDirectoryPath.hasOverride());
  // Pins the length of the property list, so a property added or dropped has to be acknowledged
  // here.
  EXPECT_EQ(config->getProperties().size(), 34u);
}

// One recorder listens to all three records, so its count runs on: 0 after isExpanded, 1 after
// isSubscribed, 2 after the thread's subject. The comment's subject leaves it at 2, which shows
// that the same property name can be audible in one class and silent in another.
TEST(Records, SomeRecordsKeepChosenPropertiesAudible) {
  auto recorder = Recorder::create();
  auto folder = Folder::create();
  recorder->listenTo(*folder);
  folder->isExpanded = true;
  EXPECT_EQ(recorder->count(), 0u);
  folder->isSubscribed = true;
  EXPECT_EQ(recorder->count(), 1u);

  auto thread = CommentThread::create();
  recorder->listenTo(*thread);
  thread->subject = makeText("Margins");
  EXPECT_EQ(recorder->count(), 2u);

  auto comment = Comment::create();
  recorder->listenTo(*comment);
  comment->subject = makeText("Margins");
  EXPECT_EQ(recorder->count(), 2u);
}

TEST(Records, AnAttachmentNamesTheSchemaInstanceNamespace) {
  auto attachment = CommentAttachment::create();
  // Namespace names are compared character by character, so even a small difference in this text
  // would make it a different namespace.
  EXPECT_EQ(*attachment->xmlSchemaInstance.get(), "http://www.w3.org/2001/XMLSchema-instance");
  EXPECT_EQ(attachment->xmlSchemaInstance.get()->size(), 41u);
  EXPECT_EQ(*attachment->xsiType.get(), "attachmentHolder");
}

// Null in gives null out. Otherwise the given values are carried over, and one that was unset in
// the source stays unset in the copy instead of becoming a given default.
TEST(Records, AnAssetAddressCopiesIndependently) {
  EXPECT_EQ(ReportAssetURL::createCopy(nullptr), nullptr);
  auto source = ReportAssetURL::create();
  source->name = makeText("report.xml");
  source->type = ReportAssetURLType::DATA;
  source->urlString = makeText("/files/1");
  auto copy = ReportAssetURL::createCopy(source);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->getWrapperTypeId(), 50079u);
  EXPECT_EQ(*copy->name.get(), "report.xml");
  EXPECT_EQ(copy->type.get(), ReportAssetURLType::DATA);
  EXPECT_FALSE(copy->contentKey.hasOverride());
  ASSERT_EQ(copy->getProperties().size(), 6u);
  // Compares addresses: the copy's property list must point at the copy's own fields. If it
  // pointed into the source, a change made through the list would land in the wrong record.
  EXPECT_EQ(copy->getProperties()[5], &copy->urlString);
  copy->urlString = makeText("/files/2");
  EXPECT_EQ(*source->urlString.get(), "/files/1");
}

// A holder is a list that contains the record. The source is in two lists and counts 2; the copy
// is in none and must start at 0, and making it must not disturb the source's count.
TEST(Records, ACopyOfAnAddressTwoPackagesHoldIsHeldByNone) {
  auto source = ReportAssetURL::create();
  std::vector<std::shared_ptr<ReportManifest>> packages;
  for (int i = 0; i < 2; ++i) {
    // The reference is used only within this pass. The next emplace_back may move the vector's
    // elements and would leave it dangling.
    auto& package = packages.emplace_back(ReportManifest::create());
    package->urls.setFromVector(std::make_shared<std::vector<std::shared_ptr<ReportAssetURL>>>(
        std::vector<std::shared_ptr<ReportAssetURL>>{source}));
  }
  ASSERT_EQ(source->getHolderCount(), 2u);
  auto copy = ReportAssetURL::createCopy(source);
  EXPECT_EQ(copy->getHolderCount(), 0u);
  EXPECT_EQ(source->getHolderCount(), 2u);
}

TEST(Records, KeyLookupsFindTheFirstExactKey) {
  auto data = DepotData::create();
  EXPECT_EQ(data->getConnectionForName(makeText("a")), nullptr);  // no vector yet
  auto first = Connection::create();
  first->uuid = makeText("abc");
  auto second = Connection::create();
  second->uuid = makeText("abc");
  auto unkeyed = Connection::create();
  // The order is deliberate. The search has to get past a null entry and a connection without a
  // uuid before it reaches the two with the same key, and then it must return the first of them.
  data->connections.setFromVector(std::make_shared<std::vector<std::shared_ptr<Connection>>>(
      std::vector<std::shared_ptr<Connection>>{nullptr, unkeyed, first, second}));
  EXPECT_EQ(data->getConnectionForName(makeText("abc")), first);
  EXPECT_EQ(data->getConnectionForName(makeText("ABC")), nullptr);
  // A null name matches nothing, not even the connection that has no uuid itself.
  EXPECT_EQ(data->getConnectionForName(nullptr), nullptr);
  EXPECT_EQ(data->getCollectionForName(makeText("abc")), nullptr);

  auto owner = BaseReportCollectionOwner::create();
  auto report = Report::create();
  report->uuid = makeText("r1");
  // The list is declared for BaseReport but holds a Report, and the lookup returns that same
  // object.
  owner->reports.setFromVector(
      std::make_shared<std::vector<std::shared_ptr<BaseReport>>>(std::vector<std::shared_ptr<BaseReport>>{report}));
  EXPECT_EQ(owner->getReportForName(makeText("r1")), report);
}

// A folder without metadata prints a placeholder, and one with a short name prints that. Report
// metadata has no placeholder: without a name the place stays empty.
TEST(Records, StringFormsNameTheRecord) {
  auto folder = Folder::create();
  folder->depth = 2;
  EXPECT_EQ(*folder->toString2(), "<Folder name:(NO NAME) depth: 2 >");
  folder->meta = FolderMetadata::create();
  folder->meta.get()->shortName = makeText("Sales");
  EXPECT_EQ(*folder->toString2(), "<Folder name:Sales depth: 2 >");

  auto metadata = ReportMetadata::create();
  EXPECT_EQ(*metadata->toString(), "<ReportMetadata name: >");
  metadata->shortName = makeText("Q1");
  EXPECT_EQ(*metadata->toString(), "<ReportMetadata name: Q1>");
}

TEST(Records, OnlyCreateMakesARecord) {
  // A record made without `create` would skip `initialize` and never join the change tree.
  EXPECT_FALSE(std::is_default_constructible_v<Report>);
  EXPECT_FALSE(std::is_default_constructible_v<Folder>);
  EXPECT_FALSE(std::is_default_constructible_v<ReportAssetURL>);
  EXPECT_FALSE(std::is_default_constructible_v<CacheRoot>);
  EXPECT_FALSE(std::is_default_constructible_v<LogonRequest>);
  auto report = Report::create();
  // The id an instance reports, the constant for its class and the id the database creates from
  // must all agree, or a record looked up by id would come out as the wrong class.
  EXPECT_EQ(report->getWrapperTypeId(), static_cast<unsigned>(typeIdOf<Report>));
  EXPECT_TRUE(
      std::dynamic_pointer_cast<Report>(TransportModelDatabase::getSharedInstance()->createModel(typeIdOf<Report>)));
}

// Setting the time stamp also sets the date. 2026-03-01 is day 20,513 since 1970, so 20,513 *
// 86,400 + 28,800 for eight o'clock gives 1,772,352,000. Null leaves the previous date standing,
// whereas text that is no date resets it to 0.
TEST(Records, MetadataDerivesItsDateFromTheTimeStamp) {
  auto metadata = ReportMetadata::create();
  metadata->lastModified = makeText("2026-03-01T08:00:00Z");
  EXPECT_DOUBLE_EQ(metadata->lastModifiedDatetime.get(), 1772352000.0);
  metadata->lastModified = nullptr;
  EXPECT_DOUBLE_EQ(metadata->lastModifiedDatetime.get(), 1772352000.0);
  metadata->lastModified = makeText("yesterday");
  EXPECT_DOUBLE_EQ(metadata->lastModifiedDatetime.get(), 0.0);
}

// The listener reads the derived date from inside the notification. It must already be the new
// one, so the date has to be updated before listeners of the time stamp are called; otherwise
// `seen` would lag one step behind.
TEST(Records, ListenersOfTheTimeStampSeeTheNewDate) {
  auto metadata = ReportMetadata::create();
  std::vector<double> seen;
  struct Reader {
    // A plain pointer, so the reader does not keep the record alive; the test's own variable does
    // that for as long as events can arrive.
    ReportMetadata* metadata;
    std::vector<double>* seen;
    void hear(std::shared_ptr<vorn::PortableEvent>) { seen->push_back(metadata->lastModifiedDatetime.get()); }
  };
  auto reader = std::make_shared<Reader>(Reader{metadata.get(), &seen});
  metadata->lastModified.addEventListener(vorn::AbstractProperty::CHANGE_EVENT,
                                          vorn::EventCallback<Reader>::create(reader, &Reader::hear));
  metadata->lastModified = makeText("2026-03-01T08:00:00Z");
  metadata->lastModified = makeText("yesterday");
  EXPECT_EQ(seen, (std::vector<double>{1772352000.0, 0.0}));
}

// A base address needs both a host and a port other than 0; if either is missing the result is
// null. The scheme follows useSSL until one is set explicitly. The port is written out even where
// it is the usual one for the scheme, as 443 is for https.
TEST(Records, AServerAnswersItsBaseAddress) {
  auto server = Server::create();
  server->port = 443;
  EXPECT_EQ(server->getBaseURL(), nullptr);  // no host
  server->hostName = makeText("reports.example");
  server->useSSL = true;
  auto url = server->getBaseURL();
  ASSERT_NE(url, nullptr);
  EXPECT_EQ(url->toString(), "https://reports.example:443");
  EXPECT_EQ(url->getPath(), nullptr);
  server->useSSL = false;
  EXPECT_EQ(*server->getBaseURL()->getScheme(), "http");
  server->scheme = makeText("");
  EXPECT_EQ(*server->getBaseURL()->getScheme(), "");  // a set scheme wins, even empty
  server->port = 0;
  EXPECT_EQ(server->getBaseURL(), nullptr);
}

// Event types are numbers or handles in use and names in text, so each one has to be registered
// under its class and constant name.
TEST(Records, EventsOfTheRecordsAreRegisteredByName) {
  EXPECT_EQ(vorn::EventDispatcher::getEventTypeName(BaseReport::PROMOTION), "BaseReport::PROMOTION");
  EXPECT_EQ(vorn::EventDispatcher::getEventTypeName(Report::THUMBNAIL_GENERATED), "Report::THUMBNAIL_GENERATED");
  EXPECT_EQ(vorn::EventDispatcher::getEventTypeName(SubscribedCollection::COLLECTION_DELETED),
            "SubscribedCollection::COLLECTION_DELETED");
  EXPECT_EQ(vorn::EventDispatcher::getEventTypeName(SubscribedCollection::COLLECTION_UPDATED),
            "SubscribedCollection::COLLECTION_UPDATED");

  auto base = BaseReport::create();
  auto full = Report::create();
  auto event = PromotionEvent::create(BaseReport::PROMOTION, nullptr, base, full);
  EXPECT_EQ(event->getBaseReport(), base);
  EXPECT_EQ(event->getPromotedReport(), full);
  // The promoted report may be missing; the event is still made and answers null for it.
  EXPECT_EQ(PromotionEvent::create(BaseReport::PROMOTION, nullptr, base, nullptr)->getPromotedReport(), nullptr);
}

}  // namespace
