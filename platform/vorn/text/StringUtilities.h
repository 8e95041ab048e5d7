#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/Export.h"

namespace vorn {

/// Byte-wise text operations that the XML layer, the HTTP relay and the models share.
///
/// Every operation works on bytes and knows only ASCII: bytes from 0x80 up (the pieces of
/// a UTF-8 character) pass through unchanged, so UTF-8 text stays valid. Nothing here
/// reads the host's locale. All functions are pure and may be called from any thread.
class VORN_EXPORT StringUtilities {
public:
  StringUtilities() = delete;

  /// Splits `text` at every byte that occurs in `delimiters` and drops the empty pieces,
  /// so that `tokenize(",a,,b,", ",")` gives {"a", "b"}. An empty `delimiters` gives the
  /// whole text as one piece (none if it is empty).
  static std::vector<std::string> tokenize(std::string_view text, std::string_view delimiters);

  /// Replaces every occurrence of `from`, left to right. The search resumes after what was
  /// inserted, so `to` is never searched again: `replaceAll("aa", "a", "aa")` is "aaaa".
  /// An empty `from` changes nothing.
  static std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

  /// ASCII `a`-`z` to `A`-`Z`; every other byte unchanged.
  static std::string toUpper(std::string_view text);
  /// ASCII `A`-`Z` to `a`-`z`; every other byte unchanged.
  static std::string toLower(std::string_view text);
  /// Whether the two texts are equal once ASCII letters are folded to one case.
  static bool equalsIgnoreCase(std::string_view a, std::string_view b);

  /// `text` without the leading and trailing ASCII white space: blank, tab, line feed,
  /// vertical tab, form feed and carriage return. The result points into `text`, so it
  /// lives only as long as the characters it was taken from.
  static std::string_view trim(std::string_view text);
  /// A temporary string would leave the trimmed view dangling.
  template <class S>
    requires std::same_as<S, std::string>
  static std::string_view trim(S&& text) = delete;

  /// Escapes every byte but the unreserved characters of URIs (`A`-`Z`, `a`-`z`, `0`-`9`,
  /// `-`, `.`, `_`, `~`) as `%` and two upper-case hexadecimal digits; a blank becomes
  /// `%20`. Suitable for a path segment as well as for a query name or value.
  static std::string percentEncode(std::string_view text);

  /// Turns every `%` followed by two hexadecimal digits (of either case) into its byte.
  /// A `%` that starts no such escape stays as it is, and `+` stays a `+` (it means a
  /// blank only in HTML forms, which we never read).
  static std::string percentDecode(std::string_view text);

  /// The longest start of `text` of at most `most` bytes that ends where a character
  /// starts: a cut that would fall inside a UTF-8 sequence moves back to that sequence's
  /// first byte (every continuation byte 0x80-0xBF at the cut), so no half character is
  /// kept. The result points into `text`.
  static std::string_view cutAtCharacter(std::string_view text, std::size_t most);
  /// A temporary string would leave the cut view dangling.
  template <class S>
    requires std::same_as<S, std::string>
  static std::string_view cutAtCharacter(S&& text, std::size_t most) = delete;
};

}  // namespace vorn
