/*
 * Turns catalog records into the XML that the server sends. An answer starts with a root that
 * carries the return code, the record writers append their elements below it, and the finished
 * document is then turned into a string. The writers that depend on the schema version compare it
 * with the first version of an element, so a higher version receives more. They hold no state:
 * everything goes into the pugixml tree behind the node they are given, and the order of the
 * append calls is the order of the elements sent.
 */
#include "server/WireForms.h"

#include <algorithm>
#include <sstream>

namespace sampleserver::wire {
namespace {

// The first schema versions at which a record gains an element, as the client defines them.
constexpr int FOLDER_TYPE_FROM = 2;
constexpr int PACKAGES_FROM = 2;
constexpr int CACHE_KEY_FROM = 3;
constexpr int MODIFIED_BY_FROM = 3;
constexpr int KEYWORDS_FROM = 3;
constexpr int DISPLAY_NAME_FROM = 2;
constexpr int USER_ID_FROM = 7;
constexpr int CONFIG_DETAILS_FROM = 2;
constexpr int CONFIG_SEARCH_FROM = 3;
constexpr int CONFIG_PRINT_FROM = 7;
constexpr int PRINTING_TYPE_FROM = 7;

// An empty text yields no element at all, so an optional field of the catalog can be passed
// without a check. pugixml escapes markup characters when the document is saved.
void appendElement(pugi::xml_node parent, const char* name, const std::string& value) {
  if (!value.empty()) parent.append_child(name).text().set(value.c_str());
}

// Unlike a text, a number is written even when it is zero. The template lets the value's own type
// pick the pugixml overload, so a fraction is not cut to an integer.
template <class Number>
void number(pugi::xml_node parent, const char* name, Number value) {
  parent.append_child(name).text().set(value);
}

void flag(pugi::xml_node parent, const char* name, bool value) {
  parent.append_child(name).text().set(value ? "true" : "false");
}

}  // namespace

// The status elements come first because callers append their records to the node returned. That
// node is only a handle into `document`, which must outlive it.
pugi::xml_node startAnswer(pugi::xml_document& document, const char* root, int returnCode, const std::string& reason,
                           const std::string& message) {
  pugi::xml_node node = document.append_child(root);
  number(node, "returnCode", returnCode);
  appendElement(node, "reason", reason);
  appendElement(node, "message", message);
  return node;
}

// The declaration is written by hand so that it names the encoding; the save flag keeps pugixml
// from adding a second one.
std::string text(const pugi::xml_document& document) {
  std::ostringstream out;
  out << R"(<?xml version="1.0" encoding="UTF-8"?>)";
  document.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  // A carriage return written as it stands would read back as a line feed: it goes as a
  // character reference, as every one in the raw form stands in a text or a value.
  std::string written = out.str();
  // Works on the finished string, so a text "a\rb" goes out as "a&#13;b". Escaping before the save
  // would fail, since pugixml would escape the ampersand again.
  std::string escaped;
  escaped.reserve(written.size());
  for (char c : written) {
    if (c == '\r')
      escaped += "&#13;";
    else
      escaped += c;
  }
  return escaped;
}

// The document lives only for this call; the string returned is independent of it.
std::string status(int returnCode, const std::string& reason, const std::string& message) {
  pugi::xml_document document;
  startAnswer(document, "commonResponse", returnCode, reason, message);
  return text(document);
}

// The version checks are interleaved rather than grouped, because each element has its place in
// the order. Version 1 gets only the banner, logo, title and transport version; 2 adds the
// epsilon, the passcode limits and the types; 3 adds search and guest access; 7 adds printing, for
// the server and per type, and the offline limit. A new element belongs at its place in the
// sequence, not at the end.
void serverConfig(pugi::xml_node parent, const ServerFacts& facts, int version) {
  appendElement(parent, "bannerMessage", facts.bannerMessage);
  if (version >= CONFIG_DETAILS_FROM) number(parent, "comparisonEpsilon", facts.comparisonEpsilon);
  appendElement(parent, "logoUrl", facts.logoUrl);
  if (version >= CONFIG_DETAILS_FROM) {
    number(parent, "passcodeAttempts", facts.passcodeAttempts);
    number(parent, "passcodeTimeout", facts.passcodeTimeout);
  }
  if (version >= CONFIG_SEARCH_FROM) flag(parent, "searchAvailable", facts.searchAvailable);
  if (version >= CONFIG_DETAILS_FROM) {
    pugi::xml_node types = parent.append_child("supportedTypes");
    for (const ServerFacts::Type& type : facts.types) {
      pugi::xml_node item = types.append_child("type");
      item.append_attribute("name").set_value(type.name.c_str());
      item.append_attribute("supportsReportLevelComments").set_value(type.reportComments);
      item.append_attribute("supportsObjectLevelComments").set_value(type.objectComments);
      if (version >= PRINTING_TYPE_FROM) item.append_attribute("supportsPrinting").set_value(type.printing);
    }
  }
  appendElement(parent, "title", facts.title);
  appendElement(parent, "transportServicesVersion", transportServicesVersionFor(version));
  if (version >= CONFIG_SEARCH_FROM) flag(parent, "allowGuest", facts.allowGuest);
  if (version >= CONFIG_PRINT_FROM) {
    flag(parent, "printAvailable", facts.printAvailable);
    number(parent, "offlineLimit", facts.offlineLimit);
  }
}

// The capabilities element is written even when the user has none, whereas an empty display name
// or id leaves no element.
void userInfo(pugi::xml_node parent, const User& user, int version) {
  pugi::xml_node capabilities = parent.append_child("capabilities");
  for (const std::string& capability : user.capabilities) appendElement(capabilities, "capability", capability);
  if (version >= DISPLAY_NAME_FROM) appendElement(parent, "userDisplayName", user.displayName);
  if (version >= USER_ID_FROM) appendElement(parent, "userId", user.id);
}

// The total is summed from the asset contents at each call, so it follows a change made by
// `State::changeAsset`: assets of 10 and 20 bytes give 30. `name` lets the same form stand under
// different element names.
void manifest(pugi::xml_node parent, const Package& package, int version, const char* name) {
  pugi::xml_node node = parent.append_child(name);
  if (version >= CACHE_KEY_FROM) appendElement(node, "cacheKey", package.cacheKey);
  appendElement(node, "date", package.date);
  appendElement(node, "dataLevel", package.dataLevel);
  size_t total = 0;
  for (const Asset& asset : package.assets) total += asset.content.size();
  number(node, "totalSize", static_cast<unsigned long long>(total));
  pugi::xml_node urls = node.append_child("urls");
  for (const Asset& asset : package.assets) {
    pugi::xml_node url = urls.append_child("url");
    url.append_attribute("name").set_value(asset.name.c_str());
    url.append_attribute("type").set_value(asset.type.c_str());
    url.append_attribute("contentKey").set_value(asset.contentKey.c_str());
    // The content key is part of the address, so a changed asset gets a new URL: path "/files/a"
    // with key "a-2" gives "/files/a?v=a-2".
    url.text().set((asset.urlPath + "?v=" + asset.contentKey).c_str());
  }
}

void reportMetadata(pugi::xml_node parent, const Report& report, int version, const char* name) {
  pugi::xml_node node = parent.append_child(name);
  number(node, "version", report.version);
  // A report without packages gets no cachedReports element, rather than an empty one. Inside it
  // the packages use the default element name of `manifest`.
  if (version >= PACKAGES_FROM && !report.packages.empty()) {
    pugi::xml_node packages = node.append_child("cachedReports");
    for (const Package& package : report.packages) manifest(packages, package, version);
  }
  if (version >= PACKAGES_FROM) appendElement(node, "created", report.created);
  if (version >= MODIFIED_BY_FROM) appendElement(node, "createdBy", report.author);
  appendElement(node, "description", report.description);
  appendElement(node, "displayName", report.displayName);
  appendElement(node, "GUID", report.guid);
  if (version >= KEYWORDS_FROM && !report.keywords.empty()) {
    pugi::xml_node keywords = node.append_child("keywords");
    for (const std::string& keyword : report.keywords) appendElement(keywords, "keyword", keyword);
  }
  appendElement(node, "lastModified", report.lastModified);
  appendElement(node, "storageLocation", report.location);
  // The report has a single author, which serves both roles: versions 1 and 2 receive it as
  // "author", while from version 3 it appears as both "createdBy" and "modifiedBy".
  appendElement(node, version >= MODIFIED_BY_FROM ? "modifiedBy" : "author", report.author);
  if (version >= PACKAGES_FROM) appendElement(node, "shareURL", report.shareUrl);
  appendElement(node, "shortName", report.shortName);
  appendElement(node, "thumbnail", report.thumbnail);
  appendElement(node, "type", report.type);
}

// A folder has one name, which fills both the display name and the short name.
void folderMetadata(pugi::xml_node parent, const Folder& folder, int version) {
  pugi::xml_node node = parent.append_child("folderMetadata");
  appendElement(node, "description", folder.description);
  appendElement(node, "displayName", folder.name);
  appendElement(node, "shortName", folder.name);
  appendElement(node, "storageLocation", folder.location);
  if (version >= FOLDER_TYPE_FROM) appendElement(node, "type", folder.type);
}

// The version is left unnamed because the form is the same for all of them; the parameter keeps
// the signature in line with the other writers.
void comment(pugi::xml_node parent, const Comment& comment, int, const char* name) {
  pugi::xml_node node = parent.append_child(name);
  appendElement(node, "author", comment.author);
  appendElement(node, "createdOn", comment.createdOn);
  appendElement(node, "elementId", comment.elementId);
  number(node, "id", comment.id);
  number(node, "parentId", comment.parentId);
  appendElement(node, "subject", comment.subject);
  appendElement(node, "text", comment.text);
  // Attachment ids are positions counted from 1 within each comment, not stored values. They
  // repeat from comment to comment, so an attachment is identified only together with its
  // comment's id.
  int attachmentId = 0;
  for (const auto& [fileName, urlPath] : comment.attachments) {
    pugi::xml_node info = node.append_child("attachmentInfos");
    number(info, "id", ++attachmentId);
    appendElement(info, "name", fileName);
    appendElement(info, "URL", urlPath);
  }
}

// The threads are borrowed pointers and must not be null. Within a thread its comments come before
// the DUID and the subject, and a tree without threads still carries the GUID, if not empty, and
// the admin flag.
void commentTree(pugi::xml_node parent, const std::string& guid, const std::vector<const Thread*>& threads,
                 bool userAdmin, int version) {
  pugi::xml_node node = parent.append_child("commentTree");
  appendElement(node, "GUID", guid);
  for (const Thread* thread : threads) {
    pugi::xml_node item = node.append_child("threads");
    for (const Comment& entry : thread->comments) comment(item, entry, version, "comments");
    appendElement(item, "DUID", thread->duid);
    appendElement(item, "subject", thread->subject);
  }
  flag(node, "userAdmin", userAdmin);
}

// The answer depends on who asks: `subscribed` is true only when `user` is found in the alert's
// subscriber list by exact comparison.
void alertableElement(pugi::xml_node parent, const Alert& alert, const std::string& user, int) {
  pugi::xml_node node = parent.append_child("alertableElements");
  appendElement(node, "name", alert.name);
  appendElement(node, "label", alert.label);
  appendElement(node, "clause", alert.clause);
  appendElement(node, "evaluationStrategy", alert.strategy);
  number(node, "evaluationInterval", alert.interval);
  appendElement(node, "intervalUnit", alert.unit);
  appendElement(node, "visualElement", alert.visualElement);
  flag(node, "subscribed",
       std::find(alert.subscribers.begin(), alert.subscribers.end(), user) != alert.subscribers.end());
}

// Type and name are written as attributes even when empty; only an empty label is left out.
void dataItemLabel(pugi::xml_node parent, const DataItemLabel& label) {
  pugi::xml_node node = parent.append_child("duid");
  node.append_attribute("type").set_value(label.type.c_str());
  node.append_attribute("name").set_value(label.name.c_str());
  if (!label.label.empty()) node.append_attribute("label").set_value(label.label.c_str());
}

}  // namespace sampleserver::wire
