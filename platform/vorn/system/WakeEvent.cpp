#include "vorn/system/WakeEvent.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace vorn {

WakeEvent::WakeEvent() : descriptor_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void WakeEvent::signal() {
  std::uint64_t one = 1;
  // Only a counter at its limit refuses the write, and then it is readable already.
  [[maybe_unused]] auto written = ::write(descriptor_.get(), &one, sizeof one);
}

void WakeEvent::clear() {
  std::uint64_t count = 0;
  // Reading resets the counter; an unsignalled event refuses with EAGAIN, which is fine.
  [[maybe_unused]] auto read = ::read(descriptor_.get(), &count, sizeof count);
}

}  // namespace vorn
