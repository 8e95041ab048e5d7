#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>

#include "vorn/Export.h"

namespace vorn {

/// The value types that travel as text: in XML elements and attributes, headers, query
/// parameters and cache files.
template <class T>
concept TextConvertible = std::same_as<T, bool> || std::same_as<T, int> || std::same_as<T, unsigned> ||
    std::same_as<T, float> || std::same_as<T, double>;

/// Conversions between text and numbers or flags, in one fixed form that servers and
/// stored files depend on.
///
/// Built on `<charconv>`: the host's locale plays no part (the decimal separator is always
/// `.`), nothing throws, and all functions are pure and may be called from any thread.
///
/// Reading (`parse`):
/// - Leading and trailing ASCII white space is ignored; everything between must be the
///   value, so "12px" and "1 2" are unreadable.
/// - A flag is `true` or `false` in any ASCII case, or `1` or `0`.
/// - An integer is decimal with an optional `+` or `-`. One too large for its type
///   saturates at the type's limit; a negative one read as `unsigned` gives 0.
/// - A floating-point value is decimal, with an optional sign, fraction and exponent
///   (`-1.5e3`, `.5`), or `NaN`, `inf`, `infinity` in any case, optionally signed. One too
///   large for its type gives an infinity of its sign, one too small a zero of its sign.
///
/// Writing (`format`) gives the shortest text that reads back as the very same value:
/// `true`/`false`, plain decimal integers, and for floating point the shorter of the
/// fixed and the scientific form (`0.1`, `1e+21`, `-0`), `NaN` (whatever its sign or
/// payload), `inf` and `-inf`.
class VORN_EXPORT NumberConversions {
public:
  NumberConversions() = delete;

  /// The value `text` holds, or no value when it holds none (see above).
  template <TextConvertible T>
  static std::optional<T> parse(std::string_view text);

  /// The value `text` holds, or `fallback` when it holds none.
  template <TextConvertible T>
  static T parse(std::string_view text, T fallback) {
    return parse<T>(text).value_or(fallback);
  }

  /// The shortest text that `parse` reads back as `value`.
  template <TextConvertible T>
  static std::string format(T value);
};

// Defined once, in the library, for each of the types above.
extern template std::optional<bool> NumberConversions::parse<bool>(std::string_view);
extern template std::optional<int> NumberConversions::parse<int>(std::string_view);
extern template std::optional<unsigned> NumberConversions::parse<unsigned>(std::string_view);
extern template std::optional<float> NumberConversions::parse<float>(std::string_view);
extern template std::optional<double> NumberConversions::parse<double>(std::string_view);
extern template std::string NumberConversions::format<bool>(bool);
extern template std::string NumberConversions::format<int>(int);
extern template std::string NumberConversions::format<unsigned>(unsigned);
extern template std::string NumberConversions::format<float>(float);
extern template std::string NumberConversions::format<double>(double);

}  // namespace vorn
