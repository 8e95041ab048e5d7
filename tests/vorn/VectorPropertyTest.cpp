#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "support/TestModels.h"

namespace {

using testing_support::Node;
using testing_support::Recorder;
using vorn::AbstractMonitoredVector;
using vorn::AbstractProperty;
using vorn::MonitoredVector;
using vorn::PropertyChangeEvent;
using Nodes = MonitoredVector<std::shared_ptr<Node>>;
using NodesHandle = std::shared_ptr<Nodes>;

struct VectorProperties : testing::Test {
  std::shared_ptr<Node> owner = Node::create();
  std::shared_ptr<Recorder> recorder = Recorder::create();
  NodesHandle v = Nodes::create();
  NodesHandle w = Nodes::create();

  void SetUp() override {
    owner->setDispatchIsEnabled(true);
    recorder->listenTo(owner->children, AbstractProperty::CHANGE_EVENT);
  }

  static std::size_t callbacksOn(const Nodes& vector) {
    return vector.getEventListenerCount(AbstractMonitoredVector::VECTOR_CHANGE_EVENT);
  }
  static std::shared_ptr<Node> dispatching() {
    auto node = Node::create();
    node->setDispatchIsEnabled(true);
    return node;
  }
};

TEST_F(VectorProperties, SetMovesTheOneCallbackAndAnnouncesReplacement) {
  owner->children = v;
  owner->children = v;
  EXPECT_EQ(callbacksOn(*v), 1u);
  EXPECT_EQ(recorder->count(), 1u);

  owner->children = w;
  EXPECT_EQ(callbacksOn(*v), 0u);
  EXPECT_EQ(callbacksOn(*w), 1u);
  auto event = recorder->last<PropertyChangeEvent<NodesHandle>>();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->getOldValue(), v);
  EXPECT_EQ(event->getNewValue(), w);

  owner->children = nullptr;
  EXPECT_EQ(callbacksOn(*w), 0u);
  w->push_back(Node::create());
  EXPECT_EQ(recorder->count(), 3u);
}

TEST_F(VectorProperties, EditOfTheHeldVectorIsAChangeOfTheProperty) {
  owner->children = v;
  v->push_back(Node::create());
  v->clear();
  ASSERT_EQ(recorder->count(), 3u);
  auto event = recorder->last<PropertyChangeEvent<NodesHandle>>();
  EXPECT_EQ(event->getOldValue(), v);
  EXPECT_EQ(event->getNewValue(), v);
}

TEST_F(VectorProperties, InitializeAfterSetKeepsOneCallback) {
  owner->children = v;
  owner->children.initialize();
  EXPECT_EQ(callbacksOn(*v), 1u);
  v->push_back(Node::create());
  EXPECT_EQ(recorder->count(), 2u);
}

// While caching, the property keeps hearing the vector it still holds, not the one held
// back: a change of the held-back vector is nobody's yet, and dropping it leaves the
// property listening where it should.
TEST_F(VectorProperties, CachingKeepsTheCallbackOnTheHeldVector) {
  owner->children = v;
  owner->setCachingIsEnabled(true);
  owner->children = w;
  EXPECT_EQ(owner->children.get(), v);
  EXPECT_EQ(callbacksOn(*v), 1u);
  EXPECT_EQ(callbacksOn(*w), 0u);
  w->push_back(Node::create());
  EXPECT_EQ(recorder->count(), 1u);
  v->push_back(Node::create());
  ASSERT_EQ(recorder->count(), 2u);
  EXPECT_EQ(recorder->last<PropertyChangeEvent<NodesHandle>>()->getNewValue(), v);

  owner->clearCache();
  owner->setCachingIsEnabled(false);
  v->push_back(Node::create());
  EXPECT_EQ(recorder->count(), 3u);
  EXPECT_EQ(callbacksOn(*w), 0u);
}

// A set of the vector already held moves the property's callback behind the vector's
// other listeners, caching or not.
TEST_F(VectorProperties, SetOfTheHeldVectorMovesTheCallbackLastCachingOrNot) {
  for (const bool caching : {false, true}) {
    SCOPED_TRACE(caching ? "caching" : "not caching");
    auto held = Nodes::create();
    owner->setCachingIsEnabled(false);
    owner->children = held;
    recorder->listenTo(*held, AbstractMonitoredVector::VECTOR_CHANGE_EVENT);
    owner->setCachingIsEnabled(caching);
    owner->children = held;
    EXPECT_EQ(callbacksOn(*held), 2u);
    const std::size_t before = recorder->count();
    held->push_back(Node::create());
    ASSERT_EQ(recorder->count(), before + 2);
    EXPECT_EQ(recorder->heard[before].current, held.get());
    EXPECT_EQ(recorder->heard[before + 1].current, &owner->children);
  }
}

