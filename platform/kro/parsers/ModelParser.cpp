/*
 * Turns template attributes into roles on a data renderer model and keeps named role definitions
 * for lookup. An attribute goes through the model's role metadata to a property, and parseRole
 * then sets or appends a role there. RoleDefinition children get a small parser of their own,
 * which passes name and text back to the diagram's parser when the element ends. Attributes maps
 * are looked up by name in the parsed graph, and a failed lookup becomes a warning in the shared
 * parse results.
 */
#include "kro/parsers/ModelParser.h"

#include "kro/attributes/AttributesMap.h"
#include "kro/roles/RoleMetadata.h"
#include "kro/roles/RoleProperties.h"
#include "vorn/text/StringUtilities.h"

namespace kro {

void GraphParserResults::addWarning(std::string warning) {
  // Past the cap a warning is only counted, so a template with endless faults cannot grow the list
  // without bound.
  if (warnings_.size() >= MAX_WARNINGS) {
    ++dropped_;
    return;
  }
  warnings_.push_back(std::move(warning));
}

void ModelParser::warn(std::string warning) const {
  if (results_) results_->addWarning(std::move(warning));
}

std::shared_ptr<DataRendererModel> DataRendererModelParser::getDataRendererModel() const {
  return std::dynamic_pointer_cast<DataRendererModel>(getModel());
}

bool DataRendererModelParser::setAttribute(std::string_view name, std::string_view value) {
  auto model = getDataRendererModel();
  if (!model) return false;
  const auto& metadata = model->getRoleMetadata();
  vorn::AbstractProperty* property = metadata ? metadata->getPropertyForXMLName(name) : nullptr;
  if (property == nullptr) return false;
  // Exactly one of the two pointers passed on is non-null, which is how parseRole knows whether to
  // set or to append.
  const bool single = RoleProperties::isSingleRoleProperty(*property);
  parseRole(name, value, single ? property : nullptr, single ? nullptr : property);
  // True means that the metadata knows the attribute, not that a role was stored: an empty value
  // also ends here.
  return true;
}

bool DataRendererModelParser::parseRole(std::string_view, std::string_view roleText, vorn::AbstractProperty* single,
                                        vorn::AbstractProperty* vector) {
  if (roleText.empty()) return false;
  vorn::AbstractProperty* target = single != nullptr ? single : vector;
  if (target == nullptr) return false;
  std::shared_ptr<Role> role = RoleProperties::createRoleFor(*target, vorn::makeText(roleText));
  if (!role) return false;
  return single != nullptr ? RoleProperties::setRole(*single, role) : RoleProperties::appendRole(*vector, role);
}

std::size_t DataRendererModelParser::parseRoles(std::string_view, std::vector<vorn::Text> roleTexts,
                                                vorn::AbstractProperty& vector) {
  return RoleProperties::appendRolesOnColumns(vector, std::move(roleTexts));
}

bool DataRendererModelParser::resolveAttributesMapOnRole(vorn::ParserContextManager&, const vorn::Text& mapName,
                                                         const std::shared_ptr<KROModel>&,
                                                         const std::shared_ptr<Role>& role, AttributesMapKind kind) {
  if (!mapName) return true;
  const auto& results = getGraphParserResults();
  std::shared_ptr<AttributesMap> map;
  if (results && results->getGraph()) map = results->getGraph()->getAttributesMapForName(*mapName);
  // A map of the wrong kind counts as not found, so it gives the same warning as an unknown name.
  if (map && kind == AttributesMapKind::RANGE && !std::dynamic_pointer_cast<RangeAttributesMap>(map)) map = nullptr;
  if (!map) {
    warn("no attributes map named \"" + *mapName + "\"");
    return false;
  }
  if (!role) {
    warn("attributes map \"" + *mapName + "\" names no role to attach to");
    return false;
  }
  role->setAttributesMap(map);
  return true;
}

void DataRendererModelParser::assignLabelsAndFormats(const std::shared_ptr<Role>&, std::string_view) {}

void DataRendererModelParser::addRoleDefinition(std::string_view name, std::string_view text) {
  // The key is folded here but not in findRoleDefinition: "Sales" is stored as "SALES", and a
  // lookup of "Sales" finds nothing.
  roleDefinitions_.insert_or_assign(vorn::StringUtilities::toUpper(name), std::string(text));
}

// The pointer leads into the map: it survives later insertions, but a redefinition of the same
// name changes the text behind it.
const std::string* DataRendererModelParser::findRoleDefinition(std::string_view upperCaseName) const {
  auto it = roleDefinitions_.find(std::string(upperCaseName));
  return it == roleDefinitions_.end() ? nullptr : &it->second;
}

namespace {

/// Reads one `RoleDefinition` element: its name and its text, handed to the diagram's
/// parser at the element's end.
class RoleDefinitionParser final : public vorn::Parser {
public:
  explicit RoleDefinitionParser(std::shared_ptr<DataRendererModelParser> owner)
      : vorn::Parser(owner->getParserContextManager()), owner_(std::move(owner)) {}

  bool setAttribute(std::string_view name, std::string_view value) override {
    if (name != "name") return false;
    name_ = value;
    return true;
  }
  void setCharacters(std::string_view text) override { text_ = text; }
  bool endElement(std::string_view) override {
    // Without a name there is no key to store under, so the definition is dropped.
    if (!name_) return false;
    owner_->addRoleDefinition(*name_, text_);
    return true;
  }

private:
  std::shared_ptr<DataRendererModelParser> owner_;
  std::optional<std::string> name_;
  std::string text_;
};

}  // namespace

std::shared_ptr<vorn::Parser> DataVisualizationParser::getParserForElementName(std::string_view name,
                                                                               const vorn::XmlAttributes&) {
  if (name != "RoleDefinition") return nullptr;
  // The child shares ownership of this parser, so addRoleDefinition still has its target at the
  // child's end. This parser must itself be held by a shared_ptr.
  return std::make_shared<RoleDefinitionParser>(std::static_pointer_cast<DataRendererModelParser>(shared_from_this()));
}

}  // namespace kro
