// What lies under a screen point, and where an object is on screen: the display list's
// picking, through an index over the objects' places that follows them as they move.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>

#include "plavex/DisplayList.h"
#include "plavex/SpatialGrid.h"

namespace plavex {

namespace {

/// The moves noted before the index would rather be made again: at least this many, and
/// one for this many objects.
constexpr std::size_t LEAST_NOTES = 1024;
constexpr std::size_t OBJECTS_PER_NOTE = 8;
/// Room for the lines of a pick, made with the index.
constexpr std::size_t GATHERED_RESERVE = 4096;
/// Relative room about the square of the tolerance within which the measure by `hypot`
/// may answer either way: far above the rounding of either measure.
constexpr double SQUARE_ROOM = 1e-5;
/// Below this many lines a pick sorts them by comparison, above it by their digits.
constexpr std::size_t FEWEST_FOR_RADIX = 256;
constexpr int RADIX_BITS = 11;

/// A line that a pick gathers: the link's slot and its line as the index holds it.
struct NearLine {
  std::uint32_t slot;
  SpatialGrid::Shape line;
};

/// Sorts the lines of a pick by slot, least significant digits first, through `scratch`:
/// they are thousands at the fit scale of a large diagram, which a comparison sort pays
/// for in mispredicted branches.
void sortBySlot(std::vector<NearLine>& lines, std::vector<NearLine>& scratch) {
  const auto bySlot = [](const NearLine& l, const NearLine& r) { return l.slot < r.slot; };
  if (lines.size() < FEWEST_FOR_RADIX) {
    std::sort(lines.begin(), lines.end(), bySlot);
    return;
  }
  const std::uint32_t most = std::max_element(lines.begin(), lines.end(), bySlot)->slot;
  constexpr std::uint32_t DIGITS = 1u << RADIX_BITS;
  scratch.resize(lines.size());
  std::array<std::uint32_t, DIGITS> counts;
  for (int shift = 0; shift < 32 && (most >> shift) != 0; shift += RADIX_BITS) {
    counts.fill(0);
    for (const auto& line : lines) ++counts[(line.slot >> shift) & (DIGITS - 1)];
    std::uint32_t total = 0;
    for (std::uint32_t& count : counts) total += std::exchange(count, total);
    for (const auto& line : lines) scratch[counts[(line.slot >> shift) & (DIGITS - 1)]++] = line;
    lines.swap(scratch);
  }
}

// Where a link's line starts and ends, in diagram space.
std::array<float, 4> linkEnds(const CVNLDLink& link) {
  const CVNLDNode& from = *link.fromNode;
  const CVNLDNode& to = *link.toNode;
  return {from.x + from.outLink[0], from.y + from.outLink[1], to.x + to.inLink[0], to.y + to.inLink[1]};
}

/// Whether the point lies within `tolerance` of the segment between two screen points;
/// never for an end of no finite place. Measured in double: to an end where the foot of
/// the perpendicular lies beyond it, else across the line from the end nearer the point,
/// so that a far end of any size costs the near one none of its precision (a line 1e17
/// long, measured in float, passes within the tolerance of points some 900 units off
/// it). The square of the distance decides at once wherever it lies clearly to one side;
/// only the few that lie at the tolerance within rounding pay for the `hypot` calls that
/// measure it.
bool withinOfSegment(float px, float py, float x0, float y0, float x1, float y1, float tolerance) {
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return false;
  const double ux = static_cast<double>(x1) - x0, uy = static_cast<double>(y1) - y0;
  const double q0x = static_cast<double>(px) - x0, q0y = static_cast<double>(py) - y0;
  const double q1x = static_cast<double>(px) - x1, q1y = static_cast<double>(py) - y1;
  const double most = static_cast<double>(tolerance) * tolerance;
  const auto within = [&](double square, auto&& measure) {
    if (square < most * (1 - SQUARE_ROOM)) return true;
    if (square > most * (1 + SQUARE_ROOM) || std::isnan(square)) return false;
    return measure() <= tolerance;
  };
  if (!(q0x * ux + q0y * uy > 0)) return within(q0x * q0x + q0y * q0y, [&] { return std::hypot(q0x, q0y); });
  if (!(q1x * ux + q1y * uy < 0)) return within(q1x * q1x + q1y * q1y, [&] { return std::hypot(q1x, q1y); });
  const double to0 = q0x * q0x + q0y * q0y, to1 = q1x * q1x + q1y * q1y;
  const double cross = to0 < to1 ? q0x * uy - q0y * ux : q1x * uy - q1y * ux;
  return within(cross * cross / (ux * ux + uy * uy), [&] {
    const bool from0 = std::hypot(q0x, q0y) < std::hypot(q1x, q1y);
    return std::abs(from0 ? q0x * uy - q0y * ux : q1x * uy - q1y * ux) / std::hypot(ux, uy);
  });
}

SpatialGrid::Shape boxOf(const CVNLDNode& node) { return {node.x, node.y, node.x + node.width, node.y + node.height}; }

/// How much, relative to the distances and coordinates at hand, a measure in diagram
/// space may differ from the one made on screen.
constexpr double ROUNDING_ROOM = 1e-3;

/// How far, in diagram units along one axis, the view may move a place on screen by
/// rounding: a place seen through it rounds to a float at the size of the translation
/// and of the place on screen, which for a view panned far (a translation of 1e8) is
/// coarser than the diagram's own places, so that a node or link some units away from the
/// point in diagram space may lie under it on screen. Above twice the rounding of a float.
double viewRounding(float screen, float translation, float scale) {
  constexpr double FLOAT_ROUNDING = 1e-6;
  return FLOAT_ROUNDING * (std::abs(static_cast<double>(translation)) + std::abs(static_cast<double>(screen))) / scale;
}

/// How much, relative to the size of a line's ends, the line as measured here may lie
/// apart from the one measured on screen: each end is rounded to a float there, which
/// moves a line of ends near 1e17 by some 1e10 (and its measure here, in double, by a
/// little); far above either.
constexpr double LINE_ROOM = 1e-6;

/// Whether a line may pass within `reach` of the point, with room for the rounding of a
/// line of its size; true for a line of no finite end, which the test on screen decides.
bool mayReach(const SpatialGrid::Shape& line, double x, double y, double reach) {
  const double x0 = line.x0, y0 = line.y0, dx = line.x1 - x0, dy = line.y1 - y0;
  if (!std::isfinite(dx) || !std::isfinite(dy)) return true;
  const double length2 = dx * dx + dy * dy;
  const double t = length2 > 0 ? std::clamp(((x - x0) * dx + (y - y0) * dy) / length2, 0.0, 1.0) : 0.0;
  const double size =
      std::abs(x0) + std::abs(y0) + std::abs(static_cast<double>(line.x1)) + std::abs(static_cast<double>(line.y1));
  return !(std::hypot(x - (x0 + t * dx), y - (y0 + t * dy)) > reach + LINE_ROOM * size);
}

}  // namespace

/// The grids over the nodes' boxes and the links' lines, by their places in `nodes_` and
/// `links_`, with the links of each node, so that a node's move moves its links too.
struct DisplayList::PickIndex {
  SpatialGrid nodes{SpatialGrid::Kind::BOXES};
  SpatialGrid links{SpatialGrid::Kind::SEGMENTS};
  // The links of node n as built: linkSlots[linkStart[n] .. linkStart[n + 1]); and
  // those bound to it since.
  std::vector<std::uint32_t> linkStart, linkSlots;
  std::unordered_multimap<std::uint32_t, std::uint32_t> laterLinks;
  // The lines a pick gathers, kept between picks. Reserved with the index, so that the
  // first pick after a rebuild, which frees and makes a great many objects, does not
  // pay the allocator's sorting of what was freed.
  mutable std::vector<NearLine> gathered, sortScratch;
  // The slots of the lines a pick reads from their nodes.
  mutable std::vector<std::uint32_t> unmeasured;
  std::vector<CVGeometry*> noted;
  std::size_t noteLimit = LEAST_NOTES;
  bool overflowed = false;
};

DisplayList::DisplayList() = default;
DisplayList::~DisplayList() {
  for (const std::uint32_t block : idBlocks_) DisplayIdBlocks::giveBack(block);
}

namespace {

// A link whose end nodes belong to another list cannot be followed, so it is offered
// for every point (a line of no finite end); one without both ends is never picked.
SpatialGrid::Shape segmentOf(const CVNLDLink& link, bool ours) {
  if (link.fromNode == nullptr || link.toNode == nullptr) {
    constexpr float NONE = std::numeric_limits<float>::quiet_NaN();
    return {NONE, NONE, NONE, NONE};
  }
  if (!ours) {
    constexpr float ANYWHERE = std::numeric_limits<float>::infinity();
    return {-ANYWHERE, -ANYWHERE, ANYWHERE, ANYWHERE};
  }
  const auto [x0, y0, x1, y1] = linkEnds(link);
  return {x0, y0, x1, y1};
}

}  // namespace

void DisplayList::buildPickIndex() const {
  // The passes over the objects fetch a few ahead. Each scratch is freed as soon as it
  // has served, so that the scratches of one step never stand beside the buffers of the
  // next: the index is made when the rest of a large diagram's commit stands.
  auto index = std::make_unique<PickIndex>();
  const auto isOurs = [this](const CVNLDNode* node) { return node != nullptr && node->list() == this; };
  constexpr std::size_t AHEAD = 8;
  // The grid over the links first, then the index over their long lines, which its first
  // question makes, then the grid over the nodes and the links of each node: the lines
  // are gone by then, so that what is made from them never stands beside them. The
  // links of node n are counted into linkStart[n + 1] with the lines, and filled once the
  // grids are made, each node's by advancing its start to its end; the starts are put
  // back after.
  std::vector<std::uint32_t>& start = index->linkStart;
  start.assign(nodes_.size() + 1, 0);
  // The ends lie anywhere in memory: each link is fetched well ahead, and its ends once
  // it has come.
  const auto forEachLink = [&](auto&& visit) {
    for (std::size_t i = 0; i < links_.size(); ++i) {
      if (i + 4 * AHEAD < links_.size()) __builtin_prefetch(links_[i + 4 * AHEAD], 1);
      if (i + 2 * AHEAD < links_.size()) {
        __builtin_prefetch(links_[i + 2 * AHEAD]->fromNode);
        __builtin_prefetch(links_[i + 2 * AHEAD]->toNode);
      }
      CVNLDLink& link = *links_[i];
      visit(link, static_cast<std::uint32_t>(i), isOurs(link.fromNode) && isOurs(link.toNode));
    }
  };
  {
    std::vector<SpatialGrid::Shape> shapes(links_.size());
    forEachLink([&](CVNLDLink& link, std::uint32_t i, bool ours) {
      link.placeNoted_ = false;
      shapes[i] = segmentOf(link, ours);
      if (!ours) return;
      ++start[nodeBlocks_.indexOf(link.fromNode) + 1];
      if (link.toNode != link.fromNode) ++start[nodeBlocks_.indexOf(link.toNode) + 1];
    });
    index->links.build(shapes);
  }
  // A first question, which makes the index over the long lines now that the lines are gone.
  index->links.near(0, 0, 0, [](std::uint32_t) {});
  {
    std::vector<SpatialGrid::Shape> boxes(nodes_.size());
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      if (i + AHEAD < nodes_.size()) __builtin_prefetch(nodes_[i + AHEAD], 1);
      boxes[i] = boxOf(*nodes_[i]);
      nodes_[i]->placeNoted_ = false;
    }
    index->nodes.build(boxes);
  }
  for (std::size_t n = 0; n < nodes_.size(); ++n) start[n + 1] += start[n];
  index->linkSlots.resize(start.back());
  forEachLink([&](const CVNLDLink& link, std::uint32_t i, bool ours) {
    if (!ours) return;
    index->linkSlots[start[nodeBlocks_.indexOf(link.fromNode)]++] = i;
    if (link.toNode != link.fromNode) index->linkSlots[start[nodeBlocks_.indexOf(link.toNode)]++] = i;
  });
  for (std::size_t n = nodes_.size(); n > 0; --n) start[n] = start[n - 1];
  start[0] = 0;
  index->noteLimit = std::max(LEAST_NOTES, (nodes_.size() + links_.size()) / OBJECTS_PER_NOTE);
  index->gathered.reserve(GATHERED_RESERVE);
  index->unmeasured.reserve(GATHERED_RESERVE);
  pickIndex_ = std::move(index);
}

