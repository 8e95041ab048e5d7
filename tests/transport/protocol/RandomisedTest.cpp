/*
 * Issues a long random mix of requests against a server that delays, damages or drops answers,
 * cancels some of them, and checks that each watched voucher ends with a single event. makeRequest
 * turns a random number into a request, a second draw decides on cancelling, and VoucherCounter
 * records the events. The loop keeps the number of open operations below a cap and runs the main
 * loop at intervals. A voucher has to be watched before it can be cancelled, or its event could be
 * missed.
 */
#include "transport/protocol/EngineFixture.h"
#include "transport/protocol/VoucherCounter.h"

#include <random>

namespace enginetest {
namespace {

using namespace transport;
using Kind = sampleserver::Misbehaviour::Kind;

constexpr int OPERATIONS = 1000;
// A fixed seed repeats the generator's sequence from run to run, though how the answers interleave
// with the operations still depends on timing.
constexpr unsigned SEED = 20261229;
/// Every this many operations the main loop runs a round and the late cancels are made.
constexpr int ROUND = 40;
/// The sample server serves a few connections at a time, each kept alive a while; more
/// open operations than that would only wait for it.
constexpr std::size_t MAX_OPEN = 6;

// Kinds 0 to 4 go to the routes that the test below makes misbehave. The default, kind 5, has no
// fault set and writes its body to a file, so it can succeed and also exercises the removal of
// body files.
std::shared_ptr<Request> makeRequest(int kind, int index) {
  switch (kind) {
    case 0: {
      auto request = GetFolderContentRequest::create();
      request->location = vorn::makeText("/Sales");
      return request;
    }
    case 1:
      return GetHistoryRequest::create();
    case 2:
      return ClearHistoryRequest::create();
    case 3: {
      auto request = AddToHistoryRequest::create();
      request->location = vorn::makeText("/Sales/Q" + std::to_string(index));
      return request;
    }
    case 4: {
      auto request = SearchRequest::create();
      request->query = vorn::makeText("sales");
      request->num = 3;
      return request;
    }
    default: {
      auto request = AddCommentRequest::create();
      auto comment = Comment::create();
      comment->text = vorn::makeText("note " + std::to_string(index));
      comment->author = vorn::makeText(USER);
      comment->subject = vorn::makeText("random");
      comment->commentId = 0;
      request->comment = comment;
      request->guid = vorn::makeText("guid-sales-q1");
      request->duid = vorn::makeText("revenue");
      request->serializeToFile = true;
      return request;
    }
  }
}

TEST_F(Engine, EveryIssuedVoucherEndsExactlyOnceUnderRandomCancelsDelaysAndFaults) {
  server->misbehave("getHistory", {Kind::DELAY, "10", -1});
  server->misbehave("clearHistory", {Kind::STATUS_CODE, "503", -1});
  server->misbehave("addToHistory", {Kind::HTML, "", -1});
  server->misbehave("search", {Kind::CUT, "", -1});
  // The count of 25 lets this fault run out, so later listings can succeed; -1 keeps the other
  // faults going throughout.
  server->misbehave("getFolderContent", {Kind::DROP, "", 25});
  std::mt19937 random(SEED);
  std::uniform_int_distribution<int> kinds(0, 5);
  std::uniform_int_distribution<int> fate(0, 3);
  auto counter = std::make_shared<VoucherCounter>();
  std::vector<std::shared_ptr<Voucher>> issued;
  std::vector<std::shared_ptr<Voucher>> cancelLater;

  // Operations end roughly in order, so the newest few tell how many are open.
  auto openCount = [&] {
    std::size_t open = 0;
    // Looking at no more than the 64 newest vouchers keeps this cheap, as it runs for each
    // operation and again while waiting.
    for (auto it = issued.rbegin(); it != issued.rend() && it - issued.rbegin() < 64; ++it)
      open += !(*it)->isCompleted();
    return open;
  };
  for (int index = 0; index < OPERATIONS; ++index) {
    if (openCount() >= MAX_OPEN) {
      ASSERT_TRUE(runUntil([&] { return openCount() < MAX_OPEN; })) << "at operation " << index;
    }
    std::shared_ptr<Voucher> voucher = probe()->sendRequest(makeRequest(kinds(random), index));
    if (voucher->isCompleted()) continue;  // refused at once: no event is owed
    // Watching comes before the draw below, because an immediate cancel may already raise the
    // event.
    counter->watch(voucher);
    issued.push_back(voucher);
    switch (fate(random)) {
      case 0:
        voucher->cancel();
        break;
      case 1:
        cancelLater.push_back(voucher);
        break;
      default:
        break;
    }
    // With ROUND at 40 this falls on index 39, 79 and so on up to 999, the last operation. If the
    // operation at such an index was refused, the continue above skips the round and the late
    // cancels stay queued.
    if (index % ROUND == ROUND - 1) {
      vorn::MainLoop::current().runPending();
      // Some of these vouchers may have ended already; cancelling them now must not produce a
      // second event.
      for (auto& later : cancelLater) later->cancel();
      cancelLater.clear();
    }
  }
  ASSERT_TRUE(finishAll(issued));
  // Anything posted late would show as a second event.
  for (int round = 0; round < 3; ++round) vorn::MainLoop::current().runPending();

  int fulfilled = 0, warned = 0, cancelled = 0;
  for (const auto& voucher : issued) {
    EXPECT_EQ(counter->eventsOf(voucher), 1);
    fulfilled += voucher->getType() == Voucher::FULFILLED;
    warned += voucher->getType() == Voucher::WARNING;
    cancelled += voucher->getType() == Voucher::CANCELLED;
  }
  // The sum matches only if no voucher ended with a type other than these three.
  EXPECT_EQ(fulfilled + warned + cancelled, static_cast<int>(issued.size()));
  // These three checks make sure that the random mix really reached each kind of ending.
  EXPECT_GT(fulfilled, 0);
  EXPECT_GT(warned, 0);
  EXPECT_GT(cancelled, 0);
  EXPECT_EQ(probe()->getOpenCommitmentCount(), 0u);
  EXPECT_TRUE(bodyFiles().empty());
}

}  // namespace
}  // namespace enginetest
