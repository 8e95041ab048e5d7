#include "transport/reports/PackageFold.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

/// The assets of the current list by name, for one fold: open addressing over two
/// arrays, so that a fold makes a few allocations however many assets it has, and each
/// name is hashed once. The later of two assets of one name is the one kept. The names
/// must outlive the index.
class AssetsByName {
public:
  explicit AssetsByName(std::size_t count) {
    std::size_t capacity = MINIMUM_SLOTS;
    while (capacity < 2 * count) capacity *= 2;
    slots_.assign(capacity, EMPTY);
    entries_.reserve(count);
  }

  void add(std::string_view name, const std::shared_ptr<ReportAsset>& asset) {
    const std::size_t hash = std::hash<std::string_view>{}(name);
    std::uint32_t& slot = slots_[find(name, hash)];
    if (slot != EMPTY) {
      entries_[slot - 1].asset = asset;
      return;
    }
    entries_.push_back({name, hash, asset, false});
    slot = static_cast<std::uint32_t>(entries_.size());
  }

  /// The asset of `name`, marked as named by the package; empty when there is none.
  std::shared_ptr<ReportAsset> take(std::string_view name) {
    const std::uint32_t slot = slots_[find(name, std::hash<std::string_view>{}(name))];
    if (slot == EMPTY) return nullptr;
    Entry& entry = entries_[slot - 1];
    entry.taken = true;
    return entry.asset;
  }

  /// The assets that no `take` named, in the order of their first name in the list.
  std::vector<std::shared_ptr<ReportAsset>> untaken() const {
    std::vector<std::shared_ptr<ReportAsset>> left;
    for (const Entry& entry : entries_)
      if (!entry.taken) left.push_back(entry.asset);
    return left;
  }

private:
  static constexpr std::size_t MINIMUM_SLOTS = 8;
  static constexpr std::uint32_t EMPTY = 0;  // a slot holds an entry's position + 1

  struct Entry {
    std::string_view name;
    std::size_t hash;
    std::shared_ptr<ReportAsset> asset;
    bool taken;
  };

  /// The slot of `name`, or the empty slot where it would go (linear probing; the table
  /// is at most half full).
  std::size_t find(std::string_view name, std::size_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      const std::uint32_t slot = slots_[at];
      if (slot == EMPTY) return at;
      const Entry& entry = entries_[slot - 1];
      if (entry.hash == hash && entry.name == name) return at;
    }
  }

  std::vector<Entry> entries_;
  std::vector<std::uint32_t> slots_;
};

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
  // Held for the fold, so that the names the index points into stay alive while the
  // candidates replace the old URLs.
  std::shared_ptr<vorn::MonitoredVector<std::shared_ptr<ReportAsset>>> old;
  if (const auto& status = report ? report->downloadStatus.get() : nullptr) old = status->assets.get();
  std::vector<std::shared_ptr<ReportAssetURL>> oldURLs;
  AssetsByName byName(old ? old->size() : 0);
  if (old) {
    oldURLs.reserve(old->size());
    for (const auto& asset : *old) {
      const auto& url = asset ? asset->url.get() : nullptr;
      if (!url || !hasText(url->name.get()) || !hasText(url->contentKey.get())) continue;
      oldURLs.push_back(url);
      byName.add(*url->name.get(), asset);
    }
  }
  const std::vector<std::shared_ptr<ReportAssetURL>> candidates = candidatesOf(manifest, adapter);
  fold.assets.reserve(candidates.size());
  for (const auto& candidate : candidates) {
    std::shared_ptr<ReportAsset> asset = byName.take(*candidate->name.get());
    if (asset) {
      if (!vorn::textEquals(asset->url.get()->contentKey.get(), candidate->contentKey.get())) fold.changed = true;
    } else {
      asset = ReportAsset::create();
      fold.changed = true;
    }
    asset->url = candidate;
    asset->report = report;
    fold.assets.push_back(std::move(asset));
  }
  fold.dropped = byName.untaken();
  if (!fold.dropped.empty()) fold.changed = true;
  return fold;
}

}  // namespace transport
