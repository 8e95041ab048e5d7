#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "vorn/text/Text.h"
#include "vorn/xml/Parser.h"

namespace kro {

/// Values in document order: the key of each is its ordinal, so that values read from
/// two elements of one name keep the order of the document too.
using StringMap = std::map<std::size_t, vorn::Text>;

/// Reads the value children of one element (`<NodeTip><Value>a</Value>...</NodeTip>`)
/// into a map that its maker holds: each child called `valueElementName` adds its text,
/// verbatim, after the values already there. Other children are not taken.
class StringMapParser final : public vorn::Parser {
public:
  static std::shared_ptr<StringMapParser> create(std::weak_ptr<vorn::ParserContextManager> contexts,
                                                 std::string_view elementName, std::string_view valueElementName,
                                                 std::shared_ptr<StringMap> values);

  StringMapParser(std::weak_ptr<vorn::ParserContextManager> contexts, std::string_view elementName,
                  std::string_view valueElementName, std::shared_ptr<StringMap> values);

  std::shared_ptr<vorn::Parser> getParserForElementName(std::string_view name, const vorn::XmlAttributes& attributes) override;

  const std::string& getElementName() const { return elementName_; }

private:
  std::string elementName_;
  std::string valueElementName_;
  std::shared_ptr<StringMap> values_;
};

}  // namespace kro
