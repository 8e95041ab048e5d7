#pragma once

#include <map>
#include <memory>
#include <set>
#include <utility>

#include "transport/Export.h"
#include "transport/protocol/TransportWarning.h"
#include "transport/protocol/Voucher.h"
#include "vorn/text/Text.h"

namespace vorn {
class AbstractEventCallback;
}

namespace transport {

class Connection;
class TransportModel;

/// The warning of one leg of an operation run on every connection: the leg's warning,
/// with the connection and the model that the leg was about.
class TRANSPORT_EXPORT MuxWarning : public TransportWarning {
public:
  static std::shared_ptr<MuxWarning> create(std::shared_ptr<Connection> connection,
                                            std::shared_ptr<TransportModel> info, int code,
                                            vorn::WarningLevel::type level, vorn::Text message);

  const std::shared_ptr<Connection>& getConnection() const { return connection_; }
  const std::shared_ptr<TransportModel>& getInfo() const { return info_; }

private:
  MuxWarning(std::shared_ptr<Connection> connection, std::shared_ptr<TransportModel> info, int code,
             vorn::WarningLevel::type level, vorn::Text message);

  std::shared_ptr<Connection> connection_;
  std::shared_ptr<TransportModel> info_;
};

/// The voucher that joins the vouchers of one operation run on several connections.
///
/// Each child voucher is a leg, added with the connection it runs on and the model it is
/// about. When a leg ends, the joined voucher takes the leg's state as its own, a
/// `MuxUpdate` as its result (fulfilled) or a `MuxWarning` as its warning (failed or
/// cancelled), and dispatches one `VoucherEvent`; each overwrites what an earlier leg
/// set. It is completed when no leg is open, so one without legs is completed from the
/// start. `cancel` cancels every open leg and dispatches nothing itself; the legs' later
/// events are ignored.
///
/// A leg that ends failed or cancelled without a warning of its own still gives a
/// `MuxWarning`: SERVICE_FAILURE (level 2) or REQUEST_CANCELLED (level 0).
///
/// The children hold the joined voucher weakly; the joined voucher holds its open
/// children. Copies share the leg table. Main thread only.
class TRANSPORT_EXPORT MuxVoucher : public Voucher {
public:
  using Transform = std::shared_ptr<TransportModel> (*)(std::shared_ptr<TransportModel>);
  using Leg = std::pair<std::shared_ptr<Connection>, std::shared_ptr<TransportModel>>;
  using LegTable = std::map<std::shared_ptr<Voucher>, Leg>;

  /// With the identity transform.
  static std::shared_ptr<MuxVoucher> create();
  /// A fulfilled leg's result is `transform` of the child's requested resource.
  static std::shared_ptr<MuxVoucher> create(Transform transform);

  MuxVoucher(const MuxVoucher& other);
  MuxVoucher& operator=(const MuxVoucher& other);

  /// Adds a leg; a child already present, or whose leg has ended, keeps its first entry
  /// and is reported once; an empty one adds nothing. A child that has already ended is
  /// processed at once, inside this call.
  void addVoucher(std::shared_ptr<Voucher> voucher, std::shared_ptr<Connection> connection,
                  std::shared_ptr<TransportModel> info);

  bool isCompleted() const override;
  void cancel() override;

  void setDescription(vorn::Text description) { description_ = std::move(description); }
  const vorn::Text& getDescription() const { return description_; }

  /// The leg table itself, not a copy.
  const std::shared_ptr<LegTable>& getVoucherCache() const { return legs_; }

  std::shared_ptr<Voucher> getSelf() { return Voucher::getSelf(); }

private:
  explicit MuxVoucher(Transform transform);

  std::shared_ptr<vorn::AbstractEventCallback> createEventCallback();
  void processVoucherNotification(std::shared_ptr<vorn::PortableEvent> event);

  using EndedLegs = std::set<std::weak_ptr<Voucher>, std::owner_less<std::weak_ptr<Voucher>>>;

  std::shared_ptr<LegTable> legs_;
  // The children whose legs have ended, so that one added again is not reported again;
  // shared by copies as the table is.
  std::shared_ptr<EndedLegs> ended_;
  Transform transform_;
  vorn::Text description_;
};

}  // namespace transport
