#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "transport/Export.h"
#include "transport/library/AbstractCollectionManager.h"
#include "transport/protocol/SubserviceManager.h"
#include "vorn/events/MonitoredVector.h"
#include "vorn/text/Text.h"

namespace transport {

class Depot;
class Favorite;
class Folder;
class Report;
class ReportManager;
class RequestServicer;
class SubscribedCollection;
class Voucher;
class CollectionsManager;

/// The depot's factory for its collections slot.
TRANSPORT_EXPORT std::shared_ptr<CollectionsManager> createCollectionsManager(std::shared_ptr<Connection> connection);

/// The server's collections on one connection, and the subscriptions that keep a
/// collection's reports on the device.
///
/// A collection is a server folder of type FAVORITES_FOLDER or FAVORITES_GROUP listed by
/// the collections service; its content is a list of report locations. The local tree
/// has a root that stands for no server folder, the collections as its sub-folders and
/// each collection's reports (the report manager's canonical objects) once fetched; it
/// is written to "collectionsCache.xml", which only the host reads back.
///
/// Subscribing stores a `SubscribedCollection` in the depot (it survives restarts) and
/// runs its first update check: every listed report gains the collection's location in
/// its `parentCollections` and is subscribed with AUTO when it was not; a report the
/// collection no longer lists loses it, and loses its subscription once no collection
/// lists it when it was subscribed with AUTO and the configuration allows it. A
/// collection the server no longer has (absent from a root answer where it stood
/// directly under the root, or answered with return code 2) becomes a zombie: it leaves
/// the depot, its reports are cleaned up, `isZombie` is set and `COLLECTION_DELETED` is
/// dispatched on it. `COLLECTION_UPDATED` follows an update check that changed something.
///
/// Every operation returns its voucher at once; a refusal comes back already in WARNING
/// (level 2) without event: INVALID_ARGUMENTS, LOCAL_RESOURCE_EXPIRED (no depot),
/// UNSUPPORTED_REQUEST (subscriptions need schema version 7), DUPLICATE_COLLECTION, or
/// the request engine's refusal. Otherwise it ends once with one `VoucherEvent`:
/// FULFILLED; WARNING with RESOURCE_NOT_FOUND (return code 2), SERVICE_FAILURE (other
/// non-zero codes), LOCAL_RESOURCE_EXPIRED (the folder of an answer left the tree, or
/// the depot or report manager is gone), INVALID_MEDIA (no readable answer) or the
/// servicer's warning; CANCELLED after a cancellation. A chain's voucher ends with its
/// last link; a warning of an earlier link stays attached.
///
/// Made by the depot's manager slot of its connection; holds the depot weakly. Main
/// thread only.
class TRANSPORT_EXPORT CollectionsManager : public SubserviceManager, public AbstractCollectionManager {
public:
  static constexpr unsigned TYPE_ID = 50020;
  static constexpr const char* CACHE_FILE_NAME = "collectionsCache.xml";
  /// The first schema version whose servers keep collections.
  static constexpr int SUBSCRIPTIONS_FROM_VERSION = 7;

  unsigned getWrapperTypeId() const override { return TYPE_ID; }
  vorn::Text getManagerType() const override;

  // ----- the tree

  /// The root, made on first use (depth 0, this connection).
  std::shared_ptr<Folder> getRootCollectionsFolder();
  /// Whether the root has been made (and so has a tree to save).
  bool hasRootCollectionsFolder() const { return rootFolder_ != nullptr; }
  /// Fetches the list of collections into the root; with `expandSubFolders` each valid
  /// collection's content too, as one chain under one voucher. The requested resource is
  /// the root.
  std::shared_ptr<Voucher> getCollections(bool expandSubFolders = false);
  /// Fetches one collection's content; INVALID_ARGUMENTS for a folder `isValidFolder`
  /// refuses.
  std::shared_ptr<Voucher> getFolderContent(const std::shared_ptr<Folder>& folder);
  /// The collection of the tree at `location`; empty when unknown.
  std::shared_ptr<Folder> getFolderForLocation(const vorn::Text& location) const;
  /// A collection folder of this connection other than the root, with a location that is
  /// not empty (the server reads an empty one as the user's favorites) and a collection
  /// type.
  bool isValidFolder(const std::shared_ptr<Folder>& folder) const;