void DisplayList::dropPickIndex() { pickIndex_.reset(); }

void DisplayList::notePlaceChange(CVGeometry& object) {
  if (!pickIndex_ || pickIndex_->overflowed || object.placeNoted_) return;
  if (pickIndex_->noted.size() >= pickIndex_->noteLimit) {
    pickIndex_->overflowed = true;
    return;
  }
  object.placeNoted_ = true;
  pickIndex_->noted.push_back(&object);
}

const DisplayList::PickIndex* DisplayList::pickIndex() const {
  if (transform_ != nullptr) {
    const float sx = transform_->scale[0], sy = transform_->scale[1];
    const float tx = transform_->translation[0], ty = transform_->translation[1];
    if (!(sx > 0 && sy > 0 && std::isfinite(sx) && std::isfinite(sy) && std::isfinite(tx) && std::isfinite(ty))) {
      return nullptr;
    }
  }
  if (!pickIndex_ || pickIndex_->overflowed) buildPickIndex();
  PickIndex& index = *pickIndex_;
  const auto isOurs = [this](const CVNLDNode* node) { return node != nullptr && node->list() == this; };
  const auto moveLink = [&](std::uint32_t slot) {
    const CVNLDLink& link = *links_[slot];
    index.links.move(slot, segmentOf(link, isOurs(link.fromNode) && isOurs(link.toNode)));
  };
  for (CVGeometry* object : index.noted) {
    object->placeNoted_ = false;
    // A noted object is one this list made, a node or a link.
    CVNLDNode* const node = object->asNode();
    CVNLDLink* const link = node == nullptr ? object->asLink() : nullptr;
    const auto slot = static_cast<std::uint32_t>(node != nullptr   ? nodeBlocks_.indexOf(node)
                                                 : link != nullptr ? linkBlocks_.indexOf(link)
                                                                   : nodes_.size() + links_.size());
    if (node != nullptr && slot < nodes_.size() && nodes_[slot] == object) {
      index.nodes.move(slot, boxOf(*nodes_[slot]));
      for (std::uint32_t at = index.linkStart[slot]; at < index.linkStart[slot + 1]; ++at)
        moveLink(index.linkSlots[at]);
      const auto [first, last] = index.laterLinks.equal_range(slot);
      for (auto it = first; it != last; ++it) moveLink(it->second);
    } else if (link != nullptr && slot < links_.size() && links_[slot] == object) {
      moveLink(slot);
      // The link may have new ends, whose moves must move it from now on.
      for (const CVNLDNode* end : {links_[slot]->fromNode, links_[slot]->toNode}) {
        if (isOurs(end)) index.laterLinks.emplace(static_cast<std::uint32_t>(nodeBlocks_.indexOf(end)), slot);
      }
    }
  }
  index.noted.clear();
  if (index.nodes.wantsRebuild() || index.links.wantsRebuild()) buildPickIndex();
  return pickIndex_.get();
}

