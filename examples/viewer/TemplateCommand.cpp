// `viewer template FILE`: reads a graph template and prints the diagram model it gives,
// with every warning of the parse.

#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <linvora/linvora.h>

#include "Command.h"
#include "vorn/style/ColorUtilities.h"
#include "vorn/text/NumberConversions.h"
#include "vorn/text/PrintableText.h"

namespace viewer {

namespace {

/// A text as the listing shows it: quoted, with its control characters spelled out.
std::string quoted(const vorn::Text& text) {
  // An absent text prints without quotes, which tells it from a text that really reads (none).
  if (!text) return "(none)";
  return "\"" + vorn::printableText(*text) + "\"";
}

// One overload for each type a property may hold, so that printStyled can print a value without
// knowing its type. A new property type needs an overload here before it can be listed.
std::string shown(unsigned value) { return vorn::NumberConversions::format(value); }
std::string shown(float value) { return vorn::NumberConversions::format(value); }
std::string shown(int value) { return vorn::NumberConversions::format(value); }
std::string shown(bool value) { return value ? "true" : "false"; }
std::string shown(const vorn::Text& value) { return quoted(value); }
std::string shown(const std::shared_ptr<const vorn::Dimension>& value) { return value ? value->toString() : "(none)"; }
// An enumeration prints as its number. The constraint keeps this template from taking other types,
// and for an enumeration it is an exact match, so it wins over the integer overloads, which would
// need a conversion.
template <class E>
  requires std::is_enum_v<E> std::string shown(E value) {
    return vorn::NumberConversions::format(static_cast<unsigned>(value));
  }

// A colour is held as a plain unsigned, so overloading cannot tell it from a count. Callers choose
// this function by name or through the isColour flag of printStyled.
std::string colour(unsigned value) { return vorn::ColorUtilities::formatColor(value); }

/// One styled value: its name, its value, and where the value comes from.
template <class T>
void printStyled(const char* name, const kro::StyleAttributeProperty<T>& value, bool isColour = false) {
  std::string text;
  // The test is made at compile time because colour takes an unsigned: for a text property the
  // call would not compile, even in a branch never run. For other types isColour has no effect.
  if constexpr (std::is_same_v<T, unsigned>)
    text = isColour ? colour(value.get()) : shown(value.get());
  else
    text = shown(value.get());
  // The value shown is what get returns in both cases; the ending alone tells whether it was
  // resolved from the style or set on the object.
  std::cout << "      " << name << " = " << text << (value.resolvesFromStyle() ? "  (from the style)" : "  (set)")
            << '\n';
}

// Picks the values to list by the object's dynamic type, and the first cast that succeeds wins. A
// class derived from one tested here would need its own branch before that one. An object of
// another type prints its heading and no values.
void printAttributes(const char* name, const kro::AttributesModel& object) {
  std::cout << "    " << name;
  if (object.getUserStyleName()) std::cout << "  user style " << quoted(object.getUserStyleName());
  std::cout << '\n';
  if (auto* fill = dynamic_cast<const kro::FillAttributes*>(&object)) {
    printStyled("color", fill->color, true);
    printStyled("transparency", fill->transparency);
  } else if (auto* line = dynamic_cast<const kro::LineAttributes*>(&object)) {
    printStyled("color", line->color, true);
    printStyled("thickness", line->thickness);
    printStyled("lineStyle", line->lineStyle);
    printStyled("transparency", line->transparency);
  } else if (auto* text = dynamic_cast<const kro::TextAttributes*>(&object)) {
    printStyled("color", text->color, true);
    printStyled("fontName", text->fontName);
    printStyled("fontSize", text->fontSize);
    printStyled("fontStyle", text->fontStyle);
    printStyled("fontWeight", text->fontWeight);
  } else if (auto* ramp = dynamic_cast<const kro::ColorModel*>(&object)) {
    printStyled("startColor", ramp->startColor, true);
    printStyled("endColor", ramp->endColor, true);
  }
}

// The casts are tried in order and the first match names the role; a role of no listed kind is
// called just "role".
const char* kindOf(const kro::Role& role) {
  if (dynamic_cast<const kro::AnalysisRole*>(&role)) return "analysis";
  if (dynamic_cast<const kro::ClassificationRole*>(&role)) return "classification";
  if (dynamic_cast<const kro::PlotRole*>(&role)) return "plot";
  return "role";
}

// Dereferences the role without a test, so printRoles leaves out a single role that is null. An
// analysis role on the column Sales reads "Sales" (analysis), followed by the name of its
// attributes map if it has one.
std::string describe(const std::shared_ptr<kro::Role>& role) {
  std::string text = quoted(role->column.get()) + " (" + kindOf(*role) + ")";
  if (auto map = role->getAttributesMap()) text += " with attributes map " + quoted(map->name.get());
  return text;
}

/// Every role property the metadata binds, by its names, with the columns of its roles.
void printRoles(kro::DataRendererModel& model) {
  const auto& metadata = model.getRoleMetadata();
  std::cout << "  roles:\n";
  for (vorn::AbstractProperty* property : metadata->getRoleProperties()) {
    std::string names;
    // A property bound under several names shows them joined: names a and b give a/b.
    for (const auto& name : metadata->getXMLNamesForRoleProperty(property)) names += (names.empty() ? "" : "/") + *name;
    std::cout << "    " << names << ":";
    const bool single = kro::RoleProperties::isSingleRoleProperty(*property);
    // Single and list properties are read through different calls, but both end up in one vector,
    // with at most one entry for a single role, so that the printing below serves both.
    std::vector<std::shared_ptr<kro::Role>> roles =
        single ? std::vector<std::shared_ptr<kro::Role>>{} : kro::RoleProperties::getRoles(*property);
    if (single)
      if (auto role = kro::RoleProperties::getRole(*property)) roles.push_back(role);
    // A dash means that nothing is assigned: a single property without a role, or a list that is
    // there but empty. A list property with no non-null override says (no list) instead, so the
    // two cases stay apart.
    if (roles.empty()) std::cout << (single || property->hasNonNullOverride() ? " -" : " (no list)");
    for (std::size_t i = 0; i < roles.size(); ++i) std::cout << (i ? ", " : " ") << describe(roles[i]);
    std::cout << '\n';
  }
}

using Setting = std::pair<const char*, std::string>;
using Attributes = std::pair<const char*, const kro::AttributesModel*>;

// Gives both diagram kinds the same layout. The settings arrive already turned into text, while
// the attribute objects are bare pointers that the model goes on owning. Each is dereferenced, so
// none may be null, and the model must outlive the call.
void printDiagram(const char* kind, kro::DataRendererModel& model, const std::vector<Setting>& settings,
                  const std::vector<Attributes>& attributes) {
  std::cout << kind << '\n';
  printRoles(model);
  std::cout << "  settings:\n";
  for (const auto& [name, value] : settings) std::cout << "    " << name << " = " << value << '\n';
  std::cout << "  attribute objects:\n";
  for (const auto& [name, object] : attributes) printAttributes(name, *object);
}

// In the attribute list the first get reads the property and the second takes the raw pointer out
// of its handle. The link type is shown by its string rather than by its number, unlike the
// enumerations that go through shown.
void printDecisionTree(kro::DecisionTree& tree) {
  printDiagram("DecisionTree", tree,
               {{"displayDepth", shown(tree.displayDepth.get())},
                {"displayRoot", shown(tree.displayRoot.get())},
                {"colorBranchNodes", shown(tree.colorBranchNodes.get())},
                {"overviewNodeLabelDelimiter", shown(tree.overviewNodeLabelDelimiter.get())},
                {"nodeDetailThreshold", shown(tree.nodeDetailThreshold.get())},
                {"linkType", *kro::DecisionTreeLinkType::getStringFromValue(tree.linkType.get())}},
               {{"nodeFillAttrs", tree.nodeFillAttrs.get().get()},
                {"linkAttrs", tree.linkAttrs.get().get()},
                {"linkFillAttrs", tree.linkFillAttrs.get().get()},
                {"nodeOutlineAttrs", tree.nodeOutlineAttrs.get().get()},
                {"nodeTitleAttrs", tree.nodeTitleAttrs.get().get()},
                {"nodeInputLabelAttrs", tree.nodeInputLabelAttrs.get().get()},
                {"nodeOutputLabelAttrs", tree.nodeOutputLabelAttrs.get().get()},
                {"nodeDetailsAttrs", tree.nodeDetailsAttrs.get().get()},
                {"overviewNodeLabelAttrs", tree.overviewNodeLabelAttrs.get().get()},
                {"nodeColorModel", tree.nodeColorModel.get().get()}});
}

// Adding a value to the listing takes one more pair here; printDiagram needs no change.
void printNetworkDiagram(kro::NetworkDiagram& network) {
  printDiagram("NetworkDiagram", network,
               {{"minNodeSize", shown(network.minNodeSize.get())}, {"maxNodeSize", shown(network.maxNodeSize.get())}},
               {{"nodeColorModel", network.nodeColorModel.get().get()},
                {"linkColorModel", network.linkColorModel.get().get()},
                {"linkAttrs", network.linkAttrs.get().get()},
                {"nodeFillAttrs", network.nodeFillAttrs.get().get()},
                {"nodeOutlineAttrs", network.nodeOutlineAttrs.get().get()},
                {"nodeLabelAttrs", network.nodeLabelAttrs.get().get()}});
}

// The attributes maps come before the diagram, so that a map name quoted beside a role can be
// looked up further up in the output.
void printGraph(const kro::Graph& graph) {
  if (const auto& maps = graph.attributesMaps.get()) {
    for (const auto& map : *maps) {
      std::cout << "RangeAttributesMap " << quoted(map->name.get()) << '\n';
      if (auto ranges = std::dynamic_pointer_cast<kro::RangeAttributesMap>(map))
        for (const auto& range : ranges->getRanges())
          std::cout << "  " << vorn::NumberConversions::format(range.min) << " to "
                    << vorn::NumberConversions::format(range.max) << ": " << colour(range.color) << '\n';
    }
  }
  const auto& layout = graph.layoutRegion.get();
  // Without a layout region this is a null handle. Both casts below then give null as well, so a
  // missing layout, an empty region and an unknown kind of region all end in the same message.
  const auto region = layout ? layout->region.get() : nullptr;
  if (auto tree = std::dynamic_pointer_cast<kro::DecisionTree>(region))
    printDecisionTree(*tree);
  else if (auto network = std::dynamic_pointer_cast<kro::NetworkDiagram>(region))
    printNetworkDiagram(*network);
  else
    std::cout << "no diagram in a layout region\n";
}

// The parsers of both loaders go into the manager before the template is read with it. A template
// that gives no graph is reported as a failure only at the end, so that the warnings, which may
// tell why, are printed first.
void runTemplate(const std::string& path) {
  auto manager = vorn::ParserManager::create();
  kro::GraphParserLoader::loadParsers(*manager);
  kro::NLDParserLoader::loadParsers(manager);
  auto results = kro::readGraphTemplate(*manager, readFile(path, TEMPLATE_FILE));

  if (const auto& graph = results->getGraph()) printGraph(*graph);
  // Counts the kept warnings alone. With 100 kept and 5 dropped it prints 100, and 101 lines
  // follow, the last being "and 5 more, not kept".
  std::cout << "warnings: " << results->getWarnings().size() << '\n';
  for (const auto& line : templateWarningLines(*results)) std::cout << "  " << line << '\n';
  if (!results->getGraph()) throw Failure(path + " gave no model");
}

}  // namespace

std::vector<std::string> templateWarningLines(const kro::GraphParserResults& results) {
  std::vector<std::string> lines;
  // A warning may quote the template, so its control characters are spelled out to keep it on one
  // line.
  for (const auto& warning : results.getWarnings()) lines.push_back(vorn::printableText(warning));
  if (results.getDroppedWarningCount() > 0)
    lines.push_back("and " + std::to_string(results.getDroppedWarningCount()) + " more, not kept");
  return lines;
}

void addTemplateCommand(Command viewer) {
  auto command = viewer.subcommand(
      "template",
      "Read a graph template and print the diagram model it gives: roles with their columns, settings, "
      "attribute objects with which values are set and which come from the style, and every warning.");
  // The option fills this string during parsing, after this function has returned. The callback
  // holds a share of it, so it is still there when the command runs; a local string would be gone
  // by then.
  auto path = std::make_shared<std::string>();
  command.option("FILE", *path, "The graph template").required();
  command.callback([path] { runTemplate(*path); });
}

}  // namespace viewer
