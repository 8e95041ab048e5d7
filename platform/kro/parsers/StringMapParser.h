#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kro/Export.h"
#include "vorn/model/DocumentTexts.h"
#include "vorn/text/Text.h"
#include "vorn/xml/Parser.h"

namespace kro {

/// Values in document order: a value's key is its position, so that values read from
/// two elements of one name keep the order of the document too.
using StringMap = std::vector<vorn::Text>;

/// Reads the value children of one element (`<NodeTip><Value>a</Value>...</NodeTip>`)
/// into a map that its maker holds: each child called `valueElementName` adds its text,
/// verbatim, after the values already there. Other children, and children of a value,
/// are not taken.
class KRO_EXPORT StringMapParser final : public vorn::Parser {
public:
  static std::shared_ptr<StringMapParser> create(std::weak_ptr<vorn::ParserContextManager> contexts,
                                                 std::string_view elementName, std::string_view valueElementName,
                                                 std::shared_ptr<StringMap> values);

  StringMapParser(std::weak_ptr<vorn::ParserContextManager> contexts, std::string_view elementName,
                  std::string_view valueElementName, std::shared_ptr<StringMap> values);

  // The parser reads its value children itself, one at a time, which spares a parser
  // object per value. It answers no resolution (see the handle it gives for a value).
  void startElement(std::string_view name, const vorn::XmlAttributes& attributes) override;
  std::shared_ptr<vorn::Parser> getParserForElementName(std::string_view name,
                                                        const vorn::XmlAttributes& attributes) override;
  void setCharacters(std::string_view text) override;
  bool endElement(std::string_view name) override;

  const std::string& getElementName() const { return elementName_; }

private:
  std::string elementName_;
  std::string valueElementName_;
  std::shared_ptr<StringMap> values_;
  bool inValue_ = false;
  vorn::Text text_;  // of the open value, once its text has come
  // The values' texts, made side by side in blocks rather than one allocation and control
  // block each; made with the first text, so that an element without values costs none.
  std::unique_ptr<vorn::DocumentTexts> texts_;
};

}  // namespace kro
