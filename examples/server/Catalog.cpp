/*
 * Reads a fixture folder, its XML catalog and the files beside it, into one in-memory Catalog and
 * answers lookups on it by location, key or URL path. `load` parses the XML, takes in the files,
 * then hands each top-level element to the reader for its kind. Folders, groups and collections
 * name reports by location, while the reports sit in one map together with their assets' contents.
 * A missing required location or an unreadable file throws out of `load`, so no half-filled
 * catalog is returned. Reports can also be added from code; their assets draw URL numbers from the
 * same counter as the assets generated during loading.
 */
#include "server/Catalog.h"

#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

#include <pugixml.hpp>

namespace sampleserver {
namespace {

constexpr const char* CATALOG_FILE = "catalog.xml";
constexpr const char* FILES_FOLDER = "files";
// The keys of `files`, the asset URLs and the attachment URLs all start with this prefix;
// `fileContent` compares whole strings, so they must keep the same form.
constexpr const char* FILES_URL_PREFIX = "/files/";
/// Generated assets are served under this folder of "/files/", numbered.
constexpr const char* GENERATED_FOLDER = "generated/";
// A fixed value instead of the clock, so that packages made by `addReport` carry the same date in
// every run.
constexpr const char* GENERATED_PACKAGE_DATE = "2026-03-01T08:00:00Z";
// Room for the overshoot of the last line: two 64-bit numbers of at most 20 digits, a comma and a
// line feed make 42 bytes, so `generatedContent` never has to grow its buffer.
constexpr std::size_t GENERATED_LINE_RESERVE = 64;

// The fallback stands in only for an absent attribute; one that is present but empty gives an
// empty string. The result is a copy, so callers may pass the `c_str()` of a temporary as
// fallback.
std::string attributeText(const pugi::xml_node& node, const char* attribute, const char* fallback = "") {
  pugi::xml_attribute found = node.attribute(attribute);
  return found ? found.value() : fallback;
}

// Splits at runs of whitespace, so "  a   b " gives "a" and "b", and an empty or blank line gives
// no words.
std::vector<std::string> wordsOf(const std::string& line) {
  std::vector<std::string> result;
  std::istringstream in(line);
  for (std::string word; in >> word;) result.push_back(word);
  return result;
}

std::string readWhole(const std::filesystem::path& path) {
  // Binary mode keeps line ends and other bytes as they are on platforms that translate text
  // files.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  // For an empty file this inserts nothing and sets the fail bit on `out`; `str()` still gives the
  // empty string that is wanted.
  out << in.rdbuf();
  return out.str();
}

// A fixture names files relative to its files folder; nothing it names may lead out.
std::filesystem::path fileBelow(const std::filesystem::path& folder, const std::string& name) {
  std::filesystem::path relative(name);
  // An absolute name has to be refused before the join below, because `operator/` drops the left
  // side when the right side is absolute.
  if (name.empty() || relative.is_absolute()) throw std::runtime_error("bad file name in catalog: " + name);
  // Compares whole path components: "a..b.txt" passes, while "a/../b.txt" is refused even though
  // it would end up inside the folder.
  for (const auto& part : relative)
    if (part == "..") throw std::runtime_error("file outside the fixture: " + name);
  return folder / relative;
}

// `defaultType` is used when the node has no type attribute. The location is mandatory because the
// callers use it as the map key.
Folder readFolder(const pugi::xml_node& node, const char* defaultType) {
  Folder folder;
  folder.location = attributeText(node, "location");
  folder.name = attributeText(node, "name");
  folder.description = attributeText(node, "description");
  folder.type = attributeText(node, "type", defaultType);
  if (folder.location.empty()) throw std::runtime_error("a folder without location");
  return folder;
}

// Builds one report with its packages, labels and alerts. `files` is the folder that asset names
// are resolved against; `catalog` is needed only for numbering generated assets, and storing the
// report is left to the caller.
Report readReport(const pugi::xml_node& node, const std::filesystem::path& files, Catalog& catalog) {
  Report report;
  report.location = attributeText(node, "location");
  if (report.location.empty()) throw std::runtime_error("a report without location");
  report.shortName = attributeText(node, "name");
  report.displayName = attributeText(node, "displayName", report.shortName.c_str());
  report.description = attributeText(node, "description");
  report.guid = attributeText(node, "guid");
  report.reposKey = attributeText(node, "reposKey");
  report.author = attributeText(node, "author");
  report.created = attributeText(node, "created");
  report.lastModified = attributeText(node, "lastModified");
  report.type = attributeText(node, "type", "report");
  report.thumbnail = attributeText(node, "thumbnail");
  report.shareUrl = attributeText(node, "shareURL");
  report.version = node.attribute("version").as_int();
  report.keywords = wordsOf(attributeText(node, "keywords"));
  for (pugi::xml_node item : node.children("package")) {
    Package package{attributeText(item, "cacheKey"), attributeText(item, "date"), attributeText(item, "dataLevel"), {}};
    for (pugi::xml_node file : item.children("asset")) {
      std::string name = attributeText(file, "name");
      std::string path = attributeText(file, "file");
      std::string contentKey = attributeText(file, "contentKey", (name + "-1").c_str());
      // An asset with a size and no file is made up at start, so that packages of a few
      // megabytes need no files in the fixture.
      const std::size_t size = file.attribute("size").as_ullong();
      // A file name wins over a size when both are given. With neither, the empty name goes on to
      // `fileBelow`, which throws and ends the load.
      if (path.empty() && size > 0) {
        package.assets.push_back({name, attributeText(file, "type"), contentKey, catalog.nextGeneratedPath(),
                                  generatedContent(report.location + "/" + name, size)});
        continue;
      }
      // The content is read now and kept in the asset, so "a/b.csv" is served as "/files/a/b.csv"
      // from this copy, apart from the one `readFiles` holds.
      Asset asset{name, attributeText(file, "type"), contentKey, FILES_URL_PREFIX + path,
                  readWhole(fileBelow(files, path))};
      package.assets.push_back(std::move(asset));
    }
    report.packages.push_back(std::move(package));
  }
  for (pugi::xml_node item : node.children("duid"))
    report.labels.push_back({attributeText(item, "type"), attributeText(item, "name"), attributeText(item, "label")});
  for (pugi::xml_node item : node.children("alert"))
    report.alerts.push_back({attributeText(item, "name"), attributeText(item, "label"), attributeText(item, "clause"),
                             attributeText(item, "strategy"), item.attribute("interval").as_int(),
                             attributeText(item, "unit"), attributeText(item, "visualElement"),
                             wordsOf(attributeText(item, "subscribers"))});
  return report;
}

// Walks the folder tree without recursion: each entry is a catalog node and the folder
// that receives what it holds.
void readFolderTree(const pugi::xml_node& top, Catalog& catalog, const std::filesystem::path& files) {
  // Taking from the back visits the last sibling first. The order of visits does not show in a
  // folder's own lists, which are filled in document order while its children are read.
  std::vector<pugi::xml_node> pending{top};
  while (!pending.empty()) {
    pugi::xml_node node = pending.back();
    pending.pop_back();
    Folder folder = readFolder(node, "Folder");
    for (pugi::xml_node child : node.children()) {
      if (std::string_view(child.name()) == "folder") {
        folder.folders.push_back(attributeText(child, "location"));
        pending.push_back(child);
      } else if (std::string_view(child.name()) == "report") {
        Report report = readReport(child, files, catalog);
        // The location must be noted before the next statement moves the report into the map. A
        // report whose location was already read replaces the earlier one.
        folder.reports.push_back(report.location);
        catalog.reports[report.location] = std::move(report);
      }
    }
    // `std::move` is only a cast here; the key is looked up while the folder is still whole, and
    // its contents move in the assignment that follows.
    catalog.folders[folder.location] = std::move(folder);
  }
}

// Groups and collections: folders that list reports by location only.
void readGroupTree(const pugi::xml_node& top, const char* element, const char* type,
                   std::map<std::string, Folder>& into, Folder& parent) {
  std::vector<std::pair<pugi::xml_node, std::string>> pending;
  for (pugi::xml_node child : top.children()) {
    if (std::string_view(child.name()) == "favorite" || std::string_view(child.name()) == "report")
      parent.reports.push_back(attributeText(child, "location"));
    else if (std::string_view(child.name()) == element)
      pending.push_back({child, parent.location});
  }
  // Done before the loop below empties `pending` from the back, so the parent lists its groups in
  // document order.
  for (const auto& entry : pending) parent.folders.push_back(attributeText(entry.first, "location"));
  while (!pending.empty()) {
    // The pair is copied out because `pop_back` destroys the element that `back` refers to.
    auto [node, parentLocation] = pending.back();
    pending.pop_back();
    Folder folder = readFolder(node, type);
    for (pugi::xml_node child : node.children()) {
      if (std::string_view(child.name()) == "favorite" || std::string_view(child.name()) == "report") {
        folder.reports.push_back(attributeText(child, "location"));
      } else if (std::string_view(child.name()) == element) {
        folder.folders.push_back(attributeText(child, "location"));
        pending.push_back({child, folder.location});
      }
    }
    into[folder.location] = std::move(folder);
  }
}

void readFiles(const std::filesystem::path& files, Catalog& catalog) {
  // A fixture without a files folder is accepted; only assets that name a file then make the load
  // fail.
  if (!std::filesystem::is_directory(files)) return;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(files)) {
    if (!entry.is_regular_file()) continue;
    // `generic_string` writes forward slashes on every platform, which the URL keys need.
    std::string relative = std::filesystem::relative(entry.path(), files).generic_string();
    catalog.files[FILES_URL_PREFIX + relative] = readWhole(entry.path());
  }
}

}  // namespace

