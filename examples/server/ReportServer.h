#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/ExchangeLog.h"
#include "server/Misbehaviour.h"

namespace sampleserver {

struct State;

/// A sample report server on loopback, for the demo and the tests: it serves a fixture
/// folder (see `Catalog`) over http or https, speaks the connection, report and library
/// routes at one schema version, keeps its state in memory, logs each exchange with its
/// secrets replaced by their lengths, and can be told to misbehave per route.
///
/// The object is owned by its creator (a test, or the `report-server` program). Every
/// member may be called from any thread; requests are served on the server's own threads.
/// A target that links `report_server` sees the macro SAMPLE_SERVER_ROOT, the folder of
/// the sample fixture.
class ReportServer {
public:
  struct Options {
    /// The fixture folder: "catalog.xml" and its "files" folder.
    std::filesystem::path root;
    /// 127.0.0.1 or another address of 127.0.0.0/8; nothing else is accepted.
    std::string bindAddress = "127.0.0.1";
    /// 0 lets the system choose.
    int port = 0;
    /// PEM files; https when both are given.
    std::string certificate;
    std::string privateKey;
  };

  /// Reads the fixture. Throws std::runtime_error when it cannot be read, when the bind
  /// address is not a loopback address, or when the certificate cannot be loaded.
  explicit ReportServer(Options options);
  /// Stops the server.
  ~ReportServer();
  ReportServer(const ReportServer&) = delete;
  ReportServer& operator=(const ReportServer&) = delete;

  /// Binds and starts serving; returns the port. Throws std::runtime_error when the
  /// address cannot be bound. A second call returns the same port.
  int start();
  /// Stops serving; delays and slow answers under way are cut short. Idempotent. The
  /// state stays: `start` serves it again (on a new port when the options name none).
  void stop();

  int port() const;
  /// "http://ADDRESS:PORT" or "https://ADDRESS:PORT".
  std::string origin() const;

  /// Adds a misbehaviour to route `route` (a route's name as in `Exchange::route`, or "*"
  /// for every route). Several may hold at once; they apply in the order added.
  void misbehave(const std::string& route, Misbehaviour misbehaviour);
  /// Parses "ROUTE=KIND[:ARG]" as the command line gives it; false when it is malformed.
  bool misbehave(const std::string& routeAndKind);
  /// Lets `route`, or every route, answer normally again.
  void behave(const std::string& route);
  void behaveEverywhere();

  /// Holds the answers of `route` (its name as in `Exchange::route`): each exchange that
  /// arrives from now on is logged and counted (`assetsFetched`, the peaks) and then
  /// waits until `release(route)`, or until the server stops. For tests that need
  /// requests in flight at a known moment.
  void holdRoute(const std::string& route);
  /// Lets the held answers of `route` go and stops holding it.
  void release(const std::string& route);
  /// How many answers of `route` are held now.
  int heldAt(const std::string& route) const;
  /// Blocks the caller until at least `count` answers of `route` are held; false when
  /// `patience` runs out first. The client's requests travel on its own threads, so
  /// they arrive while a test waits here.
  bool awaitHeld(const std::string& route, int count, std::chrono::milliseconds patience) const;

  /// Every exchange since the start or the last `clearLog`, in order of arrival.
  std::vector<Exchange> log() const;
  void clearLog();
  /// Also writes each exchange to `path`; false when it cannot be opened.
  bool logTo(const std::string& path);

