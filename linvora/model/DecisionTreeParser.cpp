/*
 * Reads a decision tree's template element into its model. Simple settings are written as soon as
 * their attribute arrives, while role lists and the overview value lists are only stored, because
 * their tokens may name roles that are set later in the element. When the element ends, the
 * overview values become roles first, and then the stored lists are resolved against the model's
 * role properties and, failing that, against the template's role definitions. Names this parser
 * does not know go on to the tree diagram parser.
 */
#include <string>

#include "kro/parsers/AttributesModelParser.h"
#include "kro/parsers/ParserUtilities.h"
#include "kro/roles/RoleMetadata.h"
#include "kro/roles/RoleProperties.h"
#include "linvora/model/NodeLinkDiagramParser.h"
#include "vorn/text/NumberConversions.h"
#include "vorn/text/StringUtilities.h"

namespace kro {

namespace {

constexpr char ROLE_LIST_SEPARATOR = ' ';
/// The most roles one role list (nodeDetails, overviewNodeLabel) may bring.
constexpr std::size_t MAX_ROLES_PER_LIST = 10000;

// What a setting reads as when its text holds no value: the conversions' own fallbacks.
constexpr int UNREADABLE_INT = 0;
// Differs from the model's default of true, so an unreadable colorBranchNodes switches branch
// colouring off.
constexpr bool UNREADABLE_BOOL = false;
// Zero is a number, so an unreadable nodeDetailThreshold still replaces the renderer's own
// threshold; only NaN means none.
constexpr float UNREADABLE_FLOAT = 0.0f;

/// Whether one of the names bound to `property` equals `token` once upper-cased.
bool namedBy(const RoleMetadata& metadata, const vorn::AbstractProperty* property, std::string_view token) {
  // Only the bound name is upper-cased here, so the token must arrive in upper case already. Null
  // names are skipped.
  for (const vorn::Text& name : metadata.getXMLNamesForRoleProperty(property))
    if (name && vorn::StringUtilities::toUpper(*name) == token) return true;
  return false;
}

}  // namespace

// The base is initialised before tree_, so it takes its copy of the model pointer before the
// pointer is moved from.
DecisionTreeParser::DecisionTreeParser(std::weak_ptr<vorn::ParserContextManager> contexts,
                                       std::shared_ptr<GraphParserResults> results, std::shared_ptr<DecisionTree> model)
    : TreeDiagramParser(std::move(contexts), std::move(results), model), tree_(std::move(model)) {
  const DecisionTree& tree = *tree_;
  // The bindings hold the attribute objects present at this moment; an object put into the model
  // later would not receive what the template says.
  bindAttributes({{"nodeFillAttrs", "NodeFillAttrs", tree.nodeFillAttrs.get()},
                  {"linkAttrs", "LinkAttrs", tree.linkAttrs.get()},
                  {"linkFillAttrs", "LinkFillAttrs", tree.linkFillAttrs.get()},
                  {"nodeOutlineAttrs", "NodeOutlineAttrs", tree.nodeOutlineAttrs.get()},
                  {"nodeTitleAttrs", "NodeTitleAttrs", tree.nodeTitleAttrs.get()},
                  {"nodeInputLabelAttrs", "NodeInputLabelAttrs", tree.nodeInputLabelAttrs.get()},
                  {"nodeOutputLabelAttrs", "NodeOutputLabelAttrs", tree.nodeOutputLabelAttrs.get()},
                  {"nodeDetailsAttrs", "NodeDetailsAttrs", tree.nodeDetailsAttrs.get()},
                  {"nodeColorModel", "NodeColorModel", tree.nodeColorModel.get()}});
}

// Returns true once the name is handled. An unreadable displayDepth becomes 0, which is below 1
// and therefore shows every level, just as the default of -1 does.
bool DecisionTreeParser::setAttribute(std::string_view name, std::string_view value) {
  if (setStyleName(name, value)) return true;
  DecisionTree& model = *tree_;
  if (name == "displayDepth")
    model.displayDepth = vorn::NumberConversions::parse<int>(value, UNREADABLE_INT);
  else if (name == "displayRoot")
    ParserUtilities::parseString(getGraphParserResults().get(), &model, model.displayRoot, value);
  else if (name == "nodeDetails")
    nodeDetailsText_ = vorn::makeText(value);
  else if (name == "colorBranchNodes")
    model.colorBranchNodes = vorn::NumberConversions::parse<bool>(value, UNREADABLE_BOOL);
  else if (name == "overviewNodeLabel")
    overviewNodeLabelText_ = vorn::makeText(value);
  else if (name == "nodeDetailThreshold")
    model.nodeDetailThreshold = vorn::NumberConversions::parse<float>(value, UNREADABLE_FLOAT);
  else if (name == "overviewNodeLabelDelimiter")
    ParserUtilities::parseString(getGraphParserResults().get(), &model, model.overviewNodeLabelDelimiter, value);
  else if (name == "linkType")
    model.linkType = DecisionTreeLinkType::getValueFromString(std::string(value), DecisionTreeLinkType::CURVED);
  else
    return TreeDiagramParser::setAttribute(name, value);
  return true;
}

std::shared_ptr<vorn::Parser> DecisionTreeParser::getParserForElementName(std::string_view name,
                                                                          const vorn::XmlAttributes& attributes) {
  if (auto parser = attributesParserFor(name)) return parser;
  if (name == "OverviewNodeColorGroup") return valueListParser(name, overviewNodeColorGroupValues_);
  if (name == "OverviewNodeFillRatio") return valueListParser(name, overviewNodeFillRatioValues_);
  return TreeDiagramParser::getParserForElementName(name, attributes);
}

// Without values the vector keeps its roles, so an absent or empty element clears nothing.
void DecisionTreeParser::parseOverviewRoles(std::shared_ptr<StringMap>& values, std::string_view roleName,
                                            vorn::AbstractProperty& vector) {
  if (!values || values->empty()) return;
  // The element's values replace what the vector holds: one change that lists the removed.
  RoleProperties::clearRoles(vector);
  parseRoles(values, roleName, vector);
}

// The order matters: overview roles exist before the lists are resolved, and nodeDetails is
// assigned before overviewNodeLabel is resolved. A list that was given but yields no role still
// assigns an empty vector, unlike a list that was never given.
bool DecisionTreeParser::endElement(std::string_view name) {
  DecisionTree& model = *tree_;
  parseOverviewRoles(overviewNodeColorGroupValues_, "OverviewNodeColorGroup", model.overviewNodeColorGroup);
  parseOverviewRoles(overviewNodeFillRatioValues_, "OverviewNodeFillRatio", model.overviewNodeFillRatio);
  if (nodeDetailsText_) RoleProperties::assignRoles(model.nodeDetails, resolveRoleList(*nodeDetailsText_));
  if (overviewNodeLabelText_)
    RoleProperties::assignRoles(model.overviewNodeLabel, resolveRoleList(*overviewNodeLabelText_));
  return TreeDiagramParser::endElement(name);
}

// Turns a space-separated list into roles, in list order. Each token is tried as the name of a
// role property first and as a role definition second; a token that matches neither is dropped
// without a warning.
std::vector<std::shared_ptr<Role>> DecisionTreeParser::resolveRoleList(std::string_view text) {
  std::vector<std::shared_ptr<Role>> roles;
  if (!tree_) return roles;
  // ASCII white space only: the host's locale must not change what a template means.
  const std::string list = vorn::StringUtilities::toUpper(vorn::StringUtilities::trim(text));
  const auto& metadata = tree_->getRoleMetadata();
  const auto& properties = tree_->getProperties();

  // A token that names a role vector brings all its roles, so a short list naming a long
  // vector again and again would multiply a small template into millions of roles.
  bool capped = false;
  auto take = [&](const std::shared_ptr<Role>& role, std::string_view token) {
    // The 10000th role is still taken; only an attempt to add one more sets the flag, so a list of
    // exactly 10000 gives no warning.
    if (roles.size() >= MAX_ROLES_PER_LIST) {
      capped = true;
      return;
    }
    assignLabelsAndFormats(role, token);
    roles.push_back(role);
  };
  auto definedCount = [&] {
    const auto& vector = tree_->definedRoles.get();
    return vector ? vector->size() : std::size_t{0};
  };

  std::size_t start = 0;
  // Without a further separator, end is the list's size and start becomes size + 1, which stops
  // the loop. "A  B" gives "A", an empty token that is skipped, and "B", after which start is 5
  // and the size 4.
  while (start <= list.size() && !capped) {
    const std::size_t end = std::min(list.find(ROLE_LIST_SEPARATOR, start), list.size());
    const std::string_view token = std::string_view(list).substr(start, end - start);
    start = end + 1;
    if (token.empty()) continue;

    bool found = false;
    // The first property that matches and holds a role wins, so the order of the properties
    // decides between shared names.
    for (vorn::AbstractProperty* property : properties) {
      if (!metadata->isKnownRoleProperty(property)) continue;
      const bool single = RoleProperties::isSingleRoleProperty(*property);
      if (!single && !RoleProperties::isRoleVectorProperty(*property)) continue;
      if (!namedBy(*metadata, property, token)) continue;
      if (single) {
        if (auto role = RoleProperties::getRole(*property)) {
          take(role, token);
          found = true;
        }
      } else {
        for (const auto& role : RoleProperties::getRoles(*property)) {
          if (!role) continue;
          take(role, token);
          found = true;
        }
      }
      // A name that matched but brought no role lets the scan go on.
      if (found) break;
    }
    if (found) continue;

    const std::string* definition = findRoleDefinition(token);
    // The vector may not exist yet, which counts as 0; a definition that adds its first role then
    // raises the count to 1.
    if (definition == nullptr) continue;
    // Only a role that this very definition added may be taken from the vector's end.
    const std::size_t before = definedCount();
    parseRole("", *definition, nullptr, &tree_->definedRoles);
    if (definedCount() > before) take(tree_->definedRoles.get()->elements().back(), token);
  }
  if (capped)
    warn("a role list brings more than " + std::to_string(MAX_ROLES_PER_LIST) + " roles; the rest are left out");
  return roles;
}

}  // namespace kro
