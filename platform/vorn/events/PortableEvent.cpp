#include "vorn/events/PortableEvent.h"

#include <atomic>
#include <istream>
#include <ostream>

#include "vorn/events/ChangeEvents.h"
#include "vorn/events/MonitoredVector.h"

namespace vorn {

std::shared_ptr<PortableEvent> PortableEvent::create(int type, EventDispatcher* source) {
  return std::make_shared<PortableEvent>(type, source);
}

bool PortableEvent::serialize(std::ostream& out) const {
  out << type_ << '\n';
  return static_cast<bool>(out);
}

bool PortableEvent::unserialize(std::istream& in) {
  int type = 0;
  if (!(in >> type)) return false;
  type_ = type;
  return true;
}

std::uint64_t nextVectorChangeSequence() {
  // Only the order matters, and only among the events of one vector, made on one thread.
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

const int AbstractMonitoredVector::VECTOR_CHANGE_EVENT =
    EventDispatcher::getNextAvailableEventTypeIndex("AbstractMonitoredVector::VECTOR_CHANGE_EVENT");

}  // namespace vorn
