#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "transport/model/CollectionDelta.h"
#include "transport/model/SortDescriptor.h"
#include "transport/records/Report.h"
#include "transport/records/ServerConfig.h"

namespace {

using transport::Collection;
using transport::ModelVector;
using transport::Report;

std::shared_ptr<Report> report(unsigned favorites, const std::string& name = "r") {
  auto made = Report::create();
  made->favoritesCounter = favorites;
  made->meta = transport::ReportMetadata::create();
  made->meta.get()->shortName = vorn::makeText(name);
  return made;
}

/// Records every event a collection sends.
struct Recorder {
  std::vector<int> types;
  std::vector<std::shared_ptr<transport::CollectionDeltaEvent>> deltas;
  void heard(std::shared_ptr<vorn::PortableEvent> event) {
    types.push_back(event->getType());
    deltas.push_back(std::dynamic_pointer_cast<transport::CollectionDeltaEvent>(event));
  }
};

std::shared_ptr<Recorder> listenTo(const std::shared_ptr<Collection>& c) {
  auto recorder = std::make_shared<Recorder>();
  c->addEventListener(vorn::EventDispatcher::ALL, vorn::EventCallback<Recorder>::create(recorder, &Recorder::heard));
  c->setDispatchIsEnabled(true);
  return recorder;
}

std::vector<unsigned> favorites(const Collection& c) {
  std::vector<unsigned> keys;
  for (std::uint32_t p = 0; p < c.size(); ++p) keys.push_back(std::static_pointer_cast<Report>(c.at(p))->favoritesCounter.get());
  return keys;
}

ModelVector members(const std::shared_ptr<Collection>& c) { return c ? c->getObjects() : ModelVector{}; }

TEST(CollectionTest, SortsKeepsOrderOnInsertAndResortsOnAKeyChangeWithOneSortedEach) {
  auto c = Collection::create(std::make_shared<ModelVector>(ModelVector{report(3), report(1), report(2)}));
  auto heard = listenTo(c);
  c->appendSortDescriptor("favoritesCounter", true);
  EXPECT_EQ(favorites(*c), (std::vector<unsigned>{1, 2, 3}));
  EXPECT_EQ(heard->types, std::vector<int>{Collection::SORTED});

  auto tie = report(2, "new");
  c->insert(tie);
  EXPECT_EQ(c->at(2), tie);  // after the old member of equal key
  auto moved = std::static_pointer_cast<Report>(c->at(0));
  moved->setDispatchIsEnabled(true);
  heard->types.clear();
  moved->favoritesCounter = 9;
  EXPECT_EQ(favorites(*c), (std::vector<unsigned>{2, 2, 3, 9}));
  EXPECT_EQ(heard->types, std::vector<int>{Collection::SORTED});
  c->deleteObject(moved);
  heard->types.clear();
  moved->favoritesCounter = 0;
  EXPECT_TRUE(heard->types.empty());
  c->removeAllSortDescriptors();
  EXPECT_EQ(heard->types, std::vector<int>{Collection::SORTED});
}

TEST(CollectionTest, MissingKeysAndNaNSortWithoutFault) {
  auto a = transport::ServerConfig::create();
  a->comparisonEpsilon = -1.0;
  auto missing = transport::Report::create();
  auto nan = transport::ServerConfig::create();
  nan->comparisonEpsilon = std::numeric_limits<double>::quiet_NaN();
  auto zero = transport::ServerConfig::create();
  ModelVector many;
  for (int i = 0; i < 200; ++i) many.push_back(i % 3 == 0 ? nan : (i % 3 == 1 ? a : zero));
  many.push_back(missing);
  for (bool ascending : {true, false}) {
    auto c = Collection::create(std::make_shared<ModelVector>(many));
    c->appendSortDescriptor("comparisonEpsilon", ascending);
    EXPECT_EQ(c->size(), many.size());
    auto sorted = c->getIndices();
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, [&] { std::vector<std::uint32_t> p(many.size()); std::iota(p.begin(), p.end(), 0u); return p; }());
  }
  auto c = Collection::create(std::make_shared<ModelVector>(ModelVector{report(5), transport::ServerConfig::create()}));
  c->appendSortDescriptor("favoritesCounter", true);
  EXPECT_NE(c->at(0), c->getObjects()[0]);  // a member without the key comes first
}

