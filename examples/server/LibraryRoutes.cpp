// The library: folder content, favorites and their groups, history, collections and
// comments. Favorites and history belong to the session's user.
#include <algorithm>
#include <cctype>

#include <pugixml.hpp>

#include "server/RawRequest.h"
#include "server/State.h"
#include "server/WireForms.h"

namespace sampleserver {
namespace {

constexpr int COLLECTIONS_FROM = 7;
constexpr int COMMENT_CHANGES_FROM = 3;
// From this version on, the flat favorites list honors a location and writes a count with each
// report.
constexpr int FAVORITE_COUNT_FROM = 7;
// Only the prefix for groups made at the top level. The root group itself is kept under the empty
// string, not under this path.
constexpr const char* FAVORITES_ROOT = "/Favorites";
constexpr const char* ATTACHMENTS_PATH = "/files/attachments/";
constexpr const char* REPORT_LEVEL_DUID = "-1";

using Groups = std::map<std::string, Folder>;

// A file name as one segment of a URL path: every byte but the unreserved ones
// percent-encoded, so that a blank, "?", "#" or "%" in the name stays part of it, and the
// dot of a name "." as well, which an address would read as a step in the path. The
// files route matches the path as it travels, so the file is kept under this form too.
std::string pathSegment(const std::string& name) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  // Only the name that is a single dot needs this; in longer names the dot passes as an unreserved
  // byte. The name ".." is refused by `writeComment` before it gets here.
  if (name == ".") return "%2E";
  std::string out;
  for (char c : name) {
    // `isalnum` is undefined for negative values, which a plain `char` above 0x7F can have.
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
      continue;
    }
    out += '%';
    // The high four bits give the first digit and the low four the second: a blank, 0x20, becomes
    // "%20", so "a b.txt" turns into "a%20b.txt".
    out += HEX[byte >> 4U];
    out += HEX[byte & 0xFU];
  }
  return out;
}

Reply folderNotFound() { return xmlReply(wire::status(RC_FAILED, "folder_not_found")); }
Reply success() { return xmlReply(wire::status(0)); }

// Creates the user's favorites on first use, so the root group under "" exists for every handler
// that calls this. Needs a session: `call.session` is read without a check.
Groups& favoritesOf(State& state, const Call& call) {
  Groups& groups = state.catalog.favorites[call.session->user];
  Folder& root = groups[""];
  // An empty type marks a root that `operator[]` has just created.
  if (root.type.empty()) root.type = "FavoritesFolder";
  return groups;
}

// A folder's listing: its sub-folders from `folders`, its reports from the catalog.
Reply listing(State& state, const Folder& folder, const std::map<std::string, Folder>& folders, int version) {
  pugi::xml_document answer;
  pugi::xml_node root = wire::startAnswer(answer, "folderContentResponse");
  pugi::xml_node subFolders = root.append_child("folderMetadatas");
  for (const std::string& location : folder.folders) {
    // A location that the map does not hold is left out of the answer without an error; the same
    // goes for reports missing from the catalog. Only direct children are listed, so a folder
    // linked into a cycle does not loop here.
    auto found = folders.find(location);
    if (found != folders.end()) wire::folderMetadata(subFolders, found->second, version);
  }
  pugi::xml_node reports = root.append_child("reportMetadatas");
  for (const std::string& location : folder.reports)
    if (const Report* report = state.catalog.findReport(location)) wire::reportMetadata(reports, *report, version);
  return xmlReply(wire::text(answer));
}

Reply folderContent(State& state, const Call& call) {
  std::string location = call.parameter("location");
  // The client names the root folder by the empty location.
  if (location.empty()) location = state.catalog.rootFolder;
  // Library folders come before collections, so a location present in both shows the folder. Each
  // listing resolves its sub-folders in the map where the folder was found.
  if (auto found = state.catalog.folders.find(location); found != state.catalog.folders.end())
    return listing(state, found->second, state.catalog.folders, call.version);
  if (auto found = state.catalog.collections.find(location); found != state.catalog.collections.end())
    return listing(state, found->second, state.catalog.collections, call.version);
  return folderNotFound();
}

Reply favorites(State& state, const Call& call) {
  Groups& groups = favoritesOf(state, call);
  std::string location = call.parameter("location");
  // An empty location finds the root group, which `favoritesOf` has made sure of. Collections are
  // tried only when the user has no such group.
  if (auto found = groups.find(location); found != groups.end())
    return listing(state, found->second, groups, call.version);
  if (auto found = state.catalog.collections.find(location); found != state.catalog.collections.end())
    return listing(state, found->second, state.catalog.collections, call.version);
  return folderNotFound();
}

