// The typed smart pointers' casts and reference counts, and the members every implementation
// inherits from an interface: construction, assignment and deletion.
#include "InterfaceTraits.h"

#include "ZYMOmRuntimeObserve.h"

#include <gtest/gtest.h>

#include <typeinfo>
#include <utility>

namespace {

// Every object of the object model made in a test is gone when it ends.
class ObjectCountTest : public ::testing::Test {
protected:
  void SetUp() override { _Live = ZYMOmRuntimeObserve::LiveObjects(); }
  // Runs after the test body has returned, so objects local to the body are already destroyed and
  // only leaked ones can raise the number.
  void TearDown() override { EXPECT_EQ(ZYMOmRuntimeObserve::LiveObjects(), _Live); }

private:
  long _Live = 0;
};

// Each test of this suite runs once for every type in the interface list, with the test type as
// the interface under test.
template <class I>
class SmartPointerCastTest : public ObjectCountTest {};
TYPED_TEST_SUITE(SmartPointerCastTest, AllInterfaces, InterfaceName);

TYPED_TEST(SmartPointerCastTest, CastOfAnObjectOfTheInterfaceTakesOneReference) {
  using Var = typename InterfaceTraits<TypeParam>::Var;
  // The object lives on the stack and starts with one reference, its creator's. The smart pointer
  // must give back exactly what it took: one Release too many would bring the count to 0 and
  // delete an object that new never made.
  TestObject<TypeParam> object;
  {
    Var held(object.AsUnknown());
    ASSERT_FALSE(held.IsNull());
    EXPECT_EQ(held.Get(), static_cast<TypeParam*>(&object));
    EXPECT_EQ(object.GetRefCount(), 2u);
    EXPECT_EQ(object.Queries, 1) << "one question, for the interface's own identifier";

    // Casting again releases the previous reference before holding the new one.
    held = object.AsUnknown();
    EXPECT_EQ(object.GetRefCount(), 2u);
  }
  EXPECT_EQ(object.GetRefCount(), 1u);
}

TYPED_TEST(SmartPointerCastTest, CastOfNullLeavesItEmptyAndReleasesWhatItHeld) {
  using Var = typename InterfaceTraits<TypeParam>::Var;
  Var empty(static_cast<IUnknown*>(nullptr));
  EXPECT_TRUE(empty.IsNull());
  EXPECT_EQ(empty.Get(), nullptr);

  TestObject<TypeParam> object;
  Var held(object.AsUnknown());
  ASSERT_EQ(object.GetRefCount(), 2u);
  // Assigning null makes no new reference but still gives up the old one, so the count goes from 2
  // to 1.
  held = static_cast<IUnknown*>(nullptr);
  EXPECT_TRUE(held.IsNull());
  EXPECT_EQ(object.GetRefCount(), 1u);
}

TYPED_TEST(SmartPointerCastTest, RefusedCastLeavesItEmptyAndAddsNoReference) {
  using Var = typename InterfaceTraits<TypeParam>::Var;
  using Other = typename InterfaceTraits<TypeParam>::Other;
  TestObject<Other> stranger; // answers only the other interface's identifier
  {
    Var refused(stranger.AsUnknown());
    EXPECT_TRUE(refused.IsNull());
    EXPECT_EQ(stranger.Queries, 1);
    EXPECT_EQ(stranger.GetRefCount(), 1u);

    // From another smart pointer: the held object is cast, not copied.
    typename InterfaceTraits<Other>::Var holder(stranger.AsUnknown());
    // The two smart pointers are of different interfaces, so the object has to be queried for the
    // target's interface. It refuses, and the count stays at 2: the creator's reference and the
    // holder's.
    Var fromHolder(holder);
    EXPECT_TRUE(fromHolder.IsNull());
    EXPECT_EQ(stranger.GetRefCount(), 2u) << "only the holder's reference";
  }
  EXPECT_EQ(stranger.GetRefCount(), 1u);
}

TYPED_TEST(SmartPointerCastTest, AssignmentKeepsTheTargetsClassAndCopiesOnlyTheState) {
  // The second template argument makes these two distinct classes behind the same interface. With
  // one class for both, the typeid checks could not tell whether the assignment had changed the
  // target's class.
  TestObject<TypeParam, 0> target;
  TestObject<TypeParam, 1> source;
  ASSERT_EQ(source.ChangeComponentState(ZYMBaseUnknown::ComponentStateCreated,
                                        ZYMBaseUnknown::ComponentStateActive, nullptr),
            S_OK);
  TypeParam& targetAsInterface = target;
  const TypeParam& sourceAsInterface = source;
  IUnknown* holder = source.AsUnknown();
  holder->AddRef(); // the source's count differs from the target's

  // Goes through interface references, so it is the assignment inherited from the interface that
  // runs, not that of the test class.
  targetAsInterface = sourceAsInterface;
  EXPECT_EQ(typeid(targetAsInterface), typeid(TestObject<TypeParam, 0>)) << "own virtual table";
  EXPECT_EQ(target.GetComponentState(), ZYMBaseUnknown::ComponentStateActive);
  EXPECT_EQ(target.GetRefCount(), 1u) << "the count is not copied";
  EXPECT_EQ(source.GetRefCount(), 2u);

  // The state has to change before the second assignment. The target is already Active, so without
  // this step an assignment that did nothing would pass.
  ASSERT_EQ(source.ChangeComponentState(ZYMBaseUnknown::ComponentStateActive,
                                        ZYMBaseUnknown::ComponentStateInactive, nullptr),
            S_OK);
  targetAsInterface = std::move(source); // the same as the copy: the source is unchanged
  EXPECT_EQ(typeid(targetAsInterface), typeid(TestObject<TypeParam, 0>));
  EXPECT_EQ(target.GetComponentState(), ZYMBaseUnknown::ComponentStateInactive);
  EXPECT_EQ(source.GetComponentState(), ZYMBaseUnknown::ComponentStateInactive);
  EXPECT_EQ(target.GetRefCount(), 1u);
  EXPECT_EQ(source.GetRefCount(), 2u);
  // Balances the AddRef above, leaving the source with its creator's reference before it goes out
  // of scope.
  holder->Release();
}

TYPED_TEST(SmartPointerCastTest, CopiesAreNewObjectsWithTheSourcesState) {
  TestObject<TypeParam> source;
  ASSERT_EQ(source.ChangeComponentState(ZYMBaseUnknown::ComponentStateCreated,
                                        ZYMBaseUnknown::ComponentStateActive, nullptr),
            S_OK);
  // Raises the source's count to 2, so that a copy which took over the count would show 2 in place
  // of 1.
  source.AddRef();
  TestObject<TypeParam> copy(source);
  TestObject<TypeParam> moved(std::move(source));
  for (const TestObject<TypeParam>* made : {&copy, &moved}) {
    EXPECT_EQ(made->GetComponentState(), ZYMBaseUnknown::ComponentStateActive);
    EXPECT_EQ(made->GetRefCount(), 1u) << "a new object holds its creator's reference only";
  }
  // The source is read after being moved from on purpose: moving such an object is the same as
  // copying it, and its state and count must be intact.
  EXPECT_EQ(source.GetComponentState(), ZYMBaseUnknown::ComponentStateActive);
  EXPECT_EQ(source.GetRefCount(), 2u);
  source.Release();
}

TYPED_TEST(SmartPointerCastTest, DeletionThroughTheInterfaceUsesTheRootsDelete) {
  const long live = ZYMOmRuntimeObserve::LiveObjects();
  TypeParam* object = new TestObject<TypeParam>;
  EXPECT_EQ(ZYMOmRuntimeObserve::LiveObjects(), live + 1);
  // Plain delete destroys the object whatever its count, which is still 1 here. The static type is
  // the interface, so this depends on the virtual destructor to reach the test class.
  delete object;
  EXPECT_EQ(ZYMOmRuntimeObserve::LiveObjects(), live);
  // The class-specific deallocation found from the interface is the root's.
  void (*deallocation)(void*) = &TypeParam::operator delete;
  EXPECT_EQ(deallocation, &ZYMBaseUnknown::operator delete);

  // The last Release deletes too.
  TypeParam* released = new TestObject<TypeParam>;
  // A new object has a count of 1, so this Release returns 0 and destroys it. The pointer must not
  // be used afterwards; only the number of live objects is checked.
  EXPECT_EQ(released->Release(), 0u);
  EXPECT_EQ(ZYMOmRuntimeObserve::LiveObjects(), live);
}

class SmartPointerCountTest : public ObjectCountTest {};

TEST_F(SmartPointerCountTest, CopyMoveAndAssignmentKeepCountsExact) {
  TestObject<ZYMIMmiMechanicalFeature> first;
  TestObject<ZYMIMmiMechanicalFeature> second;
  {
    ZYMIMmiMechanicalFeature_var a(first.AsUnknown());
    ZYMIMmiMechanicalFeature_var copy(a);
    // The object's own reference, plus one for each of the two smart pointers.
    EXPECT_EQ(first.GetRefCount(), 3u);

    // Moving hands the reference over: the source is emptied and the count stays at 3.
    ZYMIMmiMechanicalFeature_var moved(std::move(copy));
    EXPECT_TRUE(copy.IsNull());
    EXPECT_EQ(moved.Get(), a.Get());
    EXPECT_EQ(first.GetRefCount(), 3u);

    ZYMIMmiMechanicalFeature_var b(second.AsUnknown());
    b = a; // second loses one, first gains one
    // The four are the creator's reference and those of a, moved and b.
    EXPECT_EQ(first.GetRefCount(), 4u);
    EXPECT_EQ(second.GetRefCount(), 1u);

    const ZYMIMmiMechanicalFeature_var& self = b;
    b = self; // self-assignment keeps the reference
    EXPECT_EQ(first.GetRefCount(), 4u);

    ZYMIMmiMechanicalFeature_var c(second.AsUnknown());
    // The target first held the second object, whose count drops from 2 to 1. The reference to the
    // first object changes hands, so its count stays at 4.
    c = std::move(moved);
    EXPECT_TRUE(moved.IsNull());
    EXPECT_EQ(first.GetRefCount(), 4u);
    EXPECT_EQ(second.GetRefCount(), 1u);
    EXPECT_EQ(c.Get(), static_cast<ZYMIMmiMechanicalFeature*>(&first));
  }
  EXPECT_EQ(first.GetRefCount(), 1u);
  EXPECT_EQ(second.GetRefCount(), 1u);
}

TEST_F(SmartPointerCountTest, EqualToComparesTheHeldPointers) {
  TestObject<ZYMIMmiMechanicalFeature> first;
  TestObject<ZYMIMmiMechanicalFeature> second;
  ZYMIMmiMechanicalFeature_var a(first.AsUnknown());
  ZYMIMmiMechanicalFeature_var alsoA(first.AsUnknown());
  ZYMIMmiMechanicalFeature_var b(second.AsUnknown());
  ZYMIMmiMechanicalFeature_var none;
  EXPECT_TRUE(ZYMBaseUnknown_var::equal_to(a.GetIUnknown(), alsoA.GetIUnknown()));
  EXPECT_FALSE(ZYMBaseUnknown_var::equal_to(a.GetIUnknown(), b.GetIUnknown()));
  EXPECT_FALSE(ZYMBaseUnknown_var::equal_to(a.GetIUnknown(), none.GetIUnknown()));
  EXPECT_TRUE(ZYMBaseUnknown_var::equal_to(none.GetIUnknown(), nullptr));
  // The creator's reference and the two smart pointers make 3, so neither GetIUnknown nor the
  // comparison has left a reference behind.
  EXPECT_EQ(first.GetRefCount(), 3u);
}

} // namespace
