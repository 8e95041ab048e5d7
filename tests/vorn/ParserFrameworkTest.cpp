/*
 * Runs whole XML documents through the parser manager and checks which parser is asked what, in
 * which order, and what becomes of refusals. The first half uses one recording parser whose
 * answers come from a Script and whose calls end up in that script's log, so a test states its
 * set-up and compares a list of strings. The second half reads a small Note model through two
 * parsers that share it by way of a named context, then puts the file deserializer and several
 * threads on top of the same loader.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/TemporaryFolder.h"
#include "vorn/properties/PropertyOwner.h"
#include "vorn/xml/AbstractDeserializer.h"
#include "vorn/xml/Parser.h"
#include "vorn/xml/ParserContext.h"
#include "vorn/xml/ParserManager.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Names = std::set<std::string, std::less<>>;

/// What the recording parsers of one test do, and what they saw.
struct Script {
  Names givenChildren = {};       // a child of this name gets a new parser
  Names childrenReadBySelf = {};  // a child of this name is read by the parser asked
  // Looked up with the name of the element the parser ended last.
  Names needResolution = {};
  // An attribute listed here is refused before it is logged, so it shows up as a warning and not
  // in the log.
  Names unknownAttributes = {};
  // The end of such an element is logged all the same; just the answer is false.
  Names failedEnds = {};
  // Looked up with the first element the parser started, unlike needResolution.
  Names failedResolutions = {};
  std::vector<std::string> log = {};
};

// Logs the calls it gets and answers them from the script. It holds the script by reference, so
// the script must outlive all parsers made from it, including the root parser kept in a parse
// result.
class RecordingParser : public vorn::Parser {
public:
  explicit RecordingParser(Script& script) : script_(script) {}

  const std::string& firstElement() const { return first_; }

  void startElement(std::string_view name, const vorn::XmlAttributes&) override {
    // Kept from the first start alone: a parser that reads its children itself is started again
    // for each of them, and must still be known by its own element.
    if (first_.empty()) first_ = name;
    script_.log.push_back("start " + std::string(name));
  }
  bool setAttribute(std::string_view name, std::string_view value) override {
    // The transparent comparator of Names lets a string_view be looked up without building a
    // string.
    if (script_.unknownAttributes.contains(name)) return false;
    script_.log.push_back("attribute " + std::string(name) + "=" + std::string(value));
    return true;
  }
  void setCharacters(std::string_view text) override { script_.log.push_back("text [" + std::string(text) + "]"); }
  bool endElement(std::string_view name) override {
    script_.log.push_back("end " + std::string(name));
    ended_ = name;
    return !script_.failedEnds.contains(name);
  }
  // Gives one of three answers: a new parser on the same script, this parser itself, or null,
  // which leaves the element to the child loaders or has it skipped. The question is logged before
  // the answer, so a skipped element still leaves a "child" line.
  std::shared_ptr<vorn::Parser> getParserForElementName(std::string_view name, const vorn::XmlAttributes&) override {
    script_.log.push_back("child " + std::string(name));
    if (script_.givenChildren.contains(name)) return std::make_shared<RecordingParser>(script_);
    // Works because these parsers are made by make_shared; one without an owning handle could not
    // hand itself out.
    if (script_.childrenReadBySelf.contains(name)) return shared_from_this();
    return nullptr;
  }
  bool needsResolution() const override { return script_.needResolution.contains(ended_); }
  bool resolveWithContextManager(vorn::ParserContextManager&) override {
    script_.log.push_back("resolve " + first_);
    return !script_.failedResolutions.contains(first_);
  }

private:
  Script& script_;
  std::string first_;
  std::string ended_;
};

std::shared_ptr<vorn::ParserLoader> rootLoaderFor(std::string element, Script& script) {
  // The name is captured by value because the loader outlives this call, the script by reference
  // because its log must reach the test.
  return vorn::ParserLoader::create([element](std::string_view name, const auto&) { return name == element; },
                                    [&script] { return std::make_shared<RecordingParser>(script); });
}

/// A parse of `document` with one root loader, its warnings written down.
struct RecordedParse {
  // Declared before the result, so it is destroyed after it: the root parser held there still
  // refers to this script.
  Script script;
  std::vector<std::string> warnings;
  vorn::ParseResult result;

  RecordedParse(std::string_view root, std::string_view document, Script setUp,
                const std::vector<std::shared_ptr<vorn::ChildParserLoader>>& childLoaders = {})
      : script(std::move(setUp)) {
    vorn::ParserManager manager;
    // Here script is the member and not the moved-from argument, so the parsers refer to something
    // that lives as long as this object.
    manager.addRootElementParserLoader(rootLoaderFor(std::string(root), script));
    for (const auto& loader : childLoaders) manager.addChildElementParserLoader(loader);
    vorn::ParseOptions options{.onWarning = [this](const auto& w) { warnings.push_back(w.describe()); }};
    result = manager.parse(document, nullptr, options);
  }
};

TEST(ParserFramework, DrivesEachElementThroughItsParserThenResolvesInDocumentOrder) {
  RecordedParse parse("report", R"(<report id="r1" kind="sales">
      <title lang="en">Q1 &amp; Q2<![CDATA[ <final>]]></title>
      <secret><title>hidden</title></secret>
      <link target="r2"/>
      <note>n</note>
    </report>)",
                      {.givenChildren = {"title", "link", "note"}, .needResolution = {"report", "link"}});

  ASSERT_TRUE(parse.result) << parse.result.reason;
  // The entity and the CDATA section arrive as one text, and the blanks between elements give no
  // text call. Under <secret>, which got no parser, the inner title is never asked about. <report>
  // ends last but began first, so it is resolved before <link>.
  EXPECT_THAT(parse.script.log,
              ElementsAre("start report", "attribute id=r1", "attribute kind=sales",  //
                          "child title", "start title", "attribute lang=en", "text [Q1 & Q2 <final>]", "end title",
                          "child secret",                                                 //
                          "child link", "start link", "attribute target=r2", "end link",  //
                          "child note", "start note", "text [n]", "end note",             //
                          "end report", "resolve report", "resolve link"));
  EXPECT_THAT(parse.warnings, ElementsAre("skipped element <secret> under <report>"));
  EXPECT_EQ(std::dynamic_pointer_cast<RecordingParser>(parse.result.rootParser)->firstElement(), "report");
}

TEST(ParserFramework, WhatAParserRefusesBecomesAWarningAndTheParseGoesOn) {
  // The attribute colour is refused while name is taken. <Range> then fails both at its end and at
  // its resolution, giving two separate warnings, and its sibling <After> is still read.
  RecordedParse parse("Graph", R"(<Graph colour="red" name="g"><Range min="0"/><After/></Graph>)",
                      {.givenChildren = {"Range", "After"},
                       .needResolution = {"Range"},
                       .unknownAttributes = {"colour"},
                       .failedEnds = {"Range"},
                       .failedResolutions = {"Range"}});

  ASSERT_TRUE(parse.result);
  EXPECT_THAT(parse.warnings, ElementsAre("unknown attribute colour on <Graph>", "element <Range> was not read",
                                          "element <Range> could not be resolved"));
  // A parser whose end failed is not dropped: it is still resolved, and no more than once.
  EXPECT_EQ(std::count(parse.script.log.begin(), parse.script.log.end(), "resolve Range"), 1);
  EXPECT_THAT(parse.script.log, ::testing::Contains("end After"));
}

TEST(ParserFramework, AParserThatReadsItsRepeatedChildrenIsResolvedOnceInItsFirstPlace) {
  // One parser reads the root and both <Value> elements, and asks for resolution after each of the
  // three ends. It must be listed once, and its log line says NodeTip because that was its first
  // element.
  RecordedParse parse("NodeTip", "<NodeTip><Value>a</Value><Value>b</Value></NodeTip>",
                      {.childrenReadBySelf = {"Value"}, .needResolution = {"Value", "NodeTip"}});

  ASSERT_TRUE(parse.result);
  EXPECT_THAT(parse.script.log,
              ElementsAre("start NodeTip", "child Value", "start Value", "text [a]", "end Value", "child Value",
                          "start Value", "text [b]", "end Value", "end NodeTip", "resolve NodeTip"));
}

TEST(ParserFramework, ChildLoadersOfferParsersForWhatTheParentDoesNotKnow) {
  // The parser of <LayoutRegion> answers null for everything beneath it, which is what brings the
  // child loaders into play.
  Script script{.givenChildren = {"LayoutRegion"}};
  std::vector<std::string> parentsSeen;
  // The first loader for trees looks at the parent and declines; the next one makes it.
  auto declinesTrees = vorn::ChildParserLoader::create(
      [](std::string_view name, const auto&) { return name == "DecisionTree"; },
      [&](const std::shared_ptr<vorn::Parser>& parent) -> std::shared_ptr<vorn::Parser> {
        // The maker gets the parser of the enclosing element; a parent of some other class would
        // be noted as "?".
        auto recording = std::dynamic_pointer_cast<RecordingParser>(parent);
        parentsSeen.push_back(recording ? recording->firstElement() : "?");
        return nullptr;
      });
  auto makesTrees =
      vorn::ChildParserLoader::create([](std::string_view name, const auto&) { return name == "DecisionTree"; },
                                      [&](const auto&) { return std::make_shared<RecordingParser>(script); });
  // Accepts the name but makes nothing, and no later loader takes it, so the element ends up
  // skipped just like an unknown one.
  auto declinesNetworks =
      vorn::ChildParserLoader::create([](std::string_view name, const auto&) { return name == "NetworkDiagram"; },
                                      [](const auto&) { return std::shared_ptr<vorn::Parser>(); });
  vorn::ParserManager manager;
  manager.addRootElementParserLoader(rootLoaderFor("Graph", script));
  manager.addChildElementParserLoader(declinesTrees);
  manager.addChildElementParserLoader(makesTrees);
  manager.addChildElementParserLoader(declinesNetworks);
  std::vector<std::string> warnings;
  vorn::ParseOptions options{.onWarning = [&](const auto& w) { warnings.push_back(w.describe()); }};

  auto result = manager.parse(
      R"(<Graph><LayoutRegion><decisiontree/><DecisionTree nodeId="id"/><NetworkDiagram/></LayoutRegion></Graph>)",
      nullptr, options);

  ASSERT_TRUE(result);
  // A single entry shows that the loader was asked to make a parser for <DecisionTree> alone: the
  // lower-case <decisiontree> already failed the name test.
  EXPECT_THAT(parentsSeen, ElementsAre("LayoutRegion"));
  EXPECT_THAT(script.log, ::testing::IsSupersetOf({"start DecisionTree", "attribute nodeId=id", "end DecisionTree"}));
  EXPECT_THAT(warnings, ElementsAre("skipped element <decisiontree> under <LayoutRegion>",
                                    "skipped element <NetworkDiagram> under <LayoutRegion>"));
}

TEST(ParserFramework, TheFirstRootLoaderThatAcceptsMakesTheRootParser) {
  Script script;
  int madeByFirst = 0;
  int madeBySecond = 0;
  vorn::ParserManager manager;
  // This test looks at an attribute as well as the name, so a version 1 graph passes it by and
  // falls to the looser loader added after it.
  manager.addRootElementParserLoader(vorn::ParserLoader::create(
      [](std::string_view name, const vorn::XmlAttributes& a) { return name == "Graph" && a.find("version") == "2"; },
      [&] {
        ++madeByFirst;
        return std::make_shared<RecordingParser>(script);
      }));
  manager.addRootElementParserLoader(
      vorn::ParserLoader::create([](std::string_view name, const auto&) { return name == "Graph"; },
                                 [&] {
                                   ++madeBySecond;
                                   return std::make_shared<RecordingParser>(script);
                                 }));

  EXPECT_TRUE(manager.parse("<Graph version='1'/>"));
  EXPECT_EQ(madeByFirst, 0);
  EXPECT_EQ(madeBySecond, 1);

  // Version 2 would satisfy the first loader's attribute test, but the name fits neither. The
  // result still carries contexts although no parser was made.
  auto unknown = manager.parse("<Chart version='2'/>");
  EXPECT_FALSE(unknown);
  EXPECT_EQ(unknown.reason, "no parser for the root element <Chart>");
  EXPECT_NE(unknown.contexts, nullptr);
  EXPECT_EQ(madeByFirst + madeBySecond, 1);
}

TEST(ParserFramework, ARefusedDocumentReachesNoLoaderAndNoHook) {
  int tests = 0;
  int warnings = 0;
  vorn::ParserManager manager;
  manager.addRootElementParserLoader(vorn::ParserLoader::create(
      [&](std::string_view, const auto&) {
        // The test accepts any root, so a count above 0 would show that the loader was asked at
        // all.
        ++tests;
        return true;
      },
      [] { return std::shared_ptr<vorn::Parser>(); }));
  // The cap of 1 << 20 = 1048576 bytes is far above this document, so the refusal comes from the
  // <LayoutRegion> left open and not from the size.
  vorn::ParseOptions options{.limits = {.maxDocumentBytes = 1 << 20}, .onWarning = [&](const auto&) { ++warnings; }};

  auto result = manager.parse("<Graph><LayoutRegion></Graph>", nullptr, options);

  EXPECT_FALSE(result);
  EXPECT_TRUE(result.reason.starts_with("not well formed at offset ")) << result.reason;
  EXPECT_EQ(tests, 0);
  EXPECT_EQ(warnings, 0);
}

// A model of the tests: a note with a title and tags, read by two parsers that meet in
// the parse's "notes" context.
class Note : public vorn::BaseModel {
public:
  std::string title;
  std::vector<std::string> tags;
};

// The key under which NoteParser files the model and under which TagParser, noteIn() and the
// deserializers find it.
constexpr const char* NOTES = "notes";

// Reads the text of one tag into the note that NoteParser has put in the context. It needs that
// context to be there before any text arrives, and a Note in it, since the cast is unchecked.
class TagParser : public vorn::Parser {
public:
  void setCharacters(std::string_view text) override {
    auto context = getParserContextManager()->getContext<vorn::OneParserContext>(NOTES);
    std::static_pointer_cast<Note>(context->getModel())->tags.emplace_back(text);
  }
};

// Makes the note as soon as its element starts, because the attributes and the nested tags that
// follow both write to it; before startElement() note_ is null.
class NoteParser : public vorn::Parser {
public:
  void startElement(std::string_view, const vorn::XmlAttributes&) override {
    note_ = std::make_shared<Note>();
    auto context = vorn::OneParserContext::create(NOTES);
    context->setModel(note_);
    // The note is shared between this parser and the context, so tags added through the context
    // land in the same object.
    getParserContextManager()->addContext(context);
  }
  bool setAttribute(std::string_view name, std::string_view value) override {
    if (name != "title") return false;
    note_->title = value;
    return true;
  }
  std::shared_ptr<vorn::Parser> getParserForElementName(std::string_view name, const vorn::XmlAttributes&) override {
    return name == "tag" ? std::make_shared<TagParser>() : nullptr;
  }

private:
  std::shared_ptr<Note> note_;
};

// A new parser is made for each document, so no parse sees the note_ of another even when they
// share the loader.
std::shared_ptr<vorn::ParserLoader> noteLoader() {
  return vorn::ParserLoader::create([](std::string_view name, const auto&) { return name == "note"; },
                                    [] { return std::make_shared<NoteParser>(); });
}

// Answers null both when the context is missing and when its model is not a Note.
std::shared_ptr<Note> noteIn(const vorn::ParserContextManager& contexts) {
  auto context = contexts.getContext<vorn::OneParserContext>(NOTES);
  return context ? std::dynamic_pointer_cast<Note>(context->getModel()) : nullptr;
}

TEST(ParserFramework, ParsersShareTheCallersContextsForOneParse) {
  vorn::ParserManager manager;
  manager.addRootElementParserLoader(noteLoader());
  auto contexts = vorn::ParserContextManager::create();
  // A context of a name already held takes its place.
  auto stale = vorn::OneParserContext::create(NOTES);
  stale->setModel(std::make_shared<Note>());
  contexts->addContext(stale);

  const std::string document = "<note title='Q1'><tag>sales</tag><tag>draft</tag></note>";
  // The caller's contexts go in and the note is read back from them, not from the root parser.
  auto result = manager.parse(reinterpret_cast<const std::uint8_t*>(document.data()), document.size(), contexts);

  ASSERT_TRUE(result);
  EXPECT_EQ(result.contexts, contexts);
  auto note = noteIn(*contexts);
  ASSERT_NE(note, nullptr);
  // The stale context still holds the old note, so the new one cannot have been given the same
  // address and the comparison means something.
  EXPECT_NE(note, stale->getModel());
  EXPECT_EQ(note->title, "Q1");
  EXPECT_THAT(note->tags, ElementsAre("sales", "draft"));
}

// Ties the note loader to the context in which the finished model is looked up; the cap lets a
// test lower the size limit.
class NoteDeserializer : public vorn::AbstractDeserializer {
public:
  explicit NoteDeserializer(std::size_t cap = vorn::XML_DEFAULT_MAX_DOCUMENT_BYTES)
      : AbstractDeserializer(noteLoader(), NOTES, {.limits = {.maxDocumentBytes = cap}}) {}
};

class Deserializer : public ::testing::Test {
protected:
  std::filesystem::path file(const std::string& name, const std::string& content) {
    std::filesystem::path path = directory_ / name;
    // The stream is a temporary that closes at the end of this statement, so the content is on
    // disk before the path is handed out. Binary mode keeps the bytes as given.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // A folder of its own for each test: two runs of this program at once must not share one.
  testsupport::TemporaryFolder folder_{"vorn_xml"};
  // Declared after folder_ because it is initialised from it.
  const std::filesystem::path directory_ = folder_.path();
};

TEST_F(Deserializer, ReadsAFileIntoItsModel) {
  // A file, and the same document in memory as bytes.
  const std::string document = "<note title='Q1'><tag>sales</tag></note>";
  for (auto result : {NoteDeserializer().deserialize(file("note.xml", document)),
                      NoteDeserializer().deserializeDocument(reinterpret_cast<const std::uint8_t*>(document.data()),
                                                             document.size())}) {
    ASSERT_TRUE(result) << result.reason;
    auto note = std::dynamic_pointer_cast<Note>(result.model);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->title, "Q1");
    EXPECT_THAT(note->tags, ElementsAre("sales"));
  }
}

TEST_F(Deserializer, GivesNoModelAndTheReasonOtherwise) {
  struct Case {
    std::string what;
    std::filesystem::path path;
    std::string reason;  // how the reason begins
  };
  // The cap used below is 64 bytes. The title of 100 characters makes 13 + 100 + 3 = 116 bytes and
  // is refused by size, while the truncated text (13 bytes) and <memo/> (7 bytes) stay under it
  // and get as far as their own errors.
  const std::vector<Case> cases = {
      {"missing file", directory_ / "absent.xml", "cannot read "},
      {"directory", directory_, "cannot read " + directory_.string() + ": not a regular file"},
      {"device that never ends", "/dev/zero", "cannot read /dev/zero: not a regular file"},
      {"over the cap", file("big.xml", "<note title='" + std::string(100, 'x') + "'/>"), "larger than 64 bytes"},
      {"truncated", file("cut.xml", "<note><tag>sa"), "not well formed at offset "},
      {"other root", file("memo.xml", "<memo/>"), "no parser for the root element <memo>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto result = NoteDeserializer(64).deserialize(c.path);
    EXPECT_FALSE(result);
    EXPECT_TRUE(result.reason.starts_with(c.reason)) << result.reason;
  }
}

TEST(DeserializerWithoutModel, SaysSoWhenTheRootMadeNone) {
  // Accepts any root but reads it with TagParser, which adds no context. The document has no text,
  // so setCharacters() is not reached and the lookup of the model finds nothing.
  class Silent : public vorn::AbstractDeserializer {
  public:
    Silent()
        : AbstractDeserializer(vorn::ParserLoader::create([](std::string_view, const auto&) { return true; },
                                                          [] { return std::make_shared<TagParser>(); }),
                               NOTES) {}
  };
  auto result = Silent().deserializeDocument("<note/>");
  EXPECT_FALSE(result);
  EXPECT_EQ(result.reason, "the document made no model");
}

TEST(XmlThreads, EightThreadsParseAtOnceWithOneManager) {
  constexpr int THREADS = 8;
  constexpr int PARSES_PER_THREAD = 200;
  vorn::ParserManager manager;
  // The loader is added before the threads start; from then on they do nothing but parse with the
  // manager.
  manager.addRootElementParserLoader(noteLoader());
  std::atomic<int> wrong{0};

  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    // The thread number is captured by value, since t changes while the threads run. The rest goes
    // by reference and outlives them because they are joined below.
    threads.emplace_back([&, t] {
      std::string mine = std::to_string(t);
      // The text depends on the thread: number 3 expects title "3" and tags "a3" and "b3", so a
      // note mixed up with another thread's is noticed.
      std::string document = "<note title='" + mine + "'><tag>a" + mine + "</tag><tag>b" + mine + "</tag></note>";
      for (int i = 0; i < PARSES_PER_THREAD; ++i) {
        // No contexts are passed in, so the note is found through those the result brings back.
        auto result = manager.parse(document);
        auto note = result ? noteIn(*result.contexts) : nullptr;
        bool right = note && note->title == mine && note->tags == std::vector<std::string>{"a" + mine, "b" + mine};
        if (!right) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
