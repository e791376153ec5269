// The list's two sort modes (see ZYMListSortModes.h), the engines of ZYMListSortEngine.h with
// the caller's comparison.
#include "ZYMListSortModes.h"

#include "ZYMListSortEngine.h"

#include "ZYMCollec.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace zym_list {

namespace {

// a before b exactly when the caller's comparison of a with b is negative. Passed by value:
// the function pointer then stays in a register across the calls.
class SortOrder {
public:
  explicit SortOrder(List::CompareFunction iCompare) : _Compare(iCompare) {}
  bool operator()(IUnknown** iLeft, IUnknown** iRight) const {
    return _Compare(reinterpret_cast<Element*>(iLeft), reinterpret_cast<Element*>(iRight)) < 0;
  }

private:
  List::CompareFunction _Compare;
};

void SortCells(IUnknown** ioCells, int iCount, List::CompareFunction iCompare) {
  zym_sort::BoundedSort(ioCells, iCount, SortOrder(iCompare));
}

struct FreeBlock {
  void operator()(void* iBlock) const { std::free(iBlock); }
};

// The working memory of verification mode: the copy, `iCount` cells, then the merge buffer,
// iCount / 2 cells, in one block; null when it cannot be had.
IUnknown** AllocateWorkingMemory(int iCount) {
  const std::size_t cells = static_cast<std::size_t>(iCount) + static_cast<std::size_t>(iCount) / 2;
  if (cells > SIZE_MAX / sizeof(IUnknown*))
    return nullptr;
  return static_cast<IUnknown**>(std::malloc(cells * sizeof(IUnknown*)));
}

} // namespace

void SortNormally(Element* ioSlots, int iCount, List::CompareFunction iCompare) {
  SortCells(Cells(ioSlots), iCount, iCompare);
}

// A stable order is unique for a strict weak ordering, so it means something when set against
// the normal sort whatever sort produced it. Kept apart from the common call, so that it keeps
// a small frame.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void VerifiedSort(Element* ioSlots, int iCount, List::CompareFunction iCompare) {
  IUnknown** cells = Cells(ioSlots);
  bool verdict = false;
  // The working copy owns no reference: raw pointer bits, sorted as such, freed unreleased.
  std::unique_ptr<IUnknown*, FreeBlock> working(AllocateWorkingMemory(iCount));
  if (working) {
    IUnknown** copy = working.get();
    const std::size_t bytes = static_cast<std::size_t>(iCount) * sizeof(IUnknown*);
    std::memcpy(copy, cells, bytes);
    try {
      zym_sort::MergeSort(cells, iCount, copy + iCount, SortOrder(iCompare));
    } catch (...) {
      // Until the check sort starts, the copy is the list's order before the call.
      std::memcpy(cells, copy, bytes);
      throw;
    }
    SortCells(copy, iCount, iCompare);
    verdict = std::memcmp(cells, copy, bytes) == 0;
  }
  plx::internal::ZYMCollecSortCheck(&verdict);
}

} // namespace zym_list
