// The rasterised display list: a few pixels where nodes and links must be.

#include <gtest/gtest.h>

#include "DiagramFixture.h"
#include "render/Rasteriser.h"

namespace {

using testing_support::DecisionTreeScene;

std::uint32_t pixelAt(const render::Image& image, const plavex::DisplayList& list, float x, float y) {
  const auto [sx, sy] = list.toScreen(x, y);
  return image.pixel(static_cast<int>(sx), image.height() - 1 - static_cast<int>(sy));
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

}  // namespace
