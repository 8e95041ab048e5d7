#pragma once

#include <memory>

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
  vorn::Text getManagerType() const override { return vorn::makeText("probe"); }

private:
  explicit ProbeManager(std::shared_ptr<transport::Connection> connection) : SubserviceManager(std::move(connection)) {}
};

}  // namespace enginetest
