// What the tree arrangement holds between runs when its host never resets it. Counts every
// allocation of this program, so it is a program of its own.

#include <gtest/gtest.h>

#include <algorithm>

#include "TreeFixtures.h"
#include "support/CountingNew.h"

namespace {

using kro::DecisionTreeArrangement;
using testing_support::ItemTree;

// Two arrangements over one tree in turn, never reset: each run finds every node laid out
// by the other since, so gives each a slot of its own again. What they hold settles after
// the first runs rather than growing with every run.
TEST(ArrangementMemory, TwoArrangementsInTurnWithoutResetHoldWhatTheFirstRunsDid) {
  auto tree = std::make_shared<ItemTree>();
  tree->add(20, 20);
  for (int i = 1; i < 2000; ++i) tree->add(20, 20, (i - 1) / 3);
  DecisionTreeArrangement first(tree), second(tree);
  first.root = second.root = tree->nodes.front();
  // The most held over a stretch of rounds, so that where each table stands in its cycle
  // of growing and dropping what no longer matters is the same in both stretches.
  const auto mostOver = [&](int rounds) {
    long long most = 0;
    for (int round = 0; round < rounds; ++round) {
      first.arrange(false);
      second.arrange(false);
      most = std::max(most, testing_support::liveBytes.load());
    }
    return most;
  };
  mostOver(10);
  const long long early = mostOver(10);
  mostOver(100);
  const long long late = mostOver(10);
  EXPECT_LE(late, early + (4 << 10)) << "early " << early << ", late " << late;
}

}  // namespace
