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
  /// For a block whose holders count themselves (the items of a diagram, which may
  /// outlive their list): how many hold it, so that the last gives it back.
  std::uint32_t holders = 0;
};

/// The blocks that display lists hold their objects' ids in, known by a number rather than
/// an address, so that an id in a block takes four bytes for it rather than eight. Number
/// 0 names no block. A list takes a block for each numbering and gives its blocks back
/// when it is emptied, together with the objects whose ids they hold; a number given back
/// serves the next block taken. A block is its list's thread's; the numbers may be taken
/// and given back on any thread.
class PLAVEX_EXPORT DisplayIdBlocks {
public:
  /// A new block, moved by nothing and intact.
  static std::uint32_t take();
  /// Gives `block` back; no id may be held in it any more.
  static void giveBack(std::uint32_t block);
  /// For a block whose holders count themselves: counts `count` of them off, and gives the
  /// block back once none is left.
  static void leave(std::uint32_t block, std::uint32_t count = 1);
  /// The block of a number that `take` gave and nobody gave back.
  static DisplayIdBlock& at(std::uint32_t block);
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
    return static_cast<std::int32_t>(block_ != 0 ? value_ + DisplayIdBlocks::at(block_).shift : value_);
  }

private:
  friend class DisplayListEditor;
  void leaveBlock() {
    if (block_ == 0) return;
    DisplayIdBlock& block = DisplayIdBlocks::at(block_);
    value_ += block.shift;
    block.intact = false;
    block_ = 0;
  }
  std::uint32_t value_ = 0;
  std::uint32_t block_ = 0;
};

}  // namespace plavex
