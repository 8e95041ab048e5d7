/*
 * Checks where a fill or text attribute gets its value when none was given to it directly. Each
 * test plants bundles with distinct colours at chosen places in a chain of three styles and reads
 * the colour back, so the number read tells which bundle decided. The order is the element's
 * bundle, the data style at the index, the ids of the style chain, bundle 0 of the style itself,
 * and last the type's default. All but bundle 0 are also looked for in the parent styles. The
 * later tests change styles, bundles and names after a read and expect the next read to follow.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kro/attributes/Attributes.h"
#include "support/TestModels.h"

namespace {

using kro::AttributesModel;
using kro::FillAttributes;
using kro::TextAttributes;
using vorn::AttributeBundle;
using vorn::Style;
using vorn::AttributeNames::FILL_COLOR;

std::shared_ptr<AttributeBundle> fillBundle(unsigned color) {
  auto bundle = AttributeBundle::create();
  bundle->setUnsignedAttribute(FILL_COLOR, color);
  return bundle;
}

/// A style of three levels (grandparent, parent, style) and a fill object that reads it.
struct StyledValues : testing::Test {
  // Members initialise in the order they are declared, and each style takes the one above as its
  // parent, so these three lines can't be reordered.
  std::shared_ptr<Style> grandparent = Style::create();
  std::shared_ptr<Style> parent = Style::create(grandparent);
  std::shared_ptr<Style> style = Style::create(parent);
  std::shared_ptr<FillAttributes> fill = FillAttributes::create();

  // The fill reads the lowest style, so whatever a test sets on the parent or grandparent reaches
  // it only through the parent lookup.
  void SetUp() override { fill->setStyle(style); }
};

TEST_F(StyledValues, ElementOfAParentComesBeforeDataStylesChainAndDefaults) {
  // All four sources hold a colour at once. The steps below switch off the current winner one at a
  // time, so the reads go 0x33, 0xD0, 0x26, 0x00.
  parent->setAttributeBundleForId(3, fillBundle(0x33));
  style->addGraphDataStyle(fillBundle(0xD0));
  style->setAttributeBundleForId(26, fillBundle(0x26));
  style->setAttributeBundleForId(0, fillBundle(0x00));
  fill->setElementId(3);
  fill->setGraphDataStyleIndex(0);
  fill->setStyleChain(AttributesModel::createStyleChain({26}));

  EXPECT_EQ(fill->color.get(), 0x33u);
  // Each style answers its own bundles alone, none of its parents'.
  EXPECT_EQ(parent->getAttributeBundleForId(3)->getUnsignedAttribute(FILL_COLOR, 0), 0x33u);
  EXPECT_EQ(style->getAttributeBundleForId(3), nullptr);
  fill->setElementId(4);  // no bundle 4 anywhere: the data style decides
  EXPECT_EQ(fill->color.get(), 0xD0u);
  fill->setGraphDataStyleIndex(AttributesModel::NO_DATA_STYLE);
  EXPECT_EQ(fill->color.get(), 0x26u);
  fill->setStyleChain(nullptr);
  EXPECT_EQ(fill->color.get(), 0x00u);
}

TEST_F(StyledValues, DataStyleIndexWrapsOnTheStylesCountAndParentsWithoutItAddNothing) {
  // Three empty data styles give the style a count of 3 to wrap on but no colour, so the search
  // moves up. The parent has no data styles and is passed over.
  for (int i = 0; i < 3; ++i) style->addGraphDataStyle(AttributeBundle::create());
  grandparent->addGraphDataStyle(fillBundle(0xB0));
  grandparent->addGraphDataStyle(fillBundle(0xB1));
  grandparent->addGraphDataStyle(fillBundle(0xB2));
  fill->setGraphDataStyleIndex(5);  // 5 mod 3: data style 2, which only the grandparent sets
  EXPECT_EQ(fill->color.get(), 0xB2u);

  auto lone = Style::create(Style::create());  // its parent has no data styles at all
  lone->addGraphDataStyle(AttributeBundle::create());
  lone->addGraphDataStyle(AttributeBundle::create());
  fill->setStyle(lone);
  fill->setGraphDataStyleIndex(1);
  EXPECT_EQ(fill->color.get(), 0u);
}

TEST_F(StyledValues, IndexOnAStyleWithoutDataStylesGoesOnToTheChain) {
  grandparent->setAttributeBundleForId(111, fillBundle(0x11));
  fill->setGraphDataStyleIndex(2);
  // No style has a bundle 26, so the chain moves on to 111, which is found two levels up.
  fill->setStyleChain(AttributesModel::createStyleChain({26, 111}));
  EXPECT_EQ(fill->color.get(), 0x11u);
}

TEST_F(StyledValues, DefaultsComeFromTheStyleAloneThenFromTheType) {
  parent->setAttributeBundleForId(0, fillBundle(0x99));  // bundle 0 of a parent is never read
  EXPECT_EQ(fill->color.get(), 0u);
  // NaN compares unequal even to itself, so EXPECT_EQ could not check this default.
  EXPECT_TRUE(std::isnan(fill->transparency.get()));
  auto text = TextAttributes::create();
  text->setStyle(style);
  EXPECT_EQ(text->fontName.get(), nullptr);
  EXPECT_EQ(text->fontSize.get(), nullptr);
  EXPECT_EQ(text->fontWeight.get(), vorn::FontWeight::NORMAL);

  auto shared = FillAttributes::create();  // no style of its own: the shared style's defaults
  EXPECT_EQ(shared->color.get(), 0xFFFFFFFFu);
  EXPECT_EQ(shared->transparency.get(), 0.0f);
}

TEST_F(StyledValues, ResolutionIsSilentKeepsBothBitsAndFollowsTheStyle) {
  auto recorder = testing_support::Recorder::create();
  recorder->listenTo(*fill);
  auto bundle = fillBundle(0x01);
  style->setAttributeBundleForId(0, bundle);
  EXPECT_EQ(fill->color.get(), 0x01u);
  // The bundle changes in place after a read, so a resolved value kept from that read would be
  // stale here.
  bundle->setUnsignedAttribute(FILL_COLOR, 0x02);
  EXPECT_EQ(fill->color.get(), 0x02u);
  EXPECT_FALSE(fill->color.hasOverride());
  EXPECT_TRUE(fill->color.resolvesFromStyle());
  // A data style added after a read decides the next, until it no longer holds the value.
  auto data = fillBundle(0x05);
  // The style has no data styles yet, so index 0 selects nothing and the colour stays 0x02 until
  // one is added.
  fill->setGraphDataStyleIndex(0);
  EXPECT_EQ(fill->color.get(), 0x02u);
  style->addGraphDataStyle(data);
  EXPECT_EQ(fill->color.get(), 0x05u);
  data->removeAttribute(FILL_COLOR);
  EXPECT_EQ(fill->color.get(), 0x02u);
  // So does a bundle taken away and put back.
  style->setAttributeBundleForId(0, nullptr);
  EXPECT_EQ(fill->color.get(), 0u);
  style->setAttributeBundleForId(0, bundle);
  EXPECT_EQ(fill->color.get(), 0x02u);
  // None of the reads or the style and bundle changes so far sent an event to the recorder.
  EXPECT_EQ(recorder->count(), 0u);

  fill->color = 0x02;  // the value it resolved to: given, no event, and no longer styled
  EXPECT_TRUE(fill->color.hasOverride());
  EXPECT_FALSE(fill->color.resolvesFromStyle());
  bundle->setUnsignedAttribute(FILL_COLOR, 0x03);
  EXPECT_EQ(fill->color.get(), 0x02u);
  // The first assignment that changes the value, from 0x02 to 0x04, so the count goes from 0 to 1.
  fill->color = 0x04;
  EXPECT_EQ(recorder->count(), 1u);
}

TEST_F(StyledValues, UserStyleNamePicksTheElement) {
  // Only the parent knows the name, so both the name and bundle 42 are found through the parent
  // lookup.
  parent->setElementIdForName("Warm", 42);
  parent->setAttributeBundleForId(42, fillBundle(0x42));
  EXPECT_TRUE(fill->setUserStyleName(vorn::makeText("Warm")));
  EXPECT_EQ(fill->getElementId(), 42);
  EXPECT_EQ(fill->color.get(), 0x42u);
  // An unknown name also clears the element: 42 does not stay behind from the name before.
  EXPECT_FALSE(fill->setUserStyleName(vorn::makeText("Cold")));
  EXPECT_EQ(fill->getElementId(), AttributesModel::NO_ELEMENT);
}

TEST_F(StyledValues, ANewStyleLooksTheUserStyleNameUpAgain) {
  parent->setElementIdForName("Warm", 42);
  ASSERT_TRUE(fill->setUserStyleName(vorn::makeText("Warm")));
  auto other = Style::create();
  other->setElementIdForName("Warm", 7);
  other->setAttributeBundleForId(7, fillBundle(0x77));
  // The fill keeps the name and not just the id it gave, so "Warm" turns from 42 into 7 with the
  // new style.
  fill->setStyle(other);
  EXPECT_EQ(fill->getElementId(), 7);
  EXPECT_EQ(fill->color.get(), 0x77u);
  fill->setStyle(Style::create());  // a style that does not know the name
  EXPECT_EQ(fill->getElementId(), AttributesModel::NO_ELEMENT);
}

TEST_F(StyledValues, CopyResolvesAsItsSourceDoes) {
  parent->setElementIdForName("Warm", 42);
  parent->setAttributeBundleForId(42, fillBundle(0x42));
  style->addGraphDataStyle(AttributeBundle::create());
  fill->setUserStyleName(vorn::makeText("Warm"));
  fill->setGraphDataStyleIndex(0);
  // One attribute is now given while the colour is still styled, and the copy must keep each in
  // its own state.
  fill->transparency = 0.25f;

  auto copy = FillAttributes::createCopy(fill);
  ASSERT_NE(copy, fill);
  EXPECT_EQ(copy->color.get(), 0x42u);
  EXPECT_FALSE(copy->color.hasOverride());
  EXPECT_TRUE(copy->color.resolvesFromStyle());
  EXPECT_EQ(copy->transparency.get(), 0.25f);
  EXPECT_TRUE(copy->transparency.hasOverride());
  EXPECT_FALSE(copy->transparency.resolvesFromStyle());
  EXPECT_EQ(vorn::textView(copy->getUserStyleName()), "Warm");
  EXPECT_EQ(copy->getGraphDataStyleIndex(), 0);
  EXPECT_EQ(copy->getStyleNoDefault(), fill->getStyleNoDefault());
  EXPECT_EQ(FillAttributes::createCopy(nullptr), nullptr);
}

}  // namespace
