/// @file
/// The list of mechanical-feature smart pointers.
#pragma once

#include "ZYMTarnelIfcExport.h"

#include "ZYMCollec.h"
#include "ZYMIMmiMechanicalFeature.h"

/// An ordered list of ZYMIMmiMechanicalFeature_var, addressed by 1-based positions, holding one
/// reference to each of its non-null elements. One element fits in the list object itself.
///
/// Slots are plain pointer cells: the list clears them with zero bytes, relocates them as bits
/// and releases an element by calling Release on its pointer; it stores a value only into a
/// null slot, through ZYMBaseUnknown_var's copy assignment, so each store adds one reference.
///
/// Preconditions are written "Requires:"; a broken position check ends in ZYMFatalErrorSimple
/// with the condition as text. A list is used by one thread at a time.
///
/// Size limit: a member that adds elements (both Append, InsertAt, InsertAfter,
/// RemoveDuplicates into another list, Intersection into `ioResult`) throws std::length_error,
/// before it changes anything, when the size it needs exceeds INT_MAX; doubling stops at
/// INT_MAX slots. std::bad_alloc likewise leaves the lists as they were.
///
/// A release may run any destructor, and that destructor may edit any other list, an argument
/// of the running call included: every member takes what it needs from its arguments before it
/// releases.
///
/// Code the list runs (a destructor through Release, an identity query, a comparison) may turn
/// back to the very list it runs from:
/// - An element has left the list before Release is called on it: its slot reads null, and the
///   list reads at its new size: empty in RemoveAll, the new size in a shrinking Size, the part
///   not yet released in the destructor, the new content in operator=, the survivors found so
///   far in RemoveDuplicates. The code may read and search the list, and remove itself
///   (RemoveValue then finds nothing and answers 0).
/// - While the list releases several elements (RemoveAll, a shrinking Size, operator=), is
///   destroyed, or walks its identities (Locate, NbOccur, GetImplementationList, RemoveValue's
///   search, Remove, RemoveNulls, RemoveDuplicates, either input of Intersection), a call of a
///   member that changes it, or its destruction, ends in ZYMFatalErrorSimple before anything
///   changes, with "list edited while it releases its elements", "list edited while it is
///   destroyed" or "list edited by a query or release of its own identity walk". RemoveValue
///   is such a call only when it finds an element to remove. The sort's rule is at QuickSort.
/// - RemovePosition, Replace and RemoveValue release their one element last, with the list
///   whole: that code may also edit or destroy the list.
/// - A Release that throws inside a pass that has more elements to release (RemoveAll, a
///   shrinking Size, operator= of several old elements, the destructor, Remove, RemoveNulls)
///   ends the program with std::terminate: those elements could be neither kept nor given up.
///   Elsewhere the exception reaches the caller, with the released element gone and the list
///   whole.
/// - Writes through operator[] or Storage() are plain stores the list cannot see: from code
///   the list runs they are outside the contract (see QuickSort).
/// The checks see the calling thread's own calls; a list is used by one thread at a time.
///
/// Runtime calls that fail. A store (the smart pointer's copy assignment) or the duplicate
/// set's Insert may throw; the list relies only on a throwing call having changed nothing. The
/// exception reaches the caller unchanged, no reference is lost or taken twice, and no block
/// is kept. The list is then as it was, with the elements and counts it held, except:
/// - a member that grew its storage before the store keeps the larger capacity (Append,
///   InsertAt, InsertAfter, Size, and the list that Append of a list, Intersection or
///   RemoveDuplicates(ioExtract) append to);
/// - Append of a list, Intersection and a growing Size keep the elements they stored before
///   the failing store, in their order;
/// - RemoveDuplicates() keeps what it did before the failing Insert: the repeated elements
///   before it are gone, and the element it was for and every later one stay, in their order,
///   behind the survivors; RemoveDuplicates(ioExtract) into itself does the same and puts the
///   repeated elements found so far after them;
/// - RemoveDuplicates(ioExtract) into another list changes nothing on a failing Insert; on a
///   failing store into `ioExtract`, the repeated elements moved before it stay moved, and the
///   one being moved and every later element stay, in their order, behind the survivors.
/// A copy constructor that fails builds nothing, and operator= and Replace change nothing; the
/// other members make neither call.
class ZYM_TARNELIFC_API ZYMListValZYMIMmiMechanicalFeature_var {
public:
  /// Comparison of two elements for QuickSort: negative, zero or positive.
  typedef int (*CompareFunction)(ZYMIMmiMechanicalFeature_var*, ZYMIMmiMechanicalFeature_var*);

