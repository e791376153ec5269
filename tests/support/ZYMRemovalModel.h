// A model of the list's removals by identity as searches from position 1 make them, over pool
// element ids: the elements left, the count, the releases in order and the identity queries
// per object. Remove of another list may instead compute each identity of the list once, in
// position order, before any of the other list's; the model gives both.
#pragma once

#include "ZYMTestList.h"

#include <vector>

namespace zym_test {

/// An element id of kViaTool + i stands for object i held through its tool interface pointer.
constexpr int kViaTool = 100;

/// The element that `iId` names: null, or a new smart pointer on the object's feature or tool
/// interface pointer.
inline ZYMIMmiMechanicalFeature_var ElementOf(const FeaturePool& iPool, int iId) {
  if (iId == kNull)
    return ZYMIMmiMechanicalFeature_var();
  if (iId >= kViaTool)
    return iPool.FeatureHoldingTool(iId - kViaTool);
  return iPool.Feature(iId);
}

/// `iCount` ids taken from `iCycle` in turn.
inline Ids Repeated(const Ids& iCycle, int iCount) {
  Ids ids;
  for (int i = 0; i < iCount; ++i)
    ids.push_back(iCycle[static_cast<size_t>(i) % iCycle.size()]);
  return ids;
}

struct RemovalOutcome {
  Ids After;                 // owners of the elements left, in order
  int Count = 0;             // the answer
  Ids Released;              // owners of the released elements, in order
  std::vector<long> Queries; // identity queries, by pool object
};

/// How Remove of another list finds the positions it removes.
enum class Lookup { Searches, IdentitiesOnce };

class RemovalModel {
public:
  explicit RemovalModel(const FeaturePool& iPool) : _Pool(iPool) {}

  static int Owner(int iId) { return iId >= kViaTool ? iId - kViaTool : iId; }
  static Ids Owners(Ids iIds) {
    for (int& id : iIds)
      id = id == kNull ? kNull : Owner(id);
    return iIds;
  }

  RemovalOutcome Remove(const Ids& iList, const Ids& iSubstract, Lookup iLookup) {
    Start();
    std::vector<bool> taken(iList.size(), false);
    Ids removed;
    if (iLookup == Lookup::Searches) {
      Ids items = iList;
      for (int value : iSubstract) {
        if (items.empty())
          continue; // Locate asks nothing of an empty list
        const int identity = Identity(value);
        for (size_t j = 0; j < items.size(); ++j)
          if (Identity(items[j]) == identity) {
            removed.push_back(items[j]);
            items.erase(items.begin() + static_cast<long>(j));
            break;
          }
      }
      _Outcome.After = Owners(items);
    } else {
      std::vector<int> identities;
      if (!iSubstract.empty())
        for (int item : iList)
          identities.push_back(Identity(item));
      for (size_t i = 0; i < iSubstract.size() && removed.size() < iList.size(); ++i) {
        const int identity = Identity(iSubstract[i]);
        for (size_t j = 0; j < iList.size(); ++j)
          if (!taken[j] && identities[j] == identity) {
            taken[j] = true;
            removed.push_back(iList[j]);
            break;
          }
      }
      for (size_t j = 0; j < iList.size(); ++j)
        if (!taken[j])
          _Outcome.After.push_back(iList[j] == kNull ? kNull : Owner(iList[j]));
    }
    return Finish(removed);
  }

  RemovalOutcome RemoveNulls(const Ids& iList) {
    Start();
    Ids removed;
    for (int item : iList)
      if (Identity(item) == kNullIdentity)
        removed.push_back(item);
      else
        _Outcome.After.push_back(Owner(item));
    return Finish(removed);
  }

private:
  static constexpr int kNullIdentity = -1;

  void Start() {
    _Outcome = RemovalOutcome();
    _Outcome.Queries.assign(static_cast<size_t>(_Pool.Size()), 0);
  }
  RemovalOutcome Finish(const Ids& iRemoved) {
    _Outcome.Count = static_cast<int>(iRemoved.size());
    for (int id : iRemoved)
      if (id != kNull)
        _Outcome.Released.push_back(Owner(id));
    return _Outcome;
  }
  // A null element answers without a query.
  int Identity(int iId) {
    if (iId == kNull)
      return kNullIdentity;
    const int owner = Owner(iId);
    ++_Outcome.Queries[static_cast<size_t>(owner)];
    return _Pool[owner].HasNullIdentity() ? kNullIdentity : owner;
  }

  const FeaturePool& _Pool;
  RemovalOutcome _Outcome;
};

/// The identity queries that each pool object received since `iBefore` (a Snapshot).
inline std::vector<long> QueriesSince(const FeaturePool& iPool,
                                      const std::vector<CallCounts>& iBefore) {
  std::vector<long> queries;
  for (int i = 0; i < iPool.Size(); ++i)
    queries.push_back(iPool[i].Counts().IdentityQueries -
                      iBefore[static_cast<size_t>(i)].IdentityQueries);
  return queries;
}

} // namespace zym_test
