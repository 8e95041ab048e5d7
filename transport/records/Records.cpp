// The hand-written behaviour of the record classes: key lookups, initialisation hooks,
// string forms, copies and event types. Everything else of a record is its declaration.

#include <string>

#include "transport/protocol/messages/Request.h"
#include "transport/records/BaseReportCollectionOwner.h"
#include "transport/records/CacheRoot.h"
#include "transport/records/Comment.h"
#include "transport/records/CommentAttachment.h"
#include "transport/records/CommentAttachmentInfo.h"
#include "transport/records/CommentThread.h"
#include "transport/records/DepotConfiguration.h"
#include "transport/records/DepotData.h"
#include "transport/records/Folder.h"
#include "transport/records/KeyLookup.h"
#include "transport/records/PromotionEvent.h"
#include "transport/records/Report.h"
#include "transport/records/ReportAsset.h"
#include "transport/records/ReportAssetURL.h"
#include "transport/records/ReportMetadata.h"
#include "transport/records/Server.h"
#include "transport/records/SubscribedCollection.h"
#include "vorn/events/EventDispatcher.h"
#include "vorn/properties/AbstractProperty.h"
#include "vorn/text/TimeUtilities.h"

namespace transport {

const int BaseReport::PROMOTION = vorn::EventDispatcher::eventType("BaseReport::PROMOTION");
const int Report::THUMBNAIL_GENERATED = vorn::EventDispatcher::eventType("Report::THUMBNAIL_GENERATED");
const int SubscribedCollection::COLLECTION_DELETED =
    vorn::EventDispatcher::eventType("SubscribedCollection::COLLECTION_DELETED");
const int SubscribedCollection::COLLECTION_UPDATED =
    vorn::EventDispatcher::eventType("SubscribedCollection::COLLECTION_UPDATED");

ReportAsset::ReportAsset() = default;
ReportAsset::~ReportAsset() = default;
CommentAttachmentInfo::CommentAttachmentInfo() = default;
CommentAttachmentInfo::~CommentAttachmentInfo() = default;
CacheRoot::CacheRoot() = default;
CacheRoot::~CacheRoot() = default;

std::shared_ptr<BaseReport> BaseReportCollectionOwner::getReportForName(vorn::Text key) const {
  return findByKey(reports, key);
}

std::shared_ptr<Connection> DepotData::getConnectionForName(vorn::Text key) const {
  return findByKey(connections, key);
}

std::shared_ptr<SubscribedCollection> DepotData::getCollectionForName(vorn::Text key) const {
  return findByKey(collections, key);
}

vorn::Text DepotConfiguration::getDefaultPasswordGroup() {
  static const vorn::Text group = vorn::makeText("QOVTVXS");
  return group;
}

void Folder::initialize() {
  ReportCollectionOwner::initialize();
  isSubscribed.setDispatchIsEnabled(true);
}

vorn::Text Folder::toString2() const {
  static constexpr std::string_view NO_NAME = "(NO NAME)";
  const auto& metadata = meta.get();
  const vorn::Text name = metadata ? metadata->shortName.get() : nullptr;
  std::string text = "<Folder name:";
  text.append(name ? std::string_view(*name) : NO_NAME);
  text.append(" depth: ").append(std::to_string(depth.get())).append(" >");
  return vorn::makeText(std::move(text));
}

void CommentAttachment::initialize() {
  TransportModel::initialize();
  xmlSchemaInstance = vorn::makeText(SCHEMA_INSTANCE_NAMESPACE);
  xsiType = vorn::makeText(INSTANCE_TYPE);
}

void CommentThread::initialize() {}

void ReportMetadata::initialize() {
  MediaType::initialize();
  lastModified.setDispatchIsEnabled(true);
}

void ReportMetadata::TimeStampProperty::interceptSet(const vorn::Text& value) {
  store(value);
  // A value held back while caching derives the date once it is applied. With dispatch
  // on, the date was derived before the listeners ran; deriving again changes nothing.
  if (hasCachedValue()) return;
  static_cast<ReportMetadata*>(getOwner())->lastModifiedUpdated(nullptr);
}

void ReportMetadata::TimeStampProperty::dispatchChangeEvent(const vorn::Text& oldValue, const vorn::Text& newValue) {
  static_cast<ReportMetadata*>(getOwner())->lastModifiedUpdated(nullptr);
  TextProperty::dispatchChangeEvent(oldValue, newValue);
}

void ReportMetadata::lastModifiedUpdated(std::shared_ptr<vorn::PortableEvent>) {
  const vorn::Text& stamp = lastModified.get();
  if (!stamp) return;
  lastModifiedDatetime = vorn::TimeUtilities::parseTimestamp(*stamp);
}

vorn::Text ReportMetadata::toString() const {
  std::string text = "<ReportMetadata name: ";
  text.append(vorn::textView(shortName.get())).append(">");
  return vorn::makeText(std::move(text));
}

ReportAssetURL::ReportAssetURL(const ReportAssetURL& other)
    : Model(other),
      name{this, other.name, other.name.get()},
      type{this, other.type, other.type.get()},
      contentKey{this, other.contentKey, other.contentKey.get()},
      serverFile{this, other.serverFile, other.serverFile.get()},
      usageVersion{this, other.usageVersion, other.usageVersion.get()},
      urlString{this, other.urlString, other.urlString.get()} {}

std::shared_ptr<ReportAssetURL> ReportAssetURL::createCopy(const std::shared_ptr<ReportAssetURL>& source) {
  if (!source) return nullptr;
  struct Copy final : ReportAssetURL {
    explicit Copy(const ReportAssetURL& from) : ReportAssetURL(from) {}
  };
  return std::make_shared<Copy>(*source);
}

std::shared_ptr<vorn::URL> Server::getBaseURL() const {
  static const vorn::Text SECURE = vorn::makeText("https");
  static const vorn::Text PLAIN = vorn::makeText("http");
  if (!hostName.get() || port.get() == 0) return nullptr;
  const vorn::Text& chosen = scheme.get() ? scheme.get() : useSSL.get() ? SECURE : PLAIN;
  return vorn::URL::create(chosen, hostName.get(), port.get());
}

PromotionEvent::PromotionEvent(int type, vorn::EventDispatcher* source, std::shared_ptr<BaseReport> baseReport,
                               std::shared_ptr<Report> promotedReport)
    : vorn::PortableEvent(type, source),
      baseReport_(std::move(baseReport)),
      promotedReport_(std::move(promotedReport)) {}

std::shared_ptr<PromotionEvent> PromotionEvent::create(int type, vorn::EventDispatcher* source,
                                                       std::shared_ptr<BaseReport> baseReport,
                                                       std::shared_ptr<Report> promotedReport) {
  return std::make_shared<PromotionEvent>(type, source, std::move(baseReport), std::move(promotedReport));
}

}  // namespace transport
