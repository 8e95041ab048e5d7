#include "plavex/LineIndex.h"

#include <numbers>

namespace plavex {

namespace {

/// Half lengths are sorted into classes of a factor of two each, from `unit` up.
constexpr int LENGTH_CLASSES = 40;
/// The turns of a half circle for the classes of the shortest segments, and at most.
constexpr int FEWEST_TURNS = 8, MOST_TURNS = 256;
/// Relative room for the rounding of a key or a measure made in float.
constexpr double ROUNDING = 1e-6;
/// Room with which a segment is measured against a question's reach, relative to the
/// reach and to the coordinates, for whoever turned the point into this space.
constexpr double REACH_ROOM = 1e-3, MEASURE_ROOM = 1e-5;

double magnitude(const LineIndex::Segment& s) {
  return std::abs(static_cast<double>(s.x0)) + std::abs(static_cast<double>(s.y0)) +
         std::abs(static_cast<double>(s.x1)) + std::abs(static_cast<double>(s.y1));
}

/// The turns of class k, as many as keep what a member's turn may add across to about
/// pi units (its half length is below 2^(k+1) units).
int turnsOf(int lengthClass) { return std::clamp(1 << std::min(lengthClass, 30), FEWEST_TURNS, MOST_TURNS); }

}  // namespace

bool LineIndex::reaches(const Segment& s, double x, double y, double reach) {
  const double x0 = s.x0, y0 = s.y0, dx = s.x1 - x0, dy = s.y1 - y0;
  const double length2 = dx * dx + dy * dy;
  const double t = length2 > 0 ? std::clamp(((x - x0) * dx + (y - y0) * dy) / length2, 0.0, 1.0) : 0.0;
  const double room = reach * REACH_ROOM + MEASURE_ROOM * (std::abs(x) + std::abs(y) + magnitude(s));
  const double ex = x - (x0 + t * dx), ey = y - (y0 + t * dy), most = reach + room;
  return !(ex * ex + ey * ey > most * most);
}

void LineIndex::build(std::vector<Segment> segments, double unit) {
  groups_.clear();
  binStart_.clear();
  keys_.clear();
  samples_.clear();
  segments_.clear();
  if (segments.empty()) return;
  if (!(unit > 0) || !std::isfinite(unit)) unit = 1;

  // The groups of each class, its turns after those of the shorter classes.
  std::vector<std::uint32_t> firstGroup(LENGTH_CLASSES + 1, 0);
  for (int k = 0; k < LENGTH_CLASSES; ++k) firstGroup[k + 1] = firstGroup[k] + static_cast<std::uint32_t>(turnsOf(k));
  const auto directionOf = [](int turn, int turns) {
    const double angle = (turn + 0.5) * std::numbers::pi / turns;
    return std::pair{std::cos(angle), std::sin(angle)};
  };

  // Each segment's group: its length's class, and its direction folded into a half circle.
  // Its place along the group's direction is kept in float, within the slack that a
  // question reaches beyond a group's members; across, as the key it is stored as. Both
  // are kept as halves (KEY_SCALE), since a place near the float range projects to as
  // much as the square root of two times it, past what a float holds. Kept
  // apart, so that each is freed once it has served, and the group's place overwritten by
  // the bin's: the scratch of the build peaks at four numbers a segment.
  std::vector<std::uint32_t> groupOf(segments.size());
  std::vector<float> along(segments.size()), across(segments.size());
  struct Stats {
    double halfLength = 0, low = INFINITY, high = -INFINITY, magnitude = 0;
    std::size_t count = 0;
    std::uint32_t index = 0;
  };
  std::vector<Stats> stats(firstGroup.back());
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Segment& s = segments[i];
    const double dx = static_cast<double>(s.x1) - s.x0, dy = static_cast<double>(s.y1) - s.y0;
    const double half = 0.5 * std::hypot(dx, dy);
    const int length = std::clamp(half > unit ? static_cast<int>(std::log2(half / unit)) : 0, 0, LENGTH_CLASSES - 1);
    const int turns = turnsOf(length);
    double angle = std::atan2(dy, dx);
    if (angle < 0) angle += std::numbers::pi;
    const int turn = std::clamp(static_cast<int>(angle * turns / std::numbers::pi), 0, turns - 1);
    const auto group = firstGroup[static_cast<std::size_t>(length)] + static_cast<std::uint32_t>(turn);
    const auto [ux, uy] = directionOf(turn, turns);
    const double mx = 0.5 * (static_cast<double>(s.x0) + s.x1), my = 0.5 * (static_cast<double>(s.y0) + s.y1);
    const double at = ux * mx + uy * my;
    groupOf[i] = group, along[i] = static_cast<float>(at * KEY_SCALE);
    across[i] = static_cast<float>((ux * my - uy * mx) * KEY_SCALE);
    Stats& g = stats[group];
    g.halfLength = std::max(g.halfLength, half);
    g.low = std::min(g.low, at), g.high = std::max(g.high, at);
    g.magnitude = std::max(g.magnitude, magnitude(s));
    ++g.count;
  }
  // The groups in use, each with bins at least twice its longest half length wide, so that a
  // question reads at most a few of them.
  std::uint32_t bins = 0;
  for (int k = 0; k < LENGTH_CLASSES; ++k) {
    const int turns = turnsOf(k);
    const double sinHalfTurn = std::sin(std::numbers::pi / (2 * turns)) * (1 + ROUNDING) + ROUNDING;
    for (int turn = 0; turn < turns; ++turn) {
      Stats& g = stats[firstGroup[static_cast<std::size_t>(k)] + static_cast<std::uint32_t>(turn)];
      if (g.count == 0) continue;
      const auto [ux, uy] = directionOf(turn, turns);
      double width = std::max(2 * g.halfLength, unit);
      const double count = std::floor((g.high - g.low) / width) + 1;
      const auto binCount = static_cast<std::uint32_t>(std::clamp(count, 1.0, static_cast<double>(g.count)));
      // Fewer bins than the span asks for (members far apart) are widened to cover it, so
      // that a member's bin is where a question near it looks.
      if (count > binCount) width = std::max(width, (g.high - g.low) / binCount * (1 + ROUNDING));
      const double slack = ROUNDING * (g.magnitude + unit);
      g.index = static_cast<std::uint32_t>(groups_.size());
      groups_.push_back(
          {ux, uy, g.halfLength * sinHalfTurn + slack, g.halfLength + slack, g.low, width, binCount, bins});
      bins += binCount;
    }
  }
  // Counted into their bins, then each bin sorted by key. Each bin is filled by advancing
  // its start to its end; the starts are put back after.
  binStart_.assign(bins + 1, 0);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Group& group = groups_[stats[groupOf[i]].index];
    const double at = std::floor((static_cast<double>(along[i]) / KEY_SCALE - group.origin) / group.binWidth);
    const auto bin = static_cast<std::uint32_t>(std::clamp(at, 0.0, static_cast<double>(group.bins - 1)));
    groupOf[i] = group.firstBin + bin;
    ++binStart_[groupOf[i] + 1];
  }
  along = decltype(along)();  // freed now: assigning {} would keep the capacity
  for (std::uint32_t b = 0; b < bins; ++b) binStart_[b + 1] += binStart_[b];
  std::vector<std::uint32_t> order(segments.size());
  for (std::size_t i = 0; i < segments.size(); ++i) order[binStart_[groupOf[i]]++] = static_cast<std::uint32_t>(i);
  groupOf = decltype(groupOf)();
  for (std::uint32_t b = bins; b > 0; --b) binStart_[b] = binStart_[b - 1];
  binStart_[0] = 0;
  for (std::uint32_t b = 0; b < bins; ++b) {
    std::sort(order.begin() + binStart_[b], order.begin() + binStart_[b + 1],
              [&](std::uint32_t l, std::uint32_t r) { return across[l] < across[r]; });
  }
  keys_.resize(segments.size());
  for (std::size_t at = 0; at < order.size(); ++at) keys_[at] = across[order[at]];
  across = decltype(across)();
  samples_.resize((keys_.size() + SAMPLE_STRIDE - 1) / SAMPLE_STRIDE);
  for (std::size_t i = 0; i < samples_.size(); ++i) samples_[i] = keys_[i * SAMPLE_STRIDE];
  // The segments take their order in place, a cycle of the order at a time (the segment at
  // `at` is the one that stood at order[at]), so that the index never holds them twice.
  for (std::uint32_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    const Segment held = segments[start];
    std::uint32_t at = start;
    while (order[at] != start) {
      const std::uint32_t from = order[at];
      segments[at] = segments[from];
      order[at] = at;
      at = from;
    }
    segments[at] = held;
    order[at] = at;
  }
  segments_ = std::move(segments);
}

}  // namespace plavex
