#pragma once

#include <memory>
#include <random>
#include <vector>

#include "linvora/items/ItemArena.h"
#include "linvora/items/Items.h"
#include "linvora/layout/Arrangement.h"
#include "linvora/render/NodeLinkDiagramRenderer.h"

namespace testing_support {

/// Trees of items built directly, without rows or a renderer: each node knows its box,
/// every parent is joined to its children by a link, and the host answers the depth and
/// a thickness per link. The items lie in an arena of their own, as a renderer's do.
struct ItemTree : kro::TreeLayoutHost {
  kro::ItemArena::Holder arena;
  std::vector<std::shared_ptr<kro::TreeNodeItem>> nodes;
  std::vector<std::shared_ptr<kro::LinkItem>> links;
  std::unordered_map<const kro::LinkItem*, float> thickness;
  int depth = 0;

  ~ItemTree() override {
    // Links and ports hold each other until a link is detached; the last link of a port
    // goes first, so that no detach shifts the others.
    for (auto link = links.rbegin(); link != links.rend(); ++link) (*link)->detach();
  }

  int getTreeDepth() const override { return depth; }
  float getLinkThickness(const std::shared_ptr<kro::LinkItem>& link) override {
    const auto found = thickness.find(link.get());
    return found == thickness.end() ? 1.0f : found->second;
  }

  /// A node of the given box, centred on its position; below `parent` when one is given.
  std::shared_ptr<kro::TreeNodeItem> add(float width, float height, int parent = -1) {
    auto node = kro::TreeNodeItem::create(*arena);
    node->setObservationIndex(static_cast<int>(nodes.size()));
    node->setMetrics({-width / 2, -height / 2, width, height});
    if (parent >= 0) {
      const auto& up = nodes[static_cast<std::size_t>(parent)];
      node->setParent(up);
      auto link = kro::LinkItem::create(*arena);
      link->setFromPort(up->getOutputPort());
      link->setToPort(node->getInputPort());
      links.push_back(link);
      node->setDepth(up->getDepth() + 1);
      depth = std::max(depth, node->getDepth());
    } else {
      node->setDepth(0);
    }
    nodes.push_back(node);
    return node;
  }

  /// Each node below a uniformly chosen earlier one; widths and heights are multiples of
  /// 0.5 between 10 and 200.
  static std::shared_ptr<ItemTree> randomRecursive(std::size_t count, std::mt19937& random) {
    auto tree = std::make_shared<ItemTree>();
    std::uniform_int_distribution<int> half(20, 400);
    for (std::size_t i = 0; i < count; ++i) {
      const int parent = i == 0 ? -1 : std::uniform_int_distribution<int>(0, static_cast<int>(i) - 1)(random);
      tree->add(static_cast<float>(half(random)) * 0.5f, static_cast<float>(half(random)) * 0.5f, parent);
    }
    return tree;
  }
};

}  // namespace testing_support
