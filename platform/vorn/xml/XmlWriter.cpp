#include "vorn/xml/XmlWriter.h"

#include <ostream>
#include <stdexcept>

namespace vorn {
namespace {

// The buffer in front of a stream is handed on once it holds this much.
constexpr std::size_t STREAM_BUFFER_BYTES = 64 * 1024;

}  // namespace

XmlWriter::XmlWriter(std::string& out) : out_(out) {}

XmlWriter::XmlWriter(std::ostream& out) : out_(ownBuffer_), stream_(&out) {}

XmlWriter::~XmlWriter() {
  // Everything, a start tag still open included: nothing more comes after it.
  if (stream_ && !ownBuffer_.empty())
    stream_->write(ownBuffer_.data(), static_cast<std::streamsize>(ownBuffer_.size()));
}

void XmlWriter::writeDeclaration() {
  if (wroteAnything_) throw std::logic_error("XmlWriter: the declaration must come first");
  out_.append(DECLARATION);
  wroteAnything_ = true;
}

void XmlWriter::startElement(std::string_view name) {
  closeStartTag();
  tagStart_ = out_.size();
  out_.push_back('<');
  out_.append(name);
  open_.emplace_back(name);
  attributeNames_.clear();
  startTagOpen_ = true;
  wroteAnything_ = true;
}

void XmlWriter::writeAttribute(std::string_view name, std::string_view value) {
  if (!startTagOpen_) throw std::logic_error("XmlWriter: an attribute must follow its element's start");
  // A second attribute of one name would make the element, and so the whole document,
  // one that no reader takes.
  for (const NameSpan& written : attributeNames_)
    if (written.length == name.size() && out_.compare(written.offset, written.length, name) == 0) return;
  attributeNames_.push_back({out_.size() + 1, name.size()});
  out_.push_back(' ');
  out_.append(name);
  out_.append("=\"");
  appendEscapedXml(out_, value, XmlEscape::Attribute);
  out_.push_back('"');
}

void XmlWriter::writeText(std::string_view text) {
  closeStartTag();
  appendEscapedXml(out_, text, XmlEscape::Text);
  wroteAnything_ = true;
  flushIfFull();
}

void XmlWriter::endElement() {
  if (open_.empty()) throw std::logic_error("XmlWriter: no element to end");
  if (startTagOpen_) {
    out_.append("/>");
    startTagOpen_ = false;
  } else {
    out_.append("</");
    out_.append(open_.back());
    out_.push_back('>');
  }
  open_.pop_back();
  flushIfFull();
}

void XmlWriter::writeTextElement(std::string_view name, std::string_view text) {
  startElement(name);
  writeText(text);
  endElement();
}

void XmlWriter::finish() {
  while (!open_.empty()) endElement();
  flush();
}

void XmlWriter::flush() {
  if (!stream_ || ownBuffer_.empty()) return;
  // A start tag still open stays in the buffer, where its attribute names are compared.
  const std::size_t count = startTagOpen_ ? tagStart_ : ownBuffer_.size();
  stream_->write(ownBuffer_.data(), static_cast<std::streamsize>(count));
  ownBuffer_.erase(0, count);
  if (!startTagOpen_) return;
  for (NameSpan& name : attributeNames_) name.offset -= count;
  tagStart_ = 0;
}

void XmlWriter::closeStartTag() {
  if (!startTagOpen_) return;
  out_.push_back('>');
  startTagOpen_ = false;
}

void XmlWriter::flushIfFull() {
  if (stream_ && ownBuffer_.size() >= STREAM_BUFFER_BYTES) flush();
}

}  // namespace vorn
