#pragma once

#include "transport/Export.h"
#include "transport/records/AlertableElement.h"
#include "transport/records/BaseReport.h"
#include "transport/records/DisplayRecord.h"
#include "transport/records/DownloadStatus.h"
#include "transport/records/Duid.h"
#include "transport/records/Enumerations.h"
#include "transport/records/ReportAuxiliary.h"
#include "transport/records/ReportManifest.h"

namespace transport {

/// A report kept by the library: the package it was last downloaded as, the download of
/// its assets, its display record and auxiliary data. Alertable items and data item
/// labels come from server answers and are not kept in the cache.
class TRANSPORT_EXPORT Report : public Model<Report, BaseReport> {
public:
  static constexpr ClassSchema schema{.versions{0}, .element = "Report"};
  static const int THUMBNAIL_GENERATED;

  TRANSPORT_FIELD(BoolProperty, isFavorite);
  TRANSPORT_FIELD(UnsignedProperty, favoritesCounter);
  TRANSPORT_FIELD(ModelProperty<ReportManifest>, manifest);
  TRANSPORT_FIELD(ModelProperty<DownloadStatus>, downloadStatus);
  TRANSPORT_FIELD(ModelProperty<DisplayRecord>, displayRecord);
  TRANSPORT_FIELD_INIT(EnumProperty<UpdateCharacteristic::type>, updateCharacteristic,
                       UpdateCharacteristic::AUTO_UPDATE);
  TRANSPORT_FIELD(ModelVectorProperty<AlertableElement>, alertableItems, .unwritten());
  TRANSPORT_FIELD(ModelVectorProperty<Duid>, duids, .unwritten());
  TRANSPORT_FIELD(ModelProperty<ReportAuxiliary>, auxiliary);
  /// A subscribed report that the server deleted.
  TRANSPORT_FIELD(BoolProperty, isZombie);
  /// The subscribed collections through which the report was subscribed.
  TRANSPORT_FIELD(TextVectorProperty, parentCollections,
                  .cache(ELEMENT).alias("parentCollection").in("parentCollections"));

protected:
  Report();
  ~Report() override;
};

}  // namespace transport
