// The sort-verification switch as the environment sets it when the runtime loads. This
// executable runs with ZYM_SORT_CHECK=1.
#include "ZYMCollec.h"
#include "ZYMOmRuntimeObserve.h"

#include <gtest/gtest.h>

namespace {

TEST(SortCheckFromEnvironment, IsOnFromTheStart) {
  EXPECT_TRUE(ZYMOmRuntimeObserve::GetSortCheck());
  EXPECT_TRUE(plx::internal::ZYMCollecSortCheck(nullptr));
  ZYMOmRuntimeObserve::SetSortCheck(false); // the switch still obeys later calls
  EXPECT_FALSE(plx::internal::ZYMCollecSortCheck(nullptr));
  ZYMOmRuntimeObserve::SetSortCheck(true);
}

} // namespace
