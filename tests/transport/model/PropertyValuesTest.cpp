/*
 * Converts single properties to text and back through free functions that take the property, a
 * type id and the text, then stores models through the registry. Positive ids name basic kinds and
 * model classes, while the negative ones used here name enumerations. The conversions and
 * setModelValue report a mismatch by returning false, so most checks pair that result with the
 * value the property holds afterwards. Each test makes its own models, so no property values pass
 * from one test to another.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "transport/model/PropertyValues.h"
#include "transport/transport.h"

namespace {

using namespace transport;
namespace id = PrimitiveTypeId;
using vorn::makeText;

// Starts from an empty string, so the result holds just what this one call appended. A refusal is
// recorded with EXPECT_TRUE because ASSERT_TRUE returns without a value, which a function
// returning a string can't do.
template <class P>
std::string writtenText(const P& property, int typeId) {
  std::string out;
  EXPECT_TRUE(appendValueText(property, typeId, out));
  return out;
}

TEST(PropertyValues, NumbersFlagsAndEnumerationsAsText) {
  auto config = ServerConfig::create();
  config->searchAvailable = true;
  // 0.1f widened to double is about 0.10000000149, so the expected "0.1" shows that a float is
  // written with float's precision, not double's.
  config->offlineLimit = 0.1f;
  config->comparisonEpsilon = 1.0 / 3.0;
  EXPECT_EQ(writtenText(config->searchAvailable, id::BOOL), "true");
  EXPECT_EQ(writtenText(config->offlineLimit, id::FLOAT), "0.1");
  EXPECT_EQ(writtenText(config->comparisonEpsilon, id::DOUBLE), "0.3333333333333333");
  config->comparisonEpsilon = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(writtenText(config->comparisonEpsilon, id::DOUBLE), "NaN");
  // Nothing has assigned this property: 5 is the value it has from create().
  EXPECT_EQ(writtenText(config->passcodeAttempts, id::INT), "5");

  auto report = Report::create();
  // This is above the largest signed 32-bit value, 2147483647. Written through a signed int it
  // would come out as -294967296.
  report->favoritesCounter = 4000000000u;
  EXPECT_EQ(writtenText(report->favoritesCounter, id::UNSIGNED_INT), "4000000000");
  EXPECT_EQ(writtenText(report->updateCharacteristic, -6022), "auto_update");
  auto display = DisplayRecord::create();
  display->dateCreated = 1772352000.25;
  EXPECT_EQ(writtenText(display->dateCreated, id::DATE_TIME), "1772352000.25");
}

// Sixteen digits round the largest doubles up past the range; written and read again,
// they still come back as themselves, as the limits of float do at seven.
TEST(PropertyValues, TheLimitsOfEachNumberTypeReadBackAsThemselves) {
  // At sixteen digits the largest double would be 1.797693134862316e+308, which overflows when
  // read, so the first three rows need a seventeenth digit. The fourth is already exact at sixteen
  // and must not grow longer.
  struct Case {
    double value;
    const char* text;
  } doubles[] = {
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {-std::numeric_limits<double>::max(), "-1.7976931348623157e+308"},
      {std::nextafter(std::numeric_limits<double>::max(), 0.0), "1.7976931348623155e+308"},
      {1.797693134862315e+308, "1.797693134862315e+308"},
      {std::numeric_limits<double>::denorm_min(), "4.940656458412465e-324"},
      {std::numeric_limits<double>::infinity(), "inf"},
  };
  for (const Case& c : doubles) {
    SCOPED_TRACE(c.text);
    auto config = ServerConfig::create();
    auto display = DisplayRecord::create();
    config->comparisonEpsilon = c.value;
    display->dateCreated = c.value;
    EXPECT_EQ(writtenText(config->comparisonEpsilon, id::DOUBLE), c.text);
    EXPECT_EQ(writtenText(display->dateCreated, id::DATE_TIME), c.text);
    auto config2 = ServerConfig::create();
    auto display2 = DisplayRecord::create();
    // Reading goes into new models, so a value left over from writing can't make the comparison
    // pass.
    ASSERT_TRUE(setValueFromText(config2->comparisonEpsilon, id::DOUBLE, c.text));
    ASSERT_TRUE(setValueFromText(display2->dateCreated, id::DATE_TIME, c.text));
    // Exact equality is intended, and it holds for infinity too. NaN could not be a row here,
    // since it never equals itself.
    EXPECT_EQ(config2->comparisonEpsilon.get(), c.value);
    EXPECT_EQ(display2->dateCreated.get(), c.value);
  }
  auto config = ServerConfig::create();
  // At the seven digits named above, the largest float becomes 3.402823e+38, just below the real
  // limit of about 3.4028235e+38. The check is therefore that the value stays finite, not that it
  // is identical.
  for (float value : {std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()}) {
    config->offlineLimit = value;
    const std::string text = writtenText(config->offlineLimit, id::FLOAT);
    auto back = ServerConfig::create();
    ASSERT_TRUE(setValueFromText(back->offlineLimit, id::FLOAT, text));
    EXPECT_TRUE(std::isfinite(back->offlineLimit.get())) << text;
  }
}

TEST(PropertyValues, WritingRefusesWhatDoesNotFit) {
  auto metadata = ReportMetadata::create();
  // The same string goes through all the calls below, so the final "b" also proves that the
  // refused ones appended nothing.
  std::string out;
  EXPECT_FALSE(appendValueText(metadata->shortName, id::TEXT, out));  // no text
  EXPECT_FALSE(appendValueText(metadata->shortName, id::INT, out));   // another class
  EXPECT_FALSE(appendValueText(metadata->shortName, -6019, out));     // types no property
  EXPECT_FALSE(appendValueText(metadata->shortName, -5, out));
  metadata->keywords.setFromVector(
      std::make_shared<std::vector<vorn::Text>>(std::vector<vorn::Text>{makeText("a"), makeText("b")}));
  // Indexes count from zero: 1 is the last of the two keywords and 2 is already past the end.
  EXPECT_TRUE(appendElementText(metadata->keywords, id::TEXT, 1, out));
  EXPECT_FALSE(appendElementText(metadata->keywords, id::TEXT, 2, out));
  EXPECT_FALSE(appendElementText(metadata->cachedReports, 50084, 0, out));
  EXPECT_EQ(out, "b");
  metadata->shortName = makeText("");
  EXPECT_TRUE(appendValueText(metadata->shortName, id::TEXT, out));  // an empty text is a text
}

TEST(PropertyValues, ReadingStoresByThePropertysOwnType) {
  auto print = PrintSetup::create();
  print->orientation = PrintOrientation::PORTRAIT;
  EXPECT_TRUE(setValueFromText(print->orientation, -6015, "LANDSCAPE"));
  EXPECT_EQ(print->orientation.get(), PrintOrientation::LANDSCAPE);
  EXPECT_TRUE(setValueFromText(print->orientation, -6015, "portrait"));
  // An unknown name still returns true and keeps the old value, so true doesn't prove that
  // anything was stored. A malformed number, further down, returns false instead.
  EXPECT_TRUE(setValueFromText(print->orientation, -6015, "sideways"));
  EXPECT_EQ(print->orientation.get(), PrintOrientation::PORTRAIT);  // unchanged
  EXPECT_FALSE(setValueFromText(print->orientation, -6019, "new"));

  EXPECT_TRUE(setValueFromText(print->dpi, id::INT, "99999999999"));
  EXPECT_EQ(print->dpi.get(), std::numeric_limits<int>::max());  // saturates
  // Trailing letters reject the whole text; the leading 300 is not stored.
  EXPECT_FALSE(setValueFromText(print->dpi, id::INT, "300dpi"));
  EXPECT_EQ(print->dpi.get(), std::numeric_limits<int>::max());  // untouched
  EXPECT_TRUE(setValueFromText(print->showCoverPage, id::BOOL, "true"));
  EXPECT_TRUE(print->showCoverPage.get());
  EXPECT_TRUE(setValueFromText(print->locale, id::TEXT, " en "));
  EXPECT_EQ(*print->locale.get(), " en ");  // texts are not trimmed

  auto config = ServerConfig::create();
  EXPECT_TRUE(setValueFromText(config->comparisonEpsilon, id::DOUBLE, "NaN"));
  EXPECT_TRUE(std::isnan(config->comparisonEpsilon.get()));
}

TEST(PropertyValues, ItemsAppendToAVectorMadeSilently) {
  auto user = UserInfo::create();
  // Dispatch is switched on for the property itself, to show that the vector made on the first
  // append still has it off.
  user->capabilities.setDispatchIsEnabled(true);
  EXPECT_TRUE(appendElementFromText(user->capabilities, -6006, "ViewReport"));
  // In a vector an unknown name takes a place as UNKNOWN, whereas a single enumeration property
  // ignores it.
  EXPECT_TRUE(appendElementFromText(user->capabilities, -6006, "Teleport"));
  ASSERT_TRUE(user->capabilities.get());
  EXPECT_FALSE(user->capabilities.get()->getDispatchIsEnabled());
  EXPECT_EQ(user->capabilities.get()->elements(),
            (std::vector<Capability::type>{Capability::VIEW_REPORT, Capability::UNKNOWN}));

  auto metadata = ReportMetadata::create();
  EXPECT_TRUE(appendElementFromText(metadata->keywords, id::TEXT, "sales"));
  EXPECT_EQ(*(*metadata->keywords.get())[0], "sales");
  // shortName holds one text, not a vector, so there is nothing to append to.
  EXPECT_FALSE(appendElementFromText(metadata->shortName, id::TEXT, "x"));
}

TEST(PropertyValues, AModelIsStoredOnlyThroughACheckedCast) {
  auto registry = TransportModelDatabase::getSharedInstance();
  auto owner = BaseReportCollectionOwner::create();
  // The last argument is true for a vector property, where the model is appended, and false for a
  // property holding a single model.
  EXPECT_TRUE(registry->setModelValue(owner->reports, Report::create(), 50008, true));  // a Report is a BaseReport
  EXPECT_FALSE(registry->setModelValue(owner->reports, Folder::create(), 50008, true));
  ASSERT_TRUE(owner->reports.get());
  EXPECT_EQ(owner->reports.get()->size(), 1u);

  auto report = Report::create();
  auto manifest = ReportManifest::create();
  EXPECT_TRUE(registry->setModelValue(report->manifest, manifest, 50084, false));
  // The refused model must not displace the manifest stored just before, which the next check
  // confirms.
  EXPECT_FALSE(registry->setModelValue(report->manifest, ReportMetadata::create(), 50084, false));
  EXPECT_EQ(report->manifest.get(), manifest);
  EXPECT_EQ(registry->getModel(report->manifest, 50084), manifest);
  EXPECT_EQ(registry->getModel(report->manifest, 50085), nullptr);
  EXPECT_EQ(registry->getModels(owner->reports, 50008).size(), 1u);
  // The model fits the property but the type id doesn't, and that alone is enough for a refusal.
  EXPECT_FALSE(registry->setModelValue(report->manifest, manifest, 50031, false));
}

}  // namespace
