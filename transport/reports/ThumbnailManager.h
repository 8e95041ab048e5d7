#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "transport/Export.h"
#include "transport/protocol/SubserviceManager.h"
#include "vorn/text/Text.h"

namespace transport {

class BaseReport;
class Depot;

/// The small pictures of the reports of one connection.
///
/// The server thumbnail is one PNG per report at its metadata's `thumbnail` address; it
/// is downloaded once into [cacheDirectoryPath, thumbnailSubdirectory, uuid ".png"], a
/// folder that all connections share and that the depot empties when it is made and
/// when it shuts down. Section previews are PNGs the host renders itself and writes to
/// [cacheDirectoryPath, reportSubdirectory, uuid, "previews", "previews-<i>.png"]; this
/// class computes their names, tells which exist and announces a new one with
/// `Report::THUMBNAIL_GENERATED` on the report.
///
/// A thumbnail voucher ends FULFILLED with a `FileLocation` whose `path` is the image,
/// or WARNING / CANCELLED with a `TransportWarning`. One answered from a file already on
/// disk is returned FULFILLED, with no request and no voucher event. The image is
/// written beside its target and renamed over it once whole, so a cut transfer leaves no
/// file; an answer that is no PNG (a page at 200, an empty body) is removed and ends
/// WARNING INVALID_MEDIA.
///
/// Owned by the depot's thumbnail slot of its connection (`Depot::getThumbnailManager`);
/// holds the depot weakly. Main thread only. The path operations answer null, false or
/// an empty list instead of failing.
class TRANSPORT_EXPORT ThumbnailManager : public SubserviceManager {
public:
  static constexpr unsigned TYPE_ID = 1000;

  /// Registered by name; nothing dispatches them.
  static const int STARTED;
  static const int FINISHED;
  static const int FAILED;

  /// The depot's factory is the one caller.
  static std::shared_ptr<ThumbnailManager> create(std::shared_ptr<Connection> connection);
  ~ThumbnailManager() override;

  unsigned getWrapperTypeId() const override { return TYPE_ID; }
  vorn::Text getManagerType() const override;
  std::shared_ptr<ThumbnailManager> getSelf();

  /// The report's server thumbnail. WARNING at level 2: INVALID_ARGUMENTS without
  /// report, metadata, location or live connection; RESOURCE_NOT_FOUND without
  /// thumbnail address; CONFIGURATION_ERROR without a thumbnail path; the scheduler's
  /// refusal. FULFILLED at once when the file is there.
  std::shared_ptr<Voucher> getServerThumbnail(const std::shared_ptr<BaseReport>& report);
  /// [cacheDirectoryPath, thumbnailSubdirectory, uuid ".png"]; gives a report without
  /// uuid the report manager's uuid first; null when the configuration or the location
  /// is missing, or the uuid is not one safe path component. The file may or may not
  /// exist.
  vorn::Text getServerThumbnailPath(const std::shared_ptr<BaseReport>& report);
  /// [cacheDirectoryPath, thumbnailSubdirectory]; null without depot or those values.
  static vorn::Text getServerThumbnailDirectoryPath(const std::shared_ptr<Depot>& depot);
  /// Deletes the server thumbnail folder.
  static void cleanupServerThumbnails(const std::shared_ptr<Depot>& depot);

  /// The report's preview folder; null without configuration or without a uuid that is
  /// one safe path component.
  vorn::Text getGeneratedThumbnailDirectoryPath(const std::shared_ptr<BaseReport>& report);
  /// Preview `index` (from 0) of the report; null as above.
  vorn::Text getGeneratedThumbnailPath(const std::shared_ptr<BaseReport>& report, std::uint32_t index);
  bool hasPreviewForSection(const std::shared_ptr<BaseReport>& report, std::uint32_t index);
  /// The previews 0, 1, ... up to the first missing one; null when preview 0 is missing.
  std::shared_ptr<std::vector<vorn::Text>> getSectionThumbnails(const std::shared_ptr<BaseReport>& report);
  /// The preview of the section whose entry in the report's `auxiliary.sectionNames` is
  /// `section` itself (the same string object, not an equal text); with `fallBack`,
  /// else the server thumbnail when on disk, else preview 0; otherwise null.
  vorn::Text getSectionThumbnail(const std::shared_ptr<BaseReport>& report, const vorn::Text& section, bool fallBack);
  /// Preview 0 as a FULFILLED voucher when there is one, else `getServerThumbnail`.
  std::shared_ptr<Voucher> getPreviewThumbnail(const std::shared_ptr<BaseReport>& report);
  /// The host wrote preview `index`: dispatches `Report::THUMBNAIL_GENERATED` (source
  /// this manager) on the report, or for a plain base report on the subscribed report
  /// its `promoted` names.
  void notifyThumbnailGenerated(const std::shared_ptr<BaseReport>& report, std::uint32_t index);
  /// No behaviour of their own.
  void notifyGenerationStarted(const std::shared_ptr<BaseReport>& report);
  void notifyGenerationFinished(const std::shared_ptr<BaseReport>& report);
  void notifyGenerationFailed(const std::shared_ptr<BaseReport>& report);

protected:
  std::vector<vorn::Text> getRelativeServerThumbnailDirectoryPath() const;
  std::vector<vorn::Text> getRelativeGeneratedThumbnailDirectoryPath(const std::shared_ptr<BaseReport>& report) const;
  void handleServicerUpdate(std::shared_ptr<vorn::PortableEvent> event) override;

private:
  explicit ThumbnailManager(std::shared_ptr<Connection> connection);
};

/// The depot's factory of the thumbnail slot.
TRANSPORT_EXPORT std::shared_ptr<ThumbnailManager> createThumbnailManager(std::shared_ptr<Connection> connection);

}  // namespace transport
