#pragma once

#include <memory>

#include "transport/Export.h"
#include "vorn/events/EventDispatcher.h"
#include "vorn/events/PortableEvent.h"

namespace transport {

class SubserviceManager;
class TransportModel;
class TransportWarning;

/// The host's handle of one asynchronous operation.
///
/// A manager returns a voucher at once and ends it later, exactly once: FULFILLED with
/// the result in `getRequestedResource`, WARNING with the reason in `getWarning`, or
/// CANCELLED (by the host's `cancel` or by quiesce) with the warning that says how. When
/// it ends, the voucher dispatches one `VoucherEvent` whose type is the final state, so a
/// host listens for one state or for `vorn::EventDispatcher::ALL`. A voucher refused
/// before anything was sent is returned already in state WARNING and dispatches nothing.
///
/// The host holds the voucher; the manager holds it while the operation is open and is
/// held weakly in return, so a voucher may outlive its manager and then keeps its last
/// state. Main thread only.
class TRANSPORT_EXPORT Voucher : public vorn::EventDispatcher, public std::enable_shared_from_this<Voucher> {
public:
  /// The states, which are also the types of the voucher's events.
  static const int ISSUED;
  static const int FULFILLED;
  static const int WARNING;
  static const int CANCELLED;

  static constexpr unsigned TYPE_ID = 50112;

  /// A new voucher in state ISSUED.
  static std::shared_ptr<Voucher> create();

  ~Voucher() override;

  int getType() const { return type_; }
  void setType(int type) { type_ = type; }
  const std::shared_ptr<TransportWarning>& getWarning() const { return warning_; }
  void setWarning(std::shared_ptr<TransportWarning> warning) { warning_ = std::move(warning); }
  const std::shared_ptr<TransportModel>& getRequestedResource() const { return requestedResource_; }
  void setRequestedResource(std::shared_ptr<TransportModel> resource) { requestedResource_ = std::move(resource); }
  std::shared_ptr<SubserviceManager> getSubserviceManager() const { return subserviceManager_.lock(); }
  void setSubserviceManager(const std::shared_ptr<SubserviceManager>& manager) { subserviceManager_ = manager; }

  /// Whether the operation has ended (any state but ISSUED).
  virtual bool isCompleted() const;
  /// Asks the manager to cancel the open operation; the voucher turns CANCELLED when the
  /// cancellation has reached the manager, with its event then. Does nothing when the
  /// voucher has ended or its manager is gone.
  virtual void cancel();

  unsigned getWrapperTypeId() const override { return TYPE_ID; }

protected:
  Voucher();
  std::shared_ptr<Voucher> getSelf() { return shared_from_this(); }

private:
  std::shared_ptr<TransportModel> requestedResource_;
  std::shared_ptr<TransportWarning> warning_;
  std::weak_ptr<SubserviceManager> subserviceManager_;
  int type_;
};

/// The event a voucher dispatches when it ends. Its type is the voucher's state when the
/// event was made; its source is the voucher. The getters read the voucher as it is now.
class TRANSPORT_EXPORT VoucherEvent : public vorn::PortableEvent {
public:
  static constexpr unsigned TYPE_ID = 50113;

  /// An event of type ISSUED, or of the voucher's state when there is a voucher.
  static std::shared_ptr<VoucherEvent> create(std::shared_ptr<Voucher> voucher);

  VoucherEvent(int type, std::shared_ptr<Voucher> voucher);

  const std::shared_ptr<Voucher>& getVoucher() const { return voucher_; }
  std::shared_ptr<TransportModel> getRequestedResource() const;
  std::shared_ptr<TransportWarning> getWarning() const;
  /// Set on the voucher; nothing happens without one.
  void setRequestedResource(std::shared_ptr<TransportModel> resource);
  void setWarning(std::shared_ptr<TransportWarning> warning);

  unsigned getWrapperTypeId() const override { return TYPE_ID; }

private:
  std::shared_ptr<Voucher> voucher_;
};

}  // namespace transport
