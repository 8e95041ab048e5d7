#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace transport::detail {

/// The positions offset, offset + 1, ... of `count` members: an order that keeps them as
/// they stand. Shared by the parts of `Collection`.
inline std::vector<std::uint32_t> positions(std::size_t count, std::uint32_t offset = 0) {
  std::vector<std::uint32_t> made(count);
  for (std::size_t i = 0; i < count; ++i) made[i] = static_cast<std::uint32_t>(i) + offset;
  return made;
}

}  // namespace transport::detail
