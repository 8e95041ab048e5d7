#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/Export.h"
#include "vorn/xml/XmlEscape.h"

/// Writes XML, element by element, onto a stream or the end of a string.
///
/// The writer adds no white space of its own. An element without content is written
/// `<name/>`; text, even empty text, ends the start tag, so `startElement("a")`,
/// `writeText("")`, `endElement()` gives `<a></a>`. Attributes come out in the order
/// they are given; attribute values and text are escaped and cleaned as XmlEscape.h says,
/// so any text makes well-formed XML. An attribute that the element already has is not
/// written again: the first value given stays, which is the one a reader of the same
/// names takes (a response's embedded models may share a name on the one element).
/// Names are written as given: they come from the caller's schema, never from outside
/// data, and must be XML names.
///
/// Several top-level elements may follow each other (a list of models, written one after
/// another); the writer does not insist on one root.
///
/// Misuse is a programming error and throws `std::logic_error`: an attribute once the
/// element has content, the declaration after anything else, or an end without an open
/// element. A stream that fails loses what is written to it; its state tells.
///
/// A writer belongs to one thread and writes to one target, which must outlive it.

namespace vorn {

class VORN_EXPORT XmlWriter {
public:
  /// The declaration that `writeDeclaration` writes.
  static constexpr std::string_view DECLARATION = R"(<?xml version="1.0" encoding="UTF-8"?>)";

  /// Appends to `out`.
  explicit XmlWriter(std::string& out);
  /// Writes to `out`, through a buffer of its own that the destructor empties and `flush`
  /// empties up to a start tag still open.
  explicit XmlWriter(std::ostream& out);
  ~XmlWriter();
  XmlWriter(const XmlWriter&) = delete;
  XmlWriter& operator=(const XmlWriter&) = delete;

  /// Only as the first thing written.
  void writeDeclaration();
  void startElement(std::string_view name);
  /// Only between `startElement` and the element's first content.
  void writeAttribute(std::string_view name, std::string_view value);
  void writeText(std::string_view text);
  /// Ends the innermost open element.
  void endElement();
  /// `<name>text</name>`.
  void writeTextElement(std::string_view name, std::string_view text);

  /// Ends every open element and flushes.
  void finish();
  /// Hands what is buffered to the stream (nothing to do for a string), less a start tag
  /// still open, which goes with the element's first content or end.
  void flush();

  std::size_t getOpenElementCount() const { return open_.size(); }

private:
  /// Ends a start tag still waiting for its attributes.
  void closeStartTag();
  void flushIfFull();

  std::string ownBuffer_;
  std::string& out_;  // the target string, or the buffer in front of the stream
  std::ostream* stream_ = nullptr;
  std::vector<std::string> open_;
  // Where the names of the attributes of the start tag still open stand in `out_`, which
  // holds that tag whole until it is closed: a repeated name is found without a copy.
  struct NameSpan {
    std::size_t offset;
    std::size_t length;
  };
  std::vector<NameSpan> attributeNames_;
  std::size_t tagStart_ = 0;  // where the start tag still open begins in `out_`
  bool startTagOpen_ = false;
  bool wroteAnything_ = false;
};

}  // namespace vorn
