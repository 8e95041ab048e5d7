#include "linvora/render/PathHighlight.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kro {

namespace {

// A zero or non-finite thickness divides as 1.0.
float divisor(float thickness) { return std::isfinite(thickness) && thickness != 0.0f ? thickness : 1.0f; }

std::int32_t idOf(const NodeLinkDiagramItem& item) { return static_cast<std::int32_t>(item.getDisplayNodeId()); }

}  // namespace

int PathHighlight::indexOf(TreeNodeItem* node) {
  const auto [at, fresh] = indexByItem_.try_emplace(node, static_cast<int>(nodes_.size()));
  if (fresh) nodes_.emplace_back();
  return at->second;
}

void PathHighlight::light(std::int32_t id) {
  if (lit_.insert(id).second) order_.push_back(id);
}

void PathHighlight::select(NodeLinkDiagramItem& item) {
  light(idOf(item));
  selectedIds_.insert(idOf(item));
  auto* node = dynamic_cast<TreeNodeItem*>(&item);
  if (node == nullptr) return;
  const int start = indexOf(node);
  nodes_[static_cast<std::size_t>(start)].walker = static_cast<int>(walkers_.size());
  walkers_.push_back(start);
  auto link = node->getIncomingLink();
  if (!link) return;
  {
    Node& walker = nodes_[static_cast<std::size_t>(start)];
    walker.link = link;
    walker.ownLink = true;
    walker.t0 = thickness_(link);
  }
  light(idOf(*link));
  // Up the path for the order in which links are first lit. A link lit before was lit
  // by an earlier walk, which went on from it as far as this one would: that walk was
  // stopped only by a node selected before it, which stops this one too.
  int below = start;
  while (true) {
    auto* parent = dynamic_cast<TreeNodeItem*>(link->getFromNode().get());
    if (parent == nullptr) break;
    const int at = indexOf(parent);
    nodes_[static_cast<std::size_t>(below)].up = at;
    Node& up = nodes_[static_cast<std::size_t>(at)];
    if (up.walker != NONE || up.lit) break;
    link = parent->getIncomingLink();
    if (!link) break;
    up.link = link;
    up.lit = true;
    light(idOf(*link));
    below = at;
  }
}

int PathHighlight::find(std::vector<int>& sets, int node) const {
  int top = node;
  while (sets[static_cast<std::size_t>(top)] != top) top = sets[static_cast<std::size_t>(top)];
  while (sets[static_cast<std::size_t>(node)] != top) node = std::exchange(sets[static_cast<std::size_t>(node)], top);
  return top;
}

PathHighlight::Shares PathHighlight::Shares::of(float thickness) {
  Shares shares;
  shares.walks = 1;
  if (std::isnan(thickness)) {
    shares.noNumber = 1;
  } else if (std::isinf(thickness)) {
    (thickness > 0 ? shares.plusInfinite : shares.minusInfinite) = 1;
  } else {
    shares.finite = thickness;
  }
  return shares;
}

PathHighlight::Shares& PathHighlight::Shares::operator+=(const Shares& other) {
  finite += other.finite;
  walks += other.walks, noNumber += other.noNumber;
  plusInfinite += other.plusInfinite, minusInfinite += other.minusInfinite;
  return *this;
}

PathHighlight::Shares& PathHighlight::Shares::operator-=(const Shares& other) {
  finite -= other.finite;
  walks -= other.walks, noNumber -= other.noNumber;
  plusInfinite -= other.plusInfinite, minusInfinite -= other.minusInfinite;
  return *this;
}

float PathHighlight::Shares::over(float divisor) const {
  // Each walk's share is at most 1: a share of no number makes the sum none; an
  // infinite one is 1 when it has the divisor's sign and minus infinity when not.
  if (noNumber > 0) return NAN;
  const int full = divisor > 0 ? plusInfinite : minusInfinite;
  const int against = divisor > 0 ? minusInfinite : plusInfinite;
  if (against > 0) return -INFINITY;
  return static_cast<float>(finite / divisor) + static_cast<float>(full);
}

void PathHighlight::sumSharesUpwards(std::vector<Shares>& shares) const {
  // Children before their parents: a node goes once every node below it has gone.
  std::vector<int> below(nodes_.size(), 0);
  for (const Node& node : nodes_) {
    if (node.up != NONE) ++below[static_cast<std::size_t>(node.up)];
  }
  std::vector<int> ready;
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    if (below[i] == 0) ready.push_back(static_cast<int>(i));
  }
  while (!ready.empty()) {
    const auto node = static_cast<std::size_t>(ready.back());
    ready.pop_back();
    const int up = nodes_[node].up;
    if (up == NONE) continue;
    const auto at = static_cast<std::size_t>(up);
    shares[at] += shares[node];
    if (--below[at] == 0) ready.push_back(up);
  }
}

void PathHighlight::finish(std::vector<std::int32_t>& ids, std::vector<float>& weights) {
  // Where each walk ends: at the first node above its start that was selected before
  // it. Taken from the last walk to the first, the nodes that stop a walk are those
  // still to be taken; every other node is merged into the one above it.
  std::vector<int> sets(nodes_.size());
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    const Node& node = nodes_[i];
    sets[i] = node.walker == NONE && node.up != NONE ? node.up : static_cast<int>(i);
  }
  // A walk adds its thickness from the node above its start and takes it away again
  // at the node it ends at; summed from below, each node then holds the thicknesses of
  // the walks that reach its link.
  std::vector<Shares> shares(nodes_.size());
  for (auto k = static_cast<int>(walkers_.size()) - 1; k >= 0; --k) {
    const int start = walkers_[static_cast<std::size_t>(k)];
    const Node& walker = nodes_[static_cast<std::size_t>(start)];
    if (walker.ownLink && walker.up != NONE) {
      const Shares walk = Shares::of(walker.t0);
      shares[static_cast<std::size_t>(walker.up)] += walk;
      const int end = find(sets, walker.up);
      const int endWalker = nodes_[static_cast<std::size_t>(end)].walker;
      if (endWalker != NONE && endWalker < k) shares[static_cast<std::size_t>(end)] -= walk;
    }
    if (walker.up != NONE) sets[static_cast<std::size_t>(start)] = walker.up;
  }
  sumSharesUpwards(shares);

  std::unordered_map<std::int32_t, float> weightById;
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    const Node& node = nodes_[i];
    if (!node.link || (!node.ownLink && shares[i].walks <= 0)) continue;
    float weight = node.ownLink ? 1.0f : 0.0f;
    if (shares[i].walks > 0) weight += shares[i].over(divisor(thickness_(node.link)));
    weightById[idOf(*node.link)] += weight;
  }
  ids = order_;
  weights.clear();
  weights.reserve(ids.size());
  for (const auto id : ids) weights.push_back(selectedIds_.contains(id) ? 1.0f : std::min(weightById[id], 1.0f));
}

}  // namespace kro
