#pragma once

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "kro/render/AbstractRenderer.h"
#include "linvora/Export.h"
#include "plavex/DisplayList.h"
#include "vorn/text/Text.h"
#include "vornui/Animation.h"

namespace kro {

class NodeLinkDiagramRenderer;

/// The pan and zoom of one node-link view: a translation (the content point at the
/// viewport's origin) and a uniform scale, written to one transform node of the display
/// list. Computes fits, elastic pans and zooms and the settle that brings an over-panned
/// or over-zoomed view back into range; never touches the item display objects.
///
/// Owned by its view (a renderer or an overview), which it holds weakly: with the view
/// gone it uses a zero viewport, a minimum scale of 1.0 and schedules nothing. Main
/// thread only.
class LINVORA_EXPORT ViewportManager {
public:
  static constexpr float MAXIMUM_SCALE = 1.0f;
  static constexpr float PAN_RESISTANCE = 4.0f;
  static constexpr float ZOOM_RESISTANCE = 10.0f;
  /// An elastic zoom goes at most this factor beyond the minimum or maximum scale.
  static constexpr float ELASTIC_ZOOM_LIMIT = 2.0f;
  /// A fit gives up on an inset viewport this narrow or low.
  static constexpr float MINIMUM_FIT_EXTENT = 1.0f;

  struct Point {
    float x = NAN, y = NAN;
  };
  struct Transform {
    float tx, ty, scale;
  };
  /// Margins: left, top, right, bottom.
  using Margins = std::array<int, 4>;

  explicit ViewportManager(const std::shared_ptr<NodeLinkDiagramRenderer>& view) : view_(view) {}
  virtual ~ViewportManager() = default;

  void setTranslationX(float x) { translation_[0] = x; }
  void setTranslationY(float y) { translation_[1] = y; }
  void setScale(float scale) { scale_ = scale; }
  std::array<float, 2> getTranslation() const { return translation_; }
  float getScale() const { return scale_; }

  /// Records a fit of all content for the next display update. Axis modes: 0 automatic,
  /// 1 centre, 2 leading edge, 3 trailing edge; scale modes: 1 width, 2 height, 3 both.
  void fit(int xMode, int yMode, int scaleMode);
  /// Records a fit as `fit` does that frames only the items with these ids; ids that name
  /// no item when the fit is carried out are left out, and with none left the fit does
  /// nothing.
  void fitItems(int xMode, int yMode, int scaleMode, std::shared_ptr<const std::vector<vorn::Text>> ids);
  /// The standard fit (centred, both axes, at most 1.0) of the items with these ids;
  /// nothing for no ids or when the view is gone.
  void fitToItems(std::shared_ptr<const std::vector<vorn::Text>> ids);
  /// The items a pending fit frames; empty for all content.
  const std::shared_ptr<const std::vector<vorn::Text>>& getFocusItems() const { return focusItems_; }
  /// Replace the pan range rules (see `anchorRange`) for content that fits the viewport
  /// and content larger than it. Each range is e · eLo - w · wLo to e · eHi - w · wHi for a
  /// content extent e and a viewport extent w, both in content units.
  void setAnchorsWhenContentFits(float eLo, float wLo, float eHi, float wHi) {
    anchorsWhenContentFits_ = {wLo, eLo, wHi, eHi};
  }
  void setAnchorsWhenContentLarger(float eLo, float wLo, float eHi, float wHi) {
    anchorsWhenContentLarger_ = {wLo, eLo, wHi, eHi};
  }
  /// Fits the content now, without animation.
  void fitImmediately(int xMode, int yMode, int scaleMode);
  /// An elastic pan by a screen distance, written at once. However large the distance, the
  /// pan position stays within one viewport extent of its range.
  void panBy(float dx, float dy);
  /// The scale that multiplying the current one by `factor` gives, elastically limited and
  /// never beyond `ELASTIC_ZOOM_LIMIT` times the maximum or below the minimum divided by it.
  float zoomBy(float factor) const;
  /// Records a settle, keeping the screen point fixed when it is a finite one whose
  /// content point a float holds.
  void settle(Point point);
  /// Carries out a pending fit or settle and writes the transform, animated when a view
  /// transition is given (its animation joins `animation`).
  void applyPendingChange(const vornui::Transition* transition, vornui::CompositeAnimation* animation);
  void applyTransform(bool animate);

  void createAnimationNode(plavex::DisplayListEditor& editor);
  void reattachAnimationNode(plavex::DisplayListEditor& editor);
  /// Whether the transform of the last rebuild is that of the list `editor` draws into:
  /// a renderer given a new list since has objects only in the old one.
  bool hasAnimationNodeIn(const plavex::DisplayListEditor& editor) const {
    const auto node = animationNode_.lock();
    return node != nullptr && editor.getDisplayList()->getTransform() == node.get();
  }

  Point contentToScreen(Point p) const;
  Point screenToContent(Point p) const;
  plavex::Matrix getContentToScreenMatrix() const;
  plavex::Matrix getScreenToContentMatrix() const;

  Rect getViewportRect() const;
  Rect getInsetViewportRect() const;
  Rect getContentBounds() const;
  std::array<float, 2> getMarginOffset(float scale) const;
  float getMinimumScale() const;
  float getMaximumScale() const { return MAXIMUM_SCALE; }

  /// Where a value moves by `delta` within [lo, hi] and beyond it at 1/k of the speed; a
  /// return first consumes the overshoot. A value or delta that is not finite leaves the
  /// value as it is; any finite move ends, with a finite value (saturated at the float
  /// range), also in a range of one point.
  static float elasticMove(float lo, float hi, float value, float delta, float resistance);

  /// Set by the owner; none: the view's bounds, the item bounds, no margins.
  std::optional<Rect> viewportRect;
  std::optional<Rect> contentRect;
  std::optional<Margins> margins;

private:
  void schedulePendingChange();
  float computeFitOffset(int mode, float anchor, float extent, float scale, float viewport, bool xAxis) const;
  std::optional<Transform> computeFitTransform(const Rect& r, int xMode, int yMode, int scaleMode) const;
  Transform computeSettledTransform() const;
  std::array<float, 2> anchorRange(float content, float view) const;

  std::weak_ptr<NodeLinkDiagramRenderer> view_;
  // The transform of the last rebuild, which goes with its display list: a renderer given
  // another list, or a list drawn anew, leaves it behind.
  std::weak_ptr<plavex::CVAnimate> animationNode_;
  std::array<float, 2> translation_{0, 0};
  float scale_ = 1.0f;
  enum class Pending { NONE, FIT, SETTLE } pending_ = Pending::NONE;
  bool changePending_ = false;
  int fitXMode_ = 1, fitYMode_ = 1, fitScaleMode_ = 3;
  std::array<float, 4> anchorsWhenContentFits_{0.5f, 0.5f, 0.5f, 0.5f};
  std::array<float, 4> anchorsWhenContentLarger_{0.0f, 0.0f, 1.0f, 1.0f};
  Point settlePoint_;
  std::shared_ptr<const std::vector<vorn::Text>> focusItems_;
};

}  // namespace kro
