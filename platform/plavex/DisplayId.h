#pragma once

#include <cstdint>

#include "plavex/Export.h"

namespace plavex {

class DisplayListEditor;

/// Ids given out together, that a later numbering may move all at once by one amount
/// (`DisplayListEditor::shiftIdBlock`). Broken once one of them is set otherwise.
struct PLAVEX_EXPORT DisplayIdBlock {
  std::uint32_t shift = 0;
  bool intact = true;
};

/// A display id: read and written as the number it is, or held in a block, where it reads
/// as what it was given plus what the block moved since.
class PLAVEX_EXPORT DisplayId {
public:
  DisplayId() = default;
  DisplayId(std::int32_t id) : value_(static_cast<std::uint32_t>(id)) {}  // NOLINT: reads as a number
  /// A copy is the number alone, outside any block.
  DisplayId(const DisplayId& other) : value_(static_cast<std::uint32_t>(std::int32_t{other})) {}
  DisplayId& operator=(const DisplayId& other) { return *this = std::int32_t{other}; }
  DisplayId& operator=(std::int32_t id) {
    leaveBlock();
    value_ = static_cast<std::uint32_t>(id);
    return *this;
  }
  operator std::int32_t() const {  // NOLINT: reads as a number
    // Modulo 2^32, so that the sum is exact whatever the block moved.
    return static_cast<std::int32_t>(block_ != nullptr ? value_ + block_->shift : value_);
  }

private:
  friend class DisplayListEditor;
  void leaveBlock() {
    if (block_ == nullptr) return;
    value_ += block_->shift;
    block_->intact = false;
    block_ = nullptr;
  }
  std::uint32_t value_ = 0;
  DisplayIdBlock* block_ = nullptr;
};

}  // namespace plavex
