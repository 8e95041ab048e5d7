#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string_view>

#include "vorn/Export.h"
#include "vorn/text/Text.h"

namespace vorn {

/// The short texts of one document that repeat from model to model ("false", a type, an
/// author, a time stamp), each made once and shared by every value that holds it.
///
/// A text handle is immutable, so sharing one is invisible to its holders; it only saves
/// a handle and its characters per repetition. The cache is direct-mapped and of fixed
/// size: a lookup hashes the text once, a miss replaces the slot, and a document of unique
/// texts costs one table and no growth. Long texts (descriptions, locations, keys) are
/// seldom equal and always made anew.
///
/// Belongs to the parse of one document, on its thread.
class VORN_EXPORT DocumentTexts {
public:
  /// Texts longer than this are not shared.
  static constexpr std::size_t MAX_SHARED_LENGTH = 32;

  /// The shared text of `characters` made lately, or an empty handle.
  Text find(std::string_view characters) const {
    if (characters.size() > MAX_SHARED_LENGTH) return nullptr;
    const Text& slot = slots_[slotOf(characters)];
    return slot && *slot == characters ? slot : nullptr;
  }
  /// A new text of `characters`, kept for later finds when it is short enough.
  Text make(std::string_view characters) {
    Text text = makeText(characters);
    if (characters.size() <= MAX_SHARED_LENGTH) slots_[slotOf(characters)] = text;
    return text;
  }

private:
  // Enough for the distinct repeating values of a large listing; a power of two, so that
  // the slot is a mask of the hash.
  static constexpr std::size_t SLOTS = 1024;
  static std::size_t slotOf(std::string_view characters) {
    return std::hash<std::string_view>{}(characters) & (SLOTS - 1);
  }
  std::array<Text, SLOTS> slots_{};
};

}  // namespace vorn
