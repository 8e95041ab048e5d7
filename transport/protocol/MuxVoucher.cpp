#include "transport/protocol/MuxVoucher.h"

#include <vector>

#include "transport/protocol/messages/MuxUpdate.h"
#include "transport/records/Connection.h"
#include "vorn/events/Callbacks.h"

namespace transport {

namespace {

std::shared_ptr<TransportModel> identity(std::shared_ptr<TransportModel> model) { return model; }

}  // namespace

MuxWarning::MuxWarning(std::shared_ptr<Connection> connection, std::shared_ptr<TransportModel> info, int code,
                       vorn::WarningLevel::type level, vorn::Text message)
    : TransportWarning(code, level, std::move(message)), connection_(std::move(connection)), info_(std::move(info)) {}

std::shared_ptr<MuxWarning> MuxWarning::create(std::shared_ptr<Connection> connection,
                                               std::shared_ptr<TransportModel> info, int code,
                                               vorn::WarningLevel::type level, vorn::Text message) {
  return std::shared_ptr<MuxWarning>(
      new MuxWarning(std::move(connection), std::move(info), code, level, std::move(message)));
}

MuxVoucher::MuxVoucher(Transform transform)
    : legs_(std::make_shared<LegTable>()),
      ended_(std::make_shared<EndedLegs>()),
      transform_(transform != nullptr ? transform : &identity) {}

MuxVoucher::MuxVoucher(const MuxVoucher& other)
    : vorn::Wrappable(other),
      Voucher(),
      legs_(other.legs_),
      ended_(other.ended_),
      transform_(other.transform_),
      description_(other.description_) {
  setType(other.getType());
  setWarning(other.getWarning());
  setRequestedResource(other.getRequestedResource());
}

MuxVoucher& MuxVoucher::operator=(const MuxVoucher& other) {
  if (this == &other) return *this;
  setType(other.getType());
  setWarning(other.getWarning());
  setRequestedResource(other.getRequestedResource());
  legs_ = other.legs_;
  ended_ = other.ended_;
  transform_ = other.transform_;
  description_ = other.description_;
  return *this;
}

std::shared_ptr<MuxVoucher> MuxVoucher::create() { return create(&identity); }

std::shared_ptr<MuxVoucher> MuxVoucher::create(Transform transform) {
  return std::shared_ptr<MuxVoucher>(new MuxVoucher(transform));
}

std::shared_ptr<vorn::AbstractEventCallback> MuxVoucher::createEventCallback() {
  auto self = std::static_pointer_cast<MuxVoucher>(getSelf());
  return vorn::EventCallback<MuxVoucher>::create(self, &MuxVoucher::processVoucherNotification);
}

void MuxVoucher::addVoucher(std::shared_ptr<Voucher> voucher, std::shared_ptr<Connection> connection,
                            std::shared_ptr<TransportModel> info) {
  if (!voucher || ended_->contains(voucher)) return;
  if (!legs_->emplace(voucher, Leg(std::move(connection), std::move(info))).second) return;
  voucher->addEventListener(vorn::EventDispatcher::ALL, createEventCallback());
  if (voucher->isCompleted()) processVoucherNotification(VoucherEvent::create(voucher));
}

bool MuxVoucher::isCompleted() const { return legs_->empty(); }

void MuxVoucher::cancel() {
  // The children may end synchronously while they are cancelled; the table is emptied
  // first so that those events find no leg.
  std::vector<std::shared_ptr<Voucher>> children;
  children.reserve(legs_->size());
  for (auto& [child, leg] : *legs_) children.push_back(child);
  legs_->clear();
  for (auto& child : children) child->cancel();
}

void MuxVoucher::processVoucherNotification(std::shared_ptr<vorn::PortableEvent> event) {
  auto voucherEvent = std::dynamic_pointer_cast<VoucherEvent>(event);
  if (!voucherEvent) return;
  std::shared_ptr<Voucher> child = voucherEvent->getVoucher();
  auto found = legs_->find(child);
  if (found == legs_->end()) return;
  const Leg leg = found->second;
  const int type = voucherEvent->getType();
  setType(type);
  if (type == Voucher::FULFILLED) {
    auto update = MuxUpdate::create();
    update->source = leg.second;
    update->connection = leg.first;
    update->model = transform_(voucherEvent->getRequestedResource());
    setRequestedResource(update);
  } else if (type == Voucher::WARNING || type == Voucher::CANCELLED) {
    std::shared_ptr<TransportWarning> warning = child->getWarning();
    if (warning) {
      setWarning(MuxWarning::create(leg.first, leg.second, warning->getWarningType(), warning->getLevel(),
                                    warning->getMessage()));
    } else {
      // A leg that ends without saying why still tells the host that it did not succeed.
      const bool cancelled = type == Voucher::CANCELLED;
      auto fallback =
          TransportWarning::create(cancelled ? TransportWarning::REQUEST_CANCELLED : TransportWarning::SERVICE_FAILURE,
                                   cancelled ? vorn::WarningLevel::REMARK : vorn::WarningLevel::SEVERE_FAILURE);
      setWarning(MuxWarning::create(leg.first, leg.second, fallback->getWarningType(), fallback->getLevel(),
                                    fallback->getMessage()));
    }
  }
  legs_->erase(found);
  ended_->insert(child);
  child->removeEventListener(vorn::EventDispatcher::ALL, this);
  dispatchEvent(VoucherEvent::create(getSelf()));
}

}  // namespace transport
