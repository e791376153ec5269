// A scripted scenario over three lists that walks each path of the list which allocates or
// calls the runtime. The failure sweeps run it with one allocation, or one runtime call,
// made to fail; each step's model says what the step leaves, given the runtime calls that
// the list makes, so that a failed call leaves the documented state.
#pragma once

#include "ZYMListOracle.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace zym_scenario {

using namespace zym_oracle;

inline int CompareByHandle(ZYMIMmiMechanicalFeature_var* iLeft,
                           ZYMIMmiMechanicalFeature_var* iRight) {
  int left = iLeft->Get() ? iLeft->Get()->GetFeatureId() : 0;
  int right = iRight->Get() ? iRight->Get()->GetFeatureId() : 0;
  return left < right ? -1 : (left > right ? 1 : 0);
}

struct World {
  Pool Objects;
  std::unique_ptr<ProbedList> Lists[3];
  Model Models[3];
  // Whatever a step returned, compared against what its model says.
  long Answer = 0;
  long ExpectedAnswer = 0;

  ProbedList& L(int iIndex) { return *Lists[iIndex]; }
  Model& M(int iIndex) { return Models[iIndex]; }
};

// One step: what it does to the lists, and what it does to their models. The model makes the
// runtime calls that the list makes, in its order, through `ioCalls`; when the armed one
// throws, the model is left as the list must be.
struct Step {
  const char* Name;
  void (*Run)(World&);
  void (*Expect)(World&, RuntimeCalls& ioCalls);
  bool VerificationSort; // absorbs a failed allocation: verdict false, order unchanged
};

/// Empty when every list matches its model and every object holds exactly the references
/// that the models give it; else what differs.
inline std::string CheckWorld(const World& iWorld) {
  std::string report;
  std::vector<long> expected(kObjects, 0);
  for (int i = 0; i < 3; ++i) {
    std::string list = CheckList(iWorld.Objects, *iWorld.Lists[i], iWorld.Models[i]);
    if (!list.empty())
      report += "list " + std::to_string(i) + ": " + list;
    CountRefs(iWorld.Models[i], expected);
  }
  return report + iWorld.Objects.CheckRefs(expected);
}

/// Destroys the lists; empty when every object is then back at no reference.
inline std::string DestroyLists(World& ioWorld) {
  for (auto& list : ioWorld.Lists)
    list.reset();
  return ioWorld.Objects.CheckRefs(std::vector<long>(kObjects, 0));
}

inline void AppendHandle(World& ioWorld, int iList, int iHandle) {
  ioWorld.L(iList).Append(ioWorld.Objects.Make(iHandle));
}

// RemoveDuplicates() and RemoveDuplicates(ioRemoved) into itself: what was removed before a
// failed Insert stays removed; into itself the repeats found so far follow the survivors.
inline void ExpectDuplicatesRemoved(World& ioWorld, int iList, bool iIntoItself,
                                    RuntimeCalls& ioCalls) {
  Model& model = ioWorld.M(iList);
  if (model.Size() < 2)
    return;
  std::vector<int> survivors, repeats;
  Queries queries;
  try {
    SplitDuplicates(model.Items, survivors, repeats, queries, ioCalls);
  } catch (...) {
    model.Items = survivors;
    if (iIntoItself)
      model.Items.insert(model.Items.end(), repeats.begin(), repeats.end());
    throw;
  }
  model.Items = survivors;
  if (iIntoItself)
    model.Items.insert(model.Items.end(), repeats.begin(), repeats.end());
  else
    ioWorld.ExpectedAnswer = static_cast<long>(repeats.size());
}

// operator= from another list: one store per element; a failed store changes nothing.
inline void AssignModel(const Model& iFrom, Model& ioTo, RuntimeCalls& ioCalls) {
  for (std::size_t i = 0; i < iFrom.Items.size(); ++i)
    ioCalls.Store();
  ioTo.Items = iFrom.Items;
  ioTo.GrowTo(ioTo.Size());
}

inline void ExpectIntersection(World& ioWorld, int iFirst, int iSecond, int iResult,
                               RuntimeCalls& ioCalls) {
  ioWorld.M(iResult).AppendReserved(
      CommonElements(ioWorld.M(iFirst).Items, ioWorld.M(iSecond).Items, false), ioCalls);
}

