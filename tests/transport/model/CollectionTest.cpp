/*
 * Exercises a sortable collection that tells of its changes: how it orders members, which events a
 * change sends, and how it filters, groups, compares and copies. The tests build small models with
 * the helpers below, attach a recorder and compare two views of the members, insertion order from
 * getObjects and presentation order read through at. Key changes are heard when dispatch is on, so
 * the tests switch it on in the collection and in the model that holds the key. The recorder keeps
 * its entries until a test clears them, so the order of steps within a test matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <numeric>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "transport/model/CollectionDelta.h"
#include "transport/model/SortDescriptor.h"
#include "transport/records/Connection.h"
#include "transport/records/Report.h"
#include "transport/records/ReportMetadata.h"
#include "transport/records/Server.h"
#include "transport/records/ServerConfig.h"
#include "vorn/system/OutputSink.h"

namespace {

using transport::Collection;
using transport::ModelVector;
using transport::Report;

// The count serves as an unsigned key and the name as a text key behind a dotted path, which is
// why metadata is created along with the report. A test that needs a key change heard switches
// dispatch on in the member itself.
std::shared_ptr<Report> report(unsigned favorites, const std::string& name = "r") {
  auto made = Report::create();
  made->favoritesCounter = favorites;
  made->meta = transport::ReportMetadata::create();
  made->meta.get()->shortName = vorn::makeText(name);
  return made;
}

/// Records every event a collection sends.
struct Recorder {
  // Runs parallel to deltas: entry i of both comes from the same event.
  std::vector<int> types;
  std::vector<std::shared_ptr<transport::CollectionDeltaEvent>> deltas;
  void heard(std::shared_ptr<vorn::PortableEvent> event) {
    types.push_back(event->getType());
    // An event of another kind leaves a null here instead of being skipped, which keeps the two
    // vectors equally long.
    deltas.push_back(std::dynamic_pointer_cast<transport::CollectionDeltaEvent>(event));
  }
};

// Listens for all event types and enables dispatch last, so that building and sorting done before
// the call leave no entries. Some tests call it for that switch alone and drop the recorder.
std::shared_ptr<Recorder> listenTo(const std::shared_ptr<Collection>& c) {
  auto recorder = std::make_shared<Recorder>();
  c->addEventListener(vorn::EventDispatcher::ALL, vorn::EventCallback<Recorder>::create(recorder, &Recorder::heard));
  c->setDispatchIsEnabled(true);
  return recorder;
}

// Reads the keys in presentation order. The static cast requires that each member is a Report, so
// mixed collections go through presented instead.
std::vector<unsigned> favorites(const Collection& c) {
  std::vector<unsigned> keys;
  for (std::uint32_t p = 0; p < c.size(); ++p)
    keys.push_back(std::static_pointer_cast<Report>(c.at(p))->favoritesCounter.get());
  return keys;
}

// Gives insertion order whatever the sort descriptors say. A null collection reads as an empty
// one, so a test that must tell a missing side of a delta from an empty side checks the handle
// itself.
ModelVector members(const std::shared_ptr<Collection>& c) { return c ? c->getObjects() : ModelVector{}; }

// The signed counterpart to report: version is an int key, and the name is a text key directly on
// the model, without a dotted path.
std::shared_ptr<transport::ReportMetadata> versioned(int version, const std::string& name = "m") {
  auto made = transport::ReportMetadata::create();
  made->version = version;
  made->shortName = vorn::makeText(name);
  return made;
}

// Returns the handles rather than the keys, so a comparison also tells apart two members of equal
// key.
ModelVector presented(const Collection& c) {
  ModelVector order;
  for (std::uint32_t p = 0; p < c.size(); ++p) order.push_back(c.at(p));
  return order;
}

// Takes the vector by value and moves it into a shared one, so the collection does not share the
// caller's vector.
Collection::Handle collectionOf(ModelVector v) {
  return Collection::create(std::make_shared<ModelVector>(std::move(v)));
}

// Follows one collection through insertion, key change, deletion and reset. Appending a
// descriptor, changing a member's key and removing the descriptors each send a single SORTED.
TEST(CollectionTest, SortsKeepsOrderOnInsertAndResortsOnAKeyChangeWithOneSortedEach) {
  auto c = Collection::create(std::make_shared<ModelVector>(ModelVector{report(3), report(1), report(2)}));
  auto heard = listenTo(c);
  c->appendSortDescriptor("favoritesCounter", true);
  EXPECT_EQ(favorites(*c), (std::vector<unsigned>{1, 2, 3}));
  EXPECT_EQ(heard->types, std::vector<int>{Collection::SORTED});

  // The keys become 1, 2, 2, 3: position 1 is the old 2 and position 2 the newcomer.
  auto tie = report(2, "new");
  c->insert(tie);
  EXPECT_EQ(c->at(2), tie);  // after the old member of equal key
  auto moved = std::static_pointer_cast<Report>(c->at(0));
  moved->setDispatchIsEnabled(true);
  // Drops the INSERTED of the tie, so that what follows is measured alone.
  heard->types.clear();
  moved->favoritesCounter = 9;
  EXPECT_EQ(favorites(*c), (std::vector<unsigned>{2, 2, 3, 9}));
  EXPECT_EQ(heard->types, std::vector<int>{Collection::SORTED});
  c->deleteObject(moved);
  // Clears the deletion's own event. The former member still has dispatch on, so silence after its
  // next change proves that the collection's key listener went with the membership.
  heard->types.clear();
  moved->favoritesCounter = 0;
  EXPECT_TRUE(heard->types.empty());
  c->removeAllSortDescriptors();
  EXPECT_EQ(heard->types, std::vector<int>{Collection::SORTED});
  // A reset empties the collection and lets go of its order, telling of the deletion only.
  c->appendSortDescriptor("favoritesCounter", true);
  heard->types.clear();
  c->reset();
  EXPECT_EQ(heard->types, std::vector<int>{Collection::DELETED});
  // Had the ascending descriptor survived the reset, these two would read 1, 3.
  c->insert(std::make_shared<ModelVector>(ModelVector{report(3), report(1)}));
  EXPECT_EQ(favorites(*c), (std::vector<unsigned>{3, 1}));
}

// NaN keys can break the strict weak ordering that std::sort requires, and a comparator that
// breaks it may send the algorithm out of bounds. The loop therefore asks for a complete
// permutation and leaves the exact order to a later test.
TEST(CollectionTest, MissingKeysAndNaNSortWithoutFault) {
  auto a = transport::ServerConfig::create();
  a->comparisonEpsilon = -1.0;
  auto missing = transport::Report::create();
  auto nan = transport::ServerConfig::create();
  nan->comparisonEpsilon = std::numeric_limits<double>::quiet_NaN();
  auto zero = transport::ServerConfig::create();
  ModelVector many;
  // Three shared objects in turn, NaN, -1 and 0, make 200 entries; the report without the key
  // makes 201. The repeats do no harm, since the check below is on positions and not on members.
  for (int i = 0; i < 200; ++i) many.push_back(i % 3 == 0 ? nan : (i % 3 == 1 ? a : zero));
  many.push_back(missing);
  for (bool ascending : {true, false}) {
    auto c = Collection::create(std::make_shared<ModelVector>(many));
    c->appendSortDescriptor("comparisonEpsilon", ascending);
    EXPECT_EQ(c->size(), many.size());
    auto sorted = c->getIndices();
    std::sort(sorted.begin(), sorted.end());
    // Once sorted, the indices must read 0 to 200, which shows that no position was lost or
    // doubled.
    EXPECT_EQ(sorted, [&] {
      std::vector<std::uint32_t> p(many.size());
      std::iota(p.begin(), p.end(), 0u);
      return p;
    }());
  }
  auto c = Collection::create(std::make_shared<ModelVector>(ModelVector{report(5), transport::ServerConfig::create()}));
  // The report was inserted first, so it can lose position 0 only because the config's missing key
  // ranks below 5.
  c->appendSortDescriptor("favoritesCounter", true);
  EXPECT_NE(c->at(0), c->getObjects()[0]);  // a member without the key comes first
}

// The first argument comes in and the second goes out. Six calls send five events, since two nulls
// are silent, and the event type follows what really changed rather than what was asked for.
TEST(CollectionTest, UpdateSendsEachPayloadShape) {
  auto x = report(1), y = report(2), z = report(3);
  auto of = [](ModelVector v) { return Collection::create(std::make_shared<ModelVector>(std::move(v))); };
  auto c = of({x, y});
  auto heard = listenTo(c);
  c->update(of({z}), of({x}));
  // The report to delete is no member, so nothing goes: the event narrows to INSERTED and its
  // deletion is null.
  c->update(of({x}), of({report(9)}));
  // A null argument is told apart from one that matched nothing: its side of the delta is an empty
  // collection, not null.
  c->update(of({report(8)}), nullptr);
  c->update(nullptr, of({y}));
  c->update(nullptr, nullptr);
  // The collection holds z, x and the report of 8 by now. Given as both arguments it takes itself
  // out and puts itself in, so the addition lists as many members as it ends with.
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
  // From a, b, a, d this takes d, passes over the unknown report and takes the first a, leaving b,
  // a. The delta keeps the order of the request, d before a, not the order in the collection.
  c->deleteObjects(std::make_shared<ModelVector>(ModelVector{d, report(7), a}));
  ASSERT_EQ(heard->types, std::vector<int>{Collection::DELETED});
  EXPECT_EQ(members(heard->deltas[0]->getDelta()->deletion.get()), (ModelVector{d, a}));
  EXPECT_EQ(c->getObjects(), (ModelVector{b, a}));
  // The arguments are a start and a length. With two members, start 1 and length 1 is the last
  // one; length 2 runs past the end and answers null, as a length of zero does.
  EXPECT_EQ(c->searchByRange(1, 1)->front(), a);
  EXPECT_EQ(c->searchByRange(1, 2), nullptr);
  // In 32 bits 1 plus 4294967295 wraps to 0, so a bound check that merely adds the two would let
  // this range through.
  EXPECT_EQ(c->searchByRange(1, 4294967295u), nullptr);
  EXPECT_EQ(c->searchByRange(0, 0), nullptr);
  // An element listed more often than it is held goes as often as it is held.
  c->deleteObjects(std::make_shared<ModelVector>(ModelVector{b, b}));
  ASSERT_EQ(heard->types.size(), 2u);
  EXPECT_EQ(members(heard->deltas[1]->getDelta()->deletion.get()), ModelVector{b});
  EXPECT_EQ(c->getObjects(), ModelVector{a});
  // One member is left, so index 2 is out of range. The call answers null and writes a line
  // instead of throwing, and without an installed sink that line goes to standard output.
  testing::internal::CaptureStdout();
  EXPECT_EQ(c->deleteObjectAt(2), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "<Collection::at: index out of range>\n");
  // Emptying tells once; emptying what is empty tells nothing.
  c->deleteAll();
  c->deleteAll();
  ASSERT_EQ(heard->types.size(), 3u);
  EXPECT_EQ(members(heard->deltas[2]->getDelta()->deletion.get()), ModelVector{a});
}

TEST(CollectionTest, TheLinesForADeveloperGoToTheInstalledSink) {
  struct Lines final : vorn::OutputSink {
    std::string written;
    void write(std::string_view text) override { written.append(text); }
  } lines;
  auto c = Collection::create(std::make_shared<ModelVector>(ModelVector{report(1)}));
  // Standard output is captured too, to prove that an installed sink takes the lines over rather
  // than getting a second copy.
  testing::internal::CaptureStdout();
  {
    // The sink is in force until this block ends. It is declared outside the block and so outlives
    // the scope object that refers to it.
    vorn::ScopedOutputSink scope(lines);
    EXPECT_EQ(c->at(5), nullptr);
    EXPECT_TRUE(c->filterBy("a ==")->isEmpty());
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // With position 0, rfind matches at the very start and nowhere else, so the index line must come
  // first; the parser's message may stand anywhere after it.
  EXPECT_EQ(lines.written.rfind("<Collection::at: index out of range>\n", 0), 0u);
  EXPECT_NE(lines.written.find("No predicate given."), std::string::npos);
}

TEST(CollectionTest, QueriesFilterGroupAndCompare) {
  auto a = report(1, "Sales"), b = report(2, "Costs"), d = report(1, "Sales");
  auto c = Collection::create(std::make_shared<ModelVector>(ModelVector{a, b, d}));
  // Empty text means no filtering: the same collection comes back, not a copy of it.
  EXPECT_EQ(c->filterBy(""), c);
  // The lower-case 'sal' finds both Sales reports because the ['c'] option ignores case, and the
  // count of 2 brings in Costs.
  EXPECT_EQ(members(c->filterBy("meta.shortName CONTAINS['c'] 'sal' OR favoritesCounter == 2")),
            (ModelVector{a, b, d}));
  testing::internal::CaptureStdout();
  // Text that does not parse keeps nothing, the opposite of empty text, so a mistyped predicate
  // does not pass for no filter.
  EXPECT_TRUE(c->filterBy("a ==")->isEmpty());
  EXPECT_NE(testing::internal::GetCapturedStdout().find("No predicate given."), std::string::npos);
  EXPECT_EQ(c->groupBy("favoritesCounter")->size(), 2u);
  EXPECT_EQ(c->groupBy("")->front(), c);
  auto other = Collection::create(std::make_shared<ModelVector>(ModelVector{b}));
  // The $address key compares identity: a and d hold equal values, yet both stay, and b goes
  // because the other collection holds that very object.
  EXPECT_EQ(members(Collection::difference(c, other, "$address")), (ModelVector{a, d}));
  // Members against address order come out in their own order all the same.
  std::vector<std::shared_ptr<Report>> byAddress;
  for (int i = 0; i < 20; ++i) byAddress.push_back(report(static_cast<unsigned>(i)));
  std::sort(byAddress.begin(), byAddress.end(), [](const auto& x, const auto& y) { return x.get() > y.get(); });
  ModelVector reversed(byAddress.begin(), byAddress.end());
  reversed.push_back(byAddress[3]);  // a second time: once in the answer
  // The expectation drops the repeated last entry first and then position 5, the member the other
  // collection holds, which leaves 19 of the 20 reports in falling address order.
  ModelVector expected(reversed.begin(), reversed.end() - 1);
  expected.erase(expected.begin() + 5);
  EXPECT_EQ(members(Collection::difference(collectionOf(reversed), collectionOf({byAddress[5]}), "$address")),
            expected);
  EXPECT_EQ(members(Collection::delta(collectionOf(reversed), collectionOf({byAddress[5]}))->addition.get()), expected);
  // By name the two Sales reports are one key, so the first of them, a, stands for both.
  EXPECT_EQ(members(Collection::difference(c, other, "meta.shortName")), ModelVector{a});
  EXPECT_EQ(members(Collection::intersection(c, other, "favoritesCounter")), ModelVector{b});
  // No change at all is a null delta, so a caller has to test the handle before reading either
  // side.
  EXPECT_EQ(Collection::delta(c, c), nullptr);
  // A delta tells what leads from the second collection to the first. Whatever the second holds is
  // in the first as well, so nothing is deleted and that side is null.
  auto delta = Collection::delta(c, other);
  EXPECT_EQ(delta->deletion.get(), nullptr);
  EXPECT_TRUE(c->isEqual(c->copy()));
  EXPECT_FALSE(c->isEqual(other));
  EXPECT_FALSE(collectionOf({a})->isEqual(c));  // a beginning of it is not the same
  // An empty first operand answers null, while an empty second one answers a whole collection, as
  // shown next.
  EXPECT_EQ(Collection::difference(Collection::create(), c, "$address"), nullptr);
  // Against nothing, a difference is a copy of the first in its insertion order, unsorted.
  auto sorted = collectionOf({report(2), report(1)});
  sorted->appendSortDescriptor("favoritesCounter", true);
  auto whole = Collection::difference(sorted, Collection::create(), "$address");
  EXPECT_TRUE(whole->getSortDescriptors().empty());
  EXPECT_EQ(favorites(*whole), (std::vector<unsigned>{2, 1}));
}

// Makes a model with a double key, the kind of value that can be a NaN.
std::shared_ptr<transport::ServerConfig> epsilon(double value) {
  auto made = transport::ServerConfig::create();
  made->comparisonEpsilon = value;
  return made;
}

TEST(CollectionTest, NaNAndMissingKeysTakeTheOrderTheirDifferencesGive) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto minusOne = epsilon(-1), one = epsilon(1), zero = epsilon(0), nanKey = epsilon(nan);
  // The smallest normal double is about 2.2e-308, while a float holds nothing below about 1.4e-45.
  // Narrowed to a float, the difference between this key and 0.0 is therefore zero, and the two
  // tie.
  auto missing = transport::Report::create();  // no comparisonEpsilon: the smallest normal
  struct Case {
    ModelVector input;
    bool ascending;
    ModelVector expected;
  };
  const Case cases[] = {
      // A NaN difference is a tie ascending, so a NaN stays where it stands ...
      {{one, nanKey, minusOne}, true, {one, nanKey, minusOne}},
      {{minusOne, one, nanKey}, true, {minusOne, one, nanKey}},
      // ... and goes before anything descending.
      {{one, nanKey, minusOne}, false, {nanKey, one, minusOne}},
      {{minusOne, one, nanKey}, false, {nanKey, one, minusOne}},
      // The smallest normal differs from 0.0 by less than single precision holds: a tie.
      {{one, zero, missing, minusOne}, true, {minusOne, zero, missing, one}},
      {{one, missing, zero, minusOne}, true, {minusOne, missing, zero, one}},
      {{minusOne, missing, zero, one}, false, {one, missing, zero, minusOne}},
  };
  for (const Case& c : cases) {
    auto sorted = collectionOf(c.input);
    sorted->appendSortDescriptor("comparisonEpsilon", c.ascending);
    EXPECT_EQ(presented(*sorted), c.expected) << (c.ascending ? "ascending" : "descending");
  }
  // A missing text is the empty one, before every other.
  auto named = report(0, "a"), unnamed = report(0);
  unnamed->meta.get()->shortName = vorn::Text();
  // Two ways to lack the name: one report is given no metadata here, the other has metadata whose
  // name was cleared. They tie with each other and keep their insertion order ahead of "a".
  auto texts = collectionOf({named, Report::create(), unnamed});
  texts->appendSortDescriptor("meta.shortName", true);
  EXPECT_EQ(presented(*texts), (ModelVector{texts->getObjects()[1], unnamed, named}));
}

// With NaN keys the usual set rules do not foretell the answer. The test pins what must hold
// regardless: a bounded size, members taken from the first collection, and the same result on each
// run.
TEST(CollectionTest, SetOperationsOverNaNKeysAreBoundedAndTheSameEachRun) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ModelVector a, b;
  // Every fourth key on the left is a NaN, 75 of 300, and every third on the right, 34 of 100. The
  // others are small whole numbers with many repeats, so that NaNs meet ties as well.
  for (int i = 0; i < 300; ++i) a.push_back(epsilon(i % 4 == 0 ? nan : i % 7));
  for (int i = 0; i < 100; ++i) b.push_back(epsilon(i % 3 == 0 ? nan : i % 5));
  auto left = collectionOf(a), right = collectionOf(b);
  const ModelVector difference = members(Collection::difference(left, right, "comparisonEpsilon"));
  const ModelVector intersection = members(Collection::intersection(left, right, "comparisonEpsilon"));
  // Together the two answers may not exceed the 300 members on the left, which would fail if a NaN
  // put members into both.
  EXPECT_LE(difference.size() + intersection.size(), a.size());
  for (const ModelVector& answer : {difference, intersection})
    for (const auto& member : answer) EXPECT_NE(std::find(a.begin(), a.end(), member), a.end());
  for (int run = 0; run < 3; ++run) {
    EXPECT_EQ(members(Collection::difference(left, right, "comparisonEpsilon")), difference);
    EXPECT_EQ(members(Collection::intersection(left, right, "comparisonEpsilon")), intersection);
  }
  // A NaN is no smaller and no greater than any key, so it stands for all it meets.
  EXPECT_EQ(members(Collection::intersection(collectionOf({a[0], a[1]}), collectionOf({b[1]}), "comparisonEpsilon")),
            ModelVector{a[0]});
  // Here a[0] is a NaN while a[1] and b[1] are both 1. The NaN matches the 1, so the intersection
  // names it alone, and no member is left over: the difference is null, not empty.
  EXPECT_EQ(Collection::difference(collectionOf({a[0], a[1]}), collectionOf({b[1]}), "comparisonEpsilon"), nullptr);
}

TEST(CollectionTest, KeyListenersAreOnePerMemberAndGoWithDeleteAll) {
  auto member = report(5);
  member->setDispatchIsEnabled(true);
  auto c = collectionOf({report(1), member});
  c->appendSortDescriptor("favoritesCounter", true);  // dispatch still off
  auto heard = listenTo(c);
  c->insert(member);  // a second membership adds no second listener
  // Appending the descriptor, switching dispatch on and inserting the member again could each have
  // added a listener; there must still be one.
  EXPECT_EQ(member->favoritesCounter.getEventListenerCount(vorn::AbstractProperty::CHANGE_EVENT), 1u);
  heard->types.clear();
  member->favoritesCounter = 0;
  EXPECT_EQ(heard->types, std::vector<int>{Collection::SORTED});

  // Withdrawing the listener is part of emptying. A model that lives on elsewhere would otherwise
  // keep reporting its key changes to a collection that no longer holds it.
  c->deleteAll();
  EXPECT_EQ(member->favoritesCounter.getEventListenerCount(vorn::AbstractProperty::CHANGE_EVENT), 0u);
  heard->types.clear();
  member->favoritesCounter = 7;
  EXPECT_TRUE(heard->types.empty());
}

TEST(CollectionTest, SelfUpdateWorksOnASilentCopyAndOddAnswersStay) {
  auto member = report(2);
  auto c = collectionOf({member, report(1)});
  c->appendSortDescriptor("favoritesCounter", true);
  const auto listeners = member->favoritesCounter.getEventListenerCount(vorn::AbstractProperty::CHANGE_EVENT);
  auto heard = listenTo(c);
  // Both arguments are the object being changed, so the call needs working copies; taking members
  // out directly would also empty the list of those to put back.
  c->update(c, c);
  // One UPDATE, nothing from the working copies, which hang no key listener on a member.
  EXPECT_EQ(heard->types, std::vector<int>{Collection::UPDATE});
  EXPECT_EQ(member->favoritesCounter.getEventListenerCount(vorn::AbstractProperty::CHANGE_EVENT), listeners);
  // The event names the collection the caller knows as its source, not one of the working copies.
  EXPECT_EQ(heard->deltas[0]->getOriginalSource(), c.get());

  struct None : transport::AbstractPredicate {
    bool evaluate(const std::shared_ptr<transport::TransportModel>&) override { return false; }
  };
  // A predicate object that keeps nothing answers null, whereas predicate text that keeps nothing
  // answers an empty collection. Callers of this form must test the handle.
  EXPECT_EQ(c->filterBy(std::make_shared<None>()), nullptr);

  auto unsorted = collectionOf({report(1), report(2)});
  unsorted->appendSortDescriptor("favoritesCounter", true);  // already in order
  auto sortedHeard = listenTo(unsorted);
  // Insertion order and sorted order are the same here, and SORTED is sent all the same: the event
  // does not prove that a position changed.
  unsorted->removeAllSortDescriptors();
  EXPECT_EQ(sortedHeard->types, std::vector<int>{Collection::SORTED});
}

TEST(CollectionTest, AKeyNameAddedToAnAppendedDescriptorOrdersThePresentMembers) {
  auto three = report(3), one = report(1), two = report(2);
  auto c = collectionOf({three, one, two});
  // Created with a direction alone, the descriptor has no key name for any class until one is
  // added.
  auto perType = transport::SortDescriptor::create(true);
  c->appendSortDescriptor(perType);
  EXPECT_EQ(presented(*c), (ModelVector{three, one, two}));  // no key yet: all tie
  auto heard = listenTo(c);
  // This changes a descriptor the collection already uses, and the recorder hears nothing of it.
  // The insertion that follows must then order the old members by the new key, not just find a
  // place for the newcomer.
  perType->addProperty(three->getTypeId(), "favoritesCounter");
  auto zero = report(0);
  c->insert(zero);
  EXPECT_EQ(presented(*c), (ModelVector{zero, one, two, three}));
  EXPECT_EQ(heard->types, std::vector<int>{Collection::INSERTED});  // an insertion never sends SORTED
  // The present members now listen to the key too.
  three->setDispatchIsEnabled(true);
  heard->types.clear();
  three->favoritesCounter = 0;
  EXPECT_EQ(heard->types, std::vector<int>{Collection::SORTED});
  // Both keys are 0 now, and zero stays ahead although it was inserted last: the tie follows the
  // order presented before the change, not the insertion order.
  EXPECT_EQ(presented(*c), (ModelVector{zero, three, one, two}));
}

TEST(CollectionTest, ACopyIsIndependentOfItsSource) {
  // Copying the object would share the members but not their order: only `copy()` copies.
  EXPECT_FALSE(std::is_copy_constructible_v<Collection>);
  EXPECT_FALSE(std::is_copy_assignable_v<Collection>);
  auto a = collectionOf({report(2), report(1)});
  a->appendSortDescriptor("favoritesCounter", true);
  auto b = a->copy();
  // Emptying the source must leave the copy its members as well as its order, which the two checks
  // below read separately.
  a->deleteAll();
  ASSERT_EQ(b->size(), 2u);
  EXPECT_EQ(favorites(*b), (std::vector<unsigned>{1, 2}));
  // A copy of a collection that tells of its changes does so too, and follows its keys.
  auto moving = report(3);
  moving->setDispatchIsEnabled(true);
  auto told = collectionOf({report(2), moving});
  told->appendSortDescriptor("favoritesCounter", true);
  listenTo(told);
  auto second = told->copy();
  EXPECT_TRUE(second->getDispatchIsEnabled());
  // The copy listens to its members on its own account: the key going from 3 to 0 moves this one
  // from last to first in it.
  moving->favoritesCounter = 0;
  EXPECT_EQ(favorites(*second), (std::vector<unsigned>{0, 2}));
}

TEST(CollectionTest, GroupingSkipsAnEmptyMember) {
  // One of four entries is null, so grouping is to find three members in two groups, for the keys
  // 1 and 2.
  auto c = collectionOf({report(1), nullptr, report(1), report(2)});
  const auto groups = c->groupBy("favoritesCounter");
  std::size_t grouped = 0;
  for (const auto& group : *groups) grouped += group->size();
  EXPECT_EQ(groups->size(), 2u);
  EXPECT_EQ(grouped, 3u);
  // An empty handle is never found, so asking to delete it takes nothing.
  EXPECT_EQ(c->index(nullptr), Collection::NOT_FOUND);
  c->deleteObject(nullptr);
  // The null entry still counts in the size: grouping passes over it and deleting cannot reach it.
  EXPECT_EQ(c->size(), 4u);
}

TEST(CollectionTest, ExtremeIntAndUnsignedKeysSortMathematically) {
  // INT32_MIN minus INT32_MAX does not fit an int, so a comparison by plain subtraction would
  // overflow and could put these in the wrong order. The extremes of both signs are there to rule
  // that out.
  auto low = versioned(INT32_MIN), minusOne = versioned(-1), five = versioned(5), high = versioned(INT32_MAX);
  auto ints = collectionOf({high, five, low, minusOne});
  ints->appendSortDescriptor("version", true);
  EXPECT_EQ(presented(*ints), (ModelVector{low, minusOne, five, high}));
  ints->removeAllSortDescriptors();
  ints->appendSortDescriptor("version", false);
  EXPECT_EQ(presented(*ints), (ModelVector{high, five, minusOne, low}));

  // In unsigned arithmetic 0 minus 1 wraps to 4294967295, which would make 0 look greater than 1
  // to a comparison by subtraction.
  auto top = report(UINT32_MAX), one = report(1), zero = report(0);
  auto unsigneds = collectionOf({top, one, zero});
  unsigneds->appendSortDescriptor("favoritesCounter", true);
  EXPECT_EQ(presented(*unsigneds), (ModelVector{zero, one, top}));
}

TEST(CollectionTest, PerTypeAndTypeIdDescriptorsOrderMixedClasses) {
  auto reportB = report(0), reportD = report(0);
  reportB->uuid = vorn::makeText("b");
  reportD->uuid = vorn::makeText("d");
  auto metaA = versioned(0, "a"), metaC = versioned(0, "c");
  auto other = transport::ServerConfig::create();
  auto c = collectionOf({reportD, metaC, other, reportB, metaA});

  // One descriptor reads uuid from reports and shortName from metadata, and the values compare as
  // one series: "" for the config, then a, b, c and d, alternating between the classes.
  auto byName = transport::SortDescriptor::create(true);
  byName->addProperty(transport::Report::create()->getTypeId(), "uuid");
  byName->addProperty(metaA->getTypeId(), "shortName");
  byName->addProperty(metaA->getTypeId(), "description");  // the first entry stays
  c->appendSortDescriptor(byName);
  // Each class by its own key name; the class without an entry has the missing key "".
  EXPECT_EQ(presented(*c), (ModelVector{other, metaA, reportB, metaC, reportD}));
  EXPECT_FALSE(byName->usesSingleProperty());
  // A descriptor with names per class has no single name to give, so this form answers null and
  // the type id has to be passed.
  EXPECT_EQ(byName->getProperty(), nullptr);
  EXPECT_EQ(*byName->getProperty(metaA->getTypeId()), "shortName");
  EXPECT_EQ(byName->getProperty(other->getTypeId()), nullptr);
  // A single name serves every class, whatever is entered for one.
  auto single = transport::SortDescriptor::create("uuid", true);
  single->addProperty(metaA->getTypeId(), "shortName");
  EXPECT_TRUE(single->usesSingleProperty());
  EXPECT_EQ(*single->getProperty(), "uuid");
  EXPECT_EQ(*single->getProperty(metaA->getTypeId()), "uuid");

  c->removeAllSortDescriptors();
  // Members of one class tie on this key and fall back to insertion order, which is why D stands
  // before B and C before A.
  c->appendSortDescriptor("$typeId", true);
  EXPECT_EQ(presented(*c), (ModelVector{reportD, reportB, metaC, metaA, other}));  // 50077, 50085, 50096
}

TEST(CollectionTest, InsertedMembersGoAfterOldOnesOfEqualKeyHoweverManyAreInserted) {
  ModelVector old;
  // Keys 0 to 9, ten of each, so that a new member with one of these keys has old ones to stand
  // behind.
  for (int i = 0; i < 100; ++i) old.push_back(versioned(i % 10));
  for (int added : {1, 3, 50, 200}) {  // a few are placed one by one, many by one merge
    auto c = collectionOf(old);
    c->appendSortDescriptor("version", true);
    ModelVector fresh;
    // Steps of 7 modulo 11 scatter the new keys: 5, 1, 8 and so on. The eighth is 10, above every
    // old key, so the larger batches also reach past the end.
    for (int i = 0; i < added; ++i) fresh.push_back(versioned((i * 7 + 5) % 11));
    ModelVector expected = presented(*c);
    expected.insert(expected.end(), fresh.begin(), fresh.end());
    // The yardstick puts the old members first, in presented order, and the new ones after them,
    // then sorts by key. Being stable, the sort keeps old before new wherever keys are equal.
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
      return static_cast<transport::ReportMetadata&>(*a).version.get() <
             static_cast<transport::ReportMetadata&>(*b).version.get();
    });
    c->insert(std::make_shared<ModelVector>(fresh));
    EXPECT_EQ(presented(*c), expected) << added << " inserted";
  }
}

TEST(CollectionTest, ADottedKeyIsReadThroughTheInnerModelOfTheMoment) {
  auto first = report(0, "b"), second = report(0, "c");
  auto c = collectionOf({second, first});
  c->appendSortDescriptor("meta.shortName", true);
  EXPECT_EQ(presented(*c), (ModelVector{first, second}));
  auto replaced = transport::ReportMetadata::create();
  replaced->shortName = vorn::makeText("d");
  first->meta = replaced;                             // the old inner model dies here
  // The full sort has to read the name through the new metadata, where it is "d", so this report
  // goes behind "c". A value or pointer kept from the first sort would leave it in front or read
  // freed memory.
  c->appendSortDescriptor("favoritesCounter", true);  // sorts again by both keys
  EXPECT_EQ(presented(*c), (ModelVector{second, first}));
}

TEST(CollectionTest, ADeltaEventOutlivesItsCollection) {
  auto a = report(1), b = report(2);
  auto c = collectionOf({a, b});
  auto heard = listenTo(c);
  c->deleteObject(a);
  // The dot resets the handle, not the collection: the last owner lets go and the object dies,
  // while the recorder still holds the event. Calling reset through the arrow would merely empty
  // it.
  c.reset();
  ASSERT_EQ(heard->deltas.size(), 1u);
  const auto& event = heard->deltas[0];
  // The event answers null for a source that is gone instead of a dangling pointer, yet keeps its
  // delta and, through it, the removed member.
  EXPECT_EQ(event->getSourceCollection(), nullptr);
  ASSERT_NE(event->getDelta(), nullptr);
  EXPECT_EQ(members(event->getDelta()->deletion.get()), ModelVector{a});
  // A plain deletion leaves the addition null, unlike update with a null addition, which puts an
  // empty collection there.
  EXPECT_EQ(event->getDelta()->addition.get(), nullptr);
}

TEST(CollectionTest, AModelHeldTwiceIsListenedToUntilItsLastMembershipGoes) {
  // One member removed by each way of removing, the other copy of it left behind.
  for (const bool many : {false, true}) {
    SCOPED_TRACE(many ? "deleteObjects" : "deleteObject");
    auto twice = report(5), other = report(3);
    twice->setDispatchIsEnabled(true);
    // The model with key 5 stands at two positions around other members, and both ways of removing
    // take one of the two.
    auto c = collectionOf({twice, other, twice, report(4)});
    c->appendSortDescriptor("favoritesCounter", true);
    auto heard = listenTo(c);
    if (many)
      c->deleteObjects(std::make_shared<ModelVector>(ModelVector{other, twice}));
    else
      c->deleteObject(twice);
    heard->types.clear();
    // The remaining membership must still be heard. At key 1 it goes to the front, ahead of 4 and,
    // where other was not removed, of 3.
    twice->favoritesCounter = 1;
    EXPECT_EQ(heard->types, std::vector<int>{Collection::SORTED});
    EXPECT_EQ(presented(*c).front(), twice);
    EXPECT_EQ(twice->favoritesCounter.getEventListenerCount(vorn::AbstractProperty::CHANGE_EVENT), 1u);
    // This takes the last membership, and the listener has to go with it.
    c->deleteObject(twice);
    EXPECT_EQ(twice->favoritesCounter.getEventListenerCount(vorn::AbstractProperty::CHANGE_EVENT), 0u);
  }
}

/// Lets go of the collection it is told of when it hears an event.
struct Dropper {
  Collection::Handle held;
  // Clearing the handle inside the callback can destroy the collection while its own method is
  // still running.
  void heard(std::shared_ptr<vorn::PortableEvent>) { held.reset(); }
};

TEST(CollectionTest, AListenerMayLetGoOfTheCollectionWhenItHearsOfASort) {
  auto dropper = std::make_shared<Dropper>();
  dropper->held = collectionOf({report(2), report(1)});
  // The raw pointer leaves the dropper's handle as the one owner in this test, so the event sent
  // by the append below ends the collection's life. Once that call returns, c must not be used
  // again.
  Collection* c = dropper->held.get();
  c->addEventListener(Collection::SORTED, vorn::EventCallback<Dropper>::create(dropper, &Dropper::heard));
  c->setDispatchIsEnabled(true);
  c->appendSortDescriptor("favoritesCounter", true);
  EXPECT_EQ(dropper->held, nullptr);
}

TEST(CollectionTest, GroupsTellApartValuesThatHoldTheSeparator) {
  auto a = transport::ServerConfig::create(), b = transport::ServerConfig::create();
  a->title = vorn::makeText("x,-11:y");
  a->logoUrl = vorn::makeText("z");
  b->title = vorn::makeText("x");
  b->logoUrl = vorn::makeText("y,-11:z");
  // If each value were written as -11: and its text, joined by commas, both members would read
  // -11:x,-11:y,-11:z and fall into one group. A group's digest has to show where each value ends.
  EXPECT_EQ(collectionOf({a, b})->groupBy("title,logoUrl")->size(), 2u);
}

TEST(CollectionTest, TheLesserFormsReadAndRemoveAsTheirFullFormsDo) {
  auto a = report(2, "a"), b = report(1, "b"), d = report(3, "d");
  auto c = Collection::create(std::make_shared<ModelVector>(ModelVector{a, b, d, a}),
                              {transport::SortDescriptor::create(vorn::makeText("favoritesCounter"), true)});
  // The descriptor given at creation orders the keys 1, 2, 2, 3 without an append, and a, held
  // twice, is presented twice.
  EXPECT_EQ(presented(*c), (ModelVector{b, a, a, d}));
  EXPECT_EQ(c->index(report(2)), Collection::NOT_FOUND);  // identity, not equal values
  // Turns a raw pointer into the handle the collection holds, or null when no member is that very
  // object.
  EXPECT_EQ(c->lookup(a.get()), a);
  EXPECT_EQ(c->lookup(report(2).get()), nullptr);
  // The cache form of every member, in presentation order, nothing between them.
  auto cacheForm = [](const Collection& from) {
    std::ostringstream out;
    from.printToStream(out);
    return out.str();
  };
  const std::string one = cacheForm(*collectionOf({a})), xml = cacheForm(*c);
  EXPECT_EQ(one.rfind("<Report ", 0), 0u);
  EXPECT_NE(one.find("shortName=\"a\""), std::string::npos);
  // Presentation order is b, a, a, d, so the text is these four pieces end to end; a separator or
  // a wrapping element would break the equality.
  EXPECT_EQ(xml, cacheForm(*collectionOf({b})) + one + one + cacheForm(*collectionOf({d})));

  // Removing by a collection takes its members in insertion order; by itself, all of them.
  auto heard = listenTo(c);
  // The report of 5 is no member and is passed over. Since a is listed once and held twice, one of
  // the two remains.
  c->deleteObjects(collectionOf({d, report(5), a}));
  ASSERT_EQ(heard->types, std::vector<int>{Collection::DELETED});
  // A collection answers the model base's wrapper id, its delta event that of a plain event.
  EXPECT_EQ(c->getWrapperTypeId(), 50106u);
  EXPECT_EQ(heard->deltas[0]->getWrapperTypeId(), vorn::WrapperTypeId::PORTABLE_EVENT);
  EXPECT_EQ(heard->deltas[0]->getDelta()->getWrapperTypeId(), 50018u);
  EXPECT_EQ(members(heard->deltas[0]->getDelta()->deletion.get()), (ModelVector{d, a}));
  EXPECT_EQ(presented(*c), (ModelVector{b, a}));
  // The list to delete is the collection itself, so its members have to be noted before the first
  // one goes; otherwise the list would shrink while it is being read.
  c->deleteObjects(c);
  EXPECT_TRUE(c->isEmpty());
  ASSERT_EQ(heard->types.size(), 2u);
  EXPECT_EQ(members(heard->deltas[1]->getDelta()->deletion.get()), (ModelVector{b, a}));  // insertion order

  // By predicate text: the members it keeps; empty text, all; text that does not parse, none.
  struct Case {
    std::string predicate;
    ModelVector removed;
  };
  const Case cases[] = {
      {"favoritesCounter > 1", {a, d}},
      {"", {a, b, d}},
      {"favoritesCounter >", {}},
      {"favoritesCounter > 7", {}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.predicate);
    auto from = collectionOf({a, b, d});
    auto told = listenTo(from);
    // Keeps the message about the row that does not parse out of the test's output; the captured
    // text is thrown away.
    testing::internal::CaptureStdout();
    from->deleteObjects(row.predicate);
    testing::internal::GetCapturedStdout();
    // When nothing is removed no event may be sent at all, not even a DELETED with an empty delta.
    if (row.removed.empty()) {
      EXPECT_TRUE(told->types.empty());
      EXPECT_EQ(from->size(), 3u);
    } else {
      ASSERT_EQ(told->types, std::vector<int>{Collection::DELETED});
      EXPECT_EQ(members(told->deltas[0]->getDelta()->deletion.get()), row.removed);
      EXPECT_EQ(from->size(), 3u - row.removed.size());
    }
  }
}

TEST(CollectionTest, SwitchingDispatchOffWithdrawsTheKeyListeners) {
  auto member = report(5);
  member->setDispatchIsEnabled(true);
  auto inner = report(0, "x");
  // The second key is a field of the metadata, so the listener sits on that inner model, and the
  // inner model is the one that needs dispatch.
  inner->meta.get()->setDispatchIsEnabled(true);
  auto first = report(1);
  first->setDispatchIsEnabled(true);
  auto c = collectionOf({first, member, inner});
  c->appendSortDescriptor("favoritesCounter", true);
  c->appendSortDescriptor("meta.shortName", true);
  auto heard = listenTo(c);
  ASSERT_EQ(member->favoritesCounter.getEventListenerCount(vorn::AbstractProperty::CHANGE_EVENT), 1u);
  c->setDispatchIsEnabled(false);
  // Switching off takes the listeners away from the members, at the inner model as well; silencing
  // the collection's own events would not be enough.
  EXPECT_EQ(member->favoritesCounter.getEventListenerCount(vorn::AbstractProperty::CHANGE_EVENT), 0u);
  EXPECT_EQ(inner->meta.get()->shortName.getEventListenerCount(vorn::AbstractProperty::CHANGE_EVENT), 0u);
  member->favoritesCounter = 0;
  inner->meta.get()->shortName = vorn::makeText("a");
  EXPECT_TRUE(heard->types.empty());
  // Switched on again, the members are heard once more.
  c->setDispatchIsEnabled(true);
  EXPECT_EQ(inner->meta.get()->shortName.getEventListenerCount(vorn::AbstractProperty::CHANGE_EVENT), 1u);
  first->favoritesCounter = 7;
  // The keys are now 0, 0 and 7, and of the two at 0 the name "a" goes before "r". Two of the
  // three changes were made while dispatch was off; this sort reads the current values and so
  // takes them in.
  EXPECT_EQ(presented(*c), (ModelVector{inner, member, first}));
  EXPECT_EQ(heard->types, std::vector<int>{Collection::SORTED});
}

// Puts one value into a float key and a double key and derives a boolean from it, true above 1, so
// that the same members can test three kinds of key.
std::shared_ptr<transport::ServerConfig> timeout(float value) {
  auto made = transport::ServerConfig::create();
  made->passcodeTimeout = value;
  made->comparisonEpsilon = value;
  made->searchAvailable = value > 1;
  return made;
}

TEST(CollectionTest, FloatTextAndUnorderedKeysSortAsTheirTypesSay) {
  auto zero = timeout(0), one = timeout(1), two = timeout(2), three = timeout(3), negative = timeout(-1);
  auto missing = report(0);  // no passcodeTimeout: the smallest normal float, just above zero
  auto b = report(0, "b"), a = report(0, "a"), c3 = report(0, "c");
  struct Case {
    const char* key;
    bool ascending;
    ModelVector input, expected;
  };
  // As a float key the missing value keeps its place above 0, so ascending gives -1, 0, missing,
  // 1. With the double key of the earlier test it tied with 0 instead.
  const Case cases[] = {
      {"passcodeTimeout", true, {three, missing, one, zero, negative, two}, {negative, zero, missing, one, two, three}},
      {"passcodeTimeout",
       false,
       {three, missing, one, zero, negative, two},
       {three, two, one, missing, zero, negative}},
      {"meta.shortName", false, {b, a, c3}, {c3, b, a}},
      // A boolean is no key that orders: every member ties, in insertion order.
      {"searchAvailable", true, {three, one, two}, {three, one, two}},
      {"searchAvailable", false, {three, one, two}, {three, one, two}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(std::string(row.key) + (row.ascending ? " ascending" : " descending"));
    auto sorted = collectionOf(row.input);
    sorted->appendSortDescriptor(row.key, row.ascending);
    EXPECT_EQ(presented(*sorted), row.expected);
  }
  // One member inserted among many finds its place after the old ones of equal key.
  struct Inserted {
    const char* key;
    double (*value)(const transport::ServerConfig&);
  };
  // Each function gives the number the yardstick sorts by. For the boolean it is the constant 0.0,
  // which states that all members tie, so the new one belongs at the very end.
  const Inserted inserted[] = {
      {"passcodeTimeout", [](const transport::ServerConfig& s) { return double{s.passcodeTimeout.get()}; }},
      {"comparisonEpsilon", [](const transport::ServerConfig& s) { return s.comparisonEpsilon.get(); }},
      {"searchAvailable", [](const transport::ServerConfig&) { return 0.0; }},
  };
  for (const Inserted& row : inserted) {
    SCOPED_TRACE(row.key);
    ModelVector old;
    for (int i = 0; i < 100; ++i) old.push_back(timeout(static_cast<float>(i % 10)));
    auto c = collectionOf(old);
    c->appendSortDescriptor(row.key, true);
    // Fifty old members have keys 0 to 4, so for both number keys the new 4 belongs at position
    // 50, behind the ten old ones of its key.
    auto fresh = timeout(4);
    ModelVector expected = presented(*c);
    expected.push_back(fresh);
    std::stable_sort(expected.begin(), expected.end(), [&](const auto& x, const auto& y) {
      return row.value(static_cast<transport::ServerConfig&>(*x)) <
             row.value(static_cast<transport::ServerConfig&>(*y));
    });
    c->insert(fresh);
    EXPECT_EQ(presented(*c), expected);
  }
}

TEST(CollectionTest, GroupsByTypeAndByAbsentKeysAndFiltersByAPredicateObject) {
  auto r1 = report(1), r2 = report(2);
  auto m1 = versioned(1), m2 = versioned(2);
  auto c = collectionOf({r1, m1, r2, m2});
  // Groups come in the order of their digests, which the class name changes.
  struct Case {
    const char* keys;
    std::vector<ModelVector> groups;
  };
  const Case cases[] = {
      {"$typeId", {{m1, m2}, {r1, r2}}},
      {"$type", {{r1, r2}, {m1, m2}}},
      {"comparisonEpsilon", {{r1, m1, r2, m2}}},  // lacked by all: one group
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.keys);
    std::vector<ModelVector> groups;
    // The handle gets a name so that the groups outlive the loop. Before C++23 a temporary in the
    // range expression would be gone before the first round.
    const auto found = c->groupBy(row.keys);
    for (const auto& group : *found) groups.push_back(members(group));
    EXPECT_EQ(groups, row.groups);
  }
  EXPECT_EQ(c->groupBy(std::vector<vorn::Text>{})->front(), c);
  // Lacking a key is not the same as holding 0: the config with 0 is a group of its own, apart
  // from the report and the metadata.
  EXPECT_EQ(collectionOf({r1, epsilon(0), m1})->groupBy("comparisonEpsilon")->size(), 2u);

  // The cast takes each model for a Report, so this predicate fits collections of reports and no
  // others.
  struct Even : transport::AbstractPredicate {
    bool evaluate(const std::shared_ptr<transport::TransportModel>& model) override {
      return std::static_pointer_cast<Report>(model)->favoritesCounter.get() % 2 == 0;
    }
  };
  auto kept = collectionOf({r2, r1, report(4)})->filterBy(std::make_shared<Even>());
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->size(), 2u);
  EXPECT_EQ(kept->at(0), r2);
  // The result of a filter is silent: a caller who wants to hear of its changes has to switch
  // dispatch on.
  EXPECT_FALSE(kept->getDispatchIsEnabled());
  EXPECT_EQ(c->filterBy(std::shared_ptr<transport::AbstractPredicate>()), nullptr);
}

TEST(CollectionTest, SetOperationsOrderFlagsAndEnumerationsAndTiesKeepTheirOrder) {
  auto x = report(0, "x"), y = report(0, "y"), z = report(0, "z");
  x->isFavorite = true;
  z->isFavorite = true;
  x->updateCharacteristic = transport::UpdateCharacteristic::VOLATILE_DATA;
  z->updateCharacteristic = transport::UpdateCharacteristic::VOLATILE_DATA;
  // As a sort key a boolean makes all members tie, but set operations must tell true from false.
  // Here x agrees with z in both fields and y in neither, so x is the common one and y the
  // remainder, whichever keys are used.
  for (const char* keys : {"isFavorite", "updateCharacteristic", "isFavorite,updateCharacteristic"}) {
    SCOPED_TRACE(keys);
    EXPECT_EQ(members(Collection::difference(collectionOf({x, y}), collectionOf({z}), keys)), ModelVector{y});
    EXPECT_EQ(members(Collection::intersection(collectionOf({x, y}), collectionOf({z}), keys)), ModelVector{x});
  }
  // Members that tie on every descriptor keep their insertion order.
  auto first = report(1, "a"), second = report(1, "a"), low = report(0, "b");
  // The first two agree in count and name, so neither descriptor separates them, while the 0 of
  // the third puts it in front in spite of its later name.
  auto c = collectionOf({first, second, low});
  c->appendSortDescriptor("favoritesCounter", true);
  c->appendSortDescriptor("meta.shortName", true);
  EXPECT_EQ(presented(*c), (ModelVector{low, first, second}));
}

TEST(CollectionTest, ADottedKeyFollowsAWeakReferenceWhileItsModelLives) {
  auto ann = transport::Connection::create(), bob = transport::Connection::create();
  ann->userId = vorn::makeText("ann");
  bob->userId = vorn::makeText("bob");
  auto ofBob = report(0, "b"), ofAnn = report(0, "a"), ofNobody = report(0, "n");
  // A report refers to its connection weakly, so the two handles above are the owners, and the
  // path can be followed for as long as they are held.
  ofBob->connection = bob;
  ofAnn->connection = ann;
  auto c = collectionOf({ofBob, ofNobody, ofAnn});
  EXPECT_EQ(members(c->filterBy("connection.userId == 'ann'")), ModelVector{ofAnn});
  c->appendSortDescriptor("connection.userId", true);
  // Without a connection the path ends early and the key is the empty text, which goes before
  // "ann".
  EXPECT_EQ(presented(*c), (ModelVector{ofNobody, ofAnn, ofBob}));
  // A reference whose model is gone leads nowhere.
  ann.reset();
  EXPECT_TRUE(c->filterBy("connection.userId == 'ann'")->isEmpty());
}

// Dispatch is on because the dotted key's listener sits on the metadata; without it a change of
// name there would go unheard.
std::shared_ptr<transport::ReportMetadata> heardMeta(const std::string& name) {
  auto made = transport::ReportMetadata::create();
  made->shortName = vorn::makeText(name);
  made->setDispatchIsEnabled(true);
  return made;
}

TEST(CollectionTest, AfterAnInsertionEveryMemberIsHeardOnTheInnerModelItHoldsNow) {
  // Reports c and b sorted by meta.shortName; b's inner model changes in one of these
  // ways before a is inserted, and then the one b holds turns "d", which moves b last.
  const std::pair<const char*, std::function<void(Collection&, Report&)>> cases[] = {
      {"replaced", [](Collection&, Report& b) { b.meta = heardMeta("b"); }},
      {"emptied, then given after an insertion",
       [](Collection& c, Report& b) {
         b.meta = nullptr;
         // At this insertion b has no inner model to listen to. The collection must not take b as
         // settled, or the metadata given next would never get a listener.
         c.insert(report(0, "0"));
         b.meta = heardMeta("b");
       }},
      {"shared with a member since removed",
       [](Collection& c, Report& b) {
         auto sharing = report(0);
         // Two members now lead to one metadata. Removing the second must not withdraw the
         // listener that b still needs.
         sharing->meta = b.meta.get();
         c.insert(sharing);
         c.deleteObject(sharing);
       }},
      {"shared with members since removed together",
       [](Collection& c, Report& b) {
         auto sharing = report(0), other = report(0);
         sharing->meta = b.meta.get();
         c.insert(std::make_shared<ModelVector>(ModelVector{sharing, other}));
         c.deleteObjects(std::make_shared<ModelVector>(ModelVector{other, sharing}));
       }},
  };
  for (const auto& [how, change] : cases) {
    SCOPED_TRACE(how);
    auto c = report(0, "c"), b = report(0, "b"), a = report(0, "a");
    for (const auto& member : {c, b, a}) member->meta.get()->setDispatchIsEnabled(true);
    auto sorted = collectionOf({c, b});
    sorted->appendSortDescriptor("meta.shortName", true);
    listenTo(sorted);
    change(*sorted, *b);
    sorted->insert(a);
    b->meta.get()->shortName = vorn::makeText("d");
    // The index is a position in presentation order: a was inserted after b, so b can be last only
    // if its change of name was heard.
    EXPECT_EQ(sorted->index(b), static_cast<std::int32_t>(sorted->size()) - 1);
  }

  // Three steps, through a weak holder and a strong one; the path changes at either.
  auto server = [](const std::string& host) {
    auto made = transport::Server::create();
    made->hostName = vorn::makeText(host);
    made->setDispatchIsEnabled(true);
    return made;
  };
  auto connectionTo = [](std::shared_ptr<transport::Server> server) {
    auto made = transport::Connection::create();
    made->server = std::move(server);
    return made;
  };
  using Kept = std::shared_ptr<transport::Connection>;
  const std::pair<const char*, std::function<void(Collection&, Report&, Kept&)>> paths[] = {
      {"the strong holder in the middle replaced",
       [&](Collection&, Report& b, Kept&) { b.connection.get()->server = server("b"); }},
      {"the weak holder replaced",
       [&](Collection&, Report& b, Kept& kept) {
         // The report refers to the connection weakly, so kept has to own the new one; otherwise
         // it would die when this function returns.
         kept = connectionTo(server("b"));
         b.connection = kept;
       }},
      {"the weak holder given a model whose holder was empty at an insertion",
       [&](Collection& c, Report& b, Kept& kept) {
         kept = connectionTo(nullptr);
         b.connection = kept;
         c.insert(report(0));
         kept->server = server("b");
       }},
  };
  for (const auto& [how, change] : paths) {
    SCOPED_TRACE(how);
    auto toC = connectionTo(server("c")), toB = connectionTo(server("b"));
    auto c = report(0), b = report(0);
    c->connection = toC;
    b->connection = toB;
    auto sorted = collectionOf({c, b});
    sorted->appendSortDescriptor("connection.server.hostName", true);
    listenTo(sorted);
    Kept kept;
    change(*sorted, *b, kept);
    // This report has no connection and so the empty host name, which puts it in front. It gives
    // the collection the occasion to follow the paths afresh before the host name turns "d".
    sorted->insert(report(0));
    b->connection.get()->server.get()->hostName = vorn::makeText("d");
    EXPECT_EQ(sorted->index(b), static_cast<std::int32_t>(sorted->size()) - 1);
  }
}

TEST(CollectionTest, ACollectionInsertedIntoItselfTakesEachMemberASecondTime) {
  for (const bool sorted : {false, true}) {
    SCOPED_TRACE(sorted ? "sorted" : "unsorted");
    auto a = report(2, "a"), b = report(1, "b");
    a->setDispatchIsEnabled(true);
    auto c = collectionOf({a, b});
    if (sorted) c->appendSortDescriptor("favoritesCounter", true);
    auto heard = listenTo(c);
    // The members to add are those of the list being added to, so they have to be noted first;
    // reading on while it grows would meet the new entries again.
    c->insert(c);
    // The members as the call found them, after the old ones of equal key when sorted.
    EXPECT_EQ(presented(*c), sorted ? (ModelVector{b, b, a, a}) : (ModelVector{a, b, a, b}));
    ASSERT_EQ(heard->types, std::vector<int>{Collection::INSERTED});
    // The addition names each member once, in insertion order, even where presentation order is b
    // before a.
    EXPECT_EQ(members(heard->deltas[0]->getDelta()->addition.get()), (ModelVector{a, b}));
    if (!sorted) continue;
    // Each membership keeps its key listener until the last one goes.
    heard->types.clear();
    // Both memberships of a move together, from the back to the front, and one SORTED tells of it.
    a->favoritesCounter = 0;
    EXPECT_EQ(presented(*c), (ModelVector{a, a, b, b}));
    EXPECT_EQ(heard->types, std::vector<int>{Collection::SORTED});
    c->deleteObject(a);
    EXPECT_EQ(a->favoritesCounter.getEventListenerCount(vorn::AbstractProperty::CHANGE_EVENT), 1u);
    c->deleteObject(a);
    EXPECT_EQ(a->favoritesCounter.getEventListenerCount(vorn::AbstractProperty::CHANGE_EVENT), 0u);
  }
}

}  // namespace
