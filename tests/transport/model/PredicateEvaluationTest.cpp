/*
 * Checks what predicates select from vectors of models, and the property lookup and comparison in
 * Introspection. Most tests build a few models, pass a predicate text to a helper that parses and
 * evaluates it, and compare the positions of the selected models with a table. Others evaluate
 * trees directly, where an empty handle must be told from an empty result, where models repeat, or
 * where the tree is assembled by hand. Together they fix the order and repetition of results, the
 * handling of unset values, and which kinds of literal and property can match.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "transport/model/PredicateTesting.h"
#include "transport/records/FolderMetadata.h"
#include "transport/records/Report.h"
#include "transport/records/ServerConfig.h"
#include "vorn/model/Introspection.h"

namespace {

using transport::ModelVector;
using transport::Report;
using vorn::Introspection;

// The metadata has to be created before the name and version can be written through it. The
// author, description and other fields stay unset, so tests that need them fill them in
// afterwards.
std::shared_ptr<Report> reportNamed(const std::string& shortName, unsigned favorites = 0, int version = 0) {
  auto made = Report::create();
  made->meta = transport::ReportMetadata::create();
  made->meta.get()->shortName = vorn::makeText(shortName);
  made->meta.get()->version = version;
  made->favoritesCounter = favorites;
  return made;
}

/// The indices into `models` of what `text` selects from them.
std::vector<int> selected(const std::string& text, const ModelVector& models) {
  // Parses and evaluates on a copy of the vector. Positions are listed in the order of the result,
  // so a comparison with the expected list also checks the order.
  auto parsed = predicate_testing::parseCapturingOutput(text);
  EXPECT_TRUE(parsed.tree) << text << parsed.output;
  // EXPECT_TRUE only records the failure and carries on, so this return keeps a missing tree from
  // being dereferenced.
  if (!parsed.tree) return {};
  auto result = parsed.tree->evaluate(std::make_shared<ModelVector>(models));
  std::vector<int> positions;
  // An empty handle and an empty result both come out as no positions; a test that must tell them
  // apart has to call evaluate itself.
  if (!result) return positions;
  // Models are matched by pointer, not by content. A model that stood twice in the input would add
  // both of its positions for each time it was selected, so the models passed in should be
  // distinct.
  for (const auto& model : *result)
    for (std::size_t i = 0; i < models.size(); ++i)
      if (models[i] == model) positions.push_back(static_cast<int>(i));
  return positions;
}

TEST(IntrospectionTest, FollowsDottedPathsAndStopsAtAnUnsetModel) {
  auto sales = reportNamed("Sales");
  EXPECT_NE(Introspection::getProperty(*sales, "meta.shortName"), nullptr);
  EXPECT_EQ(Introspection::getProperty(*sales, "meta.nothing"), nullptr);
  EXPECT_EQ(Introspection::getPropertyDefinition(sales->getTypeId(), "meta.shortName")->typeId, -11);
  // The counter is a number and has nothing beneath it, so a path that goes on past it finds no
  // definition.
  EXPECT_EQ(Introspection::getPropertyDefinition(sales->getTypeId(), "favoritesCounter.x"), nullptr);
  // Without its metadata the report has no value at the path, but the definition is looked up by
  // class id alone and is still found.
  sales->meta = nullptr;
  EXPECT_EQ(Introspection::getProperty(*sales, "meta.shortName"), nullptr);
  EXPECT_NE(Introspection::getPropertyDefinition(sales->getTypeId(), "meta.shortName"), nullptr);
}

TEST(IntrospectionTest, ComparesNumbersMathematicallyAcrossKinds) {
  auto config = transport::ServerConfig::create();
  config->comparisonEpsilon = 2.5;
  config->offlineLimit = 2.5f;
  for (const char* key : {"comparisonEpsilon", "offlineLimit"}) {
    // The sign tells how the property stands to the given value, not the reverse: the property 2.5
    // against 2.7 is negative, against 2 positive.
    EXPECT_LT(Introspection::compare(2.7, *config, key), 0) << key;
    EXPECT_GT(Introspection::compare(std::int64_t{2}, *config, key), 0) << key;
    EXPECT_EQ(Introspection::compare(2.5, *config, key), 0) << key;
  }
  auto many = reportNamed("a", 4294967295u);
  // Converted to unsigned, -1 would become 4294967295 and compare equal to this counter; compared
  // as numbers, the counter is larger.
  EXPECT_GT(Introspection::compare(std::int64_t{-1}, *many, "favoritesCounter"), 0);
  EXPECT_EQ(Introspection::compare(std::int64_t{4294967295}, *many, "favoritesCounter"), 0);
  // NaN has no order with any number, so the answer is the separate INCOMPARABLE rather than a
  // sign that an operator could take for a match.
  config->comparisonEpsilon = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(Introspection::compare(1.0, *config, "comparisonEpsilon"), Introspection::INCOMPARABLE);
  EXPECT_EQ(Introspection::compare("a", *many, "favoritesCounter"), Introspection::INCOMPARABLE);
}

TEST(IntrospectionTest, ComparesTwoModelsByAProperty) {
  auto a = reportNamed("Alpha", 3);
  auto b = reportNamed("Beta", 1);
  // The sign places the first model against the second: "Alpha" comes before "Beta", and the
  // counter 3 is above 1.
  EXPECT_LT(Introspection::compare(*a, *b, "meta.shortName"), 0);
  EXPECT_GT(Introspection::compare(*a, *b, "favoritesCounter"), 0);
  b->meta.get()->shortName = nullptr;
  // An unset text sorts before a set one, and the two remain comparable; only a property that
  // neither class has is incomparable.
  EXPECT_GT(Introspection::compare(*a, *b, "meta.shortName"), 0);
  EXPECT_EQ(Introspection::compare(*a, *b, "nothing"), Introspection::INCOMPARABLE);
}

TEST(PredicateEvaluationTest, SelectsByATableOfPredicates) {
  // Every row names positions in this vector. The counters are 5, 1, 9, 0 and the versions 2, 7,
  // 2, 1, so the numeric rows can be checked by hand.
  const ModelVector models{reportNamed("Sales Q1", 5, 2), reportNamed("Übersicht", 1, 7), reportNamed("costs", 9, 2),
                           reportNamed("O'Brien\\x", 0, 1)};
  struct Case {
    const char* predicate;
    std::vector<int> expected;
  };
  // In "favoritesCounter == 0 OR favoritesCounter == 5 AND meta.version == 2" the AND groups
  // first: it gives position 0, the left clause gives 3, and the OR returns {0, 3} in input order.
  // Grouped the other way, only 0 would remain. The modifier rows show that a lower-case c
  // anywhere in the modifier turns case folding on, as 'abc' does, while an upper-case 'C' does
  // not.
  const Case cases[] = {
      {"meta.shortName CONTAINS['c'] 'SAL'", {0}},
      {"meta.shortName CONTAINS 'SAL'", {}},
      {"meta.shortName CONTAINS['C'] 'sales'", {}},
      {"meta.shortName CONTAINS['abc'] 'sales'", {0}},
      {"meta.shortName BEGINSWITH['c'] 'übersicht'", {1}},
      {"meta.shortName ENDSWITH 'ts'", {2}},
      {"meta.shortName NOT CONTAINS 's'", {3}},
      {"meta.shortName == 'O\\'Brien\\\\x'", {3}},
      {"meta.shortName == L'costs'", {2}},
      {"favoritesCounter > 4", {0, 2}},
      {"4 < favoritesCounter", {0, 2}},
      {"meta.version == 2 AND favoritesCounter >= 9", {2}},
      {"favoritesCounter == 9 OR favoritesCounter == 5 OR meta.version == 2", {0, 2}},
      {"favoritesCounter == 0 OR favoritesCounter == 5 AND meta.version == 2", {0, 3}},
      {"favoritesCounter == 'x'", {}},
      {"meta.shortName == 1", {}},
      {"nothing == 1", {}},
      {"$typeId == 50077", {0, 1, 2, 3}},
      {"$typeId == 50078", {}},
      {"meta.shortName CONTAINS ''", {0, 1, 2, 3}},
  };
  for (const Case& c : cases) EXPECT_EQ(selected(c.predicate, models), c.expected) << c.predicate;
}

TEST(PredicateEvaluationTest, OrGivesEachMatchOnceInInputOrder) {
  std::vector<std::shared_ptr<Report>> reports;
  for (int i = 0; i < 50; ++i) reports.push_back(reportNamed("r"));
  // The input runs against address order, so an answer in address order shows.
  std::sort(reports.begin(), reports.end(), [](const auto& x, const auto& y) { return x.get() > y.get(); });
  ModelVector models;
  for (int i = 0; i < 50; ++i) {
    // The counters are set after the sort, so they follow the position in the input: 0, 1, 2, 3, 4
    // and round again.
    reports[i]->favoritesCounter = static_cast<unsigned>(i % 5);
    models.push_back(reports[i]);
  }
  std::vector<int> expected;
  for (int i = 0; i < 50; ++i)
    if (i % 5 != 2) expected.push_back(i);
  // The ten models whose counter is 0 pass both clauses and must still appear once each, which
  // leaves 40 of the 50.
  EXPECT_EQ(selected("favoritesCounter != 2 OR favoritesCounter == 0", models), expected);
}

TEST(PredicateEvaluationTest, ReadsOneNameInClassesThatPlaceItApart) {
  // The short name stands elsewhere in each class, and the description, which every model
  // holds as "sales", elsewhere again: a place learned in one class and read in the other
  // would answer for the wrong member. The classes alternate, some reports lack their
  // metadata.
  ModelVector models;
  std::vector<int> expected;
  // With i % 3 choosing the name and i % 2 the class, the matches 0, 3, 6 and 9 are folders and
  // report metadata in turn, so each class has both matches and misses.
  for (int i = 0; i < 12; ++i) {
    const bool sales = i % 3 == 0;
    const auto name = vorn::makeText(sales ? "Sales" : "costs");
    if (i % 2 == 0) {
      auto folder = transport::FolderMetadata::create();
      folder->shortName = name;
      folder->description = vorn::makeText("sales");
      models.push_back(folder);
    } else {
      auto metadata = transport::ReportMetadata::create();
      metadata->shortName = name;
      metadata->description = vorn::makeText("sales");
      models.push_back(metadata);
    }
    if (sales) expected.push_back(i);
  }
  // Reading the description by mistake would select all twelve models, as it holds "sales" in each
  // of them.
  EXPECT_EQ(selected("shortName CONTAINS['c'] 'sal'", models), expected);

  ModelVector reports;
  for (int i = 0; i < 6; ++i) {
    auto made = reportNamed(i % 2 == 0 ? "sales" : "costs");
    made->meta.get()->description = vorn::makeText("sales");
    // The description is written first, since clearing the metadata leaves nothing to write it to.
    // Report 2 is named "sales" too, so its absence from the answer comes from the missing
    // metadata alone.
    if (i == 2) made->meta = nullptr;
    reports.push_back(made);
  }
  EXPECT_EQ(selected("meta.shortName CONTAINS 'sal'", reports), (std::vector<int>{0, 4}));
}

TEST(PredicateEvaluationTest, ComparesAFloatLiteralAsADouble) {
  auto config = transport::ServerConfig::create();
  config->comparisonEpsilon = 2.5;
  config->offlineLimit = 2.5f;
  const ModelVector models{config};
  // Were the literal cut down to the integer 2, this would select the model and the next check
  // would not.
  EXPECT_EQ(selected("comparisonEpsilon > 2.7", models), std::vector<int>{});
  EXPECT_EQ(selected("comparisonEpsilon < 2.7", models), std::vector<int>{0});
  EXPECT_EQ(selected("offlineLimit > 2.4", models), std::vector<int>{0});
  EXPECT_EQ(selected("offlineLimit == 2.5", models), std::vector<int>{0});
  // An integer literal does not meet a double property at all; the mismatch is one of kinds, not
  // of 2 against 2.5.
  EXPECT_EQ(selected("comparisonEpsilon == 2", models), std::vector<int>{});
}

TEST(PredicateEvaluationTest, ComparesAFloatPropertyAtFloatPrecision) {
  // 2.7 has no exact float: the float property holds 2.70000005, the double 2.7.
  auto config = transport::ServerConfig::create();
  config->offlineLimit = 2.7f;
  config->comparisonEpsilon = 2.7;
  const ModelVector models{config};
  // The float property equals the literal only when the literal is rounded to a float, and the
  // double property only when it is not, so one literal has to serve at both precisions.
  for (const char* key : {"offlineLimit", "comparisonEpsilon"}) {
    const std::string name = key;
    EXPECT_EQ(selected(name + " == 2.7", models), std::vector<int>{0}) << key;
    EXPECT_EQ(selected(name + " > 2.7", models), std::vector<int>{}) << key;
    EXPECT_EQ(selected(name + " < 2.7", models), std::vector<int>{}) << key;
  }
  // A double still tells apart what a float cannot.
  EXPECT_EQ(selected("comparisonEpsilon < 2.7000001", models), std::vector<int>{0});
  // Neighbouring floats near 2.7 lie about 0.00000024 apart, so 2.7000001 rounds to the same float
  // as 2.7 and counts as equal.
  EXPECT_EQ(selected("offlineLimit == 2.7000001", models), std::vector<int>{0});
}

TEST(PredicateEvaluationTest, KeysOfOneHolderAnswerEachForItselfWhenReadTogether) {
  // The short name and the author are read together where an OR joins them, when the
  // first clause asks for either; each clause must still see its own key, with its own
  // case folding, and only the positions its place in the tree asks about.
  auto unsetName = reportNamed("x");
  unsetName->meta.get()->shortName = nullptr;
  unsetName->meta.get()->modifiedBy = vorn::makeText("ann");
  auto noMeta = reportNamed("x", 7);
  noMeta->meta = nullptr;
  auto unsetAuthor = reportNamed("Q3 sales");
  const ModelVector models{reportNamed("Sales"), reportNamed("costs"),  noMeta, unsetName,
                           unsetAuthor,          reportNamed("margins")};
  // Position 2 has no metadata to write to and 4 is meant to lack an author, so both are left out;
  // 3 received its "ann" above.
  for (const auto& [at, author] : {std::pair{0, "Ann"}, {1, "SALLY"}, {5, "Ben"}})
    static_cast<Report&>(*models[at]).meta.get()->modifiedBy = vorn::makeText(author);
  struct Case {
    const char* predicate;
    std::vector<int> expected;
  };
  // In the second row the author test passes 3, 4 and 5: "ann" has no capital A, the unset author
  // counts as empty, and so does "Ben" pass. The name test then drops 3, whose name is unset, and
  // keeps "Q3 sales" and "margins", which gives {4, 5}.
  const Case cases[] = {
      {"meta.shortName CONTAINS 'Sal' OR meta.modifiedBy CONTAINS['c'] 'ann'", {0, 3}},
      {"meta.modifiedBy NOT CONTAINS 'A' AND meta.shortName CONTAINS['c'] 'S'", {4, 5}},
      {"meta.shortName CONTAINS['c'] 'sal' OR meta.shortName CONTAINS 'osts' OR meta.modifiedBy BEGINSWITH 'B'",
       {0, 1, 4, 5}},
      {"favoritesCounter == 7 OR meta.modifiedBy ENDSWITH['c'] 'LY' OR meta.shortName ENDSWITH 'x'", {1, 2}},
      {"meta.shortName CONTAINS 'zzz' AND meta.modifiedBy NOT CONTAINS 'zzz'", {}},
      {"meta.modifiedBy NOT CONTAINS 'zzz' OR meta.shortName NOT CONTAINS 'zzz'", {0, 1, 3, 4, 5}},
      {"(meta.shortName CONTAINS['c'] 'sal' AND meta.modifiedBy CONTAINS 'A') OR "
       "(meta.modifiedBy CONTAINS['c'] 'b' AND meta.shortName BEGINSWITH 'm')",
       {0, 5}},
      {"meta.shortName CONTAINS['c'] 's' AND (meta.modifiedBy CONTAINS 'zzz' OR meta.shortName ENDSWITH 'sales')", {4}},
  };
  for (const Case& c : cases) EXPECT_EQ(selected(c.predicate, models), c.expected) << c.predicate;
}

TEST(PredicateEvaluationTest, NegatedTestsTreatAnUnsetTextAsEmptyOnlyWhereTheClassHasIt) {
  auto unsetName = reportNamed("x");
  unsetName->meta.get()->shortName = nullptr;
  auto noMeta = reportNamed("x");
  noMeta->meta = nullptr;
  // Position 0 has metadata with an unset name, 1 has no metadata at all, and 2 has the name "x".
  const ModelVector models{unsetName, noMeta, reportNamed("x")};
  EXPECT_EQ(selected("meta.shortName NOT CONTAINS['c'] 'x'", models), std::vector<int>{0});
  EXPECT_EQ(selected("meta.shortName CONTAINS ''", models), std::vector<int>{2});
  // The unset name passes a negated test, whereas the report without metadata fails even that,
  // because the path never reaches an object that has the property.
  EXPECT_EQ(selected("meta.shortName NOT ENDSWITH 'y'", models), (std::vector<int>{0, 2}));
}

TEST(PredicateEvaluationTest, TakesTheDefinitionFromTheLastModel) {
  const ModelVector models{reportNamed("a", 1), transport::ServerConfig::create()};
  // The last model is a server configuration, which has no such counter, so nothing is selected
  // although the report at position 0 holds the value asked for.
  EXPECT_EQ(selected("favoritesCounter == 1", models), std::vector<int>{});
  // With the order reversed the report comes last and supplies the definition, so it is found at
  // position 1.
  EXPECT_EQ(selected("favoritesCounter == 1", {models[1], models[0]}), std::vector<int>{1});
  // A model without the property cannot be compared, so no comparison selects it.
  EXPECT_EQ(selected("favoritesCounter != 2", {models[1], models[0]}), std::vector<int>{1});
  EXPECT_EQ(selected("favoritesCounter < 2", {models[1], models[0]}), std::vector<int>{1});
}

TEST(PredicateEvaluationTest, RepeatedModelsComeOutAsTheLeftmostClauseBelowTheAndsGivesThem) {
  // A leaf keeps every position that passes, an OR each model once, and an AND what its
  // left side gave; a model of another class in the middle holds no report property.
  const auto a = reportNamed("sales", 1), b = reportNamed("costs", 2);
  const auto config = transport::ServerConfig::create();
  const ModelVector models{a, b, a, config, b};
  // Returns the models themselves instead of positions, because a repeated model has no single
  // position and the number of times it comes out is what is tested.
  const auto evaluated = [&](const std::string& text) {
    auto tree = predicate_testing::parseCapturingOutput(text).tree;
    EXPECT_TRUE(tree) << text;
    auto result = tree ? tree->evaluate(std::make_shared<ModelVector>(models)) : nullptr;
    return result ? *result : ModelVector{};
  };
  const std::string configClass = std::to_string(config->getTypeId());
  struct Case {
    std::string predicate;
    ModelVector expected;
  };
  // The left leaf of the first row passes a, b, a, b, and the AND keeps both copies of a. In the
  // third row the OR on the left has already reduced these to a and b, so the AND returns each
  // once.
  const Case cases[] = {
      {"meta.shortName CONTAINS 's' AND favoritesCounter == 1", {a, a}},
      {"favoritesCounter == 2 AND (meta.shortName CONTAINS 'c' OR favoritesCounter == 1)", {b, b}},
      {"(meta.shortName CONTAINS 'a' OR favoritesCounter == 2) AND meta.version == 0", {a, b}},
      {"favoritesCounter == 9 OR $typeId == " + configClass + " OR meta.shortName ENDSWITH 's'", {a, b, config}},
      {"meta.shortName NOT CONTAINS 'x' AND favoritesCounter >= 1 AND favoritesCounter <= 1", {a, a}},
      {"favoritesCounter == 1 AND favoritesCounter == 2", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(evaluated(c.predicate), c.expected) << c.predicate;
}

TEST(PredicateEvaluationTest, AClassTestOverNothingIsAnEmptyHandleThatOrIgnores) {
  auto tree = predicate_testing::parseCapturingOutput("$typeId == 50077").tree;
  // A class test answers an empty or missing input with an empty handle, unlike a property test,
  // so callers must check the handle before reading it.
  EXPECT_EQ(tree->evaluate(std::make_shared<ModelVector>()), nullptr);
  EXPECT_EQ(tree->evaluate(nullptr), nullptr);
  auto sales = reportNamed("a");
  const int reportId = sales->getTypeId();
  // The counter of this report is 0, so the right clause finds nothing and the match comes from
  // the class test alone.
  EXPECT_EQ(selected("$typeId == " + std::to_string(reportId) + " OR favoritesCounter == 3", {sales}),
            std::vector<int>{0});
}

}  // namespace

namespace {

// The table of docs/predicates.md, "Which literal meets which property", case by case.
TEST(PredicateEvaluationTest, MatchesAsTheDocumentedTableOfKindsSays) {
  auto sales = reportNamed("Straße Übersicht", 3, 7);
  auto& meta = *sales->meta.get();
  meta.lastModifiedDatetime = 1772352000.0;
  meta.keywords.setFromVector(std::make_shared<std::vector<vorn::Text>>(std::vector{vorn::makeText("sales")}));
  sales->isFavorite = true;
  auto config = transport::ServerConfig::create();
  config->comparisonEpsilon = 2.5;
  config->offlineLimit = 2.5f;
  struct Case {
    const char* predicate;
    bool onReport;  // else on the server configuration
    bool matches;
  };
  // The last text is a plain U followed by a combining diaeresis, which looks like Ü but has other
  // characters. Its literal is split in two because the b that follows would otherwise be read as
  // a further hex digit of the escape.
  const Case cases[] = {
      // Integer literals meet int and unsigned properties only.
      {"meta.version == 7", true, true},
      {"favoritesCounter == 3", true, true},
      {"meta.version == 7.0", true, false},
      {"comparisonEpsilon > 2", false, false},
      {"offlineLimit > 2", false, false},
      // Float literals meet float and double properties only, compared as numbers.
      {"comparisonEpsilon > 2.4", false, true},
      {"comparisonEpsilon > 2.7", false, false},
      {"offlineLimit == 2.5", false, true},
      {"favoritesCounter < 3.5", true, false},
      // Text literals meet text properties only.
      {"meta.shortName BEGINSWITH 'Straße'", true, true},
      {"meta.version == '7'", true, false},
      {"favoritesCounter CONTAINS '3'", true, false},
      // Dates, flags and models match no literal at all.
      {"meta.lastModifiedDatetime > 0", true, false},
      {"meta.lastModifiedDatetime > 0.5", true, false},
      {"meta.lastModifiedDatetime CONTAINS '2026'", true, false},
      {"isFavorite == 1", true, false},
      // A vector of texts reads as no text: every test fails, so every NOT passes.
      {"meta.keywords CONTAINS 'sales'", true, false},
      {"meta.keywords == 'sales'", true, false},
      {"meta.keywords NOT CONTAINS 'sales'", true, true},
      // Ignoring case lower-cases both sides, character by character: no folding of ß
      // and no normalisation.
      {"meta.shortName CONTAINS['c'] 'ÜBERSICHT'", true, true},
      {"meta.shortName CONTAINS['c'] 'STRASSE'", true, false},
      {"meta.shortName CONTAINS 'U\xCC\x88"
       "bersicht'",
       true, false},
  };
  for (const Case& c : cases) {
    // Both arms are cast to the common base because the conditional operator needs one type and
    // the two handles do not convert to each other.
    const ModelVector models{c.onReport ? std::static_pointer_cast<transport::TransportModel>(sales)
                                        : std::static_pointer_cast<transport::TransportModel>(config)};
    EXPECT_EQ(selected(c.predicate, models), c.matches ? std::vector<int>{0} : std::vector<int>{}) << c.predicate;
  }
}

}  // namespace

namespace {

// Hands the tree to the caller and drops any parser message; a text that fails to parse gives
// null.
std::unique_ptr<transport::AstRootNode> parsedTree(const std::string& text) {
  return predicate_testing::parseCapturingOutput(text).tree;
}

/// A leaf of the host's own: the models with at least `least` favorites, in input order.
struct AtLeast final : transport::AstRootNode {
  unsigned least;
  explicit AtLeast(unsigned n) : least(n) {}
  // Needs a set handle that holds reports only, since the input is dereferenced and each model is
  // cast without a check.
  transport::ModelVectorHandle evaluate(const transport::ModelVectorHandle& input) const override {
    auto kept = std::make_shared<ModelVector>();
    for (const auto& model : *input)
      if (std::static_pointer_cast<Report>(model)->favoritesCounter.get() >= least) kept->push_back(model);
    return kept;
  }
  void print(std::ostream& out) const override { out << "( at least )"; }
};

// The bag takes over both sub-trees. Its constructor throws when one is missing, so a text that
// fails to parse ends the test there.
std::unique_ptr<transport::AstRootNode> bag(const char* name, std::unique_ptr<transport::AstRootNode> left,
                                            std::unique_ptr<transport::AstRootNode> right) {
  return std::make_unique<transport::AstBagOpNode>(vorn::makeText(name), std::move(left), std::move(right));
}

// Trees a host puts together itself, with names and leaves the parser never makes.
TEST(PredicateEvaluationTest, HostBuiltTreesMeetTheirOwnOperatorsAndLeaves) {
  // The counters are 1, 5, 3 and 9 at positions 0 to 3; the expected lists below follow from them.
  const ModelVector models{reportNamed("a", 1), reportNamed("b", 5), reportNamed("c", 3), reportNamed("d", 9)};
  const auto input = std::make_shared<ModelVector>(models);
  // Needs a set handle, and gives the position 4 for a model that is not in the list.
  auto positionsOf = [&](const transport::ModelVectorHandle& result) {
    std::vector<int> positions;
    for (const auto& model : *result)
      positions.push_back(static_cast<int>(std::find(models.begin(), models.end(), model) - models.begin()));
    return positions;
  };
  // A bag of another name yields nothing: an empty handle on its own, an empty side below.
  EXPECT_EQ(bag("XOR", parsedTree("favoritesCounter > 2"), parsedTree("favoritesCounter < 9"))->evaluate(input),
            nullptr);
  // Builds a fresh bag on each call, because the tree it is put into takes ownership of it.
  auto inner = [&] { return bag("XOR", parsedTree("favoritesCounter > 2"), parsedTree("favoritesCounter < 9")); };
  EXPECT_EQ(positionsOf(bag("AND", parsedTree("favoritesCounter > 2"), inner())->evaluate(input)), std::vector<int>{});
  EXPECT_EQ(positionsOf(bag("AND", inner(), parsedTree("favoritesCounter > 2"))->evaluate(input)), std::vector<int>{});
  const auto orOfOther = positionsOf(bag("OR", inner(), parsedTree("favoritesCounter > 4"))->evaluate(input));
  // Compared as sets, so this fixes which models come out but neither their order nor how often
  // they appear.
  EXPECT_EQ((std::set<int>(orOfOther.begin(), orOfOther.end())), (std::set<int>{1, 3}));

  // A test over nothing answers an empty result, not an empty handle.
  for (const auto& nothing : {transport::ModelVectorHandle(), std::make_shared<ModelVector>()}) {
    const auto result = parsedTree("favoritesCounter > 2")->evaluate(nothing);
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(result->empty());
  }

  // An operator of another name matches nothing.
  transport::AstRelationalOpNode unknown(vorn::makeText("favoritesCounter"), false, vorn::makeText("~"), nullptr,
                                         std::make_unique<transport::AstLiteralNode>(std::int32_t{3}));
  // With "==" the literal 3 would select position 2; the unknown name selects nothing and raises
  // no error.
  EXPECT_EQ(positionsOf(unknown.evaluate(input)), std::vector<int>{});

  // A leaf of the host's own answers within a bag for what the bag asks of it.
  EXPECT_EQ(positionsOf(bag("AND", parsedTree("favoritesCounter < 9"), std::make_unique<AtLeast>(3))->evaluate(input)),
            (std::vector<int>{1, 2}));
  // The parsed clause passes 0, 1 and 2 and the custom leaf 1, 2 and 3, so both orders of the AND
  // must give {1, 2}.
  EXPECT_EQ(positionsOf(bag("AND", std::make_unique<AtLeast>(3), parsedTree("favoritesCounter < 9"))->evaluate(input)),
            (std::vector<int>{1, 2}));

  // A float literal built without its token text compares by its value.
  auto config = [](double epsilon) {
    auto made = transport::ServerConfig::create();
    made->comparisonEpsilon = epsilon;
    return made;
  };
  // The two values lie just below and just above 2.5, so only the second may be kept.
  const ModelVector configs{config(2.4), config(2.6)};
  transport::AstRelationalOpNode above(vorn::makeText("comparisonEpsilon"), false, vorn::makeText(">"), nullptr,
                                       std::make_unique<transport::AstLiteralNode>(2.5f));
  const auto kept = above.evaluate(std::make_shared<ModelVector>(configs));
  EXPECT_EQ(*kept, ModelVector{configs[1]});
}

}  // namespace
