#pragma once

#include <map>
#include <memory>
#include <vector>

#include "transport/transport.h"
#include "vorn/events/Callbacks.h"

namespace enginetest {

/// Listens to vouchers and counts the events each dispatches.
class VoucherCounter : public vorn::EventDispatcher, public std::enable_shared_from_this<VoucherCounter> {
public:
  void watch(const std::shared_ptr<transport::Voucher>& voucher) {
    voucher->addEventListener(vorn::EventDispatcher::ALL, vorn::EventCallback<VoucherCounter>::create(
                                                              shared_from_this(), &VoucherCounter::onEvent));
  }
  int eventsOf(const std::shared_ptr<transport::Voucher>& voucher) const {
    auto found = counts_.find(voucher.get());
    return found == counts_.end() ? 0 : found->second;
  }
  unsigned getWrapperTypeId() const override { return 0; }

private:
  void onEvent(std::shared_ptr<vorn::PortableEvent> event) { ++counts_[event->getOriginalSource()]; }
  std::map<const void*, int> counts_;
};

}  // namespace enginetest
