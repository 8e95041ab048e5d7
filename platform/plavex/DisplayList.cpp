#include "plavex/DisplayList.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace plavex {

void CVNLDNode::SetSize(float newX, float newY, float newWidth, float newHeight) {
  if (x == newX && y == newY && width == newWidth && height == newHeight) return;
  SetModifiedFlag(true);
  x = newX, y = newY, width = newWidth, height = newHeight;
}

void CVNLDNode::SetLabel(int index, const std::string& text, int) {
  if (index < 0 || index >= LABEL_COUNT) return;
  SetModifiedFlag(true);
  auto& lines = labels[static_cast<std::size_t>(index)];
  lines.clear();
  std::string_view rest(text);
  while (true) {
    const std::size_t end = rest.find('\n');
    lines.push_back(std::make_unique<CVText>(std::string(rest.substr(0, end))));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
}

int CVNLDNode::GetNumLinesForLabel(int index) const {
  if (index < 0 || index >= LABEL_COUNT) return 0;
  return static_cast<int>(labels[static_cast<std::size_t>(index)].size());
}

CVText* CVNLDNode::GetLabelTextObject(int index, int line) {
  if (line < 0 || line >= GetNumLinesForLabel(index)) return nullptr;
  return labels[static_cast<std::size_t>(index)][static_cast<std::size_t>(line)].get();
}

void CVNLDLink::SetThickSpline(CVNLDNode* from, CVNLDNode* to, float start, float end, float width) {
  SetModifiedFlag(true);
  if (from != nullptr) fromNode = from;
  if (to != nullptr) toNode = to;
  thickSpline = true;
  startOffset = start, endOffset = end, thickness = width;
}

void CVAnimate::SetTranslationTo(float x, float y, float z) {
  SetModifiedFlag(true);
  startTranslation = translation;
  targetTranslation = {x, y, z};
}

void CVAnimate::SetScaleTo(float x, float y, float z) {
  SetModifiedFlag(true);
  startScale = scale;
  targetScale = {x, y, z};
}

void CVAnimate::setTransform(std::array<float, 3> newTranslation, std::array<float, 3> newScale) {
  SetModifiedFlag(true);
  translation = startTranslation = targetTranslation = newTranslation;
  scale = startScale = targetScale = newScale;
}

namespace {

/// `fraction` of the way from `from` to `to`, in double and weighted from both ends, so
/// that the ends are met exactly however far apart they are (in float, 1e20 + (1 - 1e20)
/// is 0, not 1).
float between(float from, float to, float fraction) {
  if (fraction <= 0) return from;
  if (fraction >= 1) return to;
  const double t = fraction;
  return static_cast<float>(static_cast<double>(from) * (1 - t) + static_cast<double>(to) * t);
}

}  // namespace

void CVAnimate::setProgress(float fraction) {
  SetModifiedFlag(true);
  for (std::size_t i = 0; i < 3; ++i) {
    translation[i] = between(startTranslation[i], targetTranslation[i], fraction);
    scale[i] = between(startScale[i], targetScale[i], fraction);
  }
}

void DisplayList::clear() {
  nodes_.clear();
  links_.clear();
  objects_.clear();
  transform_ = nullptr;
}

std::array<float, 2> DisplayList::toScreen(float x, float y) const {
  if (transform_ == nullptr) return {x, y};
  return {transform_->translation[0] + x * transform_->scale[0], transform_->translation[1] + y * transform_->scale[1]};
}

CVNLDNode* DisplayList::hitTest(float screenX, float screenY) const {
  for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it) {
    const CVNLDNode& node = **it;
    const auto [x0, y0] = toScreen(node.x, node.y);
    const auto [x1, y1] = toScreen(node.x + node.width, node.y + node.height);
    if (screenX >= x0 && screenX <= x1 && screenY >= y0 && screenY <= y1) return *it;
  }
  return nullptr;
}

