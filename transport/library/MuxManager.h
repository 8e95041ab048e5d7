#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "transport/Export.h"
#include "transport/records/Enumerations.h"
#include "vorn/events/EventDispatcher.h"
#include "vorn/text/Text.h"

namespace transport {

class BaseReport;
class Collection;
class Connection;
class Depot;
class MuxVoucher;
class Report;
class Voucher;
class MuxManager;

/// The depot's factory for its one mux manager.
TRANSPORT_EXPORT std::shared_ptr<MuxManager> createMuxManager(const std::shared_ptr<Depot>& depot);

/// One question asked of every connection at once.
///
/// Each operation starts one leg per connection (or per report) through that
/// connection's own manager and joins the legs' vouchers in one `MuxVoucher`, returned at
/// once: it reports each leg as it ends, tagged with the leg's connection and a model,
/// and is completed when no leg is open. A leg that its manager refuses at once is
/// reported like any other finished leg. The pair's list names the connections that got
/// a leg.
///
/// Refusals, on the joined voucher in state WARNING at level 2 without legs:
/// INVALID_ARGUMENTS when there is no connection, no report or no member (then the
/// pair's list is an empty handle). A report whose connection has no usable manager
/// gets a leg that is already in WARNING INVALID_ARGUMENTS, so every report is answered.
///
/// One per depot, made and kept by `Depot::getMuxManager`; it holds the depot weakly and
/// keeps nothing between calls. Main thread only.
class TRANSPORT_EXPORT MuxManager : public vorn::EventDispatcher {
public:
  using Served = std::pair<std::shared_ptr<MuxVoucher>, std::shared_ptr<std::vector<std::shared_ptr<Connection>>>>;

  /// The root favorites of every connection (without expansion); legs tagged with their
  /// connection.
  Served getRootFavorites();
  /// The history of every connection that grants PERSONALIZATION; without any such
  /// connection the joined voucher has no leg and ends WARNING INVALID_ARGUMENTS.
  Served getHistory();
  Served clearHistory();
  /// One batch per connection of the given reports, each into that connection's root;
  /// each leg's result is its batch status.
  std::shared_ptr<MuxVoucher> addFavorites(const std::shared_ptr<std::vector<std::shared_ptr<BaseReport>>>& reports);
  std::shared_ptr<MuxVoucher> removeFavorites(const std::shared_ptr<std::vector<std::shared_ptr<Report>>>& reports);
  /// One thumbnail leg per report (per member, in the collection's order), tagged with
  /// the report.
  std::shared_ptr<MuxVoucher> getThumbnails(const std::shared_ptr<std::vector<std::shared_ptr<BaseReport>>>& reports);
  std::shared_ptr<MuxVoucher> getThumbnails(const std::shared_ptr<Collection>& collection);
  /// Searches the servers (REMOTE), the subscribed reports (LOCAL) or both (ALL). The
  /// local result is one fulfilled leg on a new, empty connection that stands for the
  /// device, listed last. When no leg is left open a level-0 INVALID_ARGUMENTS leg tells
  /// that nothing is pending. The joined voucher's dispatch is off and its caching on:
  /// the caller reads the legs from it.
  Served searchReports(const vorn::Text& query, SearchLocations::type where, unsigned maximum);

private:
  friend std::shared_ptr<MuxManager> createMuxManager(const std::shared_ptr<Depot>& depot);

  explicit MuxManager(const std::shared_ptr<Depot>& depot);
  static std::shared_ptr<MuxManager> create(const std::shared_ptr<Depot>& depot);

  void addThumbnailLeg(const std::shared_ptr<MuxVoucher>& joined, const std::shared_ptr<BaseReport>& report);
  Served historyLegs(const char* description, bool clear);

  std::weak_ptr<Depot> depot_;
};

}  // namespace transport
