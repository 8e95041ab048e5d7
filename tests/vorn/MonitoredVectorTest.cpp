/*
 * Checks that a monitored vector reports its changes as events that carry the added and removed
 * elements, and that its contents and returned iterators hold up while listeners run. Recorders
 * keep the events they hear, and the tests read the newest one back by its element type. Small
 * local listeners stand in where a test must look at the vector, or change it, during the
 * dispatch.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/TestModels.h"
#include "vorn/events/MonitoredVector.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::Recorder;
using vorn::MonitoredVector;
using vorn::VectorChangeEvent;

// Every test starts from {1, 2, 3} with the recorder already attached, so events are counted from
// the test's first change. last() answers the newest event as one of an int vector.
struct Vectors : testing::Test {
  std::shared_ptr<MonitoredVector<int>> vector = MonitoredVector<int>::create(std::vector<int>{1, 2, 3});
  std::shared_ptr<Recorder> recorder = Recorder::create();
  void SetUp() override { recorder->listenTo(*vector, vorn::AbstractMonitoredVector::VECTOR_CHANGE_EVENT); }
  std::shared_ptr<VectorChangeEvent<int>> last() const { return recorder->last<VectorChangeEvent<int>>(); }
};

TEST_F(Vectors, EachMutatorIsOneEventListingWhatItAddedAndRemoved) {
  struct Case {
    const char* what;
    std::function<void(MonitoredVector<int>&)> mutate;
    std::vector<int> added, removed, after;
  };
  // Setting an equal value is still a change here: set(2, 3) on {1, 2, 3} reports 3 as removed and
  // 3 as added.
  const Case cases[] = {
      {"push_back", [](auto& v) { v.push_back(4); }, {4}, {}, {1, 2, 3, 4}},
      {"insert at begin", [](auto& v) { v.insert(v.begin(), 0); }, {0}, {}, {0, 1, 2, 3}},
      {"insert at end", [](auto& v) { v.insert(v.end(), 9); }, {9}, {}, {1, 2, 3, 9}},
      {"erase", [](auto& v) { v.erase(v.begin() + 1); }, {}, {2}, {1, 3}},
      {"set", [](auto& v) { v.set(0, 7); }, {7}, {1}, {7, 2, 3}},
      {"set equal value", [](auto& v) { v.set(2, 3); }, {3}, {3}, {1, 2, 3}},
      {"clear", [](auto& v) { v.clear(); }, {}, {1, 2, 3}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row replaces the fixture's vector and recorder, so the count starts at 0 and last(),
    // which reads the member, sees this row's event.
    vector = MonitoredVector<int>::create(std::vector<int>{1, 2, 3});
    recorder = Recorder::create();
    recorder->listenTo(*vector, vorn::AbstractMonitoredVector::VECTOR_CHANGE_EVENT);

    c.mutate(*vector);
    ASSERT_EQ(recorder->count(), 1u);
    EXPECT_EQ(last()->getAdded(), c.added);
    EXPECT_EQ(last()->getRemoved(), c.removed);
    EXPECT_EQ(recorder->heard.back().original, vector.get());
    EXPECT_EQ(vector->elements(), c.after);
  }
}

TEST_F(Vectors, ListenerSeesTheNewContents) {
  std::size_t sizeInside = 0;
  struct Peek : std::enable_shared_from_this<Peek> {
    std::function<void()> run;
    void hear(std::shared_ptr<vorn::PortableEvent>) { run(); }
  };
  auto peek = std::make_shared<Peek>();
  // Size 4 inside the listener means the element was stored before the event went out.
  peek->run = [&] { sizeInside = vector->size(); };
  vector->addEventListener(vorn::EventDispatcher::ALL, vorn::EventCallback<Peek>::create(peek, &Peek::hear));
  vector->push_back(4);
  EXPECT_EQ(sizeInside, 4u);
}

TEST_F(Vectors, ClearingAnEmptyVectorStillAnnouncesOnce) {
  auto empty = MonitoredVector<int>::create();
  recorder->listenTo(*empty);
  empty->clear();
  ASSERT_EQ(recorder->count(), 1u);
  EXPECT_THAT(recorder->last<VectorChangeEvent<int>>()->getRemoved(), IsEmpty());
}

TEST_F(Vectors, SilentChangesAreNeverReported) {
  vector->setDispatchIsEnabled(false);
  vector->push_back(4);
  vector->clear();
  // Dispatch is back on before the count is read, so changes that were merely postponed would show
  // up too.
  vector->setDispatchIsEnabled(true);
  EXPECT_EQ(recorder->count(), 0u);
  EXPECT_THAT(vector->elements(), IsEmpty());
}

TEST_F(Vectors, SetPastTheEndThrowsAndChangesNothing) {
  // Index 3 is one past the last element; the bounds check must hold with and without events to
  // send.
  for (bool dispatching : {true, false}) {
    vector->setDispatchIsEnabled(dispatching);
    EXPECT_THROW(vector->set(3, 0), std::out_of_range);
  }
  EXPECT_EQ(recorder->count(), 0u);
  EXPECT_THAT(vector->elements(), ElementsAre(1, 2, 3));
}

TEST_F(Vectors, ReturnedPositionIsValidAfterAListenerChangedTheVector) {
  // Changes the vector from inside its own event. The done flag stops the push_back in hear() from
  // calling it again without end.
  struct Grower : std::enable_shared_from_this<Grower> {
    MonitoredVector<int>* target = nullptr;
    bool done = false;
    void hear(std::shared_ptr<vorn::PortableEvent>) {
      if (done) return;
      done = true;
      target->reserve(target->size() * 8 + 64);  // moves the storage
      target->push_back(100);
    }
  };
  auto grower = std::make_shared<Grower>();
  grower->target = vector.get();
  vector->addEventListener(vorn::EventDispatcher::ALL, vorn::EventCallback<Grower>::create(grower, &Grower::hear));

  // The insert gives {1, 42, 2, 3}; the listener then reserves 4 * 8 + 64 = 96 places and appends
  // 100. An iterator taken before the dispatch would point into the old storage.
  auto inserted = vector->insert(vector->begin() + 1, 42);
  EXPECT_EQ(*inserted, 42);
  // Arms the listener once more: the erase leaves {42, 2, 3, 100}, to which it appends the second
  // 100.
  grower->done = false;
  auto next = vector->erase(vector->begin());
  EXPECT_EQ(*next, 42);
  EXPECT_THAT(vector->elements(), ElementsAre(42, 2, 3, 100, 100));
}

TEST(VectorsOfHandles, ErasedElementLivesAsLongAsTheEvent) {
  auto vector = MonitoredVector<std::shared_ptr<int>>::create();
  auto recorder = Recorder::create();
  recorder->listenTo(*vector);
  vector->push_back(std::make_shared<int>(5));
  // A weak handle watches the element without keeping it alive, so after the erase just the
  // recorded events can hold it.
  std::weak_ptr<int> element = vector->elements().front();

  vector->erase(vector->begin());
  EXPECT_FALSE(element.expired());
  recorder->heard.clear();
  EXPECT_TRUE(element.expired());
}

// std::vector<bool> hands out proxies instead of real elements, so the removed list has to hold
// true values of its own to outlast the clear.
TEST(VectorsOfBool, RecordTruthValuesInOrder) {
  auto vector = MonitoredVector<bool>::create();
  auto recorder = Recorder::create();
  recorder->listenTo(*vector);
  vector->push_back(true);
  vector->push_back(false);
  vector->clear();
  EXPECT_THAT(recorder->last<VectorChangeEvent<bool>>()->getRemoved(), ElementsAre(true, false));
}

}  // namespace
