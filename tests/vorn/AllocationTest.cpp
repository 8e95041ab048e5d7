#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "support/TestModels.h"

// g++ sees free() paired with the replaced operator new, which is exactly the point here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// Every allocation of this program passes through here, so that a test can count them.
namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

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

}  // namespace