// Throws when the file cannot be parsed or lacks its root element. Where a current member value is
// passed as the default, as for `schemaVersion`, an absent attribute leaves the member's initial
// value in place.
Catalog Catalog::load(const std::filesystem::path& root) {
  pugi::xml_document document;
  std::filesystem::path path = root / CATALOG_FILE;
  pugi::xml_parse_result parsed = document.load_file(path.c_str());
  if (!parsed) throw std::runtime_error("cannot read " + path.string() + ": " + parsed.description());
  pugi::xml_node top = document.child("catalog");
  if (!top) throw std::runtime_error(path.string() + " has no <catalog> root");
  std::filesystem::path files = root / FILES_FOLDER;

  Catalog catalog;
  catalog.schemaVersion = top.attribute("schemaVersion").as_int(catalog.schemaVersion);
  ServerFacts& facts = catalog.facts;
  facts.title = attributeText(top, "title");
  facts.bannerMessage = attributeText(top, "bannerMessage");
  facts.logoUrl = attributeText(top, "logoUrl");
  facts.allowGuest = top.attribute("allowGuest").as_bool();
  facts.searchAvailable = top.attribute("searchAvailable").as_bool(true);
  facts.printAvailable = top.attribute("printAvailable").as_bool(true);
  facts.offlineLimit = top.attribute("offlineLimit").as_float();
  facts.passcodeAttempts = top.attribute("passcodeAttempts").as_int(facts.passcodeAttempts);
  facts.passcodeTimeout = top.attribute("passcodeTimeout").as_float(facts.passcodeTimeout);
  facts.comparisonEpsilon = top.attribute("comparisonEpsilon").as_double();

  readFiles(files, catalog);
  // Elements with a name not handled below are passed over without an error.
  for (pugi::xml_node node : top.children()) {
    std::string_view name = node.name();
    if (name == "supportedType") {
      facts.types.push_back({attributeText(node, "name"), node.attribute("reportComments").as_bool(),
                             node.attribute("objectComments").as_bool(), node.attribute("printing").as_bool()});
    } else if (name == "user") {
      User user{attributeText(node, "id"), attributeText(node, "password"), attributeText(node, "displayName"), {}};
      for (pugi::xml_node capability : node.children("capability"))
        user.capabilities.push_back(capability.text().get());
      catalog.users[user.id] = std::move(user);
    } else if (name == "device") {
      catalog.barredDevices[attributeText(node, "id")] = attributeText(node, "status");
    } else if (name == "folder") {
      // With several top-level folders each tree is read into the same map, and the last one
      // becomes the root.
      catalog.rootFolder = attributeText(node, "location");
      readFolderTree(node, catalog, files);
    } else if (name == "favorites") {
      auto& groups = catalog.favorites[attributeText(node, "user")];
      // The user's top level is kept under the empty key. `readFolder` refuses an empty location,
      // so no group can overwrite it, and the reference stays valid because inserting into a
      // `std::map` does not move its entries.
      Folder& root = groups[""];
      root.type = "FavoritesFolder";
      readGroupTree(node, "group", "FavoritesGroup", groups, root);
    } else if (name == "history") {
      auto& entries = catalog.history[attributeText(node, "user")];
      for (pugi::xml_node entry : node.children("entry")) entries.push_back(attributeText(entry, "location"));
    } else if (name == "collections") {
      // A local parent that collects the locations of the outermost collections; it is not itself
      // entered in the map.
      Folder top{"", "", "", "Folder", {}, {}};
      readGroupTree(node, "collection", "FavoritesFolder", catalog.collections, top);
      catalog.collectionRoots = top.folders;
    } else if (name == "thread") {
      Thread thread{attributeText(node, "guid"), attributeText(node, "duid"), attributeText(node, "subject"), {}};
      for (pugi::xml_node item : node.children("comment")) {
        Comment comment;
        comment.id = item.attribute("id").as_int();
        comment.parentId = item.attribute("parentId").as_int();
        comment.author = attributeText(item, "author");
        comment.createdOn = attributeText(item, "createdOn");
        // A comment without a subject attribute takes over the subject of its thread.
        comment.subject = attributeText(item, "subject", thread.subject.c_str());
        comment.elementId = attributeText(item, "elementId");
        // pugixml gives the first text child here, so text that follows an attachment is not
        // joined to text before it.
        comment.text = item.child_value();
        for (pugi::xml_node file : item.children("attachment"))
          comment.attachments.push_back({attributeText(file, "name"), FILES_URL_PREFIX + attributeText(file, "file")});
        thread.comments.push_back(std::move(comment));
      }
      catalog.threads.push_back(std::move(thread));
    }
  }
  return catalog;
}

