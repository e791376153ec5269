// The sample module's own test: every kind of feature it makes keeps the rules the feature list
// and the smart pointers rely on, as the shipped implementer's check sees them.
#include "ZYMSampleFeatures.h"
#include "ZYMImplementerCheck.h"
#include "ZYMOmRuntimeObserve.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

class SampleModule : public ::testing::TestWithParam<const char*> {
protected:
  void SetUp() override {
    _Module = dlopen(ZYM_SAMPLE_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(_Module, nullptr) << dlerror();
    _Create =
        reinterpret_cast<ZYMSampleCreateFeatureFunction>(dlsym(_Module, "ZYMSampleCreateFeature"));
    ASSERT_NE(_Create, nullptr) << dlerror();
    _LiveBefore = ZYMOmRuntimeObserve::LiveObjects();
  }
  void TearDown() override {
    EXPECT_EQ(ZYMOmRuntimeObserve::LiveObjects(), _LiveBefore) << "a feature was left alive";
    if (_Module)
      dlclose(_Module);
  }

  ZYMSampleCreateFeatureFunction _Create = nullptr;

private:
  void* _Module = nullptr;
  long _LiveBefore = 0;
};

TEST_P(SampleModule, FeatureKeepsTheImplementerRules) {
  // Checked while the factory's reference, ours, keeps it alive: wrapped and released first, a
  // feature whose query added no reference would be gone before the check saw it.
  IUnknown* feature = _Create(GetParam(), "Checked.1", 1);
  ASSERT_NE(feature, nullptr);
  const ZYMImplementerFindings findings = ZYMCheckImplementer(feature);
  EXPECT_TRUE(findings.Ok()) << findings.Text();
  feature->Release();
}

INSTANTIATE_TEST_SUITE_P(EveryKind, SampleModule,
                         ::testing::Values("Pad", "Pocket", "Hole", "Fillet"));

} // namespace
