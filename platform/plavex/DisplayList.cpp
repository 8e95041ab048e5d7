#include "plavex/DisplayList.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace plavex {

namespace {
const std::shared_ptr<const std::string>& defaultFontName() {
  static const auto name = std::make_shared<const std::string>("Sans");
  return name;
}
}  // namespace

FontName::FontName() : name_(defaultFontName()) {}

FontName::FontName(std::shared_ptr<const std::string> name) : name_(name ? std::move(name) : defaultFontName()) {}

void CVGeometry::notePlaceChange() {
  if (list_ != nullptr) list_->notePlaceChange(*this);
}

void CVNLDNode::SetSize(float newX, float newY, float newWidth, float newHeight) {
  if (x == newX && y == newY && width == newWidth && height == newHeight) return;
  SetModifiedFlag(true);
  x = newX, y = newY, width = newWidth, height = newHeight;
  notePlaceChange();
}

void CVNLDNode::SetInLinkConnectionPoint(float newX, float newY) {
  inLink = {newX, newY};
  notePlaceChange();
}

void CVNLDNode::SetOutLinkConnectionPoint(float newX, float newY) {
  outLink = {newX, newY};
  notePlaceChange();
}

void NodeLabels::set(std::size_t label, std::string_view text) {
  if (label >= COUNT) return;
  // A text read from one of this node's own lines is copied first: the lines move within
  // the buffer, or to a new one, as the label is set.
  std::string own;
  const auto within = [&](const CVText& line) {
    return !text.empty() && std::less_equal<>()(line.text.data(), text.data()) &&
           std::less<>()(text.data(), line.text.data() + line.text.size());
  };
  if (std::any_of(lines_.begin(), lines_.end(), within)) {
    own.assign(text);
    text = own;
  }
  const auto first = static_cast<std::ptrdiff_t>(starts_[label]);
  const auto old = static_cast<std::ptrdiff_t>(starts_[label + 1]) - first;
  const auto count = static_cast<std::ptrdiff_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  lines_.erase(lines_.begin() + first, lines_.begin() + first + old);
  if (lines_.capacity() < lines_.size() + static_cast<std::size_t>(count))
    lines_.reserve(std::max(lines_.size() + static_cast<std::size_t>(count), 2 * lines_.capacity()));
  // Each line is made in its place; the lines of the labels after this one move up.
  for (std::ptrdiff_t line = 0; line < count; ++line) {
    const std::size_t end = text.find('\n');
    lines_.emplace(lines_.begin() + first + line, std::string(text.substr(0, end)));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  for (std::size_t i = label + 1; i <= COUNT; ++i)
    starts_[i] = static_cast<std::uint32_t>(static_cast<std::ptrdiff_t>(starts_[i]) + count - old);
}

void CVNLDNode::SetLabel(int index, const std::string& text, int) {
  if (index < 0 || index >= LABEL_COUNT) return;
  SetModifiedFlag(true);
  labels.set(static_cast<std::size_t>(index), text);
}

int CVNLDNode::GetNumLinesForLabel(int index) const {
  if (index < 0 || index >= LABEL_COUNT) return 0;
  return static_cast<int>(labels[static_cast<std::size_t>(index)].size());
}

CVText* CVNLDNode::GetLabelTextObject(int index, int line) {
  if (line < 0 || line >= GetNumLinesForLabel(index)) return nullptr;
  return &labels[static_cast<std::size_t>(index)][static_cast<std::size_t>(line)];
}

void CVNLDLink::SetLinkNodes(CVNLDNode* from, CVNLDNode* to) {
  fromNode = from, toNode = to;
  notePlaceChange();
}

void CVNLDLink::SetThickSpline(CVNLDNode* from, CVNLDNode* to, float start, float end, float width) {
  SetModifiedFlag(true);
  if (from != nullptr) fromNode = from;
  if (to != nullptr) toNode = to;
  if (from != nullptr || to != nullptr) notePlaceChange();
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

template <class Visit>
void DisplayList::forEachObject(Visit&& visit) {
  if (transformObject_) visit(static_cast<CVGeometry&>(*transformObject_));
  for (std::size_t i = 0; i < linkBlocks_.size(); ++i) visit(static_cast<CVGeometry&>(linkBlocks_.at(i)));
  for (std::size_t i = 0; i < nodeBlocks_.size(); ++i) visit(static_cast<CVGeometry&>(nodeBlocks_.at(i)));
}

void DisplayList::clear() {
  dropPickIndex();
  nodes_.clear();
  links_.clear();
  nodeBlocks_.clear();
  linkBlocks_.clear();
  transformObject_.reset();
  idBlocks_.clear();
  transform_ = nullptr;
}

std::array<float, 2> DisplayList::toScreen(float x, float y) const {
  if (transform_ == nullptr) return {x, y};
  return {transform_->translation[0] + x * transform_->scale[0], transform_->translation[1] + y * transform_->scale[1]};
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
    appendf(out, "link id=%d from=%d to=%d colour=#%08X", std::int32_t{link->displayId},
            link->fromNode != nullptr ? std::int32_t{link->fromNode->displayId} : 0,
            link->toNode != nullptr ? std::int32_t{link->toNode->displayId} : 0, link->color);
    if (link->thickSpline) {
      appendf(out, " spline start=%g thickness=%g\n", link->startOffset, link->thickness);
    } else {
      appendf(out, " shape=%d width=%g\n", link->shape, link->lineWidth);
    }
  }
  for (const CVNLDNode* node : nodes_) {
    appendf(out, "node id=%d box=(%g,%g,%g,%g) fill=#%08X", std::int32_t{node->displayId}, node->x, node->y,
            node->width, node->height, node->fillColor);
    if (node->contentShown) out += " bar";
    for (const auto& [color, ratio] : node->contentColors) appendf(out, " #%08X:%g", color, ratio);
    out += '\n';
    for (std::size_t label = 0; label < node->labels.size(); ++label) {
      for (const CVText& line : node->labels[label]) {
        out += "  label" + std::to_string(label) + " \"" + line.text + "\"\n";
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
  taken.reserve(list_->nodes_.size() + list_->links_.size() + 1);
  list_->forEachObject([&](const CVGeometry& object) {
    if (object.displayId > 0) taken.push_back(object.displayId);
  });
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

void DisplayListEditor::numberInBlock(CVGeometry& object, std::int32_t id) {
  if (list_->idBlocks_.empty()) beginIdBlock();
  DisplayIdBlock& block = list_->idBlocks_.back();
  DisplayId& held = object.displayId;
  // An object of another list, whose blocks go with that list, keeps the id as a plain
  // number; then the block no longer holds every id it was given.
  if (object.list_ != list_.get()) {
    held = id;
    block.intact = false;
    return;
  }
  if (held.block_ != nullptr && held.block_ != &block) held.leaveBlock();
  held.block_ = &block;
  held.value_ = static_cast<std::uint32_t>(id) - block.shift;
}

bool DisplayListEditor::shiftIdBlock(std::int32_t by) {
  if (list_->idBlocks_.empty() || !list_->idBlocks_.back().intact) return false;
  list_->idBlocks_.back().shift += static_cast<std::uint32_t>(by);
  return true;
}

CVNLDNode* DisplayListEditor::newNode(float x, float y, float width, float height, int, int) {
  CVNLDNode* node = list_->nodeBlocks_.make();
  node->SetSize(x, y, width, height);
  node->fillColor = fill_.color;
  node->opacity = 1.0f - fill_.transparency;
  node->outlineColor = line_.color;
  node->outlineWidth = line_.width;
  node->outlineStyle = line_.style;
  node->list_ = list_.get();
  node->slot_ = static_cast<std::uint32_t>(list_->nodes_.size());
  list_->dropPickIndex();
  list_->nodes_.push_back(node);
  return node;
}

CVNLDLink* DisplayListEditor::newLink(CVNLDNode* from, CVNLDNode* to, int, bool, int) {
  CVNLDLink* link = list_->linkBlocks_.make();
  link->list_ = list_.get();
  link->slot_ = static_cast<std::uint32_t>(list_->links_.size());
  list_->dropPickIndex();
  link->SetLinkNodes(from, to);
  link->color = fill_.color;
  link->secondColor = line_.color;
  link->lineWidth = line_.width;
  list_->links_.push_back(link);
  return link;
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
  list_->transformObject_ = std::make_unique<CVAnimate>();
  list_->transform_ = list_->transformObject_.get();
  return list_->transform_;
}

void DisplayListEditor::finishRebuild() {
  list_->forEachObject([](CVGeometry& object) { object.SetModifiedFlag(false); });
  // The first touch of a gesture picks: the index is made now rather than in that frame.
  list_->buildPickIndex();
}

void mtxLoadTranslate(Matrix& m, float x, float y, float z) { m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }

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
