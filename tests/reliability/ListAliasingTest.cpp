// Operations that take a reference, given a reference into the very list they change, in each
// storage state: the small buffer growing to a block, a block growing, no growth.
#include "ZYMListOracle.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using namespace zym_oracle;

enum class Operation {
  AppendOne,
  AppendList,
  InsertAt,
  InsertAfter,
  Replace,
  SizeWithFill,
  Assign,
  IntersectionIntoFirst,
  IntersectionIntoSecond,
  IntersectionAllOne
};
enum class Storage { SmallToBlock, BlockGrows, NoGrowth };
enum class Where { First, Middle, Last };

struct Case {
  Operation Op;
  Storage State;
  Where At;
};

const char* NameOf(Operation iOp) {
  switch (iOp) {
  case Operation::AppendOne:
    return "AppendOne";
  case Operation::AppendList:
    return "AppendList";
  case Operation::InsertAt:
    return "InsertAt";
  case Operation::InsertAfter:
    return "InsertAfter";
  case Operation::Replace:
    return "Replace";
  case Operation::SizeWithFill:
    return "SizeWithFill";
  case Operation::Assign:
    return "Assign";
  case Operation::IntersectionIntoFirst:
    return "IntersectionIntoFirst";
  case Operation::IntersectionIntoSecond:
    return "IntersectionIntoSecond";
  case Operation::IntersectionAllOne:
    return "IntersectionAllOne";
  }
  return "?";
}
const char* NameOf(Storage iState) {
  switch (iState) {
  case Storage::SmallToBlock:
    return "SmallToBlock";
  case Storage::BlockGrows:
    return "BlockGrows";
  case Storage::NoGrowth:
    return "NoGrowth";
  }
  return "?";
}
const char* NameOf(Where iAt) {
  switch (iAt) {
  case Where::First:
    return "First";
  case Where::Middle:
    return "Middle";
  case Where::Last:
    return "Last";
  }
  return "?";
}

std::ostream& operator<<(std::ostream& ioStream, const Case& iCase) {
  return ioStream << NameOf(iCase.Op) << "/" << NameOf(iCase.State) << "/" << NameOf(iCase.At);
}

// Elements of the list under test: faces of distinct objects, and in the block states a
// second face of the first object, so that identity and pointer differ somewhere.
std::vector<int> StartItems(Storage iState) {
  if (iState == Storage::SmallToBlock)
    return {1};
  return {1, 3, 2, 5};
}

class ListAliasingTest : public ::testing::TestWithParam<Case> {
protected:
  void SetUp() override {
    const Case& c = GetParam();
    _Model.Items = StartItems(c.State);
    // Full lists grow on the next insertion; the no-growth list has room to spare.
    _Model.Capacity = c.State == Storage::NoGrowth ? 16 : _Model.Size();
    _List.Max(_Model.Capacity);
    for (int handle : _Model.Items)
      _List.Append(_Pool.Make(handle));
    ASSERT_EQ(CheckList(_Pool, _List, _Model), "");
  }
  void TearDown() override {
    _List.RemoveAll();
    _Other.RemoveAll();
    EXPECT_TRUE(_Pool.AllAtZero()) << _Pool.CheckRefs(std::vector<long>(kObjects, 0));
  }

  int Position() const {
    switch (GetParam().At) {
    case Where::First:
      return 1;
    case Where::Middle:
      return (_Model.Size() + 1) / 2;
    case Where::Last:
      return _Model.Size();
    }
    return 1;
  }

  Pool _Pool;
  ProbedList _List;
  Model _Model;
  ProbedList _Other;
  Model _OtherModel;
};

