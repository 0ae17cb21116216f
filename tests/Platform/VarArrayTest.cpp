// Variant arrays: bounds, multi-dimensional access, typed storage, locking and by-reference arrays.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "PlVarArrays.h"

namespace {

TEST(VarArray, OneDimensionWithArbitraryBounds) {
  Variant a = VarArrayCreate({-2, 2}, varInteger);
  EXPECT_EQ(VarType(a), varArray | varInteger);
  EXPECT_TRUE(VarIsArray(a));
  EXPECT_EQ(VarArrayDimCount(a), 1);
  EXPECT_EQ(VarArrayLowBound(a, 1), -2);
  EXPECT_EQ(VarArrayHighBound(a, 1), 2);
  for (Integer i = -2; i <= 2; ++i) EXPECT_EQ(VarArrayGet(a, {i}).AsInteger(), 0);
  VarArrayPut(a, 7, {-2});
  VarArrayPut(a, u"12", {2});  // converted into the element type
  EXPECT_EQ(VarArrayGet(a, {-2}).AsInteger(), 7);
  EXPECT_EQ(VarType(VarArrayGet(a, {2})), varInteger);
  EXPECT_EQ(VarArrayGet(a, {2}).AsInteger(), 12);
  EXPECT_THROW(VarArrayPut(a, u"abc", {0}), EVariantTypeCastError);
  EXPECT_THROW(VarArrayPut(a, Variant(Int64{1} << 40), {0}), EVariantOverflowError);

  for (Integer bad : {-3, 3}) {
    try {
      VarArrayGet(a, {bad});
      FAIL() << bad;
    } catch (const EVariantBadIndexError& e) {
      EXPECT_EQ(e.GetMessage(), u"Variant or safe array index out of bounds");
    }
    EXPECT_THROW(VarArrayPut(a, 1, {bad}), EVariantBadIndexError);
  }
  EXPECT_THROW(VarArrayGet(a, {0, 0}), EVariantBadIndexError);
  EXPECT_THROW(VarArrayGet(a, std::vector<Integer>{}), EVariantBadIndexError);
  EXPECT_THROW(VarArrayLowBound(a, 0), EVariantBadIndexError);
  EXPECT_THROW(VarArrayHighBound(a, 2), EVariantBadIndexError);
}

TEST(VarArray, MultipleDimensionsInRowMajorOrder) {
  Variant a = VarArrayCreate({1, 2, 10, 12, -1, 0}, varVariant);
  EXPECT_EQ(VarArrayDimCount(a), 3);
  const Integer expectedBounds[][2] = {{1, 2}, {10, 12}, {-1, 0}};
  for (Integer d = 1; d <= 3; ++d) {
    EXPECT_EQ(VarArrayLowBound(a, d), expectedBounds[d - 1][0]);
    EXPECT_EQ(VarArrayHighBound(a, d), expectedBounds[d - 1][1]);
  }
  for (Integer i = 1; i <= 2; ++i) {
    for (Integer j = 10; j <= 12; ++j) {
      for (Integer k = -1; k <= 0; ++k) VarArrayPut(a, i * 100 + j * 10 + k, {i, j, k});
    }
  }
  EXPECT_EQ(VarArrayGet(a, {2, 11, -1}).AsInteger(), 309);
  EXPECT_TRUE(VarIsEmpty(VarArrayGet(VarArrayCreate({0, 0, 0, 0}, varVariant), {0, 0})));
  EXPECT_THROW(VarArrayGet(a, {2, 13, 0}), EVariantBadIndexError);
  EXPECT_THROW(VarArrayGet(a, {2, 11}), EVariantBadIndexError);

  // The last index varies fastest in storage.
  const auto* items = static_cast<const Variant*>(VarArrayLock(a));
  EXPECT_EQ(items[0].AsInteger(), 1 * 100 + 10 * 10 - 1);
  EXPECT_EQ(items[1].AsInteger(), 1 * 100 + 10 * 10 + 0);
  EXPECT_EQ(items[2].AsInteger(), 1 * 100 + 11 * 10 - 1);
  EXPECT_EQ(items[6].AsInteger(), 2 * 100 + 10 * 10 - 1);
  VarArrayUnlock(a);
}

TEST(VarArray, ByteArraysThroughTheirStorage) {
  Variant bytes = VarArrayCreate({0, 3}, varByte);
  EXPECT_EQ(VarType(bytes), 0x2011);
  auto* p = static_cast<Byte*>(VarArrayLock(bytes));
  const Byte data[] = {0x00, 0x7F, 0x80, 0xFF};
  std::memcpy(p, data, sizeof data);
  VarArrayUnlock(bytes);
  for (Integer i = 0; i < 4; ++i) {
    EXPECT_EQ(VarType(VarArrayGet(bytes, {i})), varByte);
    EXPECT_EQ(VarArrayGet(bytes, {i}).AsInteger(), data[i]);
  }
  EXPECT_THROW(VarArrayPut(bytes, 256, {0}), EVariantOverflowError);
  EXPECT_THROW(VarArrayPut(bytes, -1, {0}), EVariantOverflowError);
}

TEST(VarArray, ElementStorageOfEachType) {
  Variant flags = VarArrayCreate({0, 1}, varBoolean);
  VarArrayPut(flags, true, {0});
  const auto* words = static_cast<const Byte*>(VarArrayLock(flags));
  SmallInt first = 0, second = 1;
  std::memcpy(&first, words, 2);
  std::memcpy(&second, words + 2, 2);
  VarArrayUnlock(flags);
  EXPECT_EQ(first, -1);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(VarArrayGet(flags, {0}).AsBoolean(), true);

  struct Case {
    TVarType Type;
    Variant Value;
  } cases[] = {
      {varSmallint, Variant(SmallInt{-300})}, {varInteger, Variant(-70000)},
      {varSingle, Variant(1.5f)},             {varDouble, Variant(-2.25)},
      {varCurrency, Variant(MaxCurrency)},    {varDate, VarFromDateTime(45000.5)},
      {varOleStr, Variant(u"text")},          {varBoolean, Variant(true)},
      {varShortInt, Variant(std::int8_t{-5})}, {varByte, Variant(Byte{250})},
      {varWord, Variant(Word{65535})},        {varLongWord, Variant(4000000000u)},
      {varInt64, Variant(INT64_MIN)},         {varUInt64, Variant(UINT64_MAX)},
      {varVariant, Variant(u"any")},
  };
  for (const Case& c : cases) {
    Variant a = VarArrayCreate({5, 6}, c.Type);
    VarArrayPut(a, c.Value, {6});
    const Variant back = VarArrayGet(a, {6});
    EXPECT_EQ(VarType(back), c.Type == varVariant ? VarType(c.Value) : c.Type) << VarTypeAsText(c.Type);
    EXPECT_TRUE(VarSameValue(back, c.Value)) << VarTypeAsText(c.Type) << ": " << back;
    EXPECT_TRUE(VarSameValue(VarArrayGet(a, {5}), VarAsType(Variant(), c.Type == varVariant ? varEmpty : c.Type)))
        << VarTypeAsText(c.Type);
  }
}

TEST(VarArray, VarArrayOf) {
  const Variant a = VarArrayOf({1, u"two", 3.5, Null()});
  EXPECT_EQ(VarType(a), varArray | varVariant);
  EXPECT_EQ(VarArrayLowBound(a, 1), 0);
  EXPECT_EQ(VarArrayHighBound(a, 1), 3);
  EXPECT_EQ(VarType(VarArrayGet(a, {0})), varInteger);
  EXPECT_EQ(VarToStr(VarArrayGet(a, {1})), u"two");
  EXPECT_EQ(VarType(VarArrayGet(a, {2})), varDouble);
  EXPECT_TRUE(VarIsNull(VarArrayGet(a, {3})));

  const Variant none = VarArrayOf(std::vector<Variant>{});
  EXPECT_EQ(VarArrayLowBound(none, 1), 0);
  EXPECT_EQ(VarArrayHighBound(none, 1), -1);
  EXPECT_THROW(VarArrayGet(none, {0}), EVariantBadIndexError);

  // Arrays nest inside arrays of variants and are copied with them.
  Variant outer = VarArrayOf({a, 5});
  const Variant inner = VarArrayGet(outer, {0});
  EXPECT_EQ(VarToStr(VarArrayGet(inner, {1})), u"two");
}

TEST(VarArray, CopiesOwnTheirElements) {
  Variant a = VarArrayCreate({0, 1}, varOleStr);
  VarArrayPut(a, u"original", {0});
  Variant b = a;
  VarArrayPut(b, u"changed", {0});
  EXPECT_EQ(VarToStr(VarArrayGet(a, {0})), u"original");
  EXPECT_EQ(VarToStr(VarArrayGet(b, {0})), u"changed");
  EXPECT_EQ(VarType(VarArrayGet(a, {0})), varOleStr);
  a = b;
  EXPECT_EQ(VarToStr(VarArrayGet(a, {0})), u"changed");
  EXPECT_NE(VarArrayLock(a), VarArrayLock(b));
  VarArrayUnlock(a);
  VarArrayUnlock(b);
}

TEST(VarArray, LockingProtectsTheStorage) {
  Variant a = VarArrayCreate({0, 9}, varByte);
  void* first = VarArrayLock(a);
  EXPECT_EQ(VarArrayLock(a), first);  // locks nest
  try {
    a = 5;
    FAIL();
  } catch (const EVariantArrayLockedError& e) {
    EXPECT_EQ(e.GetMessage(), u"Variant or safe array is locked");
  }
  EXPECT_THROW(a.Clear(), EVariantArrayLockedError);
  EXPECT_THROW(a = Variant(u"x"), EVariantArrayLockedError);
  EXPECT_EQ(VarType(a), 0x2011);
  VarArrayUnlock(a);
  EXPECT_THROW(a.Clear(), EVariantArrayLockedError);
  VarArrayUnlock(a);
  EXPECT_THROW(VarArrayUnlock(a), EVariantInvalidOpError);
  a = 5;
  EXPECT_EQ(a.AsInteger(), 5);
}

TEST(VarArray, ByReferenceOverCallerStorage) {
  std::vector<Variant> rows(3);
  Variant ref = VarArrayCreateRef({0, 2}, varVariant, rows.data());
  EXPECT_EQ(VarType(ref), varByRef | varArray | varVariant);
  EXPECT_EQ(VarArrayHighBound(ref, 1), 2);
  VarArrayPut(ref, u"row 1", {1});
  EXPECT_EQ(VarToStr(rows[1]), u"row 1");
  rows[2] = 42;
  EXPECT_EQ(VarArrayGet(ref, {2}).AsInteger(), 42);
  const Variant copy = ref;  // a copy refers to the same storage
  EXPECT_EQ(VarArrayLock(copy), rows.data());
  VarArrayUnlock(copy);
  ref.Clear();
  EXPECT_EQ(VarToStr(rows[1]), u"row 1");  // the storage stays the caller's

  // Scalars over an unaligned buffer.
  Byte buffer[9] = {};
  Variant ints = VarArrayCreateRef({1, 2}, varInteger, buffer + 1);
  VarArrayPut(ints, 0x01020304, {2});
  Integer stored = 0;
  std::memcpy(&stored, buffer + 5, 4);
  EXPECT_EQ(stored, 0x01020304);
  EXPECT_EQ(VarArrayGet(ints, {2}).AsInteger(), 0x01020304);
}

TEST(VarArray, CreationErrors) {
  EXPECT_THROW(VarArrayCreate({0}, varInteger), EVariantArrayCreateError);
  EXPECT_THROW(VarArrayCreate(std::vector<Integer>{}, varInteger), EVariantArrayCreateError);
  EXPECT_THROW(VarArrayCreate({5, 3}, varInteger), EVariantArrayCreateError);
  EXPECT_THROW(VarArrayCreate({0, 0x7FFFFFFF}, varInteger), EVariantArrayCreateError);
  EXPECT_THROW(VarArrayCreate({-0x7FFFFFFF - 1, 0x7FFFFFFF}, varByte), EVariantArrayCreateError);
  EXPECT_THROW(VarArrayCreate({0, 99999, 0, 99999}, varDouble), EVariantArrayCreateError);
  std::vector<Integer> deep;
  for (int i = 0; i < 65; ++i) deep.insert(deep.end(), {0, 0});
  EXPECT_THROW(VarArrayCreate(deep, varByte), EVariantArrayCreateError);
  deep.resize(128);
  EXPECT_EQ(VarArrayDimCount(VarArrayCreate(deep, varByte)), 64);
  try {
    VarArrayCreate({0}, varInteger);
  } catch (const EVariantArrayCreateError& e) {
    EXPECT_EQ(e.GetMessage(), u"Error creating variant or safe array");
  }
  for (TVarType bad : {varEmpty, varNull, varError, varUnknown, varString, varUString, TVarType(varArray | varByte)}) {
    EXPECT_THROW(VarArrayCreate({0, 1}, bad), EVariantBadVarTypeError) << VarTypeAsText(bad);
  }
  // An empty dimension is allowed.
  const Variant empty = VarArrayCreate({1, 0}, varInteger);
  EXPECT_EQ(VarArrayHighBound(empty, 1), 0);
  EXPECT_THROW(VarArrayGet(empty, {1}), EVariantBadIndexError);
  // It leaves no elements, wherever it stands among large dimensions.
  EXPECT_EQ(VarArrayDimCount(VarArrayCreate({0, -1, 0, 0xFFFF, 0, 0xFFFF}, varDouble)), 3);
  const Variant huge = VarArrayCreate({0, 0x7FFFFFFE, 0, 0x7FFFFFFE, 0, 0x7FFFFFFE, 0, -1}, varDouble);
  EXPECT_EQ(VarArrayHighBound(huge, 3), 0x7FFFFFFE);
  EXPECT_THROW(VarArrayGet(huge, {0, 0, 0, 0}), EVariantBadIndexError);
}

// Byte arrays with nothing in them: no elements, no storage, or no array at all.
TEST(VarArray, ArraysWithoutDataCopyAssignAndClear) {
  struct Case {
    const char* Name;
    Variant Value;
    Integer DimCount;
  } cases[] = {
      {"no elements", VarArrayCreate({0, -1}, varByte), 1},
      {"no elements, two dimensions", VarArrayCreate({0, 3, 1, 0}, varByte), 2},
      {"by reference over nullptr", VarArrayCreateRef({0, -1}, varByte, nullptr), 1},
      {"no array", Variant::FromArray(varArray | varByte, nullptr), 0},
  };
  for (const Case& c : cases) {
    Variant copy = c.Value;
    EXPECT_EQ(VarType(copy), VarType(c.Value)) << c.Name;
    EXPECT_EQ(VarArrayDimCount(copy), c.DimCount) << c.Name;
    Variant assigned = 5;
    assigned = copy;
    assigned = c.Value;
    EXPECT_EQ(VarType(assigned), VarType(c.Value)) << c.Name;
    Variant moved = std::move(assigned);
    moved = std::move(copy);
    EXPECT_EQ(VarType(moved), VarType(c.Value)) << c.Name;
    EXPECT_THROW((void)(moved == c.Value), EVariantInvalidOpError) << c.Name;
    EXPECT_THROW(VarToStr(moved), EVariantTypeCastError) << c.Name;
    moved.Clear();
    EXPECT_TRUE(VarIsEmpty(moved)) << c.Name;
    copy = c.Value;  // a moved-from variant takes a value again
    EXPECT_EQ(VarArrayDimCount(copy), c.DimCount) << c.Name;
  }
  const Variant none = Variant::FromArray(varArray | varByte, nullptr);
  EXPECT_THROW(VarArrayLowBound(none, 1), EVariantInvalidArgError);
  EXPECT_THROW(VarArrayLock(none), EVariantInvalidArgError);
  EXPECT_THROW(VarArrayGet(none, {0}), EVariantInvalidArgError);
  // Elements need storage.
  EXPECT_THROW(VarArrayCreateRef({0, 3}, varByte, nullptr), EVariantArrayCreateError);
}

TEST(VarArray, MoveFromAnElementOfItsOwnArray) {
  Variant outer = VarArrayOf({VarArrayOf({1, u"two"}), 5});
  auto* items = static_cast<Variant*>(VarArrayLock(outer));
  VarArrayUnlock(outer);
  outer = std::move(items[0]);  // frees the storage that held the value
  EXPECT_EQ(VarArrayHighBound(outer, 1), 1);
  EXPECT_EQ(VarToStr(VarArrayGet(outer, {1})), u"two");
}

TEST(VarArray, ArraysAreNotScalars) {
  const Variant a = VarArrayCreate({0, 1}, varByte);
  EXPECT_EQ(VarArrayDimCount(Variant(1)), 0);
  EXPECT_THROW(VarArrayLowBound(Variant(1), 1), EVariantInvalidArgError);
  EXPECT_THROW(VarArrayGet(Variant(), {0}), EVariantInvalidArgError);
  EXPECT_THROW(VarArrayLock(Null()), EVariantInvalidArgError);
  EXPECT_THROW(VarToStr(a), EVariantTypeCastError);
  EXPECT_THROW(a.AsInteger(), EVariantTypeCastError);
  EXPECT_THROW(VarAsType(a, varInteger), EVariantTypeCastError);
  EXPECT_THROW((void)(a == a), EVariantInvalidOpError);
  EXPECT_THROW(a + Variant(1), EVariantInvalidOpError);
  try {
    VarToStr(a);
  } catch (const EVariantTypeCastError& e) {
    EXPECT_EQ(e.GetMessage(), u"Could not convert variant of type (Array Byte) into type (UnicodeString)");
  }
}

}  // namespace
