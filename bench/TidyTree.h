#pragma once

// The baseline of the layout benchmarks: a plain tidy tree after Buchheim, Jünger and
// Leipert's linear form of Walker's algorithm, over the same item tree and with the same
// reads and writes of items as the decision-tree arrangement (sizes and the thickness of
// each link in, positions and each link's start out), passes written with explicit
// stacks so that chains of a million nodes run. Like the arrangement, it keeps its
// buffers between runs, so that a warm run allocates nothing.

#include <algorithm>
#include <vector>

#include "linvora/items/Items.h"
#include "linvora/layout/Arrangement.h"

namespace bench_support {

class TidyTree {
public:
  float siblingGap = 50.0f, levelGap = 150.0f;

  void layout(kro::TreeNodeItem& root, kro::TreeLayoutHost& host) {
    index(root, host);
    const std::size_t n = nodes_.size();
    prelim_.assign(n, 0), mod_.assign(n, 0), change_.assign(n, 0), shift_.assign(n, 0);
    thread_.assign(n, NONE), ancestor_.resize(n);
    for (std::size_t v = 0; v < n; ++v) ancestor_[v] = static_cast<int>(v);
    // First walk: every node after its descendants (reverse preorder).
    for (std::size_t v = n; v-- > 0;) firstWalk(static_cast<int>(v));
    // Second walk: every node before its descendants.
    modSum_.assign(n, 0);
    for (std::size_t v = 0; v < n; ++v) {
      const int p = parent_[v];
      if (p != NONE) modSum_[v] = modSum_[static_cast<std::size_t>(p)] + mod_[static_cast<std::size_t>(p)];
      const auto size = nodes_[v]->getSize();
      nodes_[v]->setPosition(static_cast<float>(prelim_[v] + modSum_[v]),
                             -static_cast<float>(depth_[v]) * (size.y + levelGap));
      if (links_[v] != nullptr) links_[v]->setStartOffset(thickness_[v] * 0.5f);
    }
  }

private:
  static constexpr int NONE = -1;

  void index(kro::TreeNodeItem& root, kro::TreeLayoutHost& host) {
    nodes_.clear(), parent_.clear(), depth_.clear(), number_.clear(), width_.clear();
    firstChild_.clear(), childCount_.clear(), children_.clear(), links_.clear(), thickness_.clear();
    // Preorder. A node reserves the slots of its children when it is reached; each child
    // fills its own slot when reached in turn, so no table from item to index is needed.
    auto& stack = stack_;
    stack.assign(1, {&root, NONE, 0});
    while (!stack.empty()) {
      const Step step = stack.back();
      stack.pop_back();
      const int v = static_cast<int>(nodes_.size());
      nodes_.push_back(step.node);
      parent_.push_back(step.parent);
      depth_.push_back(step.parent == NONE ? 0 : depth_[static_cast<std::size_t>(step.parent)] + 1);
      width_.push_back(step.node->getSize().x);
      number_.push_back(0);
      // The link from the parent, found as the arrangement finds it: the one link in.
      kro::LinkItem* link = nullptr;
      float thickness = 0.0f;
      if (const auto& input = step.node->getInputPort();
          step.parent != NONE && input && input->getLinks().size() == 1) {
        link = input->getLinks().front().get();
        thickness = host.getLinkThickness(input->getLinks().front());
      }
      links_.push_back(link);
      thickness_.push_back(thickness);
      if (step.parent != NONE) {
        children_[step.slot] = v;
        number_.back() = static_cast<int>(step.slot - firstChild_[static_cast<std::size_t>(step.parent)]);
      }
      const auto& children = step.node->getChildren();
      firstChild_.push_back(children_.size());
      childCount_.push_back(children.size());
      const std::size_t first = children_.size();
      children_.resize(first + children.size(), NONE);
      for (std::size_t i = children.size(); i-- > 0;) stack.push_back({children[i].get(), v, first + i});
    }
  }

