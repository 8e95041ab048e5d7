/*
 * Checks the tables that turn enumeration values into text and back. One template takes an
 * enumeration's rows, renders each value in the forms its table offers and reads every form back
 * in several letter cases; a macro list applies it to all the listed enumerations. The other tests
 * pin what a general rule cannot tell: the type ids, the total number of values, and particular
 * spellings and aliases. Reading takes a fallback as its second argument, which is the answer for
 * text that matches nothing.
 */
#include <gtest/gtest.h>

#include <string>

#include "transport/records/Enumerations.h"

namespace {

using namespace transport;

// Even positions become upper case and odd ones lower, so "auto" turns into "AuTo". The casts to
// unsigned char are needed because the character functions are undefined for negative values.
std::string mixedCase(std::string_view text) {
  std::string mixed(text);
  for (std::size_t i = 0; i < mixed.size(); ++i)
    if (i % 2)
      mixed[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(mixed[i])));
    else
      mixed[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(mixed[i])));
  return mixed;
}

/// Every text form of every value reads back as that value, in any letter case, and
/// nothing reads as a value that did not produce it.
template <class E>
void expectEveryFormReadsBack() {
  const auto rows = enumeration::rows<E>();
  // Lies beyond the table, so a failed read cannot be mistaken for a value: with 4 rows the
  // fallback is 9.
  const E fallback = static_cast<E>(static_cast<int>(rows.size()) + 5);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The row index is used as the value, so a table has to list its values in numeric order from
    // 0 without gaps.
    const E value = static_cast<E>(i);
    std::vector<std::string> forms = {*getStringFromValue(value), *getXmlRepresentation(value)};
    // Decided at compile time; tables without aliases skip the alias form.
    if constexpr (EnumerationTable<E>::aliasForm != AliasForm::None) forms.push_back(*getAliasFromValue(value, 0));
    for (const std::string& form : forms)
      for (const std::string& text : {form, enumeration::asciiLowercase(form), mixedCase(form)})
        EXPECT_EQ(getValueFromString(text, fallback), value) << text;
  }
  EXPECT_EQ(getValueFromString("", fallback), fallback);
  // A number outside the table renders as value 0's name, and reads back as value 0.
  const E outside = static_cast<E>(rows.size());
  EXPECT_EQ(*getStringFromValue(outside), rows[0].name);
  EXPECT_EQ(*getXmlRepresentation(outside), enumeration::asciiLowercase(rows[0].name));
  EXPECT_EQ(getValueFromString(*getXmlRepresentation(outside), fallback), static_cast<E>(0));
}

TEST(Enumerations, EveryFormOfEveryTableReadsBack) {
// The list macro expands its argument once per enumeration, so a newly listed one is tested
// without a change here.
#define TRANSPORT_CHECK_ENUMERATION(Name) expectEveryFormReadsBack<Name::type>();
  TRANSPORT_ENUMERATIONS(TRANSPORT_CHECK_ENUMERATION)
#undef TRANSPORT_CHECK_ENUMERATION
}

// Activity comes first and has -6001, and the ids count downwards from there. The samples are
// spread over the list, so an enumeration out of place shifts the ids behind it and shows up.
TEST(Enumerations, TypeIdsFollowTheAlphabet) {
  EXPECT_EQ(enumerationTypeId<Activity::type>, -6001);
  EXPECT_EQ(enumerationTypeId<ActivityStatus::type>, -6002);
  EXPECT_EQ(enumerationTypeId<Capability::type>, -6006);
  EXPECT_EQ(enumerationTypeId<ReportStatus::type>, -6019);
  EXPECT_EQ(enumerationTypeId<UpdateCharacteristic::type>, -6022);
  // Adds up the rows of all tables. The expected sum has 22 terms, one per enumeration, and comes
  // to 132; a value added or lost in any table makes it fail.
  std::size_t values = 0;
#define TRANSPORT_COUNT(Name) values += enumeration::rows<Name::type>().size();
  TRANSPORT_ENUMERATIONS(TRANSPORT_COUNT)
#undef TRANSPORT_COUNT
  EXPECT_EQ(values, 4u + 4 + 4 + 2 + 2 + 28 + 3 + 12 + 4 + 5 + 8 + 16 + 2 + 2 + 2 + 4 + 10 + 4 + 7 + 3 + 2 + 4);
}

