#include "transport/reports/ReportCatalogue.h"

#include "transport/records/Report.h"

namespace transport {

std::shared_ptr<Report> ReportCatalogue::find(const Index& index, const vorn::Text& key) {
  if (!key) return nullptr;
  const auto found = index.find(*key);
  return found == index.end() ? nullptr : found->second;
}

std::shared_ptr<Report> ReportCatalogue::byLocation(const vorn::Text& location) const {
  return find(byLocation_, location);
}

std::shared_ptr<Report> ReportCatalogue::byUuid(const vorn::Text& uuid) const { return find(byUuid_, uuid); }

bool ReportCatalogue::holdsLocation(const vorn::Text& location) const {
  return location && byLocation_.contains(*location);
}

void ReportCatalogue::enterLocation(const vorn::Text& location, std::shared_ptr<Report> report) {
  if (location && report) byLocation_[*location] = std::move(report);
}

void ReportCatalogue::enterUuid(const vorn::Text& uuid, std::shared_ptr<Report> report) {
  if (uuid && report) byUuid_[*uuid] = std::move(report);
}

void ReportCatalogue::forget(Index& index, const vorn::Text& key, const Report& report) {
  if (!key) return;
  const auto found = index.find(*key);
  if (found != index.end() && found->second.get() == &report) index.erase(found);
}

void ReportCatalogue::forgetLocation(const vorn::Text& location, const Report& report) {
  forget(byLocation_, location, report);
}

void ReportCatalogue::forgetUuid(const vorn::Text& uuid, const Report& report) { forget(byUuid_, uuid, report); }

std::vector<std::shared_ptr<Report>> ReportCatalogue::allByLocation() const {
  std::vector<std::shared_ptr<Report>> reports;
  reports.reserve(byLocation_.size());
  for (const auto& [location, report] : byLocation_) reports.push_back(report);
  return reports;
}

}  // namespace transport
