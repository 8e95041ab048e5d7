#pragma once

#include <memory>
#include <vector>

#include "transport/transport.h"

namespace enginetest {

/// A manager with no rules of its own: it sends any request and ends its voucher with
/// the answer, as the manager base does.
class ProbeManager : public transport::SubserviceManager {
public:
  static std::shared_ptr<ProbeManager> create(std::shared_ptr<transport::Connection> connection,
                                              const std::shared_ptr<transport::Depot>& depot) {
    std::shared_ptr<ProbeManager> manager(new ProbeManager(std::move(connection)));
    manager->setDepot(depot);
    return manager;
  }
  using SubserviceManager::makeServicer;
  using SubserviceManager::saveForRetry;
  using SubserviceManager::send;
  using SubserviceManager::start;
  std::shared_ptr<transport::Voucher> sendRequest(std::shared_ptr<transport::Request> request) {
    return send(std::move(request));
  }
  /// Serves the requests in order on one servicer, as a manager with a chain does: an
  /// answer that is no failure takes the chain to its next request, and the last answer
  /// ends the voucher.
  std::shared_ptr<transport::Voucher> sendChain(const std::vector<std::shared_ptr<transport::Request>>& requests) {
    std::shared_ptr<transport::RequestServicer> servicer = makeServicer(requests.front());
    for (std::size_t next = 1; next < requests.size(); ++next) servicer->addRequest(requests[next], false);
    return start(servicer);
  }
  vorn::Text getManagerType() const override { return vorn::makeText("probe"); }

protected:
  void handleServicerUpdate(std::shared_ptr<vorn::PortableEvent> event) override {
    auto update = std::dynamic_pointer_cast<transport::ServicerUpdate>(event);
    if (update && update->getServicer() && update->getServicer()->hasMoreRequests()) {
      update->getServicer()->processNextRequest();
      return;
    }
    SubserviceManager::handleServicerUpdate(std::move(event));
  }

private:
  explicit ProbeManager(std::shared_ptr<transport::Connection> connection) : SubserviceManager(std::move(connection)) {}
};

}  // namespace enginetest