  // ----- subscriptions

  /// Subscribes the collection at `location` and runs its first update check, whose
  /// voucher this is; INVALID_ARGUMENTS (level 2) for a missing or empty location.
  std::shared_ptr<Voucher> subscribeToCollection(const vorn::Text& location);
  std::shared_ptr<Voucher> subscribeToCollection(const std::shared_ptr<Folder>& collection);
  /// Re-reads the collection's list of reports and brings the subscriptions in line.
  /// INVALID_ARGUMENTS for a missing collection, one without location, or a zombie. The
  /// fulfilled voucher's requested resource is the collection.
  std::shared_ptr<Voucher> checkForUpdates(const std::shared_ptr<SubscribedCollection>& collection);
  /// The local end of a subscription, after the depot let it go: the folder is no longer
  /// marked subscribed and each report leaves the collection. A collection the depot
  /// still holds is left as it is.
  void cleanupSubscribedCollection(const std::shared_ptr<SubscribedCollection>& collection);
  /// The subscribed reports of this connection that list the collection, in the depot's
  /// order; always a list.
  std::shared_ptr<std::vector<std::shared_ptr<Report>>> getSubscribedReportsInCollection(
      const std::shared_ptr<SubscribedCollection>& collection) const;

  // ----- cache

  /// Writes the tree through the manager base's cache helper; false without path or root
  /// or when writing failed (the old file then stays).
  bool saveToCache() const;
  /// Reads "collectionsCache.xml" back; false (with a fresh root) without a readable file.
  bool restoreFromCache();

  // The reconciliation's hooks do nothing here.
  void collectionItemRemoved(std::shared_ptr<Report> report, std::shared_ptr<ReportManager> reportManager) override;
  void collectionItemAdded(std::shared_ptr<Report> report, std::shared_ptr<ReportManager> reportManager) override;

protected:
  explicit CollectionsManager(std::shared_ptr<Connection> connection);

  void handleServicerUpdate(std::shared_ptr<vorn::PortableEvent> event) override;
  void handleServicerWarning(std::shared_ptr<vorn::PortableEvent> event) override;

  vorn::Text getCacheFilePath() const;
  void rebuildIndicies(const std::shared_ptr<Folder>& folder);
  /// The collection is gone from the server: out of the depot, a zombie, COLLECTION_DELETED.
  /// Nothing for a collection the depot no longer holds, so that it is announced once.
  void handleCollectionNotFound(const std::shared_ptr<SubscribedCollection>& collection);

private:
  friend std::shared_ptr<CollectionsManager> createCollectionsManager(std::shared_ptr<Connection> connection);

  /// The manager of `connection`; only the depot's factory calls it.
  static std::shared_ptr<CollectionsManager> create(std::shared_ptr<Connection> connection);

  std::shared_ptr<Voucher> sendAbout(std::shared_ptr<Request> request, std::shared_ptr<TransportModel> resource);
  int schemaVersion() const;
  void assignUUID(const std::shared_ptr<SubscribedCollection>& collection) const;
  void updateSubscribedCollection(const std::shared_ptr<SubscribedCollection>& collection,
                                  const std::shared_ptr<vorn::MonitoredVector<std::shared_ptr<Favorite>>>& favorites);
  bool isReportInCollection(const std::shared_ptr<SubscribedCollection>& collection,
                            const std::shared_ptr<Report>& report) const;
  void cleanupReportCollectionAssociation(const std::shared_ptr<Report>& report,
                                          const std::shared_ptr<SubscribedCollection>& collection, const char* cause);
  static void removeCollectionFromReportParentCollectionList(const std::shared_ptr<SubscribedCollection>& collection,
                                                             const std::shared_ptr<Report>& report);
  /// `before`: the locations that stood directly under the root before this answer.
  void checkForZombies(const std::vector<std::string>& before);
  void updateSubscribedStatusForCollections();

  /// The folder answer; returns the warning type that ends the link, 0 for success.
  int answerFolder(const std::shared_ptr<RequestServicer>& servicer);
  int answerUpdateCheck(const std::shared_ptr<RequestServicer>& servicer, const std::shared_ptr<Voucher>& voucher);

  std::shared_ptr<Folder> rootFolder_;
  std::map<std::string, std::shared_ptr<Folder>> locationIndex_;
};

}  // namespace transport
