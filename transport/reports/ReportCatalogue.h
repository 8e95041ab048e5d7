#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vorn/text/Text.h"

namespace transport {

class Report;

/// The report manager's two indexes of canonical reports: by repository location
/// (compared byte-wise) and by uuid. It holds the report objects and nothing else; the
/// rules of who enters and leaves are the report manager's. Main thread only.
class ReportCatalogue {
public:
  /// The report under `location`; empty for an empty handle or none.
  std::shared_ptr<Report> byLocation(const vorn::Text& location) const;
  std::shared_ptr<Report> byUuid(const vorn::Text& uuid) const;
  bool holdsLocation(const vorn::Text& location) const;

  /// Enters the report under the key, replacing what was there; empty keys are ignored.
  void enterLocation(const vorn::Text& location, std::shared_ptr<Report> report);
  void enterUuid(const vorn::Text& uuid, std::shared_ptr<Report> report);
  /// Removes the entry under the key, but only while it is `report`: an object that the
  /// catalogue let go earlier must not take its successor along when it goes again.
  void forgetLocation(const vorn::Text& location, const Report& report);
  void forgetUuid(const vorn::Text& uuid, const Report& report);

  /// The reports of the location index in location order.
  std::vector<std::shared_ptr<Report>> allByLocation() const;
  bool empty() const { return byLocation_.empty(); }

private:
  using Index = std::map<std::string, std::shared_ptr<Report>, std::less<>>;
  static std::shared_ptr<Report> find(const Index& index, const vorn::Text& key);
  static void forget(Index& index, const vorn::Text& key, const Report& report);

  Index byLocation_;
  Index byUuid_;
};

}  // namespace transport
