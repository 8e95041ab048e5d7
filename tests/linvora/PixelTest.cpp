// The rasterised display list: a few pixels where nodes and links must be.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "DiagramFixture.h"
#include "NetworkFixture.h"
#include "kro/roles/RoleProperties.h"
#include "render/Rasteriser.h"

// Drawing text loads fontconfig, whose caches live until the process ends; the leak
// checker asks for this hook by name.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so"; }

namespace {

using testing_support::DecisionTreeScene;

std::uint32_t pixelAt(const render::Image& image, const plavex::DisplayList& list, float x, float y) {
  const auto [sx, sy] = list.toScreen(x, y);
  return image.pixel(static_cast<int>(sx), image.height() - 1 - static_cast<int>(sy));
}

TEST(DrawnText, IsCutToAThousandCharactersWithAnEllipsisNeverInsideACharacter) {
  const std::string ellipsis = "\u2026";
  // Each byte of no character is drawn as one replacement character.
  const std::string replacement = "\uFFFD";
  const auto replacements = [&](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += replacement;
    return text;
  };
  const std::string umlaut = "\u00fc";
  struct Case {
    const char* what;
    std::string text, drawn;
  };
  std::string thousandUmlauts;
  for (int i = 0; i < 1000; ++i) thousandUmlauts += umlaut;
  const std::vector<Case> cases = {
      {"short", "Sales", "Sales"},
      {"exactly the most", std::string(1000, 'a'), std::string(1000, 'a')},
      {"one more", std::string(1001, 'a'), std::string(999, 'a') + ellipsis},
      {"a huge label", std::string(5'000'000, 'a'), std::string(999, 'a') + ellipsis},
      {"two-byte characters, the most", thousandUmlauts, thousandUmlauts},
      {"two-byte characters, one more", thousandUmlauts + umlaut, thousandUmlauts.substr(0, 999 * 2) + ellipsis},
      {"a stray byte and a cut sequence", std::string("a\xFF") + "b\xC3", "a" + replacement + "b" + replacement},
      {"a surrogate and an overlong slash", "\xED\xA0\x80\xC0\xAF", replacements(5)},
      {"a NUL", std::string("a\0b", 3), "a" + replacement + "b"},
      {"a cut between a letter and its accent", std::string(998, 'a') + "e\u0301x", std::string(998, 'a') + ellipsis},
      {"a cut between a letter and two marks", std::string(997, 'a') + "e\u0301\u0323x",
       std::string(997, 'a') + ellipsis},
      {"a line of CR LF line ends", "a\r", "a"},
      {"a carriage return within", "a\rb", "a\rb"},
      {"a huge label of stray bytes", std::string(5'000'000, '\x80'), replacements(999) + ellipsis},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(render::drawnText(c.text), c.drawn);
  }
}

// Draws one node titled `label` into `image`; answers the rows in which it shows ink
// inside its outline.
struct InkRows {
  int first = -1, last = -1;
  int span() const { return first < 0 ? 0 : last - first + 1; }
};

InkRows nodeInk(DecisionTreeScene& scene, render::Image& image) {
  scene.commit();
  render::draw(image, scene.display());
  const plavex::CVNLDNode& box = *scene.display().getNodes().front();
  const auto [left, bottom] = scene.display().toScreen(box.x, box.y);
  const auto [right, top] = scene.display().toScreen(box.x + box.width, box.y + box.height);
  constexpr int OUTLINE_ROOM = 3;
  InkRows ink;
  for (int y = image.height() - static_cast<int>(top) + OUTLINE_ROOM; y < image.height() - bottom - OUTLINE_ROOM; ++y)
    for (int x = static_cast<int>(left) + OUTLINE_ROOM; x < right - OUTLINE_ROOM; ++x) {
      const std::uint32_t p = image.pixel(x, y);
      if (((p >> 16) & 0xFF) < 0x80 && ((p >> 8) & 0xFF) < 0x80 && (p & 0xFF) < 0x80) {
        if (ink.first < 0) ink.first = y;
        ink.last = y;
        break;
      }
    }
  return ink;
}

InkRows titleInk(const std::string& label, render::Image& image) {
  DecisionTreeScene scene;
  scene.add("a", "", label);
  return nodeInk(scene, image);
}

TEST(Pixels, ALabelLineIsDrawnWholeInOneLinesRoom) {
  // Pango ends a text at a NUL and breaks it at a carriage return or a paragraph
  // separator: the rest of the line went missing, or one line took the room of two.
  render::Image withBox(1024, 768);
  const InkRows oneLine = titleInk("Sales\x01Q1", withBox);
  ASSERT_GT(oneLine.span(), 0);
  // A control character is drawn as a box on the line; a separator may be a box or a
  // sign, but no taller.
  constexpr int ROUNDING_ROWS = 2;
  for (const char* separator : {"\r", "\u2029"}) {
    SCOPED_TRACE(testing::PrintToString(separator));
    render::Image image(1024, 768);
    EXPECT_LE(titleInk(std::string("Sales") + separator + "Q1", image).span(), oneLine.span() + ROUNDING_ROWS);
  }
  render::Image withNul(1024, 768), withReplacement(1024, 768);
  titleInk(std::string("Sales\0Q1", 8), withNul);
  titleInk("Sales\uFFFDQ1", withReplacement);
  bool same = true;
  for (int y = 0; y < withNul.height() && same; ++y)
    for (int x = 0; x < withNul.width() && same; ++x) same = withNul.pixel(x, y) == withReplacement.pixel(x, y);
  EXPECT_TRUE(same) << "a NUL is drawn as a replacement character, and the text after it too";
}

// The output label sits at the bottom of its box, above the class bar, whatever room the
// labels above it leave.
TEST(Pixels, TheOutputLabelSitsAtTheBottomOfItsBox) {
  DecisionTreeScene scene;
  scene.model->nodeTitle.set(nullptr);
  scene.model->nodeOutputLabel.set(kro::ClassificationRole::create(vorn::makeText("class")));
  scene.add("a", "", "", "Sales");
  render::Image image(1024, 768);
  const InkRows ink = nodeInk(scene, image);
  ASSERT_GT(ink.span(), 0);
  const plavex::CVNLDNode& box = *scene.display().getNodes().front();
  const float bottom = image.height() - scene.display().toScreen(box.x, box.y)[1];
  const float top = image.height() - scene.display().toScreen(box.x, box.y + box.height)[1];
  // A leaf's bar is empty here: the label's ink ends within a line of the box's bottom.
  EXPECT_GT(ink.first, (top + bottom) / 2) << "from " << top << " to " << bottom;
  EXPECT_GT(ink.last, bottom - 2 * box.labels[3].front().fontSize);
}

TEST(Pixels, ATransformFarBeyondTheImageDrawsWithinTheDrawingLibrarysRanges) {
  // A box and its labels ten billion times their size: widths in Pango units and font
  // sizes would overflow an int unless they are kept in range first.
  DecisionTreeScene scene;
  scene.add("a", "", std::string(5000, 'x'));
  scene.add("b", "a", "leaf");
  scene.commit();
  auto* transform = scene.display().getTransform();
  ASSERT_NE(transform, nullptr);
  for (const float scale : {1e10f, 1e-10f}) {
    transform->setTransform({-1e9f, -1e9f, 0}, {scale, scale, 1});
    render::Image image(64, 48);
    render::draw(image, scene.display());
    EXPECT_NE(image.pixel(0, 0), 0u) << scale;  // the white background, at least
  }
}

TEST(Pixels, ANodesCentreHasItsFillColourAndItsLinkIsDrawnBelowIt) {
  DecisionTreeScene scene;
  scene.model->nodeColorGroup.set(kro::ClassificationRole::create(vorn::makeText("class")));
  scene.model->linkType.set(kro::DecisionTreeLinkType::DIRECT);
  scene.add("a", "", "", "yes");
  scene.add("b", "a", "", "no");
  scene.add("c", "a", "", "yes");
  scene.commit();
  render::Image image(1024, 768);
  render::draw(image, scene.display());
  const auto mapper = scene.renderer->getStyleMapperForRole("nodeColorGroup");
  for (const char* id : {"a", "b", "c"}) {
    const auto node = scene.node(id);
    const auto position = node->getPosition();
    const auto expected = *mapper->map(vorn::textView(node->getStringValue(scene.model->nodeColorGroup.get())));
    EXPECT_EQ(pixelAt(image, scene.display(), position.x, position.y), expected) << id;
  }
  // Halfway down the straight link from a to c.
  const auto a = scene.node("a")->getPosition(), c = scene.node("c")->getPosition();
  const float midY = ((a.y - 75) + (c.y + 75)) / 2, midX = (a.x + c.x) / 2;
  EXPECT_NE(pixelAt(image, scene.display(), midX, midY), 0xFFFFFFFFu);
  // Between the two children, nothing.
  EXPECT_EQ(pixelAt(image, scene.display(), (scene.node("b")->getPosition().x + c.x) / 2, c.y), 0xFFFFFFFFu);
}

TEST(Pixels, ABoxFarSmallerThanAPixelStillDrawsItsOutlineUntilItIsAPoint) {
  // A tree seen whole draws boxes far below a pixel: their outlines still darken the image
  // down to the drawing library's grid (1/256 pixel), and only a point draws nothing.
  DecisionTreeScene scene;
  scene.add("a", "", "");
  scene.commit();
  const plavex::CVNLDNode& box = *scene.display().getNodes().front();
  auto* transform = scene.display().getTransform();
  ASSERT_NE(transform, nullptr);
  struct Case {
    float pixels;  // the box's width in the image
    bool drawn;
  };
  for (const Case c : {Case{0.01f, true}, Case{0.005f, true}, Case{0.001f, false}}) {
    const float scale = c.pixels / box.width;
    // The box's centre at the centre of pixel (32, 24) of the image.
    const float cx = box.x + box.width / 2, cy = box.y + box.height / 2;
    transform->setTransform({32.5f - cx * scale, 23.5f - cy * scale, 0}, {scale, scale, 1});
    render::Image image(64, 48);
    render::draw(image, scene.display());
    EXPECT_EQ(image.pixel(32, 24) != 0xFFFFFFFFu, c.drawn) << c.pixels;
  }
}

TEST(Pixels, AnImageTheDrawingLibraryCannotHoldReadsNoPixelAndWritesNoFile) {
  // Sizes of no pixel and past the drawing library's largest side: drawing is harmless,
  // every pixel reads 0 and writing says why it wrote nothing.
  DecisionTreeScene scene;
  scene.add("a", "", "root");
  scene.commit();
  const std::string path = ::testing::TempDir() + "unheld-image.png";
  struct Case {
    int width, height;
  };
  for (const Case c : {Case{0, 0}, Case{-3, 48}, Case{40000, 2}, Case{2, 40000}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    std::remove(path.c_str());
    render::Image image(c.width, c.height);
    render::draw(image, scene.display());
    EXPECT_EQ(image.pixel(0, 0), 0u);
    EXPECT_EQ(image.pixel(1, 1), 0u);
    std::string error;
    EXPECT_FALSE(image.writePng(path, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::ifstream(path).good());
  }
}

TEST(Pixels, TheLastRowsOfAnImageOfMoreThanTwoGigabytesRead) {
  // The drawing library's widest image over enough rows that a row's offset passes what
  // an int holds. Not drawn on: its pages stay untouched but for the ones read, which
  // hold the cleared image's 0.
  render::Image image(32767, 16400);
  for (const auto& [x, y] : {std::pair{0, 16399}, std::pair{32766, 16399}, std::pair{32766, 16383}})
    EXPECT_EQ(image.pixel(x, y), 0u) << x << ", " << y;
}

TEST(Pixels, ObjectsOfNoNumberOrPastEveryRangeLeaveWhatIsDrawnAfterThemDrawn) {
  // Boxes, discs and links at no number, infinitely large or past the float range, with
  // outlines, bars, labels and arrowheads to match, drawn before a plain box: each is
  // drawn as far as it can be or left out, and the box after them is drawn.
  constexpr float BIG = 3e38f;
  struct Box {
    float x, y, width, height;
  };
  const std::vector<Box> boxes = {{NAN, 10, 10, 10},      {10, NAN, 10, 10},           {10, 10, NAN, 10},
                                  {10, 10, 10, INFINITY}, {-INFINITY, 0, INFINITY, 5}, {-BIG, -BIG, BIG, BIG},
                                  {5, 5, 0, 0},           {30, 30, -20, -20}};
  const std::vector<float> widths = {NAN, INFINITY, -1, 0, BIG};
  for (const int kind : {0, 2}) {
    plavex::DisplayListEditor editor;
    editor.newAnimationNode()->setTransform({0, 0, 0}, {1, 1, 1});
    std::vector<plavex::CVNLDNode*> odd;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      const Box& b = boxes[i];
      plavex::CVNLDNode* node = editor.newNode(b.x, b.y, b.width, b.height, 0, 0);
      node->kind = kind;
      node->outlineWidth = widths[i % widths.size()];
      node->contentShown = true;
      node->AddNodeContentColor(0xFF00FF00u, widths[(i + 1) % widths.size()]);
      node->SetLabel(0, "title", 0);
      node->SetLabel(4, "disc label", 0);
      node->GetLabelTextObject(0, 0)->fontSize = widths[(i + 2) % widths.size()];
      odd.push_back(node);
    }
    for (std::size_t i = 0; i < odd.size(); ++i) {
      plavex::CVNLDLink* link = editor.newLink(nullptr, nullptr, 0, false, 0);
      link->SetLinkNodes(odd[i], odd[(i + 3) % odd.size()]);
      link->lineWidth = widths[i % widths.size()];
      link->shape = static_cast<int>(i % 2);
      link->SetToArrowVisible(true);
      if (i % 3 == 0) link->SetThickSpline(nullptr, nullptr, widths[i % widths.size()], 0, widths[(i + 1) % 5]);
    }
    plavex::CVNLDNode* plain = editor.newNode(40, 20, 16, 12, 0, 0);
    plain->kind = kind;
    plain->fillColor = 0xFF2040C0u;
    editor.finishRebuild();
    render::Image image(64, 48);
    render::draw(image, *editor.getDisplayList());
    EXPECT_EQ(pixelAt(image, *editor.getDisplayList(), 48, 26), 0xFF2040C0u) << "kind " << kind;
  }
}

TEST(Pixels, ANetworkShowsItsNodesInTheirColourAndAnArrowheadOnlyWhereTheDirectionSaysSo) {
  testing_support::NetworkScene scene(
      "", R"(<NodeFillAttrs color="#FF3366CC"/><LinkAttrs color="#FF000000" thickness="1"/>)");
  scene.addNode("a", "0", "0");
  scene.addNode("b", "200", "0");
  scene.addNode("c", "0", "-200");
  scene.addLink("ab", "a", "b", "TO");
  scene.addLink("ac", "a", "c", "none");
  scene.commit();
  ASSERT_EQ(scene.renderer->getViewportManager()->getScale(), 1.0f);
  render::Image image(1024, 768);
  render::draw(image, scene.display());
  const auto at = [&](float x, float y) { return pixelAt(image, scene.display(), x, y); };
  constexpr std::uint32_t WHITE = 0xFFFFFFFFu;
  EXPECT_EQ(at(0, 0), 0xFF3366CCu);
  EXPECT_EQ(at(200, 0), 0xFF3366CCu);
  EXPECT_NE(at(100, 0), WHITE);
  EXPECT_NE(at(0, -100), WHITE);
  // Eight units short of each target's rim and two beside the line: inside the
  // arrowhead of a to b, beside the bare line of a to c.
  const float rim = 12.5f, back = 8.0f, beside = 2.0f;
  EXPECT_NE(at(200 - rim - back, beside), WHITE);
  EXPECT_NE(at(200 - rim - back, -beside), WHITE);
  EXPECT_EQ(at(beside, -200 + rim + back), WHITE);
  EXPECT_EQ(at(-beside, -200 + rim + back), WHITE);
  // Nothing where no node or link is.
  EXPECT_EQ(at(100, -100), WHITE);
}

// A segment of a class bar is as wide as its fill ratio: a class of three tenths leaves the
// rest of the bar to the node's fill. Ratios that add up to more than the bar, as the ratio
// of 1 that each group has without fill ratios, share the bar in their proportions.
TEST(Pixels, AClassBarSegmentIsAsWideAsItsFillRatio) {
  struct Case {
    const char* what;
    bool fillRatios;
    std::vector<std::string> row;  // a leaf's (id, parent, class 1, ratio 1, class 2, ratio 2)
    // What lies at a tenth, at two fifths and at nine tenths of the bar: the segment's
    // index, or -1 for the node's fill.
    std::vector<int> segmentAt;
  };
  const std::vector<Case> cases = {
      {"a ratio of 0.3", true, {"a", "", "yes", "0.3", "", ""}, {0, -1, -1}},
      {"two ratios adding up to 0.5", true, {"a", "", "yes", "0.3", "no", "0.2"}, {0, 1, -1}},
      {"a ratio of 1", true, {"a", "", "yes", "1", "", ""}, {0, 0, 0}},
      {"no fill ratios", false, {"a", "", "yes", "0.3", "no", "0.2"}, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DecisionTreeScene scene;
    scene.model->nodeTitle.set(nullptr);
    for (const char* name : {"class1", "class2"}) {
      kro::RoleProperties::appendRole(scene.model->overviewNodeColorGroup,
                                      kro::ClassificationRole::create(vorn::makeText(name)));
    }
    if (c.fillRatios) {
      for (const char* name : {"ratio1", "ratio2"}) {
        kro::RoleProperties::appendRole(scene.model->overviewNodeFillRatio,
                                        kro::AnalysisRole::create(vorn::makeText(name)));
      }
    }
    auto source = kro::TableDataSource::create({"id", "parent", "class1", "ratio1", "class2", "ratio2"});
    source->addRow(c.row);
    scene.renderer->setDataSource(source);
    scene.renderer->validateNow();
    render::Image image(1024, 768);
    render::draw(image, scene.display());
    const plavex::CVNLDNode& box = *scene.display().getNodes().front();
    ASSERT_FALSE(box.contentColors.empty());
    const auto at = [&](float share) {
      return pixelAt(image, scene.display(), box.x + box.width * share, box.y + box.height * 0.1f);
    };
    const std::uint32_t fill = pixelAt(image, scene.display(), box.x + box.width * 0.5f, box.y + box.height * 0.5f);
    const float shares[] = {0.1f, 0.4f, 0.9f};
    for (std::size_t i = 0; i < 3; ++i) {
      const int segment = c.segmentAt[i];
      ASSERT_LT(segment, static_cast<int>(box.contentColors.size()));
      EXPECT_EQ(at(shares[i]), segment < 0 ? fill : box.contentColors[static_cast<std::size_t>(segment)].first)
          << "at " << shares[i] << " of the bar";
    }
  }
}

}  // namespace