// Elements that the held vector gains or loses while caching join and leave the change
// tree as at any time; the held-back vector's join once it is stored, once each.
TEST_F(VectorProperties, ElementsJoinTheTreeThroughCachingOnce) {
  auto kept = dispatching(), gained = dispatching();
  v->push_back(kept);
  owner->children = v;
  owner->setCachingIsEnabled(true);
  owner->children = w;
  v->erase(v->begin());
  w->push_back(gained);
  EXPECT_EQ(kept->getHolderCount(), 0u);
  EXPECT_EQ(gained->getHolderCount(), 0u);

  owner->setCachingIsEnabled(false);
  owner->applyCache();
  ASSERT_EQ(owner->children.get(), w);
  EXPECT_EQ(gained->getHolderCount(), 1u);
  w->erase(w->begin());
  EXPECT_EQ(gained->getHolderCount(), 0u);
  const std::size_t heard = recorder->count();
  gained->count = 1;
  kept->count = 1;
  EXPECT_EQ(recorder->count(), heard);
}

// A listener that runs before the property during a change of the held vector and sets
// the property takes the property's listener off, so the property never hears that change:
// what the change removed must leave the change tree all the same, and what it added join
// it when the property keeps the vector.
TEST_F(VectorProperties, ASetDuringAChangeOfTheHeldVectorSettlesItsLinks) {
  struct Setter : std::enable_shared_from_this<Setter> {
    std::function<void()> act;
    void hear(std::shared_ptr<vorn::PortableEvent>) {
      if (auto now = std::exchange(act, nullptr)) now();
    }
  };
  const struct {
    const char* name;
    bool keepsTheVector;
  } cases[] = {{"a new vector", false}, {"the same vector", true}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto held = Nodes::create();
    auto setter = std::make_shared<Setter>();
    held->addEventListener(AbstractMonitoredVector::VECTOR_CHANGE_EVENT,
                           vorn::EventCallback<Setter>::create(setter, &Setter::hear));
    auto leaving = dispatching(), joining = dispatching();
    owner->children = nullptr;
    held->push_back(leaving);
    owner->children = held;
    ASSERT_EQ(leaving->getHolderCount(), 1u);

    setter->act = [&] { owner->children = row.keepsTheVector ? held : w; };
    held->set(0, joining);
    EXPECT_EQ(leaving->getHolderCount(), 0u);
    EXPECT_EQ(joining->getHolderCount(), row.keepsTheVector ? 1u : 0u);
    const std::size_t heard = recorder->count();
    leaving->count = 1;
    EXPECT_EQ(recorder->count(), heard);
    joining->count = 1;
    EXPECT_EQ(recorder->count(), heard + (row.keepsTheVector ? 1 : 0));
  }
}

TEST_F(VectorProperties, SetFromVectorCopiesThePlainVector) {
  auto plain = std::make_shared<std::vector<std::shared_ptr<Node>>>(3, nullptr);
  for (auto& element : *plain) element = Node::create();
  owner->children.setFromVector(plain);
  plain->pop_back();
  ASSERT_TRUE(owner->children.get());
  EXPECT_EQ(owner->children.get()->size(), 3u);
  owner->children.setFromVector(nullptr);
  EXPECT_FALSE(owner->children.get());
}

TEST_F(VectorProperties, TwoPropertiesOnOneVectorKeepTheirOwnCallbacks) {
  auto other = Node::create();
  owner->children = v;
  other->children = v;
  EXPECT_EQ(callbacksOn(*v), 2u);
  other->children = w;
  EXPECT_EQ(callbacksOn(*v), 1u);
}

TEST_F(VectorProperties, DestroyedPropertyLeavesNoCallbackAndTheVectorLives) {
  std::weak_ptr<Nodes> watch = v;
  auto doomed = Node::create();
  doomed->children = v;
  doomed.reset();
  EXPECT_EQ(callbacksOn(*v), 0u);
  EXPECT_FALSE(watch.expired());
}

