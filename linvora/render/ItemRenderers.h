#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

#include "linvora/items/Items.h"
#include "plavex/DisplayList.h"

namespace kro {

/// Turns one kind of item into display-list objects. One instance per item type and
/// diagram renderer, registered with its item manager; stateless. The objects belong to
/// the display list.
class NodeLinkDiagramItemRenderer {
public:
  virtual ~NodeLinkDiagramItemRenderer() = default;
  /// The item's object in the main display list; null when nothing is drawn for it (an
  /// item, model or renderer of another class than expected).
  virtual plavex::CVGeometry* createDisplayListNode(const std::shared_ptr<NodeLinkDiagramItem>& item,
                                                    plavex::DisplayListEditor& editor) = 0;
  virtual void updateDisplayListNode(const std::shared_ptr<NodeLinkDiagramItem>& item,
                                     plavex::DisplayListEditor& editor, plavex::CVGeometry* node) = 0;
  /// A simplified object for the overview, at `bounds` when given, its colour blended
  /// towards `color` by `blend` when given.
  virtual plavex::CVGeometry* createOverviewDisplayListNode(const std::shared_ptr<NodeLinkDiagramItem>& item,
                                                            plavex::DisplayListEditor& editor, const Rect* bounds,
                                                            const std::uint32_t* color, float blend) = 0;

  /// The object's grey, moved towards `override` by `factor`.
  static std::uint32_t blendColor(std::uint32_t current, std::uint32_t override, float factor);
};

/// An item renderer that draws one body for both display lists: in the main one without a
/// blend colour (factor 0.8), in the overview blended towards the colour given, if any.
/// It keeps no object up to date: each is complete when made.
class SharedBodyItemRenderer : public NodeLinkDiagramItemRenderer {
public:
  static constexpr float MAIN_BLEND = 0.8f;

  plavex::CVGeometry* createDisplayListNode(const std::shared_ptr<NodeLinkDiagramItem>& item,
                                            plavex::DisplayListEditor& editor) override {
    return drawLink(item, editor, nullptr, MAIN_BLEND);
  }
  void updateDisplayListNode(const std::shared_ptr<NodeLinkDiagramItem>&, plavex::DisplayListEditor&,
                             plavex::CVGeometry*) override {}
  plavex::CVGeometry* createOverviewDisplayListNode(const std::shared_ptr<NodeLinkDiagramItem>& item,
                                                    plavex::DisplayListEditor& editor, const Rect*,
                                                    const std::uint32_t* color, float blend) override {
    return drawLink(item, editor, color, blend);
  }

protected:
  /// The body; null when nothing is drawn for the item.
  virtual plavex::CVGeometry* drawLink(const std::shared_ptr<NodeLinkDiagramItem>& item,
                                       plavex::DisplayListEditor& editor, const std::uint32_t* color, float blend) = 0;
};

/// What an item renderer draws from: the item in its class, its model and its diagram
/// renderer in theirs; false when any of them is missing or of another class.
template <class Item, class Model, class Renderer>
struct ItemParts {
  std::shared_ptr<Item> item;
  std::shared_ptr<Model> model;
  std::shared_ptr<Renderer> renderer;
  explicit operator bool() const { return item && model && renderer; }
};

/// The item as an `Item`, or empty; nodes, tree nodes and links are told by their kind,
/// with no cast, since a full display update asks this of every item.
template <class Item>
std::shared_ptr<Item> itemAs(const std::shared_ptr<NodeLinkDiagramItem>& item) {
  if constexpr (std::is_same_v<Item, TreeNodeItem>) {
    return item && item->isTreeNode() ? std::static_pointer_cast<Item>(item) : nullptr;
  } else if constexpr (std::is_same_v<Item, NodeItem>) {
    return item && item->isNode() ? std::static_pointer_cast<Item>(item) : nullptr;
  } else if constexpr (std::is_same_v<Item, LinkItem>) {
    return item && item->isLink() ? std::static_pointer_cast<Item>(item) : nullptr;
  } else {
    return std::dynamic_pointer_cast<Item>(item);
  }
}

/// `from` as a `To`, as a dynamic cast answers, remembering the last object cast: the
/// items of a pass share one model and one renderer, and the cast would cost more than
/// the rest of what an item renderer asks of them. The object is known by its owner
/// (which the remembered weak pointer keeps from being reused) and its address.
template <class To, class From>
std::shared_ptr<To> castShared(const std::shared_ptr<From>& from) {
  struct Last {
    std::weak_ptr<From> owner;
    const From* object = nullptr;
    To* cast = nullptr;
  };
  thread_local Last last;
  if (!from) return nullptr;
  if (from.get() != last.object || last.owner.owner_before(from) || from.owner_before(last.owner)) {
    last = {from, from.get(), dynamic_cast<To*>(from.get())};
  }
  return last.cast != nullptr ? std::shared_ptr<To>(from, last.cast) : nullptr;
}

template <class Item, class Model, class Renderer>
ItemParts<Item, Model, Renderer> itemPartsOf(const std::shared_ptr<NodeLinkDiagramItem>& item) {
  auto typed = itemAs<Item>(item);
  if (!typed) return {};
  return {typed, castShared<Model>(typed->getModel()), castShared<Renderer>(typed->getRenderer())};
}

/// The item renderer of rectangular items: it also sizes them and moves their objects.
class RectangularItemRenderer : public NodeLinkDiagramItemRenderer {
public:
  /// The item's box relative to its position.
  virtual Rect getPreferredBounds(NodeLinkDiagramItem& item) = 0;
  /// Gives the node the item's bounds; does nothing without a node.
  virtual void applyBounds(const std::shared_ptr<NodeLinkDiagramItem>& item, plavex::DisplayListEditor& editor,
                           plavex::CVGeometry* node) = 0;
};

}  // namespace kro
