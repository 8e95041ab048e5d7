#pragma once

/// Event types of the diagram items, for the library's own use: registered when the
/// library loads and not exported.

namespace kro::detail {

/// "NodeLinkDiagramItem::ITEM_MOVE": a rectangular item moved.
[[gnu::visibility("hidden")]] extern const int NODE_LINK_DIAGRAM_ITEM_MOVE;

}  // namespace kro::detail
