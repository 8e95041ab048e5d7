#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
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
/// The texts it makes lie side by side in blocks of `TEXTS_PER_BLOCK`, each text a handle
/// into its block that keeps the block alive: a text costs its string and no allocation
/// and control block of its own. A block lives while any of its texts does, so a text
/// kept past its document holds at most a block's worth of neighbours.
///
/// Belongs to the parse of one document, on its thread.
class VORN_EXPORT DocumentTexts {
public:
  /// Texts longer than this are not shared.
  static constexpr std::size_t MAX_SHARED_LENGTH = 32;

  /// The shared text of `characters` made lately, or an empty handle.
  Text find(std::string_view characters) const {
    const Text* found = lookUp(characters).found;
    return found ? *found : nullptr;
  }
  /// A new text of `characters`, kept for later finds when it is short enough.
  Text make(std::string_view characters) {
    return make(characters, characters.size() <= MAX_SHARED_LENGTH ? hashOf(characters) : 0);
  }

  /// What a find learns: the text found (in its slot, valid until the next `make`), or
  /// null, and the hash that a `make` of the same characters takes, so that a miss
  /// followed by a make hashes the characters once.
  struct Lookup {
    const Text* found = nullptr;
    std::size_t hash = 0;
  };
  Lookup lookUp(std::string_view characters) const {
    if (characters.size() > MAX_SHARED_LENGTH) return {};
    const std::size_t hash = hashOf(characters);
    const std::size_t slot = hash & (SLOTS - 1);
    // The hash tells most misses apart without reaching the text, which lies in a block
    // far from the table.
    if (hashes_[slot] != hash) return {nullptr, hash};
    const Text& text = slots_[slot];
    return {text && *text == characters ? &text : nullptr, hash};
  }
  /// A new text of `characters`, whose hash `lookUp` gave (unused for a long text).
  Text make(std::string_view characters, std::size_t hash) {
    if (!block_ || used_ == TEXTS_PER_BLOCK) {
      block_ = std::make_shared<Block>();
      used_ = 0;
    }
    // Made anew and moved in: the slot is empty, so this costs one allocation and a copy,
    // without the general replacement that assigning into a string goes through.
    std::string& string = (*block_)[used_++];
    string = std::string(characters);
    Text text(block_, &string);
    if (characters.size() <= MAX_SHARED_LENGTH) {
      slots_[hash & (SLOTS - 1)] = text;
      hashes_[hash & (SLOTS - 1)] = hash;
    }
    return text;
  }
  /// The shared text of `characters`, made when there is none.
  Text get(std::string_view characters) {
    Lookup lookup = lookUp(characters);
    return lookup.found ? *lookup.found : make(characters, lookup.hash);
  }

  /// How many texts a block holds.
  static constexpr std::size_t TEXTS_PER_BLOCK = 16;

private:
  using Block = std::array<std::string, TEXTS_PER_BLOCK>;
  // Enough for the distinct repeating values of a large listing; a power of two, so that
  // the slot is a mask of the hash.
  static constexpr std::size_t SLOTS = 1024;
  static std::size_t hashOf(std::string_view characters) { return std::hash<std::string_view>{}(characters); }
  std::array<Text, SLOTS> slots_{};
  // The full hash of each slot's text; an empty slot's never matches one a text has
  // unless by chance, and then the text's own test answers.
  std::array<std::size_t, SLOTS> hashes_{};
  std::shared_ptr<Block> block_;
  std::size_t used_ = 0;
};

}  // namespace vorn
