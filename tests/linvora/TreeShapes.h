#pragma once

// The tree shapes the layout tests and benchmarks run on, as parent indexes in preorder-friendly
// order (every parent before its children), and the item trees built from them.

#include <cstddef>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "TreeFixtures.h"

namespace testing_support {

enum class Shape { CompleteBinary, TenAry, Star, Chain, Caterpillar, RandomRecursive, DecisionTree };

inline const char* nameOf(Shape shape) {
  switch (shape) {
    case Shape::CompleteBinary:
      return "binary";
    case Shape::TenAry:
      return "10-ary";
    case Shape::Star:
      return "star";
    case Shape::Chain:
      return "chain";
    case Shape::Caterpillar:
      return "caterpillar";
    case Shape::RandomRecursive:
      return "random";
    case Shape::DecisionTree:
      return "decision";
  }
  return "?";
}

/// Parent of each node (-1 for the root), every parent before its children.
inline std::vector<int> parentsOf(Shape shape, std::size_t count) {
  std::vector<int> parents(count, -1);
  std::mt19937 random(static_cast<unsigned>(count) * 31 + static_cast<unsigned>(shape));
  switch (shape) {
    case Shape::CompleteBinary:
      for (std::size_t i = 1; i < count; ++i) parents[i] = static_cast<int>((i - 1) / 2);
      break;
    case Shape::TenAry:
      for (std::size_t i = 1; i < count; ++i) parents[i] = static_cast<int>((i - 1) / 10);
      break;
    case Shape::Star:
      for (std::size_t i = 1; i < count; ++i) parents[i] = 0;
      break;
    case Shape::Chain:
      for (std::size_t i = 1; i < count; ++i) parents[i] = static_cast<int>(i) - 1;
      break;
    case Shape::Caterpillar:
      // A spine of half the nodes, each spine node with one leaf.
      for (std::size_t i = 1; i < count; ++i)
        parents[i] = i % 2 == 1 ? static_cast<int>(i) - 1 : static_cast<int>(i) - 2;
      break;
    case Shape::RandomRecursive:
      for (std::size_t i = 1; i < count; ++i)
        parents[i] = std::uniform_int_distribution<int>(0, static_cast<int>(i) - 1)(random);
      break;
    case Shape::DecisionTree: {
      // Splits of 2 to 5 children, breadth first, no deeper than 30 rows; a node splits
      // with a chance that keeps the tree bushy near the root and sparse lower down.
      std::vector<int> depth(count, 0);
      std::vector<std::size_t> open{0};
      std::size_t next = 1, head = 0;
      while (next < count) {
        if (head == open.size()) open.push_back(std::uniform_int_distribution<std::size_t>(0, next - 1)(random));
        const std::size_t node = open[head++];
        if (depth[node] >= 30) continue;
        const int children = std::uniform_int_distribution<int>(2, 5)(random);
        for (int c = 0; c < children && next < count; ++c, ++next) {
          parents[next] = static_cast<int>(node);
          depth[next] = depth[node] + 1;
          if (std::bernoulli_distribution(0.45)(random)) open.push_back(next);
        }
      }
      break;
    }
  }
  return parents;
}

/// An item tree of the shape, with 150 x 150 nodes.
inline std::shared_ptr<ItemTree> itemTreeOf(Shape shape, std::size_t count) {
  auto tree = std::make_shared<ItemTree>();
  tree->nodes.reserve(count);
  tree->links.reserve(count);
  for (const int parent : parentsOf(shape, count)) tree->add(150, 150, parent);
  return tree;
}

}  // namespace testing_support
