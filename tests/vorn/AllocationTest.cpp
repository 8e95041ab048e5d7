#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "support/TestModels.h"
#include "vorn/model/ModelArena.h"

// g++ sees free() paired with the replaced operator new, which is exactly the point here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// Every allocation of this program passes through here, so that a test can count them.
namespace {
std::atomic<long> allocations{0};
// A block a test watches, and whether it has been given back.
std::atomic<const void*> watched{nullptr};
std::atomic<bool> watchedFreed{false};

void release(void* p) {
  if (p != nullptr && p == watched.load()) watchedFreed = true;
  std::free(p);
}
}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }

namespace {

using testing_support::Node;

long allocationsDuring(const std::function<void()>& work) {
  long before = allocations.load();
  work();
  return allocations.load() - before;
}

TEST(SilentModels, SetAndPushBackAllocateNothingWhileDispatchIsOff) {
  auto node = Node::create();
  node->setDispatchIsEnabled(false);
  auto text = vorn::makeText("value");
  auto child = Node::create();
  auto vector = vorn::MonitoredVector<std::shared_ptr<Node>>::create();
  vector->setDispatchIsEnabled(false);
  vector->reserve(1000);
  node->children = vector;

  long counted = allocationsDuring([&] {
    for (int i = 0; i < 1000; ++i) {
      node->count = i;
      node->weight = i * 0.5;
      node->shade = (i % 2) ? testing_support::Shade::DARK : testing_support::Shade::LIGHT;
      node->name = text;
      node->child = (i % 2) ? child : nullptr;
      vector->push_back(child);
    }
  });
  EXPECT_EQ(counted, 0);
}

TEST(DispatchingModels, AnEffectiveSetAllocatesItsEventAndNothingElse) {
  auto node = Node::create();
  node->setDispatchIsEnabled(true);
  long counted = allocationsDuring([&] {
    for (int i = 0; i < 100; ++i) node->count = i + 1;
  });
  EXPECT_EQ(counted, 100);
}

TEST(DispatchingModels, AChangeWalkingUpItsHoldersAllocatesItsEventAndNothingElse) {
  auto leaf = Node::create();
  auto middle = Node::create();
  auto top = Node::create();
  middle->child = leaf;
  top->child = middle;
  long counted = allocationsDuring([&] {
    for (int i = 0; i < 100; ++i) leaf->count = i + 1;
  });
  EXPECT_EQ(counted, 100);
}

/// Watches the block of an arena that `kind`'s next object of `bytes` goes to.
const vorn::detail::ArenaBlock* watchBlock(vorn::ModelArena& arena, int kind, std::size_t bytes) {
  const vorn::detail::ArenaBlock* block = arena.blockFor(kind, bytes);
  watched = block;
  watchedFreed = false;
  return block;
}

TEST(ModelArenas, ABlockGoesWithTheLastOfItsObjectsAndNotBefore) {
  constexpr int KIND = 1;
  constexpr std::size_t ROOM = sizeof(long) + 64;
  {
    // Objects let go while the arena still makes objects in their block leave it there.
    vorn::ModelArena arena;
    const auto* block = watchBlock(arena, KIND, ROOM);
    auto first = vorn::makeInArena<long>(arena, KIND, 1);
    ASSERT_TRUE(block->holds(first.get()));
    first.reset();
    EXPECT_FALSE(watchedFreed);
    auto second = vorn::makeInArena<long>(arena, KIND, 2);
    auto third = vorn::makeInArena<long>(arena, KIND, 3);
    ASSERT_TRUE(block->holds(second.get()) && block->holds(third.get()));
    // The objects outlive the arena, and the block lives until the last of them goes.
    arena.close();
    EXPECT_FALSE(watchedFreed);
    third.reset();
    EXPECT_FALSE(watchedFreed);
    EXPECT_EQ(*second, 2);
    second.reset();
    EXPECT_TRUE(watchedFreed);
  }
  {
    // A block whose objects have all gone goes with its arena.
    vorn::ModelArena arena;
    watchBlock(arena, KIND, ROOM);
    vorn::makeInArena<long>(arena, KIND, 1).reset();
    EXPECT_FALSE(watchedFreed);
    arena.close();
    EXPECT_TRUE(watchedFreed);
  }
  {
    // A full block is given up for a larger one and goes with the last of its objects.
    vorn::ModelArena arena;
    const auto* block = watchBlock(arena, KIND, ROOM);
    std::vector<std::shared_ptr<long>> made;
    while (made.empty() || block->holds(made.back().get())) made.push_back(vorn::makeInArena<long>(arena, KIND, 0));
    const std::shared_ptr<long> later = made.back();
    made.pop_back();
    EXPECT_FALSE(watchedFreed);
    made.clear();
    EXPECT_TRUE(watchedFreed);
    EXPECT_EQ(*later, 0);
  }
  watched = nullptr;
}

}  // namespace
