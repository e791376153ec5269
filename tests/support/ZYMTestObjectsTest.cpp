// The counting objects themselves: one count and one identity across interfaces, and a pool
// check that names what is off.
#include "ZYMTestFeatures.h"

#include <gtest/gtest.h>

using namespace zym_test;

namespace {

// Hands back at once the reference a successful query took, so the object's count ends where it
// began. The result is therefore only for comparing addresses and owns nothing.
IUnknown* IdentityThrough(IUnknown* iPointer) {
  void* answer = nullptr;
  iPointer->QueryInterface(CLSID_ZYMBaseUnknown, &answer);
  // A null answer carries no reference, so there is nothing to give back.
  if (answer)
    static_cast<IUnknown*>(answer)->Release();
  return static_cast<IUnknown*>(answer);
}

TEST(ZYMTestObjects, BothInterfacesShareOneCountAndOneIdentity) {
  FeaturePool pool;
  int dual = pool.Add(Facets::FeatureAndTool);
  {
    ZYMIMmiMechanicalFeature_var feature = pool.Feature(dual);
    ZYMIBasicTool_var tool = pool.Tool(dual);
    ZYMIMmiMechanicalFeature_var viaTool = pool.FeatureHoldingTool(dual);
    // The creator's reference plus one for each of the three smart pointers: 1 + 3 = 4, whichever
    // interface took it.
    EXPECT_EQ(pool[dual].RefCount(), 4);
    EXPECT_NE(feature.GetIUnknown(), tool.GetIUnknown());
    EXPECT_EQ(viaTool.GetIUnknown(), tool.GetIUnknown());
    EXPECT_EQ(IdentityThrough(feature.GetIUnknown()), IdentityThrough(tool.GetIUnknown()));
    EXPECT_EQ(IdentityThrough(tool.GetIUnknown()), pool[dual].IdentityPointer());
    EXPECT_EQ(pool.IndexOf(tool.GetIUnknown()), dual);
  }
  // The inner scope has ended the three smart pointers, so the count must be back from 4 to 1.
  EXPECT_TRUE(pool.AllAtStart());
}

TEST(ZYMTestObjects, NullIdentityAnswersNullAndTakesNoReference) {
  FeaturePool pool;
  int hidden = pool.Add(Facets::Feature, Identity::Null);
  ZYMIMmiMechanicalFeature_var feature = pool.Feature(hidden);
  ASSERT_TRUE(feature);
  EXPECT_EQ(IdentityThrough(feature.GetIUnknown()), nullptr);
  // The creator's reference plus `feature`; one taken for the null answer would make it 3.
  EXPECT_EQ(pool[hidden].RefCount(), 2);
  EXPECT_EQ(pool[hidden].Counts().IdentityQueries, 1);
}

TEST(ZYMTestObjects, ReleaseLogKeepsOrderAcrossObjects) {
  FeaturePool pool(3);
  ZYMIMmiMechanicalFeature_var a = pool.Feature(0), b = pool.Feature(1), c = pool.Feature(2);
  size_t mark = pool.LogMark();
  // Released in an order that matches neither index nor declaration order, so 1, 2, 0 can only
  // come from the order of the calls.
  b = ZYMIMmiMechanicalFeature_var();
  c = ZYMIMmiMechanicalFeature_var();
  a = ZYMIMmiMechanicalFeature_var();
  EXPECT_EQ(pool.ReleasesSince(mark), (std::vector<int>{1, 2, 0}));
}

TEST(ZYMTestObjects, PoolCheckNamesEveryObjectOffItsCount) {
  FeaturePool pool(3);
  ZYMIMmiMechanicalFeature_var held = pool.Feature(1);
  pool[2].Feature()->Release(); // takes the creator's reference
  pool[2].Feature()->Release(); // past zero
  ::testing::AssertionResult result = pool.AllAtStart();
  EXPECT_FALSE(result);
  std::string text = result.message();
  EXPECT_NE(text.find("B has 2 references, expected 1"), std::string::npos) << text;
  EXPECT_NE(text.find("C has 0 references"), std::string::npos) << text;
  EXPECT_NE(text.find("C was released 1 time(s) past zero"), std::string::npos) << text;
  EXPECT_EQ(text.find("A has"), std::string::npos) << text;
  // The counts alone would match here (1, 2 and 0), so only the recorded underflow can make this
  // fail.
  EXPECT_FALSE(pool.RefCountsAre({0, 1, -1})); // an underflow is never forgiven
  // Brings C from 0 back to its starting count of 1 before the pool is destroyed.
  pool[2].Feature()->AddRef();
}

} // namespace
