#include "vorn/system/FileDescriptor.h"

#include <unistd.h>

namespace vorn {

void FileDescriptor::reset(int descriptor) {
  // A failed close() still frees the descriptor, so there is nothing to retry here.
  if (isValid()) ::close(descriptor_);
  descriptor_ = descriptor;
}

bool FileDescriptor::close() {
  if (!isValid()) return true;
  int closing = std::exchange(descriptor_, NONE);
  return ::close(closing) == 0;
}

}  // namespace vorn
