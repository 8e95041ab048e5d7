#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vorn/Export.h"

namespace vorn {

/// Binary data as text: Base64 for bodies and stored blobs, SHA-1 digests for cache keys
/// and checks.
///
/// The work is done by the system's cryptography library; none of its types shows here.
/// All functions are pure and may be called from any thread.
class VORN_EXPORT TranscodingUtilities {
public:
  TranscodingUtilities() = delete;

  /// Base64 with the standard alphabet (`A`-`Z`, `a`-`z`, `0`-`9`, `+`, `/`), padded with
  /// `=` to a multiple of four characters, on one line.
  static std::string base64Encode(std::string_view bytes);

  /// The bytes that `text` encodes in the form `base64Encode` writes, or no value when
  /// `text` is not in that form: a length that is not a multiple of four, a character
  /// outside the alphabet (white space and line breaks included), or `=` anywhere but in
  /// the last two places. The empty text decodes to no bytes.
  static std::optional<std::string> base64Decode(std::string_view text);

  /// The SHA-1 digest of `bytes` as 40 lower-case hexadecimal digits.
  static std::string sha1Hex(std::string_view bytes);
};

}  // namespace vorn
