#pragma once

#include <memory>
#include "transport/Export.h"
#include "transport/records/MediaType.h"
#include "transport/records/ReportManifest.h"

namespace transport {

/// The server's description of a report. `location` is the report's path on the server
/// and the key by which the library finds a report; `lastModifiedDatetime` is derived from
/// the `lastModified` time stamp whenever that is set, and exists in the cache form only.
class TRANSPORT_EXPORT ReportMetadata : public Model<ReportMetadata, MediaType> {
public:
  static constexpr ClassSchema schema{
      .versions{0, 1, 2, 3}, .element = "reportMetadata", .rootAliases{"reportMetadata"}};

  /// The time stamp, which derives `lastModifiedDatetime` each time it stores a value,
  /// before its own listeners run: they see the date that belongs to the new stamp.
  class TimeStampProperty final : public TextProperty {
  public:
    explicit TimeStampProperty(vorn::PropertyOwner* owner) : TextProperty(owner) { interceptSets(); }
    using TextProperty::operator=;

  protected:
    void interceptSet(const vorn::Text& value) override;
    void dispatchChangeEvent(const vorn::Text& oldValue, const vorn::Text& newValue) override;
  };

  /// Switches dispatch back on for `lastModified`, which its listeners hear.
  void initialize() override;
  /// Sets `lastModifiedDatetime` from the `lastModified` time stamp when that holds a text
  /// (0 when it is unreadable); leaves it when `lastModified` is unset. Runs whenever
  /// `lastModified` stores a value; the event is not read.
  void lastModifiedUpdated(std::shared_ptr<vorn::PortableEvent> event);
  /// "<ReportMetadata name: " + shortName + ">".
  vorn::Text toString() const override;

  TRANSPORT_FIELD(ModelVectorProperty<ReportManifest>, cachedReports,
                  .alias("cachedReport").in("cachedReports").wire(2, MODEL_ELEMENTS));
  TRANSPORT_FIELD(TextProperty, created, .wire(2, ELEMENT));
  TRANSPORT_FIELD(TextProperty, createdBy, .wire(3, ELEMENT));
  TRANSPORT_FIELD(TextProperty, description, .wire(1, ELEMENT));
  TRANSPORT_FIELD(TextProperty, displayName, .wire(1, ELEMENT));
  TRANSPORT_FIELD(TextProperty, GUID, .wire(1, ELEMENT));
  TRANSPORT_FIELD(TextVectorProperty, keywords,
                  .cache(MODEL_ELEMENTS).alias("keyword").in("keywords").wire(3, MODEL_ELEMENTS));
  TRANSPORT_FIELD(TimeStampProperty, lastModified, .wire(1, ELEMENT));
  TRANSPORT_FIELD(DateTimeProperty, lastModifiedDatetime);
  TRANSPORT_FIELD(TextProperty, location, .wire(1, ELEMENT).alias("storageLocation").required());
  TRANSPORT_FIELD(TextProperty, modifiedBy, .wire(1, ELEMENT).alias("author").from(3).ownName());
  TRANSPORT_FIELD(TextProperty, printReport, .wire(2, ELEMENT));
  TRANSPORT_FIELD(TextProperty, regenerateDocument, .wire(1, ELEMENT));
  TRANSPORT_FIELD(TextProperty, regeneratePackage, .wire(1, ELEMENT));
  TRANSPORT_FIELD(TextProperty, resourceId);
  TRANSPORT_FIELD(TextProperty, shareURL, .wire(2, ELEMENT));
  TRANSPORT_FIELD(TextProperty, shortName, .wire(1, ELEMENT));
  TRANSPORT_FIELD(TextProperty, thumbnail, .wire(1, ELEMENT));
  TRANSPORT_FIELD(TextProperty, type, .wire(1, ELEMENT));

protected:
  ReportMetadata();
  ~ReportMetadata() override;
};

}  // namespace transport
