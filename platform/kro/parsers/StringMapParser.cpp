#include "kro/parsers/StringMapParser.h"

namespace kro {

namespace {

/// One value child: its text goes to the map at the child's end, also when it is empty.
class ValueParser final : public vorn::Parser {
public:
  ValueParser(std::weak_ptr<vorn::ParserContextManager> contexts, std::shared_ptr<StringMap> values)
      : vorn::Parser(std::move(contexts)), values_(std::move(values)) {}

  void setCharacters(std::string_view text) override { text_ = text; }
  bool endElement(std::string_view) override {
    values_->emplace(values_->size(), vorn::makeText(text_));
    return true;
  }

private:
  std::shared_ptr<StringMap> values_;
  std::string text_;
};

}  // namespace

std::shared_ptr<StringMapParser> StringMapParser::create(std::weak_ptr<vorn::ParserContextManager> contexts,
                                                         std::string_view elementName, std::string_view valueElementName,
                                                         std::shared_ptr<StringMap> values) {
  return std::make_shared<StringMapParser>(std::move(contexts), elementName, valueElementName, std::move(values));
}

StringMapParser::StringMapParser(std::weak_ptr<vorn::ParserContextManager> contexts, std::string_view elementName,
                                 std::string_view valueElementName, std::shared_ptr<StringMap> values)
    : vorn::Parser(std::move(contexts)),
      elementName_(elementName),
      valueElementName_(valueElementName),
      values_(values ? std::move(values) : std::make_shared<StringMap>()) {}

std::shared_ptr<vorn::Parser> StringMapParser::getParserForElementName(std::string_view name, const vorn::XmlAttributes&) {
  if (name != valueElementName_) return nullptr;
  return std::make_shared<ValueParser>(getParserContextManager(), values_);
}

}  // namespace kro
