/*
 * Default answers for a parser that overrides nothing: content is ignored, attributes and children
 * are refused, and ending an element succeeds, so that it raises no warning.
 */
#include "vorn/xml/Parser.h"

namespace vorn {

void Parser::startElement(std::string_view, const XmlAttributes&) {}

bool Parser::setAttribute(std::string_view, std::string_view) { return false; }

void Parser::setCharacters(std::string_view) {}

bool Parser::endElement(std::string_view) { return true; }

std::shared_ptr<Parser> Parser::getParserForElementName(std::string_view, const XmlAttributes&) { return nullptr; }

Parser* Parser::getParserForChild(std::string_view name, const XmlAttributes& attributes,
                                  std::shared_ptr<Parser>& held) {
  held = getParserForElementName(name, attributes);
  // The raw pointer stays valid through the handle in held, which the caller must keep.
  return held.get();
}

bool Parser::needsResolution() const { return false; }

bool Parser::resolveWithContextManager(ParserContextManager&) { return true; }

}  // namespace vorn
