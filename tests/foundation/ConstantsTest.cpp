// The published flags, keys and component name, read through their exported names.
#include "ConstantTables.h"

#include "ZYMTarnelIfcConstants.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Keeps the flag's address rather than its value, so the test reads the exported variable itself
// when it runs. The pointer type also makes a flag declared with another integer type fail to
// compile.
struct FlagRow {
  const char* Name;
  const unsigned int* Flag;
  unsigned int Expected;
};
// One table row yields both the flag's spelling, for failure messages, and its address; a name
// missing from the library's header stops the build.
#define ZYM_FLAG_ROW(name, value) {#name, &name, value},
const FlagRow kFlags[] = {ZYM_FLAG_TABLE(ZYM_FLAG_ROW)};
#undef ZYM_FLAG_ROW

// Only the address of the key is stored, so building the table neither copies a key nor reads its
// text; that happens in the test body.
struct KeyRow {
  const char* Name;
  const ZYMUnicodeString* Key;
  const char* Expected;
};
#define ZYM_KEY_ROW(name, text) {#name, &name, text},
const KeyRow kKeys[] = {ZYM_KEY_TABLE(ZYM_KEY_ROW)};
#undef ZYM_KEY_ROW

// Walks the rows while gathering the bits met so far in `seen`, so a clash is reported against the
// later of the two flags.
TEST(OptionFlags, EachHoldsItsValueAndOneBitOfItsOwn) {
  // Catches a row dropped from or added to the table, which the loop alone would not notice.
  ASSERT_EQ(sizeof(kFlags) / sizeof(kFlags[0]), 27u);
  static_assert(sizeof(MfNoDuplicateFeature) == 4, "flags are 32 bits wide");
  unsigned int seen = 0;
  for (const FlagRow& row : kFlags) {
    const unsigned int value = *row.Flag;
    EXPECT_EQ(value, row.Expected) << row.Name;
    // Subtracting 1 flips the lowest set bit and all bits below it, so the AND is zero for a
    // single bit: 0x20 & 0x1f is 0, while 0x30 & 0x2f leaves 0x20. Zero would pass that too, hence
    // the separate test for it.
    EXPECT_TRUE(value != 0 && (value & (value - 1)) == 0) << row.Name << " has one bit";
    EXPECT_EQ(value & seen, 0u) << row.Name << " shares a bit with an earlier flag";
    seen |= value;
  }
  EXPECT_EQ(seen & kUnusedFlagBits, 0u);
  // The unused mask is 0xE00C0000, so the flags together must give exactly 0x1FF3FFFF; this also
  // fails when a bit is missing, which the check before it cannot tell.
  EXPECT_EQ(seen, ~kUnusedFlagBits) << "27 flags and 5 unused bits make up the 32";
}

TEST(StringKeys, EachHoldsItsText) {
  ASSERT_EQ(sizeof(kKeys) / sizeof(kKeys[0]), 26u);
  for (const KeyRow& row : kKeys) {
    EXPECT_STREQ(row.Key->ConvertToChar(), row.Expected) << row.Name;
    // The string comparison stops at the first NUL, so the length is checked on its own;
    // "Top+Geometry" must answer 12.
    EXPECT_EQ(row.Key->GetLengthInChar(), std::strlen(row.Expected)) << row.Name;
  }
}

TEST(StringKeys, ComposedKeysJoinTheirParts) {
  EXPECT_EQ(MfKeySeparator.GetLengthInChar(), 1u);
  EXPECT_TRUE(MfKeySeparator.IsEqual("+"));
  // Joined from left to right out of the exported keys, through "Top+" to "Top+Geometry", so the
  // composed key is compared with its actual parts and not only with the table's literal.
  const ZYMUnicodeString top = MfKeyTop + MfKeySeparator + MfKeyGeometry;
  const ZYMUnicodeString bottom = MfKeyBottom + MfKeySeparator + MfKeyGeometry;
  EXPECT_TRUE(MfKeyTopGeometry.IsEqual(top.ConvertToChar())) << MfKeyTopGeometry.ConvertToChar();
  EXPECT_TRUE(MfKeyBottomGeometry.IsEqual(bottom.ConvertToChar()))
      << MfKeyBottomGeometry.ConvertToChar();
  EXPECT_TRUE(MfDefault3DView.IsEqual("MfDefault3DView"));
  EXPECT_TRUE(MfUnfoldedView.IsEqual("MfUnfoldedView"));
}

TEST(ComponentName, ViewServicesPointsAtItsText) {
  // Has to be an ASSERT: a null pointer must end the test here, before strlen and memcmp read
  // through it.
  ASSERT_NE(Component_ViewServices, nullptr);
  EXPECT_EQ(std::strlen(Component_ViewServices), 15u);
  EXPECT_EQ(std::memcmp(Component_ViewServices, kViewServicesName, sizeof(kViewServicesName)), 0)
      << "the 15 characters and the NUL";
}

} // namespace