TEST_P(ListAliasingTest, ResultMatchesModelAndEveryCountIsExact) {
  const Case& c = GetParam();
  int pos = Position();
  int referenced = _Model.Items[pos - 1];
  const Var& self = _List[pos];
  // Growing operations go past the capacity unless the state says otherwise.
  int grownSize = c.State == Storage::NoGrowth ? _Model.Size() + 2 : _Model.Capacity + 2;
  switch (c.Op) {
  case Operation::AppendOne:
    _List.Append(self);
    _Model.Append(referenced);
    break;
  case Operation::AppendList:
    _List.Append(_List);
    _Model.AppendAll(std::vector<int>(_Model.Items));
    break;
  case Operation::InsertAt:
    _List.InsertAt(pos, self);
    _Model.GrowForOne();
    _Model.Items.insert(_Model.Items.begin() + (pos - 1), referenced);
    break;
  case Operation::InsertAfter:
    _List.InsertAfter(pos, self);
    _Model.GrowForOne();
    _Model.Items.insert(_Model.Items.begin() + pos, referenced);
    break;
  case Operation::Replace: {
    // The middle slot is replaced by its own element, which changes nothing; the ends by
    // the element at the other end.
    int target = c.At == Where::Middle ? pos : _Model.Size() + 1 - pos;
    _List.Replace(target, self);
    _Model.Items[target - 1] = referenced;
    break;
  }
  case Operation::SizeWithFill:
    _List.Size(grownSize, &self);
    _Model.GrowTo(grownSize);
    _Model.Items.resize(grownSize, referenced);
    break;
  case Operation::Assign:
    _List = static_cast<const ProbedList&>(_List);
    break;
  case Operation::IntersectionIntoFirst:
  case Operation::IntersectionIntoSecond: {
    // The other list shares the referenced element's object through its other face, plus
    // one foreign element; in the small state the list has one element only.
    int otherFace = referenced % 2 ? referenced + 1 : referenced - 1;
    for (int handle : {otherFace, kNullIdentityHandle}) {
      _Other.Append(_Pool.Make(handle));
      _OtherModel.Append(handle);
    }
    std::vector<int> common;
    for (int p = _Model.Size(); p >= 1; --p)
      if (IdentityOf(_Model.Items[p - 1]) == IdentityOf(referenced))
        common.push_back(_Model.Items[p - 1]);
    if (c.Op == Operation::IntersectionIntoFirst) {
      List::Intersection(_List, _Other, _List);
      for (int handle : common)
        _Model.Append(handle);
    } else {
      List::Intersection(_Other, _List, _List);
      _Model.Append(otherFace);
    }
    break;
  }
  case Operation::IntersectionAllOne:
    List::Intersection(_List, _List, _List);
    _Model.AppendAll(std::vector<int>(_Model.Items));
    break;
  }
  EXPECT_EQ(CheckList(_Pool, _List, _Model), "");
  EXPECT_EQ(CheckList(_Pool, _Other, _OtherModel), "");
  std::vector<long> expected(kObjects, 0);
  CountRefs(_Model, expected);
  CountRefs(_OtherModel, expected);
  EXPECT_EQ(_Pool.CheckRefs(expected), "");
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (Operation op : {Operation::AppendOne, Operation::AppendList, Operation::InsertAt,
                       Operation::InsertAfter, Operation::Replace, Operation::SizeWithFill,
                       Operation::Assign, Operation::IntersectionIntoFirst,
                       Operation::IntersectionIntoSecond, Operation::IntersectionAllOne})
    for (Storage state : {Storage::SmallToBlock, Storage::BlockGrows, Storage::NoGrowth})
      for (Where at : {Where::First, Where::Middle, Where::Last}) {
        // A one-element list has one position; whole-list operations have none.
        bool wholeList = op == Operation::AppendList || op == Operation::Assign ||
                         op == Operation::IntersectionAllOne;
        if ((state == Storage::SmallToBlock || wholeList) && at != Where::First)
          continue;
        cases.push_back({op, state, at});
      }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(ReferenceIntoSameList, ListAliasingTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& iInfo) {
                           return std::string(NameOf(iInfo.param.Op)) + "_" +
                                  NameOf(iInfo.param.State) + "_" + NameOf(iInfo.param.At);
                         });

#if defined(ZYM_ORACLE_ASAN)
// With the address sanitizer the list poisons what it does not use: the small buffer while a
// block is in use and the slots past the size, so a stale read is reported.
TEST(ListPoisoningDeathTest, StaleReadsOfUnusedStorageAreReported) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Pool pool;
  {
    ProbedList list;
    list.Append(pool.Make(1));
    list.Append(pool.Make(3)); // moves to a block of 2
    list.Max(4);
    ASSERT_FALSE(list.InSmallBuffer());
    EXPECT_DEATH((void)list.ReadSmallBuffer(), "use-after-poison");
    EXPECT_DEATH((void)list.Storage()[list.Size()].GetIUnknown(), "use-after-poison");
    // What the list uses stays readable.
    EXPECT_EQ(pool.HandleOf(list.Storage()[1].GetIUnknown()), 3);
  }
  EXPECT_TRUE(pool.AllAtZero());
}
#endif

} // namespace