  /// An empty list in the small buffer; allocates nothing.
  ZYMListValZYMIMmiMechanicalFeature_var();
  /// An empty list with room for `iInitialCapacity` elements (the small buffer for 1 or less).
  /// Throws std::bad_alloc when the storage cannot be obtained.
  explicit ZYMListValZYMIMmiMechanicalFeature_var(int iInitialCapacity);
  /// The same as the one-integer constructor; `iUnused` has no effect.
  ZYMListValZYMIMmiMechanicalFeature_var(int iInitialCapacity, int iUnused);
  /// The same elements, one more reference each; capacity exactly the size (at least 1).
  ZYMListValZYMIMmiMechanicalFeature_var(const ZYMListValZYMIMmiMechanicalFeature_var& iCopy);
  /// Releases the elements from the last to the first, then the storage. Called from code the
  /// list is running (a comparison, an identity query, a release of its own), it ends in the
  /// fatal error of that activity instead.
  virtual ~ZYMListValZYMIMmiMechanicalFeature_var();

  /// Replaces the content by that of `iCopy`: stores all its elements, then releases the old
  /// ones from the last to the first (those whose slot received the same pointer included), so
  /// `iCopy` may be owned by an old element. Grows to exactly the new size when needed; within
  /// the capacity, more than 256 overwritten elements wait in a temporary block until the
  /// stores are done. That block is kept for the next such assignment (one block per process,
  /// freed when the library unloads), unless it holds more than 8 MiB of pointers. On
  /// std::bad_alloc nothing changed.
  ZYMListValZYMIMmiMechanicalFeature_var&
  operator=(const ZYMListValZYMIMmiMechanicalFeature_var& iCopy);

  /// The slot at `iPos`; it stays valid until the storage moves.
  /// Requires: 1 <= iPos <= Size().
  ZYMIMmiMechanicalFeature_var& operator[](int iPos);
  /// The slot at `iPos` of a const list. Requires: 1 <= iPos <= Size().
  const ZYMIMmiMechanicalFeature_var& operator[](int iPos) const;

  /// Adds `iAdd` at the end, doubling the capacity when full (up to INT_MAX). `iAdd` may be an
  /// element of this list.
  void Append(const ZYMIMmiMechanicalFeature_var& iAdd);
  /// Adds the elements of `iConcat` at the end, in order; `iConcat` may be this list.
  /// Grows to exactly the new size when needed.
  void Append(const ZYMListValZYMIMmiMechanicalFeature_var& iConcat);
  /// Inserts `iAdd` so that it takes position `iPos`; `iAdd` may be an element of this list.
  /// Requires: 1 <= iPos <= Size() + 1.
  void InsertAt(int iPos, const ZYMIMmiMechanicalFeature_var& iAdd);
  /// Inserts `iAdd` so that it takes position `iPos` + 1.
  /// Requires: 0 <= iPos <= Size() (reported with InsertAt's condition).
  void InsertAfter(int iPos, const ZYMIMmiMechanicalFeature_var& iAdd);
  /// Makes the element at `iPos` refer to `iAdd`'s object; `iAdd` may be an element of this
  /// list, that very slot included. Requires: 1 <= iPos <= Size().
  void Replace(int iPos, const ZYMIMmiMechanicalFeature_var& iAdd);
  /// Removes the element at `iPos`; the capacity stays. Requires: 1 <= iPos <= Size().
  void RemovePosition(int iPos);
  /// Empties the list, releasing from the first element to the last. ReleaseAllocation (1)
  /// also returns to the small buffer; any other value keeps the storage.
  void RemoveAll(ZYMCollec::MemoryHandling iMH = ZYMCollec::ReleaseAllocation);
  /// Exchanges two elements without reference-count calls.
  /// Requires: 1 <= iPos1 <= Size() and 1 <= iPos2 <= Size().
  void Swap(int iPos1, int iPos2);
  /// Reserves room for `iMax` elements; counts at or below the capacity do nothing.
  void Max(int iMax);
  /// Sets the size to `iSize`. Shrinking releases the dropped elements from the first to the
  /// last; growing adds copies of `*iFiller` (which may be an element of this list), or null
  /// elements when `iFiller` is null. Requires: iSize >= 0.
  void Size(int iSize, const ZYMIMmiMechanicalFeature_var* iFiller = nullptr);
  /// Number of elements.
  int Size() const;
  /// The slot of position 1; inside the list object while the capacity is 1.
  ZYMIMmiMechanicalFeature_var* Storage() const;

