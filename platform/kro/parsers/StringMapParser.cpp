#include "kro/parsers/StringMapParser.h"

namespace kro {

std::shared_ptr<StringMapParser> StringMapParser::create(std::weak_ptr<vorn::ParserContextManager> contexts,
                                                         std::string_view elementName,
                                                         std::string_view valueElementName,
                                                         std::shared_ptr<StringMap> values) {
  return std::make_shared<StringMapParser>(std::move(contexts), elementName, valueElementName, std::move(values));
}

StringMapParser::StringMapParser(std::weak_ptr<vorn::ParserContextManager> contexts, std::string_view elementName,
                                 std::string_view valueElementName, std::shared_ptr<StringMap> values)
    : vorn::Parser(std::move(contexts)),
      elementName_(elementName),
      valueElementName_(valueElementName),
      values_(values ? std::move(values) : std::make_shared<StringMap>()) {}

// Only a value's start reaches this parser a second time: the map element's own start
// comes first, while no value is open.
void StringMapParser::startElement(std::string_view, const vorn::XmlAttributes&) {
  if (!inValue_) return;
  text_ = nullptr;
}

std::shared_ptr<vorn::Parser> StringMapParser::getParserForElementName(std::string_view name,
                                                                       const vorn::XmlAttributes&) {
  if (inValue_ || name != valueElementName_) return nullptr;
  inValue_ = true;
  // The handle for the value owns nothing: the map element's own entry in the parse holds
  // this parser for as long as one of its values is open, and the parser asks for no
  // resolution, which would keep it past its element. An owning handle would cost an
  // atomic step on the shared count for every value.
  return std::shared_ptr<vorn::Parser>(std::shared_ptr<vorn::Parser>(), this);
}

// The text comes once, right before the value's end, so it is made into the value here.
void StringMapParser::setCharacters(std::string_view text) {
  if (!inValue_) return;
  if (!texts_) texts_ = std::make_unique<vorn::DocumentTexts>();
  text_ = texts_->get(text);
}

bool StringMapParser::endElement(std::string_view) {
  if (!inValue_) return true;  // the map element's own end
  values_->push_back(text_ ? std::move(text_) : vorn::makeText(std::string_view()));
  inValue_ = false;
  return true;
}

}  // namespace kro
