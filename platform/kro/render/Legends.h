#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kro/Export.h"
#include "kro/data/DataSource.h"
#include "kro/render/Mappers.h"
#include "vorn/style/AttributeBundle.h"
#include "vorn/text/Text.h"

/// What a renderer tells the framework about its colour legends: a gradient for a
/// continuous colour response, or one swatch per category. Main thread only.

namespace kro {

class KRO_EXPORT LegendInfoSource {
public:
  virtual ~LegendInfoSource() = default;
};

/// The description of a continuous colour legend.
struct KRO_EXPORT ContinuousLegendInfo {
  static std::shared_ptr<ContinuousLegendInfo> create() { return std::make_shared<ContinuousLegendInfo>(); }
  virtual ~ContinuousLegendInfo() = default;
  std::shared_ptr<ColorMapper> colorMapper;
  float transparency = 0.0f;
  vorn::Text formatName;
  std::shared_ptr<DataSource> dataSource;
  std::shared_ptr<Role> role;
};

class KRO_EXPORT ContinuousLegendInfoSource : public virtual LegendInfoSource {
public:
  /// The legend, or an empty handle for none.
  virtual std::shared_ptr<ContinuousLegendInfo> getContinuousLegendInfo() = 0;
};

/// One swatch of a discrete legend.
class KRO_EXPORT DiscreteLegendEntry {
public:
  static std::shared_ptr<DiscreteLegendEntry> create(int type) { return std::make_shared<DiscreteLegendEntry>(type); }
  explicit DiscreteLegendEntry(int type) : type_(type) {}
  int getType() const { return type_; }
  std::shared_ptr<DataSource> dataSource;
  std::shared_ptr<Role> role;
  std::string stringValue;
  std::shared_ptr<void> dataVisualization;
  std::string label;
  std::shared_ptr<vorn::AttributeBundle> styleAttributes;

private:
  int type_;
};

class KRO_EXPORT DiscreteLegendEntrySource : public virtual LegendInfoSource {
public:
  using Entries = std::vector<std::shared_ptr<DiscreteLegendEntry>>;
  /// The entries, or an empty handle for no legend.
  virtual std::shared_ptr<Entries> getDiscreteLegendEntries() = 0;
};

}  // namespace kro
