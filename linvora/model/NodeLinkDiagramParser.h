#pragma once

#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "kro/parsers/ModelParser.h"
#include "kro/parsers/StringMapParser.h"
#include "linvora/Export.h"
#include "linvora/model/DecisionTree.h"
#include "linvora/model/NetworkDiagram.h"

namespace kro {

/// The parsers of the diagram elements of a graph template. `NLDParserLoader` makes one
/// per "DecisionTree" or "NetworkDiagram" element, together with its model. They never
/// stop a parse: a setting that does not read keeps what the conversion gives, a link
/// type that is none of the three names is CURVED, and names in a role list that match
/// no role are skipped.
///
/// The node-link parser reads the tip elements "NodeTip" and "LinkTip" (each "Value"
/// child a column, in document order, also across two elements of one name) and makes
/// their roles at the element's end, after what the model's tips hold already.
class LINVORA_EXPORT NodeLinkDiagramParser : public RegionParser {
public:
  void startElement(std::string_view name, const vorn::XmlAttributes& attributes) override;
  std::shared_ptr<vorn::Parser> getParserForElementName(std::string_view name,
                                                        const vorn::XmlAttributes& attributes) override;
  bool endElement(std::string_view name) override;

protected:
  NodeLinkDiagramParser(std::weak_ptr<vorn::ParserContextManager> contexts, std::shared_ptr<GraphParserResults> results,
                        std::shared_ptr<NodeLinkDiagram> model);

  /// The parser of a value-list element (`Value` children) into `values`, which it makes
  /// on first use.
  std::shared_ptr<vorn::Parser> valueListParser(std::string_view element, std::shared_ptr<StringMap>& values);
  /// Roles for each value of `values`, in order, appended to `vector`; the map is dropped.
  void parseRoles(std::shared_ptr<StringMap>& values, std::string_view roleName, vorn::AbstractProperty& vector);

  /// One attribute object of the diagram: the attribute that names its user style, and
  /// the element (if any) that sets its values. The objects are the model's own, which
  /// nothing replaces while its element is read.
  struct AttributesBinding {
    std::string_view styleAttribute;
    std::string_view element;
    std::shared_ptr<AttributesModel> object;
  };
  void bindAttributes(std::initializer_list<AttributesBinding> bindings) { attributes_.assign(bindings); }
  /// Takes a style-name attribute of a bound object: true when `name` is one.
  bool setStyleName(std::string_view name, std::string_view value);
  /// The parser of a bound attribute element, or empty.
  std::shared_ptr<vorn::Parser> attributesParserFor(std::string_view element);

private:
  std::shared_ptr<NodeLinkDiagram> diagram_;
  std::vector<AttributesBinding> attributes_;
  std::shared_ptr<StringMap> nodeTipValues_;
  std::shared_ptr<StringMap> linkTipValues_;
};

class LINVORA_EXPORT TreeDiagramParser : public NodeLinkDiagramParser {
protected:
  using NodeLinkDiagramParser::NodeLinkDiagramParser;
};

/// Reads a "NetworkDiagram" element: its roles, the style names and elements of its four
/// attribute objects, and the names of the range attributes maps of its two colour
/// responses, which it attaches when the parse resolves.
class LINVORA_EXPORT NetworkDiagramParser final : public NodeLinkDiagramParser {
public:
  NetworkDiagramParser(std::weak_ptr<vorn::ParserContextManager> contexts, std::shared_ptr<GraphParserResults> results,
                       std::shared_ptr<NetworkDiagram> model);

  bool setAttribute(std::string_view name, std::string_view value) override;
  std::shared_ptr<vorn::Parser> getParserForElementName(std::string_view name,
                                                        const vorn::XmlAttributes& attributes) override;
  bool needsResolution() const override;
  bool resolveWithContextManager(vorn::ParserContextManager& contexts) override;

private:
  std::shared_ptr<NetworkDiagram> network_;
  vorn::Text nodeColorResponseAttrVar_;
  vorn::Text linkColorResponseAttrVar_;
};

/// Reads a "DecisionTree" element: its roles, role lists, settings, and the style names
/// and elements of its attribute objects. At the element's end, in this order: the
/// overview colour groups, the overview fill ratios, the node details list, the overview
/// label list, then the tips.
///
/// A role list ("nodeDetails", "overviewNodeLabel") names roles by their role names in
/// any ASCII case, separated by single blanks (the outer ASCII white space is trimmed): a
/// name of a single role brings that role if the model holds one, a name of a role vector
/// brings all its roles, and a name of a `RoleDefinition` brings a new role on its column.
/// The list replaces the model's vector, also when it is empty.
class LINVORA_EXPORT DecisionTreeParser final : public TreeDiagramParser {
public:
  DecisionTreeParser(std::weak_ptr<vorn::ParserContextManager> contexts, std::shared_ptr<GraphParserResults> results,
                     std::shared_ptr<DecisionTree> model);

  bool setAttribute(std::string_view name, std::string_view value) override;
  std::shared_ptr<vorn::Parser> getParserForElementName(std::string_view name,
                                                        const vorn::XmlAttributes& attributes) override;
  bool endElement(std::string_view name) override;

  /// The roles a role list names, in order (see above).
  std::vector<std::shared_ptr<Role>> resolveRoleList(std::string_view text);

private:
  void parseOverviewRoles(std::shared_ptr<StringMap>& values, std::string_view roleName,
                          vorn::AbstractProperty& vector);

  std::shared_ptr<DecisionTree> tree_;
  vorn::Text nodeDetailsText_;
  std::shared_ptr<StringMap> overviewNodeColorGroupValues_;
  std::shared_ptr<StringMap> overviewNodeFillRatioValues_;
  vorn::Text overviewNodeLabelText_;
};

}  // namespace kro
