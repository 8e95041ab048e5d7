#pragma once

#include <cstddef>
#include <optional>
#include <unordered_map>
#include <vector>

#include "linvora/items/Items.h"

namespace kro {

/// The width of the curved link into each node of a decision tree, looked up once per
/// link at every display update: held at the node's row, where the node stands unless a
/// commit moved it to another row since; a node of no row, and one that shares its row
/// with another, in a table apart. A look-up that finds another node at the row reads a
/// table of every entry, made at the first such miss.
class CurvedLinkWidths {
public:
  /// Room for nodes of rows below `rows`.
  void reserve(std::size_t rows) {
    nodes_.reserve(rows);
    widths_.reserve(rows);
  }
  void set(const TreeNodeItem& node, float width) {
    const int row = node.getObservationIndex();
    if (row >= 0) {
      const auto at = static_cast<std::size_t>(row);
      if (at >= nodes_.size()) {
        // The widths first: every row that `nodes_` holds has its width, also when the
        // second growth fails.
        if (widths_.size() < at + 1) widths_.resize(at + 1, 0.0f);
        nodes_.resize(at + 1, nullptr);
      }
      if (nodes_[at] == nullptr || nodes_[at] == &node) {
        count_ += nodes_[at] == nullptr;
        nodes_[at] = &node;
        widths_[at] = width;
        return;
      }
    }
    count_ += apart_.insert_or_assign(&node, width).second;
  }
  /// The node's width, or null when the table holds none for it.
  const float* find(const TreeNodeItem& node) const {
    const int row = node.getObservationIndex();
    if (row >= 0 && static_cast<std::size_t>(row) < nodes_.size() && nodes_[static_cast<std::size_t>(row)] == &node)
      return &widths_[static_cast<std::size_t>(row)];
    if (const auto found = apart_.find(&node); found != apart_.end()) return &found->second;
    if (!moved_) {
      moved_.emplace();
      for (std::size_t i = 0; i < nodes_.size(); ++i) {
        if (nodes_[i] != nullptr) moved_->emplace(nodes_[i], widths_[i]);
      }
    }
    const auto found = moved_->find(&node);
    return found != moved_->end() ? &found->second : nullptr;
  }
  std::size_t size() const { return count_; }
  /// Calls `visit(node, width)` for each entry.
  template <class Visit>
  void forEach(Visit&& visit) const {
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      if (nodes_[i] != nullptr) visit(*nodes_[i], widths_[i]);
    }
    for (const auto& [node, width] : apart_) visit(*node, width);
  }

private:
  // The node and its width at each row, apart, so that a row costs 12 bytes rather than
  // the 16 of a pair padded to the pointer's alignment.
  std::vector<const TreeNodeItem*> nodes_;
  std::vector<float> widths_;
  std::unordered_map<const TreeNodeItem*, float> apart_;
  mutable std::optional<std::unordered_map<const TreeNodeItem*, float>> moved_;
  std::size_t count_ = 0;
};

}  // namespace kro
