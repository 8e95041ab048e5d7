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

// Each short row is padded to the header's width: a header of many names over empty lines
// would make a table of their product from a text of their sum. The rows may hold one
// field for each byte of the text, or 1,048,576 for a small one.
TEST(Csv, RefusesRowsThatPaddedToTheHeaderWouldHoldMoreFieldsThanTheTextHasBytes) {
  const std::string header = std::string(1023, ',') + "\n";  // 1024 empty names
  EXPECT_EQ(viewer::readCsv(header + std::string(1024, '\n'))->getObservationCount(), 1024u);
  try {
    viewer::readCsv(header + std::string(1025, '\n'));
    ADD_FAILURE() << "read 1025 rows of 1024 fields";
  } catch (const viewer::Failure& failure) {
    EXPECT_THAT(failure.what(), testing::StartsWith("CSV line 1026: padded to the header's 1024 fields, the rows "
                                                    "would hold more than 1048576 fields"));
  }
  // Whole rows past that many fields: the text has as many bytes.
  std::string whole = "a,b,c,d\n";
  for (int i = 0; i < 300'000; ++i) whole += "1,2,3,4\n";
  EXPECT_EQ(viewer::readCsv(whole)->getObservationCount(), 300'000u);
}

}  // namespace