// The pointer leads into the catalog, so changes made through it are seen by later lookups; null
// when the location is unknown.
Report* Catalog::findReport(const std::string& location) {
  auto found = reports.find(location);
  return found == reports.end() ? nullptr : &found->second;
}

// An empty key finds nothing; otherwise it would match reports that were given no key.
Report* Catalog::findReportByKey(const std::string& reposKey) {
  for (auto& [location, report] : reports)
    if (!reposKey.empty() && report.reposKey == reposKey) return &report;
  return nullptr;
}

// When several packages hold an asset of this name, the one in the earliest package is answered.
Asset* Catalog::findAsset(const std::string& location, const std::string& name) {
  Report* report = findReport(location);
  if (!report) return nullptr;
  for (Package& package : report->packages)
    for (Asset& asset : package.assets)
      if (asset.name == name) return &asset;
  return nullptr;
}

// The reverse of an asset's URL, found by scanning. Files that no asset names have no place,
// though `fileContent` can still serve them.
std::optional<AssetPlace> Catalog::placeOf(const std::string& urlPath) const {
  for (const auto& [location, report] : reports)
    for (const Package& package : report.packages)
      for (const Asset& asset : package.assets)
        if (asset.urlPath == urlPath) return AssetPlace{location, asset.name};
  return std::nullopt;
}

