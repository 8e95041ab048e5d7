// The HTTP client on a system that has no thread to spare. The program replaces
// pthread_create, through which every thread starts, so it runs as a program of its own.

#include <dlfcn.h>
#include <pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "LoopbackServer.h"
#include "vorn/events/Callbacks.h"
#include "vorn/net/HttpClient.h"
#include "vorn/net/HttpFailureCodes.h"
#include "vorn/net/NetworkDataEvent.h"
#include "vorn/system/MainLoop.h"

namespace {

/// While set, no thread starts: pthread_create fails as it does past the system's or
/// the user's limit of threads.
std::atomic<bool> threadsRunOut{false};

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*run)(void*),
                              void* argument) {
  if (threadsRunOut.load()) return EAGAIN;
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto create = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
  return create(thread, attributes, run, argument);
}

namespace {

using namespace std::chrono_literals;
using testsupport::LoopbackServer;
namespace HttpFailureCode = vorn::HttpFailureCode;
using vorn::NetworkDataEvent;

struct Answers {
  void onResponse(std::shared_ptr<vorn::PortableEvent> event) {
    received.push_back(std::dynamic_pointer_cast<NetworkDataEvent>(event));
  }
  std::vector<std::shared_ptr<NetworkDataEvent>> received;
};

class ThreadShortage : public testing::Test {
protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() / ("vorn-threads-" + std::to_string(::getpid()) + "-" +
                                                       testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    server.onGet("/report.pdf", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("new contents", "application/pdf");
    });
    server.start();
    // The server starts its workers once it listens, on its own thread: an answer from it
    // shows they run, before a test lets no more threads start.
    httplib::Client warmUp("127.0.0.1", server.port());
    const auto answered = warmUp.Get("/report.pdf");
    ASSERT_TRUE(answered && answered->status == 200);
  }
  void TearDown() override {
    threadsRunOut = false;
    std::filesystem::remove_all(folder);
  }

  /// Sends a GET of `path` (to `target` when given) and waits for its one answer.
  std::shared_ptr<NetworkDataEvent> exchange(const std::string& path, const std::filesystem::path& target = {}) {
    auto event = NetworkDataEvent::create(NetworkDataEvent::REQUEST);
    event->setURL(vorn::URL::create(server.url(path)));
    if (!target.empty()) event->setDirectDownloadPath(vorn::makeText(target.string()));
    event->addEventListener(NetworkDataEvent::RESPONSE,
                            vorn::EventCallback<Answers>::create(answers, &Answers::onResponse));
    const std::size_t before = answers->received.size();
    client->send(event);
    EXPECT_TRUE(loop.runUntil([&] { return answers->received.size() > before; }, 30s));
    EXPECT_EQ(answers->received.size(), before + 1);
    return answers->received.size() > before ? answers->received.back() : nullptr;
  }

  std::filesystem::path folder;
  LoopbackServer server;
  std::shared_ptr<Answers> answers = std::make_shared<Answers>();
  vorn::MainLoop loop;
  std::unique_ptr<vorn::HttpClient> client = std::make_unique<vorn::HttpClient>(loop);
};

TEST_F(ThreadShortage, AnExchangeWithoutAnIOThreadFailsAndTheNextSendStartsOne) {
  threadsRunOut = true;
  auto failed = exchange("/report.pdf");
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->getResponseCode(), HttpFailureCode::NETWORK_CONNECTION_LOST);
  EXPECT_EQ(client->getExchangesInFlight(), 0U);

  threadsRunOut = false;
  auto answered = exchange("/report.pdf");
  ASSERT_NE(answered, nullptr);
  EXPECT_EQ(answered->getResponseCode(), 200);
}

TEST_F(ThreadShortage, ADownloadWithoutASealingThreadFailsAndLeavesNoFile) {
  const auto target = folder / "report.pdf";
  ASSERT_EQ(exchange("/report.pdf")->getResponseCode(), 200);  // the I/O thread runs
  threadsRunOut = true;
  auto failed = exchange("/report.pdf", target);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->getResponseCode(), HttpFailureCode::CANNOT_WRITE_DOWNLOAD);
  EXPECT_TRUE(std::filesystem::is_empty(folder));

  threadsRunOut = false;
  auto sealed = exchange("/report.pdf", target);
  ASSERT_NE(sealed, nullptr);
  EXPECT_EQ(sealed->getResponseCode(), 200);
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new contents");
}

TEST_F(ThreadShortage, AFileThatADownloadReplacesGoesWithoutAReleasingThread) {
  // A first download starts the I/O and sealing threads; it replaces nothing, so no
  // releasing thread starts.
  ASSERT_EQ(exchange("/report.pdf", folder / "first.pdf")->getResponseCode(), 200);
  const auto target = folder / "report.pdf";
  std::ofstream(target) << "old contents";
  threadsRunOut = true;
  auto sealed = exchange("/report.pdf", target);
  ASSERT_NE(sealed, nullptr);
  EXPECT_EQ(sealed->getResponseCode(), 200);
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new contents");
}

}  // namespace
