#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kro/attributes/Attributes.h"
#include "kro/attributes/AttributesMap.h"
#include "kro/data/DataSource.h"
#include "kro/render/Mappers.h"
#include "kro/roles/RoleProperties.h"
#include "support/TestModels.h"
#include "vorn/properties/VectorProperty.h"

namespace {

using kro::AnalysisRole;
using kro::ClassificationRole;
using kro::Role;
namespace RoleProperties = kro::RoleProperties;

/// A model with one role property of each shape.
class Roles : public kro::KROModel {
public:
  static std::shared_ptr<Roles> create() { return make<Roles>(); }

  vorn::Property<std::shared_ptr<AnalysisRole>> response{this};
  vorn::VectorProperty<std::shared_ptr<ClassificationRole>> groups{this};
  vorn::Property<int> count{this};

protected:
  Roles() = default;
};

std::shared_ptr<Role> onColumn(std::shared_ptr<Role> role, const char* column) {
  role->column = vorn::makeText(column);
  return role;
}

TEST(RoleProperties, TellShapesAndMakeRolesOfTheirKind) {
  auto model = Roles::create();
  EXPECT_TRUE(RoleProperties::isSingleRoleProperty(model->response));
  EXPECT_FALSE(RoleProperties::isRoleVectorProperty(model->response));
  EXPECT_TRUE(RoleProperties::isRoleVectorProperty(model->groups));
  EXPECT_FALSE(RoleProperties::isSingleRoleProperty(model->count));
  EXPECT_TRUE(std::dynamic_pointer_cast<AnalysisRole>(RoleProperties::createRoleFor(model->response)));
  EXPECT_TRUE(std::dynamic_pointer_cast<ClassificationRole>(RoleProperties::createRoleFor(model->groups)));
  EXPECT_EQ(RoleProperties::createRoleFor(model->count), nullptr);
}

TEST(RoleProperties, RefuseRolesOfAnotherKind) {
  auto model = Roles::create();
  EXPECT_FALSE(RoleProperties::setRole(model->response, Role::create()));
  EXPECT_FALSE(model->response.hasOverride());
  EXPECT_TRUE(RoleProperties::setRole(model->response, AnalysisRole::create()));
  EXPECT_FALSE(RoleProperties::appendRole(model->groups, AnalysisRole::create()));
  EXPECT_EQ(model->groups.get(), nullptr);
  EXPECT_FALSE(RoleProperties::setRole(model->count, AnalysisRole::create()));
}

TEST(RoleProperties, TheFirstAppendBringsAVectorAndAssignmentReplacesIt) {
  auto model = Roles::create();
  auto a = onColumn(ClassificationRole::create(), "a"), b = onColumn(ClassificationRole::create(), "b");
  ASSERT_TRUE(RoleProperties::appendRole(model->groups, a));
  auto first = model->groups.get();
  ASSERT_TRUE(first);
  ASSERT_TRUE(RoleProperties::appendRole(model->groups, b));
  EXPECT_EQ(model->groups.get(), first);
  EXPECT_EQ(RoleProperties::getRoles(model->groups), (std::vector<std::shared_ptr<Role>>{a, b}));

  ASSERT_TRUE(RoleProperties::assignRoles(model->groups, {b, AnalysisRole::create()}));
  EXPECT_NE(model->groups.get(), first);
  EXPECT_EQ(RoleProperties::getRoles(model->groups), (std::vector<std::shared_ptr<Role>>{b}));
  ASSERT_TRUE(RoleProperties::assignRoles(model->groups, {}));
  EXPECT_TRUE(model->groups.get() && model->groups.get()->empty());
}

TEST(RoleProperties, RolesMadeTogetherOnColumnsOutliveTheirListAndEachOther) {
  auto model = Roles::create();
  const std::vector<vorn::Text> columns{vorn::makeText("a"), nullptr, vorn::makeText(""), vorn::makeText("b"),
                                        vorn::makeText("c")};
  ASSERT_EQ(RoleProperties::appendRolesOnColumns(model->groups, columns), 3u);
  auto roles = RoleProperties::getRoles(model->groups);
  ASSERT_EQ(roles.size(), 3u);
  // A second batch onto the vector is one change of it.
  auto recorder = testing_support::Recorder::create();
  recorder->listenTo(*model->groups.get());
  ASSERT_EQ(RoleProperties::appendRolesOnColumns(model->groups, {vorn::makeText("d"), vorn::makeText("e")}), 2u);
  EXPECT_EQ(recorder->count(), 1u);
  std::shared_ptr<Role> kept = roles[1];
  roles.clear();
  model.reset();
  // The last of the list, alone, is still a whole role that another model can hold.
  EXPECT_EQ(vorn::textView(kept->column.get()), "b");
  auto other = Roles::create();
  ASSERT_TRUE(RoleProperties::appendRole(other->groups, kept));
  EXPECT_EQ(RoleProperties::getRoles(other->groups), (std::vector<std::shared_ptr<Role>>{kept}));

  // Roles made together past the first block each keep their own block alive.
  std::vector<std::shared_ptr<Role>> more;
  {
    vorn::ModelArena arena;
    for (int i = 0; i < 40; ++i) more.push_back(Role::create(vorn::makeText(i % 2 ? "y" : "z"), arena));
  }
  more.erase(more.begin(), more.begin() + 36);
  more.erase(more.begin());
  EXPECT_EQ(vorn::textView(more[0]->column.get()), "y");
  EXPECT_EQ(vorn::textView(more[1]->column.get()), "z");
}

TEST(RoleCopies, AreNewRolesOfTheSameKindAndContents) {
  auto role = AnalysisRole::create();
  role->column = vorn::makeText("count");
  auto copy = AnalysisRole::createCopy(role);
  ASSERT_NE(copy, role);
  EXPECT_EQ(vorn::textView(copy->column.get()), "count");
  copy->column = vorn::makeText("other");
  EXPECT_EQ(vorn::textView(role->column.get()), "count");
  EXPECT_EQ(Role::createCopy(nullptr), nullptr);
}

TEST(TableDataSources, BindRolesByColumnName) {
  auto table = kro::TableDataSource::create({"node", "count"});
  table->addRow({"a", " 12.5 "});
  table->addRow({"b", "many"});
  table->addRow({"c"});

  auto counts = table->getVariable(onColumn(AnalysisRole::create(), "count"));
  ASSERT_TRUE(counts);
  EXPECT_EQ(table->getObservationCount(), 3u);
  EXPECT_EQ(counts->getObservationCount(), 3u);
  EXPECT_EQ(counts->getNumericValue(0), 12.5);
  EXPECT_TRUE(std::isnan(counts->getNumericValue(1)));
  EXPECT_EQ(counts->getStringValue(2), "");
  EXPECT_TRUE(std::isnan(counts->getNumericValue(7)));
  EXPECT_EQ(vorn::textView(counts->getName()), "count");

  EXPECT_EQ(table->getVariable(nullptr), nullptr);
  EXPECT_EQ(table->getVariable(Role::create()), nullptr);
  EXPECT_EQ(table->getVariable(onColumn(Role::create(), "Count")), nullptr);

  // A role moved to another column reads that column.
  auto role = onColumn(AnalysisRole::create(), "count");
  ASSERT_TRUE(table->getVariable(role));
  role->column = vorn::makeText("node");
  ASSERT_TRUE(table->getVariable(role));
  EXPECT_EQ(table->getVariable(role)->getStringValue(1), "b");
}

TEST(TableDataSources, AnswerEveryRoleOfManyWithItsColumnAndShareWrites) {
  // Far more roles than a source keeps variables for, asked in turn and then again.
  auto table = kro::TableDataSource::create({"a", "b"});
  table->addRow({"1", "2"});
  std::vector<std::shared_ptr<Role>> roles;
  for (int i = 0; i < 40; ++i) roles.push_back(onColumn(AnalysisRole::create(), i % 2 == 0 ? "a" : "b"));
  std::vector<std::shared_ptr<kro::Variable>> first;
  for (const auto& role : roles) first.push_back(table->getVariable(role));
  for (std::size_t i = 0; i < roles.size(); ++i) {
    const auto again = table->getVariable(roles[i]);
    ASSERT_TRUE(again) << i;
    EXPECT_EQ(again->getRole(), roles[i]) << i;
    EXPECT_EQ(again->getNumericValue(0), i % 2 == 0 ? 1.0 : 2.0) << i;
  }
  // A write through a variable asked for long ago reaches every reader of its column.
  ASSERT_TRUE(first[0]->setNumericValue(0, 7.0));
  EXPECT_EQ(table->getVariable(roles[38])->getNumericValue(0), 7.0);
  EXPECT_EQ(first[1]->getNumericValue(0), 2.0);
}

TEST(TableDataSources, SelectRowsSortedOnceAndFlagOnlyRowsTheyHave) {
  auto table = kro::TableDataSource::create({"node"});
  for (const char* node : {"a", "b", "c", "d"}) table->addRow({node});
  table->setSelectedIndices({3, 1, 3});
  EXPECT_EQ(table->getSelectedIndices(), (std::vector<std::size_t>{1, 3}));
  EXPECT_EQ(table->getSelected(), (std::vector<bool>{false, true, false, true}));
  // Added to the rows selected before; a row past the end is flagged nowhere.
  table->applySelection({0, 9}, true);
  EXPECT_EQ(table->getSelectedIndices(), (std::vector<std::size_t>{0, 1, 3, 9}));
  EXPECT_EQ(table->getSelected(), (std::vector<bool>{true, true, false, true}));
  table->applySelection({2}, false);
  EXPECT_EQ(table->getSelectedIndices(), (std::vector<std::size_t>{2}));
  EXPECT_EQ(table->getSelected(), (std::vector<bool>{false, false, true, false}));
  // A row selected before it was added is flagged once it is there.
  table->applySelection({5}, true);
  EXPECT_EQ(table->getSelected().size(), 4u);
  for (const char* node : {"e", "f"}) table->addRow({node});
  EXPECT_EQ(table->getSelected(), (std::vector<bool>{false, false, true, false, false, true}));
}

TEST(TableDataSources, HandOutTextsThatOutliveLaterRowsAndWrites) {
  auto table = kro::TableDataSource::create({"name"});
  // Texts whose length takes one byte and two, and one longer than a block of storage,
  // each with short texts after it.
  const std::string longer(200, 'x'), longest(70'000, 'y');
  table->addRow({"first"});
  table->addRow({longer});
  table->addRow({longest});
  table->addRow({"after"});
  const auto names = table->getVariable(onColumn(Role::create(), "name"));
  const std::string_view shortText = names->getStringValue(0), longText = names->getStringValue(1),
                         longestText = names->getStringValue(2);
  // Enough rows to move any storage that grows by reallocation, several times.
  for (int i = 0; i < 100'000; ++i) table->addRow({"row " + std::to_string(i)});
  ASSERT_TRUE(names->setStringValue(0, "renamed"));
  EXPECT_EQ(shortText, "first");
  EXPECT_EQ(longText, longer);
  EXPECT_EQ(longestText, longest);
  EXPECT_EQ(names->getStringValue(3), "after");
  EXPECT_EQ(names->getStringValue(0), "renamed");
  EXPECT_EQ(names->getStringValue(100'003), "row 99999");
  EXPECT_EQ(names->getObservationCount(), 100'004u);
}

// A column grown row by row to just past a doubling gives back its spare room: every row
// reads as before, a text handed out before stays valid, and rows are added after it.
TEST(TableDataSources, KeepEveryRowWhenAColumnGivesBackItsSpareRoom) {
  auto table = kro::TableDataSource::create({"name"});
  constexpr int ROWS = 1025, MORE = 1000;
  for (int i = 0; i < ROWS; ++i) table->addRow({"row " + std::to_string(i)});
  const auto names = table->getVariable(onColumn(Role::create(), "name"));
  const std::string_view first = names->getStringValue(0);
  names->releaseSpareRows();
  for (int i = ROWS; i < ROWS + MORE; ++i) table->addRow({"row " + std::to_string(i)});
  EXPECT_EQ(first, "row 0");
  ASSERT_EQ(names->getObservationCount(), std::size_t{ROWS + MORE});
  for (int i = 0; i < ROWS + MORE; ++i) ASSERT_EQ(names->getStringValue(i), "row " + std::to_string(i)) << i;
}

TEST(TableDataSources, ReadBackRepeatingTextsAsWrittenAlsoWhereTheyCollide) {
  // Few values, often repeated, so that equal texts share their storage, and enough of
  // them that some meet in the place where texts are remembered; a write to a row whose
  // text is shared changes no other row.
  auto table = kro::TableDataSource::create({"class"});
  const auto valueOf = [](int row) { return "v" + std::to_string(row * 7 % 300); };
  constexpr int ROWS = 20'000;
  for (int row = 0; row < ROWS; ++row) table->addRow({valueOf(row)});
  const auto classes = table->getVariable(onColumn(Role::create(), "class"));
  ASSERT_TRUE(classes->setStringValue(300, "changed"));
  for (int row = 0; row < ROWS; ++row)
    ASSERT_EQ(classes->getStringValue(row), row == 300 ? "changed" : valueOf(row)) << row;
}

TEST(TableDataSources, TakeNumbersWrittenThroughAVariableAndShowThemToEveryReader) {
  auto table = kro::TableDataSource::create({"x"});
  table->addRow({"1"});
  const auto writer = table->getVariable(onColumn(AnalysisRole::create(), "x"));
  const auto reader = table->getVariable(onColumn(Role::create(), "x"));
  for (const double value : {0.1, -2.5e300, static_cast<double>(1.1f), 0.0}) {
    ASSERT_TRUE(writer->setNumericValue(0, value));
    EXPECT_EQ(reader->getNumericValue(0), value);
  }
  EXPECT_FALSE(writer->setNumericValue(1, 5.0));
  EXPECT_EQ(table->getObservationCount(), 1u);
}

TEST(Mappers, TakeTheFirstBandWithItsEndsThenTheRampOverTheFiniteRange) {
  auto table = kro::TableDataSource::create({"heat"});
  for (const char* value : {"20", "inf", "220", "-inf", "n/a"}) table->addRow({value});
  const auto heat = table->getVariable(onColumn(AnalysisRole::create(), "heat"));
  ASSERT_TRUE(heat);
  const kro::DataRange range = kro::DataRange::of(*heat);
  EXPECT_EQ(range.min, 20);
  EXPECT_EQ(range.max, 220);

  auto ramp = kro::ColorModel::create();
  ramp->startColor = 0xFF000000u;
  ramp->endColor = 0xFF0000C8u;
  auto bands = kro::RangeAttributesMap::create();
  bands->addRange({0, 50, 0xFFAA0000u});
  bands->addRange({50, 100, 0xFFBB0000u});
  auto mapper = kro::ColorMapper::create();
  mapper->setColorModel(ramp, false);
  mapper->setRangeAttributesMap(bands, 0);
  mapper->setDataRange(range);
  EXPECT_EQ(mapper->mapFloat(50), 0xFFAA0000u);
  EXPECT_EQ(mapper->mapFloat(100), 0xFFBB0000u);
  EXPECT_EQ(mapper->mapFloat(170), 0xFF000096u);  // three quarters of the way
  EXPECT_EQ(mapper->mapFloat(NAN), 0u);
  // A range of one value takes the middle of the ramp, and of the screen range.
  mapper->setRangeAttributesMap(nullptr, 0);
  mapper->setDataRange({7, 7});
  EXPECT_EQ(mapper->mapFloat(7), 0xFF000064u);
  kro::PositionMapper position;
  position.setDataRange({7, 7});
  position.setScreenMinMax(10, 30);
  EXPECT_EQ(position.mapContinuous(7), 20);
  // Data that spans nearly every double still places its values: the middle in the
  // middle, the ends at the ends.
  constexpr double MOST = std::numeric_limits<double>::max();
  mapper->setDataRange({-MOST, MOST});
  EXPECT_EQ(mapper->mapFloat(0), 0xFF000064u);
  EXPECT_EQ(mapper->mapFloat(MOST), 0xFF0000C8u);
  position.setDataRange({-MOST, MOST});
  EXPECT_EQ(position.mapContinuous(0), 20);
  EXPECT_EQ(position.mapContinuous(-MOST), 10);
  EXPECT_EQ(position.mapContinuous(MOST), 30);
}

TEST(Mappers, GiveEachNonEmptyCategoryTheNextColourInOrderOfFirstAppearance) {
  auto table = kro::TableDataSource::create({"first", "second"});
  table->addRow({"", "b"});
  table->addRow({"a", ""});
  table->addRow({"b", "c"});
  auto first = table->getVariable(onColumn(ClassificationRole::create(), "first"));
  auto second = table->getVariable(onColumn(ClassificationRole::create(), "second"));
  // A column that the data does not bind adds nothing.
  const auto mapper = kro::DataStyleMapper::create({first, nullptr, second});
  EXPECT_EQ(mapper->getDataRange(), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_FALSE(mapper->map("").has_value());
}

}  // namespace