TEST_F(VectorProperties, StringVectorsHaveNoElementStep) {
  auto tags = MonitoredVector<vorn::Text>::create();
  recorder->listenTo(owner->tags, AbstractProperty::CHANGE_EVENT);
  owner->tags = tags;
  tags->push_back(vorn::makeText("a"));
  tags->set(0, vorn::makeText("b"));
  EXPECT_EQ(recorder->count(), 3u);
}

TEST_F(VectorProperties, VectorsOfEnumerationsAnnounceOnTheirOwnValueType) {
  using Shades = MonitoredVector<testing_support::Shade>;
  using ShadesEvent = PropertyChangeEvent<std::shared_ptr<Shades>>;
  auto shades = Shades::create();
  recorder->listenTo(owner->shades, AbstractProperty::CHANGE_EVENT);
  recorder->heard.clear();
  owner->shades = shades;
  shades->push_back(testing_support::Shade::DARK);
  ASSERT_EQ(recorder->count(), 2u);
  EXPECT_TRUE(std::dynamic_pointer_cast<ShadesEvent>(recorder->heard[0].event));
  auto edit = std::dynamic_pointer_cast<ShadesEvent>(recorder->heard[1].event);
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->getNewValue(), shades);
  EXPECT_FALSE(owner->shades.isPropertyOwnerObjectType());
}

TEST_F(VectorProperties, AssignVectorRefusesAnotherElementType) {
  EXPECT_FALSE(owner->children.assignVector(MonitoredVector<vorn::Text>::create()));
  EXPECT_FALSE(owner->children.get());
  EXPECT_FALSE(owner->count.assignVector(v));
  EXPECT_TRUE(owner->children.assignVector(v));
  EXPECT_EQ(owner->children.get(), v);
  EXPECT_EQ(callbacksOn(*v), 1u);  // stored through set: the property listens
}

TEST_F(VectorProperties, ListenerThatDestroysTheVectorEndsTheEdit) {
  struct Dropper : std::enable_shared_from_this<Dropper> {
    NodesHandle* held = nullptr;
    void hear(std::shared_ptr<vorn::PortableEvent>) { held->reset(); }
  };
  auto dropper = std::make_shared<Dropper>();
  auto vector = Nodes::create();
  vector->push_back(Node::create());
  dropper->held = &vector;
  vector->addEventListener(vorn::EventDispatcher::ALL, vorn::EventCallback<Dropper>::create(dropper, &Dropper::hear));
  Nodes* raw = vector.get();
  raw->erase(raw->begin());  // the vector dies inside its own dispatch; erase must not touch it after
  EXPECT_FALSE(vector);
}

TEST_F(VectorProperties, ListenerThatLetsTheOwnerGoWhileAReaderFillsEndsTheFill) {
  struct Dropper : std::enable_shared_from_this<Dropper> {
    std::shared_ptr<Node>* held = nullptr;
    void hear(std::shared_ptr<vorn::PortableEvent>) { held->reset(); }
  };
  auto dropper = std::make_shared<Dropper>();
  // Made apart from its handle's count, so that memory use after the end shows.
  std::shared_ptr<Node> reading(new Node);
  reading->initialize();
  reading->setDispatchIsEnabled(true);
  dropper->held = &reading;
  reading->children.addEventListener(AbstractProperty::CHANGE_EVENT,
                                     vorn::EventCallback<Dropper>::create(dropper, &Dropper::hear));
  auto element = dispatching();
  auto& children = reading->children;
  children.fill(element);  // the new vector's announcement lets the owner go
  EXPECT_FALSE(reading);
  EXPECT_EQ(element->getHolderCount(), 0u);
}

TEST_F(VectorProperties, ElementRemovedByAnEarlierListenerIsNotLinked) {
  struct Undo : std::enable_shared_from_this<Undo> {
    Nodes* target = nullptr;
    bool done = false;
    void hear(std::shared_ptr<vorn::PortableEvent>) {
      if (done) return;
      done = true;
      target->erase(target->end() - 1);
    }
  };
  auto undo = std::make_shared<Undo>();
  undo->target = v.get();
  v->addEventListener(AbstractMonitoredVector::VECTOR_CHANGE_EVENT,
                      vorn::EventCallback<Undo>::create(undo, &Undo::hear));
  owner->children = v;  // the property's callback comes after the undoing listener

  auto element = dispatching();
  v->push_back(element);
  EXPECT_TRUE(v->empty());
  EXPECT_EQ(element->getHolderCount(), 0u);
}

