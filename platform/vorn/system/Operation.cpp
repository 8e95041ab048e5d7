/*
 * Default hooks: reset lowers the finished mark alone, dropped does nothing.
 */
#include "vorn/system/Operation.h"

namespace vorn {

void Operation::reset() { finished_.store(false, std::memory_order_release); }

void Operation::dropped() {}

}  // namespace vorn
