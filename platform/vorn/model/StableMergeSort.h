#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace vorn {

/// Stable sorts that stay within their ranges and end after O(n log n) calls of `less`
/// whatever `less` answers: a comparator that is no strict weak order (NaN keys, a key
/// changed while sorting) gives some permutation of the input, never a crash or a hang.
/// Each merge reads `less` once per element it places and takes from the left run on a
/// tie, so elements that compare equal keep their order.

/// Merges the sorted runs [begin, middle) and [middle, end) of `items` through `buffer`.
template <class T, class Less>
void mergeRuns(std::span<T> items, std::size_t middle, std::vector<T>& buffer, Less&& less) {
  if (middle == 0 || middle >= items.size()) return;
  // Already in order: the common case of a sorted insertion after the last member.
  if (!less(items[middle], items[middle - 1])) return;
  buffer.assign(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(middle));
  std::size_t left = 0;
  std::size_t right = middle;
  std::size_t out = 0;
  while (left < buffer.size() && right < items.size()) {
    if (less(items[right], buffer[left]))
      items[out++] = items[right++];
    else
      items[out++] = buffer[left++];
  }
  while (left < buffer.size()) items[out++] = buffer[left++];
}

/// Inserts the sorted `added` into the sorted `items` as `mergeRuns` of the two would,
/// each element of `added` after the elements of `items` that it does not go before,
/// found by binary search: O(m log n) calls of `less` and one pass of moves.
template <class T, class Less>
void insertSorted(std::vector<T>& items, const std::vector<T>& added, Less&& less) {
  const std::size_t n = items.size();
  const std::size_t m = added.size();
  std::vector<std::size_t> places(m);
  std::size_t low = 0;
  for (std::size_t i = 0; i < m; ++i) {
    std::size_t high = n;
    while (low < high) {
      const std::size_t middle = low + (high - low) / 2;
      if (less(added[i], items[middle]))
        high = middle;
      else
        low = middle + 1;
    }
    places[i] = low;
  }
  // From the back, each block of old elements moves up by the number of new ones before
  // its end, so nothing is overwritten before it has moved.
  items.resize(n + m);
  std::size_t end = n;
  for (std::size_t i = m; i-- > 0;) {
    std::move_backward(items.begin() + static_cast<std::ptrdiff_t>(places[i]),
                       items.begin() + static_cast<std::ptrdiff_t>(end),
                       items.begin() + static_cast<std::ptrdiff_t>(end + i + 1));
    items[places[i] + i] = added[i];
    end = places[i];
  }
}

/// Sorts `items` stably, bottom up: runs of a small fixed width by insertion, then
/// doubling merges.
template <class T, class Less>
void stableMergeSort(std::span<T> items, Less&& less) {
  constexpr std::size_t RUN = 24;
  const std::size_t n = items.size();
  for (std::size_t start = 0; start < n; start += RUN) {
    const std::size_t end = std::min(n, start + RUN);
    for (std::size_t i = start + 1; i < end; ++i) {
      T value = items[i];
      std::size_t j = i;
      while (j > start && less(value, items[j - 1])) {
        items[j] = items[j - 1];
        --j;
      }
      items[j] = value;
    }
  }
  std::vector<T> buffer;
  buffer.reserve(n / 2 + 1);
  for (std::size_t width = RUN; width < n; width *= 2) {
    for (std::size_t start = 0; start + width < n; start += 2 * width) {
      const std::size_t end = std::min(n, start + 2 * width);
      mergeRuns(items.subspan(start, end - start), width, buffer, less);
    }
  }
}

}  // namespace vorn
