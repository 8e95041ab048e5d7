// The history and the comments of a report through the sample server.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "server/Misbehaviour.h"
#include "transport/library/LibraryFixture.h"
#include "transport/reports/ReportManager.h"

namespace librarytest {
namespace {

using namespace transport;

std::shared_ptr<Report> reportAt(const std::shared_ptr<Folder>& folder, std::size_t index) {
  return folder->reports.get()->at(index);
}

std::string contentsOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

TEST_F(LibrarySession, HistoryFollowsAddsRemovalsAndClearsOnTheServer) {
  connect();
  auto history = depot->getHistoryManager(connection);
  auto read = history->getHistory();
  expectFulfilled(read);
  auto folder = history->getRootHistoryFolder();
  EXPECT_EQ(read->getRequestedResource(), folder);
  const std::vector<std::string> before = server->history("ann");
  EXPECT_EQ(reportLocations(folder), before);

  fetch("");
  auto sales = fetch("/Sales");
  auto q1 = reportAt(sales, 0);
  auto q2 = reportAt(sales, 1);
  expectFulfilled(history->addToHistory(q2));
  expectFulfilled(history->addToHistory(q1));
  EXPECT_EQ(server->history("ann").front(), "/Sales/Q1");
  EXPECT_EQ(folder->reports.get()->at(0), q1);
  EXPECT_EQ(folder->reports.get()->at(1), q2);
  EXPECT_TRUE(history->isReportInHistory(q1));
  // Viewed again, a report moves to the front and is held once.
  const auto length = folder->reports.get()->size();
  expectFulfilled(history->addToHistory(q2));
  EXPECT_EQ(folder->reports.get()->size(), length);
  EXPECT_EQ(folder->reports.get()->at(0), q2);

  expectFulfilled(history->removeFromHistory(q2));
  EXPECT_FALSE(history->isReportInHistory(q2));
  EXPECT_EQ(server->history("ann").front(), "/Sales/Q1");

  const auto list = folder->reports.get();
  expectFulfilled(history->clearHistory());
  EXPECT_EQ(folder->reports.get(), list);
  EXPECT_TRUE(list->empty());
  EXPECT_TRUE(server->history("ann").empty());

  // Refused before anything is sent: a report of no connection, a zombie.
  auto stray = Report::create();
  EXPECT_EQ(history->addToHistory(stray)->getWarning()->getWarningType(), TransportWarning::INVALID_ARGUMENTS);
  EXPECT_EQ(history->addToHistory(nullptr)->getType(), Voucher::WARNING);
}

TEST_F(LibrarySession, AnAttachmentNamedToClimbOutLandsInsideTheReportsFolder) {
  connect();
  fetch("");
  auto sales = fetch("/Sales");
  auto q1 = reportAt(sales, 0);
  const int id = server->addCommentWithAttachment("/Sales/Q1", "see the file", "../../x", "attached bytes");
  ASSERT_GT(id, 0);
  auto comments = reports()->getCommentManager(q1);
  ASSERT_TRUE(comments);
  EXPECT_EQ(reports()->getCommentManager(q1), comments);
  auto read = comments->getComments();
  expectFulfilled(read);
  auto tree = std::dynamic_pointer_cast<CommentTree>(read->getRequestedResource());
  ASSERT_TRUE(tree && tree->threads.get());
  std::shared_ptr<CommentAttachmentInfo> info;
  for (const auto& thread : *tree->threads.get())
    for (const auto& comment : *thread->comments.get()) {
      if (comment->commentId.get() != id) continue;
      EXPECT_EQ(thread->threadId.get(), id);
      info = comment->infos.get()->at(0);
    }
  ASSERT_TRUE(info);
  EXPECT_EQ(*info->name.get(), "../../x");
  EXPECT_FALSE(comments->isCommentAttachmentDownloaded(info));

  // A body cut short never counts as downloaded.
  server->misbehave("files", *sampleserver::Misbehaviour::parse("cut:4"));
  auto cut = comments->getCommentAttachment(info);
  ASSERT_TRUE(finish(cut));
  EXPECT_EQ(cut->getType(), Voucher::WARNING);
  EXPECT_FALSE(comments->isCommentAttachmentDownloaded(info));
  server->behaveEverywhere();

  auto download = comments->getCommentAttachment(info);
  expectFulfilled(download);
  auto location = std::dynamic_pointer_cast<FileLocation>(download->getRequestedResource());
  ASSERT_TRUE(location);
  const std::filesystem::path file = *location->path.get();
  const std::filesystem::path reportFolder = root / "cache" / "reports" / *q1->uuid.get();
  EXPECT_EQ(file, reportFolder / "attachments" / std::to_string(id) / "1" / ".._.._x");
  EXPECT_EQ(contentsOf(file), "attached bytes");
  // Asked again, it comes from the cache at once, without a request.
  const auto exchanges = server->log().size();
  auto cached = comments->getCommentAttachment(info);
  EXPECT_EQ(cached->getType(), Voucher::FULFILLED);
  EXPECT_EQ(*std::dynamic_pointer_cast<FileLocation>(cached->getRequestedResource())->path.get(), file.string());
  EXPECT_EQ(server->log().size(), exchanges);
}

TEST_F(LibrarySession, ACommentIsAddedWithItsAttachmentRepliedToEditedAndRemoved) {
  connect();
  fetch("");
  auto q1 = reportAt(fetch("/Sales"), 0);
  auto comments = reports()->getCommentManager(q1);
  const std::filesystem::path attached = root / "notes.txt";
  std::ofstream(attached) << "twelve bytes";

  auto comment = Comment::create();
  comment->author = vorn::makeText("ann");
  comment->subject = vorn::makeText("Totals");
  comment->text = vorn::makeText("first");
  auto attachment = CommentAttachment::create();
  attachment->name = vorn::makeText("notes.txt");
  auto data = FileData::create();
  data->path = vorn::makeText(attached.string());
  attachment->data = data;
  attachment->size = 1;
  comment->attachments = vorn::MonitoredVector<std::shared_ptr<CommentAttachment>>::create({attachment});
  EXPECT_TRUE(comments->hasAttachment(comment));
  EXPECT_EQ(attachment->size.get(), 16);  // the base64 length of twelve bytes

  auto added = comments->addComment(comment);
  expectFulfilled(added);
  EXPECT_EQ(added->getRequestedResource(), comment);
  EXPECT_GT(comment->commentId.get(), 0);
  ASSERT_TRUE(comment->infos.get() && !comment->infos.get()->empty());
  EXPECT_EQ(comment->infos.get()->at(0)->comment.get(), comment);
  EXPECT_EQ(server->commentTexts("/Sales/Q1").back(), "first");

  auto reply = Comment::create();
  reply->author = vorn::makeText("ann");
  reply->subject = vorn::makeText("Totals");
  reply->text = vorn::makeText("second");
  expectFulfilled(comments->replyToComment(comment, reply));
  EXPECT_EQ(reply->parentId.get(), comment->commentId.get());

  comment->text = vorn::makeText("first, edited");
  expectFulfilled(comments->editComment(comment));
  EXPECT_EQ(*comment->text.get(), "first, edited");

  auto removed = comments->removeComment(reply);
  expectFulfilled(removed);
  EXPECT_FALSE(removed->getRequestedResource());
  auto again = comments->removeComment(reply);
  ASSERT_TRUE(finish(again));
  EXPECT_EQ(again->getType(), Voucher::WARNING);

  // Refusals come back at once, without a request.
  const auto sent = server->log().size();
  auto refused = comments->addComment(nullptr);
  EXPECT_EQ(refused->getWarning()->getWarningType(), TransportWarning::INVALID_ARGUMENTS);
  EXPECT_EQ(refused->getWarning()->getLevel(), vorn::WarningLevel::FAILURE);
  auto incomplete = Comment::create();
  EXPECT_EQ(comments->addComment(incomplete)->getWarning()->getLevel(), vorn::WarningLevel::FAILURE);
  EXPECT_EQ(server->log().size(), sent);
}

}  // namespace
}  // namespace librarytest
