#include "vorn/events/PortableEvent.h"

#include <istream>
#include <ostream>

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

}  // namespace vorn