// An earlier listener of the vector edits it again on hearing an append: the property
// hears that later edit first, and still ends linked to each element as often as the
// vector holds it.
TEST_F(VectorProperties, AnEditByAnEarlierListenerLeavesTheLinksTheVectorHolds) {
  struct Row {
    const char* what;
    std::function<void(Nodes&, const std::shared_ptr<Node>& other)> edit;
    std::size_t elementLinks, otherLinks;
  };
  const std::vector<Row> rows = {
      {"appends the element again", [](Nodes& v, const std::shared_ptr<Node>&) { v.push_back(v[v.size() - 1]); }, 2, 0},
      {"puts another in its place", [](Nodes& v, const std::shared_ptr<Node>& other) { v.set(0, other); }, 0, 1},
      {"puts another before it", [](Nodes& v, const std::shared_ptr<Node>& other) { v.insert(v.begin(), other); }, 1,
       1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto holder = dispatching();
    auto vector = Nodes::create();
    auto element = dispatching(), other = dispatching();
    struct Editor : std::enable_shared_from_this<Editor> {
      std::function<void()> once;
      void hear(std::shared_ptr<vorn::PortableEvent>) {
        if (auto run = std::exchange(once, nullptr)) run();
      }
    };
    auto editor = std::make_shared<Editor>();
    vector->addEventListener(AbstractMonitoredVector::VECTOR_CHANGE_EVENT,
                             vorn::EventCallback<Editor>::create(editor, &Editor::hear));
    holder->children = vector;  // the property's callback comes after the editor's
    editor->once = [&] { row.edit(*vector, other); };
    vector->push_back(element);
    EXPECT_EQ(element->getHolderCount(), row.elementLinks > 0 ? 1u : 0u);
    EXPECT_EQ(other->getHolderCount(), row.otherLinks > 0 ? 1u : 0u);

    // Each copy the vector holds keeps the link until it leaves; then a change stays below.
    auto heard = Recorder::create();
    heard->listenTo(holder->children, AbstractProperty::CHANGE_EVENT);
    for (const auto& node : {element, other}) {
      const std::size_t held = static_cast<std::size_t>(std::count(vector->begin(), vector->end(), node));
      for (std::size_t copy = 0; copy < held; ++copy) {
        heard->heard.clear();
        node->count = node->count.get() + 1;
        EXPECT_EQ(heard->count(), 1u);
        vector->erase(std::find(vector->begin(), vector->end(), node));
      }
      heard->heard.clear();
      node->count = node->count.get() + 1;
      EXPECT_EQ(heard->count(), 0u);
      EXPECT_EQ(node->getHolderCount(), 0u);
    }
  }
}

// --- The change tree ---------------------------------------------------------------

TEST_F(VectorProperties, DeepChangeReachesTheHoldingPropertyWithItsOriginalSource) {
  auto element = dispatching();
  owner->children = v;
  v->push_back(element);
  recorder->heard.clear();

  element->count = 7;
  ASSERT_EQ(recorder->count(), 1u);
  EXPECT_EQ(recorder->heard[0].original, &element->count);
  EXPECT_EQ(recorder->heard[0].current, &owner->children);
  EXPECT_TRUE(recorder->last<PropertyChangeEvent<int>>());

  v->erase(v->begin());
  recorder->heard.clear();
  element->count = 8;
  EXPECT_EQ(recorder->count(), 0u);
}

TEST_F(VectorProperties, AChangeTravelsUpEveryLevelInOrder) {
  // root.children[0] = middle; middle.child = leaf
  auto middle = dispatching();
  auto leaf = dispatching();
  owner->children = v;
  v->push_back(middle);
  middle->child = leaf;

  auto all = Recorder::create();
  all->listenTo(leaf->name);
  all->listenTo(*leaf);
  all->listenTo(middle->child);
  all->listenTo(*middle);
  all->listenTo(owner->children);
  all->listenTo(*owner);

  leaf->name = vorn::makeText("deep");
  std::vector<const vorn::EventDispatcher*> path;
  for (const auto& heard : all->heard) {
    EXPECT_EQ(heard.original, &leaf->name);
    path.push_back(heard.current);
  }
  EXPECT_THAT(
      path, testing::ElementsAre(&leaf->name, leaf.get(), &middle->child, middle.get(), &owner->children, owner.get()));
}

TEST_F(VectorProperties, EachHopIsGatedByItsDispatchSwitch) {
  auto element = dispatching();
  owner->children = v;
  v->push_back(element);
  recorder->heard.clear();

  element->EventDispatcher::setDispatchIsEnabled(false);  // the model, not its properties
  element->count = 1;
  EXPECT_EQ(recorder->count(), 0u);

  element->EventDispatcher::setDispatchIsEnabled(true);
  auto above = Recorder::create();
  above->listenTo(*owner);
  element->count.setDispatchIsEnabled(false);  // the changed property itself
  element->count = 2;
  element->count.setDispatchIsEnabled(true);
  owner->children.setDispatchIsEnabled(false);  // a property that holds the model
  element->count = 3;
  EXPECT_EQ(recorder->count(), 0u);
  EXPECT_EQ(above->count(), 0u);
}

TEST_F(VectorProperties, SilentElementsReplacedWholesaleAreLinkedAndUnlinked) {
  // A silent vector filled before it is stored: the store links what it holds.
  auto element = dispatching();
  v->setDispatchIsEnabled(false);
  v->push_back(element);
  owner->children = v;
  EXPECT_EQ(element->getHolderCount(), 1u);
  recorder->heard.clear();
  element->count = 3;
  EXPECT_EQ(recorder->count(), 1u);

  owner->children = w;
  EXPECT_EQ(element->getHolderCount(), 0u);
}

TEST_F(VectorProperties, FillingAStoredSilentVectorLinksEachElement) {
  // As a reader does: store an empty silent vector, then append to it.
  auto element = dispatching();
  owner->children.fill(element);
  EXPECT_EQ(element->getHolderCount(), 1u);
  EXPECT_FALSE(owner->children.get()->getDispatchIsEnabled());
  recorder->heard.clear();
  element->count = 3;
  EXPECT_EQ(recorder->count(), 1u);

  owner->children = w;
  EXPECT_EQ(element->getHolderCount(), 0u);
}

TEST_F(VectorProperties, FillingWhileCachingFillsTheHeldBackVector) {
  owner->setCachingIsEnabled(true);
  auto first = dispatching(), second = dispatching();
  owner->children.fill(first);
  owner->children.fill(second);
  EXPECT_FALSE(owner->children.get());
  EXPECT_EQ(first->getHolderCount(), 0u);

  owner->setCachingIsEnabled(false);
  owner->applyCache();
  ASSERT_TRUE(owner->children.get());
  EXPECT_THAT(owner->children.get()->elements(), testing::ElementsAre(first, second));
  EXPECT_EQ(first->getHolderCount(), 1u);
  owner->children = w;
  EXPECT_EQ(first->getHolderCount(), 0u);
  EXPECT_EQ(second->getHolderCount(), 0u);
}

TEST_F(VectorProperties, AFilledVectorIsHeardOnceItDispatchesWithItsCallbackFirst) {
  owner->children.fill(dispatching());
  const NodesHandle filled = owner->children.get();
  // Listeners added to the read vector come after the property's own callback.
  recorder->listenTo(*filled, AbstractMonitoredVector::VECTOR_CHANGE_EVENT);
  EXPECT_EQ(callbacksOn(*filled), 2u);
  recorder->heard.clear();

  filled->setDispatchIsEnabled(true);
  auto added = dispatching();
  filled->push_back(added);
  ASSERT_EQ(recorder->count(), 2u);
  EXPECT_EQ(recorder->heard[0].current, &owner->children);
  EXPECT_EQ(recorder->heard[1].current, filled.get());
  EXPECT_EQ(added->getHolderCount(), 1u);
}

// Switched on, a filled vector is heard from its first change, though nobody asked
// after its listeners before.
TEST_F(VectorProperties, AFilledVectorSwitchedOnIsHeardFromItsFirstChange) {
  owner->children.fill(dispatching());
  recorder->heard.clear();
  owner->children.get()->setDispatchIsEnabled(true);
  owner->children.get()->push_back(dispatching());
  EXPECT_EQ(recorder->count(), 1u);
}

TEST_F(VectorProperties, AFilledVectorGivenTheSwitchesOfADispatchingOneIsHeard) {
  owner->children.fill(dispatching());
  Nodes& filled = *owner->children.get();
  filled = *v;
  recorder->heard.clear();
  filled.push_back(dispatching());
  EXPECT_EQ(recorder->count(), 1u);
}

TEST_F(VectorProperties, AFilledVectorLetGoOrOutlivingItsOwnerHearsNothing) {
  owner->children.fill(dispatching());
  const NodesHandle released = owner->children.get();
  owner->children = v;
  EXPECT_EQ(callbacksOn(*released), 0u);

  auto other = Node::create();
  other->children.fill(dispatching());
  const NodesHandle orphan = other->children.get();
  other.reset();
  orphan->setDispatchIsEnabled(true);
  orphan->push_back(dispatching());
  EXPECT_EQ(callbacksOn(*orphan), 0u);

  released->setDispatchIsEnabled(true);
  recorder->heard.clear();
  released->push_back(dispatching());
  EXPECT_EQ(recorder->count(), 0u);
}

TEST_F(VectorProperties, AnElementThatJoinedSilentlyCanLeaveAndComeBack) {
  owner->children = v;
  v->setDispatchIsEnabled(false);
  auto element = dispatching();
  v->push_back(element);  // unheard, so never linked
  v->setDispatchIsEnabled(true);
  v->clear();  // an unlink that finds no link
  v->push_back(element);
  EXPECT_EQ(element->getHolderCount(), 1u);
  recorder->heard.clear();
  element->count = 2;
  EXPECT_EQ(recorder->count(), 1u);
}

TEST_F(VectorProperties, InitializeAfterSetLinksNothingTwice) {
  auto element = dispatching();
  v->push_back(element);
  owner->children = v;
  owner->children.initialize();
  v->clear();
  EXPECT_EQ(element->getHolderCount(), 0u);
  recorder->heard.clear();
  element->count = 1;
  EXPECT_EQ(recorder->count(), 0u);

  auto single = dispatching();
  owner->child = single;
  owner->child.initialize();
  owner->child = nullptr;
  EXPECT_EQ(single->getHolderCount(), 0u);
}

TEST_F(VectorProperties, ElementHeldTwiceStaysLinkedUntilTheLastCopyLeaves) {
  auto element = dispatching();
  owner->children = v;
  v->push_back(element);
  v->push_back(element);
  v->erase(v->begin());
  EXPECT_EQ(element->getHolderCount(), 1u);
  v->set(0, Node::create());
  EXPECT_EQ(element->getHolderCount(), 0u);
}

TEST_F(VectorProperties, EmptyElementsAreSkipped) {
  owner->children = v;
  v->push_back(nullptr);
  v->insert(v->begin(), nullptr);
  v->erase(v->begin());
  v->clear();
  EXPECT_EQ(recorder->count(), 5u);
}

TEST_F(VectorProperties, RegistrationLeftOnASharedElementIsHarmless) {
  auto element = dispatching();
  auto holder = Node::create();
  holder->setDispatchIsEnabled(true);
  holder->children = v;
  v->push_back(element);
  v->setDispatchIsEnabled(false);
  v->clear();  // silent: the holder never hears that the element left
  holder.reset();

  element->count = 4;  // the stale link must not be followed
  EXPECT_EQ(element->getHolderCount(), 0u);
}

TEST(ChangeTree, PropertyThatDiedBeforeItsOwnerIsNeverFollowed) {
  struct Holder : vorn::BaseModel {
    std::optional<vorn::VectorProperty<std::shared_ptr<Node>>> maybe;
  };
  auto holder = std::make_shared<Holder>();
  holder->maybe.emplace(holder.get());
  holder->setDispatchIsEnabled(true);
  auto vector = Nodes::create();
  *holder->maybe = vector;
  auto element = Node::create();
  element->setDispatchIsEnabled(true);
  vector->push_back(element);
  vector->setDispatchIsEnabled(false);
  vector->clear();  // silent: the link from the element stays
  holder->maybe.reset();

  auto recorder = Recorder::create();
  recorder->listenTo(*holder);
  element->count = 1;
  EXPECT_EQ(recorder->count(), 0u);
}

TEST(ChangeTree, ACycleOfModelsPassesEachModelOnce) {
  auto a = Node::create(), b = Node::create();
  a->setDispatchIsEnabled(true);
  b->setDispatchIsEnabled(true);
  a->child = b;
  b->child = a;
  auto recorder = Recorder::create();
  recorder->listenTo(*a);
  a->count = 1;
  EXPECT_EQ(recorder->count(), 1u);  // each model once, however the links turn
  b->child = nullptr;
}

TEST(ChangeTree, ModelReachedTwiceHearsOnce) {
  auto top = Node::create(), leaf = Node::create();
  for (auto* node : {top.get(), leaf.get()}) node->setDispatchIsEnabled(true);
  auto both = Nodes::create();
  top->children = both;
  both->push_back(leaf);
  top->child = leaf;
  auto recorder = Recorder::create();
  recorder->listenTo(*top);
  leaf->count = 1;
  EXPECT_EQ(recorder->count(), 1u);
}

// One model in the lists of three owners: a change reaches every owner still alive,
// whichever of them goes or lets the model go, and in the order they took it.
TEST(ChangeTree, AModelInTheListsOfSeveralOwnersReachesEachLiveOne) {
  auto shared = Node::create();
  shared->setDispatchIsEnabled(true);
  std::vector<std::shared_ptr<Node>> owners;
  std::vector<const vorn::EventDispatcher*> at;
  auto heard = Recorder::create();
  for (int i = 0; i < 3; ++i) {
    auto& owner = owners.emplace_back(Node::create());
    owner->setDispatchIsEnabled(true);
    owner->children = Nodes::create();
    owner->children.get()->push_back(shared);
    heard->listenTo(*owner, AbstractProperty::CHANGE_EVENT);
    at.push_back(owner.get());
  }
  auto reached = [&](int value) {
    heard->heard.clear();
    shared->count = value;
    std::vector<const vorn::EventDispatcher*> sources;
    for (const auto& event : heard->heard) sources.push_back(event.current);
    return sources;
  };
  EXPECT_EQ(shared->getHolderCount(), 3u);
  EXPECT_THAT(reached(1), testing::ElementsAre(at[0], at[1], at[2]));

  owners[0].reset();  // the first owner goes without letting the model go
  EXPECT_THAT(reached(2), testing::ElementsAre(at[1], at[2]));
  EXPECT_EQ(shared->getHolderCount(), 2u);

  owners[1]->children.get()->clear();
  EXPECT_THAT(reached(3), testing::ElementsAre(at[2]));
  EXPECT_EQ(shared->getHolderCount(), 1u);

  // Taken again by the second owner, after the third; then let go and taken again by the
  // third, after the second.
  owners[1]->children.get()->push_back(shared);
  EXPECT_THAT(reached(4), testing::ElementsAre(at[2], at[1]));
  owners[2]->children.get()->clear();
  owners[2]->children.get()->push_back(shared);
  EXPECT_THAT(reached(5), testing::ElementsAre(at[1], at[2]));
  EXPECT_EQ(shared->getHolderCount(), 2u);
}

// The links past a model's first holder share its listener table with its own listeners:
// neither costs the other, whichever comes or goes first.
TEST(ChangeTree, AModelWithListenersOfItsOwnKeepsThemAndItsHolders) {
  auto shared = Node::create();
  shared->setDispatchIsEnabled(true);
  auto own = Recorder::create();
  own->listenTo(*shared, AbstractProperty::CHANGE_EVENT);
  std::vector<std::shared_ptr<Node>> owners;
  auto heard = Recorder::create();
  for (int i = 0; i < 2; ++i) {
    auto& owner = owners.emplace_back(Node::create());
    owner->setDispatchIsEnabled(true);
    owner->children = Nodes::create();
    owner->children.get()->push_back(shared);
    heard->listenTo(*owner, AbstractProperty::CHANGE_EVENT);
  }
  auto change = [&](int value) {
    own->heard.clear();
    heard->heard.clear();
    shared->count = value;
    return std::pair{own->count(), heard->count()};
  };
  EXPECT_EQ(change(1), (std::pair<std::size_t, std::size_t>{1, 2}));

  owners[0]->children.get()->clear();  // down to the first holder alone
  EXPECT_EQ(change(2), (std::pair<std::size_t, std::size_t>{1, 1}));
  owners[0]->children.get()->push_back(shared);
  shared->removeEventListener(vorn::EventDispatcher::ALL, own.get());
  EXPECT_EQ(change(3), (std::pair<std::size_t, std::size_t>{0, 2}));
  EXPECT_EQ(shared->getHolderCount(), 2u);
}

// A model that one vector holds more often than a model's inline count of its first
// holder reaches stays linked to it, beside another holder, until the last time is let go.
TEST(ChangeTree, AModelHeldTensOfThousandsOfTimesByOneVectorStaysLinkedUntilTheLast) {
  constexpr int TIMES = 40000;
  auto shared = Node::create();
  shared->setDispatchIsEnabled(true);
  auto many = Node::create();
  auto early = Node::create();
  auto late = Node::create();
  auto heard = Recorder::create();
  for (const auto& owner : {many, early, late}) {
    owner->setDispatchIsEnabled(true);
    owner->children = Nodes::create();
    heard->listenTo(*owner, AbstractProperty::CHANGE_EVENT);
  }
  auto reached = [&](int value) {
    heard->heard.clear();
    shared->count = value;
    std::vector<const vorn::EventDispatcher*> sources;
    for (const auto& event : heard->heard) sources.push_back(event.current);
    return sources;
  };
  // Linked by `many` first, by `early` while `many` holds it once, by `late` once `many`
  // holds it that often: they hear its changes in that order all the while.
  Nodes& held = *many->children.get();
  held.push_back(shared);
  early->children.get()->push_back(shared);
  for (int i = 1; i < TIMES; ++i) held.push_back(shared);
  late->children.get()->push_back(shared);
  EXPECT_EQ(shared->getHolderCount(), 3u);
  EXPECT_THAT(reached(1), testing::ElementsAre(many.get(), early.get(), late.get()));

  while (held.size() > 1) held.erase(held.end() - 1);
  EXPECT_THAT(reached(2), testing::ElementsAre(many.get(), early.get(), late.get()));
  held.erase(held.begin());
  EXPECT_THAT(reached(3), testing::ElementsAre(early.get(), late.get()));
  EXPECT_EQ(shared->getHolderCount(), 2u);

  // Held that often as its only holder, and let go down to none.
  early->children.get()->clear();
  late->children.get()->clear();
  for (int i = 0; i < TIMES; ++i) held.push_back(shared);
  EXPECT_THAT(reached(4), testing::ElementsAre(many.get()));
  held.clear();
  EXPECT_TRUE(reached(5).empty());
  EXPECT_EQ(shared->getHolderCount(), 0u);
}

TEST(ChangeTree, DeepChainIsWalkedWithoutRecursion) {
  std::vector<std::shared_ptr<Node>> chain(5000);
  for (auto& node : chain) {
    node = Node::create();
    node->setDispatchIsEnabled(true);
  }
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) chain[i]->child = chain[i + 1];
  auto recorder = Recorder::create();
  recorder->listenTo(*chain[chain.size() - 1 - vorn::PropertyOwner::MAX_TREE_DEPTH]);
  auto beyond = Recorder::create();
  beyond->listenTo(*chain[chain.size() - 2 - vorn::PropertyOwner::MAX_TREE_DEPTH]);

  chain.back()->count = 1;
  EXPECT_EQ(recorder->count(), 1u);
  EXPECT_EQ(beyond->count(), 0u);
}