namespace {

bool holds(const DisplayList& list, const CVNLDNode& node, float screenX, float screenY) {
  const auto [x0, y0] = list.toScreen(node.x, node.y);
  const auto [x1, y1] = list.toScreen(node.x + node.width, node.y + node.height);
  return screenX >= x0 && screenX <= x1 && screenY >= y0 && screenY <= y1;
}

}  // namespace

CVNLDNode* DisplayList::walkForNode(float screenX, float screenY) const {
  for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it) {
    if (holds(*this, **it, screenX, screenY)) return *it;
  }
  return nullptr;
}

bool DisplayList::linkNear(const CVNLDLink& link, float screenX, float screenY) const {
  if (link.displayId == 0 || link.fromNode == nullptr || link.toNode == nullptr) return false;
  return lineNear(linkEnds(link), screenX, screenY);
}

bool DisplayList::lineNear(const std::array<float, 4>& ends, float screenX, float screenY) const {
  const auto [x0, y0, x1, y1] = ends;
  const auto [sx0, sy0] = toScreen(x0, y0);
  const auto [sx1, sy1] = toScreen(x1, y1);
  return withinOfSegment(screenX, screenY, sx0, sy0, sx1, sy1, LINK_PICK_TOLERANCE);
}

CVNLDNode* DisplayList::hitTest(float screenX, float screenY) const {
  const PickIndex* index = pickIndex();
  if (index == nullptr) return walkForNode(screenX, screenY);
  if (std::isnan(screenX) || std::isnan(screenY)) return nullptr;
  const float scaleX = transform_ != nullptr ? transform_->scale[0] : 1.0f;
  const float scaleY = transform_ != nullptr ? transform_->scale[1] : 1.0f;
  const auto [tx, ty] = toScreen(0, 0);
  std::int64_t best = -1;
  const double room = std::max(viewRounding(screenX, tx, scaleX), viewRounding(screenY, ty, scaleY));
  const auto radius = static_cast<float>(std::min(room, static_cast<double>(std::numeric_limits<float>::max())));
  index->nodes.near((screenX - tx) / scaleX, (screenY - ty) / scaleY, radius, [&](std::uint32_t slot) {
    if (slot > best && holds(*this, *nodes_[slot], screenX, screenY)) best = slot;
  });
  return best < 0 ? nullptr : nodes_[static_cast<std::size_t>(best)];
}

