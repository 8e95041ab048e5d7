#pragma once

#include <cstdint>
#include <memory>

#include "kro/render/AbstractRenderer.h"
#include "linvora/Export.h"

namespace kro {

class NodeLinkDiagramRenderer;
class ViewportManager;

/// Draws the overview of a node-link diagram into the overview's own display list,
/// whatever the main view's pan and zoom: a simplified object for every item of the main
/// renderer whose item renderer draws one (a network's nodes draw none), the whole diagram
/// fitted into the overview's frame. When a decision tree's view shows only part of its
/// tree, the overview draws the whole tree that the view's window lies in, at the places
/// of a layout of its own, leaves out the other trees of a forest and the links to them,
/// and frames only the places it drew. Drawn anew at the first
/// `validateNow` after a display update of the main renderer that changed its items (a
/// data commit, a layout, a moved node) or after its own frame changed; the main view's
/// pan and zoom alone leave it as it is.
///
/// Holds the main renderer weakly; once it is gone the overview draws nothing more, and
/// its list keeps what it last drew. Main thread only.
class LINVORA_EXPORT NodeLinkDiagramOverviewContentRenderer : public AbstractRenderer {
public:
  static std::shared_ptr<NodeLinkDiagramOverviewContentRenderer> create(
      const std::shared_ptr<NodeLinkDiagramRenderer>& main);
  explicit NodeLinkDiagramOverviewContentRenderer(const std::shared_ptr<NodeLinkDiagramRenderer>& main);

  /// The colour that items hidden in the main view are blended towards; a new one is
  /// drawn at the next validation.
  std::uint32_t getFilterBlendColor() const { return filterBlendColor_; }
  void setFilterBlendColor(std::uint32_t color) {
    if (color == filterBlendColor_) return;
    filterBlendColor_ = color;
    invalidateDisplayList();
  }
  const std::shared_ptr<ViewportManager>& getViewportManager() const { return viewportManager_; }

protected:
  /// At the first validation: a main renderer that shows part of a tree and still has to
  /// lay it out for the overview is validated first.
  void commitProperties() override;
  void updateDisplayList(const std::shared_ptr<plavex::DisplayListEditor>& editor) override;

private:
  std::weak_ptr<NodeLinkDiagramRenderer> main_;
  std::shared_ptr<ViewportManager> viewportManager_;
  std::uint32_t filterBlendColor_ = 0xFFFFFFFFu;
};

}  // namespace kro
