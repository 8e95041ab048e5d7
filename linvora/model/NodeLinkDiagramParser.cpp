/*
 * Reads the parts common to node-link diagram elements and those of a network diagram into a model
 * that exists before parsing starts. Attributes and child elements are offered first to the most
 * derived parser, then to its bases. Style settings go straight into the model's attribute
 * objects, but tip columns are collected and become roles only at the element's end. Names of
 * attributes maps wait longer still, until the parse resolves.
 */
#include "linvora/model/NodeLinkDiagramParser.h"

#include "kro/parsers/AttributesModelParser.h"

namespace kro {

namespace {
constexpr std::string_view NODE_TIP = "NodeTip";
constexpr std::string_view LINK_TIP = "LinkTip";
constexpr std::string_view VALUE = "Value";
}  // namespace

// The base class gets a copy of the handle before `diagram_` takes it over, since bases are
// initialised ahead of members.
NodeLinkDiagramParser::NodeLinkDiagramParser(std::weak_ptr<vorn::ParserContextManager> contexts,
                                             std::shared_ptr<GraphParserResults> results,
                                             std::shared_ptr<NodeLinkDiagram> model)
    : RegionParser(std::move(contexts), std::move(results), model), diagram_(std::move(model)) {}

// Drops columns collected for an earlier element, so that they can't turn up in this one's tips.
void NodeLinkDiagramParser::startElement(std::string_view name, const vorn::XmlAttributes& attributes) {
  nodeTipValues_.reset();
  linkTipValues_.reset();
  RegionParser::startElement(name, attributes);
}

std::shared_ptr<vorn::Parser> NodeLinkDiagramParser::getParserForElementName(std::string_view name,
                                                                             const vorn::XmlAttributes& attributes) {
  if (name == NODE_TIP) return valueListParser(name, nodeTipValues_);
  if (name == LINK_TIP) return valueListParser(name, linkTipValues_);
  return RegionParser::getParserForElementName(name, attributes);
}

// Makes the map only once per diagram element, so a second tip element adds to the first: values A
// and B, then C in another "NodeTip", end up in one map of three.
std::shared_ptr<vorn::Parser> NodeLinkDiagramParser::valueListParser(std::string_view element,
                                                                     std::shared_ptr<StringMap>& values) {
  if (!values) values = std::make_shared<StringMap>();
  return StringMapParser::create(getParserContextManager(), element, VALUE, values);
}

// A tip element without values leaves the model's vector as it was.
void NodeLinkDiagramParser::parseRoles(std::shared_ptr<StringMap>& values, std::string_view roleName,
                                       vorn::AbstractProperty& vector) {
  if (!values || values->empty()) return;
  // The qualifier is needed: plain `parseRoles` would find this class's own overload, which hides
  // inherited ones.
  DataRendererModelParser::parseRoles(roleName, std::move(*values), vector);
  // The contents have been moved out; dropping the map makes a repeated call do nothing.
  values.reset();
}

// Returns true once a binding matches, which tells the caller to look no further; false passes the
// attribute on.
bool NodeLinkDiagramParser::setStyleName(std::string_view name, std::string_view value) {
  for (const AttributesBinding& binding : attributes_) {
    if (binding.styleAttribute != name) continue;
    AttributesModelParser::setUserStyleName(binding.object, value);
    return true;
  }
  return false;
}

// A binding with an empty element name can be styled by attribute only, so it is passed over here.
std::shared_ptr<vorn::Parser> NodeLinkDiagramParser::attributesParserFor(std::string_view element) {
  for (const AttributesBinding& binding : attributes_)
    if (!binding.element.empty() && binding.element == element)
      return AttributesModelParser::createFor(getParserContextManager(), getGraphParserResults(), binding.object);
  return nullptr;
}

bool NodeLinkDiagramParser::endElement(std::string_view name) {
  parseRoles(nodeTipValues_, "nodeTip", diagram_->nodeTip);
  parseRoles(linkTipValues_, "linkTip", diagram_->linkTip);
  return RegionParser::endElement(name);
}

// The body reads `network_` because `model` is empty after the move. The model must not be null,
// as its attribute objects are fetched here, and the bindings keep pointing at those objects.
NetworkDiagramParser::NetworkDiagramParser(std::weak_ptr<vorn::ParserContextManager> contexts,
                                           std::shared_ptr<GraphParserResults> results,
                                           std::shared_ptr<NetworkDiagram> model)
    : NodeLinkDiagramParser(std::move(contexts), std::move(results), model), network_(std::move(model)) {
  const NetworkDiagram& network = *network_;
  bindAttributes({{"nodeFillAttrs", "NodeFillAttrs", network.nodeFillAttrs.get()},
                  {"linkAttrs", "LinkAttrs", network.linkAttrs.get()},
                  {"nodeOutlineAttrs", "NodeOutlineAttrs", network.nodeOutlineAttrs.get()},
                  {"nodeLabelAttrs", "NodeLabelAttrs", network.nodeLabelAttrs.get()}});
}

// The map names are only stored here, because the response roles they belong to may not have been
// read yet.
bool NetworkDiagramParser::setAttribute(std::string_view name, std::string_view value) {
  if (setStyleName(name, value)) return true;
  if (name == "nodeColorResponseAttrVar") {
    nodeColorResponseAttrVar_ = vorn::makeText(value);
    return true;
  }
  if (name == "linkColorResponseAttrVar") {
    linkColorResponseAttrVar_ = vorn::makeText(value);
    return true;
  }
  return NodeLinkDiagramParser::setAttribute(name, value);
}

std::shared_ptr<vorn::Parser> NetworkDiagramParser::getParserForElementName(std::string_view name,
                                                                            const vorn::XmlAttributes& attributes) {
  if (auto parser = attributesParserFor(name)) return parser;
  return NodeLinkDiagramParser::getParserForElementName(name, attributes);
}

// One stored name is enough to ask for the later step.
bool NetworkDiagramParser::needsResolution() const {
  if (nodeColorResponseAttrVar_ || linkColorResponseAttrVar_) return true;
  return NodeLinkDiagramParser::needsResolution();
}

// Each result is kept in a variable before they are combined, so a failure in one step doesn't
// skip the others. Clearing each name after use stops `needsResolution` from reporting it again.
bool NetworkDiagramParser::resolveWithContextManager(vorn::ParserContextManager& contexts) {
  // The roles are read now, so they may come from anywhere in the element.
  const bool nodes = resolveAttributesMapOnRole(contexts, nodeColorResponseAttrVar_, network_,
                                                network_->nodeColorResponse.get(), AttributesMapKind::RANGE);
  nodeColorResponseAttrVar_.reset();
  const bool links = resolveAttributesMapOnRole(contexts, linkColorResponseAttrVar_, network_,
                                                network_->linkColorResponse.get(), AttributesMapKind::RANGE);
  linkColorResponseAttrVar_.reset();
  const bool base = NodeLinkDiagramParser::resolveWithContextManager(contexts);
  return base && (nodes || links);
}

}  // namespace kro