  int child(int v, std::size_t i) const { return children_[firstChild_[static_cast<std::size_t>(v)] + i]; }
  std::size_t count(int v) const { return childCount_[static_cast<std::size_t>(v)]; }
  int leftSibling(int v) const {
    const int p = parent_[static_cast<std::size_t>(v)];
    return p == NONE || number_[static_cast<std::size_t>(v)] == 0
               ? NONE
               : child(p, static_cast<std::size_t>(number_[static_cast<std::size_t>(v)]) - 1);
  }
  int leftmostSibling(int v) const {
    const int p = parent_[static_cast<std::size_t>(v)];
    return p == NONE ? v : child(p, 0);
  }
  int nextLeft(int v) const { return count(v) > 0 ? child(v, 0) : thread_[static_cast<std::size_t>(v)]; }
  int nextRight(int v) const { return count(v) > 0 ? child(v, count(v) - 1) : thread_[static_cast<std::size_t>(v)]; }
  double distance(int a, int b) const {
    return (width_[static_cast<std::size_t>(a)] + width_[static_cast<std::size_t>(b)]) * 0.5 + siblingGap;
  }
  double& at(std::vector<double>& values, int v) { return values[static_cast<std::size_t>(v)]; }

  void firstWalk(int v) {
    const int left = leftSibling(v);
    if (count(v) == 0) {
      at(prelim_, v) = left == NONE ? 0.0 : at(prelim_, left) + distance(left, v);
      return;
    }
    int defaultAncestor = child(v, 0);
    for (std::size_t i = 0; i < count(v); ++i) defaultAncestor = apportion(child(v, i), defaultAncestor);
    executeShifts(v);
    const double midpoint = (at(prelim_, child(v, 0)) + at(prelim_, child(v, count(v) - 1))) * 0.5;
    if (left != NONE) {
      at(prelim_, v) = at(prelim_, left) + distance(left, v);
      at(mod_, v) = at(prelim_, v) - midpoint;
    } else {
      at(prelim_, v) = midpoint;
    }
  }

  int apportion(int v, int defaultAncestor) {
    const int w = leftSibling(v);
    if (w == NONE) return defaultAncestor;
    int vip = v, vop = v, vim = w, vom = leftmostSibling(vip);
    double sip = at(mod_, vip), sop = at(mod_, vop), sim = at(mod_, vim), som = at(mod_, vom);
    while (nextRight(vim) != NONE && nextLeft(vip) != NONE) {
      vim = nextRight(vim), vip = nextLeft(vip), vom = nextLeft(vom), vop = nextRight(vop);
      ancestor_[static_cast<std::size_t>(vop)] = v;
      const double shift = (at(prelim_, vim) + sim) - (at(prelim_, vip) + sip) + distance(vim, vip);
      if (shift > 0) {
        moveSubtree(ancestorOf(vim, v, defaultAncestor), v, shift);
        sip += shift, sop += shift;
      }
      sim += at(mod_, vim), sip += at(mod_, vip), som += at(mod_, vom), sop += at(mod_, vop);
    }
    if (nextRight(vim) != NONE && nextRight(vop) == NONE) {
      thread_[static_cast<std::size_t>(vop)] = nextRight(vim);
      at(mod_, vop) += sim - sop;
    }
    if (nextLeft(vip) != NONE && nextLeft(vom) == NONE) {
      thread_[static_cast<std::size_t>(vom)] = nextLeft(vip);
      at(mod_, vom) += sip - som;
      defaultAncestor = v;
    }
    return defaultAncestor;
  }

  int ancestorOf(int vim, int v, int defaultAncestor) const {
    const int a = ancestor_[static_cast<std::size_t>(vim)];
    return parent_[static_cast<std::size_t>(a)] == parent_[static_cast<std::size_t>(v)] ? a : defaultAncestor;
  }

  void moveSubtree(int wm, int wp, double shift) {
    const double subtrees = number_[static_cast<std::size_t>(wp)] - number_[static_cast<std::size_t>(wm)];
    at(change_, wp) -= shift / subtrees;
    at(shift_, wp) += shift;
    at(change_, wm) += shift / subtrees;
    at(prelim_, wp) += shift;
    at(mod_, wp) += shift;
  }

  void executeShifts(int v) {
    double shift = 0, change = 0;
    for (std::size_t i = count(v); i-- > 0;) {
      const int w = child(v, i);
      at(prelim_, w) += shift;
      at(mod_, w) += shift;
      change += at(change_, w);
      shift += at(shift_, w) + change;
    }
  }

  struct Step {
    kro::TreeNodeItem* node;
    int parent;
    std::size_t slot;  // in children_, when the node has a parent
  };

  std::vector<Step> stack_;
  std::vector<kro::TreeNodeItem*> nodes_;
  std::vector<kro::LinkItem*> links_;
  std::vector<float> thickness_;
  std::vector<int> parent_, depth_, number_, thread_, ancestor_, children_;
  std::vector<std::size_t> firstChild_, childCount_;
  std::vector<float> width_;
  std::vector<double> prelim_, mod_, change_, shift_, modSum_;
};

}  // namespace bench_support
