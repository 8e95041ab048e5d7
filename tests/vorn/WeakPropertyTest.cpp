#include <gtest/gtest.h>

#include "support/TestModels.h"
#include "transport/templates/TransportWeakProperty.h"

namespace {

using testing_support::Node;
using testing_support::Other;
using testing_support::Recorder;

/// A record with weak references, as a folder has its parent.
class Leaf : public vorn::BaseModel {
public:
  static std::shared_ptr<Leaf> create() { return std::make_shared<Leaf>(); }
  transport::TransportWeakProperty<Node> parent{this};
};

struct WeakProperties : testing::Test {
  std::shared_ptr<Leaf> leaf = Leaf::create();
  std::shared_ptr<vorn::NamedObjectMap<vorn::BaseModel>> names = vorn::NamedObjectMap<vorn::BaseModel>::create();
  std::shared_ptr<vorn::AbstractNamedObjectPropertyResolver> resolverFor(const char* name) {
    return leaf->parent.getAbstractNamedObjectResolver(vorn::makeText(name), leaf);
  }
};

TEST_F(WeakProperties, FollowsTheModelWithoutKeepingItAlive) {
  auto node = Node::create();
  leaf->parent = node;
  EXPECT_EQ(leaf->parent.get(), node);
  EXPECT_TRUE(leaf->parent.hasNonNullOverride());
  node.reset();
  EXPECT_EQ(leaf->parent.get(), nullptr);
  EXPECT_FALSE(leaf->parent.hasNonNullOverride());
}

TEST_F(WeakProperties, SetDispatchesNothingAndClearsTheOverrideMarker) {
  leaf->setDispatchIsEnabled(true);
  leaf->setCachingIsEnabled(true);
  auto recorder = Recorder::create();
  recorder->listenTo(leaf->parent);
  recorder->listenTo(*leaf);
  auto node = Node::create();
  leaf->parent.markOverride();
  leaf->parent = node;
  EXPECT_EQ(leaf->parent.get(), node);  // stored at once, even while caching
  EXPECT_FALSE(leaf->parent.isOverrideMarked());
  EXPECT_EQ(recorder->count(), 0u);
}

TEST_F(WeakProperties, AWatchedHolderCountsOnlyAnotherModelAsAReplacement) {
  auto node = Node::create();
  leaf->parent = node;
  leaf->parent.watchHeldModel();
  const auto before = vorn::AbstractProperty::getHeldModelReplacements();
  leaf->parent = node;
  EXPECT_EQ(vorn::AbstractProperty::getHeldModelReplacements(), before);
  leaf->parent = Node::create();
  EXPECT_EQ(vorn::AbstractProperty::getHeldModelReplacements(), before + 1);
  leaf->parent = nullptr;
  EXPECT_EQ(vorn::AbstractProperty::getHeldModelReplacements(), before + 2);
}

TEST_F(WeakProperties, ResolvesANameOnceTheWholeDocumentIsKnown) {
  auto resolver = resolverFor("n1");
  EXPECT_EQ(resolver->getResolvedType(), typeid(Node));
  auto node = Node::create();
  names->addNamedObject("n1", node);

  EXPECT_TRUE(resolver->resolve(names));
  EXPECT_EQ(leaf->parent.get(), node);
  EXPECT_FALSE(leaf->parent.getUnresolvedName());
  EXPECT_TRUE(resolver->resolve(names));
  EXPECT_EQ(leaf->parent.get(), node);
}

TEST_F(WeakProperties, UnresolvableNamesAreRecordedAndChangeNothing) {
  auto kept = Node::create();
  leaf->parent = kept;
  names->addNamedObject("other", Other::create());
  auto dead = Node::create();
  names->addNamedObject("dead", dead);
  dead.reset();

  struct Case {
    const char* name;
    std::shared_ptr<vorn::AbstractNamedObjectMap> map;
  };
  const Case cases[] = {{"missing", names},
                        {"other", names},
                        {"dead", names},
                        {"n1", nullptr},
                        {"n1", std::make_shared<vorn::NamedObjectMap<Node>>()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(resolverFor(c.name)->resolve(c.map));
    ASSERT_TRUE(leaf->parent.getUnresolvedName());
    EXPECT_EQ(*leaf->parent.getUnresolvedName(), c.name);
    EXPECT_EQ(leaf->parent.get(), kept);
  }
}

TEST_F(WeakProperties, ResolverWithoutNameOrRootTouchesNothing) {
  names->addNamedObject("n1", Node::create());
  EXPECT_FALSE(leaf->parent.getAbstractNamedObjectResolver(nullptr, leaf)->resolve(names));
  EXPECT_FALSE(leaf->parent.getAbstractNamedObjectResolver(vorn::makeText(""), leaf)->resolve(names));

  auto notAModel = std::shared_ptr<vorn::PropertyOwner>();
  EXPECT_FALSE(leaf->parent.getAbstractNamedObjectResolver(vorn::makeText("n1"), notAModel)->resolve(names));
  auto orphan = leaf->parent.getAbstractNamedObjectResolver(vorn::makeText("n1"), Node::create());
  EXPECT_FALSE(orphan->resolve(names));  // its root is already gone
  EXPECT_FALSE(leaf->parent.getUnresolvedName());
  EXPECT_FALSE(leaf->parent.get());
}

TEST_F(WeakProperties, AssignModelChecksTheClass) {
  EXPECT_FALSE(leaf->parent.assignModel(Other::create()));
  auto node = Node::create();
  EXPECT_TRUE(leaf->parent.assignModel(node));
  EXPECT_EQ(leaf->parent.get(), node);
}

}  // namespace
