/// @file
/// A check that a module's own tests run on a comparison before handing it to QuickSort: does
/// it order the elements of a list as a strict weak ordering? Header-only; it needs no test
/// framework and adds nothing to the library.
///
/// Call ZYMCheckComparison() on a list that holds the kinds of element the module sorts (nulls
/// too, where its lists hold them) and fail the test on any message: with GoogleTest,
/// `EXPECT_TRUE(findings.Ok()) << findings.Text()`. The rest of the header is its working parts.
#pragma once

#include "ZYMImplementerCheck.h"
#include "ZYMLISTV_ZYMIMmiMechanicalFeature.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

/// Up to this many elements, ZYMCheckComparison() compares every ordered pair twice and checks
/// every triple; beyond it, it checks samples of this many positions, drawn from its seed.
constexpr int ZYMComparisonCheckAllUpTo = 64;
/// How many samples ZYMCheckComparison() checks in a list longer than ZYMComparisonCheckAllUpTo.
constexpr int ZYMComparisonCheckSamples = 8;

/// What ZYMCheckComparison found: one message per way the comparison breaks the ordering, each
/// naming the first positions that show it and how many pairs or triples show it in all; the
/// same kind of answer as the implementer's check gives.
using ZYMComparisonFindings = ZYMImplementerFindings;

/// The working parts of ZYMCheckComparison().
namespace zym_comparison_check {

/// The comparison's answer for one ordered pair: its sign, or that it threw.
enum class Sign : signed char {
  Less = -1,   ///< negative
  Equal = 0,   ///< zero
  Greater = 1, ///< positive
  Threw = 2    ///< no answer: the comparison threw
};

/// One way of breaking the ordering: the first case seen and how many were seen.
struct Kind {
  std::string First; ///< the first case, with its positions; empty while none was seen
  long Count = 0;    ///< how many pairs or triples show it
};

/// One check of one comparison over some positions of one list.
class Run {
public:
  /// Checks `iCompare` over `ioList`, whose elements it hands to the comparison as QuickSort
  /// does.
  Run(ZYMListValZYMIMmiMechanicalFeature_var& ioList,
      ZYMListValZYMIMmiMechanicalFeature_var::CompareFunction iCompare)
      : _List(ioList), _Compare(iCompare) {}

  /// Compares every ordered pair of `iPositions` (1-based, distinct) twice and checks every
  /// triple of them.
  void Check(const std::vector<int>& iPositions) {
    const std::size_t n = iPositions.size();
    std::vector<Sign> signs(n * n);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j)
        signs[i * n + j] = Pair(iPositions[i], iPositions[j]);
    const auto at = [&](std::size_t i, std::size_t j) { return signs[i * n + j]; };
    const auto less = [&](std::size_t i, std::size_t j) { return at(i, j) == Sign::Less; };
    const auto equivalent = [&](std::size_t i, std::size_t j) {
      return at(i, j) == Sign::Equal && at(j, i) == Sign::Equal;
    };
    const auto known = [&](std::size_t i, std::size_t j) {
      return at(i, j) != Sign::Threw && at(j, i) != Sign::Threw;
    };
    for (std::size_t i = 0; i < n; ++i) {
      if (at(i, i) != Sign::Equal && at(i, i) != Sign::Threw)
        Note(_Irreflexive, Describe(iPositions[i]) + " compares " + Relation(at(i, i)) + " itself");
      for (std::size_t j = i + 1; j < n; ++j)
        if (known(i, j) && static_cast<int>(at(i, j)) != -static_cast<int>(at(j, i)))
          Note(_Asymmetric, Describe(iPositions[i]) + " compares " + Relation(at(i, j)) + " " +
                                Describe(iPositions[j]) + ", which compares " + Relation(at(j, i)) +
                                " it");
    }
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j)
        for (std::size_t k = 0; k < n && i != j; ++k) {
          if (k == i || k == j || !known(i, j) || !known(j, k) || !known(i, k))
            continue;
          if (less(i, j) && less(j, k) && !less(i, k))
            Note(_Intransitive, Describe(iPositions[i]) + " < " + Describe(iPositions[j]) + " < " +
                                    Describe(iPositions[k]) + ", but not the first < " +
                                    "the last");
          if (i < k && equivalent(i, j) && equivalent(j, k) && !equivalent(i, k))
            Note(_EquivalenceIntransitive, Describe(iPositions[i]) + " and " +
                                               Describe(iPositions[k]) + " both compare equal to " +
                                               Describe(iPositions[j]) + ", but not to each other");
        }
  }

  /// The messages, one per way the ordering was broken, in a fixed order.
  void Report(ZYMComparisonFindings& oFindings) const {
    Add(oFindings, "the comparison throws", _Throws, "pair");
    Add(oFindings, "the answer changes between two calls", _Changes, "pair");
    Add(oFindings, "an element is less or greater than itself", _Irreflexive, "element");
    Add(oFindings, "the two orders of a pair disagree", _Asymmetric, "pair");
    Add(oFindings, "less is not transitive", _Intransitive, "triple");
    Add(oFindings, "equivalence is not transitive", _EquivalenceIntransitive, "triple");
  }