namespace {

// Where a link's line starts and ends, in diagram space.
std::array<float, 4> linkEnds(const CVNLDLink& link) {
  const CVNLDNode& from = *link.fromNode;
  const CVNLDNode& to = *link.toNode;
  return {from.x + from.outLink[0], from.y + from.outLink[1], to.x + to.inLink[0], to.y + to.inLink[1]};
}

float distanceToSegment(float px, float py, float x0, float y0, float x1, float y1) {
  const float dx = x1 - x0, dy = y1 - y0;
  const float length2 = dx * dx + dy * dy;
  const float t = length2 > 0 ? std::clamp(((px - x0) * dx + (py - y0) * dy) / length2, 0.0f, 1.0f) : 0.0f;
  return std::hypot(px - (x0 + t * dx), py - (y0 + t * dy));
}

}  // namespace

std::vector<CVSelectionInfoStruct> DisplayList::pick(float screenX, float screenY) const {
  if (const CVNLDNode* node = hitTest(screenX, screenY); node != nullptr) {
    if (node->displayId != 0) return {{node->displayId, 0}};
    return {};
  }
  std::vector<CVSelectionInfoStruct> found;
  for (const CVNLDLink* link : links_) {
    if (link->displayId == 0 || link->fromNode == nullptr || link->toNode == nullptr) continue;
    const auto [x0, y0, x1, y1] = linkEnds(*link);
    const auto [sx0, sy0] = toScreen(x0, y0);
    const auto [sx1, sy1] = toScreen(x1, y1);
    if (distanceToSegment(screenX, screenY, sx0, sy0, sx1, sy1) <= LINK_PICK_TOLERANCE) found.push_back({link->displayId, 0});
  }
  return found;
}

std::optional<CVBounds> DisplayList::getBounds(std::int32_t displayId, std::int32_t) const {
  if (displayId == 0) return std::nullopt;
  const auto box = [this](float x0, float y0, float x1, float y1) {
    const auto [sx0, sy0] = toScreen(x0, y0);
    const auto [sx1, sy1] = toScreen(x1, y1);
    return CVBounds{std::min(sx0, sx1), std::min(sy0, sy1), std::abs(sx1 - sx0), std::abs(sy1 - sy0)};
  };
  for (const CVNLDNode* node : nodes_) {
    if (node->displayId == displayId) return box(node->x, node->y, node->x + node->width, node->y + node->height);
  }
  for (const CVNLDLink* link : links_) {
    if (link->displayId != displayId || link->fromNode == nullptr || link->toNode == nullptr) continue;
    const auto [x0, y0, x1, y1] = linkEnds(*link);
    return box(x0, y0, x1, y1);
  }
  return std::nullopt;
}

namespace {

void appendf(std::string& out, const char* format, auto... values) {
  char buffer[256];
  const int length = std::snprintf(buffer, sizeof buffer, format, values...);
  if (length > 0) out.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof buffer - 1));
}

}  // namespace

std::string DisplayList::dump() const {
  std::string out;
  if (transform_ != nullptr) {
    appendf(out, "transform translate=(%g,%g) scale=%g\n", transform_->translation[0], transform_->translation[1],
            transform_->scale[0]);
  }
  for (const CVNLDLink* link : links_) {
    appendf(out, "link id=%d from=%d to=%d colour=#%08X", link->displayId,
            link->fromNode != nullptr ? link->fromNode->displayId : 0,
            link->toNode != nullptr ? link->toNode->displayId : 0, link->color);
    if (link->thickSpline) {
      appendf(out, " spline start=%g thickness=%g\n", link->startOffset, link->thickness);
    } else {
      appendf(out, " shape=%d width=%g\n", link->shape, link->lineWidth);
    }
  }
  for (const CVNLDNode* node : nodes_) {
    appendf(out, "node id=%d box=(%g,%g,%g,%g) fill=#%08X", node->displayId, node->x, node->y, node->width,
            node->height, node->fillColor);
    if (node->contentShown) out += " bar";
    for (const auto& [color, ratio] : node->contentColors) appendf(out, " #%08X:%g", color, ratio);
    out += '\n';
    for (std::size_t label = 0; label < node->labels.size(); ++label) {
      for (const auto& line : node->labels[label]) {
        out += "  label" + std::to_string(label) + " \"" + line->text + "\"\n";
      }
    }
  }
  return out;
}

