// Answers that read as nothing end their vouchers once, with a failure, and change
// nothing in the library's local state.
#include <gtest/gtest.h>

#include "server/Misbehaviour.h"
#include "support/RunSteadily.h"
#include "transport/library/LibraryFixture.h"
#include "vorn/events/Callbacks.h"
#include "vorn/system/MainLoop.h"

namespace librarytest {
namespace {

using namespace transport;

struct HeardEvents {
  int heard = 0;
  void hear(std::shared_ptr<vorn::PortableEvent>) { ++heard; }
};

/// Ends the voucher and returns how many events it dispatched.
int eventsOf(const std::shared_ptr<Voucher>& voucher) {
  auto count = std::make_shared<HeardEvents>();
  voucher->addEventListener(vorn::EventDispatcher::ALL,
                            vorn::EventCallback<HeardEvents>::create(count, &HeardEvents::hear));
  EXPECT_TRUE(testsupport::runSteadily([&] { return voucher->isCompleted(); }, PATIENCE));
  vorn::MainLoop::current().runPending();
  return count->heard;
}

TEST_F(LibrarySession, AnAnswerThatReadsAsNothingEndsOnceAsInvalidMediaAndChangesNothing) {
  connect();
  fetch("");
  auto sales = fetch("/Sales");
  auto history = depot->getHistoryManager(connection);
  expectFulfilled(history->getHistory());
  const auto historyList = history->getRootHistoryFolder()->reports.get();
  const auto historyLength = historyList ? historyList->size() : 0;
  const auto reportList = sales->reports.get();
  auto comments = reports()->getCommentManager(sales->reports.get()->at(0));
  auto draft = [](int id) {
    auto comment = Comment::create();
    comment->commentId = id;
    comment->author = vorn::makeText("ann");
    comment->subject = vorn::makeText("Totals");
    comment->text = vorn::makeText("draft");
    return comment;
  };
  auto added = draft(0);

  struct Row {
    const char* route;
    const char* misbehaviour;
    std::function<std::shared_ptr<Voucher>()> start;
  };
  const Row rows[] = {
      {"getFolderContent", "html", [&] { return folders()->getFolderContent(sales); }},
      {"getFolderContent", "wrongroot", [&] { return folders()->getFolderContent(sales); }},
      {"addToHistory", "html", [&] { return history->addToHistory(sales->reports.get()->at(1)); }},
      {"clearHistory", "html", [&] { return history->clearHistory(); }},
      {"getHistory", "html", [&] { return history->getHistory(); }},
      // A bare status where the history was asked for brings no list to read.
      {"getHistory", "returncode:0", [&] { return history->getHistory(); }},
      {"getHistory", "wrongroot:commonResponse", [&] { return history->getHistory(); }},
      // Nor does one where a comment or a report's comments were asked for.
      {"getComments", "returncode:0", [&] { return comments->getComments(); }},
      {"addComment", "returncode:0", [&] { return comments->addComment(added); }},
      {"editComment", "returncode:0", [&] { return comments->editComment(draft(1)); }},
      // Bytes that are not UTF-8 (a name in Latin-1), which no cache file could keep:
      // stored, the report would come back after a restart at another location.
      {"getFolderContent",
       "body:<folderContentResponse><returnCode>0</returnCode><reportMetadatas><reportMetadata>"
       "<displayName>Caf\xE9</displayName><storageLocation>/Sales/Caf\xE9</storageLocation>"
       "</reportMetadata></reportMetadatas></folderContentResponse>",
       [&] { return folders()->getFolderContent(sales); }},
      {"getHistory",
       "body:<reportListResponse><returnCode>0</returnCode><reportMetadatas><reportMetadata>"
       "<displayName>Q1</displayName><storageLocation>/Sales/Q1\xED\xA0\x80</storageLocation>"
       "</reportMetadata></reportMetadatas></reportListResponse>",
       [&] { return history->getHistory(); }},
      {"getComments",
       "body:<commentTreeResponse><returnCode>0</returnCode><commentTree><threads><comments>"
       "<commentId>7</commentId><text>tr\xC0\xAFs</text></comments></threads></commentTree>"
       "</commentTreeResponse>",
       [&] { return comments->getComments(); }},
      // A status that states no return code, or none that reads as a number, says
      // nothing of success: the change may never have been made.
      {"addToHistory", "body:<commonResponse><message>added</message></commonResponse>",
       [&] { return history->addToHistory(sales->reports.get()->at(1)); }},
      {"addToHistory", "body:<commonResponse><returnCode>done</returnCode></commonResponse>",
       [&] { return history->addToHistory(sales->reports.get()->at(1)); }},
      {"removeComment", "body:<commonResponse><message>removed</message></commonResponse>",
       [&] { return comments->removeComment(draft(1)); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.route) + " " + row.misbehaviour);
    server->misbehave(row.route, *sampleserver::Misbehaviour::parse(row.misbehaviour));
    auto voucher = row.start();
    EXPECT_EQ(eventsOf(voucher), 1);
    EXPECT_EQ(voucher->getType(), Voucher::WARNING);
    ASSERT_TRUE(voucher->getWarning());
    EXPECT_EQ(voucher->getWarning()->getWarningType(), TransportWarning::INVALID_MEDIA);
    EXPECT_EQ(voucher->getWarning()->getLevel(), vorn::WarningLevel::SEVERE_FAILURE);
    server->behaveEverywhere();
    EXPECT_EQ(sales->reports.get(), reportList);
    EXPECT_TRUE(sales->isExpanded.get());
    const auto now = history->getRootHistoryFolder()->reports.get();
    EXPECT_EQ(now ? now->size() : 0, historyLength);
    EXPECT_EQ(added->commentId.get(), 0);
  }
  EXPECT_EQ(folders()->getCurrentNumberOfReportsInCacheFolderTree(), 2);
  // Nor did any of them reach the files: the next start reads the tree as it was.
  const auto locations = reportLocations(sales);
  restart();
  EXPECT_EQ(reportLocations(folders()->getFolderIndex().at("/Sales")), locations);
}

}  // namespace
}  // namespace librarytest
