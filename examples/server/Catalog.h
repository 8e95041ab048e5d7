#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sampleserver {

/// One file of a report package, held in memory so that a test can change it while the
/// server runs. `urlPath` is the server path under which it is served.
struct Asset {
  std::string name;
  std::string type;
  std::string contentKey;
  std::string urlPath;
  std::string content;
};

/// One cached package of a report at one data level.
struct Package {
  std::string cacheKey;
  std::string date;
  std::string dataLevel;
  std::vector<Asset> assets;
};

/// The label of one data item of a report.
struct DataItemLabel {
  std::string type;
  std::string name;
  std::string label;
};

/// An alert that a report offers; `subscribers` are user ids.
struct Alert {
  std::string name;
  std::string label;
  std::string clause;
  std::string strategy;
  int interval = 0;
  std::string unit;
  std::string visualElement;
  std::vector<std::string> subscribers;
};

struct Report {
  std::string location;
  std::string shortName;
  std::string displayName;
  std::string description;
  std::string guid;
  std::string reposKey;
  std::string author;
  std::string created;
  std::string lastModified;
  std::string type;
  std::string thumbnail;
  std::string shareUrl;
  int version = 0;
  std::vector<std::string> keywords;
  std::vector<Package> packages;
  std::vector<DataItemLabel> labels;
  std::vector<Alert> alerts;
  /// What an update check says of the report in place of a newer package: return code 1
  /// and this reason (an update characteristic such as "VOLATILE_DATA"); none when empty.
  std::string updateRemark;
  /// Update checks name the report in neither list, as a server does of a report it
  /// cannot speak about.
  bool unnamedInUpdates = false;
};

/// A server folder, a favorites group or a collection: sub-folders and reports by
/// location, in their order.
struct Folder {
  std::string location;
  std::string name;
  std::string description;
  std::string type;
  std::vector<std::string> folders;
  std::vector<std::string> reports;
};

struct User {
  std::string id;
  std::string password;
  std::string displayName;
  std::vector<std::string> capabilities;
};

struct Comment {
  int id = 0;
  int parentId = 0;
  std::string author;
  std::string createdOn;
  std::string subject;
  std::string text;
  std::string elementId;
  /// File name and server path of each attachment.
  std::vector<std::pair<std::string, std::string>> attachments;
};

/// The comments on one subject of one report (`guid`), optionally tied to a data item.
struct Thread {
  std::string guid;
  std::string duid;
  std::string subject;
  std::vector<Comment> comments;
};

/// What the server announces about itself.
struct ServerFacts {
  std::string title;
  std::string bannerMessage;
  std::string logoUrl;
  bool allowGuest = false;
  bool searchAvailable = true;
  bool printAvailable = true;
  float offlineLimit = 0;
  int passcodeAttempts = 5;
  float passcodeTimeout = 15;
  double comparisonEpsilon = 0;
  /// Supported report types: name, report-level comments, object-level comments, printing.
  struct Type {
    std::string name;
    bool reportComments = false;
    bool objectComments = false;
    bool printing = false;
  };
  std::vector<Type> types;
};

/// Where an asset belongs: its report's location and its name.
struct AssetPlace {
  std::string location;
  std::string name;
};

/// The whole served tree, as read from a fixture folder's "catalog.xml" and its "files"
/// folder. Plain data: the server keeps one under its state lock.
struct Catalog {
  int schemaVersion = 8;
  ServerFacts facts;
  std::map<std::string, User> users;
  /// Device id -> "blacklisted" or "notInWhitelist".
  std::map<std::string, std::string> barredDevices;
  std::map<std::string, Folder> folders;
  std::string rootFolder;
  std::map<std::string, Report> reports;
  /// Per user: the favorites root (key "") and its groups by location.
  std::map<std::string, std::map<std::string, Folder>> favorites;
  std::map<std::string, std::vector<std::string>> history;
  /// Collections by location; `collectionRoots` lists the top ones.
  std::map<std::string, Folder> collections;
  std::vector<std::string> collectionRoots;
  std::vector<Thread> threads;
  /// Server files that are no report asset (logo, thumbnails, attachments) by URL path.
  std::map<std::string, std::string> files;

  /// Reads `root`/catalog.xml and the files it names below `root`/files. Throws
  /// std::runtime_error naming the fault when the catalog is unreadable, names a file
  /// outside that folder, or names one that does not exist.
  static Catalog load(const std::filesystem::path& root);

  Report* findReport(const std::string& location);
  Report* findReportByKey(const std::string& reposKey);
  /// The asset or server file served under `urlPath`, or nothing.
  std::optional<std::string> fileContent(const std::string& urlPath) const;
  Asset* findAsset(const std::string& location, const std::string& name);
  /// The report and name of the asset served under `urlPath`; nothing for other files.
  std::optional<AssetPlace> placeOf(const std::string& urlPath) const;
  /// Adds (or replaces) a report at `location` with one interactive package of `assets`
  /// (name and content each), served under paths of their own so that any name will do.
  void addReport(const std::string& location, const std::vector<std::pair<std::string, std::string>>& assets);
  /// A new path under which generated content is served.
  std::string nextGeneratedPath();

  int generatedFiles = 0;
};

/// `size` bytes of text made from `seed`, the same for the same arguments: the content of
/// a generated asset, so that large packages need no files.
std::string generatedContent(const std::string& seed, std::size_t size);

/// The text of the server version that maps to schema version `schemaVersion` at the
/// client; empty for a version that no server text gives (0, 6 and above 8).
std::string transportServicesVersionFor(int schemaVersion);

}  // namespace sampleserver
