/*
 * Covers the life of a property: setting and announcing a value, holding it back in a cache,
 * registering with its owner and describing its type. Most tests set members of a Node and count
 * the events a recorder heard, either on one property or on the owner, to which changes are passed
 * up. The construction tests define models of their own, because there the order and place of the
 * members are what is tested. The last groups make owners through a class layout, also from two
 * threads, and check that each one lists its own members.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "support/TestModels.h"

namespace {

using testing_support::Node;
using testing_support::Other;
using testing_support::Recorder;
using testing_support::Shade;
using vorn::AbstractProperty;
using vorn::PropertyChangeEvent;
using vorn::Text;

/// A model whose properties dispatch, with a recorder on each property of interest.
struct Properties : testing::Test {
  std::shared_ptr<Node> node = Node::create();
  std::shared_ptr<Recorder> recorder = Recorder::create();
  void SetUp() override { node->setDispatchIsEnabled(true); }
};

TEST_F(Properties, EffectiveSetAnnouncesOldAndNewValueOnce) {
  recorder->listenTo(node->count, AbstractProperty::CHANGE_EVENT);
  int seenInside = -1;
  struct Peek : std::enable_shared_from_this<Peek> {
    std::function<void()> run;
    void hear(std::shared_ptr<vorn::PortableEvent>) { run(); }
  };
  auto peek = std::make_shared<Peek>();
  peek->run = [&] { seenInside = node->count.get(); };
  node->count.addEventListener(AbstractProperty::CHANGE_EVENT, vorn::EventCallback<Peek>::create(peek, &Peek::hear));

  node->count = 5;
  // An equal value is no change, so the count below stays at 1.
  node->count = 5;
  ASSERT_EQ(recorder->count(), 1u);
  auto event = recorder->last<PropertyChangeEvent<int>>();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->getOldValue(), 0);
  EXPECT_EQ(event->getNewValue(), 5);
  EXPECT_EQ(event->getType(), AbstractProperty::CHANGE_EVENT);
  EXPECT_EQ(event->getOriginalSource(), &node->count);
  // The listener read 5 while being called, so the value is stored before it is announced.
  EXPECT_EQ(seenInside, 5);
}

TEST_F(Properties, ListenerMayChangeThePropertyAgain) {
  // A listener that clamps the value: its own set nests a second event inside the first.
  struct Clamp : std::enable_shared_from_this<Clamp> {
    vorn::Property<int>* target = nullptr;
    std::vector<int> seen;
    void hear(std::shared_ptr<vorn::PortableEvent>) {
      seen.push_back(target->get());
      // Setting 50 calls hear(), which notes 50 and sets 10; that nested call notes 10 and stops,
      // since 10 is not above 10. The nested event is thus complete before the outer one returns.
      if (target->get() > 10) *target = 10;
    }
  };
  auto clamp = std::make_shared<Clamp>();
  clamp->target = &node->count;
  node->count.addEventListener(AbstractProperty::CHANGE_EVENT, vorn::EventCallback<Clamp>::create(clamp, &Clamp::hear));

  node->count = 50;
  EXPECT_EQ(node->count.get(), 10);
  EXPECT_EQ(clamp->seen, (std::vector<int>{50, 10}));
}

TEST_F(Properties, EventValueTypesByKind) {
  // Listening to the owner collects the changes of all its members in one place, in the order of
  // the four sets below.
  recorder->listenTo(*node, AbstractProperty::CHANGE_EVENT);
  node->shade = Shade::DARK;
  node->name = vorn::makeText("a");
  auto child = Node::create();
  node->child = child;
  node->weight = 2.5;
  ASSERT_EQ(recorder->count(), 4u);

  auto shade = std::dynamic_pointer_cast<PropertyChangeEvent<int>>(recorder->heard[0].event);
  ASSERT_TRUE(shade);  // enumerations travel as int
  EXPECT_EQ(shade->getNewValue(), static_cast<int>(Shade::DARK));
  EXPECT_TRUE(std::dynamic_pointer_cast<PropertyChangeEvent<Text>>(recorder->heard[1].event));
  auto model =
      std::dynamic_pointer_cast<PropertyChangeEvent<std::shared_ptr<vorn::PropertyOwner>>>(recorder->heard[2].event);
  ASSERT_TRUE(model);  // models travel as PropertyOwner
  EXPECT_EQ(model->getNewValue().get(), child.get());
  EXPECT_TRUE(std::dynamic_pointer_cast<PropertyChangeEvent<double>>(recorder->heard[3].event));
}

TEST_F(Properties, TextsCompareByContentHandlesByIdentity) {
  recorder->listenTo(*node, AbstractProperty::CHANGE_EVENT);
  node->name = vorn::makeText("same");
  node->name = vorn::makeText("same");
  auto child = Node::create();
  node->child = child;
  node->child = child;
  node->child = Node::create();
  // NaN never equals itself, yet the second set must count as no change. With one event for the
  // name, two for the two children and one for the weight, the total is 4.
  node->weight = NAN;
  node->weight = NAN;
  EXPECT_EQ(recorder->count(), 4u);
}

TEST_F(Properties, EqualSetGivesNoEventButMakesTheValueGiven) {
  recorder->listenTo(node->count);
  EXPECT_FALSE(node->count.hasOverride());
  // The value was 0 already, so nothing is announced, but from now on it counts as given.
  node->count = 0;
  EXPECT_TRUE(node->count.hasOverride());
  EXPECT_TRUE(node->count.hasNonNullOverride());
  EXPECT_EQ(recorder->count(), 0u);

  // Null counts as a given value too, but not as a non-null one.
  node->child = nullptr;
  EXPECT_TRUE(node->child.hasOverride());
  EXPECT_FALSE(node->child.hasNonNullOverride());
}

TEST_F(Properties, OverrideMarkerForcesTheNextSetThrough) {
  recorder->listenTo(node->count);
  // The marker makes the next set announce itself even though the value stays 0. That set uses the
  // marker up, so the same set afterwards is silent.
  node->count.markOverride();
  node->count = 0;
  ASSERT_EQ(recorder->count(), 1u);
  auto event = recorder->last<PropertyChangeEvent<int>>();
  EXPECT_EQ(event->getOldValue(), event->getNewValue());
  EXPECT_FALSE(node->count.isOverrideMarked());
  node->count = 0;
  EXPECT_EQ(recorder->count(), 1u);
}

TEST_F(Properties, CachingHoldsTheValueBackUntilApplied) {
  recorder->listenTo(node->count);
  node->count = 1;
  node->setCachingIsEnabled(true);
  // The 2 goes into the cache, so the assignment still answers 1 and no event is sent.
  EXPECT_EQ(node->count = 2, 1);  // assignment answers the value still held
  EXPECT_TRUE(node->count.hasCachedValue());
  // After this the cache still holds 2, which is what applyCache() stores and announces as the
  // second event.
  node->count = 1;  // the stored value again leaves the held-back one alone
  EXPECT_EQ(recorder->count(), 1u);

  node->applyCache();
  EXPECT_EQ(node->count.get(), 2);
  EXPECT_FALSE(node->count.hasCachedValue());
  EXPECT_EQ(recorder->count(), 2u);

  node->count = 3;
  // Drops the 3 without storing it, so the value is still 2.
  node->clearCache();
  EXPECT_EQ(node->count.get(), 2);
  EXPECT_FALSE(node->count.hasCachedValue());

  // A later value held back replaces the one before it: only the last is applied.
  node->count = 4;
  node->count = 5;
  node->applyCache();
  EXPECT_EQ(node->count.get(), 5);
  EXPECT_EQ(recorder->count(), 3u);
}

// The listeners of the set that applies a held-back value run with caching as it stands:
// what they set is held back, the switch they turn off stays off, and the owner they let
// go is not touched after them.
TEST_F(Properties, ApplyingTheCacheLeavesCachingToTheListeners) {
  struct Meddler : std::enable_shared_from_this<Meddler> {
    std::function<void()> act;
    void hear(std::shared_ptr<vorn::PortableEvent>) {
      // Empties act before running it, so an action that sets the property again is not run a
      // second time by its own event. The temporary keeps the function alive until the call is
      // over.
      if (act) std::exchange(act, nullptr)();
    }
  };
  auto meddler = std::make_shared<Meddler>();
  node->count.addEventListener(AbstractProperty::CHANGE_EVENT,
                               vorn::EventCallback<Meddler>::create(meddler, &Meddler::hear));
  node->setCachingIsEnabled(true);

  node->count = 2;
  // Applying 2 calls the listener while caching is still on, so its 7 is held back: get() answers
  // 2 and a cached value remains.
  meddler->act = [&] { node->count = 7; };
  node->applyCache();
  EXPECT_EQ(node->count.get(), 2);
  EXPECT_TRUE(node->count.hasCachedValue());
  node->clearCache();

  node->count = 3;
  // Caching turned off by the listener must not come back when the apply ends, so the later set to
  // 4 takes effect at once.
  meddler->act = [&] { node->setCachingIsEnabled(false); };
  node->count.applyCache();
  EXPECT_EQ(node->count.get(), 3);
  node->count = 4;
  EXPECT_EQ(node->count.get(), 4);
  EXPECT_FALSE(node->count.hasCachedValue());

  // Owners made apart from their handle's count, so that memory use after the end shows.
  const auto separate = [] {
    // With make_shared the weak handle below would keep the object's memory allocated; with a
    // plain new it is freed with the last owner, where a memory checker can see a late access.
    // This way round create(), initialize() has to be called by hand.
    std::shared_ptr<Node> made(new Node);
    made->initialize();
    made->setDispatchIsEnabled(true);
    made->setCachingIsEnabled(true);
    return made;
  };
  node = separate();
  node->count.addEventListener(AbstractProperty::CHANGE_EVENT,
                               vorn::EventCallback<Meddler>::create(meddler, &Meddler::hear));
  node->count = 5;
  std::weak_ptr<Node> watch = node;
  // The call goes through a reference because the listener empties node while applyCache() is
  // still running. Afterwards the reference dangles and is not used again.
  vorn::Property<int>& count = node->count;
  meddler->act = [&] { node.reset(); };
  count.applyCache();
  EXPECT_TRUE(watch.expired());

  node = separate();
  // Two values are held back, so the owner has more than one property to see to when the listener
  // on the name lets it go.
  node->name = vorn::makeText("held back");
  node->count = 6;
  watch = node;
  meddler->act = [&] { node.reset(); };
  node->name.addEventListener(AbstractProperty::CHANGE_EVENT,
                              vorn::EventCallback<Meddler>::create(meddler, &Meddler::hear));
  // A plain pointer, so that no handle here keeps the owner alive during the call.
  Node* going = node.get();
  going->applyCache();
  EXPECT_TRUE(watch.expired());
}

TEST(PropertyConstruction, InitialValueIsGivenWithoutEventAndCopyTakesTheGivenValue) {
  struct WithDefaults : vorn::BaseModel {
    vorn::Property<Shade> shade{this, Shade::LIGHT};
    vorn::Property<Text> label{this, vorn::makeText("x")};
  };
  auto original = std::make_shared<WithDefaults>();
  EXPECT_TRUE(original->shade.hasOverride());
  EXPECT_EQ(*original->label.get(), "x");
  EXPECT_EQ(original->getProperties().size(), 2u);

  original->setCachingIsEnabled(true);
  original->shade = Shade::DARK;  // held back, not copied
  auto copyOwner = std::make_shared<WithDefaults>();
  // The copy takes the stored LIGHT and not the DARK waiting in the source's cache. It registers
  // with the owner given to it, which makes two members plus one, and being declared after
  // copyOwner it goes before that owner does.
  vorn::Property<Shade> copy(copyOwner.get(), original->shade, original->shade.get());
  EXPECT_EQ(copy.get(), Shade::LIGHT);
  EXPECT_TRUE(copy.hasOverride());
  EXPECT_FALSE(copy.hasCachedValue());
  EXPECT_EQ(copyOwner->getProperties().size(), 3u);
}

TEST(PropertyList, ListsEachModelsMembersInTheOrderTheyCameAndLeft) {
  // An optional property registers when it is emplaced, not where it is declared, so x and y are
  // listed after last.
  struct WithLate : vorn::BaseModel {
    vorn::Property<int> first{this};
    std::optional<vorn::Property<int>> x, y;
    vorn::Property<Text> last{this};
  };
  auto a = std::make_shared<WithLate>();
  auto b = std::make_shared<WithLate>();
  a->x.emplace(a.get());
  a->y.emplace(a.get());
  EXPECT_THAT(a->getProperties(), testing::ElementsAre(&a->first, &a->last, &*a->x, &*a->y));
  a->x.reset();  // one that leaves before those after it
  EXPECT_THAT(a->getProperties(), testing::ElementsAre(&a->first, &a->last, &*a->y));
  // Taking x out of the middle must not disturb y, which has to find its owner as before.
  EXPECT_EQ(a->y->getOwner(), a.get());
  // The other model of the class keeps its own list.
  EXPECT_THAT(b->getProperties(), testing::ElementsAre(&b->first, &b->last));
  EXPECT_EQ(b->last.getOwner(), b.get());
}

// A model of more than 32 KB: its members past that distance find it all the same, pass
// their changes up to it and leave its list when they go.
TEST(PropertyList, MembersFarAboveTheirOwnerFindItAndReachIt) {
  struct Large : vorn::BaseModel {
    vorn::Property<int> near{this};
    std::array<char, 40000> payload{};
    vorn::Property<Text> far{this};
    std::optional<vorn::Property<int>> late;
  };
  // Two models of the class are alive together, so a member that found the wrong owner or list
  // would show up in the other one.
  auto a = std::make_shared<Large>();
  auto b = std::make_shared<Large>();
  a->late.emplace(a.get());
  for (const auto& model : {a, b}) {
    EXPECT_EQ(model->near.getOwner(), model.get());
    EXPECT_EQ(model->far.getOwner(), model.get());
  }
  EXPECT_EQ(a->late->getOwner(), a.get());
  EXPECT_THAT(a->getProperties(), testing::ElementsAre(&a->near, &a->far, &*a->late));

  auto recorder = Recorder::create();
  recorder->listenTo(*a, AbstractProperty::CHANGE_EVENT);
  a->setDispatchIsEnabled(true);
  a->far = vorn::makeText("x");
  a->late->set(3);
  ASSERT_EQ(recorder->count(), 2u);
  // The recorder listens to the owner, but the event still names the member it came from.
  EXPECT_EQ(recorder->heard[0].original, &a->far);
  EXPECT_EQ(recorder->heard[1].original, &*a->late);

  a->late.reset();
  EXPECT_THAT(a->getProperties(), testing::ElementsAre(&a->near, &a->far));
  a.reset();
  EXPECT_THAT(b->getProperties(), testing::ElementsAre(&b->near, &b->far));
  EXPECT_EQ(b->far.getOwner(), b.get());
}

// Owners made through their class's layout, for the cases in which one could take a list
// that is not its own.
struct Inner : vorn::BaseModel {
  vorn::Property<int> a{this};
  vorn::Property<int> b{this};
};
// Makes a complete owner while the outer one is only partly built, between its first and middle
// properties. The inner properties must then enter the inner list, and the outer's later ones must
// still find theirs.
struct MakesInner {
  std::shared_ptr<Inner> inner = std::make_shared<Inner>();
};
// Throws from inside the construction of an Outer, after first, held and middle exist but before
// last does.
struct FailsWhenAsked {
  explicit FailsWhenAsked(bool fail) {
    if (fail) throw std::runtime_error("member refused");
  }
};
// The tag gives each test a class of its own, and with it an unused layout, so the first owner
// really is the first of its class.
template <class Tag>
struct Outer : vorn::BaseModel {
  explicit Outer(bool fail = false) : fails(fail) {}
  vorn::Property<int> first{this};
  MakesInner held;
  vorn::Property<Text> middle{this};
  FailsWhenAsked fails;
  vorn::Property<int> last{this};

  static std::shared_ptr<Outer> create(bool fail = false) {
    // One layout for each Outer<Tag>, shared by all its owners; the language makes its
    // initialisation safe when two threads arrive at once.
    static vorn::ClassLayout layout;
    return makeOfClass(layout, [fail] { return std::make_shared<Outer>(fail); });
  }
};

// Checks the list from both sides: the owner lists its members in declaration order, and each
// member leads back to that owner. The inner model must have kept its own two.
template <class Tag>
void expectListsOwnMembers(const std::shared_ptr<Outer<Tag>>& outer) {
  EXPECT_THAT(outer->getProperties(), testing::ElementsAre(&outer->first, &outer->middle, &outer->last));
  EXPECT_THAT(outer->held.inner->getProperties(), testing::ElementsAre(&outer->held.inner->a, &outer->held.inner->b));
  for (AbstractProperty* property : outer->getProperties()) EXPECT_EQ(property->getOwner(), outer.get());
}

TEST(PropertyList, OwnersMadeThroughTheirClassLayoutListTheirOwnMembers) {
  // Never defined, as it serves only as a template argument.
  struct Tag;
  expectListsOwnMembers(Outer<Tag>::create());  // the first, which teaches the class
  expectListsOwnMembers(Outer<Tag>::create());
  // A construction that fails part-way leaves no layout waiting for the next owner.
  EXPECT_THROW(Outer<Tag>::create(true), std::runtime_error);
  // An Inner made outside makeOfClass is the next owner after the failure and would be the one to
  // pick up anything left over.
  auto plain = std::make_shared<Inner>();
  EXPECT_THAT(plain->getProperties(), testing::ElementsAre(&plain->a, &plain->b));
  expectListsOwnMembers(Outer<Tag>::create());
}

TEST(PropertyList, FirstOwnersOfAClassMadeOnTwoThreadsAtOnceListTheirOwnMembers) {
  struct Tag;
  constexpr int PER_THREAD = 50;
  // Each thread fills a vector of its own, so no lock is needed, and the checks run on this thread
  // after both have been joined.
  std::vector<std::shared_ptr<Outer<Tag>>> made[2];
  {
    std::vector<std::thread> threads;
    for (auto& mine : made)
      threads.emplace_back([&mine] {
        for (int i = 0; i < PER_THREAD; ++i) mine.push_back(Outer<Tag>::create());
      });
    for (auto& thread : threads) thread.join();
  }
  for (const auto& mine : made)
    for (const auto& outer : mine) expectListsOwnMembers(outer);
}

TEST_F(Properties, AssignModelRefusesAModelOfAnotherClass) {
  auto child = Node::create();
  EXPECT_TRUE(node->child.assignModel(child));
  EXPECT_EQ(node->child.get(), child);

  // A refused model leaves the old one in place. A property of int refuses any model, whereas null
  // is accepted and empties the property.
  EXPECT_FALSE(node->child.assignModel(Other::create()));
  EXPECT_EQ(node->child.get(), child);
  EXPECT_FALSE(node->count.assignModel(child));
  EXPECT_TRUE(node->child.assignModel(nullptr));
  EXPECT_EQ(node->child.get(), nullptr);
}

TEST_F(Properties, DescribeTheirValueType) {
  // Texts and models are described by what their handles point to, and an enumeration by its own
  // type, although its events carry an int.
  EXPECT_EQ(node->name.getObjectType(), typeid(std::string));
  EXPECT_EQ(node->child.getObjectType(), typeid(Node));
  EXPECT_EQ(node->shade.getObjectType(), typeid(Shade));
  EXPECT_TRUE(node->child.isPropertyOwnerObjectType());
  EXPECT_FALSE(node->name.isPropertyOwnerObjectType());
  // A vector property answers with the type of its elements; that it is a vector shows only in its
  // kind.
  EXPECT_EQ(node->children.getObjectType(), typeid(Node));
  EXPECT_TRUE(node->children.isPropertyOwnerObjectType());
  EXPECT_EQ(node->children.getKind(), vorn::PropertyType::VECTOR);
  EXPECT_EQ(node->tags.getObjectType(), typeid(std::string));
  EXPECT_EQ(node->count.getKind(), vorn::PropertyType::VALUE);
}

}  // namespace