TEST(Enumerations, ReadingFoldsAsciiCaseAndTrimsNothing) {
  // In these calls the fallback differs from the expected value, so a match cannot be confused
  // with a miss. The two texts with a space must give the fallback, MANUAL.
  EXPECT_EQ(SubscribeMethod::getValueFromString("auto", SubscribeMethod::MANUAL), SubscribeMethod::AUTO);
  EXPECT_EQ(SubscribeMethod::getValueFromString("AuTo", SubscribeMethod::MANUAL), SubscribeMethod::AUTO);
  EXPECT_EQ(SubscribeMethod::getValueFromString(" AUTO", SubscribeMethod::MANUAL), SubscribeMethod::MANUAL);
  EXPECT_EQ(SubscribeMethod::getValueFromString("AUTO ", SubscribeMethod::MANUAL), SubscribeMethod::MANUAL);
  EXPECT_EQ(AlertStrategy::getValueFromString("systemcontrolled", AlertStrategy::FIXEDINTERVAL),
            AlertStrategy::SYSTEMCONTROLLED);
  EXPECT_EQ(*AlertStrategy::getXmlRepresentation(AlertStrategy::SYSTEMCONTROLLED), "systemControlled");
  // Both the alias and the plain name lead to the same value.
  EXPECT_EQ(CSSAdapter::getValueFromString("css_ui5", CSSAdapter::NONE), CSSAdapter::UI5);
  EXPECT_EQ(CSSAdapter::getValueFromString("ui5", CSSAdapter::NONE), CSSAdapter::UI5);
  EXPECT_EQ(UpdateCharacteristic::getValueFromString("expression_with_time", UpdateCharacteristic::AUTO_UPDATE),
            UpdateCharacteristic::TIME_SENSITIVE);
  EXPECT_EQ(*UpdateCharacteristic::getAliasFromValue(UpdateCharacteristic::TIME_SENSITIVE, 0), "EXPRESSION_WITH_TIME");
  // A value without a separate alias answers with its own name.
  EXPECT_EQ(*UpdateCharacteristic::getAliasFromValue(UpdateCharacteristic::VOLATILE_DATA, 0), "VOLATILE_DATA");
  EXPECT_EQ(FavoriteState::getValueFromString("off", FavoriteState::TRUE_NON_EDITABLE), FavoriteState::FALSE_EDITABLE);
  EXPECT_EQ(FavoriteState::getValueFromString("On", FavoriteState::TRUE_NON_EDITABLE), FavoriteState::TRUE_EDITABLE);
  EXPECT_EQ(FavoriteState::getValueFromString("FALSE_NOEDIT", FavoriteState::TRUE_EDITABLE),
            FavoriteState::FALSE_NON_EDITABLE);
  EXPECT_EQ(Capability::getValueFromString("importANDloaddata", Capability::UNKNOWN), Capability::IMPORT_AND_LOAD_DATA);
  EXPECT_EQ(Capability::getValueFromString("Teleport", Capability::UNKNOWN), Capability::UNKNOWN);
  EXPECT_EQ(*FolderType::getXmlRepresentation(FolderType::UNKNOWN), "UNKNOWN");
  EXPECT_EQ(*PaperType::getAliasFromValue(PaperType::A4, 0), "A4");
  EXPECT_EQ(*PaperType::getXmlRepresentation(PaperType::A4), "a4");
  // Outside the table the alias is value 0's name, not value 0's alias.
  EXPECT_EQ(*Capability::getAliasFromValue(static_cast<Capability::type>(99), 0), "UNKNOWN");
  // A negative number is outside the table too, and gives the first name just as one that is too
  // large does.
  EXPECT_EQ(*PaperType::getStringFromValue(static_cast<PaperType::type>(-1)), "LETTER");
}

}  // namespace
