#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "plavex/Export.h"

/// Long line segments, found near a point among few others however long they are. A
/// uniform grid must either put a long segment into very many cells or make its cells so
/// large that each holds a great many segments; when long segments cross the whole plane
/// (a network's links at the fit scale) the second makes every question cost a share of
/// all of them.
///
/// Here each segment falls into a group of like half length h (within a factor of two)
/// and like direction (the longer the class, the finer its turns); within its group, into
/// a bin by where its middle lies along the group's direction, and the bin is sorted by
/// where the middle lies across it. A segment within r of a point has its middle within
/// r + h along and r + h · sin(half a turn) across, so a question reads a few bins of each
/// group and, in each, the range of keys it may reach. Each segment found there is then
/// measured, so only those near enough reach the caller. The bins a question reads are
/// all fetched before any is searched, and searched by a sample of their keys, since each
/// read of a bin costs a wait on memory.
///
/// Laid over its segments once; one that moves afterwards is left to its owner to drop.
/// One thread's.

namespace plavex {

class PLAVEX_EXPORT LineIndex {
public:
  struct Segment {
    float x0, y0, x1, y1;
    std::uint32_t slot;
  };

  /// Lays the index over `segments`, each with finite ends; `unit` is a length about
  /// which the half lengths are sorted into classes.
  void build(std::vector<Segment> segments, double unit);
  bool empty() const { return segments_.empty(); }
  std::size_t size() const { return segments_.size(); }

  /// Calls `visit(segment)` for each segment that comes within `reach` of (x, y), measured
  /// with room for the rounding of coordinates of its size.
  template <class Visit>
  void near(double x, double y, double reach, Visit&& visit) const {
    // First every bin to read and its range of keys, each bin's bounds fetched early.
    probes_.clear();
    for (const Group& group : groups_) {
      const double along = group.ux * x + group.uy * y;
      const double low = std::floor((along - reach - group.alongReach - group.origin) / group.binWidth);
      const double high = std::floor((along + reach + group.alongReach - group.origin) / group.binWidth);
      if (!(high >= 0 && low < group.bins)) continue;
      const double across = group.ux * y - group.uy * x, acrossReach = reach + group.acrossReach;
      const auto last = static_cast<std::uint32_t>(std::min(high, static_cast<double>(group.bins - 1)));
      for (auto bin = static_cast<std::uint32_t>(std::max(low, 0.0)); bin <= last; ++bin) {
        __builtin_prefetch(&binStart_[group.firstBin + bin]);
        probes_.push_back({group.firstBin + bin, 0, 0, below((across - acrossReach) * KEY_SCALE),
                           (across + acrossReach) * KEY_SCALE});
      }
    }
    // Then each bin's share of the sampled keys, where its search begins.
    for (Probe& probe : probes_) {
      probe.begin = binStart_[probe.bin], probe.end = binStart_[probe.bin + 1];
      __builtin_prefetch(samples_.data() + (probe.begin + SAMPLE_STRIDE - 1) / SAMPLE_STRIDE);
    }
    // The samples narrow each bin to one stride of keys, which is fetched before any is read.
    for (Probe& probe : probes_) {
      narrow(probe);
      __builtin_prefetch(keys_.data() + probe.begin);
      __builtin_prefetch(segments_.data() + probe.begin);
    }
    for (const Probe& probe : probes_) {
      const auto first = keys_.begin() + probe.begin, last = keys_.begin() + probe.end;
      const auto end = keys_.begin() + binStart_[probe.bin + 1];
      for (auto at = std::lower_bound(first, last, probe.lowKey); at != end && *at <= probe.high; ++at) {
        const Segment& s = segments_[static_cast<std::size_t>(at - keys_.begin())];
        if (reaches(s, x, y, reach)) visit(s);
      }
    }
  }

private:
  struct Group {
    double ux, uy;       // the direction
    double acrossReach;  // how far across a member's middle may lie from a point it reaches
    double alongReach;   // and how far along
    double origin;       // where its first bin begins along the direction
    double binWidth;
    std::uint32_t bins, firstBin;
  };
  /// Every SAMPLE_STRIDE-th key is kept apart as well, so that a bin's search reads the
  /// few lines of its samples and then one stride of keys, rather than waiting on memory
  /// at each step of a search over the whole bin.
  static constexpr std::uint32_t SAMPLE_STRIDE = 16;
  /// A key is the place across its group's direction times this: the place of a point near
  /// the float range reaches the square root of two times it, its half always a float. A
  /// power of two, so that a key is as precise as the place it scales.
  static constexpr double KEY_SCALE = 0.5;
  struct Probe {
    std::uint32_t bin;
    // Where the first key not below `lowKey` lies, once narrowed: keys_[begin .. end].
    std::uint32_t begin, end;
    float lowKey;
    double high;
  };
  /// Narrows `probe.begin` and `probe.end`, the bin's keys, to the stride where its first
  /// key not below `probe.lowKey` lies, by the samples of the bin.
  void narrow(Probe& probe) const {
    const std::uint32_t first = (probe.begin + SAMPLE_STRIDE - 1) / SAMPLE_STRIDE;
    const std::uint32_t last = (probe.end + SAMPLE_STRIDE - 1) / SAMPLE_STRIDE;
    const auto sample = static_cast<std::uint32_t>(
        std::lower_bound(samples_.begin() + first, samples_.begin() + last, probe.lowKey) - samples_.begin());
    if (sample > first) probe.begin = (sample - 1) * SAMPLE_STRIDE + 1;
    if (sample < last) probe.end = sample * SAMPLE_STRIDE;
  }
  static bool reaches(const Segment& s, double x, double y, double reach);
  /// The greatest float not above `value` (of any double, none past the float range
  /// narrowed, which the language leaves undefined).
  static float below(double value) {
    constexpr double MOST = std::numeric_limits<float>::max();
    if (!(value < MOST)) return value < INFINITY ? std::numeric_limits<float>::max() : static_cast<float>(value);
    if (value < -MOST) return -INFINITY;
    const auto rounded = static_cast<float>(value);
    return static_cast<double>(rounded) > value ? std::nextafter(rounded, -INFINITY) : rounded;
  }

  std::vector<Group> groups_;
  // Bin b of the index holds segments_[binStart_[b] .. binStart_[b + 1]), keys_ beside.
  std::vector<std::uint32_t> binStart_;
  std::vector<float> keys_;
  // keys_[i * SAMPLE_STRIDE] at i.
  std::vector<float> samples_;
  std::vector<Segment> segments_;
  mutable std::vector<Probe> probes_;
};

}  // namespace plavex
