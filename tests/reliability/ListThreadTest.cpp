// Lists used on several threads at once, each thread with lists and features of its own. What
// the threads share is inside the library: an assignment within the capacity keeps the old
// elements it overwrites aside in a block that is reused from one large assignment to the next,
// whichever thread made it. Handed to two assignments at once, that block would release one
// thread's elements for another's; the counts below then come out wrong, and a thread
// sanitizer run reports the race itself.
#include "ZYMLISTV_ZYMIMmiMechanicalFeature.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// A feature whose count may change on any thread. Its storage belongs to the test: a release
// that would take the count below one (the test's own reference) is recorded, not acted on.
class SharedFeature final : public ZYMIMmiMechanicalFeature {
public:
  explicit SharedFeature(int iId) : _Id(iId) {}

  using ZYMBaseUnknown::QueryInterface;
  HRESULT ZYM_STDCALL QueryInterface(const IID& iIID, void** oObject) override {
    if (!oObject)
      return E_POINTER;
    *oObject = nullptr;
    if (iIID == CLSID_ZYMBaseUnknown || iIID == IID_IUnknown ||
        iIID == IID_ZYMIMmiMechanicalFeature) {
      AddRef();
      *oObject = static_cast<IUnknown*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  unsigned long ZYM_STDCALL AddRef() override { return ++_Count; }
  unsigned long ZYM_STDCALL Release() override {
    long left = --_Count;
    if (left < 1)
      _Underflows.fetch_add(1);
    return static_cast<unsigned long>(left);
  }
  const char* GetFeatureName() const override { return "shared"; }
  int GetFeatureId() const override { return _Id; }
  HRESULT Update() override { return S_OK; }
  int IsUpToDate() const override { return 1; }

  long Count() const { return _Count.load(); }
  long Underflows() const { return _Underflows.load(); }

private:
  int _Id;
  std::atomic<long> _Count{1};      // >= 1 unless a release was one too many
  std::atomic<long> _Underflows{0}; // releases that found the count at one
};

using List = ZYMListValZYMIMmiMechanicalFeature_var;

// One thread's share: its features, two lists of them in opposite orders, and the list that it
// assigns them to by turns, so that every assignment overwrites every slot. Past its features
// a list holds nulls, up to `iCells` elements.
struct Share {
  std::vector<std::unique_ptr<SharedFeature>> Features;
  List Forward;
  List Backward;
  List Target;

  Share(int iCells, int iFeatures, int iFirstId) {
    for (int i = 0; i < iFeatures; ++i)
      Features.push_back(std::make_unique<SharedFeature>(iFirstId + i));
    Forward.Size(iCells);
    Backward.Size(iCells);
    for (int i = 0; i < iFeatures; ++i) {
      Forward[i + 1] = ZYMIMmiMechanicalFeature_var(static_cast<IUnknown*>(Features[i].get()));
      Backward[i + 1] =
          ZYMIMmiMechanicalFeature_var(static_cast<IUnknown*>(Features[iFeatures - 1 - i].get()));
    }
    Target = Forward;
  }
};

TEST(ListThreadTest, LargeAssignmentsOnManyThreadsKeepEveryCount) {
  // Every size is past what an assignment keeps aside on its stack, and each differs, so that
  // blocks too small for the next assignment are given back and replaced too. The last is past
  // the largest block retained: each of its assignments takes the retained block, too small
  // for it, and gives it back at once, racing the other threads' own give-backs. It runs a few
  // rounds; the others go on as long as it does.
  constexpr int kPastRetained = (8 << 20) / static_cast<int>(sizeof(IUnknown*)) + 1;
  const struct {
    int Cells, Features, Rounds;
  } sizes[] = {{300, 300, 400},
               {700, 700, 400},
               {1500, 1500, 400},
               {3000, 3000, 400},
               {kPastRetained, 64, 8}};
  constexpr std::size_t kThreads = sizeof sizes / sizeof sizes[0];
  std::vector<std::unique_ptr<Share>> shares;
  for (std::size_t t = 0; t < kThreads; ++t)
    shares.push_back(
        std::make_unique<Share>(sizes[t].Cells, sizes[t].Features, static_cast<int>(t) * 10000));

  std::atomic<std::size_t> ready{0};
  std::atomic<bool> pastRetainedDone{false};
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      Share& share = *shares[t];
      const bool last = t + 1 == kThreads;
      ++ready;
      while (ready.load() < kThreads)
        std::this_thread::yield(); // all at once, so that the assignments overlap
      // In pairs, so that the last assignment stores the forward order.
      for (int round = 0; round < sizes[t].Rounds || (!last && !pastRetainedDone.load());
           round += 2) {
        share.Target = share.Backward;
        share.Target = share.Forward;
      }
      if (last)
        pastRetainedDone.store(true);
    });
  for (std::thread& thread : threads)
    thread.join();

  for (std::size_t t = 0; t < kThreads; ++t) {
    Share& share = *shares[t];
    ASSERT_EQ(share.Target.Size(), sizes[t].Cells) << "thread " << t;
    for (int i = 0; i < sizes[t].Cells; ++i) {
      IUnknown* expected = i < sizes[t].Features ? share.Features[i].get() : nullptr;
      ASSERT_EQ(share.Target[i + 1].GetIUnknown(), expected)
          << "thread " << t << ", position " << i + 1;
    }
    for (const std::unique_ptr<SharedFeature>& feature : share.Features) {
      // The test's own reference, and one each from Forward, Backward and Target.
      EXPECT_EQ(feature->Count(), 4) << "thread " << t << ", feature " << feature->GetFeatureId();
      EXPECT_EQ(feature->Underflows(), 0) << "thread " << t;
    }
  }
  for (std::unique_ptr<Share>& share : shares) {
    share->Target.RemoveAll();
    share->Forward.RemoveAll();
    share->Backward.RemoveAll();
    for (const std::unique_ptr<SharedFeature>& feature : share->Features)
      EXPECT_EQ(feature->Count(), 1) << "feature " << feature->GetFeatureId();
  }
}

} // namespace
