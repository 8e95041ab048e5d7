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
  void reserve(std::size_t rows) { byRow_.reserve(rows); }
  void set(const TreeNodeItem& node, float width) {
    const int row = node.getObservationIndex();
    if (row >= 0) {
      const auto at = static_cast<std::size_t>(row);
      if (at >= byRow_.size()) byRow_.resize(at + 1);
      Entry& entry = byRow_[at];
      if (entry.node == nullptr || entry.node == &node) {
        count_ += entry.node == nullptr;
        entry = {&node, width};
        return;
      }
    }
    count_ += apart_.insert_or_assign(&node, width).second;
  }
  /// The node's width, or null when the table holds none for it.
  const float* find(const TreeNodeItem& node) const {
    const int row = node.getObservationIndex();
    if (row >= 0 && static_cast<std::size_t>(row) < byRow_.size() &&
        byRow_[static_cast<std::size_t>(row)].node == &node)
      return &byRow_[static_cast<std::size_t>(row)].width;
    if (const auto found = apart_.find(&node); found != apart_.end()) return &found->second;
    if (!moved_) {
      moved_.emplace();
      for (const Entry& entry : byRow_) {
        if (entry.node != nullptr) moved_->emplace(entry.node, entry.width);
      }
    }
    const auto found = moved_->find(&node);
    return found != moved_->end() ? &found->second : nullptr;
  }
  std::size_t size() const { return count_; }
  /// Calls `visit(node, width)` for each entry.
  template <class Visit>
  void forEach(Visit&& visit) const {
    for (const Entry& entry : byRow_) {
      if (entry.node != nullptr) visit(*entry.node, entry.width);
    }
    for (const auto& [node, width] : apart_) visit(*node, width);
  }

private:
  struct Entry {
    const TreeNodeItem* node = nullptr;
    float width = 0;
  };
  std::vector<Entry> byRow_;
  std::unordered_map<const TreeNodeItem*, float> apart_;
  mutable std::optional<std::unordered_map<const TreeNodeItem*, float>> moved_;
  std::size_t count_ = 0;
};

}  // namespace kro
