// A host that links a pugixml of its own, as a host may (another version, put into the
// program). The program's definitions come first in the process's symbol lookup, so a
// library that called pugixml through the dynamic linker would call the host's copy. The
// stand-in for the host's copy refuses every document; the installed reader must still
// read one with its own, and never reach the host's. The process exits 0 when both hold.

#include <vorn/xml/XmlReader.h>
#include <pugixml.hpp>

#include <cstdio>
#include <string>
#include <string_view>

namespace {
bool hostCopyCalled = false;

/// Collects the names of the elements the reader opens.
class ElementNames : public vorn::XmlHandler {
public:
  bool startElement(std::string_view name, const vorn::XmlAttributes&) override {
    names_ += std::string(name) + ";";
    return true;
  }
  void characters(std::string_view) override {}
  void endElement(std::string_view) override {}

  const std::string& names() const { return names_; }

private:
  std::string names_;
};
}  // namespace

// The host's own copy of the parser's entry point: it takes the place of the system's.
namespace pugi {
xml_parse_result xml_document::load_buffer_inplace(void*, size_t, unsigned int, xml_encoding) {
  hostCopyCalled = true;
  xml_parse_result refused;
  refused.status = status_internal_error;
  return refused;
}
}  // namespace pugi

int main() {
  ElementNames names;
  std::string reason;
  bool read = vorn::parseXml(std::string_view("<report><name/></report>"), names, &reason);
  if (hostCopyCalled || !read || names.names() != "report;name;") {
    std::fprintf(stderr, "xml host: the reader %s the host's pugixml and read \"%s\" (%s)\n",
                 hostCopyCalled ? "called" : "did not call", names.names().c_str(), reason.c_str());
    return 1;
  }
  std::puts("xml host: the installed reader read the document with its own pugixml");
  return 0;
}
