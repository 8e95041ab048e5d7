// The merge of one server listing into a local folder, on the report manager of a real
// connection.
#include <gtest/gtest.h>

#include "transport/library/LibraryFixture.h"
#include "transport/reports/ReportManager.h"

namespace librarytest {
namespace {

using namespace transport;
using Metadatas = AbstractCollectionManager::ReportMetadatas;
using FolderMetadatas = AbstractCollectionManager::FolderMetadatas;

/// Records the reports it hears of.
class Recorder : public AbstractCollectionManager {
public:
  std::vector<std::shared_ptr<Report>> removed;
  void collectionItemRemoved(std::shared_ptr<Report> report, std::shared_ptr<ReportManager>) override {
    removed.push_back(report);
  }
  void collectionItemAdded(std::shared_ptr<Report>, std::shared_ptr<ReportManager>) override {}
};

std::shared_ptr<Metadatas> listed(const std::vector<std::string>& locations) {
  auto list = std::make_shared<Metadatas>();
  for (const auto& location : locations) {
    auto meta = ReportMetadata::create();
    meta->location = vorn::makeText(location);
    list->push_back(meta);
  }
  return list;
}

std::shared_ptr<FolderMetadatas> folderList(const std::vector<std::string>& ids) {
  auto list = std::make_shared<FolderMetadatas>();
  for (const auto& id : ids) {
    auto meta = FolderMetadata::create();
    meta->resourceId = vorn::makeText(id);
    list->push_back(meta);
  }
  return list;
}

class Reconcile : public LibrarySession {
protected:
  void SetUp() override {
    LibrarySession::SetUp();
    connect();
    manager = reports();
    folder = Folder::create();
  }
  void merge(const std::vector<std::string>& locations) {
    AbstractCollectionManager::reconcileReports(folder, listed(locations), manager, recorder);
  }

  std::shared_ptr<ReportManager> manager;
  std::shared_ptr<Folder> folder;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(Reconcile, ReportsKeepTheirObjectsAndTheListKeepsItsOrderUnlessTheSetChanged) {
  merge({"/a", "/b", "/c"});
  const auto list = folder->reports.get();
  const auto a = list->at(0);
  const auto oldMeta = a->meta.get();
  EXPECT_EQ(a->connection.get(), connection);
  EXPECT_EQ(manager->getReportForLocation(vorn::makeText("/a"), false), a);

  merge({"/c", "/a", "/b"});  // the same set in a new order
  EXPECT_EQ(folder->reports.get(), list);
  EXPECT_EQ(reportLocations(folder), (std::vector<std::string>{"/a", "/b", "/c"}));
  EXPECT_NE(a->meta.get(), oldMeta);

  merge({"/c", "/d", "/a", "/b"});  // one more: the server's order, the same objects
  EXPECT_NE(folder->reports.get(), list);
  EXPECT_EQ(reportLocations(folder), (std::vector<std::string>{"/c", "/d", "/a", "/b"}));
  EXPECT_EQ(folder->reports.get()->at(2), a);
  EXPECT_TRUE(recorder->removed.empty());

  merge({"/c", "/d", "/b"});  // one dropped: heard of once, as the canonical object
  ASSERT_EQ(recorder->removed.size(), 1u);
  EXPECT_EQ(recorder->removed[0], a);
  EXPECT_EQ(reportLocations(folder), (std::vector<std::string>{"/c", "/d", "/b"}));

  // A zombie that the server still lists counts as added, so the list is rebuilt.
  folder->reports.get()->at(0)->isZombie = true;
  const auto beforeZombie = folder->reports.get();
  merge({"/c", "/d", "/b"});
  EXPECT_NE(folder->reports.get(), beforeZombie);
  EXPECT_EQ(reportLocations(folder).size(), 3u);

  recorder->removed.clear();
  AbstractCollectionManager::reconcileReports(folder, nullptr, manager, recorder);
  EXPECT_FALSE(folder->reports.get());
  EXPECT_EQ(recorder->removed.size(), 2u);  // the zombie is not counted as present
}

TEST_F(Reconcile, SubFoldersMoveWithTheirObjectsAndAMovedEntryStaysIndexed) {
  AbstractCollectionManager::FolderIndex index;
  auto root = Folder::create();
  root->depth = 0;
  root->connection = connection;
  AbstractCollectionManager::reconcileSubFolders(root, folderList({"/A", "/B"}), index);
  auto a = index.at("/A");
  auto b = index.at("/B");
  EXPECT_EQ(a->depth.get(), 1);
  EXPECT_EQ(a->connection.get(), connection);
  EXPECT_FALSE(a->isExpanded.get());
  AbstractCollectionManager::reconcileSubFolders(a, folderList({"/A/X"}), index);
  auto x = index.at("/A/X");
  AbstractCollectionManager::reconcileSubFolders(x, folderList({"/A/X/Y"}), index);

  // Three levels deep, one visit stamps four folders.
  AbstractCollectionManager::updateFolderLastVisitedTime(index.at("/A/X/Y"), 7);
  for (const auto& stamped : {index.at("/A/X/Y"), x, a, root}) EXPECT_EQ(stamped->lastVisited.get(), 7);
  EXPECT_NE(b->lastVisited.get(), 7);

  // X is listed under B now; A's next answer must not take it out of the index.
  AbstractCollectionManager::reconcileSubFolders(b, folderList({"/A/X"}), index);
  EXPECT_EQ(index.at("/A/X"), x);
  EXPECT_EQ(x->parent.get(), b);
  EXPECT_EQ(x->depth.get(), 2);
  AbstractCollectionManager::reconcileSubFolders(a, folderList({}), index);
  EXPECT_EQ(index.at("/A/X"), x);
  EXPECT_FALSE(a->folders.get());

  // A folder that would become its own ancestor gets a folder of its own instead.
  AbstractCollectionManager::reconcileSubFolders(index.at("/A/X/Y"), folderList({"/B"}), index);
  auto listedB = index.at("/A/X/Y")->folders.get()->at(0);
  EXPECT_NE(listedB, b);
  EXPECT_EQ(index.at("/B"), b);
  EXPECT_EQ(b->parent.get(), root);

  // An empty answer takes every sub-folder out of the index.
  AbstractCollectionManager::reconcileSubFolders(root, nullptr, index);
  EXPECT_FALSE(index.contains("/A"));
  EXPECT_FALSE(index.contains("/B"));
  EXPECT_FALSE(root->folders.get());
}

}  // namespace
}  // namespace librarytest