/// A model that copies its vector property onto the copy, as diagram models do.
class Holder : public vorn::BaseModel {
public:
  static std::shared_ptr<Holder> create() { return initialized(std::make_shared<Holder>()); }
  static std::shared_ptr<Holder> copyOf(const Holder& source) { return initialized(std::make_shared<Holder>(source)); }
  Holder() = default;
  Holder(const Holder& other) : vorn::BaseModel(other), items(this, other.items, other.items.get()) {}

  vorn::VectorProperty<std::shared_ptr<Node>> items{this};

private:
  static std::shared_ptr<Holder> initialized(std::shared_ptr<Holder> holder) {
    holder->initialize();
    return holder;
  }
};

TEST(VectorPropertyCopy, CopyOntoANewOwnerSharesTheVectorAndItsBits) {
  auto source = Holder::create();
  auto untouched = Holder::copyOf(*source);
  EXPECT_FALSE(untouched->items.hasOverride());
  EXPECT_FALSE(untouched->items.get());

  source->items = Nodes::create();
  auto copy = Holder::copyOf(*source);
  EXPECT_EQ(copy->items.get(), source->items.get());
  EXPECT_TRUE(copy->items.hasOverride());
  EXPECT_EQ(copy->items.getKind(), vorn::PropertyType::VECTOR);

  auto sourceHeard = Recorder::create(), copyHeard = Recorder::create();
  sourceHeard->listenTo(*source, AbstractProperty::CHANGE_EVENT);
  copyHeard->listenTo(*copy, AbstractProperty::CHANGE_EVENT);
  copy->items.get()->push_back(Node::create());
  EXPECT_EQ(sourceHeard->count(), 1u);
  EXPECT_EQ(copyHeard->count(), 1u);
}

}  // namespace