TEST(CollectionTest, UpdateSendsEachPayloadShape) {
  auto x = report(1), y = report(2), z = report(3);
  auto of = [](ModelVector v) { return Collection::create(std::make_shared<ModelVector>(std::move(v))); };
  auto c = of({x, y});
  auto heard = listenTo(c);
  c->update(of({z}), of({x}));
  c->update(of({x}), of({report(9)}));
  c->update(of({report(8)}), nullptr);
  c->update(nullptr, of({y}));
  c->update(nullptr, nullptr);
  c->update(c, c);
  ASSERT_EQ(heard->types, (std::vector<int>{Collection::UPDATE, Collection::INSERTED, Collection::INSERTED,
                                             Collection::DELETED, Collection::UPDATE}));
  auto delta = [&](int i) { return heard->deltas[static_cast<std::size_t>(i)]->getDelta(); };
  EXPECT_EQ(members(delta(0)->addition.get()), ModelVector{z});
  EXPECT_EQ(members(delta(0)->deletion.get()), ModelVector{x});
  EXPECT_EQ(delta(1)->deletion.get(), nullptr);
  ASSERT_NE(delta(2)->deletion.get(), nullptr);
  EXPECT_TRUE(delta(2)->deletion.get()->isEmpty());
  EXPECT_TRUE(delta(3)->addition.get()->isEmpty());
  EXPECT_EQ(delta(4)->addition.get()->size(), c->size());
}

TEST(CollectionTest, RemovesInTheGivenOrderAndFindsRanges) {
  auto a = report(1), b = report(2), d = report(3);
  auto c = Collection::create(std::make_shared<ModelVector>(ModelVector{a, b, a, d}));
  auto heard = listenTo(c);
  c->deleteObjects(std::make_shared<ModelVector>(ModelVector{d, report(7), a}));
  ASSERT_EQ(heard->types, std::vector<int>{Collection::DELETED});
  EXPECT_EQ(members(heard->deltas[0]->getDelta()->deletion.get()), (ModelVector{d, a}));
  EXPECT_EQ(c->getObjects(), (ModelVector{b, a}));
  EXPECT_EQ(c->searchByRange(1, 1)->front(), a);
  EXPECT_EQ(c->searchByRange(1, 2), nullptr);
  EXPECT_EQ(c->searchByRange(1, 4294967295u), nullptr);
  testing::internal::CaptureStdout();
  EXPECT_EQ(c->deleteObjectAt(2), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "<Collection::at: index out of range>\n");
}

TEST(CollectionTest, QueriesFilterGroupAndCompare) {
  auto a = report(1, "Sales"), b = report(2, "Costs"), d = report(1, "Sales");
  auto c = Collection::create(std::make_shared<ModelVector>(ModelVector{a, b, d}));
  EXPECT_EQ(c->filterBy(""), c);
  EXPECT_EQ(members(c->filterBy("meta.shortName CONTAINS['c'] 'sal' OR favoritesCounter == 2")), (ModelVector{a, b, d}));
  testing::internal::CaptureStdout();
  EXPECT_TRUE(c->filterBy("a ==")->isEmpty());
  EXPECT_NE(testing::internal::GetCapturedStdout().find("No predicate given."), std::string::npos);
  EXPECT_EQ(c->groupBy("favoritesCounter")->size(), 2u);
  EXPECT_EQ(c->groupBy("")->front(), c);
  auto other = Collection::create(std::make_shared<ModelVector>(ModelVector{b}));
  EXPECT_EQ(members(Collection::difference(c, other, "$address")), (ModelVector{a, d}));
  EXPECT_EQ(members(Collection::difference(c, other, "meta.shortName")), ModelVector{a});
  EXPECT_EQ(members(Collection::intersection(c, other, "favoritesCounter")), ModelVector{b});
  EXPECT_EQ(Collection::delta(c, c), nullptr);
  auto delta = Collection::delta(c, other);
  EXPECT_EQ(delta->deletion.get(), nullptr);
  EXPECT_TRUE(c->isEqual(c->copy()));
  EXPECT_FALSE(c->isEqual(other));
}

}  // namespace
