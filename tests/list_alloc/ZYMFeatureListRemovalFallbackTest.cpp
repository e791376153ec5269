// Remove of another list when its positions' table cannot be allocated, and the passes of
// RemoveNulls, as the allocator sees them.
#include "ZYMAllocationWatch.h"
#include "ZYMRemovalModel.h"
#include "ZYMTestList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zym_test;

namespace {

constexpr int A = 0, B = 1, C = 2, D = 3;
constexpr int Z = 8; // its identity query answers null

Ids Repeated(const Ids& iCycle, int iCount) {
  Ids ids;
  for (int i = 0; i < iCount; ++i)
    ids.push_back(iCycle[static_cast<size_t>(i) % iCycle.size()]);
  return ids;
}

class RemovalFallbackTest : public FeaturePoolTest {
protected:
  RemovalFallbackTest() { Pool.Add(Facets::Feature, Identity::Null); }
};

TEST_F(RemovalFallbackTest, RemoveListSearchesWhenTheTableCannotBeAllocated) {
  // Long enough for the table; without it the searches give the same elements, count and
  // releases, at the searches' queries.
  const Ids ids = Repeated({A, B, kNull, Z, C, A}, 1200);
  const Ids substract = {C, A, kNull, Z, A, D, C};
  for (int failAt : {0, 1}) {
    SCOPED_TRACE(failAt ? "the table's block refused" : "the table allocated");
    RemovalModel model(Pool);
    RemovalOutcome expected = model.Remove(ids, substract, Lookup::Searches);
    if (!failAt)
      expected.Queries = model.Remove(ids, substract, Lookup::IdentitiesOnce).Queries;
    TestList list = MakeList(Pool, ids), removed = MakeList(Pool, substract);
    const std::vector<CallCounts> before = Pool.Snapshot();
    const size_t mark = Pool.LogMark();
    int count = 0;
    {
      zym_alloc::Watch watch(failAt);
      count = list.Remove(removed);
    }
    EXPECT_EQ(zym_alloc::Allocations(), 1);
    EXPECT_EQ(zym_alloc::LiveBlocks(), 0);
    EXPECT_EQ(count, expected.Count);
    EXPECT_TRUE(Holds(Pool, list, expected.After));
    const Ids released = Pool.ReleasesSince(mark);
    ASSERT_GE(released.size(), expected.Released.size());
    EXPECT_EQ(Ids(released.end() - static_cast<long>(expected.Released.size()), released.end()),
              expected.Released);
    EXPECT_EQ(QueriesSince(Pool, before), expected.Queries);
    EXPECT_TRUE(CountsMatch(Pool, {&list, &removed}));
  }
}

TEST_F(RemovalFallbackTest, RemoveNullsAllocatesNothingInAnyPass) {
  // 200 elements of null identity take four passes.
  TestList list = MakeList(Pool, Repeated({Z, kNull, A, B}, 800));
  {
    zym_alloc::Watch watch;
    EXPECT_EQ(list.RemoveNulls(), 400);
  }
  EXPECT_EQ(zym_alloc::Allocations(), 0);
  EXPECT_TRUE(Holds(Pool, list, Repeated({A, B}, 400)));
}

} // namespace