Reply flatFavorites(State& state, const Call& call) {
  Groups& groups = favoritesOf(state, call);
  std::vector<const Folder*> listed;
  std::string location = call.parameter("location");
  // Below that version the location is ignored and the reports of all groups are listed.
  if (call.version >= FAVORITE_COUNT_FROM && !location.empty()) {
    auto found = groups.find(location);
    if (found != groups.end()) {
      listed.push_back(&found->second);
    } else if (auto collection = state.catalog.collections.find(location);
               collection != state.catalog.collections.end()) {
      listed.push_back(&collection->second);
    } else {
      // A collection or group that is gone: the client takes code 2 for "no longer there".
      return xmlReply(wire::status(RC_NOT_FOUND, "folder_not_found", "no such folder"));
    }
  } else {
    // The map is ordered by key, so the root group "" comes first and its reports lead the list.
    for (const auto& [key, group] : groups) listed.push_back(&group);
  }
  // Counted over all the user's groups, even when only one is listed: a report in the root and in
  // one group has count 2.
  std::map<std::string, int> counts;
  for (const auto& [key, group] : groups)
    for (const std::string& report : group.reports) ++counts[report];
  pugi::xml_document answer;
  pugi::xml_node list = wire::startAnswer(answer, "flatFavoritesListResponse").append_child("flatFavoritesList");
  std::vector<std::string> written;
  for (const Folder* group : listed)
    for (const std::string& report : group->reports) {
      // A report in several listed groups is written once, at its first place.
      if (std::find(written.begin(), written.end(), report) != written.end()) continue;
      written.push_back(report);
      pugi::xml_node item = list.append_child("favorite");
      // For a report of a collection that is in none of the user's groups, `operator[]` supplies
      // 0.
      if (call.version >= FAVORITE_COUNT_FROM) item.append_attribute("count").set_value(counts[report]);
      item.text().set(report.c_str());
    }
  return xmlReply(wire::text(answer));
}

Folder* groupOf(Groups& groups, const std::string& location) {
  auto found = groups.find(location);
  // The pointer leads into the map and stays valid while other groups are added, but not once this
  // group is erased.
  return found == groups.end() ? nullptr : &found->second;
}

