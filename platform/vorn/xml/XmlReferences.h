#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vorn/Export.h"

/// The reader's check of the references in a document's raw text (part of `parseXml`;
/// see XmlReader.h). The DOM parser underneath leaves a reference that it does not know
/// in the text as it stands, which would let "&name;" through as if it were text, so the
/// raw bytes are searched for it before a document is accepted.

namespace vorn::detail {

/// A reference that the reader does not accept.
struct VORN_EXPORT RefusedReference {
  std::size_t offset = 0;
  std::string reason;
};

/// The first reference in `document` that stands in text or in an attribute value and is
/// neither one of the five predefined entities nor a character reference to a character
/// that XML allows; none when all are. Ampersands inside comments, CDATA sections and
/// processing instructions are no references and pass. `document` must already be known
/// to be otherwise well formed. Costs one memchr-speed pass over the bytes, plus one scan
/// of the markup up to each ampersand that does not start an accepted reference.
VORN_EXPORT std::optional<RefusedReference> findRefusedReference(std::string_view document);

/// A reference that the reader accepts: the character it stands for, and its length from
/// the ampersand to the semicolon, both counted.
struct AcceptedReference {
  std::uint32_t code = 0;
  std::size_t length = 0;
};

/// The reference at the front of `reference` (an ampersand) when `findRefusedReference`
/// would accept it there, else none.
std::optional<AcceptedReference> acceptedReference(std::string_view reference);

}  // namespace vorn::detail
