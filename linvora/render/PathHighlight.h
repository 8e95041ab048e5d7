#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "linvora/items/Items.h"

namespace kro {

/// The weights of a decision tree's selection highlight: every item of a selected row
/// weighs 1; a selected tree node lights the link into it with 1 and each link above it
/// with the share of that link's thickness its own link accounts for (at most 1), up to
/// the first node selected before it, and the weights of a link add up over the walks
/// that reach it, capped at 1.
///
/// Each walk stops at a link an earlier walk lit, so the whole selection costs the nodes
/// it lights, not selected × depth; the shares the stopped walks would have added above
/// are summed per link in one pass over the lit nodes at `finish`, so the weights are
/// those of walking every path to its end (a thickness of no number makes the weights of
/// the links its walk reaches none, as a sum would). The sum takes each finite share as
/// it is: a link whose walks bring shares of both signs (only negative thicknesses do
/// that) can weigh more than capping each walk's share at 1 would give, since a share
/// above 1 counts in full before the negative ones take from it.
///
/// One object per highlight; main thread only.
class PathHighlight {
public:
  using Thickness = std::function<float(const std::shared_ptr<LinkItem>&)>;

  explicit PathHighlight(Thickness thickness) : thickness_(std::move(thickness)) {}

  /// An item of a selected row, in the order of the selection (rows ascending, then the
  /// item collection's order).
  void select(NodeLinkDiagramItem& item);
  /// The display ids in the order they were first lit, with their weights.
  void finish(std::vector<std::int32_t>& ids, std::vector<float>& weights);

private:
  static constexpr int NONE = -1;
  struct Node {
    std::shared_ptr<LinkItem> link;  // the link into the node; empty until it is lit
    int up = NONE;                   // the node the link comes from, when it is a tree node
    int walker = NONE;               // the node's place in the selection, when selected
    bool lit = false;                // its link was lit by a walk from below
    bool ownLink = false;            // its link was lit as the first of its own walk
    float t0 = 0.0f;                 // the thickness of that link
  };

  // What the walks that reach a link bring it: the sum of their finite thicknesses, how
  // many they are, and how many bring a thickness that is no number or infinite, which
  // a sum would not keep apart from the rest.
  struct Shares {
    double finite = 0.0;
    int walks = 0, noNumber = 0, plusInfinite = 0, minusInfinite = 0;
    static Shares of(float thickness);
    Shares& operator+=(const Shares& other);
    Shares& operator-=(const Shares& other);
    /// The weight they give a link of this divisor, before the cap.
    float over(float divisor) const;
  };

  int indexOf(TreeNodeItem* node);
  void light(std::int32_t id);
  int find(std::vector<int>& sets, int node) const;
  void sumSharesUpwards(std::vector<Shares>& shares) const;

  Thickness thickness_;
  std::vector<Node> nodes_;
  std::unordered_map<const TreeNodeItem*, int> indexByItem_;
  std::vector<int> walkers_;
  std::vector<std::int32_t> order_;
  std::unordered_set<std::int32_t> lit_, selectedIds_;
};

}  // namespace kro
