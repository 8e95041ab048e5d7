/*
 * Exercises small value types on their edge cases: rectangles with negative or NaN extents,
 * dimension and colour texts, attribute bundles and style lookup through a parent. The text
 * readers answer an empty optional on refusal, so the tables of refused texts need nothing more
 * than a false result, and the offending text is streamed to name the row that failed. The style
 * revision is asked of the class and not of one bundle, so it is compared only with an earlier
 * reading.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "vorn/geometry/GeometryUtilities.h"
#include "vorn/style/ColorUtilities.h"
#include "vorn/style/Dimension.h"
#include "vorn/style/Style.h"

namespace {

using vorn::GeometryUtilities::Point;
using vorn::GeometryUtilities::Rect;

TEST(Rectangles, NegativeExtentsSwapTheEdges) {
  // Width -4 from x 10 spans 6 to 10, so the smaller edge is x + width and the middle is 10 - 4 /
  // 2 = 8.
  const Rect rect{10, 0, -4, 2};
  EXPECT_EQ(rect.getMinX(), 6);
  EXPECT_EQ(rect.getMaxX(), 10);
  EXPECT_EQ(rect.getMidX(), 8);
  // Edges count as inside: 6 and 10 are the exact limits in x and 2 is the limit in y, while 10.5
  // lies just beyond.
  EXPECT_TRUE(rect.containsPoint({6, 1}));
  EXPECT_TRUE(rect.containsPoint({10, 2}));
  EXPECT_FALSE(rect.containsPoint({10.5f, 1}));
}

TEST(Rectangles, NaNContainsNothing) {
  EXPECT_FALSE(Rect::undefined().containsPoint({0, 0}));
  // The outer parentheses keep the macro from splitting the braced values at their commas.
  EXPECT_FALSE((Rect{0, 0, 1, 1}.containsPoint(Point::undefined())));
  // A corner with a size not yet known holds not even the corner.
  for (const Rect unsized : {Rect{0, 0, NAN, NAN}, Rect{0, 0, NAN, 1}, Rect{0, 0, 1, NAN}, Rect{NAN, 0, 1, 1}}) {
    EXPECT_FALSE(unsized.containsPoint({0, 0})) << unsized.width << " " << unsized.height;
  }
  EXPECT_TRUE(Point::undefined().isUndefined());
}

TEST(Dimensions, ReadNumberAndUnit) {
  struct Case {
    const char* text;
    float value;
    vorn::Dimension::Unit unit;
  };
  // Blanks around the text are accepted and a bare number means points, so "11" reads like "11pt".
  for (const Case& c :
       {Case{"11pt", 11, vorn::Dimension::Unit::POINTS}, Case{" 14px ", 14, vorn::Dimension::Unit::PIXELS},
        Case{"1.2em", 1.2f, vorn::Dimension::Unit::EMS}, Case{"11", 11, vorn::Dimension::Unit::POINTS},
        // Written back without an exponent, which would not read.
        Case{"0.00005pt", 0.00005f, vorn::Dimension::Unit::POINTS},
        Case{"30000000000000000000000px", 3e22f, vorn::Dimension::Unit::PIXELS}}) {
    auto dimension = vorn::Dimension::fromString(c.text);
    ASSERT_TRUE(dimension) << c.text;
    EXPECT_FLOAT_EQ(dimension->getValue(), c.value) << c.text;
    EXPECT_EQ(dimension->getUnit(), c.unit) << c.text;
    // Comparing whole optionals makes the round trip restore the value and the unit exactly, not
    // just nearly as in the float check above.
    EXPECT_EQ(vorn::Dimension::fromString(dimension->toString()), dimension) << c.text;
  }
  for (const char* bad : {"", "pt", "11 pt", "11mm", "1e3pt", "nanpt", "inf", "1,5"})
    EXPECT_FALSE(vorn::Dimension::fromString(bad)) << bad;
}

TEST(Colors, ReadBothFormsAndWriteOne) {
  EXPECT_EQ(vorn::ColorUtilities::parseColor("#FF2B83BA"), 0xFF2B83BAu);
  // Six digits mean an opaque colour, so FF is put in front as alpha; the case of the digits does
  // not matter.
  EXPECT_EQ(vorn::ColorUtilities::parseColor("#2b83ba"), 0xFF2B83BAu);
  EXPECT_EQ(vorn::ColorUtilities::parseColor("#00000000"), 0u);
  for (const char* bad : {"", "#", "FF2B83BA", "#12345", "#1234567", "#GG000000", " #FFFFFF", "#FFFFFF "})
    EXPECT_FALSE(vorn::ColorUtilities::parseColor(bad)) << bad;
  EXPECT_EQ(vorn::ColorUtilities::formatColor(0x0A0B0C0Du), "#0A0B0C0D");
}

TEST(Styles, BundlesAnswerTheirKindOnlyAndEveryChangeBumpsTheRevision) {
  auto bundle = vorn::AttributeBundle::create();
  const auto before = vorn::Style::getRevision();
  bundle->setUnsignedAttribute(vorn::AttributeNames::FILL_COLOR, 7);
  EXPECT_GT(vorn::Style::getRevision(), before);
  EXPECT_TRUE(bundle->hasOverrideForAttributeName(vorn::AttributeNames::FILL_COLOR));
  EXPECT_EQ(bundle->getUnsignedAttribute(vorn::AttributeNames::FILL_COLOR, 0), 7u);
  // Asking for another kind than the one stored gives the caller's default, here NAN and further
  // down 3, although the name does have an entry.
  EXPECT_TRUE(std::isnan(bundle->getFloatAttribute(vorn::AttributeNames::FILL_COLOR, NAN)));
  // The float takes the place of the unsigned value under the same name, which is why the size
  // stays 1.
  bundle->setFloatAttribute(vorn::AttributeNames::FILL_COLOR, 0.5f);
  EXPECT_EQ(bundle->getUnsignedAttribute(vorn::AttributeNames::FILL_COLOR, 3), 3u);
  EXPECT_EQ(bundle->size(), 1u);
  bundle->removeAttribute(vorn::AttributeNames::FILL_COLOR);
  EXPECT_FALSE(bundle->hasOverrideForAttributeName(vorn::AttributeNames::FILL_COLOR));
}

TEST(Styles, ElementNamesAreFoundThroughParents) {
  auto parent = vorn::Style::create();
  parent->setElementIdForName("Heading", 107);
  auto child = vorn::Style::create(parent);
  EXPECT_EQ(child->getElementIdForName("Heading"), 107);
  // Names are matched by case, and 0 is the answer for a name found nowhere.
  EXPECT_EQ(child->getElementIdForName("heading"), 0);
  child->setElementIdForName("Heading", 200);
  EXPECT_EQ(child->getElementIdForName("Heading"), 200);
  EXPECT_EQ(child->getParentStyle(), parent);
  EXPECT_EQ(child->getGraphDataStyle(0), nullptr);
}

}  // namespace