const Step kScenario[] = {
    {"constructor with a count", [](World& w) { w.Lists[0] = std::make_unique<ProbedList>(5); },
     [](World& w, RuntimeCalls&) { w.M(0) = Model::WithCount(5); }, false},
    {"two-integer constructor", [](World& w) { w.Lists[2] = std::make_unique<ProbedList>(3, 7); },
     [](World& w, RuntimeCalls&) { w.M(2) = Model::WithCount(3); }, false},
    {"Append into the small buffer", [](World& w) { AppendHandle(w, 1, 1); },
     [](World& w, RuntimeCalls& c) { w.M(1).Append(1, c); }, false},
    // Into an empty list, then over the element that it now holds.
    {"operator= of one element", [](World& w) { w.L(0) = w.L(1); },
     [](World& w, RuntimeCalls& c) { AssignModel(w.M(1), w.M(0), c); }, false},
    {"operator= of one element over one", [](World& w) { w.L(1) = w.L(0); },
     [](World& w, RuntimeCalls& c) { AssignModel(w.M(0), w.M(1), c); }, false},
    {"Append grows the small buffer to a block", [](World& w) { AppendHandle(w, 1, 3); },
     [](World& w, RuntimeCalls& c) { w.M(1).Append(3, c); }, false},
    {"Append grows a block", [](World& w) { AppendHandle(w, 1, 5); },
     [](World& w, RuntimeCalls& c) { w.M(1).Append(5, c); }, false},
    {"Append of a reference into the list", [](World& w) { w.L(1).Append(w.L(1)[1]); },
     [](World& w, RuntimeCalls& c) { w.M(1).Append(w.M(1).Items[0], c); }, false},
    {"InsertAt grows a full block",
     [](World& w) { w.L(1).InsertAt(2, w.Objects.Make(kNullIdentityHandle)); },
     [](World& w, RuntimeCalls& c) {
       w.M(1).GrowForOne();
       c.Store(); // a failed store leaves the elements where they were
       w.M(1).Items.insert(w.M(1).Items.begin() + 1, kNullIdentityHandle);
     },
     false},
    {"Append of a list grows exactly", [](World& w) { w.L(2).Append(w.L(1)); },
     [](World& w, RuntimeCalls& c) { w.M(2).AppendAll(std::vector<int>(w.M(1).Items), c); }, false},
    {"Max grows", [](World& w) { w.L(0).Max(12); },
     [](World& w, RuntimeCalls&) { w.M(0).GrowTo(12); }, false},
    // Over one element into the spare slots after it: a failed store there changes nothing.
    {"operator= within the capacity past the size", [](World& w) { w.L(0) = w.L(1); },
     [](World& w, RuntimeCalls& c) { AssignModel(w.M(1), w.M(0), c); }, false},
    // An earlier failure may have left the list too short for the reference: fill with null.
    {"Size with a fill from the list grows",
     [](World& w) { w.L(2).Size(9, w.L(2).Size() >= 3 ? &w.L(2)[3] : nullptr); },
     [](World& w, RuntimeCalls& c) {
       Model& m = w.M(2);
       bool filled = m.Size() >= 3;
       int fill = filled ? m.Items[2] : 0;
       if (m.Size() >= 9) {
         m.Items.resize(9);
         return;
       }
       m.GrowTo(9);
       while (m.Size() < 9) {
         if (filled)
           c.Store();
         m.Items.push_back(fill);
       }
     },
     false},
    {"copy constructor", [](World& w) { w.Lists[0] = std::make_unique<ProbedList>(w.L(1)); },
     [](World& w, RuntimeCalls& c) {
       Model copy = Model::WithCount(w.M(1).Size());
       for (std::size_t i = 0; i < w.M(1).Items.size(); ++i)
         c.Store(); // a failed store builds nothing
       copy.Items = w.M(1).Items;
       w.M(0) = copy;
     },
     false},
    {"operator= grows", [](World& w) { w.L(0) = w.L(2); },
     [](World& w, RuntimeCalls& c) { AssignModel(w.M(2), w.M(0), c); }, false},
    {"operator= within the capacity", [](World& w) { w.L(2) = w.L(1); },
     [](World& w, RuntimeCalls& c) { AssignModel(w.M(1), w.M(2), c); }, false},
    {"RemoveDuplicates builds its set", [](World& w) { w.Answer = w.L(0).RemoveDuplicates(); },
     [](World& w, RuntimeCalls& c) { ExpectDuplicatesRemoved(w, 0, false, c); }, false},
    {"RemoveDuplicates into another list", [](World& w) { w.L(2).RemoveDuplicates(w.L(1)); },
     [](World& w, RuntimeCalls& c) {
       Queries queries;
       MoveDuplicates(w.M(2), w.M(1), queries, c);
     },
     false},
    {"Intersection builds its arrays and grows the result",
     [](World& w) { ZYMListValZYMIMmiMechanicalFeature_var::Intersection(w.L(1), w.L(2), w.L(0)); },
     [](World& w, RuntimeCalls& c) { ExpectIntersection(w, 1, 2, 0, c); }, false},
    {"Intersection into its first list",
     [](World& w) { ZYMListValZYMIMmiMechanicalFeature_var::Intersection(w.L(2), w.L(1), w.L(2)); },
     [](World& w, RuntimeCalls& c) { ExpectIntersection(w, 2, 1, 2, c); }, false},
    {"Intersection of a list with itself",
     [](World& w) { ZYMListValZYMIMmiMechanicalFeature_var::Intersection(w.L(1), w.L(1), w.L(0)); },
     [](World& w, RuntimeCalls& c) { w.M(0).AppendAll(std::vector<int>(w.M(1).Items), c); }, false},
    {"RemoveDuplicates into itself", [](World& w) { w.L(1).RemoveDuplicates(w.L(1)); },
     [](World& w, RuntimeCalls& c) { ExpectDuplicatesRemoved(w, 1, true, c); }, false},
    {"Append of a list to itself", [](World& w) { w.L(2).Append(w.L(2)); },
     [](World& w, RuntimeCalls& c) { w.M(2).AppendAll(std::vector<int>(w.M(2).Items), c); }, false},
    {"Replace",
     [](World& w) {
       if (w.L(2).Size() > 0)
         w.L(2).Replace(1, w.Objects.Make(3));
     },
     [](World& w, RuntimeCalls& c) {
       if (w.M(2).Size() == 0)
         return;
       c.Store();
       w.M(2).Items[0] = 3;
     },
     false},
    {"QuickSort makes its verification copy", [](World& w) { w.L(1).QuickSort(CompareByHandle); },
     [](World& w, RuntimeCalls&) { std::sort(w.M(1).Items.begin(), w.M(1).Items.end()); }, true},
};

} // namespace zym_scenario
