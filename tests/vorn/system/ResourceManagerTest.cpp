/*
 * Drives the shared ResourceManager against the real file system, the process environment and the
 * main loop, so its effects are checked from outside, as file sizes, returned texts and delivered
 * events. Path and file cases come first, then message texts and the locale, then events: these
 * are posted to the main loop and reach their listeners once the test pumps that loop. The last
 * case covers how warning types are handed out by name. Files, environment variables and the
 * shared manager outlive a single case, so the tests use a folder of their own and restore the
 * variables they change.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "vorn/system/MainLoop.h"
#include "vorn/system/ResourceManager.h"
#include "vorn/system/Warning.h"

namespace {

using vorn::makeText;
using vorn::ResourceManager;
using vorn::Text;

// Turns a null pointer into a null Text, so a missing part can be tested like a bad one, and turns
// a null result into "<refused>", so accepted and refused paths compare as plain strings.
std::string joined(const std::vector<const char*>& parts) {
  std::vector<Text> texts;
  for (const char* part : parts) texts.push_back(part ? makeText(part) : nullptr);
  Text path = ResourceManager::getSharedInstance()->getFullyQualifiedFileName(texts);
  return path ? *path : "<refused>";
}

TEST(ResourceManager, JoinsPathsAndRefusesNamesThatLeaveTheirFolder) {
  EXPECT_EQ(joined({"/var/cache/app", "serialization", "_tmp"}), "/var/cache/app/serialization/_tmp");
  // The slash that ends the first part is not doubled, and a later part may itself hold several
  // folders.
  EXPECT_EQ(joined({"/var/cache/app/", "connections/ab12", "pendingRequests.connection.xml"}),
            "/var/cache/app/connections/ab12/pendingRequests.connection.xml");
  EXPECT_EQ(joined({"relative", "name"}), "relative/name");
  EXPECT_EQ(joined({"/", "x"}), "/x");
  // The first part is the host's own folder, however it spells it.
  EXPECT_EQ(joined({"/cache/../etc", "x"}), "/cache/../etc/x");
  EXPECT_EQ(joined({"./cache", "x"}), "./cache/x");
  EXPECT_EQ(joined({"/home/ann//depot/./cache", "x"}), "/home/ann//depot/./cache/x");
  // A later part must stay below the first: "a/../../b" enters one folder and climbs two, so it
  // ends beside "/cache". Empty segments, as in "a//b" or "folder/", are refused too, although the
  // first part may contain them.
  for (const auto& refused : std::vector<std::vector<const char*>>{
           {},
           {"/cache", ".."},
           {"/cache", "../../etc/passwd"},
           {"/cache", "a/../../b"},
           {"/cache", "/etc/passwd"},
           {"/cache", "folder/"},
           {"/cache", "a//b"},
           {"/cache", ""},
           {"/cache", nullptr},
           {"", "x"},
           {"/cache", "."},
       })
    EXPECT_EQ(joined(refused), "<refused>") << testing::PrintToString(refused);
  // A NUL, in the first part or a later one, would cut the path short where the system reads it.
  for (const auto& [first, later] : std::vector<std::pair<std::string, std::string>>{
           {std::string("/cache\0/etc", 11), "x"}, {"/cache", std::string("x\0y", 3)}})
    EXPECT_EQ(ResourceManager::getSharedInstance()->getFullyQualifiedFileName({makeText(first), makeText(later)}),
              nullptr);
}

TEST(ResourceManager, WritesReadsAndDeletesFiles) {
  auto resources = ResourceManager::getSharedInstance();
  // The process id keeps test runs that go on at the same time out of each other's folder; the
  // removal below clears what an earlier process with the same id may have left.
  const auto folder = std::filesystem::temp_directory_path() / ("vorn-resources-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  const Text file = makeText((folder / "a" / "b" / "pending.xml").string());

  // The last argument says whether missing folders are made: with false the write fails because
  // "a/b" does not exist, and with true the same write succeeds below.
  EXPECT_FALSE(resources->writeToFile(file, makeText("<x/>"), false)) << "the folder is missing";
  EXPECT_FALSE(resources->writeToFile(file, nullptr, true)) << "no contents";
  // Neither refused write leaves a file behind, and a path with no file still yields an info
  // object, with exists false; only a null path yields null.
  EXPECT_FALSE(resources->getFileInfo(file)->exists);
  ASSERT_TRUE(resources->writeToFile(file, makeText("<x/>"), true));
  auto info = resources->getFileInfo(file);
  EXPECT_TRUE(info->exists);
  EXPECT_FALSE(info->isDirectory);
  EXPECT_EQ(info->size, 4u);
  EXPECT_TRUE(resources->getFileInfo(makeText((folder / "a").string()))->isDirectory);
  EXPECT_EQ(resources->getFileInfo(nullptr), nullptr);

  const Text body = makeText((folder / "a" / "body-1.xml").string());
  // The modes are combined by adding, so naming one twice would give a different number.
  auto stream = resources->openOutputStream(
      body, vorn::StreamMode::WRITE + vorn::StreamMode::BINARY + vorn::StreamMode::EXCLUSIVE);
  ASSERT_NE(stream, nullptr);
  *stream << "<request/>";
  // The stream is closed before the file is looked at again, since buffered output may not have
  // reached the disk until then.
  EXPECT_TRUE(resources->closeStream(stream));
  EXPECT_EQ(resources->openOutputStream(body, vorn::StreamMode::WRITE + vorn::StreamMode::EXCLUSIVE), nullptr)
      << "an exclusive open never takes a file that exists";
  auto again = resources->openOutputStream(body, 34);  // written over, without text translation
  ASSERT_NE(again, nullptr);
  *again << "<other/>";
  EXPECT_TRUE(resources->closeStream(again));
  // "<other/>" has 8 bytes and the "<request/>" before it had 10, so a size of 8 shows that the
  // old contents were cut off and not just overwritten from the start.
  EXPECT_EQ(resources->getFileInfo(body)->size, 8u);
  // Opening a stream does not make missing folders, unlike writeToFile when it is asked to.
  EXPECT_EQ(resources->openOutputStream(makeText((folder / "none" / "x").string()), 34), nullptr);
  EXPECT_EQ(resources->openOutputStream(makeText((folder / "a" / "unasked.xml").string()), vorn::StreamMode::BINARY),
            nullptr)
      << "a stream opens for writing only when asked to";
  // The refused open must not have created an empty file on its way.
  EXPECT_FALSE(resources->getFileInfo(makeText((folder / "a" / "unasked.xml").string()))->exists);
  EXPECT_FALSE(resources->closeStream(nullptr));

  EXPECT_TRUE(resources->deleteFileAtPath(file));
  EXPECT_TRUE(resources->deleteFileAtPath(file)) << "nothing there is no failure";
  EXPECT_FALSE(resources->getFileInfo(file)->exists);
  // An absent file counts as deleted, but an empty path is a failure.
  EXPECT_FALSE(resources->deleteFileAtPath(makeText("")));
  std::filesystem::remove_all(folder);
}

TEST(ResourceManager, HoldsAnEnglishTextForEveryTransportWarning) {
  const char* keys[] = {"warning.network.unavailable.txt",
                        "warning.server.unavailable.txt",
                        "warning.server.version.not.supported.txt",
                        "warning.certificate.error.txt",
                        "warning.unsupported.request.txt",
                        "warning.invalid.arguments.txt",
                        "warning.unauthorized.txt",
                        "warning.blacklisted.txt",
                        "warning.not.in.whitelist.txt",
                        "warning.resource.not.found.txt",
                        "warning.invalid.media.txt",
                        "warning.local.resource.expired.txt",
                        "warning.duplicate.connection.txt",
                        "warning.duplicate.connection.description.txt",
                        "warning.duplicate.report.txt",
                        "warning.duplicate.collection.txt",
                        "warning.duplicate.folder.txt",
                        "warning.service.failure.txt",
                        "warning.local.operation.failed.txt",
                        "warning.password.storage.failed.txt",
                        "warning.password.lookup.failed.txt",
                        "warning.request.cancelled.txt",
                        "warning.unable.to.cancel.request.complete.txt",
                        "warning.system.quiesced.txt",
                        "warning.configuration.error.txt",
                        "warning.timeout.txt",
                        "warning.complete.with.warnings.txt",
                        "warning.status.unavailable.txt"};
  auto resources = ResourceManager::getSharedInstance();
  // A set keeps equal texts once, so its size matches the number of keys only if no two warnings
  // share a text.
  std::set<std::string> texts;
  for (const char* key : keys) {
    Text text = resources->getString("transport", key);
    ASSERT_NE(text, nullptr) << key;
    texts.insert(*text);
  }
  EXPECT_EQ(texts.size(), std::size(keys)) << "each warning has a text of its own";
  // An unknown key and an unknown table both give null, not the key or an empty text, so callers
  // can tell that nothing was found.
  EXPECT_EQ(resources->getString("transport", "warning.unknown.txt"), nullptr);
  EXPECT_EQ(resources->getString("other", "warning.timeout.txt"), nullptr);
}

TEST(ResourceManager, TellsTheLocaleFromTheEnvironment) {
  // The variables are the process's: the test puts back what the run was given.
  struct Restored {
    const char* name;
    // Copied, because a later setenv may invalidate what getenv returned; left empty when the
    // variable was not set, which differs from being set to an empty text.
    std::optional<std::string> value;
    explicit Restored(const char* variable) : name(variable) {
      if (const char* given = std::getenv(variable)) value = given;
    }
    // Runs at the end of the test even when an assertion fails, and unsets a variable that was
    // absent instead of leaving it empty.
    ~Restored() {
      if (value)
        ::setenv(name, value->c_str(), 1);
      else
        ::unsetenv(name);
    }
  } lcAll{"LC_ALL"}, lang{"LANG"};
  auto resources = ResourceManager::getSharedInstance();
  ::setenv("LC_ALL", "de_CH.UTF-8@euro", 1);
  // The encoding after the dot and the modifier after the @ are cut off, leaving language and
  // region.
  EXPECT_EQ(*resources->getSystemLocaleName(), "de_CH");
  // "C" set first is the locale, whatever a later variable names.
  ::setenv("LANG", "fr_FR.UTF-8", 1);
  ::setenv("LC_ALL", "C", 1);
  // LC_ALL goes before LANG, so "fr_FR" is not consulted, and "C", which names no language, is
  // reported as "en_US".
  EXPECT_EQ(*resources->getSystemLocaleName(), "en_US");
}

TEST(ResourceManager, DispatchesOnTheMainLoopInPostingOrder) {
  struct Listener {
    void on(std::shared_ptr<vorn::PortableEvent> event) { types.push_back(event->getType()); }
    std::vector<int> types;
  };
  auto listener = std::make_shared<Listener>();
  auto source = std::make_shared<vorn::EventDispatcher>();
  const int first = vorn::EventDispatcher::eventType("ResourceManagerTest::FIRST");
  const int second = vorn::EventDispatcher::eventType("ResourceManagerTest::SECOND");
  source->addEventListener(vorn::EventDispatcher::ALL, vorn::EventCallback<Listener>::create(listener, &Listener::on));
  auto resources = ResourceManager::getSharedInstance();
  resources->dispatchEventOnMain(source, vorn::PortableEvent::create(first, source.get()));
  resources->dispatchEventOnMain(source, vorn::PortableEvent::create(second, source.get()));
  // An event without a source is dropped: the listener ends with two entries, not three.
  resources->dispatchEventOnMain(nullptr, vorn::PortableEvent::create(second, nullptr));
  EXPECT_TRUE(listener->types.empty()) << "posted, never dispatched at once";
  // Delivers what was posted. The list was still empty just before, so posting alone calls no
  // listener, even on the main thread.
  vorn::MainLoop::current().runPending();
  EXPECT_THAT(listener->types, testing::ElementsAre(first, second));
}

// The road of a queue's result: posted from the queue's thread, dispatched on the main one.
TEST(ResourceManager, AnOperationHandsItsResultToTheMainThread) {
  struct Report : vorn::Operation {
    void run() override {
      ranOn = std::this_thread::get_id();
      // Runs on the queue's thread; the event is posted with a shared pointer to its source,
      // obtained from the weak one.
      ResourceManager::getSharedInstance()->dispatchEventOnMain(self.lock(), vorn::PortableEvent::create(done, this));
    }
    void onDone(std::shared_ptr<vorn::PortableEvent>) { heardOn = std::this_thread::get_id(); }
    const int done = vorn::EventDispatcher::eventType("ResourceManagerTest::DONE");
    // Weak, because an operation that held a shared pointer to itself would never be freed.
    std::weak_ptr<Report> self;
    std::thread::id ranOn;
    std::thread::id heardOn;
  };
  auto operation = std::make_shared<Report>();
  // Must be set, and the listener added, before the operation is queued, since run may start on
  // the other thread at once.
  operation->self = operation;
  operation->addEventListener(operation->done, vorn::EventCallback<Report>::create(operation, &Report::onDone));
  auto queue = ResourceManager::getSharedInstance()->createOperationManager();
  queue->addOperation(operation);
  // A default thread id stands for no thread, so the loop runs until onDone has stored a real one,
  // or gives up after 30 seconds.
  ASSERT_TRUE(vorn::MainLoop::current().runUntil([&] { return operation->heardOn != std::thread::id(); },
                                                 std::chrono::seconds(30)));
  EXPECT_EQ(operation->heardOn, std::this_thread::get_id());
  EXPECT_NE(operation->ranOn, std::this_thread::get_id());
}

TEST(Warning, TypesAreGivenOutByName) {
  // A name gets a positive number on first use and the same number afterwards; another name gets a
  // different one. Tests therefore compare with the number returned and do not assume its value.
  const int timeout = vorn::Warning::getWarningTypeForName("WarningTest::TIMEOUT");
  EXPECT_GT(timeout, 0);
  EXPECT_EQ(vorn::Warning::getWarningTypeForName("WarningTest::TIMEOUT"), timeout);
  EXPECT_NE(vorn::Warning::getWarningTypeForName("WarningTest::OTHER"), timeout);
  EXPECT_EQ(vorn::Warning::getWarningTypeName(timeout), "WarningTest::TIMEOUT");
  vorn::Warning warning(timeout, vorn::WarningLevel::SEVERE_FAILURE, makeText("too slow"));
  vorn::Warning copy = warning;
  EXPECT_EQ(copy.getWarningType(), timeout);
  EXPECT_EQ(copy.getLevel(), 2);
  EXPECT_EQ(*copy.getMessage(), "too slow");
}

}  // namespace
