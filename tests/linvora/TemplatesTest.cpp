/*
 * Feeds template documents, written inline or loaded from sample files, to the parser and checks
 * the model and the warnings that come back. A test goes through the fixture: it parses a
 * document, casts the region's content to the diagram type it expects and compares role properties
 * by their column names. The results object is shared state that each new parse replaces, so a
 * test must look at one document's warnings before it reads the next. Warnings are often compared
 * as a complete ordered list, so an extra, missing or reordered one fails a test even when the
 * model is right.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "linvora/linvora.h"
#include "support/TestModels.h"

namespace {

using namespace kro;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

/// Reads templates as a host does: one parser manager with the graph and diagram loaders.
struct Templates : testing::Test {
  // Googletest builds a new fixture object for each test, so no parser state passes from one test
  // to another. Several reads within one test do share this manager.
  std::shared_ptr<vorn::ParserManager> manager = vorn::ParserManager::create();
  // Null until the first read, then the outcome of the latest read only. Tests take warnings from
  // here, while the graph is handed back directly.
  std::shared_ptr<GraphParserResults> results;

  // Runs before each test body. Both loaders register on the same manager, which lets one document
  // mix graph elements with diagrams.
  void SetUp() override {
    GraphParserLoader::loadParsers(*manager);
    NLDParserLoader::loadParsers(manager);
  }

  // Replaces the results of any earlier read, so its warnings are gone from the fixture
  // afterwards. The answer is null when the document as a whole is refused, which callers must
  // allow for.
  std::shared_ptr<Graph> read(std::string_view document, const GraphTemplateOptions& options = {}) {
    results = readGraphTemplate(*manager, document, options);
    return results->getGraph();
  }

  // Binary mode hands the parser the file's bytes with their line ends unchanged. A file that does
  // not open gives an empty string rather than a failure here, so the caller notices only when it
  // finds no diagram.
  static std::string sample(const char* name) {
    std::ifstream file(std::string(LINVORA_EXAMPLES_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

  template <class M>
  std::shared_ptr<M> diagramIn(const std::shared_ptr<Graph>& graph) {
    // A refused document and a graph without a region both end as null here, and the cast below
    // gives null for a diagram of another type. One ASSERT_TRUE in the caller therefore covers all
    // these cases before anything is dereferenced.
    if (!graph || !graph->layoutRegion.get()) return nullptr;
    return std::dynamic_pointer_cast<M>(graph->layoutRegion.get()->region.get());
  }

  template <class M>
  std::shared_ptr<M> readDiagram(const std::string& element) {
    // The element is pasted in as it stands, so it must be well-formed XML with its special
    // characters already escaped. The graph is not handed back: a test that needs its attributes
    // maps calls read and diagramIn itself.
    return diagramIn<M>(read("<Graph><LayoutRegion>" + element + "</LayoutRegion></Graph>"));
  }

  /// The columns of the roles a property holds, in order.
  static std::vector<std::string> columns(const vorn::AbstractProperty& property) {
    std::vector<std::string> names;
    // A property that holds one role answers through getRole and one that holds a list through
    // getRoles. Asking both lets the same helper serve either kind.
    if (auto role = RoleProperties::getRole(property)) names.emplace_back(vorn::textView(role->column.get()));
    for (const auto& role : RoleProperties::getRoles(property)) names.emplace_back(vorn::textView(role->column.get()));
    return names;
  }
};

// Compares every kind of value a decision tree takes from a template: single roles, role lists,
// settings, style attributes and a range map. The empty warning list matters as much as the
// values, since an element or attribute that was not understood would show up there.
TEST_F(Templates, TheDocumentedExampleGivesExactlyItsDecisionTree) {
  auto graph = read(sample("decision-tree.xml"));
  auto tree = diagramIn<DecisionTree>(graph);
  ASSERT_TRUE(tree);
  EXPECT_THAT(results->getWarnings(), IsEmpty());

  EXPECT_THAT(columns(tree->nodeId), ElementsAre("node"));
  EXPECT_THAT(columns(tree->parentId), ElementsAre("parent"));
  EXPECT_THAT(columns(tree->nodeTitle), ElementsAre("label"));
  EXPECT_THAT(columns(tree->nodeInputLabel), ElementsAre("rule"));
  EXPECT_THAT(columns(tree->nodeOutputLabel), ElementsAre("prediction"));
  EXPECT_THAT(columns(tree->nodeColorGroup), ElementsAre("class"));
  EXPECT_THAT(columns(tree->linkWidthResponse), ElementsAre("count"));
  // The kind of a role counts as well as its column: a colour group classifies, while a link width
  // is a measured response.
  EXPECT_TRUE(std::dynamic_pointer_cast<ClassificationRole>(tree->nodeColorGroup.get()));
  EXPECT_TRUE(std::dynamic_pointer_cast<AnalysisRole>(tree->linkWidthResponse.get()));

  // The details hold the very title and input-label roles, then the defined one.
  auto details = RoleProperties::getRoles(tree->nodeDetails);
  // An ASSERT, because the lines below index three entries and must not run on a shorter list.
  ASSERT_EQ(details.size(), 3u);
  EXPECT_EQ(details[0], tree->nodeTitle.get());
  EXPECT_EQ(details[1], tree->nodeInputLabel.get());
  EXPECT_EQ(vorn::textView(details[2]->column.get()), "percent");
  EXPECT_THAT(columns(tree->nodeTip), ElementsAre("label", "count", "class"));
  // A list that the template does not give stays null, which is different from a list that is
  // present but empty.
  EXPECT_EQ(tree->linkTip.get(), nullptr);

  EXPECT_EQ(tree->displayDepth.get(), 3);
  EXPECT_EQ(tree->linkType.get(), DecisionTreeLinkType::ORTHOGONAL);
  EXPECT_TRUE(tree->colorBranchNodes.get());

  const auto& fill = *tree->nodeFillAttrs.get();
  // Colours hold alpha in the top byte. Transparency is a value of its own, so the colour keeps
  // its alpha of FF although the fill is one tenth transparent.
  EXPECT_EQ(fill.color.get(), 0xFFEEEEEEu);
  EXPECT_FLOAT_EQ(fill.transparency.get(), 0.1f);
  // The override flag tells a value set by the template from an equal value that merely comes from
  // the style, which comparing values alone cannot do.
  EXPECT_TRUE(fill.color.hasOverride() && fill.transparency.hasOverride());
  const auto& title = *tree->nodeTitleAttrs.get();
  EXPECT_EQ(vorn::textView(title.fontName.get()), "Sans");
  EXPECT_EQ(*title.fontSize.get(), vorn::Dimension(11, vorn::Dimension::Unit::POINTS));
  EXPECT_EQ(title.fontWeight.get(), vorn::FontWeight::BOLD);
  EXPECT_FALSE(title.color.hasOverride());
  EXPECT_TRUE(title.color.resolvesFromStyle());
  EXPECT_EQ(title.color.get(), 0xFF000000u);  // the shared style's text colour

  ASSERT_TRUE(graph->attributesMaps.get());
  auto heat = std::dynamic_pointer_cast<RangeAttributesMap>(graph->getAttributesMapForName("heat"));
  ASSERT_TRUE(heat);
  // Ranges keep document order, and neighbours may share a bound: 50 is both the first one's
  // maximum and the second one's minimum.
  EXPECT_THAT(heat->getRanges(), ElementsAre(AttributeRange{0, 50, 0xFF2B83BAu}, AttributeRange{50, 100, 0xFFD7191Cu}));
}

TEST_F(Templates, ANetworkDiagramGetsItsRolesStylesAndColourMaps) {
  auto graph = read(sample("network-diagram.xml"));
  auto network = diagramIn<NetworkDiagram>(graph);
  ASSERT_TRUE(network);
  EXPECT_THAT(results->getWarnings(), IsEmpty());

  // Pairs each property with the one column it must hold. The pointers reach into the network
  // object, which stays alive until the test ends.
  const std::vector<std::pair<const vorn::AbstractProperty*, const char*>> roles{
      {&network->type, "kind"},
      {&network->nodeId, "id"},
      {&network->linkId, "link"},
      {&network->fromId, "source"},
      {&network->toId, "target"},
      {&network->linkDirection, "direction"},
      {&network->nodeX, "x"},
      {&network->nodeY, "y"},
      {&network->nodeLabel, "name"},
      {&network->nodeColorGroup, "site"},
      {&network->nodeColorResponse, "cpu"},
      {&network->linkColorResponse, "bytes"},
      {&network->nodeSizeResponse, "memory"}};
  // ElementsAre with one name demands exactly one role, so a column bound to the wrong property,
  // or bound twice, fails with its name in the message.
  for (const auto& [property, column] : roles) EXPECT_THAT(columns(*property), ElementsAre(column)) << column;
  EXPECT_TRUE(std::dynamic_pointer_cast<PlotRole>(network->nodeX.get()));
  EXPECT_THAT(columns(network->nodeTip), ElementsAre("name", "cpu"));
  EXPECT_THAT(columns(network->linkTip), ElementsAre("bytes"));

  // Compares pointers, not contents: the role must refer to the very map the graph holds under
  // that name.
  EXPECT_EQ(network->nodeColorResponse.get()->getAttributesMap(), graph->getAttributesMapForName("load"));
  EXPECT_EQ(network->linkColorResponse.get()->getAttributesMap(), graph->getAttributesMapForName("traffic"));
  // A response role without a named map has none, even though the graph holds maps that other
  // roles use.
  EXPECT_EQ(network->nodeSizeResponse.get()->getAttributesMap(), nullptr);

  const auto& links = *network->linkAttrs.get();
  EXPECT_EQ(links.color.get(), 0xFF555555u);
  EXPECT_EQ(links.thickness.get(), 2u);
  EXPECT_EQ(links.lineStyle.get(), vorn::LineStyle::DASHED);
  EXPECT_FALSE(links.transparency.hasOverride());
  EXPECT_EQ(*network->nodeLabelAttrs.get()->fontSize.get(), vorn::Dimension(9, vorn::Dimension::Unit::PIXELS));
  EXPECT_EQ(network->nodeLabelAttrs.get()->fontStyle.get(), vorn::FontStyle::ITALIC);
  EXPECT_FALSE(network->nodeFillAttrs.get()->color.hasOverride());
  EXPECT_EQ(network->minNodeSize.get(), 10.0f);
}

TEST_F(Templates, DocumentsThatFailTheCheckGiveNoModelAndOneWarning) {
  // The nesting is properly closed, so depth is the only ground for refusing it: 600 levels of
  // regions against a limit of 512.
  std::string deep = "<Graph>";
  for (int i = 0; i < 600; ++i) deep += "<LayoutRegion>";
  for (int i = 0; i < 600; ++i) deep += "</LayoutRegion>";
  deep += "</Graph>";
  // Two thousand blanks and 15 bytes of tags make 2015 bytes, well over the cap of 1000 that this
  // case passes along.
  const std::string large = "<Graph>" + std::string(2000, ' ') + "</Graph>";
  struct Case {
    std::string document;
    const char* why;
    // Cases that are not about size leave this at the default, so the size check does not get in
    // the way of the reason under test.
    std::size_t cap = DEFAULT_MAX_TEMPLATE_BYTES;
  };
  for (const Case& c :
       {Case{"<Graph><LayoutRegion></Graph>", "mismatch"}, Case{"<Graph>", "not well formed"},
        Case{deep, "deeper than 512"}, Case{"<!DOCTYPE Graph [<!ENTITY x \"y\">]><Graph>&x;</Graph>", "document type"},
        Case{"<graph/>", "no parser for the root element <graph>"}, Case{large, "larger than 1000", 1000}}) {
    // This must come first, because the read inside it produces the results that the next two
    // lines look at.
    EXPECT_EQ(read(c.document, {.maxTemplateBytes = c.cap}), nullptr) << c.why;
    // Stops the test unless there is exactly one warning, which also keeps the index 0 below
    // within the list.
    ASSERT_EQ(results->getWarnings().size(), 1u) << c.why;
    EXPECT_THAT(results->getWarnings()[0], HasSubstr(c.why));
  }
}

TEST_F(Templates, UnknownElementsAndAttributesAreSkippedWithOneWarningEach) {
  auto graph = read(sample("template-with-warnings.xml"));
  auto tree = diagramIn<DecisionTree>(graph);
  ASSERT_TRUE(tree);
  // The list mixes full texts with fragments, but its length and order are fixed: one warning for
  // each problem.
  EXPECT_THAT(
      results->getWarnings(),
      ElementsAre(HasSubstr("<RangeAttributesMap> without a name"), "unknown attribute nodeShape on <DecisionTree>",
                  HasSubstr("\"grey\" of color on <NodeFillAttrs>"), "skipped element <Legend> under <DecisionTree>"));
  // A map without a name is not stored, and with no other map stored the graph's collection stays
  // null instead of empty.
  EXPECT_EQ(graph->attributesMaps.get(), nullptr);
  EXPECT_EQ(tree->linkType.get(), DecisionTreeLinkType::CURVED);
  // The refusal is per attribute: the unreadable colour leaves no override, while the transparency
  // of the same element is taken.
  EXPECT_FALSE(tree->nodeFillAttrs.get()->color.hasOverride());
  EXPECT_FLOAT_EQ(tree->nodeFillAttrs.get()->transparency.get(), 0.5f);
  EXPECT_THAT(columns(tree->nodeId), ElementsAre("node"));
}

TEST_F(Templates, ARangeValueThatDoesNotReadIsIgnoredWithAWarning) {
  auto graph = read(R"(<Graph><RangeAttributesMap name="heat">
      <Range min="low" max="50" color="#FF2B83BA"/>
      <Range min="50" max="1e400x" color="blue" step="5"/>
    </RangeAttributesMap></Graph>)");
  ASSERT_TRUE(graph);
  EXPECT_THAT(results->getWarnings(), ElementsAre("unreadable value \"low\" of min on <Range>; ignored",
                                                  "unreadable value \"1e400x\" of max on <Range>; ignored",
                                                  "unreadable value \"blue\" of color on <Range>; ignored",
                                                  "unknown attribute step on <Range>"));
  // Each range still counts, with the values that read; the rest keep their defaults.
  auto heat = std::dynamic_pointer_cast<RangeAttributesMap>(graph->getAttributesMapForName("heat"));
  ASSERT_TRUE(heat);
  // In the first range the unreadable minimum stays at 0. In the second only the minimum of 50
  // reads, so maximum and colour stay 0 and the range is stored with its maximum below its
  // minimum.
  EXPECT_THAT(heat->getRanges(), ElementsAre(AttributeRange{0, 50, 0xFF2B83BAu}, AttributeRange{50, 0, 0}));
}

TEST_F(Templates, ARangeColourReadsAsAnAttributeElementColourDoes) {
  // A literal tab or line feed in an attribute reads as a blank: the colour around it
  // reads on a range as on the diagram's own attribute elements.
  auto graph = read(
      "<Graph><RangeAttributesMap name=\"heat\"><Range min=\"0\" max=\"1\" color=\" #2B83BA\n\"/>"
      "</RangeAttributesMap><LayoutRegion><DecisionTree><NodeFillAttrs color=\" #2B83BA\n\"/>"
      "</DecisionTree></LayoutRegion></Graph>");
  auto tree = diagramIn<DecisionTree>(graph);
  ASSERT_TRUE(tree);
  EXPECT_THAT(results->getWarnings(), IsEmpty());
  // Six digits give an opaque colour: 2B83BA becomes FF2B83BA, the same value the range below must
  // hold.
  EXPECT_EQ(tree->nodeFillAttrs.get()->color.get(), 0xFF2B83BAu);
  auto heat = std::dynamic_pointer_cast<RangeAttributesMap>(graph->getAttributesMapForName("heat"));
  ASSERT_TRUE(heat);
  EXPECT_THAT(heat->getRanges(), ElementsAre(AttributeRange{0, 1, 0xFF2B83BAu}));
}

TEST_F(Templates, AnUnknownAttributeOfAnAttributeElementIsSkippedAndTheRestRead) {
  struct Case {
    const char* element;
    const char* known;                       // an attribute that reads, after the unknown one
    bool (*took)(const DecisionTree& tree);  // whether the tree holds its value
  };
  // One case each for fill, line, text and colour model, which have different attributes to read.
  // The lambdas capture nothing, so they convert to the plain function pointers the struct holds.
  const Case cases[] = {
      {"NodeFillAttrs", R"(color="#FF102030")",
       [](const DecisionTree& tree) { return tree.nodeFillAttrs.get()->color.get() == 0xFF102030u; }},
      {"LinkAttrs", R"(thickness="3")",
       [](const DecisionTree& tree) { return tree.linkAttrs.get()->thickness.get() == 3u; }},
      {"NodeTitleAttrs", R"(fontName="Serif")",
       [](const DecisionTree& tree) { return vorn::textView(tree.nodeTitleAttrs.get()->fontName.get()) == "Serif"; }},
      {"NodeColorModel", R"(startColor="#FF010203")",
       [](const DecisionTree& tree) { return tree.nodeColorModel.get()->startColor.get() == 0xFF010203u; }}};
  for (const auto& [element, known, took] : cases) {
    // For the second case this gives a LinkAttrs element with shade="7" before thickness="3". A
    // reader that gave up at the first unknown attribute would lose the thickness.
    auto tree = readDiagram<DecisionTree>(std::string("<DecisionTree nodeId=\"n\"><") + element + " shade=\"7\" " +
                                          known + "/></DecisionTree>");
    ASSERT_TRUE(tree) << element;
    EXPECT_THAT(results->getWarnings(), ElementsAre(std::string("unknown attribute shade on <") + element + ">"))
        << element;
    EXPECT_TRUE(took(*tree)) << element;
  }
}

TEST_F(Templates, AColourMapNamedForARoleThatIsNotBoundIsAWarning) {
  auto graph = read(R"(<Graph><RangeAttributesMap name="load"><Range min="0" max="1" color="#FF000000"/>
      </RangeAttributesMap><LayoutRegion><NetworkDiagram nodeId="id" nodeColorResponseAttrVar="load"
      linkColorResponse="bytes" linkColorResponseAttrVar="load"/></LayoutRegion></Graph>)");
  auto network = diagramIn<NetworkDiagram>(graph);
  ASSERT_TRUE(network);
  // The node colour names a map but no column, so there is no role to carry the map. The same name
  // on the link colour has a role and is attached without complaint.
  EXPECT_THAT(results->getWarnings(), ElementsAre(HasSubstr("\"load\" names no role")));
  EXPECT_EQ(network->nodeColorResponse.get(), nullptr);
  EXPECT_EQ(network->linkColorResponse.get()->getAttributesMap(), graph->getAttributesMapForName("load"));
}

TEST_F(Templates, NamesAreCaseSensitiveAndTheLaterDiagramOfARegionWins) {
  auto graph = read(R"(<Graph><LayoutRegion>
      <decisionTree nodeId="a"/>
      <DecisionTree nodeId="first" LinkType="DIRECT"/>
      <NetworkDiagram nodeId="second"/>
    </LayoutRegion></Graph>)");
  auto network = diagramIn<NetworkDiagram>(graph);
  ASSERT_TRUE(network);
  EXPECT_THAT(columns(network->nodeId), ElementsAre("second"));
  // The tree that the network replaces has still been read, so its misspelt attribute warns
  // although the tree is no longer in the region.
  EXPECT_THAT(results->getWarnings(), ElementsAre("skipped element <decisionTree> under <LayoutRegion>",
                                                  "unknown attribute LinkType on <DecisionTree>"));
}

TEST_F(Templates, ADiagramOutsideALayoutRegionIsReadButAttachedNowhere) {
  auto graph = read(R"(<Graph><NetworkDiagram nodeId="id" nodeColorResponse="v" nodeColorResponseAttrVar="none">
      <NodeFillAttrs color="#FF000000"/></NetworkDiagram></Graph>)");
  ASSERT_TRUE(graph);
  // A stray diagram does not bring a layout region into being, so diagramIn would give null for
  // this graph.
  EXPECT_EQ(graph->layoutRegion.get(), nullptr);
  // Its resolution still ran: the map it names is missing. The link colour names none,
  // which is no failure, so the element as a whole still counts as resolved.
  EXPECT_THAT(results->getWarnings(), ElementsAre("<NetworkDiagram> outside a <LayoutRegion> is read but drawn nowhere",
                                                  "no attributes map named \"none\""));

  // Under a diagram or an attribute element alike, so that a template that draws nothing
  // says why.
  graph = read(R"(<Graph><LayoutRegion><DecisionTree nodeId="id"><DecisionTree nodeId="inner"/>
      <NodeFillAttrs><NetworkDiagram/></NodeFillAttrs></DecisionTree></LayoutRegion></Graph>)");
  auto tree = diagramIn<DecisionTree>(graph);
  ASSERT_TRUE(tree);
  // The inner tree's nodeId must not spill over into the outer one.
  EXPECT_THAT(columns(tree->nodeId), ElementsAre("id"));
  EXPECT_THAT(results->getWarnings(),
              ElementsAre("<DecisionTree> outside a <LayoutRegion> is read but drawn nowhere",
                          "<NetworkDiagram> outside a <LayoutRegion> is read but drawn nowhere"));
}

TEST_F(Templates, ADiagramInsideAnElementThatHoldsNoModelIsSkippedAndTheRestRead) {
  // Under a value list or a role definition a diagram has no model to belong to.
  auto graph = read(R"(<Graph><LayoutRegion><DecisionTree nodeTip="kept">
      <NodeTip><NetworkDiagram nodeId="inner"/></NodeTip>
      <LinkTip><Value>bytes</Value><DecisionTree nodeId="inner"/></LinkTip>
      <RoleDefinition name="r">col<NetworkDiagram/></RoleDefinition>
    </DecisionTree></LayoutRegion></Graph>)");
  auto tree = diagramIn<DecisionTree>(graph);
  ASSERT_TRUE(tree);
  EXPECT_THAT(results->getWarnings(), ElementsAre("skipped element <NetworkDiagram> under <NodeTip>",
                                                  "skipped element <DecisionTree> under <LinkTip>",
                                                  "skipped element <NetworkDiagram> under <RoleDefinition>"));
  // A tip list that held no value leaves the tips the attribute gave.
  EXPECT_THAT(columns(tree->nodeTip), ElementsAre("kept"));
  // Skipping the inner tree drops only that child: the value that stands before it in the same
  // list is kept.
  EXPECT_THAT(columns(tree->linkTip), ElementsAre("bytes"));
}

TEST_F(Templates, NetworkStyleNamesPickTheUserStyleOfTheirObject) {
  auto network = readDiagram<NetworkDiagram>(R"(<NetworkDiagram nodeFillAttrs="Fill" linkAttrs="Line"
      nodeOutlineAttrs="Outline" nodeLabelAttrs="Label"/>)");
  ASSERT_TRUE(network);
  EXPECT_THAT(results->getWarnings(), IsEmpty());
  // The attribute with a small first letter names a user style, while the element of the same name
  // with a capital sets single values.
  EXPECT_EQ(vorn::textView(network->nodeFillAttrs.get()->getUserStyleName()), "Fill");
  EXPECT_EQ(vorn::textView(network->linkAttrs.get()->getUserStyleName()), "Line");
  EXPECT_EQ(vorn::textView(network->nodeOutlineAttrs.get()->getUserStyleName()), "Outline");
  EXPECT_EQ(vorn::textView(network->nodeLabelAttrs.get()->getUserStyleName()), "Label");
}

// The element counts as resolved when either colour map it names is found, or is not
// named at all; only when both are named and neither is found is it not resolved.
TEST_F(Templates, ANetworkDiagramIsUnresolvedOnlyWhenNeitherColourMapItNamesIsFound) {
  struct Case {
    const char *node, *link;  // the names given; null: none
    bool resolved;
  };
  for (const auto& [node, link, resolved] : {Case{"load", "gone", true}, Case{"gone", "load", true},
                                             Case{"gone", nullptr, true}, Case{"gone", "lost", false}}) {
    SCOPED_TRACE(std::string(node) + " / " + (link ? link : "none"));
    // Both colour roles are bound in each case, so whether the maps are found is the only thing
    // that can change the outcome.
    std::string element = R"(<NetworkDiagram nodeId="id" nodeColorResponse="cpu" linkColorResponse="bytes")";
    element += std::string(" nodeColorResponseAttrVar=\"") + node + "\"";
    // Leaves the attribute out altogether for null, since the case is about no name being given,
    // not about an empty one.
    if (link) element += std::string(" linkColorResponseAttrVar=\"") + link + "\"";
    read(R"(<Graph><RangeAttributesMap name="load"><Range min="0" max="1" color="#FF000000"/></RangeAttributesMap>)"
         "<LayoutRegion>" +
         element + "/></LayoutRegion></Graph>");
    // Counts one exact text instead of comparing the whole list, because a name that is not found
    // can add a warning of its own.
    const bool unresolved = std::count(results->getWarnings().begin(), results->getWarnings().end(),
                                       "element <NetworkDiagram> could not be resolved") == 1;
    EXPECT_EQ(unresolved, !resolved);
  }
}

TEST_F(Templates, AttributesMapNamesResolveAfterTheWholeDocument) {
  auto graph = read(R"(<Graph><LayoutRegion>
      <NetworkDiagram linkColorResponseAttrVar="late" linkColorResponse="bytes" nodeColorResponse="cpu"/>
    </LayoutRegion><RangeAttributesMap name="late"><Range min="1" max="2" color="#112233"/></RangeAttributesMap></Graph>)");
  auto network = diagramIn<NetworkDiagram>(graph);
  ASSERT_TRUE(network);
  EXPECT_THAT(results->getWarnings(), IsEmpty());
  auto late = std::dynamic_pointer_cast<RangeAttributesMap>(network->linkColorResponse.get()->getAttributesMap());
  // The map stands after the diagram that names it, so a lookup made while the diagram was being
  // read would find nothing.
  ASSERT_TRUE(late);
  EXPECT_THAT(late->getRanges(), ElementsAre(AttributeRange{1, 2, 0xFF112233u}));
  EXPECT_EQ(network->nodeColorResponse.get()->getAttributesMap(), nullptr);  // no name: nothing asked
}

TEST_F(Templates, RoleListsTrimSplitAtBlanksAndSkipWhatNamesNothing) {
  auto tree = readDiagram<DecisionTree>(R"(<DecisionTree nodeTitle="t" nodeInputLabel="i"
      nodeDetails="&#9; NODETITLE  nodeOutputLabel nodeinputlabel nodeTip nodeStatus&#10;"
      overviewNodeLabel="nothing here"/>)");
  ASSERT_TRUE(tree);
  // NODETITLE and nodeinputlabel match in any case and give t and i. The other names are valid or
  // unknown words that lead to no role, and they pass silently. The tab and line feed are
  // character references, which XML keeps as they are, so trimming has to handle more than spaces.
  EXPECT_THAT(columns(tree->nodeDetails), ElementsAre("t", "i"));  // no output label role, no tips
  ASSERT_TRUE(tree->overviewNodeLabel.get());
  // A list whose words name nothing is still set, only empty, unlike one whose attribute is
  // absent.
  EXPECT_TRUE(tree->overviewNodeLabel.get()->empty());
}

TEST_F(Templates, RoleListsBringVectorsWholeAndDefinitionsByAnyCase) {
  auto tree = readDiagram<DecisionTree>(R"(<DecisionTree overviewNodeLabel="NODETIP Ratio ratio">
      <NodeTip><Value>a</Value></NodeTip><NodeTip><Value>b</Value></NodeTip>
      <RoleDefinition name="ratio">old</RoleDefinition><RoleDefinition name="RATIO">new</RoleDefinition>
    </DecisionTree>)");
  ASSERT_TRUE(tree);
  // The tips are made after the lists: the list finds no tip roles yet.
  EXPECT_THAT(columns(tree->overviewNodeLabel), ElementsAre("new", "new"));
  // Both definitions have one name when case is ignored, and the later text wins: each entry gives
  // the new column and the old one is gone.
  EXPECT_THAT(columns(tree->definedRoles), ElementsAre("new", "new"));
  // Repeated tip elements add to the same list in document order; the second does not replace the
  // first.
  EXPECT_THAT(columns(tree->nodeTip), ElementsAre("a", "b"));
}

TEST_F(Templates, ARoleListCannotMultiplyATemplateIntoMillionsOfRoles) {
  std::string values, list;
  for (int i = 0; i < 200; ++i) values += "<Value>c" + std::to_string(i) + "</Value>";
  for (int i = 0; i < 100; ++i) list += "overviewNodeColorGroup ";
  // The list asks for 200 roles 100 times, 20000 in all. It does find the group's roles although
  // their element comes later, so these groups are filled before role lists are resolved, unlike
  // tips.
  auto tree = readDiagram<DecisionTree>("<DecisionTree nodeDetails=\"" + list + "\"><OverviewNodeColorGroup>" + values +
                                        "</OverviewNodeColorGroup></DecisionTree>");
  ASSERT_TRUE(tree);
  ASSERT_TRUE(tree->nodeDetails.get());
  // The list is cut at the limit, not discarded: the first 50 mentions of 200 roles fill it
  // exactly.
  EXPECT_EQ(tree->nodeDetails.get()->size(), 10000u);
  EXPECT_THAT(results->getWarnings(), testing::Contains(HasSubstr("more than 10000 roles")));
}

TEST_F(Templates, AnEmptyDefinitionOrRoleTextMakesNoRole) {
  auto tree = readDiagram<DecisionTree>(R"(<DecisionTree nodeTitle="" nodeTip="" nodeDetails="full blank">
      <RoleDefinition name="full">col</RoleDefinition><RoleDefinition name="blank"></RoleDefinition>
      <RoleDefinition>nameless</RoleDefinition><NodeTip><Value></Value></NodeTip></DecisionTree>)");
  ASSERT_TRUE(tree);
  // Empty text counts as no binding, so the property is null instead of holding a role with an
  // empty column.
  EXPECT_EQ(tree->nodeTitle.get(), nullptr);
  // Neither the empty attribute nor the list with one empty value creates a tip list.
  EXPECT_EQ(tree->nodeTip.get(), nullptr);
  // The empty definition adds no role, so it may not take the one "full" made before it.
  EXPECT_THAT(columns(tree->nodeDetails), ElementsAre("col"));
  EXPECT_THAT(columns(tree->definedRoles), ElementsAre("col"));
  // A definition without a name defines nothing, and says so.
  EXPECT_THAT(results->getWarnings(), ElementsAre(HasSubstr("<RoleDefinition> was not read")));
}

TEST_F(Templates, OverviewGroupsReplaceTheVectorOnlyWhenTheyHoldValues) {
  auto tree = readDiagram<DecisionTree>(R"(<DecisionTree overviewNodeFillRatio="kept" overviewNodeColorGroup="old">
      <OverviewNodeFillRatio/>
      <OverviewNodeColorGroup><Value>x</Value></OverviewNodeColorGroup>
      <OverviewNodeColorGroup><Value>y</Value></OverviewNodeColorGroup></DecisionTree>)");
  ASSERT_TRUE(tree);
  // The empty element leaves the roles that the attribute gave.
  EXPECT_THAT(columns(tree->overviewNodeFillRatio), ElementsAre("kept"));
  // The first group that holds a value pushes out "old", and the second adds to it, so the result
  // is x and y instead of y alone.
  EXPECT_THAT(columns(tree->overviewNodeColorGroup), ElementsAre("x", "y"));
  EXPECT_TRUE(std::dynamic_pointer_cast<ClassificationRole>(RoleProperties::getRoles(tree->overviewNodeColorGroup)[0]));
}

TEST_F(Templates, SettingsTakeWhatTheirConversionGives) {
  auto tree = readDiagram<DecisionTree>(R"(<DecisionTree displayDepth="deep" colorBranchNodes="FALSE"
      nodeDetailThreshold="2.5" displayRoot=" r " overviewNodeLabelDelimiter=", " linkType="Direct"/>)");
  ASSERT_TRUE(tree);
  // Text that is no number converts to 0 for this setting; it does not make the element
  // unreadable.
  EXPECT_EQ(tree->displayDepth.get(), 0);
  EXPECT_FALSE(tree->colorBranchNodes.get());
  EXPECT_EQ(tree->nodeDetailThreshold.get(), 2.5f);
  // Text settings keep their blanks, which matters for a delimiter such as the comma and space
  // below.
  EXPECT_EQ(vorn::textView(tree->displayRoot.get()), " r ");
  EXPECT_EQ(vorn::textView(tree->overviewNodeLabelDelimiter.get()), ", ");
  // Values of this kind read in any case, although attribute names do not.
  EXPECT_EQ(tree->linkType.get(), DecisionTreeLinkType::DIRECT);
}

TEST_F(Templates, StyleNamesPickUserStylesAndAttributeElementsCheckTheirValues) {
  auto tree = readDiagram<DecisionTree>(R"(<DecisionTree nodeFillAttrs="Warm">
      <LinkAttrs thickness="-1" lineStyle="2" transparency="1.5"/>
      <NodeColorModel startColor="#FF000000" endColor="#FFFFFF"/>
      <NodeDetailsAttrs fontSize="big" fontWeight="2" fontStyle="1"/></DecisionTree>)");
  ASSERT_TRUE(tree);
  EXPECT_EQ(vorn::textView(tree->nodeFillAttrs.get()->getUserStyleName()), "Warm");
  // Line styles are given as numbers, and 2 is taken even though the thickness beside it is
  // refused.
  EXPECT_EQ(tree->linkAttrs.get()->lineStyle.get(), vorn::LineStyle::DOTTED);
  EXPECT_FALSE(tree->linkAttrs.get()->thickness.hasOverride());
  EXPECT_EQ(tree->nodeColorModel.get()->endColor.get(), 0xFFFFFFFFu);
  EXPECT_EQ(tree->nodeDetailsAttrs.get()->fontStyle.get(), vorn::FontStyle::ITALIC);
  EXPECT_EQ(results->getWarnings().size(), 4u);  // thickness, transparency, fontSize, fontWeight
}

TEST_F(Templates, StyleValuesOutsideTheirRangeWarnAndKeepTheDefault) {
  struct Case {
    const char* element;
    const char* attribute;
    const char* value;
    const char* range;
  };
  // The thickness 4294967296 is two to the power 32, which would turn into 0 if it were narrowed
  // to 32 bits before the range check. Font sizes are checked in points after conversion: at three
  // quarters of a point per pixel, 1400px is 1050 points and too large.
  const std::vector<Case> cases = {
      {"LinkAttrs", "lineStyle", "7", "0 to 3"},
      {"LinkAttrs", "thickness", "4294967296", "0 to 1000"},
      {"NodeOutlineAttrs", "thickness", "1001", "0 to 1000"},
      {"NodeTitleAttrs", "fontSize", "-5", "0 to 1000 points, 0 excluded"},
      {"NodeTitleAttrs", "fontSize", "0", "0 to 1000 points, 0 excluded"},
      {"NodeTitleAttrs", "fontSize", "1e38", ""},  // no decimal number: unreadable
      {"NodeTitleAttrs", "fontSize", "100000000000000000000000000000000000000", "0 to 1000 points, 0 excluded"},
      {"NodeTitleAttrs", "fontSize", "1400px", "0 to 1000 points, 0 excluded"},
      {"NodeTitleAttrs", "fontSize", "84em", "0 to 1000 points, 0 excluded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.attribute) + "=" + c.value);
    auto tree = readDiagram<DecisionTree>(std::string("<DecisionTree><") + c.element + " " + c.attribute + "=\"" +
                                          c.value + "\"/></DecisionTree>");
    ASSERT_TRUE(tree);
    const std::string_view element = c.element;
    // Starts from the title's attributes and switches for the two line elements. A case for
    // another element needs its own branch here, or the checks below would look at the wrong
    // object.
    const kro::AttributesModel* object = tree->nodeTitleAttrs.get().get();
    if (element == "LinkAttrs") object = tree->linkAttrs.get().get();
    if (element == "NodeOutlineAttrs") object = tree->nodeOutlineAttrs.get().get();
    ASSERT_TRUE(object);
    // The type of the object decides which properties are checked. A refused value must leave both
    // line properties without an override, not just the one the case names.
    if (auto* line = dynamic_cast<const kro::LineAttributes*>(object)) {
      EXPECT_FALSE(line->lineStyle.hasOverride());
      EXPECT_FALSE(line->thickness.hasOverride());
    }
    if (auto* text = dynamic_cast<const kro::TextAttributes*>(object)) {
      EXPECT_FALSE(text->fontSize.hasOverride());
    }
    ASSERT_EQ(results->getWarnings().size(), 1u);
    // An empty range marks the value that cannot be read at all; its warning names no range, so
    // only the count is checked.
    if (*c.range) {
      EXPECT_THAT(results->getWarnings()[0], testing::HasSubstr(std::string("outside ") + c.range));
    }
  }
  // The edges of each range are taken.
  auto tree = readDiagram<DecisionTree>(R"(<DecisionTree><LinkAttrs thickness="1000" lineStyle="3"/>
      <NodeTitleAttrs fontSize="1000pt"/><NodeDetailsAttrs fontSize="0.012"/>
      <NodeInputLabelAttrs fontSize="1300px"/><NodeFillAttrs transparency="1"/></DecisionTree>)");
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->linkAttrs.get()->thickness.get(), 1000u);
  EXPECT_EQ(tree->linkAttrs.get()->lineStyle.get(), vorn::LineStyle::DASH_DOTTED);
  // The three sizes lie at the upper bound, just above the excluded 0, and at 1300 pixels, which
  // is under the limit only once converted to points.
  EXPECT_TRUE(tree->nodeTitleAttrs.get()->fontSize.hasOverride());
  EXPECT_TRUE(tree->nodeDetailsAttrs.get()->fontSize.hasOverride());
  EXPECT_TRUE(tree->nodeInputLabelAttrs.get()->fontSize.hasOverride());  // 975 points
  EXPECT_EQ(tree->nodeFillAttrs.get()->transparency.get(), 1.0f);
  EXPECT_TRUE(results->getWarnings().empty());
}

TEST_F(Templates, WarningsStopAtOneHundred) {
  std::string element = "<DecisionTree";
  // The names are numbered because XML forbids the same attribute twice on one element; a repeat
  // would get the whole document refused.
  for (int i = 0; i < 150; ++i) element += " unknown" + std::to_string(i) + "=\"x\"";
  element += "/>";
  // Running past the warning limit does not cost the model: the tree is still returned.
  ASSERT_TRUE(readDiagram<DecisionTree>(element));
  EXPECT_EQ(results->getWarnings().size(), GraphParserResults::MAX_WARNINGS);
  // Of the 150 warnings the first 100 are kept, and the remaining 50 are only counted.
  EXPECT_EQ(results->getDroppedWarningCount(), 50u);
}

}  // namespace
