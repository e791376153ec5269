// The interface dictionary.
#include "ZYMFillDictionary.h"
#include "ZYMOmRuntimeInternal.h"

#include <mutex>
#include <vector>

namespace {

// Lock covers both containers, which are filled together: each identifier in Order has an entry in
// ByIid.
struct Dictionary {
  std::mutex Lock;
  std::map<IID, const ZYMMetaClass*, zym_runtime::IidLess> ByIid;
  std::vector<IID> Order; // identifiers in the order of their first registration
};

Dictionary& TheDictionary() {
  static Dictionary* dictionary = new Dictionary; // consulted until the process ends
  return *dictionary;
}

} // namespace

// Answers true when the identifier is new or its meta-object changes. Registering A with m1, m1
// again, then m2 answers true, false, true, and A keeps its first place in Order.
bool ZYMFillDictionary::Register(const IID& iIID, const ZYMMetaClass* iMeta) {
  bool added;
  {
    Dictionary& dictionary = TheDictionary();
    std::lock_guard<std::mutex> lock(dictionary.Lock);
    auto found = dictionary.ByIid.find(iIID);
    if (found == dictionary.ByIid.end()) {
      dictionary.ByIid.emplace(iIID, iMeta);
      dictionary.Order.push_back(iIID);
      added = true;
    } else {
      added = found->second != iMeta;
      found->second = iMeta;
    }
  }
  {
    // Counts repeats too, so the example above adds 3. This lock is taken after the dictionary's
    // is released, so the two never nest.
    zym_runtime::Counters& counters = zym_runtime::TheCounters();
    std::lock_guard<std::mutex> lock(counters.Lock);
    ++counters.Registrations[iIID];
  }
  // Sent with neither lock held, so an observer may call Lookup or Register itself.
  zym_runtime::Notify(ZYMOmRuntimeObserve::Event::Registered, &iIID, iMeta);
  return added;
}

const ZYMMetaClass* ZYMFillDictionary::Lookup(const IID& iIID) {
  Dictionary& dictionary = TheDictionary();
  std::lock_guard<std::mutex> lock(dictionary.Lock);
  auto found = dictionary.ByIid.find(iIID);
  return found == dictionary.ByIid.end() ? nullptr : found->second;
}

int ZYMFillDictionary::ForEach(Visitor iVisitor, void* iContext) {
  // Visit a snapshot, so that a visitor may register or look up.
  std::vector<std::pair<IID, const ZYMMetaClass*>> records;
  {
    Dictionary& dictionary = TheDictionary();
    std::lock_guard<std::mutex> lock(dictionary.Lock);
    for (const IID& iid : dictionary.Order)
      records.emplace_back(iid, dictionary.ByIid[iid]);
  }
  for (const auto& record : records)
    iVisitor(record.first, record.second, iContext);
  // Counts the snapshot; what a visitor registers meanwhile is neither visited nor counted.
  return static_cast<int>(records.size());
}