std::int32_t DisplayListEditor::generateUniqueDisplayNodeId(std::int32_t count) {
  count = std::max(count, 0);
  if (count <= std::numeric_limits<std::int32_t>::max() - nextId_) {
    const std::int32_t first = nextId_;
    nextId_ += count;
    return first;
  }
  // The ids ran out at the top (a view renumbered at every update for long enough):
  // start again from 1, in the first gap between the ids objects still carry.
  std::vector<std::int32_t> taken;
  taken.reserve(list_->objects_.size());
  for (const auto& object : list_->objects_) {
    if (object->displayId > 0) taken.push_back(object->displayId);
  }
  std::sort(taken.begin(), taken.end());
  std::int64_t first = 1;
  for (const std::int32_t id : taken) {
    if (id - first >= count) break;
    first = std::max<std::int64_t>(first, std::int64_t{id} + 1);
  }
  if (first + count - 1 > std::numeric_limits<std::int32_t>::max()) {
    throw std::length_error("no block of free display ids is left");
  }
  nextId_ = static_cast<std::int32_t>(first + count);
  return static_cast<std::int32_t>(first);
}

CVNLDNode* DisplayListEditor::newNode(float x, float y, float width, float height, int, int) {
  auto node = std::make_unique<CVNLDNode>();
  node->SetSize(x, y, width, height);
  node->fillColor = fill_.color;
  node->opacity = 1.0f - fill_.transparency;
  node->outlineColor = line_.color;
  node->outlineWidth = line_.width;
  node->outlineStyle = line_.style;
  CVNLDNode* raw = node.get();
  list_->nodes_.push_back(raw);
  list_->objects_.push_back(std::move(node));
  return raw;
}

CVNLDLink* DisplayListEditor::newLink(CVNLDNode* from, CVNLDNode* to, int, bool, int) {
  auto link = std::make_unique<CVNLDLink>();
  link->SetLinkNodes(from, to);
  link->color = fill_.color;
  link->secondColor = line_.color;
  link->lineWidth = line_.width;
  CVNLDLink* raw = link.get();
  list_->links_.push_back(raw);
  list_->objects_.push_back(std::move(link));
  return raw;
}

void DisplayListEditor::select(int group, const std::vector<std::int32_t>& ids, const std::vector<float>* weights,
                               bool) {
  auto& selection = list_->selections_[group];
  selection.clear();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    selection.emplace_back(ids[i], weights != nullptr && i < weights->size() ? (*weights)[i] : 1.0f);
  }
}

CVAnimate* DisplayListEditor::newAnimationNode() {
  list_->clear();
  auto node = std::make_unique<CVAnimate>();
  CVAnimate* raw = node.get();
  list_->objects_.push_back(std::move(node));
  list_->transform_ = raw;
  return raw;
}

void DisplayListEditor::finishRebuild() {
  for (auto& object : list_->objects_) object->SetModifiedFlag(false);
}

void mtxLoadTranslate(Matrix& m, float x, float y, float z) {
  m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

void mtxScaleApply(Matrix& m, float x, float y, float z) {
  for (int row = 0; row < 4; ++row) {
    m[static_cast<std::size_t>(row)] *= x;
    m[static_cast<std::size_t>(4 + row)] *= y;
    m[static_cast<std::size_t>(8 + row)] *= z;
  }
}

void mtxTranslateApply(Matrix& m, float x, float y, float z) {
  for (int row = 0; row < 4; ++row) {
    const auto r = static_cast<std::size_t>(row);
    m[12 + r] += m[r] * x + m[4 + r] * y + m[8 + r] * z;
  }
}

void mtxLoadRotateZ(Matrix& m, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  m = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

}  // namespace plavex
