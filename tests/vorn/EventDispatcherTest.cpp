/*
 * Exercises the dispatcher's table of listeners: the order of calls, changes made in the middle of
 * a dispatch, listeners and dispatchers that die, exceptions, threads and the identity of a
 * listener. Most tests hang named listeners on a Source, fire an event and compare the log the
 * listeners wrote with the expected order. What has to happen inside a dispatch is put into a
 * listener's action, which runs while the dispatcher is still walking its table. A second fire
 * then shows the state the first one left behind.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vorn/events/Callbacks.h"
#include "vorn/events/EventDispatcher.h"

namespace {

using testing::ElementsAre;
using vorn::EventDispatcher;

const int PING = EventDispatcher::eventType("EventDispatcherTest::PING");
const int PONG = EventDispatcher::eventType("EventDispatcherTest::PONG");

/// A listener that writes its name to a shared log and then runs an optional action.
class Listener : public std::enable_shared_from_this<Listener> {
public:
  // The log is kept by reference, so it has to outlive the listener.
  Listener(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}

  static std::shared_ptr<Listener> create(std::string name, std::vector<std::string>& log) {
    return std::make_shared<Listener>(std::move(name), log);
  }

  // The name is logged before the action runs. A nested dispatch therefore logs after its cause,
  // and an action that throws still leaves its entry.
  void hear(std::shared_ptr<vorn::PortableEvent>) {
    log_.push_back(name_);
    if (action) action();
  }
  // The added quote mark tells this method's entries from those of hear, so that one listener can
  // be on a type twice and both calls show.
  void hearOther(std::shared_ptr<vorn::PortableEvent>) { log_.push_back(name_ + "'"); }

  // shared_from_this needs a shared pointer that already owns the listener, which is why the tests
  // make listeners through create. Adding the result of two calls tests the equality of callbacks,
  // not the reuse of one handle.
  std::shared_ptr<vorn::AbstractEventCallback> callback() {
    return vorn::EventCallback<Listener>::create(shared_from_this(), &Listener::hear);
  }

  std::function<void()> action;

private:
  std::string name_;
  std::vector<std::string>& log_;
};

class Source : public EventDispatcher {
public:
  void fire(int type) { dispatchEvent(vorn::PortableEvent::create(type, this)); }
};

// The test framework builds a new fixture for each test, so neither log entries nor listeners
// carry over. The source is declared after the log and is destroyed before it.
struct Dispatch : testing::Test {
  std::vector<std::string> log;
  Source source;
};

// Here a is registered first but heard third, because the list of the fired type is walked before
// the ALL list: b and d, then a and c. Its extra registration for PONG must not add a call.
TEST_F(Dispatch, TypeListenersInOrderThenAllListenersInOrder) {
  auto a = Listener::create("a", log), b = Listener::create("b", log), c = Listener::create("c", log),
       d = Listener::create("d", log);
  source.addEventListener(EventDispatcher::ALL, a->callback());
  source.addEventListener(PING, b->callback());
  source.addEventListener(EventDispatcher::ALL, c->callback());
  source.addEventListener(PING, d->callback());
  source.addEventListener(PONG, a->callback());

  source.fire(PING);
  EXPECT_THAT(log, ElementsAre("b", "d", "a", "c"));
}

TEST_F(Dispatch, WalksTheListenersPresentWhenItBegan) {
  auto a = Listener::create("a", log), b = Listener::create("b", log), late = Listener::create("late", log);
  // This runs while a is being called, before b has had its turn. The removal therefore takes
  // effect at once, while the added listener has to wait for the next dispatch.
  a->action = [&] {
    source.removeEventListener(PING, b.get());
    source.addEventListener(PING, late->callback());
  };
  source.addEventListener(PING, a->callback());
  source.addEventListener(PING, b->callback());

  source.fire(PING);
  EXPECT_THAT(log, ElementsAre("a"));
  log.clear();
  a->action = nullptr;
  source.fire(PING);
  EXPECT_THAT(log, ElementsAre("a", "late"));
}

// Removals leave gaps that later adds close: through many of both, and a removal and an
// add during a dispatch, the listeners stay in the order they came.
TEST_F(Dispatch, ManyRemovalsAndAddsKeepTheOrderOfRegistration) {
  std::vector<std::shared_ptr<Listener>> listeners;
  const auto add = [&](const std::string& name) {
    listeners.push_back(Listener::create(name, log));
    source.addEventListener(PING, listeners.back()->callback());
    return listeners.back();
  };
  std::vector<std::shared_ptr<Listener>> first;
  for (int i = 0; i < 40; ++i) first.push_back(add("l" + std::to_string(i)));
  // Takes off l1, l3 and so on up to l39, which leaves twenty listeners with a gap after each.
  for (int i = 1; i < 40; i += 2) source.removeEventListener(PING, first[static_cast<std::size_t>(i)].get());
  for (int i = 0; i < 5; ++i) add("n" + std::to_string(i));
  for (int i = 0; i < 20; i += 2) source.removeEventListener(PING, first[static_cast<std::size_t>(i)].get());
  add("n5");
  // The second round of removals took l0 to l18, so what is left is l20, l22 up to l38, ten
  // listeners, followed by n0 to n5, which makes 16.
  std::vector<std::string> expected;
  for (int i = 20; i < 40; i += 2) expected.push_back("l" + std::to_string(i));
  for (int i = 0; i <= 5; ++i) expected.push_back("n" + std::to_string(i));
  EXPECT_EQ(source.getEventListenerCount(PING), expected.size());
  source.fire(PING);
  EXPECT_EQ(log, expected);

  auto late = Listener::create("late", log);
  // l20 is now the first listener in the list, so its action runs before l22 is reached.
  first[20]->action = [&] {
    source.removeEventListener(PING, first[22].get());
    source.addEventListener(PING, late->callback());
  };
  log.clear();
  source.fire(PING);
  // Index 1 is l22, removed before its turn. The late listener is not expected yet, and joins the
  // end of the list only for the next dispatch.
  expected.erase(expected.begin() + 1);
  EXPECT_EQ(log, expected);
  first[20]->action = nullptr;
  log.clear();
  source.fire(PING);
  expected.push_back("late");
  EXPECT_EQ(log, expected);
}

TEST_F(Dispatch, ListenerMayDispatchAgainInsideADispatch) {
  auto a = Listener::create("a", log), b = Listener::create("b", log);
  // Limits the nesting to one level. The outer call of a logs and fires again, the inner dispatch
  // runs a and b to the end, and only then does the outer one reach b: a, a, b, b.
  int depth = 0;
  a->action = [&] {
    if (depth++ == 0) source.fire(PING);
  };
  source.addEventListener(PING, a->callback());
  source.addEventListener(PING, b->callback());
  source.fire(PING);
  EXPECT_THAT(log, ElementsAre("a", "a", "b", "b"));
}

// What a listener does to the table in the middle of a dispatch: the dispatch walks the
// listeners present when it began, minus those taken off meanwhile, and the next one sees
// the table as the listener left it.
TEST_F(Dispatch, ChangesOfTheTableDuringADispatchShowFromTheNextOne) {
  // One case: what a does when first called, who is heard in that same dispatch, and who is heard
  // in the next. The action gets its source and listeners as arguments, because the rows are built
  // before those exist.
  struct Row {
    const char* what;
    std::function<void(Source&, Listener& a, Listener& b, Listener& c)> action;
    std::vector<std::string> during, after;
  };
  const std::vector<Row> rows = {
      {"a takes b off and puts it back: b waits for the next dispatch",
       [](Source& s, Listener&, Listener& b, Listener&) {
         s.removeEventListener(PING, &b);
         s.addEventListener(PING, b.callback());
       },
       {"a", "c"},
       {"a", "b", "c"}},
      {"a takes itself off and puts itself back",
       [](Source& s, Listener& a, Listener&, Listener&) {
         s.removeEventListener(PING, &a);
         s.addEventListener(PING, a.callback());
       },
       {"a", "b", "c"},
       {"b", "a", "c"}},
      {"a adds an equal callback for b: nothing changes",
       [](Source& s, Listener&, Listener& b, Listener&) { s.addEventListener(PING, b.callback()); },
       {"a", "b", "c"},
       {"a", "b", "c"}},
      {"a takes c off for every type",
       [](Source& s, Listener&, Listener&, Listener& c) { s.removeEventListener(EventDispatcher::ALL, &c); },
       {"a", "b"},
       {"a", "b"}},
      {"a hangs b on many more types, moving the lists",
       [](Source& s, Listener&, Listener& b, Listener&) {
         for (int i = 0; i < 20; ++i)
           s.addEventListener(EventDispatcher::eventType("EventDispatcherTest::MORE" + std::to_string(i)),
                              b.callback());
       },
       {"a", "b", "c"},
       {"a", "b", "c"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::string> heard;
    Source s;
    auto a = Listener::create("a", heard), b = Listener::create("b", heard), c = Listener::create("c", heard);
    bool once = true;
    a->action = [&] {
      // The exchange yields true only the first time, so the second dispatch shows the result of
      // the change without repeating it.
      if (std::exchange(once, false)) row.action(s, *a, *b, *c);
    };
    // c's list comes first, so that the list of PING is one of those that move.
    s.addEventListener(EventDispatcher::ALL, c->callback());
    // Both go on after c, yet c comes last wherever it is expected, since it listens to ALL and
    // the list of PING goes first.
    s.addEventListener(PING, a->callback());
    s.addEventListener(PING, b->callback());
    s.fire(PING);
    EXPECT_EQ(heard, row.during);
    heard.clear();
    s.fire(PING);
    EXPECT_EQ(heard, row.after);
  }
}

TEST_F(Dispatch, EqualCallbackIsKeptOncePerType) {
  auto a = Listener::create("a", log);
  source.addEventListener(PING, a->callback());
  source.addEventListener(PING, a->callback());
  source.addEventListener(PING, vorn::EventCallback<Listener>::create(a, &Listener::hearOther));
  source.addEventListener(PONG, a->callback());
  // Of three adds for PING two count: the second equals the first, while the third names another
  // method. The one for PONG belongs to another type.
  EXPECT_EQ(source.getEventListenerCount(PING), 2u);

  source.fire(PING);
  EXPECT_THAT(log, ElementsAre("a", "a'"));
}

TEST_F(Dispatch, RemovalByTypeOrForAllTypes) {
  auto a = Listener::create("a", log);
  source.addEventListener(PING, a->callback());
  source.addEventListener(PONG, a->callback());
  source.addEventListener(EventDispatcher::ALL, a->callback());

  source.removeEventListener(PONG, a.get());
  EXPECT_FALSE(source.hasEventListener(PONG));
  EXPECT_TRUE(source.hasEventListener(PING));

  // Removal with ALL reaches beyond the ALL list: the PING registration has to go as well, or the
  // next fire would log an entry.
  source.removeEventListener(EventDispatcher::ALL, a.get());
  source.fire(PING);
  EXPECT_TRUE(log.empty());
}

TEST_F(Dispatch, ExpiredListenersAreNeverCalledAndAreDropped) {
  auto a = Listener::create("a", log);
  auto gone = Listener::create("gone", log);
  source.addEventListener(PING, gone->callback());
  source.addEventListener(PING, a->callback());
  // The callback stays in the table without keeping its listener alive, so from here on it is
  // expired.
  gone.reset();

  source.fire(PING);
  EXPECT_THAT(log, ElementsAre("a"));
  EXPECT_EQ(source.getEventListenerCount(PING), 1u);

  // A source whose only listener is gone has nobody to hear it, before any dispatch too.
  auto last = Listener::create("last", log);
  source.addEventListener(PONG, last->callback());
  last.reset();
  // No dispatch has run for PONG since the listener died, so the answer has to take expiry into
  // account and cannot rest on a callback having been added.
  EXPECT_FALSE(source.hasEventListener(PONG));
}

TEST_F(Dispatch, AListenerBornWhereAGoneOneWasIsHeardOnce) {
  // The new listener stands at the address of the one that is gone, as a reused block would.
  alignas(Listener) unsigned char place[sizeof(Listener)];
  auto inPlace = [&](const char* name) {
    // The deleter runs only the destructor, because the storage is a local array that must not be
    // given to delete. A shared pointer built this way still makes shared_from_this work, which
    // callback needs.
    return std::shared_ptr<Listener>(new (place) Listener(name, log), [](Listener* l) { l->~Listener(); });
  };
  auto gone = inPlace("gone");
  source.addEventListener(PING, gone->callback());
  // The old listener has to be destroyed before the next one is built in the same storage.
  gone.reset();
  auto born = inPlace("born");
  source.addEventListener(PING, born->callback());
  // If the address alone decided equality, the new callback would be taken for the expired one and
  // left out. The count also shows that the dead entry is no longer included.
  EXPECT_EQ(source.getEventListenerCount(PING), 1u);
  source.fire(PING);
  EXPECT_THAT(log, ElementsAre("born"));
  born.reset();
}

TEST_F(Dispatch, NothingIsDeliveredWhileDispatchIsOff) {
  auto a = Listener::create("a", log);
  source.addEventListener(PING, a->callback());
  source.setDispatchIsEnabled(false);
  // Calls dispatchEvent directly because fire drops its result, which is false when dispatch is
  // off.
  EXPECT_FALSE(source.dispatchEvent(vorn::PortableEvent::create(PING, &source)));
  EXPECT_TRUE(log.empty());
}

TEST_F(Dispatch, HandlerThatDropsTheLastOtherReferenceToItselfRunsToItsEnd) {
  auto holder = Listener::create("self", log);
  std::weak_ptr<Listener> watch = holder;
  bool aliveAtEnd = false;
  // holder is the last reference outside the dispatch. After the reset, the listener survives to
  // the end of its action only if the running call holds it, and the check after fire shows that
  // this hold is released.
  holder->action = [&] {
    holder.reset();
    aliveAtEnd = !watch.expired();
  };
  source.addEventListener(PING, holder->callback());

  source.fire(PING);
  EXPECT_TRUE(aliveAtEnd);
  EXPECT_TRUE(watch.expired());
}

TEST(DispatchLifetime, DispatcherDestroyedByItsOwnListenerEndsTheDispatch) {
  std::vector<std::string> log;
  auto source = std::make_unique<Source>();
  auto a = Listener::create("a", log), b = Listener::create("b", log);
  // Destroys the dispatcher while its own fire is still on the stack. The walk has to stop without
  // reaching b, although b itself is alive and was registered.
  a->action = [&] { source.reset(); };
  source->addEventListener(PING, a->callback());
  source->addEventListener(PING, b->callback());

  source->fire(PING);
  EXPECT_THAT(log, ElementsAre("a"));
}

// A listener's exception passes out of the dispatch and leaves the dispatcher whole: it
// dispatches again, and its end, before or inside the throwing listener, releases its
// callbacks.
TEST(DispatchLifetime, ListenerThatThrowsLeavesTheDispatcherWhole) {
  for (const bool destroyedInside : {false, true}) {
    SCOPED_TRACE(destroyedInside ? "destroyed by the throwing listener" : "destroyed after the throw");
    std::vector<std::string> log;
    auto source = std::make_unique<Source>();
    auto thrower = Listener::create("thrower", log);
    thrower->action = [&] {
      // The reset comes before the throw, so in this round the exception leaves a dispatch whose
      // dispatcher no longer exists.
      if (destroyedInside) source.reset();
      throw std::runtime_error("listener failed");
    };
    const std::shared_ptr<vorn::AbstractEventCallback> callback = thrower->callback();
    // Counts the owners of the callback without being one. A reference left behind by the table or
    // by the interrupted dispatch would raise the count at the end above 1.
    const std::weak_ptr<vorn::AbstractEventCallback> kept = callback;
    source->addEventListener(PING, callback);
    Source* raw = source.get();
    EXPECT_THROW(raw->fire(PING), std::runtime_error);
    if (!destroyedInside) {
      thrower->action = nullptr;
      source->fire(PING);
      // The first entry comes from the call that threw, since the name is logged before the
      // action.
      EXPECT_THAT(log, ElementsAre("thrower", "thrower"));
      source.reset();
    }
    EXPECT_EQ(kept.use_count(), 1);  // only the handle of this test is left
  }
}

// A dispatcher made where a heard one was, by this thread or by another that hands it
// over, hears its own listeners only, though this thread found the old one's just before.
TEST(DispatchLifetime, DispatcherMadeWhereAHeardOneWasHearsOnlyItsOwn) {
  for (const bool madeElsewhere : {false, true}) {
    SCOPED_TRACE(madeElsewhere ? "made by another thread" : "made by this thread");
    std::vector<std::string> log;
    auto old = Listener::create("old", log), fresh = Listener::create("fresh", log);
    // Both dispatchers are built in this storage, one after the other, so they share an address.
    // Each needs an explicit destructor call, as nothing else ends an object made by placement
    // new.
    alignas(Source) unsigned char place[sizeof(Source)];
    auto* first = new (place) Source;
    first->addEventListener(PING, old->callback());
    first->fire(PING);
    first->~Source();

    auto make = [&] {
      auto* second = new (place) Source;
      second->addEventListener(PING, fresh->callback());
      second->fire(PING);
    };
    // The join makes the other thread finish before this one goes on, so the log and the new
    // dispatcher are never used by both at once.
    if (madeElsewhere)
      std::thread(make).join();
    else
      make();
    // The pointer from placement new stayed inside the lambda. launder gives a valid pointer to
    // the object that now lives in the storage.
    auto* second = std::launder(reinterpret_cast<Source*>(place));
    // Back on the thread that fired the old dispatcher at this address: a remembered list of the
    // old one would log "old" here. The expected log is old, fresh from make, and fresh from this
    // call.
    second->fire(PING);
    second->~Source();
    EXPECT_THAT(log, ElementsAre("old", "fresh", "fresh"));
  }
}

// Dispatchers of several threads at once, whose listener tables share the process's parts:
// each keeps its own listeners, and a copy of one that is heard starts unheard.
TEST(DispatchThreads, DispatchersOnSeveralThreadsKeepTheirOwnListeners) {
  constexpr int THREADS = 4;
  constexpr int SOURCES = 300;
  // One log per thread, so the listeners write without a lock. The logs outlive the block that
  // joins the threads and are read only after it.
  std::vector<std::string> logs[THREADS];
  {
    std::vector<std::thread> threads;
    for (auto& log : logs)
      threads.emplace_back([&log] {
        auto heard = Listener::create("heard", log), gone = Listener::create("gone", log);
        std::vector<std::unique_ptr<Source>> sources;
        for (int i = 0; i < SOURCES; ++i) {
          sources.push_back(std::make_unique<Source>());
          sources.back()->addEventListener(PING, heard->callback());
          sources.back()->addEventListener(PING, gone->callback());
          sources.back()->removeEventListener(PING, gone.get());
        }
        for (auto& source : sources) {
          // The copy starts without listeners, so firing it must add nothing to the log.
          Source copy = *source;
          copy.fire(PING);
          source->fire(PING);
        }
        for (int i = 0; i < SOURCES; i += 2) sources[i].reset();  // tables freed while others live
        for (auto& source : sources)
          if (source) source->fire(PING);
      });
    for (auto& thread : threads) thread.join();
  }
  for (const auto& log : logs) {
    // Each of the 300 sources is fired once, and the 150 left after the resets once more, which
    // gives 450. If the copies had taken over the listeners it would be 750. The count of "heard"
    // then rules out any call to the removed listener.
    EXPECT_EQ(log.size(), std::size_t{SOURCES + SOURCES / 2});
    EXPECT_EQ(std::count(log.begin(), log.end(), "heard"), SOURCES + SOURCES / 2);
  }
}

// A listener reached through a virtual base must be removable by the `this` of any base.
class Base : public virtual vorn::Wrappable {
public:
  void stopListening(EventDispatcher& source) { source.removeEventListener(PING, this); }
};
class Mixin : public virtual vorn::Wrappable {
public:
  // Gives Mixin data of its own, meant to keep Base away from the start of Derived.
  int filler = 0;
};
class Derived : public Mixin, public Base, public std::enable_shared_from_this<Derived> {
public:
  unsigned getWrapperTypeId() const override { return 0; }
  void hear(std::shared_ptr<vorn::PortableEvent>) { ++heard; }
  int heard = 0;
};

TEST(DispatchIdentity, ListenerIsItsMostDerivedObject) {
  Source source;
  auto derived = std::make_shared<Derived>();
  // Without different addresses for the two pointers the test would prove nothing, so it stops
  // here if they are the same.
  ASSERT_NE(static_cast<const void*>(static_cast<Base*>(derived.get())), static_cast<const void*>(derived.get()));
  source.addEventListener(PING, vorn::EventCallback<Derived>::create(derived, &Derived::hear));

  // Passes the address of the Base part, while the callback was made from the Derived pointer. The
  // removal has to trace both to the same whole object.
  derived->stopListening(source);
  source.fire(PING);
  EXPECT_EQ(derived->heard, 0);
  EXPECT_FALSE(source.hasEventListener(PING));
}

TEST(EventTypes, AnEventsTypeSurvivesItsWrittenFormAndEventsAndDispatchersTellTheirClass) {
  EXPECT_EQ(vorn::PortableEvent::create(PING, nullptr)->getWrapperTypeId(), vorn::WrapperTypeId::PORTABLE_EVENT);
  // Source does not override the id, so it reports that of its base class.
  EXPECT_EQ(Source().getWrapperTypeId(), vorn::WrapperTypeId::EVENT_DISPATCHER);
  std::stringstream written;
  ASSERT_TRUE(vorn::PortableEvent::create(PONG, nullptr)->serialize(written));
  // Starts as PING, so that a type of PONG afterwards can only have come from the stream.
  auto read = vorn::PortableEvent::create(PING, nullptr);
  EXPECT_TRUE(read->unserialize(written));
  EXPECT_EQ(read->getType(), PONG);
  std::istringstream unreadable("pong");
  // A read that fails reports false and leaves the event with the type it had.
  EXPECT_FALSE(read->unserialize(unreadable));
  EXPECT_EQ(read->getType(), PONG);
}

TEST(EventTypes, SameNameGivesSameIdAndNamesAreKept) {
  int a = EventDispatcher::eventType("EventDispatcherTest::A");
  // Both functions draw on the same names, so a name known to one gets the same id from the other.
  EXPECT_EQ(a, EventDispatcher::getNextAvailableEventTypeIndex("EventDispatcherTest::A"));
  EXPECT_NE(a, EventDispatcher::eventType("EventDispatcherTest::B"));
  EXPECT_NE(a, EventDispatcher::ALL);
  EXPECT_EQ(EventDispatcher::getEventTypeName(a), "EventDispatcherTest::A");
  // An id that belongs to no name gives an empty string.
  EXPECT_EQ(EventDispatcher::getEventTypeName(-5), "");
}

}  // namespace
