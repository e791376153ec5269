// The list's exported sort member, a few lines over the sort modes (ZYMListSortModes.h): it
// marks the list for the sort's lifetime, so that a comparison's edits of it end in the fatal
// error, and asks the runtime which mode to run.
#include "ZYMLISTV_ZYMIMmiMechanicalFeature.h"

#include "ZYMListChecks.h"
#include "ZYMListSortModes.h"
#include "ZYMListStorage.h"

#include "ZYMCollec.h"

using namespace zym_list;

void List::QuickSort(CompareFunction iPFCompare) {
  CheckEditable(*this);
  int count = _Size;
  Element* slots = _Storage;
  bool verify = plx::internal::ZYMCollecSortCheck(nullptr);
  if (count < 2)
    return;
  SortingMark sorting(ViewOf(*this));
  if (verify)
    VerifiedSort(slots, count, iPFCompare);
  else
    SortNormally(slots, count, iPFCompare);
}
