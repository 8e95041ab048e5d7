#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vorn/Export.h"

/// Reading an XML document from outside: the whole-document check and the walk.
///
/// A document is taken in whole, as bytes, and checked before anything is handed on. It is
/// accepted only when it
/// - is no larger than the caller's cap (`XmlReadOptions::maxDocumentBytes`);
/// - is well formed: closed, one root element, no text outside it, no attribute twice on
///   one element;
/// - holds no character that XML 1.0 forbids, raw or as a reference: no C0 control but
///   tab, line feed and carriage return, no U+FFFE or U+FFFF;
/// - carries no document type declaration: no DTD and no entity is ever loaded, and the
///   only references expanded are the five predefined entities (`&lt;` `&gt;` `&amp;`
///   `&quot;` `&apos;`) and character references to characters that XML allows;
/// - nests at most `XML_MAX_DEPTH` elements deep (the root is depth 1);
/// - where `XmlReadOptions::requireUtf8` asks, holds no bytes that are not UTF-8.
/// A refused document gives no callback at all and a one-line reason, such as
/// "not well formed at offset 12: start-end tags mismatch", "nested deeper than 512
/// elements", "document type declarations are not accepted" or "larger than 1048576 bytes".
///
/// What an accepted document reads as:
/// - the bytes are UTF-8, whatever the declaration says (checked only where
///   `XmlReadOptions::requireUtf8` asks); a leading byte order mark is skipped. Names are
///   case-sensitive and taken as they stand: no namespace processing;
/// - attribute values are normalised as XML says: a literal tab, line feed or carriage
///   return (a CR LF pair counts once) reads as a blank, while `&#9;`, `&#10;` and `&#13;`
///   keep their characters. Line ends in text read as a single line feed;
/// - CDATA is text. The text and CDATA pieces directly inside one element are joined in
///   document order and handed over once, just before the element's end. Comments and
///   processing instructions are dropped without a trace. A piece made of white space
///   alone is kept only where it is all that stands between a start tag and its end tag,
///   so indentation between child elements never reaches a handler.
///
/// Reading holds no state between calls and touches no global: any number of threads may
/// read their own documents at once.

namespace vorn {

/// The deepest nesting of elements that a document may have; the root is depth 1.
inline constexpr int XML_MAX_DEPTH = 512;
/// The cap on a document's size when the caller sets none.
inline constexpr std::size_t XML_DEFAULT_MAX_DOCUMENT_BYTES = std::size_t{64} << 20;

struct VORN_EXPORT XmlReadOptions {
  /// A larger document is refused before it is parsed.
  std::size_t maxDocumentBytes = XML_DEFAULT_MAX_DOCUMENT_BYTES;
  /// Refuses a document holding bytes that are not well-formed UTF-8 ("not well formed at
  /// offset 4: bytes that are not UTF-8"). The writer drops such bytes, so a text read
  /// from them would be kept as another text: a caller that stores what it reads asks for
  /// this. Off, such bytes reach the handler as they stand.
  bool requireUtf8 = false;
};

/// One attribute of an element, as read and normalised.
struct VORN_EXPORT XmlAttribute {
  std::string_view name;
  std::string_view value;
};

/// The attributes of one element, in document order. A view: the names and values live
/// only as long as the call they are handed to; keep a copy of what you need.
class VORN_EXPORT XmlAttributes {
public:
  XmlAttributes() = default;
  explicit XmlAttributes(std::span<const XmlAttribute> attributes) : attributes_(attributes) {}

  auto begin() const { return attributes_.begin(); }
  auto end() const { return attributes_.end(); }
  std::size_t size() const { return attributes_.size(); }
  bool empty() const { return attributes_.empty(); }
  const XmlAttribute& operator[](std::size_t index) const { return attributes_[index]; }

  /// The value of the attribute called `name` (compared case-sensitively), if it is there.
  std::optional<std::string_view> find(std::string_view name) const {
    for (const XmlAttribute& attribute : attributes_)
      if (attribute.name == name) return attribute.value;
    return std::nullopt;
  }

private:
  std::span<const XmlAttribute> attributes_;
};

/// The receiver of an accepted document, called on the reading thread, in document order.
/// The attributes and the text it is handed end with the call; an element's name stays
/// valid until its `endElement` has returned.
class VORN_EXPORT XmlHandler {
public:
  virtual ~XmlHandler() = default;

  /// An element opens. Returning false skips the element with its whole subtree: no
  /// further call is made for it, not even `endElement`.
  virtual bool startElement(std::string_view name, const XmlAttributes& attributes) = 0;
  /// The element's text and CDATA, joined; called once, before `endElement`, and only
  /// for an element that has some.
  virtual void characters(std::string_view text) = 0;
  /// The element that `startElement` accepted has ended.
  virtual void endElement(std::string_view name) = 0;
};

/// Checks the document (as bytes, `data` may be null when `size` is 0) and, when it is
/// accepted, walks it through `handler` and returns true. When it is refused,
/// returns false without having called the handler, and puts the reason into `*reason`
/// when `reason` is given. The walk needs no stack of the caller's: deep documents cost
/// heap, not call depth. Exceptions thrown by the handler pass through unchanged.
VORN_EXPORT bool parseXml(std::string_view document, XmlHandler& handler, std::string* reason = nullptr,
                          const XmlReadOptions& options = {});

/// Bytes from outside seen as a document; `data` may be null when `size` is 0.
inline std::string_view xmlDocumentView(const std::uint8_t* data, std::size_t size) {
  return size == 0 ? std::string_view() : std::string_view(reinterpret_cast<const char*>(data), size);
}

inline bool parseXml(const std::uint8_t* data, std::size_t size, XmlHandler& handler, std::string* reason = nullptr,
                     const XmlReadOptions& options = {}) {
  return parseXml(xmlDocumentView(data, size), handler, reason, options);
}

}  // namespace vorn