  /// 1 when both lists hold equal pointers position by position, else 0.
  int operator==(const ZYMListValZYMIMmiMechanicalFeature_var& iList) const;
  /// 1 when the lists differ, else 0.
  int operator!=(const ZYMListValZYMIMmiMechanicalFeature_var& iList) const;

  /// Position of the first element at or after `iFrom` with the same implementation identity
  /// as `iLocate`, or 0. An `iFrom` below 1 searches from position 1.
  int Locate(const ZYMIMmiMechanicalFeature_var& iLocate, int iFrom = 1) const;
  /// Number of elements with the same implementation identity as `iTest`.
  int NbOccur(const ZYMIMmiMechanicalFeature_var& iTest);
  /// Removes the first element with `iRemove`'s identity; its former position, or 0.
  int RemoveValue(const ZYMIMmiMechanicalFeature_var& iRemove);
  /// For each element of `iSubstract`, removes the first element of the same identity still
  /// present; answers how many went. `iSubstract` may be this list: it is then emptied.
  int Remove(const ZYMListValZYMIMmiMechanicalFeature_var& iSubstract);
  /// Removes every element of null identity; answers how many went.
  int RemoveNulls();
  /// Keeps the first element of each identity, in order; answers how many went.
  int RemoveDuplicates();
  /// The same, appending the repeated elements to `ioExtract` in their order. When
  /// `ioExtract` is this list, the repeated elements end up after the survivors.
  void RemoveDuplicates(ZYMListValZYMIMmiMechanicalFeature_var& ioExtract);
  /// Appends to `ioResult` every element of `iL1` whose identity occurs in `iL2`, from the
  /// last position of `iL1` to the first (all of `iL1`, in order, when both are one list).
  /// `ioResult` may be either input.
  static void Intersection(const ZYMListValZYMIMmiMechanicalFeature_var& iL1,
                           const ZYMListValZYMIMmiMechanicalFeature_var& iL2,
                           ZYMListValZYMIMmiMechanicalFeature_var& ioResult);