  /// The schema version the server speaks (1 to 8; 6 is none); its answers are written
  /// in that version's form and its configuration announces the matching server version.
  void setSchemaVersion(int version);
  int schemaVersion() const;
  /// How many generation checks a generation waits for before it is ready; 0 (the
  /// default) answers a generation with its package at once.
  void setGenerationChecks(int checks);
  /// Replaces an asset's content and gives it a new content key, which it returns; the
  /// report's version rises, so that an update check names it. Empty when the report or
  /// asset does not exist.
  std::string replaceAsset(const std::string& location, const std::string& assetName, const std::string& content);
  std::string contentKey(const std::string& location, const std::string& assetName) const;
  /// Has update checks name the report at `location` as in question, with return code 1
  /// and `reason`, in place of listing it as updated; an empty reason stops that.
  void remarkOnUpdates(const std::string& location, const std::string& reason);
  /// Has update checks name the report at `location` in neither list, or as before.
  void leaveUnnamedInUpdates(const std::string& location, bool unnamed);
  /// The server path under which an asset is served; empty when there is none.
  std::string assetPath(const std::string& location, const std::string& assetName) const;
  /// Gives an asset new content (its old content with a line added) and a new content
  /// key, as `replaceAsset` does; what the control route and `--change-asset` call.
  std::string changeAsset(const std::string& location, const std::string& assetName);
  /// Adds a report (or replaces the one at `location`) with one interactive package of
  /// these assets, name and content each. Any name is served, also a hostile one.
  void addReport(const std::string& location, const std::vector<std::pair<std::string, std::string>>& assets);
  /// Adds a report of `count` generated assets "asset-1.csv" ... of `size` bytes each.
  void addGeneratedReport(const std::string& location, int count, std::size_t size);
  /// The asset names of `location` that clients fetched since the start or the last
  /// `clearFetches`, in order of arrival.
  std::vector<std::string> assetsFetched(const std::string& location) const;
  /// Every asset fetched, as "LOCATION NAME".
  std::vector<std::string> assetsFetchedEverywhere() const;
  /// The most asset requests of one report that were served at once, and the most
  /// reports whose assets were served at once.
  int peakAssetFetchesPerReport() const;
  int peakReportsFetching() const;
  void clearFetches();
  /// Lets the route `POST /control/changeAsset?location=L&name=N` change an asset (see
  /// `changeAsset`); off unless asked, as nothing else of the server's state is open to
  /// a client.
  void setControlEnabled(bool enabled);
  /// Whether a logon without Basic line whose body asks for a guest succeeds; the catalog
  /// gives the starting value.
  void setAllowGuest(bool allow);
  /// Ends every session, so that the next request that carries one answers 401.
  void endSessions();
  /// Makes or replaces the collection at `location`, listing `reports` (locations) in that
  /// order, directly under the collections root or, with `parent`, inside that collection.
  void putCollection(const std::string& location, const std::string& name, const std::vector<std::string>& reports,
                     const std::string& parent = "");
  /// Deletes a collection on the server; false when there is none at `location`.
  bool removeCollection(const std::string& location);
  /// The favorites of `user` in the group at `group` ("" for the root), in order; the
  /// group locations below it with `groups`.
  std::vector<std::string> favoritesOf(const std::string& user, const std::string& group = "") const;
  std::vector<std::string> favoriteGroupsOf(const std::string& user, const std::string& group = "") const;
  /// The lines that the log-messages route received.
  std::vector<std::string> serverLog() const;

  // ----- the library's content (LibraryControl.cpp)

  /// Adds a generated tree to the root folder: `folders` folders below "/Generated"
  /// (itself the first), each parent taking `GENERATED_FAN_OUT` children level by level,
  /// so that the tree is both deep and wide, and `reports` reports dealt out to them in
  /// turn ("/Generated/.../rN"). Returns the folders' locations, breadth first. Any
  /// earlier generated tree is replaced.
  std::vector<std::string> generateTree(int folders, int reports);
  static constexpr int GENERATED_FAN_OUT = 8;
  /// Moves the folder `location` from every folder that lists it to `newParent` (at its
  /// end); false when either does not exist.
  bool moveFolder(const std::string& location, const std::string& newParent);
  /// Lists `child` under `parent` as well, where it may be one of `parent`'s ancestors,
  /// which makes the listing cyclic; false when either does not exist.
  bool linkFolder(const std::string& parent, const std::string& child);
  /// Lists the report at `location` once more at the end of `folder`, or, with `listed`
  /// false, takes every listing of it out of `folder`; false when either does not exist.
  bool listReport(const std::string& folder, const std::string& location, bool listed);
  /// Starts a comment thread on the report at `location` whose first comment carries one
  /// attachment named `attachmentName` (taken as it stands, however hostile) holding
  /// `content`. Returns the comment's id, 0 when there is no such report.
  int addCommentWithAttachment(const std::string& location, const std::string& text, const std::string& attachmentName,
                               const std::string& content);
  /// Makes every later removal of a comment answer with the return code `code` and
  /// remove nothing, as a server that refuses or remarks on it does; `std::nullopt`
  /// returns to plain removals.
  void answerCommentRemovalsWith(std::optional<int> code);
  /// The user's history, newest first.
  std::vector<std::string> history(const std::string& user) const;
  /// The texts of the comments on the report at `location`, in thread order.
  std::vector<std::string> commentTexts(const std::string& location) const;

private:
  State& state() const;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sampleserver
