#include "transport/protocol/Voucher.h"

#include "transport/protocol/SubserviceManager.h"

namespace transport {

const int Voucher::ISSUED = vorn::EventDispatcher::eventType("Voucher::ISSUED");
const int Voucher::FULFILLED = vorn::EventDispatcher::eventType("Voucher::FULFILLED");
const int Voucher::WARNING = vorn::EventDispatcher::eventType("Voucher::WARNING");
const int Voucher::CANCELLED = vorn::EventDispatcher::eventType("Voucher::CANCELLED");

Voucher::Voucher() : type_(ISSUED) {}

Voucher::~Voucher() = default;

std::shared_ptr<Voucher> Voucher::create() { return std::shared_ptr<Voucher>(new Voucher()); }

bool Voucher::isCompleted() const { return type_ != ISSUED; }

void Voucher::cancel() {
  if (isCompleted()) return;
  std::shared_ptr<SubserviceManager> manager = subserviceManager_.lock();
  if (!manager) return;
  manager->cancel(getSelf());
}

VoucherEvent::VoucherEvent(int type, std::shared_ptr<Voucher> voucher)
    : vorn::PortableEvent(type, voucher.get()), voucher_(std::move(voucher)) {}

std::shared_ptr<VoucherEvent> VoucherEvent::create(std::shared_ptr<Voucher> voucher) {
  const int type = voucher ? voucher->getType() : Voucher::ISSUED;
  return std::make_shared<VoucherEvent>(type, std::move(voucher));
}

std::shared_ptr<TransportModel> VoucherEvent::getRequestedResource() const {
  return voucher_ ? voucher_->getRequestedResource() : nullptr;
}

std::shared_ptr<TransportWarning> VoucherEvent::getWarning() const {
  return voucher_ ? voucher_->getWarning() : nullptr;
}

void VoucherEvent::setRequestedResource(std::shared_ptr<TransportModel> resource) {
  if (voucher_) voucher_->setRequestedResource(std::move(resource));
}

void VoucherEvent::setWarning(std::shared_ptr<TransportWarning> warning) {
  if (voucher_) voucher_->setWarning(std::move(warning));
}

}  // namespace transport
