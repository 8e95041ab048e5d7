/*
 * Checks that depot data and cache trees survive being written to XML and read back, and that
 * secrets and memory-only values stay out of the document. A typical test builds a model, passes
 * it through TransportSerializer, hands the text to TransportDeserializer and compares the result
 * with what went in. The DepotDataFile fixture gives each test a fresh linked model: its
 * connections are made first, as member initialisers, and SetUp then hangs reports and a
 * collection on them. The cache tests grow chains of folders until the writer refuses one, since a
 * document nested past the reader's limit could be stored but not loaded again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>

#include "transport/transport.h"
#include "vorn/xml/XmlReader.h"

namespace {

using namespace transport;
using vorn::makeText;

// Wraps a braced list in the shared vector that setFromVector is given. Naming M at the call, as
// in listOf<Request>({log, report}), lets pointers to derived records convert to the base; without
// it M could not be deduced from a braced list of mixed types.
template <class M>
std::shared_ptr<std::vector<std::shared_ptr<M>>> listOf(std::vector<std::shared_ptr<M>> items) {
  return std::make_shared<std::vector<std::shared_ptr<M>>>(std::move(items));
}

/// A cache root whose folder holds one folder, which holds the next, `levels` folders in
/// all; and the deepest of them.
std::pair<std::shared_ptr<CacheRoot>, std::shared_ptr<Folder>> folderChain(int levels) {
  auto root = CacheRoot::create();
  auto folder = Folder::create();
  root->folder = folder;
  // The first folder already counts as level 1, so the loop adds levels - 1 more: for 3 it runs
  // with level 1 and 2. A count of 1 or less still gives one folder.
  for (int level = 1; level < levels; ++level) {
    auto inner = Folder::create();
    folder->folders.setFromVector(listOf<Folder>({inner}));
    // Step down only after the new folder is linked into its parent. The last one linked is the
    // deepest, and that is the one returned for callers to hang a report on.
    folder = inner;
  }
  return {root, folder};
}

/// A depot's data as a depot keeps it: two connections with their secrets in memory,
/// reports that name their connection, assets that name their report, a collection.
struct DepotDataFile : testing::Test {
  std::shared_ptr<DepotData> data = DepotData::create();
  // These two initialisers run before SetUp, so the reports made there can already point at them.
  // Tests compare against the uuids and search the written text for the passwords and tokens given
  // here.
  std::shared_ptr<Connection> sales = connection("c-sales", "hunter2", "session-1");
  std::shared_ptr<Connection> finance = connection("c-finance", "letmein", "session-2");

  static std::shared_ptr<Connection> connection(const char* uuid, const char* password, const char* token) {
    auto made = Connection::create();
    made->uuid = makeText(uuid);
    made->password = makeText(password);
    made->sessionToken = makeText(token);
    // Derived from the uuid, so c-sales gets c-sales-key. Unlike the password, this key is
    // expected in the written file, where a test looks for it by its full text.
    made->passwordKey = makeText(std::string(uuid) + "-key");
    made->server = Server::create();
    made->server.get()->hostName = makeText("reports.example");
    made->server.get()->port = 8443;
    made->logonStatus = LogonStatus::LOGGEDON;
    // Seconds since 1970 for 2026-03-01 08:00 UTC. It is a whole number that a double holds
    // exactly, so the round trip can be compared for equality.
    made->lastSuccessfulLogon = 1772352000.0;
    return made;
  }

  // Builds a report with `assets` numbered assets, asset0 upwards, that each point back to it.
  // With 0 the asset list is set but empty.
  std::shared_ptr<Report> report(const char* uuid, const std::shared_ptr<Connection>& owner, int assets) {
    auto made = Report::create();
    made->uuid = makeText(uuid);
    made->connection = owner;
    made->meta = ReportMetadata::create();
    made->meta.get()->location = makeText(std::string("/Sales/") + uuid);
    made->downloadStatus = DownloadStatus::create();
    std::vector<std::shared_ptr<ReportAsset>> files;
    for (int i = 0; i < assets; ++i) {
      auto asset = ReportAsset::create();
      asset->url = ReportAssetURL::create();
      asset->url.get()->name = makeText("asset" + std::to_string(i));
      // Report and asset refer to each other: the list below leads down, this link leads up. After
      // reading, the upward link has to be rebuilt to point at the report that was read, not at a
      // second copy.
      asset->report = made;
      files.push_back(asset);
    }
    made->downloadStatus.get()->assets.setFromVector(listOf(files));
    // This value and the next are set so that the tests have something to find missing. If they
    // were left unset here, checking that they are absent after reading would prove nothing.
    made->alertableItems.setFromVector(listOf<AlertableElement>({AlertableElement::create()}));
    made->promoted = makeText("other");
    return made;
  }

  // Runs before each test, so a test may change or replace these lists without touching another.
  // The order of the reports matters: tests expect r1 with sales at index 0, r2 with finance at
  // index 1 and the orphan at index 2.
  void SetUp() override {
    auto orphan = report("r-orphan", Connection::create(), 0);  // its connection is in no file
    data->connections.setFromVector(listOf<Connection>({sales, finance}));
    data->reports.setFromVector(listOf<Report>({report("r1", sales, 2), report("r2", finance, 1), orphan}));
    auto collection = SubscribedCollection::create();
    collection->uuid = makeText("col-1");
    collection->connection = finance;
    data->collections.setFromVector(listOf<SubscribedCollection>({collection}));
    // Left exactly as create makes it, so what is read back can be compared with the known
    // defaults.
    data->lastUsedConfiguration = DepotConfiguration::create();
  }

  // Sends the fixture's data through one full write and read, and hands out the text as well when
  // the caller passes a string. A model of another type, or none, comes back as null, so callers
  // assert on the result before using it.
  std::shared_ptr<DepotData> writeAndRead(std::string* written = nullptr) {
    const std::string document = TransportSerializer::create()->serialize(data, 0);
    if (written) *written = document;
    auto result = TransportDeserializer::create()->deserializeDocument(document);
    // EXPECT and not ASSERT, because an ASSERT returns without a value and cannot stand in a
    // function that returns one.
    EXPECT_TRUE(result) << result.reason;
    return std::dynamic_pointer_cast<DepotData>(result.model);
  }
};

// The checks compare pointers, not contents. They pass only if a report's connection is the very
// object in the connections list that was read; an equal copy beside it would fail.
TEST_F(DepotDataFile, WeakReferencesAreBoundToTheRecordsOfTheSameFile) {
  auto back = writeAndRead();
  ASSERT_TRUE(back);
  auto connections = back->connections.get();
  ASSERT_EQ(connections->size(), 2u);
  auto reports = back->reports.get();
  ASSERT_EQ(reports->size(), 3u);
  EXPECT_EQ((*reports)[0]->connection.get(), (*connections)[0]);
  EXPECT_EQ((*reports)[1]->connection.get(), (*connections)[1]);
  EXPECT_EQ((*reports)[2]->connection.get(), nullptr);  // a key the file does not hold
  const auto& assets = *(*reports)[0]->downloadStatus.get()->assets.get();
  ASSERT_EQ(assets.size(), 2u);
  EXPECT_EQ(assets[1]->report.get(), (*reports)[0]);
  EXPECT_EQ(*assets[1]->url.get()->name.get(), "asset1");
  // The collection was given finance, the second connection, so a reader that bound every
  // reference to the first record would be caught here and at the second report.
  EXPECT_EQ((*back->collections.get())[0]->connection.get(), (*connections)[1]);
  // The lookup by uuid must lead to the same object as the list does.
  EXPECT_EQ(back->getConnectionForName(makeText("c-finance")), (*connections)[1]);
}

TEST_F(DepotDataFile, ALargeDepotReadsBackWhateverItsSize) {
  // Far past the cap that server answers are held to: the library's own file must still read.
  constexpr int REPORTS = 20'000, ASSETS = 20;
  std::vector<std::shared_ptr<Report>> reports;
  reports.reserve(REPORTS);
  for (int i = 0; i < REPORTS; ++i) reports.push_back(report(("r" + std::to_string(i)).c_str(), sales, ASSETS));
  // Replaces the three reports from SetUp and does not add to them, which is why the size expected
  // later is exactly REPORTS.
  data->reports.setFromVector(listOf(reports));

  std::string written;
  auto back = writeAndRead(&written);
  // Guards the test itself: if the records became smaller or the limit larger, the read would
  // succeed without having gone past the cap.
  EXPECT_GT(written.size(), AnswerLimits::DEFAULT_MAX_ANSWER_BYTES);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->reports.get()->size(), std::size_t{REPORTS});
  // The last report is looked at because a read cut short would lose the end of the list first.
  // Its connection shows that references still bind this far into the document.
  const auto last = (*back->reports.get())[REPORTS - 1];
  EXPECT_EQ(*last->uuid.get(), "r" + std::to_string(REPORTS - 1));
  EXPECT_EQ(last->connection.get(), (*back->connections.get())[0]);
  EXPECT_EQ(last->downloadStatus.get()->assets.get()->size(), std::size_t{ASSETS});
}

// Takes a document the writer made, plants values in it that the writer leaves out, and reads it.
// The planted values must be ignored while the rest of the document still loads.
TEST_F(DepotDataFile, WhatTheFileNeverHoldsIsNotTakenFromIt) {
  std::string document;
  writeAndRead(&document);
  // A file changed behind the library's back may name the secrets and memory-only values.
  auto plant = [&](std::string_view element, std::string_view attributes) {
    // The trailing space in the search text matters: "<Report " does not match the enclosing
    // "<Reports>". The first match is used, so the first connection and the first report are
    // changed, the ones checked below.
    const auto at = document.find(element);
    // A failed ASSERT inside the lambda leaves the lambda, not the test; it keeps insert from
    // being called with a position that was not found.
    ASSERT_NE(at, std::string::npos) << element;
    document.insert(at + element.size(), attributes);
  };
  plant("<Connection ", "password=\"planted\" sessionToken=\"planted\" ");
  plant("<Report ", "promoted=\"planted\" ");
  // And the alertable items and duids of a report, which only an answer brings.
  const auto start = document.find('>', document.find("<Report "));
  document.insert(start + 1, "<alertableItems/><duids/>");
  auto result = TransportDeserializer::create()->deserializeDocument(document);
  ASSERT_TRUE(result) << result.reason;
  auto back = std::dynamic_pointer_cast<DepotData>(result.model);
  ASSERT_TRUE(back);
  const auto& connection = (*back->connections.get())[0];
  // Asking for an override is stricter than comparing with "planted": the property must not have
  // been given any value by the reader, not even an empty one.
  EXPECT_FALSE(connection->password.hasOverride());
  EXPECT_FALSE(connection->sessionToken.hasOverride());
  const auto& report = (*back->reports.get())[0];
  EXPECT_FALSE(report->promoted.hasOverride());
  EXPECT_FALSE(report->alertableItems.hasOverride());
  EXPECT_FALSE(report->duids.hasOverride());
  // A control: the uuid stands in the same start tag as the planted attributes and must still be
  // read, so the reader skipped those attributes and not the whole element.
  EXPECT_EQ(*connection->uuid.get(), "c-sales");
}

TEST_F(DepotDataFile, SecretsAndMemoryOnlyValuesStayOutOfTheFile) {
  std::string document;
  auto back = writeAndRead(&document);
  // Both values and attribute names are searched for, so a secret written in another form would
  // still show up by its name. "password=" carries the equals sign because passwordKey is allowed
  // in the file and begins with the same letters.
  for (const char* secret : {"hunter2", "letmein", "session-1", "session-2", "password=", "sessionToken", "promoted"})
    EXPECT_EQ(document.find(secret), std::string::npos) << secret;
  EXPECT_NE(document.find("passwordKey=\"c-sales-key\""), std::string::npos);
  const auto& connection = (*back->connections.get())[0];
  EXPECT_FALSE(connection->password.hasOverride());
  EXPECT_FALSE(connection->sessionToken.hasOverride());
  // What is neither secret nor memory-only has to survive: the status, the time and the nested
  // server all come back with the values the fixture gave them.
  EXPECT_EQ(connection->logonStatus.get(), LogonStatus::LOGGEDON);
  EXPECT_DOUBLE_EQ(connection->lastSuccessfulLogon.get(), 1772352000.0);
  EXPECT_EQ(connection->server.get()->port.get(), 8443);
  const auto& report = (*back->reports.get())[0];
  EXPECT_FALSE(report->alertableItems.hasOverride());
  EXPECT_FALSE(report->promoted.hasOverride());
  // Every dump leaves the secrets out as well.
  EXPECT_EQ(sales->toString()->find("hunter2"), std::string::npos);
}

// The expected values are those DepotConfiguration::create sets. The cache directory was never
// given one, and reading must not turn that absence into a given value.
TEST_F(DepotDataFile, TheConfigurationComesBackWithItsDefaults) {
  auto back = writeAndRead();
  auto config = back->lastUsedConfiguration.get();
  ASSERT_TRUE(config);
  EXPECT_EQ(*config->reportSubdirectory.get(), "reports");
  EXPECT_EQ(*config->passwordKeyChainGroup.get(), "QOVTVXS");
  EXPECT_EQ(config->generateReportDataLevel.get(), ReportDataLevel::INTERACTIVE);
  EXPECT_EQ(config->expandedFolderReportCacheLimit.get(), 800);
  EXPECT_FALSE(config->cacheDirectoryPath.hasOverride());
}

// Reads an example document from disk, then changes one property deep inside it. The change has to
// travel from the property through its report up to the list that holds the report, which works
// only if the reader joined the records into one change tree.
TEST(DepotDataRead, AChangeInsideAReadReportReachesTheReportsListener) {
  std::ifstream file(std::string(TRANSPORT_EXAMPLES_DIR) + "/depotData.xml");
  std::stringstream document;
  document << file.rdbuf();
  auto data =
      std::dynamic_pointer_cast<DepotData>(TransportDeserializer::create()->deserializeDocument(document.str()).model);
  // Evaluated from left to right, so the list is not touched unless the cast gave a record, and
  // its first element is not taken unless the list has one.
  ASSERT_TRUE(data && data->reports.get() && !data->reports.get()->empty());
  auto report = std::dynamic_pointer_cast<Report>((*data->reports.get())[0]);
  ASSERT_TRUE(report);

  int heard = 0;
  // A local struct cannot capture the test's variables, so it carries a pointer to the counter.
  // That pointer stays valid because `heard` lives until the end of the test.
  struct Counter {
    int* heard;
    void hear(std::shared_ptr<vorn::PortableEvent>) { ++*heard; }
  };
  auto counter = std::make_shared<Counter>(Counter{&heard});
  // Dispatch is switched on both at the list, where the listener sits, and at the property that
  // changes. Both calls come before the assignment, so the change is made with the whole path
  // ready.
  data->reports.setDispatchIsEnabled(true);
  data->reports.addEventListener(vorn::AbstractProperty::CHANGE_EVENT,
                                 vorn::EventCallback<Counter>::create(counter, &Counter::hear));
  report->isFavorite.setDispatchIsEnabled(true);
  report->isFavorite = true;
  // Exactly one: none would mean the change got lost on the way up, two that it was announced
  // again by a level in between.
  EXPECT_EQ(heard, 1);
}

// The document has no connections at all, so c-missing cannot be resolved. The reference reads as
// null, yet its name is kept, and writing the data again does not silently drop a link that may be
// resolvable elsewhere.
TEST(DepotDataRead, AReferenceThatFoundNothingIsWrittenBackAsItCame) {
  const char* document = R"(<DepotData><Reports><Report uuid="r1" connection="c-missing"/></Reports></DepotData>)";
  auto data =
      std::dynamic_pointer_cast<DepotData>(TransportDeserializer::create()->deserializeDocument(document).model);
  ASSERT_TRUE(data);
  auto report = (*data->reports.get())[0];
  EXPECT_EQ(report->connection.get(), nullptr);
  auto serializer = TransportSerializer::create();
  EXPECT_NE(serializer->serialize(data, 0).find(R"(connection="c-missing")"), std::string::npos);

  report->connection = nullptr;  // the host's own choice replaces the name
  EXPECT_EQ(serializer->serialize(data, 0).find("c-missing"), std::string::npos);
}

// Following the folders of this tree would never end, so the writer has to give up. Both ways of
// writing must tell the caller: the string form by an empty result and a flag, the stream form by
// the stream's fail state.
TEST(CacheRootFile, AFolderThatHoldsItselfFailsTheWrite) {
  auto root = CacheRoot::create();
  auto folder = Folder::create();
  folder->folders.setFromVector(listOf<Folder>({folder}));
  root->folder = folder;
  auto serializer = TransportSerializer::create();
  EXPECT_EQ(serializer->serialize(root, 0), "");
  EXPECT_TRUE(serializer->lastWriteFailed());
  std::ostringstream out;
  serializer->serialize(out, root, 0);
  EXPECT_TRUE(out.fail());

  folder->folders.setFromVector(listOf<Folder>({}));  // break the cycle, or nothing frees it
  // The same serializer is used again on purpose: a failed write must not spoil the next one, and
  // success has to clear the flag.
  EXPECT_NE(serializer->serialize(root, 0), "");
  EXPECT_FALSE(serializer->lastWriteFailed());
}

// Deep trees may be refused, but a document that is handed out must be readable. At 100 levels a
// refusal is not accepted, so a writer that rejected everything would fail.
TEST(CacheRootFile, WhatTheWriterWritesReadsBackHoweverDeep) {
  for (const int depth : {100, 300, 600}) {
    SCOPED_TRACE(depth);
    auto root = folderChain(depth).first;
    auto serializer = TransportSerializer::create();
    const std::string written = serializer->serialize(root, 0);
    if (depth <= 100) {
      EXPECT_FALSE(written.empty());
    }
    // Either refused as too deep, or read back whole.
    EXPECT_EQ(written.empty(), serializer->lastWriteFailed());
    if (!written.empty()) {
      EXPECT_TRUE(TransportDeserializer::create()->deserializeDocument(written).model);
    }
  }
}

// The deepest folder holds a report whose texts stand two elements below its own
// (`<parentCollections><parentCollection>`, `<keywords><keyword>`): across the depths at
// which they reach the reader's limit, the write fails or the file reads back whole.
TEST(CacheRootFile, ValuesInsideContainersAtTheDepthLimitReadBackOrFailTheWrite) {
  // Counts the depths that were written. The loop tries 21 of them, 240 to 260, so a count from 1
  // to 20 shows that the limit lies inside this window. With 0 or 21 the edge would not have been
  // crossed and the test would prove little.
  int written = 0;
  for (int levels = 240; levels <= 260; ++levels) {
    SCOPED_TRACE(levels);
    auto [root, folder] = folderChain(levels);
    auto report = Report::create();
    // The count form of the vector constructor: one element holding the given text.
    report->parentCollections.setFromVector(std::make_shared<std::vector<vorn::Text>>(1, makeText("Q1")));
    report->meta = ReportMetadata::create();
    report->meta.get()->keywords.setFromVector(std::make_shared<std::vector<vorn::Text>>(1, makeText("sales")));
    folder->reports.setFromVector(listOf<Report>({report}));

    auto serializer = TransportSerializer::create();
    const std::string document = serializer->serialize(root, 0);
    EXPECT_EQ(document.empty(), serializer->lastWriteFailed());
    if (document.empty()) continue;
    ++written;
    auto result = TransportDeserializer::create()->deserializeDocument(document);
    ASSERT_TRUE(result) << result.reason;
    auto back = std::dynamic_pointer_cast<CacheRoot>(result.model)->folder.get();
    // Walks back down to the deepest folder. The root's folder is level 1, so 240 levels take 239
    // steps, and the report must still be hanging at the end.
    for (int level = 1; level < levels; ++level) back = (*back->folders.get())[0];
    const auto& keywords = *(*back->reports.get())[0]->meta.get()->keywords.get();
    ASSERT_EQ(keywords.size(), 1u);
    EXPECT_EQ(*keywords[0], "sales");
  }
  EXPECT_GT(written, 0);
  EXPECT_LT(written, 21);  // the deepest trees pass the limit
}

/// How deep the elements of a document nest (the root is 1).
int nestingOf(const std::string& document) {
  int depth = 0;
  int deepest = 0;
  // Counts by looking at each '<' and the character after it. For <a><b/></a> the depth goes 1, 2,
  // back to 1 and then 0, which gives 2. This relies on '<' and '>' not standing bare in texts or
  // attribute values, which holds for the trees built here.
  for (std::size_t at = document.find('<'); at != std::string::npos; at = document.find('<', at + 1)) {
    const char next = document[at + 1];
    // Declarations and comments open no element and have no end tag, so counting them would shift
    // everything after them.
    if (next == '?' || next == '!') continue;
    if (next == '/') {
      --depth;
      continue;
    }
    // The depth is raised and recorded before the self-closing case is handled, since an empty
    // element also takes up a level.
    deepest = std::max(deepest, ++depth);
    if (document[document.find('>', at) - 1] == '/') --depth;
  }
  return deepest;
}

// A chain of folders whose deepest folder holds nothing, a bare report, a report with
// metadata, one whose keywords stand two elements below its metadata, or one whose
// collections stand two elements below the report: the deepest chain that the writer
// takes is written whole and reads back, and one folder more is refused. Where the
// deepest model holds elements, that folder more would nest past what a reader takes;
// a model keeps room for one element of its own, so a leaf that holds none stops within
// one folder level of the limit.
TEST(CacheRootFile, TheDeepestTreeAReaderTakesIsWrittenAndOneLevelMoreIsRefused) {
  constexpr int ELEMENTS_PER_LEVEL = 2;  // <folders><Folder>
  struct Leaf {
    std::function<std::shared_ptr<Report>()> make;
    // Says which of the two bounds below applies to this leaf.
    bool holdsElements;
  };
  const std::vector<Leaf> leaves{
      {[] { return nullptr; }, false},
      {[] { return Report::create(); }, false},
      {[] {
         auto report = Report::create();
         report->meta = ReportMetadata::create();
         return report;
       },
       true},
      {[] {
         auto report = Report::create();
         report->meta = ReportMetadata::create();
         report->meta.get()->keywords.setFromVector(std::make_shared<std::vector<vorn::Text>>(1, makeText("sales")));
         return report;
       },
       true},
      {[] {
         auto report = Report::create();
         report->parentCollections.setFromVector(std::make_shared<std::vector<vorn::Text>>(1, makeText("Q1")));
         return report;
       },
       true},
  };
  for (std::size_t shape = 0; shape < leaves.size(); ++shape) {
    SCOPED_TRACE(shape);
    int deepestWritten = 0;
    int refusedFrom = 0;
    std::string deepestDocument;
    // Stops at the first refusal, so deepestWritten ends up one level before it. The search starts
    // at 200, which must still be writable, and gives up after 300.
    for (int levels = 200; levels <= 300 && refusedFrom == 0; ++levels) {
      auto [root, folder] = folderChain(levels);
      if (auto report = leaves[shape].make()) folder->reports.setFromVector(listOf<Report>({report}));
      auto serializer = TransportSerializer::create();
      std::string document = serializer->serialize(root, 0);
      if (document.empty()) {
        EXPECT_TRUE(serializer->lastWriteFailed());
        refusedFrom = levels;
      } else {
        EXPECT_FALSE(serializer->lastWriteFailed());
        deepestWritten = levels;
        deepestDocument = std::move(document);
      }
    }
    ASSERT_GT(deepestWritten, 0);
    // Also catches a search that found no refusal: refusedFrom would still be 0 while
    // deepestWritten is 300. If 200 were refused at once, the assertion above fails instead.
    ASSERT_EQ(refusedFrom, deepestWritten + 1);
    const int nesting = nestingOf(deepestDocument);
    // One folder more adds two elements. A leaf with elements must therefore end at the limit or
    // one below it, and a leaf without them may end up to two below. With a limit of 100 that
    // would mean 99 to 100 against 98 to 100.
    if (leaves[shape].holdsElements) {
      EXPECT_GT(nesting + ELEMENTS_PER_LEVEL, vorn::XML_MAX_DEPTH);
    } else {
      EXPECT_GE(nesting, vorn::XML_MAX_DEPTH - ELEMENTS_PER_LEVEL);
    }
    EXPECT_LE(nesting, vorn::XML_MAX_DEPTH);
    auto result = TransportDeserializer::create()->deserializeDocument(deepestDocument);
    ASSERT_TRUE(result) << result.reason;
  }
}

// The list is declared for the base class, so the document has to carry each request's own class
// for the reader to make the right one. The three must return in the same order, each with its own
// fields.
TEST(CacheRootFile, PendingRequestsComeBackUnderTheirOwnClasses) {
  auto root = CacheRoot::create();
  auto log = LogMessagesRequest::create();
  auto message = LogMessage::create();
  // The '<' would break the document if it were written bare; the text must be escaped on writing
  // and restored on reading.
  message->message = makeText("MOD,a<b");
  log->messages.setFromVector(listOf<LogMessage>({message}));
  auto report = GetReportRequest::create();
  report->location = makeText("/Sales/Q1");
  auto logon = LogonRequest::create();
  // Given a distinctive value so that it can be searched for in the text. The userId beside it
  // must survive, which shows that the password is left out by itself and not the whole request.
  logon->password = makeText("never-cached");
  logon->userId = makeText("ann");
  root->pendingRequests.setFromVector(listOf<Request>({log, report, logon}));
  const std::string document = TransportSerializer::create()->serialize(root, 0);
  EXPECT_EQ(document.find("never-cached"), std::string::npos);
  auto back =
      std::dynamic_pointer_cast<CacheRoot>(TransportDeserializer::create()->deserializeDocument(document).model);
  ASSERT_TRUE(back);
  const auto& pending = *back->pendingRequests.get();
  ASSERT_EQ(pending.size(), 3u);
  auto readLog = std::dynamic_pointer_cast<LogMessagesRequest>(pending[0]);
  ASSERT_TRUE(readLog);
  EXPECT_EQ(*(*readLog->messages.get())[0]->message.get(), "MOD,a<b");
  EXPECT_EQ(*std::dynamic_pointer_cast<GetReportRequest>(pending[1])->location.get(), "/Sales/Q1");
  auto readLogon = std::dynamic_pointer_cast<LogonRequest>(pending[2]);
  ASSERT_TRUE(readLogon);
  EXPECT_EQ(*readLogon->userId.get(), "ann");
  EXPECT_FALSE(readLogon->password.hasOverride());
}

// A parent link points back up the tree, where the nesting already tells who the parent is. It is
// left out of the file and stays unset after reading, while an ordinary value such as depth comes
// back.
TEST(CacheRootFile, AFolderCacheLosesOnlyTheParentLinks) {
  auto root = CacheRoot::create();
  auto folder = Folder::create();
  auto child = Folder::create();
  child->parent = folder;
  child->depth = 1;
  folder->folders.setFromVector(listOf<Folder>({child}));
  root->folder = folder;
  auto back = std::dynamic_pointer_cast<CacheRoot>(
      TransportDeserializer::create()->deserializeDocument(TransportSerializer::create()->serialize(root, 0)).model);
  ASSERT_TRUE(back && back->folder.get());
  const auto& readChild = (*back->folder.get()->folders.get())[0];
  EXPECT_EQ(readChild->depth.get(), 1);
  EXPECT_EQ(readChild->parent.get(), nullptr);
  EXPECT_FALSE(readChild->parent.hasOverride());
}

}  // namespace