std::vector<CVSelectionInfoStruct> DisplayList::pick(float screenX, float screenY) const {
  if (const CVNLDNode* node = hitTest(screenX, screenY); node != nullptr) {
    if (node->displayId != 0) return {{node->displayId, 0}};
    return {};
  }
  std::vector<CVSelectionInfoStruct> found;
  const PickIndex* index = pickIndex();
  if (index == nullptr) {
    for (const CVNLDLink* link : links_) {
      if (linkNear(*link, screenX, screenY)) found.push_back({link->displayId, 0});
    }
    return found;
  }
  if (std::isnan(screenX) || std::isnan(screenY)) return found;
  const float scaleX = transform_ != nullptr ? transform_->scale[0] : 1.0f;
  const float scaleY = transform_ != nullptr ? transform_->scale[1] : 1.0f;
  const auto [tx, ty] = toScreen(0, 0);
  // A line within the tolerance on screen is within the tolerance over the smaller
  // scale in diagram space; the lines the grid offers are first measured there, with
  // room for rounding, so that only those near enough read their nodes.
  const double x = (screenX - tx) / scaleX, y = (screenY - ty) / scaleY;
  const double radius = LINK_PICK_TOLERANCE / std::min(scaleX, scaleY) +
                        std::max(viewRounding(screenX, tx, scaleX), viewRounding(screenY, ty, scaleY));
  const double reach = radius * (1 + ROUNDING_ROOM) + ROUNDING_ROOM * (std::abs(x) + std::abs(y));
  // A line the line index measured comes with it, as the index holds it still; the
  // others, the short lines of the cells near the point, are read from their nodes. They
  // are hundreds at the fit scale of a large diagram, each its link and two nodes that
  // lie anywhere in memory, so all the links are fetched, then all their ends, and only
  // then is any read.
  std::vector<NearLine>& near = index->gathered;
  std::vector<std::uint32_t>& unmeasured = index->unmeasured;
  near.clear();
  unmeasured.clear();
  // The grid asks in float: a point past the float range (a view zoomed far out) asks at
  // its edge, which lies no farther from any shape than the point, and a radius past it
  // reaches everywhere.
  static constexpr double MOST = std::numeric_limits<float>::max();
  const auto inRange = [](double v) { return static_cast<float>(std::clamp(v, -MOST, MOST)); };
  index->links.near(inRange(x), inRange(y), radius < MOST ? static_cast<float>(radius) : INFINITY,
                    [&](std::uint32_t slot, const LineIndex::Segment* measured) {
                      if (measured != nullptr) {
                        near.push_back({slot, {measured->x0, measured->y0, measured->x1, measured->y1}});
                      } else {
                        __builtin_prefetch(&linkBlocks_.at(slot).fromNode);
                        unmeasured.push_back(slot);
                      }
                    });
  for (const std::uint32_t slot : unmeasured) {
    const CVNLDLink& link = linkBlocks_.at(slot);
    __builtin_prefetch(link.fromNode);
    __builtin_prefetch(link.toNode);
  }
  const auto isOurs = [this](const CVNLDNode* node) { return node != nullptr && node->list() == this; };
  for (const std::uint32_t slot : unmeasured) {
    const CVNLDLink& link = linkBlocks_.at(slot);
    if (const SpatialGrid::Shape line = segmentOf(link, isOurs(link.fromNode) && isOurs(link.toNode));
        mayReach(line, x, y, reach)) {
      near.push_back({slot, line});
    }
  }
  sortBySlot(near, index->sortScratch);
  near.erase(
      std::unique(near.begin(), near.end(), [](const NearLine& l, const NearLine& r) { return l.slot == r.slot; }),
      near.end());
  found.reserve(near.size());
  // Each line gathered is its own list's link's as its ends stand now (the line index's
  // as built, of a link not moved since), so it is measured from there rather than from
  // the nodes again; a finite line was made from two ends of this list, which only the
  // setters change, and they note it. The links, read for their ids alone, are found in
  // their blocks rather than through `links_` (link i is the i-th made, as `newLink`
  // makes them), so that each costs one wait on memory, fetched ahead.
  constexpr std::size_t LINKS_AHEAD = 32;
  for (std::size_t i = 0; i < near.size(); ++i) {
    if (i + LINKS_AHEAD < near.size()) __builtin_prefetch(&linkBlocks_.at(near[i + LINKS_AHEAD].slot).displayId);
    const auto& [slot, line] = near[i];
    const CVNLDLink& link = linkBlocks_.at(slot);
    const bool held =
        std::isfinite(line.x0) && std::isfinite(line.y0) && std::isfinite(line.x1) && std::isfinite(line.y1);
    const bool hit = held ? link.displayId != 0 && lineNear({line.x0, line.y0, line.x1, line.y1}, screenX, screenY)
                          : linkNear(link, screenX, screenY);
    if (hit) found.push_back({link.displayId, 0});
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

}  // namespace plavex
