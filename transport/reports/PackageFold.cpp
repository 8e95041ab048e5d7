#include "transport/reports/PackageFold.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "transport/records/Report.h"
#include "transport/records/ReportAsset.h"
#include "transport/records/ReportManifest.h"
#include "transport/reports/DownloadManager.h"

namespace transport {

namespace {

constexpr const char* ADAPTER_QUERY = "&adapter=";

bool hasText(const vorn::Text& text) { return text && !text->empty(); }

/// The adapted copy of a style sheet: name and content key prefixed with the adapter's
/// name and ".", the adapter asked for in the address.
std::shared_ptr<ReportAssetURL> adaptedCopy(const std::shared_ptr<ReportAssetURL>& url, CSSAdapter::type adapter) {
  std::shared_ptr<ReportAssetURL> copy = ReportAssetURL::createCopy(url);
  const std::string prefix = *CSSAdapter::getStringFromValue(adapter) + ".";
  copy->name = vorn::makeText(prefix + *url->name.get());
  copy->contentKey = vorn::makeText(prefix + *url->contentKey.get());
  copy->urlString = vorn::makeText(std::string(vorn::textView(url->urlString.get())) + ADAPTER_QUERY +
                                   *CSSAdapter::getXmlRepresentation(adapter));
  return copy;
}

std::vector<std::shared_ptr<ReportAssetURL>> candidatesOf(const ReportManifest& manifest, CSSAdapter::type adapter) {
  std::vector<std::shared_ptr<ReportAssetURL>> candidates;
  const auto& urls = manifest.urls.get();
  if (!urls) return candidates;
  candidates.reserve(urls->size());
  for (const auto& url : *urls) {
    if (!url || !hasText(url->name.get()) || !hasText(url->contentKey.get())) continue;
    // A name that could reach outside the report's folder is no asset at all, so it can
    // neither write anywhere nor hold the report's download up.
    if (!isDownloadableAssetType(url->type.get()) || !DownloadManager::isSafeAssetName(*url->name.get())) continue;
    candidates.push_back(url);
    if (url->type.get() == ReportAssetURLType::CSS && adapter != CSSAdapter::NONE)
      candidates.push_back(adaptedCopy(url, adapter));
  }
  return candidates;
}

}  // namespace

bool isDownloadableAssetType(ReportAssetURLType::type type) {
  switch (type) {
    case ReportAssetURLType::REPORT:
    case ReportAssetURLType::DATA:
    case ReportAssetURLType::IMAGE:
    case ReportAssetURLType::XML:
    case ReportAssetURLType::CSS:
    case ReportAssetURLType::RESOURCE:
      return true;
    default:
      return false;
  }
}

PackageFold foldPackage(const std::shared_ptr<Report>& report, const ReportManifest& manifest,
                        CSSAdapter::type adapter) {
  PackageFold fold;
  std::unordered_map<std::string_view, std::shared_ptr<ReportAsset>> byName;
  if (const auto& status = report ? report->downloadStatus.get() : nullptr) {
    if (const auto& assets = status->assets.get()) {
      byName.reserve(assets->size());
      for (const auto& asset : *assets) {
        const auto& url = asset ? asset->url.get() : nullptr;
        if (!url || !hasText(url->name.get()) || !hasText(url->contentKey.get())) continue;
        // The later of two assets of one name is the one kept.
        byName.insert_or_assign(*url->name.get(), asset);
      }
    }
  }
  // The names stay alive in the old URLs while the map is in use: the candidates replace
  // those URLs only after every lookup, below.
  const std::vector<std::shared_ptr<ReportAssetURL>> candidates = candidatesOf(manifest, adapter);
  std::vector<std::shared_ptr<ReportAsset>> reused(candidates.size());
  std::unordered_set<std::string_view> current;
  current.reserve(candidates.size());
  for (std::size_t at = 0; at < candidates.size(); ++at) {
    const std::string& name = *candidates[at]->name.get();
    current.insert(name);
    if (const auto old = byName.find(name); old != byName.end()) reused[at] = old->second;
  }
  for (const auto& [name, asset] : byName)
    if (!current.contains(name)) fold.dropped.push_back(asset);
  if (!fold.dropped.empty()) fold.changed = true;
  fold.assets.reserve(candidates.size());
  for (std::size_t at = 0; at < candidates.size(); ++at) {
    const std::shared_ptr<ReportAssetURL>& candidate = candidates[at];
    std::shared_ptr<ReportAsset> asset = reused[at];
    if (asset) {
      if (!vorn::textEquals(asset->url.get()->contentKey.get(), candidate->contentKey.get())) fold.changed = true;
    } else {
      asset = ReportAsset::create();
      fold.changed = true;
    }
    asset->url = candidate;
    asset->report = report;
    fold.assets.push_back(asset);
  }
  return fold;
}

}  // namespace transport
