#include "transport/model/TransportModel.h"

#include <string>

#include "transport/model/ModelText.h"
#include "transport/model/TransportModelDatabase.h"
#include "transport/model/TransportSerializer.h"
#include "vorn/properties/AbstractProperty.h"

namespace transport {

namespace {

constexpr unsigned TRANSPORT_MODEL_TYPE_ID = static_cast<unsigned>(typeIdOf<TransportModel>);

/// The process-wide services every model relies on, set up by the first construction.
void setUpOnce() {
  static const auto registry = TransportModelDatabase::getSharedInstance();
  static const auto serializer = TransportSerializer::create();
  (void)registry;
  (void)serializer;
}

}  // namespace

TransportModel::TransportModel() { setUpOnce(); }

TransportModel::TransportModel(const TransportModel& other) : vorn::Wrappable(other), vorn::BaseModel(other) {}

TransportModel& TransportModel::operator=(const TransportModel& other) {
  vorn::BaseModel::operator=(other);
  return *this;
}

TransportModel::~TransportModel() = default;

std::shared_ptr<TransportModel> TransportModel::create() {
  struct Made final : TransportModel {};
  return std::make_shared<Made>();
}

unsigned TransportModel::getWrapperTypeId() const { return TRANSPORT_MODEL_TYPE_ID; }

vorn::Text TransportModel::getDescription(int) const { return vorn::makeText("\n"); }

vorn::Text TransportModel::toString() const { return vorn::makeText(describeModel(*this)); }

void TransportModel::initialize() {
  // The owner's own hook, and the switch, in one walk: a property's hook makes no event.
  for (vorn::AbstractProperty* property : getProperties()) {
    property->initialize();
    property->setDispatchIsEnabled(false);
  }
}

}  // namespace transport
