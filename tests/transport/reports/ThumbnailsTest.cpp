/*
 * Checks how the thumbnail manager fetches server thumbnails into files, answers later requests
 * from them, and finds generated previews by section index. A request returns a voucher that is
 * either complete at once, from a file or with a refusal, or needs the events to run until the
 * server has answered. A fulfilled voucher carries a file location, a refused one a warning. The
 * sample server's log shows whether a request reached the network, and its misbehaviours supply
 * the bad answers.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "DownloadFixture.h"
#include "server/Misbehaviour.h"

namespace downloadtest {
namespace {

using namespace transport;

class Thumbnails : public DownloadTest {
protected:
  // Each call makes a fresh report that is not subscribed and has no uuid yet; asking for its
  // thumbnail or path gives it one. The tests spoil or replace single fields of it.
  std::shared_ptr<Report> sales() {
    auto report = Report::create();
    report->connection = connection;
    auto meta = ReportMetadata::create();
    meta->location = vorn::makeText("/Sales/Q1");
    meta->thumbnail = vorn::makeText("/files/sales-q1/thumbnail.png");
    report->meta = meta;
    return report;
  }
  std::shared_ptr<ThumbnailManager> thumbnails() { return depot->getThumbnailManager(connection); }
  // The tests here do not clear the log, so the number covers the whole test: a fetch and its
  // later repeat give 2.
  std::size_t fileFetches() const {
    std::size_t count = 0;
    for (const auto& exchange : server->log())
      if (exchange.route == "files") ++count;
    return count;
  }
  // Gives an empty string when the voucher holds no file location, so a comparison fails instead
  // of reading through null.
  static std::string pathOf(const std::shared_ptr<Voucher>& voucher) {
    auto location = std::dynamic_pointer_cast<FileLocation>(voucher->getRequestedResource());
    return location ? std::string(vorn::textView(location->path.get())) : std::string();
  }
  static void write(const vorn::Text& path, const std::string& contents) {
    // Opening a stream does not create folders, so the parent folders are made first.
    std::filesystem::create_directories(std::filesystem::path(*path).parent_path());
    std::ofstream(*path) << contents;
  }
};

TEST_F(Thumbnails, AServerThumbnailIsFetchedOnceAndAnsweredFromItsFileUntilTheDepotIsMadeAgain) {
  auto report = sales();
  auto first = thumbnails()->getServerThumbnail(report);
  ASSERT_TRUE(runUntil([&] { return first->isCompleted(); }));
  ASSERT_EQ(first->getType(), Voucher::FULFILLED);
  // The uuid comes from the connection and the location, and stays.
  ASSERT_TRUE(report->uuid.get());
  EXPECT_EQ(pathOf(first), *thumbnails()->getServerThumbnailPath(report));
  EXPECT_EQ(std::filesystem::file_size(pathOf(first)), 74U);
  EXPECT_EQ(fileFetches(), 1U);

  auto second = thumbnails()->getServerThumbnail(report);
  // Checked without running the events: a thumbnail whose file exists is answered before the call
  // returns.
  EXPECT_EQ(second->getType(), Voucher::FULFILLED);
  EXPECT_EQ(pathOf(second), pathOf(first));
  EXPECT_EQ(fileFetches(), 1U);

  ASSERT_EQ(depot->shutdown(), nullptr);
  // Shutdown takes the thumbnail file away, which is why the request after the restart has to go
  // to the server again.
  EXPECT_FALSE(std::filesystem::exists(pathOf(first)));
  killAndRestart();
  // The report still points to the connection of the old depot, so it is given the new one before
  // it is used.
  report->connection = connection;
  auto again = depot->getThumbnailManager(connection)->getServerThumbnail(report);
  // ISSUED right after the call shows that no file answered and that the fetch is still to come.
  EXPECT_EQ(again->getType(), Voucher::ISSUED);
  ASSERT_TRUE(runUntil([&] { return again->isCompleted(); }));
  EXPECT_EQ(again->getType(), Voucher::FULFILLED);
}

TEST_F(Thumbnails, ACutImageLeavesNoFileAndTheRefusalsSayWhy) {
  auto report = sales();
  sampleserver::Misbehaviour cut = sampleserver::Misbehaviour::parse("cut:10").value();
  server->misbehave("files", cut);
  auto voucher = thumbnails()->getServerThumbnail(report);
  ASSERT_TRUE(runUntil([&] { return voucher->isCompleted(); }));
  EXPECT_EQ(voucher->getType(), Voucher::WARNING);
  // A file cut short must not stay, since a later request would take it for the finished
  // thumbnail.
  EXPECT_FALSE(std::filesystem::exists(*thumbnails()->getServerThumbnailPath(report)));

  // Each entry spoils one field of an otherwise good report, so the warning type can be traced to
  // that field alone. A missing address means there is nothing to find; a missing location or
  // connection is a bad argument.
  const std::vector<std::pair<std::function<void(Report&)>, int>> refusals{
      {[](Report& made) { made.meta.get()->thumbnail = vorn::Text(); }, TransportWarning::RESOURCE_NOT_FOUND},
      {[](Report& made) { made.meta.get()->location = vorn::Text(); }, TransportWarning::INVALID_ARGUMENTS},
      {[](Report& made) { made.connection = nullptr; }, TransportWarning::INVALID_ARGUMENTS},
  };
  for (const auto& [spoil, type] : refusals) {
    auto spoilt = sales();
    spoil(*spoilt);
    // The refusal is there when the call returns, so no events are run for it.
    auto refused = thumbnails()->getPreviewThumbnail(spoilt);
    EXPECT_EQ(refused->getType(), Voucher::WARNING);
    EXPECT_EQ(refused->getWarning()->getWarningType(), type);
  }
  EXPECT_EQ(thumbnails()->getServerThumbnail(nullptr)->getWarning()->getWarningType(),
            TransportWarning::INVALID_ARGUMENTS);
}

TEST_F(Thumbnails, AThumbnailAddressThatIsNoWebAddressFetchesNothing) {
  // An image of the user's that an address of another scheme would name.
  const std::filesystem::path local = root / "private.png";
  // The file begins with the PNG signature, so its contents would pass as an image. Only the
  // address's scheme is left as a reason to refuse it.
  write(vorn::makeText(local.string()), std::string("\x89PNG\r\n\x1a\n", 8) + "private");
  for (const std::string& address :
       std::vector<std::string>{"file://" + local.string(), "ftp://127.0.0.1/thumbnail.png"}) {
    SCOPED_TRACE(address);
    auto report = sales();
    report->meta.get()->thumbnail = vorn::makeText(address);
    auto voucher = thumbnails()->getServerThumbnail(report);
    ASSERT_TRUE(runUntil([&] { return voucher->isCompleted(); }));
    EXPECT_EQ(voucher->getType(), Voucher::WARNING);
    EXPECT_FALSE(std::filesystem::exists(*thumbnails()->getServerThumbnailPath(report)));
  }
  // Neither address may reach the server's file route, whatever the warning says.
  EXPECT_EQ(fileFetches(), 0U);
}

TEST_F(Thumbnails, APageThatIsNoImageLeavesNoFileAndTheNextRequestFetchesAgain) {
  auto report = sales();
  sampleserver::Misbehaviour page = sampleserver::Misbehaviour::parse("html").value();
  // Limited to one answer, so that the second request below gets the real image.
  page.times = 1;
  server->misbehave("files", page);
  auto voucher = thumbnails()->getServerThumbnail(report);
  // Attached after the request but before the events run, early enough to hear the completion,
  // which must be announced exactly once.
  auto events = testsupport::EventLog::on(*voucher);
  ASSERT_TRUE(runUntil([&] { return voucher->isCompleted(); }));
  EXPECT_EQ(voucher->getType(), Voucher::WARNING);
  EXPECT_EQ(events->types.size(), 1U);
  ASSERT_TRUE(voucher->getWarning());
  EXPECT_EQ(voucher->getWarning()->getWarningType(), TransportWarning::INVALID_MEDIA);
  EXPECT_FALSE(std::filesystem::exists(*thumbnails()->getServerThumbnailPath(report)));

  auto image = thumbnails()->getServerThumbnail(report);
  ASSERT_TRUE(runUntil([&] { return image->isCompleted(); }));
  EXPECT_EQ(image->getType(), Voucher::FULFILLED);
  EXPECT_EQ(std::filesystem::file_size(pathOf(image)), 74U);
  // One fetch for the page and one for the image: the refused page left nothing that could answer
  // the second request.
  EXPECT_EQ(fileFetches(), 2U);
}

// Only the whole PNG signature makes an image: a body that differs in its last byte is
// refused and leaves no file, and a body of the signature alone is kept.
TEST_F(Thumbnails, AThumbnailIsKeptOnlyWhenItBeginsWithTheWholeImageSignature) {
  const std::string signature("\x89PNG\r\n\x1a\n", 8);
  // The first body has 7 of the 8 signature bytes right and is longer than the signature, so its
  // length cannot be why it is refused. The second is the 8 bytes and nothing more.
  const std::vector<std::pair<std::string, int>> bodies{
      {signature.substr(0, 7) + "?" + "rest of the body", Voucher::WARNING},
      {signature, Voucher::FULFILLED},
  };
  int served = 0;
  for (const auto& [body, type] : bodies) {
    // The uuid, and with it the file name, comes from the location. "/Thumbs/T1" and "/Thumbs/T2"
    // therefore get separate files, and neither body is answered from the other's.
    const std::string location = "/Thumbs/T" + std::to_string(++served);
    server->addReport(location, {{"thumb.png", body}});
    auto report = sales();
    report->meta.get()->location = vorn::makeText(location);
    report->meta.get()->thumbnail = vorn::makeText(server->assetPath(location, "thumb.png"));
    auto voucher = thumbnails()->getServerThumbnail(report);
    ASSERT_TRUE(runUntil([&] { return voucher->isCompleted(); }));
    EXPECT_EQ(voucher->getType(), type) << served;
    const std::string path = *thumbnails()->getServerThumbnailPath(report);
    if (type == Voucher::WARNING) {
      ASSERT_TRUE(voucher->getWarning());
      EXPECT_EQ(voucher->getWarning()->getWarningType(), TransportWarning::INVALID_MEDIA);
      EXPECT_FALSE(std::filesystem::exists(path));
    } else {
      EXPECT_EQ(pathOf(voucher), path);
      EXPECT_EQ(std::filesystem::file_size(path), signature.size());
    }
  }
  // One fetch for each body, so the refused one was not tried again.
  EXPECT_EQ(fileFetches(), bodies.size());
}

// The thumbnail's file is named after the uuid that the report keeps once subscribed.
TEST_F(Thumbnails, AReportWithoutUuidGetsTheUuidTheReportManagerGivesIt) {
  auto shown = sales();
  auto kept = sales();
  // One report gets its uuid through the thumbnail path, the other through the report manager.
  // Both have the same connection and location, so the two ways must agree, or a thumbnail fetched
  // before subscribing would not be found afterwards.
  ASSERT_TRUE(thumbnails()->getServerThumbnailPath(shown));
  ASSERT_TRUE(depot->getReportManager(connection)->getReportSubdirectoryPath(kept, true));
  ASSERT_TRUE(shown->uuid.get());
  ASSERT_TRUE(kept->uuid.get());
  EXPECT_EQ(*shown->uuid.get(), *kept->uuid.get());
}

// Thumbnails and previews are one feature: a configuration without a thumbnail folder
// names neither, and a thumbnail request says that the configuration is at fault.
TEST_F(Thumbnails, WithoutAThumbnailFolderThereIsNoThumbnailAndNoPreview) {
  const vorn::Text uuid = connection->uuid.get();
  depot.reset();
  auto configuration = makeConfiguration();
  // Only the thumbnail folder is taken out; the rest of the configuration stays as the fixture
  // makes it.
  configuration->thumbnailSubdirectory = vorn::Text();
  depot = makeDepot(configuration);
  connection = depot->getConnection(uuid);
  ASSERT_TRUE(connection);
  auto report = sales();
  // A preview file is put in place for this uuid, so that the negative answers below come from the
  // configuration and not from a missing file.
  report->uuid = vorn::makeText("r-unconfigured");
  write(vorn::makeText((root / "cache" / "reports" / "r-unconfigured" / "previews" / "previews-0.png").string()),
        "png");

  EXPECT_FALSE(ThumbnailManager::getServerThumbnailDirectoryPath(depot));
  EXPECT_FALSE(thumbnails()->getServerThumbnailPath(report));
  EXPECT_FALSE(thumbnails()->getGeneratedThumbnailDirectoryPath(report));
  EXPECT_FALSE(thumbnails()->getGeneratedThumbnailPath(report, 0));
  EXPECT_FALSE(thumbnails()->hasPreviewForSection(report, 0));
  EXPECT_FALSE(thumbnails()->getSectionThumbnails(report));
  // Both requests are refused on return, before any fetch, as the count at the end confirms.
  for (const auto& voucher : {thumbnails()->getServerThumbnail(report), thumbnails()->getPreviewThumbnail(report)}) {
    EXPECT_EQ(voucher->getType(), Voucher::WARNING);
    ASSERT_TRUE(voucher->getWarning());
    EXPECT_EQ(voucher->getWarning()->getWarningType(), TransportWarning::CONFIGURATION_ERROR);
    EXPECT_EQ(voucher->getWarning()->getLevel(), vorn::WarningLevel::SEVERE_FAILURE);
  }
  EXPECT_EQ(fileFetches(), 0U);
}

TEST_F(Thumbnails, SectionPreviewsAreFoundByTheReportsOwnSectionNamesUpToTheFirstGap) {
  auto report = sales();
  report->uuid = vorn::makeText("r-previews");
  auto auxiliary = ReportAuxiliary::create();
  auto names = std::make_shared<std::vector<vorn::Text>>(
      std::vector<vorn::Text>{vorn::makeText("Overview"), vorn::makeText("Regions"), vorn::makeText("Detail")});
  auxiliary->sectionNames.setFromVector(names);
  report->auxiliary = auxiliary;
  auto manager = thumbnails();
  // Without the first preview there is no list at all, not an empty one.
  EXPECT_FALSE(manager->getSectionThumbnails(report));
  // Index 3 lies past the three section names, which have indexes 0 to 2. With 0 missing, the
  // previews at 1 and 3 still make no list.
  for (std::uint32_t index : {1U, 3U}) write(manager->getGeneratedThumbnailPath(report, index), "png");
  EXPECT_FALSE(manager->getSectionThumbnails(report));
  EXPECT_TRUE(manager->hasPreviewForSection(report, 1));
  // The very string object the report holds, since sections are told apart by object and not by
  // text.
  const vorn::Text detail = (*report->auxiliary.get()->sectionNames.get())[2];
  // Neither the section's preview, nor a server thumbnail, nor the first preview.
  EXPECT_FALSE(manager->getSectionThumbnail(report, detail, true));
  write(manager->getGeneratedThumbnailPath(report, 0), "png");

  auto previews = manager->getSectionThumbnails(report);
  ASSERT_TRUE(previews);
  // The files are now 0, 1 and 3. The list is built from 0 upwards and ends at the missing 2, so
  // it holds two previews and leaves out 3.
  EXPECT_EQ(previews->size(), 2U);
  // This asks about one file only, so the gap at 2 does not matter to it.
  EXPECT_TRUE(manager->hasPreviewForSection(report, 3));
  EXPECT_FALSE(manager->hasPreviewForSection(report, 2));
  EXPECT_EQ(std::filesystem::path(*manager->getGeneratedThumbnailPath(report, 1)).filename(), "previews-1.png");

  const vorn::Text regions = (*report->auxiliary.get()->sectionNames.get())[1];
  // "Regions" is the section at index 1, so its preview is the second in the list.
  EXPECT_EQ(*manager->getSectionThumbnail(report, regions, false), *(*previews)[1]);
  // Another string of the same text is another section.
  EXPECT_FALSE(manager->getSectionThumbnail(report, vorn::makeText("Regions"), false));
  EXPECT_EQ(*manager->getSectionThumbnail(report, vorn::makeText("Regions"), true), *(*previews)[0]);
  // A section of the report without a preview of its own falls back only when asked to.
  EXPECT_FALSE(manager->getSectionThumbnail(report, detail, false));
  EXPECT_EQ(*manager->getSectionThumbnail(report, detail, true), *(*previews)[0]);
  // Once this file exists it comes before the first preview as the fallback. The full order is the
  // section's own preview, the server thumbnail, then preview 0.
  write(manager->getServerThumbnailPath(report), "server png");
  EXPECT_EQ(*manager->getSectionThumbnail(report, vorn::makeText("Regions"), true),
            *manager->getServerThumbnailPath(report));

  auto preview = manager->getPreviewThumbnail(report);
  EXPECT_EQ(preview->getType(), Voucher::FULFILLED);
  // The first generated preview wins here although the server thumbnail now has a file too, the
  // reverse of the order in the section fallback.
  EXPECT_EQ(pathOf(preview), *(*previews)[0]);
}

TEST_F(Thumbnails, ANewPreviewIsAnnouncedOnTheReportOrOnTheSubscribedReportASearchHitNames) {
  auto subscribedReport = subscribe("/Stories/Previews", {{"a.xml", "one"}});
  int heard = 0;
  // The callback needs a shared object with a method, so the counter only points to the local
  // number, which outlives the events sent below.
  struct Counter {
    int* heard;
    void count(std::shared_ptr<vorn::PortableEvent>) { ++*heard; }
  };
  auto counter = std::make_shared<Counter>(Counter{&heard});
  subscribedReport->addEventListener(Report::THUMBNAIL_GENERATED,
                                     vorn::EventCallback<Counter>::create(counter, &Counter::count));
  thumbnails()->notifyThumbnailGenerated(subscribedReport, 0);
  auto hit = BaseReport::create();
  // A search hit has no listeners of its own here; the uuid in this field leads to the subscribed
  // report, which announces the preview.
  hit->promoted = subscribedReport->uuid.get();
  thumbnails()->notifyThumbnailGenerated(hit, 2);
  // A base report that names no subscribed report is heard by nobody, so three calls give a count
  // of 2.
  thumbnails()->notifyThumbnailGenerated(BaseReport::create(), 0);
  EXPECT_EQ(heard, 2);
}

TEST_F(Thumbnails, AUuidThatIsNotOneFileNameNamesNoThumbnailOrPreview) {
  // The uuid becomes part of a path, so a separator or a dot name could lead out of the folder.
  // The backslash is refused as well, being a separator on Windows.
  for (const std::string uuid : {"../x", "a/b", "..", ".", "a\\b", ""}) {
    auto report = sales();
    report->uuid = vorn::makeText(uuid);
    EXPECT_FALSE(thumbnails()->getServerThumbnailPath(report)) << uuid;
    EXPECT_FALSE(thumbnails()->getGeneratedThumbnailDirectoryPath(report)) << uuid;
    EXPECT_FALSE(thumbnails()->getGeneratedThumbnailPath(report, 0)) << uuid;
  }
  auto report = sales();
  report->uuid = vorn::makeText("../x");
  // The request itself must refuse such a uuid, before anything is fetched, and not only the path
  // methods.
  auto refused = thumbnails()->getServerThumbnail(report);
  EXPECT_EQ(refused->getType(), Voucher::WARNING);
  EXPECT_EQ(fileFetches(), 0U);
}

}  // namespace
}  // namespace downloadtest
