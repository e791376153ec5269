// Inputs shared by the sort tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace zym_test {

/// `iCount` distinct ranks 0..iCount-1 that drive median-of-three quicksort to its worst case,
/// so that the depth limit runs out and the heap sort takes over: the values are fixed lazily,
/// each as late as the comparisons of a sort of them allow (McIlroy's adversary).
inline std::vector<int> PivotKiller(int iCount) {
  const int unset = iCount;
  std::vector<int> value(static_cast<std::size_t>(iCount), unset);
  int fixed = 0, candidate = 0;
  std::vector<int> order(static_cast<std::size_t>(iCount));
  for (int i = 0; i < iCount; ++i)
    order[static_cast<std::size_t>(i)] = i;
  std::sort(order.begin(), order.end(), [&](int iLeft, int iRight) {
    int& left = value[static_cast<std::size_t>(iLeft)];
    int& right = value[static_cast<std::size_t>(iRight)];
    if (left == unset && right == unset)
      (iLeft == candidate ? left : right) = fixed++;
    if (left == unset)
      candidate = iLeft;
    else if (right == unset)
      candidate = iRight;
    return left < right;
  });
  for (int& v : value)
    if (v == unset)
      v = fixed++;
  return value;
}

} // namespace zym_test