private:
  // The comparison's answer for the ordered pair, asked twice.
  Sign Pair(int iLeft, int iRight) {
    const Sign first = Ask(iLeft, iRight);
    const Sign second = first == Sign::Threw ? first : Ask(iLeft, iRight);
    if (first != second && second != Sign::Threw)
      Note(_Changes, Describe(iLeft) + " against " + Describe(iRight) + ": " + Word(first) +
                         ", then " + Word(second));
    return second == Sign::Threw ? second : first;
  }

  Sign Ask(int iLeft, int iRight) {
    try {
      const int answer = _Compare(&_List[iLeft], &_List[iRight]);
      return answer < 0 ? Sign::Less : answer > 0 ? Sign::Greater : Sign::Equal;
    } catch (const std::exception& iError) {
      Note(_Throws, Describe(iLeft) + " against " + Describe(iRight) + ": " + iError.what());
    } catch (...) {
      Note(_Throws, Describe(iLeft) + " against " + Describe(iRight) + ": not an std::exception");
    }
    return Sign::Threw;
  }

  // "position 3 (Hole.1, id 3)", "position 2 (null)"; a getter that throws leaves its part out.
  std::string Describe(int iPosition) const {
    std::string text = "position " + std::to_string(iPosition) + " (";
    const ZYMIMmiMechanicalFeature_var& element = _List[iPosition];
    if (!element)
      return text + "null)";
    try {
      const char* name = element->GetFeatureName();
      text += name ? name : "no name";
    } catch (...) {
      text += "name throws";
    }
    try {
      text += ", id " + std::to_string(element->GetFeatureId());
    } catch (...) {
      text += ", id throws";
    }
    return text + ")";
  }

  static const char* Word(Sign iSign) {
    switch (iSign) {
    case Sign::Less:
      return "less";
    case Sign::Greater:
      return "greater";
    case Sign::Equal:
      return "equal";
    default:
      return "no answer";
    }
  }

  static const char* Relation(Sign iSign) {
    return iSign == Sign::Less ? "less than" : iSign == Sign::Greater ? "greater than" : "equal to";
  }

  static void Note(Kind& ioKind, const std::string& iCase) {
    if (ioKind.Count++ == 0)
      ioKind.First = iCase;
  }

  static void Add(ZYMComparisonFindings& oFindings, const char* iWhat, const Kind& iKind,
                  const char* iUnit) {
    if (iKind.Count)
      oFindings.Messages.push_back(std::string(iWhat) + ": " + iKind.First + " (" +
                                   std::to_string(iKind.Count) + " " + iUnit +
                                   (iKind.Count == 1 ? "" : "s") + " in all)");
  }

  ZYMListValZYMIMmiMechanicalFeature_var& _List;                    // checked, not changed
  ZYMListValZYMIMmiMechanicalFeature_var::CompareFunction _Compare; // checked
  Kind _Throws, _Changes, _Irreflexive, _Asymmetric, _Intransitive, _EquivalenceIntransitive;
};

/// `iCount` distinct positions of 1..`iSize`, in increasing order, drawn from `ioState` by a
/// generator of its own, so that a seed draws the same sample on every platform.
inline std::vector<int> Sample(int iSize, int iCount, std::uint64_t& ioState) {
  std::vector<int> all(static_cast<std::size_t>(iSize));
  for (int i = 0; i < iSize; ++i)
    all[static_cast<std::size_t>(i)] = i + 1;
  for (int i = 0; i < iCount; ++i) {
    ioState = ioState * 6364136223846793005ULL + 1442695040888963407ULL; // 64-bit LCG
    const int pick = i + static_cast<int>((ioState >> 33) % static_cast<std::uint64_t>(iSize - i));
    std::swap(all[static_cast<std::size_t>(i)], all[static_cast<std::size_t>(pick)]);
  }
  all.resize(static_cast<std::size_t>(iCount));
  std::sort(all.begin(), all.end());
  return all;
}

} // namespace zym_comparison_check

/// Checks that `iCompare` orders the elements of `ioList` as QuickSort requires, a strict weak
/// ordering of its negative answers, with positive answers their mirror:
/// - no element compares less or greater than itself;
/// - the two orders of a pair answer opposite signs (both zero, or one negative, one positive);
/// - less is transitive: a < b and b < c give a < c;
/// - equivalence (zero both ways) is transitive;
/// - the same pair gets the same answer twice;
/// - the comparison does not throw.
///
/// Each rule broken gives one message, with the first positions that show it (and the elements'
/// names and ids) and how many show it in all. Lists of up to ZYMComparisonCheckAllUpTo elements
/// are checked over every pair and triple; a longer one over ZYMComparisonCheckSamples samples
/// of that many positions, drawn from `iSeed`: the same seed checks the same positions.
///
/// It calls the comparison, with pointers to the list's own elements as QuickSort passes them,
/// and the elements' GetFeatureName and GetFeatureId for the messages; nothing else. It takes no
/// reference and changes nothing, as long as the comparison changes nothing either.
inline ZYMComparisonFindings
ZYMCheckComparison(ZYMListValZYMIMmiMechanicalFeature_var& ioList,
                   ZYMListValZYMIMmiMechanicalFeature_var::CompareFunction iCompare,
                   unsigned iSeed = 1) {
  ZYMComparisonFindings findings;
  if (!iCompare) {
    findings.Messages.push_back("the comparison is null");
    return findings;
  }
  zym_comparison_check::Run run(ioList, iCompare);
  const int size = ioList.Size();
  if (size <= ZYMComparisonCheckAllUpTo) {
    std::vector<int> all(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i)
      all[static_cast<std::size_t>(i)] = i + 1;
    run.Check(all);
  } else {
    std::uint64_t state = iSeed;
    for (int sample = 0; sample < ZYMComparisonCheckSamples; ++sample)
      run.Check(zym_comparison_check::Sample(size, ZYMComparisonCheckAllUpTo, state));
  }
  run.Report(findings);
  return findings;
}
