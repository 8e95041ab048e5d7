#include "linvora/render/OverviewContentRenderer.h"

#include "linvora/render/NodeLinkDiagramRenderer.h"
#include "linvora/render/ViewportManager.h"

namespace kro {

std::shared_ptr<NodeLinkDiagramOverviewContentRenderer> NodeLinkDiagramOverviewContentRenderer::create(
    const std::shared_ptr<NodeLinkDiagramRenderer>& main) {
  return std::make_shared<NodeLinkDiagramOverviewContentRenderer>(main);
}

NodeLinkDiagramOverviewContentRenderer::NodeLinkDiagramOverviewContentRenderer(
    const std::shared_ptr<NodeLinkDiagramRenderer>& main)
    : main_(main), viewportManager_(std::make_shared<ViewportManager>(main)) {
  invalidateProperties();
  invalidateDisplayList();
}

void NodeLinkDiagramOverviewContentRenderer::commitProperties() {
  // A view that shows part of a tree laid out before this overview was made holds no
  // places for what it hides, which its next layout gives: a host that validates the
  // overview first has the view validated here, rather than the overview drawn without
  // those places.
  const auto main = main_.lock();
  if (main && main->isPartialDisplay() && !main->getOverviewPositions() && main->isArrangementInvalid()) {
    main->validateNow();
  }
}

void NodeLinkDiagramOverviewContentRenderer::updateDisplayList(
    const std::shared_ptr<plavex::DisplayListEditor>& editor) {
  const auto main = main_.lock();
  if (!main) return;
  const auto& manager = main->getItemManager();
  const bool partial = main->isPartialDisplay();
  viewportManager_->createAnimationNode(*editor);
  const auto& positions = main->getOverviewPositions();
  const Rect placed = manager->drawOverview(*editor, partial, positions.get(), filterBlendColor_);
  editor->finishRebuild();
  viewportManager_->viewportRect = getGlobalBounds();
  // Laid out for the overview, the nodes stand where it drew them, not where the view's
  // layout or an earlier one left them: the overview frames those places.
  viewportManager_->contentRect = positions ? placed : manager->getItemBounds(partial);
  viewportManager_->fitImmediately(1, 1, 3);
}

}  // namespace kro