// The counter rises before it is used, so after 4 the next path is "/files/generated/5", and no
// number is given out twice.
std::string Catalog::nextGeneratedPath() {
  return std::string(FILES_URL_PREFIX) + GENERATED_FOLDER + std::to_string(++generatedFiles);
}

// Stores a report with one package, replacing any report at the same location. No folder is
// changed, so the report is reachable by location but not listed.
void Catalog::addReport(const std::string& location, const std::vector<std::pair<std::string, std::string>>& assets) {
  Report report;
  report.location = location;
  // "/a/b" gives "b". Without a slash `find_last_of` answers `npos`, and adding 1 wraps to 0, so
  // the whole location is the name.
  report.shortName = location.substr(location.find_last_of('/') + 1);
  report.displayName = report.shortName;
  report.guid = "guid-" + std::to_string(reports.size() + 1) + report.shortName;
  report.type = "report";
  report.version = 1;
  Package package{"k-" + report.guid, GENERATED_PACKAGE_DATE, "interactive", {}};
  for (const auto& [name, content] : assets)
    package.assets.push_back({name, "data", name + "-1", nextGeneratedPath(), content});
  report.packages.push_back(std::move(package));
  reports[location] = std::move(report);
}

std::string generatedContent(const std::string& seed, std::size_t size) {
  // Lines of numbers that differ from line to line, as a data export would look.
  std::string content;
  content.reserve(size + GENERATED_LINE_RESERVE);
  // The shifts below would keep a state of 0 at 0 for good, so the lowest bit is set. `std::hash`
  // promises equal results only within one run, so the text should not be compared with a stored
  // copy.
  std::uint64_t state = std::hash<std::string>{}(seed) | 1U;
  while (content.size() < size) {
    state ^= state << 13U;
    state ^= state >> 7U;
    state ^= state << 17U;
    // Each line opens with its own byte offset. From state 1 the first line is "0,1082269761", 13
    // bytes with its line feed, so the second starts with "13,".
    content.append(std::to_string(content.size())).append(",").append(std::to_string(state)).append("\n");
  }
  // The loop stops at or past `size`, so the last line is usually cut short to give the exact
  // length; size 0 gives an empty string.
  content.resize(size);
  return content;
}

// Assets come before `files`, so content changed through `findAsset` is what gets served, not the
// copy read from disk. An empty file gives an empty string, an unknown path `nullopt`.
std::optional<std::string> Catalog::fileContent(const std::string& urlPath) const {
  for (const auto& [location, report] : reports)
    for (const Package& package : report.packages)
      for (const Asset& asset : package.assets)
        if (asset.urlPath == urlPath) return asset.content;
  auto found = files.find(urlPath);
  if (found == files.end()) return std::nullopt;
  return found->second;
}

// The two numberings do not run in step: 5 gives "7.1" and 7 gives "7.2". A number without a case,
// 6 among them, gives an empty string.
std::string transportServicesVersionFor(int schemaVersion) {
  switch (schemaVersion) {
    case 1:
      return "6.1";
    case 2:
      return "6.2";
    case 3:
      return "6.3";
    case 4:
      return "6.4";
    case 5:
      return "7.1";
    case 7:
      return "7.2";
    case 8:
      return "7.3";
    default:
      return "";
  }
}

}  // namespace sampleserver
