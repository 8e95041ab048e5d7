#include "linvora/render/ViewportManager.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "linvora/render/DiagramUtilities.h"
#include "linvora/render/NodeLinkDiagramRenderer.h"

namespace kro {

namespace {
bool hasArea(const Rect& r) { return r.width > 0 && r.height > 0; }
}  // namespace

Rect ViewportManager::getViewportRect() const {
  if (viewportRect) return *viewportRect;
  const auto view = view_.lock();
  return view ? view->getGlobalBounds() : Rect{};
}

Rect ViewportManager::getInsetViewportRect() const {
  Rect v = getViewportRect();
  if (!margins) return v;
  const auto [left, top, right, bottom] = *margins;
  return {v.x + static_cast<float>(left), v.y + static_cast<float>(bottom), v.width - static_cast<float>(left + right),
          v.height - static_cast<float>(bottom + top)};
}

Rect ViewportManager::getContentBounds() const {
  if (contentRect) return *contentRect;
  const auto view = view_.lock();
  return view ? view->getItemManager()->getItemBounds(false) : Rect{};
}

std::array<float, 2> ViewportManager::getMarginOffset(float scale) const {
  if (!margins) return {0, 0};
  return {static_cast<float>((*margins)[0]) / scale, static_cast<float>((*margins)[3]) / scale};
}

float ViewportManager::getMinimumScale() const {
  const auto view = view_.lock();
  if (!view) return 1.0f;
  const Rect v = getInsetViewportRect();
  const Rect b = view->getItemManager()->getItemBounds(false);
  // Without an inset viewport of some area no scale shows anything; the view keeps the
  // largest. Content flat on one axis is fitted on the other; a point, on neither.
  if (!hasArea(v)) return 1.0f;
  float scale = 1.0f;
  if (b.width > 0) scale = std::min(scale, v.width / b.width);
  if (b.height > 0) scale = std::min(scale, v.height / b.height);
  return scale;
}

float ViewportManager::elasticMove(float lo, float hi, float value, float delta, float k) {
  if (!std::isfinite(value) || !std::isfinite(delta) || !std::isfinite(lo) || !std::isfinite(hi)) return value;
  // In double, so that no step of a finite move overflows to infinity; the direction is
  // read from which bound the move crosses, never from a product that may be NaN, so
  // that a range of one point ends as surely as a wide one.
  double at = value, step = delta;
  const double low = lo, high = hi, resistance = k;
  // A return towards the range consumes the overshoot and may then go on in free
  // movement, which at most once more leaves the range; a loop in place of a recursion.
  double result = at;
  while (true) {
    if (step == 0) {
      result = at;
      break;
    }
    double bound, over, rest;
    if (at < low) {
      bound = low, over = at - low, rest = step;
    } else if (at > high) {
      bound = high, over = at - high, rest = step;
    } else {
      const double moved = at + step;
      if (moved >= low && moved <= high) {
        result = moved;
        break;
      }
      bound = moved < low ? low : high, over = 0, rest = moved - bound;
    }
    const double beyond = rest + over * resistance;
    const bool away = bound == low && bound != high ? beyond <= 0 : beyond >= 0;
    if (away || (bound == low && bound == high)) {
      result = bound + beyond / resistance;
      break;
    }
    at = bound;
    step = beyond;
  }
  constexpr double FLOAT_LIMIT = std::numeric_limits<float>::max();
  return static_cast<float>(std::clamp(result, -FLOAT_LIMIT, FLOAT_LIMIT));
}

std::array<float, 2> ViewportManager::anchorRange(float content, float view) const {
  const auto& [wLo, eLo, wHi, eHi] = content > view ? anchorsWhenContentLarger_ : anchorsWhenContentFits_;
  float lo = content * eLo - view * wLo, hi = content * eHi - view * wHi;
  if (lo > hi) std::swap(lo, hi);
  return {lo, hi};
}

void ViewportManager::panBy(float dx, float dy) {
  const Rect v = getInsetViewportRect();
  const Rect c = getContentBounds();
  const float s = scale_;
  const auto [mL, mB] = getMarginOffset(s);
  const auto [loX, hiX] = anchorRange(c.width, v.width / s);
  const auto [loY, hiY] = anchorRange(c.height, v.height / s);
  // However far the finger goes, the content stays within one view of its range, so that
  // the settle brings it back as it does after a small pan.
  const float wv = v.width / s, hv = v.height / s;
  const auto pan = [](float lo, float hi, float at, float delta, float view) {
    const float moved = elasticMove(lo, hi, at, delta, PAN_RESISTANCE);
    return std::isfinite(view) && view > 0 ? std::clamp(moved, lo - view, hi + view) : moved;
  };
  translation_[0] = pan(loX, hiX, translation_[0] - c.x + mL, dx / s, wv) + c.x - mL;
  translation_[1] = pan(loY, hiY, translation_[1] - c.y + mB, dy / s, hv) + c.y - mB;
  applyTransform(false);
}

float ViewportManager::zoomBy(float factor) const {
  const float least = getMinimumScale(), most = getMaximumScale();
  const float scale = elasticMove(least, most, scale_, scale_ * factor - scale_, ZOOM_RESISTANCE);
  return std::clamp(scale, least / ELASTIC_ZOOM_LIMIT, most * ELASTIC_ZOOM_LIMIT);
}

void ViewportManager::fit(int xMode, int yMode, int scaleMode) {
  fitXMode_ = xMode, fitYMode_ = yMode, fitScaleMode_ = scaleMode;
  focusItems_.reset();
  pending_ = Pending::FIT;
  schedulePendingChange();
}

void ViewportManager::fitItems(int xMode, int yMode, int scaleMode,
                               std::shared_ptr<const std::vector<vorn::Text>> ids) {
  fit(xMode, yMode, scaleMode);
  focusItems_ = std::move(ids);
}

void ViewportManager::fitToItems(std::shared_ptr<const std::vector<vorn::Text>> ids) {
  if (view_.expired() || !ids || ids->empty()) return;
  // The standard fit: centred on both axes, scaled to show both, at most 1.0.
  fitItems(1, 1, 3, std::move(ids));
}

void ViewportManager::settle(Point point) {
  pending_ = Pending::SETTLE;
  settlePoint_ = point;
  schedulePendingChange();
}

void ViewportManager::schedulePendingChange() {
  // One display update applies whatever is pending, so one request for it is enough.
  if (changePending_) return;
  changePending_ = true;
  if (auto view = view_.lock()) view->invalidateDisplayList();
}

float ViewportManager::computeFitOffset(int mode, float anchor, float extent, float scale, float viewport,
                                        bool xAxis) const {
  if (viewport <= 0) viewport = xAxis ? getInsetViewportRect().width : getInsetViewportRect().height;
  const float wc = viewport / (scale > 0 ? scale : scale_);
  if (mode == 0) mode = wc <= extent ? 2 : 1;
  const float fallback = mode == 1 ? 0.5f : mode == 3 ? 1.0f : 0.0f;
  if (std::isnan(anchor) || anchor < 0 || anchor > 1) anchor = fallback;
  return anchor * extent - anchor * wc;
}

std::optional<ViewportManager::Transform> ViewportManager::computeFitTransform(const Rect& r, int xMode, int yMode,
                                                                               int scaleMode) const {
  const Rect v = getInsetViewportRect();
  if (v.width <= MINIMUM_FIT_EXTENT || v.height <= MINIMUM_FIT_EXTENT || !hasArea(r)) return std::nullopt;
  const float sx = v.width / r.width, sy = v.height / r.height;
  float s = MAXIMUM_SCALE;
  if (scaleMode == 1) s = std::min(sx, MAXIMUM_SCALE);
  if (scaleMode == 2) s = std::min(sy, MAXIMUM_SCALE);
  if (scaleMode == 3) s = std::min({sx, sy, MAXIMUM_SCALE});
  const auto [mL, mB] = getMarginOffset(s);
  return Transform{computeFitOffset(xMode, NAN, r.width, s, v.width, true) + r.x - mL,
                   computeFitOffset(yMode, NAN, r.height, s, v.height, false) + r.y - mB, s};
}

ViewportManager::Transform ViewportManager::computeSettledTransform() const {
  const float s = scale_;
  const float settled = std::clamp(s, getMinimumScale(), getMaximumScale());
  auto t = translation_;
  // A point off at infinity (a finger reported there), or so far off that the content
  // point under it lies beyond a float, has no content point to keep: the settle goes as
  // without one.
  if (settled != s && std::isfinite(settlePoint_.x) && std::isfinite(settlePoint_.y)) {
    const Rect o = getViewportRect();
    const float qx = settlePoint_.x - o.x, qy = settlePoint_.y - o.y;
    const float kx = qx / s + t[0] - qx / settled, ky = qy / s + t[1] - qy / settled;
    if (std::isfinite(kx) && std::isfinite(ky)) t = {kx, ky};
  }
  const Rect v = getInsetViewportRect();
  const Rect c = getContentBounds();
  const auto [mL, mB] = getMarginOffset(settled);
  const auto [loX, hiX] = anchorRange(c.width, v.width / settled);
  const auto [loY, hiY] = anchorRange(c.height, v.height / settled);
  return {std::clamp(t[0] - c.x + mL, loX, hiX) + c.x - mL, std::clamp(t[1] - c.y + mB, loY, hiY) + c.y - mB, settled};
}

void ViewportManager::applyPendingChange(const vornui::Transition* transition, vornui::CompositeAnimation* animation) {
  std::optional<Transform> next;
  if (pending_ == Pending::FIT) {
    std::optional<Rect> frame;
    if (focusItems_) {
      if (const auto view = view_.lock()) {
        const auto& manager = *view->getItemManager();
        const auto items = manager.getItemsByIds(*focusItems_);
        if (!items.empty()) frame = manager.getBoundsOfItems(items, false);
      }
      focusItems_.reset();
    } else {
      frame = getContentBounds();
    }
    if (frame) next = computeFitTransform(*frame, fitXMode_, fitYMode_, fitScaleMode_);
  } else if (pending_ == Pending::SETTLE) {
    next = computeSettledTransform();
  }
  pending_ = Pending::NONE;
  changePending_ = false;
  if (next) translation_ = {next->tx, next->ty}, scale_ = next->scale;
  const bool animate = transition != nullptr && transition->type == vornui::Transition::VIEW;
  applyTransform(animate);
  if (animate && animation != nullptr && !animationNode_.expired()) {
    animation->addAnimation(vornui::Animation::create(animationNode_));
  }
}

void ViewportManager::fitImmediately(int xMode, int yMode, int scaleMode) {
  if (const auto next = computeFitTransform(getContentBounds(), xMode, yMode, scaleMode)) {
    translation_ = {next->tx, next->ty}, scale_ = next->scale;
  }
  applyTransform(false);
}

plavex::Matrix ViewportManager::getContentToScreenMatrix() const {
  const Rect o = getViewportRect();
  plavex::Matrix m;
  plavex::mtxLoadTranslate(m, o.x, o.y, 0);
  plavex::mtxScaleApply(m, scale_, scale_, 1);
  plavex::mtxTranslateApply(m, -translation_[0], -translation_[1], 0);
  return m;
}

plavex::Matrix ViewportManager::getScreenToContentMatrix() const {
  const Rect o = getViewportRect();
  plavex::Matrix m;
  plavex::mtxLoadTranslate(m, translation_[0], translation_[1], 0);
  plavex::mtxScaleApply(m, 1 / scale_, 1 / scale_, 1);
  plavex::mtxTranslateApply(m, -o.x, -o.y, 0);
  return m;
}

ViewportManager::Point ViewportManager::contentToScreen(Point p) const {
  const auto [x, y] = transformPoint(getContentToScreenMatrix(), p.x, p.y);
  return {x, y};
}

ViewportManager::Point ViewportManager::screenToContent(Point p) const {
  const auto [x, y] = transformPoint(getScreenToContentMatrix(), p.x, p.y);
  return {x, y};
}

void ViewportManager::applyTransform(bool animate) {
  const auto node = animationNode_.lock();
  if (node == nullptr) return;
  const plavex::Matrix m = getContentToScreenMatrix();
  // Screen translations are whole units; one that is not a number is left as it was.
  std::array<float, 3> translation = node->translation;
  for (std::size_t i = 0; i < 3; ++i) {
    if (std::isfinite(m[12 + i])) translation[i] = std::trunc(m[12 + i]);
  }
  const std::array<float, 3> scale{m[0], m[5], m[10]};
  if (animate) {
    node->SetTranslationTo(translation[0], translation[1], translation[2]);
    node->SetScaleTo(scale[0], scale[1], scale[2]);
  } else {
    node->setTransform(translation, scale);
  }
}

void ViewportManager::createAnimationNode(plavex::DisplayListEditor& editor) {
  // The transform of another list may have gone with that list.
  if (hasAnimationNodeIn(editor)) animationNode_.lock()->Unref();
  editor.newAnimationNode()->Ref();
  animationNode_ = editor.getDisplayList()->shareTransform();
}

void ViewportManager::reattachAnimationNode(plavex::DisplayListEditor& editor) {
  if (const auto node = animationNode_.lock()) editor.reattachAnimationNode(node.get());
}

}  // namespace kro
