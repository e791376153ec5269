// Identity of every interface: identifiers, class names, meta-objects, layout and the
// order of their virtual tables.
#include "InterfaceTraits.h"

#include "ZYMMetaClass.h"
#include "ZYMOmRuntimeObserve.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <string>

namespace {

template <class I>
class InterfaceIdentityTest : public ::testing::Test {};
TYPED_TEST_SUITE(InterfaceIdentityTest, AllInterfaces, InterfaceName);

TYPED_TEST(InterfaceIdentityTest, ClassIdIsTheIdentifierGlobalAndCreatesNothing) {
  using Traits = InterfaceTraits<TypeParam>;
  const int creations = ZYMOmRuntimeObserve::MetaObjectCreations(Traits::Identifier());
  const IID& first = TypeParam::ClassId();
  EXPECT_EQ(&first, &Traits::Identifier());
  EXPECT_EQ(&TypeParam::ClassId(), &first);
  EXPECT_EQ(ZYMOmRuntimeObserve::RegistryForm(first), Traits::Guid);
  EXPECT_EQ(ZYMOmRuntimeObserve::MetaObjectCreations(Traits::Identifier()), creations);
}

TYPED_TEST(InterfaceIdentityTest, MetaObjectIsCreatedOnceAndDescribesTheInterface) {
  using Traits = InterfaceTraits<TypeParam>;
  // ClassName() first: it must create the meta-object on its own.
  const char* name = TypeParam::ClassName();
  EXPECT_STREQ(name, Traits::Name);
  EXPECT_EQ(ZYMOmRuntimeObserve::MetaObjectCreations(Traits::Identifier()), 1);

  ZYMMetaClass* meta = TypeParam::MetaObject();
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(TypeParam::MetaObject(), meta);
  EXPECT_EQ(name, meta->_ClassName) << "ClassName() answers the meta-object's own text";
  EXPECT_STREQ(meta->_ClassName, Traits::Name);
  EXPECT_EQ(meta->GetClassId(), Traits::Identifier());
  EXPECT_STREQ(meta->GetLibraryName(), "ZYMTarnelIfc");
  EXPECT_EQ(meta->GetBase(), ZYMBaseUnknown::MetaObject());
  EXPECT_TRUE(meta->IsComplete());
  EXPECT_EQ(ZYMOmRuntimeObserve::MetaObjectCreations(Traits::Identifier()), 1);
}

TYPED_TEST(InterfaceIdentityTest, InterfaceAndSmartPointerAddNoData) {
  EXPECT_EQ(sizeof(TypeParam), sizeof(ZYMBaseUnknown));
  EXPECT_EQ(sizeof(typename InterfaceTraits<TypeParam>::Var), sizeof(void*));
  typename InterfaceTraits<TypeParam>::Var empty;
  void* bits = &empty;
  EXPECT_EQ(*static_cast<void**>(bits), nullptr) << "an empty smart pointer is all-zero";
}

#if defined(__GXX_ABI_VERSION)
// The Itanium C++ ABI (g++, clang, MinGW): a pointer to a virtual member function holds the
// byte offset of its slot in the virtual table, plus 1 where the virtual flag lives in the
// pointer (ARM keeps the flag in the adjustment instead).
template <class Member>
std::ptrdiff_t SlotOf(Member iMember) {
  static_assert(sizeof(Member) == 2 * sizeof(std::ptrdiff_t), "pointer and adjustment");
  std::ptrdiff_t words[2];
  std::memcpy(words, &iMember, sizeof(words));
#if defined(__arm__) || defined(__aarch64__)
  if ((words[1] & 1) == 0)
    return -1;
  return words[0] / static_cast<std::ptrdiff_t>(sizeof(void*));
#else
  if ((words[0] & 1) == 0)
    return -1; // not virtual
  return (words[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
#endif
}

TEST(BaseUnknownVirtualTable, OperationsHoldTheirPublishedSlots) {
  using B = ZYMBaseUnknown;
  struct Row {
    const char* Operation;
    std::ptrdiff_t Slot;
    std::ptrdiff_t Expected;
  };
  const Row rows[] = {
      {"QueryInterface(const IID&, void**)",
       SlotOf(static_cast<HRESULT (B::*)(const IID&, void**)>(&B::QueryInterface)), 0},
      {"AddRef", SlotOf(&B::AddRef), 1},
      {"Release", SlotOf(&B::Release), 2},
      {"GetTypeInfoCount", SlotOf(&B::GetTypeInfoCount), 3},
      {"GetTypeInfo", SlotOf(&B::GetTypeInfo), 4},
      {"GetIDsOfNames", SlotOf(&B::GetIDsOfNames), 5},
      {"Invoke", SlotOf(&B::Invoke), 6},
      {"QueryInterface(const char*)",
       SlotOf(static_cast<B* (B::*)(const char*) const>(&B::QueryInterface)), 7},
      // Slots 8 and 9 are the two destructor entries, which cannot be named.
      {"GetMetaObject", SlotOf(&B::GetMetaObject), 10},
      {"IsA", SlotOf(&B::IsA), 11},
      {"IsAKindOf", SlotOf(&B::IsAKindOf), 12},
      {"GetImpl", SlotOf(&B::GetImpl), 13},
      {"IsNull", SlotOf(&B::IsNull), 14},
      {"IsEqual", SlotOf(&B::IsEqual), 15},
      {"ChangeComponentState", SlotOf(&B::ChangeComponentState), 16},
  };
  for (const Row& row : rows)
    EXPECT_EQ(row.Slot, row.Expected) << row.Operation;
}

// The virtual table symbol of class `iName`, read from the loaded images.
void* const* VirtualTableOf(const char* iName) {
  const std::string symbol = "_ZTV" + std::to_string(std::strlen(iName)) + iName;
  auto* table = static_cast<void* const*>(dlsym(RTLD_DEFAULT, symbol.c_str()));
  return table ? table + 2 : nullptr; // past the offset-to-top and the type information
}

TYPED_TEST(InterfaceIdentityTest, OwnOperationsFollowTheSixteenInheritedSlots) {
  using Traits = InterfaceTraits<TypeParam>;
  constexpr std::ptrdiff_t kFirstOwnSlot = 17; // 16 operations, the destructor taking two
  EXPECT_EQ(SlotOf(Traits::First), kFirstOwnSlot);
  EXPECT_EQ(SlotOf(Traits::Last), kFirstOwnSlot + Traits::OwnOperations - 1);

  // In the library's table: every inherited slot but the destructor's is the root's own, and
  // every own operation is pure virtual.
  void* const* table = VirtualTableOf(Traits::Name);
  void* const* root = VirtualTableOf("ZYMBaseUnknown");
  void* pure = dlsym(RTLD_DEFAULT, "__cxa_pure_virtual");
  ASSERT_NE(table, nullptr) << "the library exports the virtual table";
  ASSERT_NE(root, nullptr);
  ASSERT_NE(pure, nullptr);
  for (std::ptrdiff_t slot = 0; slot < kFirstOwnSlot; ++slot) {
    if (slot == 8 || slot == 9)
      EXPECT_NE(table[slot], root[slot]) << "the interface overrides the destructor";
    else
      EXPECT_EQ(table[slot], root[slot]) << "inherited slot " << slot;
  }
  for (std::ptrdiff_t slot = kFirstOwnSlot; slot < kFirstOwnSlot + Traits::OwnOperations; ++slot)
    EXPECT_EQ(table[slot], pure) << "own slot " << slot;
}
#endif

} // namespace
