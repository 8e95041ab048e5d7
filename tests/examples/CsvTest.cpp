// The viewer's CSV reader: the forms a spreadsheet writes, and the texts it refuses.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/Command.h"
#include "viewer/Csv.h"

namespace {

using testing::ElementsAre;

/// Every field of the source, row by row, as the diagram reads them.
std::vector<std::vector<std::string>> fieldsOf(const kro::TableDataSource& source) {
  std::vector<std::vector<std::string>> rows(source.getObservationCount());
  for (const auto& name : source.getColumnNames()) {
    const auto variable = source.getVariable(kro::Role::create(vorn::makeText(name)));
    for (std::size_t row = 0; row < rows.size(); ++row) rows[row].emplace_back(variable->getStringValue(row));
  }
  return rows;
}

TEST(Csv, ReadsQuotedFieldsWithCommasQuotesAndLineBreaks) {
  const auto source = viewer::readCsv(
      "id,parent,label\r\n"
      "a,,\"root, of all\"\r\n"
      "b,a,\"says \"\"yes\"\"\"\n"
      "c,a,\"two\nlines\"\n"
      // Two fields of one row with doubled quotes, and a lone CR ending the row.
      "\"\"\"d\"\"\",a,\"say \"\"no\"\"\"\r"
      "e,d,\"\"\n");
  EXPECT_THAT(source->getColumnNames(), ElementsAre("id", "parent", "label"));
  EXPECT_THAT(fieldsOf(*source), ElementsAre(ElementsAre("a", "", "root, of all"),
                                             ElementsAre("b", "a", "says \"yes\""), ElementsAre("c", "a", "two\nlines"),
                                             ElementsAre("\"d\"", "a", "say \"no\""), ElementsAre("e", "d", "")));
}

TEST(Csv, ReadsAShortRowWithEmptyTrailingFieldsAndALastLineWithoutItsEnd) {
  const auto source = viewer::readCsv("id,parent,count\nx\ny,x,3");
  EXPECT_THAT(fieldsOf(*source), ElementsAre(ElementsAre("x", "", ""), ElementsAre("y", "x", "3")));
}

TEST(Csv, SkipsAByteOrderMarkSoThatTheFirstColumnKeepsItsName) {
  const auto source = viewer::readCsv("\xEF\xBB\xBFnode,parent\nroot,\n");
  EXPECT_THAT(source->getColumnNames(), ElementsAre("node", "parent"));
  EXPECT_THAT(fieldsOf(*source), ElementsAre(ElementsAre("root", "")));
}

TEST(Csv, SaysOnceWhereTheFirstRaggedRowStands) {
  std::string warning;
  const auto source = viewer::readCsv("id,parent\na,\n\"b\nc\",a,extra\nd\n", &warning);
  EXPECT_THAT(fieldsOf(*source), ElementsAre(ElementsAre("a", ""), ElementsAre("b\nc", "a"), ElementsAre("d", "")));
  EXPECT_THAT(warning, testing::StartsWith("CSV line 3: a row of 3 fields under a header of 2"));

  std::string none;
  viewer::readCsv("id,parent\na,\n", &none);
  EXPECT_EQ(none, "");
}

TEST(Csv, RefusesWhatIsNotCsvNamingTheLine) {
  struct Case {
    const char* text;
    const char* reason;
  };
  for (const Case& c : {Case{"", "no header row"}, Case{"id,label\na,\"open\n\n", "line 4: a quoted field never ends"},
                        Case{"id,label\na,b\"c\n", "line 2: a quote inside a field"},
                        Case{"id,label\na,\"b\"c\n", "line 2: text after a closing quote"},
                        // Lone CRs end lines inside a quoted field as they do between rows.
                        Case{"id,label\ra,\"two\rlines\"\rb,c\"d\r", "line 4: a quote inside a field"}}) {
    try {
      viewer::readCsv(c.text);
      ADD_FAILURE() << "read: " << c.text;
    } catch (const viewer::Failure& failure) {
      EXPECT_THAT(failure.what(), testing::HasSubstr(c.reason)) << c.text;
    }
  }
}

}  // namespace
