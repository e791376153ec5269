// The list's two sort modes (see ZYMListSortModes.h). Verification mode's dependence on the C
// library, its platform conditionals included, lives here alone.
#include "ZYMListSortModes.h"

#include "ZYMListSortEngine.h"

#include "ZYMCollec.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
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

// The caller's comparison as the C library's qsort calls it. qsort is C: nothing may unwind
// through it, and it passes whatever addresses its algorithm reaches. This wrapper calls the
// caller's function only for two cells of the range being sorted and answers 0 otherwise; the
// first exception is kept and every later call answered 0.
//
// A C library need not bound its sort under an inconsistent comparison: past a budget of
// calls that a merge sort never reaches, no call reaches the caller any more and qsort's order
// is left unchecked. The GNU C library's qsort merges through a temporary block, always
// comparing a cell of the lower run with one of the upper run. Without that block it falls
// back to an in-place quicksort whose scans, under an inconsistent comparison, leave their
// partition and overrun its own stack of partitions; its first call names the higher cell
// first. Recognised there, the fallback is left unchecked from its first call.
class CLibraryComparison {
public:
  CLibraryComparison(Element* iCells, int iCount, List::CompareFunction iCompare)
      : _Begin(reinterpret_cast<std::uintptr_t>(iCells)),
        _End(_Begin + static_cast<std::uintptr_t>(iCount) * sizeof(Element)),
        _Budget(BudgetFor(iCount)), _Compare(iCompare) {}
  CLibraryComparison(const CLibraryComparison&) = delete;
  CLibraryComparison& operator=(const CLibraryComparison&) = delete;

  int operator()(const void* iLeft, const void* iRight) {
    if (_Failure || _Unchecked)
      return 0;
    std::uintptr_t left = reinterpret_cast<std::uintptr_t>(iLeft);
    std::uintptr_t right = reinterpret_cast<std::uintptr_t>(iRight);
    if (!Inside(left) || !Inside(right))
      return 0;
#if defined(__GLIBC__)
    if (left >= right) {
      _Unchecked = true;
      return 0;
    }
#endif
    if (--_Budget < 0) {
      _Unchecked = true;
      return 0;
    }
    try {
      return _Compare(static_cast<Element*>(const_cast<void*>(iLeft)),
                      static_cast<Element*>(const_cast<void*>(iRight)));
    } catch (...) {
      _Failure = std::current_exception();
      return 0;
    }
  }

  // The exception the caller's comparison threw, if it did.
  const std::exception_ptr& Failure() const {
    return _Failure;
  }
  // True when qsort's order is not the one to check: it fell back, or took too many calls.
  bool Unchecked() const {
    return _Unchecked;
  }

private:
  // Four times n * (floor(log2 n) + 1), at least the comparisons a merge sort makes at most.
  static long long BudgetFor(int iCount) {
    return 4 * static_cast<long long>(iCount) * (zym_sort::FloorLog2(iCount) + 1);
  }
  bool Inside(std::uintptr_t iAddress) const {
    return iAddress >= _Begin && iAddress < _End;
  }

  std::uintptr_t _Begin; // the cells qsort sorts, [_Begin, _End)
  std::uintptr_t _End;
  long long _Budget; // calls that may still reach _Compare
  List::CompareFunction _Compare;
  std::exception_ptr _Failure; // set once; from then on nothing reaches _Compare
  bool _Unchecked = false;     // set once, likewise
};

#if defined(_WIN32)
int QsortTrampoline(void* iContext, const void* iLeft, const void* iRight) {
#else
int QsortTrampoline(const void* iLeft, const void* iRight, void* iContext) {
#endif
  return (*static_cast<CLibraryComparison*>(iContext))(iLeft, iRight);
}

void CLibrarySort(Element* ioSlots, int iCount, CLibraryComparison& ioCompare) {
#if defined(_WIN32)
  qsort_s(ioSlots, static_cast<std::size_t>(iCount), sizeof(Element), &QsortTrampoline, &ioCompare);
#else
  qsort_r(ioSlots, static_cast<std::size_t>(iCount), sizeof(Element), &QsortTrampoline, &ioCompare);
#endif
}

struct FreeBlock {
  void operator()(void* iBlock) const { std::free(iBlock); }
};

} // namespace

void SortNormally(Element* ioSlots, int iCount, List::CompareFunction iCompare) {
  SortCells(Cells(ioSlots), iCount, iCompare);
}

// Kept apart from the common call, so that it keeps a small frame.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void VerifiedSort(Element* ioSlots, int iCount, List::CompareFunction iCompare) {
  IUnknown** cells = Cells(ioSlots);
  bool verdict = false;
  // The working copy owns no reference: raw pointer bits, sorted as such, freed unreleased.
  std::unique_ptr<IUnknown*, FreeBlock> copy(
      static_cast<IUnknown**>(std::malloc(BytesFor(iCount))));
  if (copy) {
    std::memcpy(copy.get(), cells, BytesFor(iCount));
    CLibraryComparison compare(ioSlots, iCount, iCompare);
    CLibrarySort(ioSlots, iCount, compare);
    // Until the check sort starts, the copy is the list's order before the call: a failed
    // qsort costs nothing to undo.
    if (compare.Failure() || compare.Unchecked())
      std::memcpy(cells, copy.get(), BytesFor(iCount));
    if (compare.Failure())
      std::rethrow_exception(compare.Failure());
    if (!compare.Unchecked()) {
      SortCells(copy.get(), iCount, iCompare);
      verdict = std::memcmp(cells, copy.get(), BytesFor(iCount)) == 0;
    }
  }
  plx::internal::ZYMCollecSortCheck(&verdict);
}

} // namespace zym_list
