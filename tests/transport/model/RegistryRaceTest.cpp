#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "transport/transport.h"

namespace {

// Responses are parsed on connection queues while the main thread reads the registry too,
// so the very first lookups and constructions may come from several threads at once.
TEST(RegistryRace, FirstUseFromManyThreadsBuildsOneRegistry) {
  constexpr int THREADS = 8;
  std::atomic<bool> go{false};
  std::vector<const void*> registries(THREADS);
  std::vector<std::size_t> counts(THREADS);
  std::vector<std::thread> threads;
  for (int i = 0; i < THREADS; ++i)
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      auto model = i % 2 ? transport::ReportMetadata::create() : nullptr;
      auto registry = transport::TransportModelDatabase::getSharedInstance();
      registries[i] = registry.get();
      counts[i] = registry->getModelDefinition(50085, 3).properties.size();
      if (model) model->shortName = vorn::makeText("made on a worker");
    });
  go = true;
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < THREADS; ++i) {
    EXPECT_EQ(registries[i], registries[0]);
    EXPECT_EQ(counts[i], 18u);
  }
  EXPECT_EQ(vorn::ModelDatabase::getModelDatabase(6).get(), registries[0]);
}

}  // namespace
