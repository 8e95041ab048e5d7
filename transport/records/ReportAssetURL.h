#pragma once

#include <memory>
#include "transport/Export.h"
#include "transport/model/TransportModel.h"
#include "transport/records/Enumerations.h"

namespace transport {

/// The server address and kind of one asset of a report package: written as a "url"
/// element whose text is the address and whose attributes describe the asset.
class TRANSPORT_EXPORT ReportAssetURL : public Model<ReportAssetURL> {
public:
  static constexpr ClassSchema schema{.versions{0, 1, 3}, .element = "url", .rootAliases{"url"}};

  /// An independent copy holding the source's six values (texts are immutable, so they
  /// are shared); an empty source gives an empty handle. The copy is not initialised.
  static std::shared_ptr<ReportAssetURL> createCopy(const std::shared_ptr<ReportAssetURL>& source);

  /// The asset's file name; the download stores the file under it.
  TRANSPORT_FIELD(TextProperty, name, .wire(1, ATTRIBUTE).required());
  TRANSPORT_FIELD(EnumProperty<ReportAssetURLType::type>, type, .wire(1, ATTRIBUTE).required());
  /// The server's key of the file's content.
  TRANSPORT_FIELD(TextProperty, contentKey, .wire(1, ATTRIBUTE));
  TRANSPORT_FIELD(TextProperty, serverFile, .wire(1, ATTRIBUTE));
  TRANSPORT_FIELD(TextProperty, usageVersion, .wire(3, ATTRIBUTE));
  TRANSPORT_FIELD(TextProperty, urlString, .cache(TEXT).wire(1, TEXT).required());

protected:
  ReportAssetURL();
  ~ReportAssetURL() override;
  ReportAssetURL(const ReportAssetURL& other);
};

}  // namespace transport
