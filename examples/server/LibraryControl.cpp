// What tests and the command line change in the library's content while the server
// runs: a generated tree deep and wide enough to prune, folders moved or listed twice,
// comments with hostile attachments.
#include <algorithm>
#include <deque>
#include <mutex>

#include "server/ReportServer.h"
#include "server/State.h"

namespace sampleserver {

namespace {

constexpr const char* GENERATED_ROOT = "/Generated";
constexpr const char* GENERATED_TYPE = "report";
constexpr const char* COMMENT_SUBJECT = "Attachment";
constexpr const char* ATTACHMENTS_URL = "/files/attachments/";

void dropGenerated(Catalog& catalog) {
  // Searching backwards from position 0 can only match at the start, so this is a prefix test.
  auto generated = [](const std::string& location) { return location.rfind(GENERATED_ROOT, 0) == 0; };
  std::erase_if(catalog.folders, [&](const auto& entry) { return generated(entry.first); });
  std::erase_if(catalog.reports, [&](const auto& entry) { return generated(entry.first); });
  // The folders that remain also lose their links to the generated ones, or a second
  // `generateTree` would list the root twice.
  for (auto& [location, folder] : catalog.folders) std::erase_if(folder.folders, generated);
}

}  // namespace

// Replaces any earlier generated tree and returns the folder locations in the order they were
// made. The generated root counts as one of `folders`, so 1 makes the root alone.
std::vector<std::string> ReportServer::generateTree(int folders, int reports) {
  std::lock_guard lock(state().mutex);
  Catalog& catalog = state().catalog;
  dropGenerated(catalog);
  std::vector<std::string> made;
  // Zero or less therefore just removes the earlier tree.
  if (folders <= 0) return made;
  catalog.folders[catalog.rootFolder].folders.push_back(GENERATED_ROOT);
  catalog.folders[GENERATED_ROOT] = Folder{GENERATED_ROOT, "Generated", "", "Folder", {}, {}};
  made.push_back(GENERATED_ROOT);
  // Breadth first: each folder in turn takes the next children until all are made.
  for (std::size_t parent = 0; static_cast<int>(made.size()) < folders; ++parent) {
    // `made` is both the result and the queue of parents. Were the fan-out 2, four folders would
    // be the root, F1 and F2 below it, and F3 below F1. Both loops test the total, so the last
    // parent may get fewer children.
    for (int child = 0; child < GENERATED_FAN_OUT && static_cast<int>(made.size()) < folders; ++child) {
      // Numbered by the folders made so far, so the name is unique across the whole tree.
      std::string name = "F" + std::to_string(made.size());
      std::string location = made[parent] + "/" + name;
      catalog.folders[location] = Folder{location, name, "", "Folder", {}, {}};
      catalog.folders[made[parent]].folders.push_back(location);
      made.push_back(location);
    }
  }
  for (int index = 0; index < reports; ++index) {
    // Reports are dealt out in turn: with three folders and five reports, the first folder gets r0
    // and r3, the second r1 and r4, the third r2.
    Folder& folder = catalog.folders[made[static_cast<std::size_t>(index) % made.size()]];
    Report report;
    report.shortName = "r" + std::to_string(index);
    report.location = folder.location + "/" + report.shortName;
    report.displayName = "Generated report " + std::to_string(index);
    report.guid = "guid-generated-" + std::to_string(index);
    report.type = GENERATED_TYPE;
    report.version = 1;
    folder.reports.push_back(report.location);
    // Stored last, because the move leaves `report` without a usable location.
    catalog.reports[report.location] = std::move(report);
  }
  return made;
}

bool ReportServer::moveFolder(const std::string& location, const std::string& newParent) {
  std::lock_guard lock(state().mutex);
  Catalog& catalog = state().catalog;
  // Both are checked before `operator[]` is used, which would otherwise create an empty folder
  // under an unknown location.
  if (!catalog.folders.contains(location) || !catalog.folders.contains(newParent)) return false;
  // Taken out of every folder that lists it, so a folder linked in several places ends up under
  // the new parent alone. Its location string does not change, nor do those of the folders below
  // it.
  for (auto& [key, folder] : catalog.folders) std::erase(folder.folders, location);
  catalog.folders[newParent].folders.push_back(location);
  return true;
}

bool ReportServer::linkFolder(const std::string& parent, const std::string& child) {
  std::lock_guard lock(state().mutex);
  Catalog& catalog = state().catalog;
  if (!catalog.folders.contains(parent) || !catalog.folders.contains(child)) return false;
  // No check for an existing link: linking the same child twice lists it twice.
  catalog.folders[parent].folders.push_back(child);
  return true;
}

bool ReportServer::listReport(const std::string& folder, const std::string& location, bool listed) {
  std::lock_guard lock(state().mutex);
  Catalog& catalog = state().catalog;
  if (!catalog.folders.contains(folder) || !catalog.reports.contains(location)) return false;
  auto& reports = catalog.folders[folder].reports;
  // Listing adds one more entry at each call, while unlisting removes all of them from this
  // folder. The report itself stays in the catalog either way.
  if (listed)
    reports.push_back(location);
  else
    std::erase(reports, location);
  return true;
}

int ReportServer::addCommentWithAttachment(const std::string& location, const std::string& text,
                                           const std::string& attachmentName, const std::string& content) {
  std::lock_guard lock(state().mutex);
  Catalog& catalog = state().catalog;
  const Report* report = catalog.findReport(location);
  // 0 tells the caller that no comment was made.
  if (!report) return 0;
  Comment comment;
  comment.id = ++state().nextCommentId;
  comment.author = "ann";
  comment.subject = COMMENT_SUBJECT;
  comment.text = text;
  // Served under a path of the server's own choosing; only the name is hostile.
  std::string path = ATTACHMENTS_URL + std::to_string(comment.id) + "/file";
  catalog.files[path] = content;
  comment.attachments.push_back({attachmentName, path});
  // Each call opens a thread of its own, with an empty DUID, instead of joining an existing one.
  catalog.threads.push_back(Thread{report->guid, "", COMMENT_SUBJECT, {comment}});
  return comment.id;
}

void ReportServer::answerCommentRemovalsWith(std::optional<int> code) {
  std::lock_guard lock(state().mutex);
  // While a code is set, the removal route answers with it and removes nothing; an empty optional
  // brings back normal removal.
  state().commentRemovalCode = code;
}

std::vector<std::string> ReportServer::history(const std::string& user) const {
  std::lock_guard lock(state().mutex);
  // Looked up with `find`, so asking about an unknown user does not create a history for them.
  auto found = state().catalog.history.find(user);
  return found == state().catalog.history.end() ? std::vector<std::string>{} : found->second;
}

std::vector<std::string> ReportServer::commentTexts(const std::string& location) const {
  std::lock_guard lock(state().mutex);
  std::vector<std::string> texts;
  const Report* report = state().catalog.findReport(location);
  if (!report) return texts;
  // Texts come in thread order, then in comment order within each thread, not sorted by id.
  for (const Thread& thread : state().catalog.threads)
    if (thread.guid == report->guid)
      for (const Comment& comment : thread.comments) texts.push_back(comment.text);
  return texts;
}

}  // namespace sampleserver