void removeFrom(std::vector<std::string>& list, const std::string& value) {
  list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

// Serves both adding routes; they differ only in whether `favoriteLocation` names a report of the
// group.
Reply addFavorite(State& state, const Call& call) {
  Folder* group = groupOf(favoritesOf(state, call), call.parameter("targetLocation"));
  if (!group) return folderNotFound();
  std::string location = call.parameter("location");
  if (!state.catalog.findReport(location)) return xmlReply(wire::status(RC_NOT_FOUND, "", "no such report"));
  auto& reports = group->reports;
  // A report already in the group keeps its place, even when another position is asked for, and
  // the call still succeeds.
  if (std::find(reports.begin(), reports.end(), location) != reports.end()) return success();
  auto before = std::find(reports.begin(), reports.end(), call.parameter("favoriteLocation"));
  // With reports a and c, adding b before c gives a, b, c. When `favoriteLocation` is not in the
  // group, `before` is the end and the report is appended.
  reports.insert(before, location);
  return success();
}

Reply removeFavorite(State& state, const Call& call) {
  Folder* group = groupOf(favoritesOf(state, call), call.parameter("targetLocation"));
  if (!group) return folderNotFound();
  auto& reports = group->reports;
  size_t before = reports.size();
  removeFrom(reports, call.parameter("location"));
  // An unchanged size is the only sign that nothing matched, as `removeFrom` reports nothing
  // itself.
  return reports.size() == before ? xmlReply(wire::status(RC_NOT_FOUND, "", "not a favorite")) : success();
}

Reply findAndRemoveFavorite(State& state, const Call& call) {
  bool removed = false;
  // Goes through the root and every group, and one removal anywhere is enough for success.
  for (auto& [key, group] : favoritesOf(state, call)) {
    size_t before = group.reports.size();
    removeFrom(group.reports, call.parameter("location"));
    removed = removed || group.reports.size() != before;
  }
  return removed ? success() : xmlReply(wire::status(RC_NOT_FOUND, "", "not a favorite"));
}

Reply clearFavorites(State& state, const Call& call) {
  Folder* group = groupOf(favoritesOf(state, call), call.parameter("location"));
  if (!group) return folderNotFound();
  // Only this group's own reports go; its sub-groups and their reports stay.
  group->reports.clear();
  return success();
}

Reply createGroup(State& state, const Call& call) {
  Groups& groups = favoritesOf(state, call);
  std::string parentLocation = call.parameter("location");
  std::string name = call.parameter("name");
  Folder* parent = groupOf(groups, parentLocation);
  if (!parent) return folderNotFound();
  // A slash in the name would read as a further level of the location.
  if (name.empty() || name.find('/') != std::string::npos) return badRequest();
  // "Sales" at the root becomes "/Favorites/Sales", and "North" inside that becomes
  // "/Favorites/Sales/North".
  std::string location = (parentLocation.empty() ? std::string(FAVORITES_ROOT) : parentLocation) + "/" + name;
  if (groups.count(location)) return xmlReply(wire::status(RC_FAILED, "folder_already_exists"));
  parent->folders.push_back(location);
  // The parent was checked and linked through a pointer first; inserting into a `std::map` does
  // not move its other entries.
  groups[location] = Folder{location, name, "", "FavoritesGroup", {}, {}};
  // The new group's location travels in the status message.
  return xmlReply(wire::status(0, "", location));
}

Reply deleteGroup(State& state, const Call& call) {
  Groups& groups = favoritesOf(state, call);
  std::string location = call.parameter("location");
  // The root group has the empty location and cannot be deleted.
  if (location.empty() || !groups.count(location)) return folderNotFound();
  // The group goes with every group below it.
  std::vector<std::string> doomed{location};
  // Walked by index because the list grows on the way: each group appends its children, which are
  // visited in turn. An entry that `operator[]` creates for a missing child is erased with the
  // others below.
  for (size_t i = 0; i < doomed.size(); ++i)
    for (const std::string& child : groups[doomed[i]].folders) doomed.push_back(child);
  for (const std::string& gone : doomed) groups.erase(gone);
  // Only the top group needs unlinking, since the links to those below it went away with their own
  // parents.
  for (auto& [key, group] : groups) removeFrom(group.folders, location);
  return success();
}

// A renamed group moves to the location its new name gives, under the same parent; the
// new location travels in the status message.
Reply renameGroup(State& state, const Call& call) {
  Groups& groups = favoritesOf(state, call);
  const std::string location = call.parameter("location");
  const std::string name = call.parameter("name");
  Folder* group = groupOf(groups, location);
  if (!group || location.empty()) return folderNotFound();
  if (name.empty() || name.find('/') != std::string::npos) return badRequest();
  // Everything up to and including the last slash is kept: "/Favorites/Sales/North" renamed to
  // "South" gives "/Favorites/Sales/South".
  const std::string moved = location.substr(0, location.rfind('/') + 1) + name;
  // Renaming a group to the name it already has is no conflict and succeeds.
  if (moved != location && groups.count(moved)) return xmlReply(wire::status(RC_FAILED, "folder_already_exists"));
  // Copied before the erase, after which `group` no longer points to anything. Sub-groups keep
  // their own locations, and the copied list still leads to them.
  Folder renamed = *group;
  renamed.name = name;
  renamed.location = moved;
  groups.erase(location);
  groups[moved] = std::move(renamed);
  // Replaced in place, so the group keeps its position among its siblings.
  for (auto& [key, parent] : groups) std::replace(parent.folders.begin(), parent.folders.end(), location, moved);
  return xmlReply(wire::status(0, "", moved));
}

Reply addToHistory(State& state, const Call& call) {
  std::string location = call.parameter("location");
  if (!state.catalog.findReport(location)) return xmlReply(wire::status(RC_NOT_FOUND, "", "no such report"));
  auto& history = state.catalog.history[call.session->user];
  // Removed before it is inserted at the front, so each report appears once, newest first: adding
  // b to a, b gives b, a.
  removeFrom(history, location);
  history.insert(history.begin(), location);
  return success();
}

Reply clearHistory(State& state, const Call& call) {
  state.catalog.history[call.session->user].clear();
  return success();
}

Reply getHistory(State& state, const Call& call) {
  pugi::xml_document answer;
  pugi::xml_node list = wire::startAnswer(answer, "reportListResponse").append_child("reportMetadatas");
  // A report that has left the catalog is skipped in the answer, but its entry stays in the
  // history.
  for (const std::string& location : state.catalog.history[call.session->user])
    if (const Report* report = state.catalog.findReport(location)) wire::reportMetadata(list, *report, call.version);
  return xmlReply(wire::text(answer));
}

Reply removeFromHistory(State& state, const Call& call) {
  auto& history = state.catalog.history[call.session->user];
  size_t before = history.size();
  removeFrom(history, call.parameter("location"));
  return history.size() == before ? xmlReply(wire::status(RC_NOT_FOUND, "", "not in the history")) : success();
}

Reply collections(State& state, const Call& call) {
  // A folder made up for this answer and never stored, so that the top collections go through the
  // same listing code as any other folder.
  Folder top{"", "", "", "Folder", state.catalog.collectionRoots, {}};
  return listing(state, top, state.catalog.collections, call.version);
}

Reply commentsOf(State& state, const Call& call) {
  std::string guid = call.parameter("GUID");
  std::string duid = call.parameter("DUID");
  // The location is only a fallback; a GUID that was sent wins over it.
  if (guid.empty())
    if (const Report* report = state.catalog.findReport(call.parameter("location"))) guid = report->guid;
  // At least one of the two must be known. A DUID alone is searched for across the threads of all
  // reports.
  if (guid.empty() && duid.empty()) return badRequest();
  // "-1", or the report's own GUID, asks for the report as a whole: every thread of it.
  if (duid == REPORT_LEVEL_DUID || duid == guid) duid.clear();
  std::vector<const Thread*> threads;
  // An empty value places no condition: GUID "g1" with DUID "-1" gives every thread of g1, while
  // "g1" with "K5" gives only its threads on K5.
  for (const Thread& thread : state.catalog.threads)
    if ((guid.empty() || thread.guid == guid) && (duid.empty() || thread.duid == duid)) threads.push_back(&thread);
  pugi::xml_document answer;
  wire::commentTree(wire::startAnswer(answer, "commentTreeResponse"), guid, threads, false, call.version);
  return xmlReply(wire::text(answer));
}

// `owner` is written only on a hit, so a caller has to set its pointer to null beforehand to
// recognize a miss.
Comment* findComment(State& state, int id, Thread** owner = nullptr) {
  for (Thread& thread : state.catalog.threads)
    for (Comment& comment : thread.comments)
      if (comment.id == id) {
        if (owner) *owner = &thread;
        return &comment;
      }
  return nullptr;
}

Reply commentReply(const Comment& comment, int version) {
  pugi::xml_document answer;
  wire::comment(wire::startAnswer(answer, "commentResponse"), comment, version);
  return xmlReply(wire::text(answer));
}

// Adding and editing share the body "addCommentRequest"; an edit names the comment by id.
Reply writeComment(State& state, const Call& call, bool edit) {
  // The strings read from the nodes belong to this document, so it has to outlive every use of
  // them below.
  pugi::xml_document body;
  // A subject or text of blanks alone is the user's text as well.
  pugi::xml_node request = body.load_string(call.body.c_str(), pugi::parse_default | pugi::parse_ws_pcdata)
                               ? body.child("addCommentRequest")
                               : pugi::xml_node();
  pugi::xml_node sent = request.child("comment");
  // pugixml lets an empty node be queried and returns another empty one. A body that does not
  // parse, a different root element and a missing comment therefore all end here.
  if (!sent) return badRequest();
  if (edit) {
    Comment* comment = findComment(state, sent.child("id").text().as_int());
    if (!comment) return xmlReply(wire::status(RC_NOT_FOUND, "", "no such comment"));
    // An edit changes the subject and the text only; author, date, thread and attachments stay as
    // they were.
    comment->subject = sent.child_value("subject");
    comment->text = sent.child_value("text");
    return commentReply(*comment, call.version);
  }
  Comment comment;
  // Taken before the attachments are read, because their paths contain it. A request refused
  // further down leaves its number unused.
  comment.id = ++state.nextCommentId;
  // A missing or non-numeric parent reads as 0, which below means that the comment answers no
  // other.
  comment.parentId = sent.child("parentId").text().as_int();
  // The author comes from the session; one named in the body is not read.
  comment.author = call.session->user;
  comment.createdOn = sent.child_value("createdOn");
  comment.subject = sent.child_value("subject");
  comment.text = sent.child_value("text");
  comment.elementId = sent.child_value("elementId");
  for (pugi::xml_node attachment : sent.children("attachments")) {
    std::string name = attachment.child_value("name");
    // The name has to be a single path segment, so a slash and ".." are refused here. A lone "."
    // passes, as `pathSegment` encodes it.
    if (name.empty() || name.find('/') != std::string::npos || name == "..") return badRequest();
    // Each file in a folder of its own number, so that two of one name keep their own bytes.
    std::string path = ATTACHMENTS_PATH + std::to_string(comment.id) + "/" +
                       std::to_string(comment.attachments.size() + 1) + "/" + pathSegment(name);
    // The second attachment of comment 12, named "a b.txt", is kept under
    // "/files/attachments/12/2/a%20b.txt". The comment holds the plain name beside this encoded
    // path.
    state.catalog.files[path] = base64Decoded(attachment.child_value("data"));
    comment.attachments.push_back({name, path});
  }
  Thread* thread = nullptr;
  // A reply joins the thread of its parent, and the GUID and DUID of the request are then not
  // looked at. An unknown parent leaves `thread` null, and a new thread is started.
  if (comment.parentId) findComment(state, comment.parentId, &thread);
  if (!thread) {
    // A report is named by its GUID, or, where the client knows none, by its location.
    std::string guid = request.child_value("GUID");
    if (guid.empty())
      if (const Report* report = state.catalog.findReport(request.child_value("location"))) guid = report->guid;
    state.catalog.threads.push_back(Thread{guid, request.child_value("DUID"), comment.subject, {}});
    // Taken after the push, so that it points to the thread as stored.
    thread = &state.catalog.threads.back();
  }
  // The thread gets a copy, so the local comment is still whole for the answer.
  thread->comments.push_back(comment);
  return commentReply(comment, call.version);
}

Reply addComment(State& state, const Call& call) { return writeComment(state, call, false); }
Reply editComment(State& state, const Call& call) { return writeComment(state, call, true); }

Reply removeComment(State& state, const Call& call) {
  // Checked before anything else: while a code is set, even an unknown id gets that code and no
  // comment is removed.
  if (state.commentRemovalCode) return xmlReply(wire::status(*state.commentRemovalCode, "", "removal answered as set"));
  int id = std::atoi(call.parameter("id").c_str());
  for (Thread& thread : state.catalog.threads) {
    auto& comments = thread.comments;
    auto found =
        std::find_if(comments.begin(), comments.end(), [&](const Comment& comment) { return comment.id == id; });
    // The search moves on to the next thread until one holds the id, and ends at the first hit.
    if (found == comments.end()) continue;
    // Replies to the removed comment stay, still carrying its id as their parent, and a thread
    // left without comments stays in the list.
    comments.erase(found);
    return success();
  }
  return xmlReply(wire::status(RC_NOT_FOUND, "", "no such comment"));
}

}  // namespace