  /// Sorts the elements with `iPFCompare`: a before b when iPFCompare(&a, &b) is negative.
  /// The comparison is expected to be a strict weak ordering that depends on the two pointed-to
  /// elements alone; an argument may be the address of a temporary holding an element.
  ///
  /// Any comparison is memory-safe: the sort touches only the list's first Size() slots and its
  /// own working memory, makes O(n log n) comparisons, and leaves the same elements, a
  /// permutation, with no reference count changed. A broken ordering only gives an unspecified
  /// order.
  ///
  /// The comparison may read the list, and may then see one element in two slots and another
  /// missing, while the sort holds that one aside. It must not edit the list being sorted: a call
  /// of any member that changes it (Append, InsertAt, InsertAfter, Replace, RemovePosition,
  /// RemoveAll, Swap, Max, Size(int, ...), operator=, RemoveValue, Remove, RemoveNulls,
  /// RemoveDuplicates, Intersection into it, QuickSort) from inside its sort ends in
  /// ZYMFatalErrorSimple with "list edited by a comparison of its own QuickSort", before the sort
  /// reads a slot again; so does deleting the list. Other lists may be edited and sorted.
  /// A store through operator[] or Storage() cannot be detected: the comparison must not write
  /// the list's slots, since the sort writes the element it holds aside back over such a store,
  /// whose reference is then lost, or leaves the held element in two slots.
  ///
  /// Normal mode: the order of std::sort with that comparison; nothing is allocated. When the
  /// runtime asks for sort verification, the list is sorted with a stable merge sort of the
  /// library's own (the list does not use the C library's qsort), a copy of its previous order
  /// is sorted as in normal mode, and the runtime gets the verdict whether the two are
  /// identical bit for bit: two correct sorts may order equivalent elements differently, so a
  /// comparison with ties may get the verdict false. Verification mode allocates one block of
  /// Size() + Size() / 2 slots; when it cannot be allocated, the list keeps its previous order
  /// and the verdict is false.
  ///
  /// An exception from the comparison reaches the caller unchanged, with the list holding
  /// exactly its elements and the comparison called no more: in normal mode in some order; in
  /// verification mode in its previous order if the merge sort was running, else in the merge
  /// sort's order; no verdict is given then.
  void QuickSort(CompareFunction iPFCompare);

  /// Range-for over the elements, in position order: `for (const ZYMIMmiMechanicalFeature_var&
  /// f : list)`. The iterators are the slot pointers, valid until the storage moves; editing the
  /// list during the loop is the caller's limit. Inline friends found by argument-dependent
  /// lookup: they add no exported symbol and no member.
  friend ZYMIMmiMechanicalFeature_var* begin(ZYMListValZYMIMmiMechanicalFeature_var& iList) {
    return iList._Storage;
  }
  /// One past the last element.
  friend ZYMIMmiMechanicalFeature_var* end(ZYMListValZYMIMmiMechanicalFeature_var& iList) {
    return iList._Storage + iList._Size;
  }
  /// The first element of a const list.
  friend const ZYMIMmiMechanicalFeature_var*
  begin(const ZYMListValZYMIMmiMechanicalFeature_var& iList) {
    return iList._Storage;
  }
  /// One past the last element of a const list.
  friend const ZYMIMmiMechanicalFeature_var*
  end(const ZYMListValZYMIMmiMechanicalFeature_var& iList) {
    return iList._Storage + iList._Size;
  }

protected:
  /// A fresh uninitialised block of `iCount` slots from malloc (null when it fails).
  /// Requires: iCount >= 0.
  void GetStorage(int iCount, ZYMIMmiMechanicalFeature_var*& oStorage);
  /// Frees a block from GetStorage and sets `ioStorage` to null; null is ignored.
  void FreeStorage(ZYMIMmiMechanicalFeature_var*& ioStorage);
  /// A new[] array of the identities of the first `iCount` elements; the caller delete[]s it.
  /// Requires: 0 <= iCount <= Size().
  void GetImplementationList(int iCount, IUnknown**& oIdentities) const;

  /// Number of elements the small buffer holds.
  static const int _SBSize = 1;

  int _Size;     ///< elements in slots 1.._Size; each non-null one owns one reference
  int _Capacity; ///< slots in _Storage; >= 1; 1 exactly when _Storage == _SB; while
                 ///< QuickSort runs, its bitwise complement (below 1), which marks the list
  ZYMIMmiMechanicalFeature_var _SB[_SBSize]; ///< small buffer; owns nothing while a block is used
  ZYMIMmiMechanicalFeature_var* _Storage;    ///< _SB, or a malloc block of _Capacity slots;
                                             ///< slots past _Size are null
};
