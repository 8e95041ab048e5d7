#pragma once

#include <memory>

#include "kro/model/Region.h"
#include "linvora/Export.h"

namespace kro {

/// A node-link layer of a layout overlay map. It adds nothing of its own: it has no
/// overlay and no renderer model, and answers empty handles for both.
class LINVORA_EXPORT LayoutOverlayMapNodeLinkLayer : public AbstractLayoutOverlayMapLayer {
public:
  static constexpr unsigned WRAPPER_TYPE_ID = 30002;

  std::shared_ptr<Overlay> getOverlay() override { return nullptr; }
  std::shared_ptr<RendererModel> getRendererModel() override { return nullptr; }
  unsigned getWrapperTypeId() const override { return WRAPPER_TYPE_ID; }

  LayoutOverlayMapNodeLinkLayer& operator=(const LayoutOverlayMapNodeLinkLayer& other) {
    AbstractLayoutOverlayMapLayer::operator=(other);
    return *this;
  }

protected:
  LayoutOverlayMapNodeLinkLayer() = default;
  LayoutOverlayMapNodeLinkLayer(const LayoutOverlayMapNodeLinkLayer&) = default;
};

}  // namespace kro