// Ties each service name and HTTP method to its handler above. Handlers for favorites, history and
// new comments read `call.session` unchecked, so a session has to be in place before they run. A
// new handler becomes reachable through this list only by an entry here; `addFavorite` has two.
std::vector<Route> libraryRoutes() {
  std::string services = SERVICES_PREFIX;
  return {
      {"getFolderContent", "GET", services + "getFolderContent", 1, true, folderContent},
      {"getFavorites", "GET", services + "getFavorites", 1, true, favorites},
      {"getFlatListOfFavorites", "GET", services + "getFlatListOfFavorites", 1, true, flatFavorites},
      {"addToFavorites", "PUT", services + "addToFavorites", 1, true, addFavorite},
      {"addToFavoritesBefore", "PUT", services + "addToFavoritesBefore", 1, true, addFavorite},
      {"removeFromFavorites", "DELETE", services + "removeFromFavorites", 1, true, removeFavorite},
      {"findAndRemoveFromFavorites", "DELETE", services + "findAndRemoveFromFavorites", 1, true, findAndRemoveFavorite},
      {"clearFavorites", "DELETE", services + "clearFavorites", 1, true, clearFavorites},
      {"createFavoritesGroup", "PUT", services + "createFavoritesGroup", 1, true, createGroup},
      {"deleteFavoritesGroup", "DELETE", services + "deleteFavoritesGroup", 1, true, deleteGroup},
      {"renameFavoritesGroup", "PUT", services + "renameFavoritesGroup", 1, true, renameGroup},
      {"addToHistory", "PUT", services + "addToHistory", 1, true, addToHistory},
      {"clearHistory", "DELETE", services + "clearHistory", 1, true, clearHistory},
      {"getHistory", "GET", services + "getHistory", 1, true, getHistory},
      {"removeFromHistory", "DELETE", services + "removeFromHistory", 1, true, removeFromHistory},
      {"getCollections", "GET", services + "getCollections", COLLECTIONS_FROM, true, collections},
      {"addComment", "PUT", services + "addComment", 1, true, addComment},
      {"editComment", "PUT", services + "editComment", COMMENT_CHANGES_FROM, true, editComment},
      {"getComments", "PUT", services + "getComments", 1, true, commentsOf},
      {"removeComment", "DELETE", services + "removeComment", COMMENT_CHANGES_FROM, true, removeComment},
  };
}

}  // namespace sampleserver
