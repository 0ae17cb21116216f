// Array descriptors, element types and array values: the layouts and the numeric fix-up
// without a server, cached values, text forms and checks on a descriptor of the test's own,
// and against the real engine the array types of a table and whole, slice and element reads
// and writes, cached and not.
#include <gtest/gtest.h>

#include <vector>

#include "BlobRows.h"
#include "ClientSession.h"
#include "ExceptionMessage.h"
#include "GDSConnectionSetup.h"
#include "MorClasses.h"
#include "MorConsts.h"
#include "PlVarArrays.h"

namespace {

using blob_rows::ExecuteWithId;
using blob_rows::IdValue;
using blob_rows::SelectId;
using fenwa::test::FbMode;
using fenwa::test::fbModeName;

// A descriptor block of the classic layout, as the array type would lend it.
struct TDescBlock {
  // Must stay declared before Accessor: members are initialised in declaration order, and Accessor
  // is given the address of this buffer. The 136 bytes are the size LayoutsAndNames expects for
  // the adGDS layout.
  std::vector<Byte> Bytes = std::vector<Byte>(136, 0);
  TDescAccessor Accessor{adGDS, Bytes.data()};

  // The bounds are a flat list of low and high pairs, one pair for each dimension: {1, 2, 1, 3}
  // describes two dimensions, 1 to 2 and 1 to 3. An empty list gives no dimensions.
  TDescBlock(Byte type, Word length, ShortInt scale, const std::vector<SmallInt>& bounds) {
    Accessor.SetDataType(type);
    Accessor.SetLength(length);
    Accessor.SetScale(scale);
    Accessor.SetDimensions(static_cast<SmallInt>(bounds.size() / 2));
    Integer d = 0;
    // The test on i + 1 steps over a last value that has no partner, in line with the halved count
    // above, which rounds down. The pair at i and i + 1 goes to dimension d, counted from 0.
    for (std::size_t i = 0; i + 1 < bounds.size(); i += 2, ++d) {
      Accessor.SetLowBound(d, bounds[i]);
      Accessor.SetHighBound(d, bounds[i + 1]);
    }
  }
};

using TArrayPtr = std::unique_ptr<TCustomMorArray, void (*)(TCustomMorArray*)>;

// Both handles are zero, so the array has no server to turn to and works on its buffer alone. It
// is given the address of the block's own bytes, so the tests keep the block alive for as long as
// the array. The pointer's deleter calls Release, because these objects are given up by reference
// and not by delete.
TArrayPtr CachedArray(TDescBlock& block) {
  TArrayPtr array(new TCustomMorArray(isc_db_handle{0}, isc_tr_handle{0}), [](TCustomMorArray* a) { a->Release(); });
  array->SetArrayDesc(block.Bytes.data());
  array->SetCached(true);
  return array;
}

// Flattens an array of at least one dimension, with the last index running fastest: bounds {1, 2,
// 1, 3} give (1,1), (1,2), (1,3), (2,1), (2,2), (2,3). This is the order in which the text form
// lists the elements, so the expected lists can be read straight off it.
std::vector<Variant> Elements(const Variant& array) {
  std::vector<Variant> values;
  const Integer dims = VarArrayDimCount(array);
  std::vector<Integer> index(static_cast<std::size_t>(dims));
  // A std::function, since the lambda calls itself by name, once for each dimension. All levels
  // share one index vector, and each level writes its own place in it before going deeper.
  std::function<void(Integer)> walk = [&](Integer d) {
    // The variant functions count dimensions from 1, while d and the index vector count from 0.
    for (Integer i = VarArrayLowBound(array, d + 1); i <= VarArrayHighBound(array, d + 1); ++i) {
      index[std::size_t(d)] = i;
      if (d + 1 == dims) {
        values.push_back(VarArrayGet(array, std::span<const Integer>(index)));
      } else {
        walk(d + 1);
      }
    }
  };
  walk(0);
  return values;
}

// Reads through Int64 so that one helper serves 16, 32 and 64-bit elements without loss.
std::vector<Int64> Integers(const Variant& array) {
  std::vector<Int64> values;
  for (const Variant& v : Elements(array)) values.push_back(v.AsInt64());
  return values;
}

TEST(MorArrayDesc, LayoutsAndNames) {
  EXPECT_EQ(GetArrayDescSize(adGDS), 136);
  EXPECT_EQ(GetArrayDescSize(adGDS7), 212);
  const String longName = u"A_COLUMN_NAME_OF_FORTY_CHARACTERS_LONG_X";
  ASSERT_EQ(longName.size(), 40u);
  struct Case {
    TARRAYDESCType type;
    Integer boundsOffset, dimensionsOffset;
    SmallInt version;
    std::size_t nameLength;
  };
  // The bounds close both layouts: 136 - 72 and 212 - 148 both leave 64 bytes, which is sixteen
  // dimensions of a 16-bit low and a 16-bit high bound.
  for (const Case& c : {Case{adGDS, 72, 68, 1, 31}, Case{adGDS7, 148, 144, 2, 40}}) {
    SCOPED_TRACE(c.type);
    // Four bytes more than the descriptor, all filled with 0xAA. Clear must leave these last four
    // alone, and the check looks at the first of them, right behind the descriptor.
    std::vector<Byte> block(static_cast<std::size_t>(GetArrayDescSize(c.type)) + 4, 0xAA);
    TDescAccessor desc(c.type, block.data());
    desc.Clear();
    EXPECT_EQ(block[block.size() - 4], 0xAA) << "cleared past the descriptor";
    // Version 2 is asked for in both layouts, but the classic one has to go on reporting 1.
    desc.SetDescVersion(2);
    EXPECT_EQ(desc.GetDescVersion(), c.version);
    desc.SetColumnName(longName);
    desc.SetRelationName(u"T");
    desc.SetRelationName(u"");  // ignored
    // The 40-character name is cut to the 31 characters the classic layout keeps, and survives
    // whole in the other.
    EXPECT_EQ(desc.GetColumnName(), String(longName.substr(0, c.nameLength)));
    EXPECT_EQ(desc.GetRelationName(), u"T");
    desc.SetDimensions(2);
    // Dimension 1 is the second one, so its pair starts 4 bytes into the bounds: at 76 and 78 in
    // the classic layout, at 152 and 154 in the other. Reading the raw bytes checks the accessor
    // against the memory layout and not against itself.
    desc.SetLowBound(1, -3);
    desc.SetHighBound(1, 700);
    EXPECT_EQ(Marshal::ReadInt16(block.data(), c.dimensionsOffset), 2);
    EXPECT_EQ(Marshal::ReadInt16(block.data(), c.boundsOffset + 4), -3);
    EXPECT_EQ(Marshal::ReadInt16(block.data(), c.boundsOffset + 6), 700);
  }
}

TEST(MorArrayDesc, LayoutOfTheClient) {
  // The Firebird 3 client (version 3.0) takes the classic layout, an InterBase 7.1 one the
  // version-2 layout.
  EXPECT_EQ(ArrayDescTypeOf(GDSList->GetGDS(String())), adGDS);
  std::unique_ptr<TGDS> interbase(new TGDS(FENWA_FAKE_CLIENT_IB71));
  EXPECT_EQ(ArrayDescTypeOf(interbase.get()), adGDS7);
}

TEST(MorArrayDesc, ElementTypesAndNumericFixUp) {
  // The first three fields are the descriptor as the server would describe it, the next three the
  // same fields after the fix-up, and the last three the item info derived from the fixed
  // descriptor.
  struct Case {
    Byte type;
    Word length;
    ShortInt scale;
    Byte fixedType;
    Word fixedLength;
    ShortInt fixedScale;
    TVarType varType;
    Word dataType;
    Integer size;
  };
  // Integers without a scale keep their type. Integers with a negative scale, and single floats,
  // become 8-byte doubles, and the scale turns positive: INTEGER with scale -2 ends as a double
  // with scale 2.
  for (const Case& c : {
           Case{blrArrayLong, 4, 0, blrArrayLong, 4, 0, varInteger, dtInt32, 4},
           Case{blrArrayLong, 4, -2, blrArrayDouble, 8, 2, varDouble, dtFloat, 8},  // NUMERIC(9,2)
           Case{blrArrayShort, 2, -1, blrArrayDouble, 8, 1, varDouble, dtFloat, 8},
           Case{blrArrayShort, 2, 0, blrArrayShort, 2, 0, varSmallint, dtInt16, 2},
           Case{blrArrayFloat, 4, 0, blrArrayDouble, 8, 0, varDouble, dtFloat, 8},
           // BIGINT stays a 64-bit integer: doubles lose values above 2^53.
           Case{blrArrayInt64, 8, 0, blrArrayInt64, 8, 0, varInt64, dtInt64, 8},
           Case{blrArrayInt64, 8, -4, blrArrayDouble, 8, 4, varDouble, dtFloat, 8},
           Case{blrArrayTimeStamp, 8, 0, blrArrayTimeStamp, 8, 0, varDate, dtDateTime, 8},
           Case{blrArrayVarying, 5, 0, blrArrayVarying, 5, 0, varVariant, dtString, 6},
           Case{blrArrayText, 3, 0, blrArrayText, 3, 0, varVariant, dtString, 4},
       }) {
    // Folds type and scale into one number to tell the cases apart in a failure: type 8 with scale
    // -2 would show as 798.
    SCOPED_TRACE(static_cast<int>(c.type) * 100 + c.scale);
    TDescBlock block(c.type, c.length, c.scale, {1, 2});
    // Rewrites the descriptor in place, so the item info has to be asked for afterwards; asked
    // before, it would describe the unscaled integer.
    block.Accessor.AdjustNumericType();
    EXPECT_EQ(block.Accessor.GetDataType(), c.fixedType);
    EXPECT_EQ(block.Accessor.GetLength(), c.fixedLength);
    EXPECT_EQ(block.Accessor.GetScale(), c.fixedScale);
    const TArrayItemInfo info = block.Accessor.GetItemInfo();
    EXPECT_EQ(info.VarType, c.varType);
    EXPECT_EQ(info.DataType, c.dataType);
    // Text elements take one byte more than their declared length, 5 giving 6 and 3 giving 4,
    // while the other types take exactly their length.
    EXPECT_EQ(info.Size, c.size);
  }
}

TEST(MorArrayValues, CachedItemsSlicesAndElements) {
  TDescBlock block(blrArrayLong, 4, 0, {1, 5});
  TArrayPtr array = CachedArray(block);
  EXPECT_TRUE(array->GetIsNull());
  EXPECT_EQ(array->GetItemSize(), 4);
  // The size is in bytes: five elements of 4 bytes.
  EXPECT_EQ(array->GetArraySize(), 20);
  // Placed by position: a variant of bounds 0 to 4 fills 1 to 5.
  array->SetItems(VarArrayOf({10, 20, 30, 40, 50}));
  EXPECT_FALSE(array->GetIsNull());
  EXPECT_TRUE(array->GetModified());
  const Variant items = array->GetItems();
  EXPECT_EQ(VarArrayLowBound(items, 1), 1);
  EXPECT_EQ(VarType(items), varArray | varInteger);
  EXPECT_EQ(Integers(items), (std::vector<Int64>{10, 20, 30, 40, 50}));
  // Slice bounds come as low and high pairs like those of the descriptor, and the result keeps
  // them, so the first element of this one has index 2 and not 0.
  const Variant slice = array->GetItemsSlice({2, 3});
  EXPECT_EQ(VarArrayLowBound(slice, 1), 2);
  EXPECT_EQ(Integers(slice), (std::vector<Int64>{20, 30}));
  // A slice with its own bounds goes where they say.
  Variant part = VarArrayCreate({4, 5}, varInteger);
  VarArrayPut(part, Variant(-4), {4});
  VarArrayPut(part, Variant(-5), {5});
  array->SetItemsSlice(part);
  EXPECT_EQ(array->GetAsString(), u"(10; 20; 30; -4; -5)");
  array->SetItemValue({1}, Variant(Int64(7)));  // converted: it fits
  EXPECT_EQ(array->GetItemAsInteger({1}), 7);
  EXPECT_EQ(array->GetItemAsSmallInt({1}), 0);  // typed access of another type reads nothing
  array->SetItemAsSmallInt({1}, 9);               // and writes nothing
  EXPECT_EQ(array->GetItemValue({1}).AsInteger(), 7);

  // An action that must raise, with the full text of its message, so that the offending index or
  // the two type names are checked as well.
  struct Failure {
    const char* name;
    std::function<void()> action;
    String message;
  };
  // The actions share one array and run in this order, and its contents are checked afterwards.
  // The only one to leave a trace is the text (1; 'x'): its first token is stored before the
  // second is refused, which turns element 1 from 7 into 1.
  const std::vector<Failure> failures = {
      {"index below", [&] { array->GetItemValue({0}); }, Format(SArrayIndexError, {0})},
      {"index above on write", [&] { array->SetItemValue({6}, 1); }, Format(SArrayIndexError, {6})},
      {"index count", [&] { array->GetItemValue({1, 1}); }, SArrayDimensionError},
      {"slice below", [&] { array->GetItemsSlice({0, 2}); }, Format(SArrayLowBoundError, {0})},
      {"slice above", [&] { array->GetItemsSlice({2, 9}); }, Format(SArrayHighBoundError, {9})},
      {"not an array", [&] { array->SetItems(5); }, SVarIsNotArray},
      {"extent", [&] { array->SetItems(VarArrayOf({1, 2})); }, SInvalidDimension},
      {"dimensions", [&] { array->SetItems(VarArrayCreate({1, 5, 1, 1}, varInteger)); }, SArrayDimensionError},
      {"seventeen dimensions", [&] { array->SetArrayDimensions(17); }, SInvalidDimension},
      {"a text that is no number", [&] { array->SetItemValue({2}, u"abc"); },
       Format(SArrayElementValue, {VarTypeAsText(varUString), VarTypeAsText(varInteger)})},
      {"a null", [&] { array->SetItemValue({2}, Null()); },
       Format(SArrayElementValue, {VarTypeAsText(varNull), VarTypeAsText(varInteger)})},
      {"out of the element's range", [&] { array->SetItemValue({2}, Variant(Int64(1) << 40)); },
       Format(SArrayElementValue, {VarTypeAsText(varInt64), VarTypeAsText(varInteger)})},
      {"a string token for numbers", [&] { array->SetAsString(u"(1; 'x')"); }, SArrayInvalidValue},
      {"cache off with a buffer", [&] { array->SetCached(false); }, SCannotDisableArrayCache},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(MessageOf(f.action), f.message);
  }
  // Refused values changed nothing; the element before the failing token was stored.
  EXPECT_EQ(Integers(array->GetItems()), (std::vector<Int64>{1, 20, 30, -4, -5}));
  // A copy of an array with a descriptor of its own keeps its own copy of it.
  {
    // A plain pointer, because the test gives this array up by hand before the copy is read.
    auto* own = new TCustomMorArray(isc_db_handle{0}, isc_tr_handle{0});
    TDescAccessor desc(adGDS, own->GetArrayDesc());
    desc.SetDataType(blrArrayLong);
    desc.SetLength(4);
    own->SetArrayDimensions(1);
    own->SetArrayLowBound(0, 1);
    own->SetArrayHighBound(0, 3);
    own->SetCached(true);
    own->SetItems(VarArrayOf({7, 8, 9}));
    // The copy starts out with the five-element descriptor of the block. That it ends with three
    // elements shows that Assign brought the descriptor along with the values.
    TArrayPtr copy = CachedArray(block);
    copy->Assign(own);
    // Released before the copy is read: a copy that still leaned on the source's descriptor or
    // buffer would fail here.
    own->Release();
    EXPECT_EQ(copy->GetAsString(), u"(7; 8; 9)");
  }
  // An empty variant clears the values, not the array.
  array->SetItems(Variant());
  EXPECT_EQ(array->GetAsString(), u"(0; 0; 0; 0; 0)");
  EXPECT_FALSE(array->GetIsNull());
  array->SetIsNull(true);
  EXPECT_TRUE(array->GetIsNull());
  // With no dimensions there is no extent to multiply by, and the size comes down to that of a
  // single element.
  array->SetArrayDimensions(0);
  EXPECT_EQ(array->GetArraySize(), array->GetItemSize());
}

TEST(MorArrayValues, TextForms) {
  struct Case {
    const char* name;
    Byte type;
    Word length;
    std::vector<SmallInt> bounds;
    String text;
    // Left empty when the text must come back unchanged.
    String written;  // what reading back gives, when it differs
  };
  // Elements are parted by semicolons and rows by commas when written, but the reader also takes
  // bare blanks. A quote inside a string is doubled, so '''' is a string of one quote. The big
  // integers lie beyond what a double holds exactly, so a detour through one would show.
  const std::vector<Case> cases = {
      {"one dimension", blrArrayLong, 4, {1, 3}, u"(1; 2; 3)", u""},
      {"no punctuation", blrArrayLong, 4, {1, 3}, u"4 5 6", u"(4; 5; 6)"},
      {"two dimensions, signs", blrArrayLong, 4, {1, 2, 1, 3}, u"((1; -2; 3), (-4; 5; 6))", u""},
      {"three dimensions", blrArrayShort, 2, {0, 1, 0, 1, 0, 1}, u"(((1; 2), (3; 4)), ((5; 6), (7; -8)))", u""},
      {"big integers", blrArrayInt64, 8, {1, 2}, u"(4611686018427387905; -9223372036854775807)", u""},
      {"doubles", blrArrayDouble, 8, {1, 2}, u"(1.25; -0.5)", u""},
      {"strings", blrArrayVarying, 5, {1, 2}, u"('ab'; 'cde')", u""},
      {"a quote inside a string", blrArrayVarying, 5, {1, 2}, u"('it''s'; '''')", u""},
      {"exponents", blrArrayDouble, 8, {1, 4}, u"(5e10; -1.5E-7; 2E+3; 1E20)", u"(50000000000; -1.5E-7; 2000; 1E20)"},
      {"signs apart", blrArrayLong, 4, {1, 3}, u"(- 5; +6; -7)", u"(-5; 6; -7)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The scale is 0 throughout, so no case depends on the numeric fix-up.
    TDescBlock block(c.type, c.length, 0, c.bounds);
    TArrayPtr array = CachedArray(block);
    array->SetAsString(c.text);
    EXPECT_EQ(array->GetAsString(), c.written.empty() ? c.text : c.written);
  }
  // What the writer gives for doubles of every size reads back as the same elements.
  {
    TDescBlock block(blrArrayDouble, 8, 0, {1, 5});
    TArrayPtr array = CachedArray(block);
    const std::vector<Double> values = {5e10, -1.25e-300, 1.7976931348623157e308, 0.1, -123456789012.5};
    array->SetItems(VarArrayOf({values[0], values[1], values[2], values[3], values[4]}));
    const String written = array->GetAsString();
    // A fresh array, so that the elements compared can come from the text alone.
    TArrayPtr back = CachedArray(block);
    back->SetAsString(written);
    const Variant items = back->GetItems();
    // The ratio is compared and not the difference, since the values run from about 1e-300 to
    // 1e308 and no single absolute tolerance would suit them. This needs every value to be
    // non-zero. The index is i + 1 because the array starts at 1.
    for (Integer i = 0; i < 5; ++i)
      EXPECT_NEAR(VarArrayGet(items, {i + 1}).AsDouble() / values[std::size_t(i)], 1.0, 1e-14) << written.ToUtf8();
  }
  // A text the form cannot read raises instead of shifting the elements.
  const std::vector<std::pair<const char*, String>> unreadable = {
      {"a word among numbers", u"(1; abc; 3)"},
      {"a number with a tail", u"(1; 2x; 3)"},
      {"two signs", u"(- - 1)"},
      {"a sign at the end", u"(1; 2; -)"},
      {"an open quote", u"(1; 'x"},
  };
  // Each text gets its own array, so elements stored before one text was refused cannot affect the
  // next.
  for (const auto& [name, text] : unreadable) {
    SCOPED_TRACE(name);
    TDescBlock block(blrArrayLong, 4, 0, {1, 3});
    TArrayPtr array = CachedArray(block);
    EXPECT_THROW(array->SetAsString(text), Exception);
  }
  // CHAR elements: a longer text is cut to the element, a shorter one padded with blanks (a zero
  // byte would be a character to the server), the empty text keeps the value.
  TDescBlock block(blrArrayText, 3, 0, {1, 2});
  TArrayPtr chars = CachedArray(block);
  chars->SetItemValue({1}, u"abcdef");
  chars->SetItemValue({2}, u"xy");
  chars->SetItemValue({1}, u"");
  EXPECT_EQ(chars->GetItemAsString({1}), u"abc");
  EXPECT_EQ(chars->GetItemAsString({2}), u"xy ");
}

// Works on a real table. A test fills an array from Array, writes it if it is cached, has Store
// put its id into a row, and reads that id back through a second array from Fetched, so the values
// compared have been to the server and back.
class MorArrayServerTest : public GDSSessionTest {
protected:
  // One column for each kind of element, with a lower bound of 0 in one dimension of M, so that
  // bounds taken for 1 or for 0 everywhere would show.
  String Schema() const override {
    return u"CREATE TABLE T (ID INTEGER, A INTEGER[1:3], B BIGINT[1:2], N NUMERIC(9,2)[1:4], M INTEGER[0:2,1:4], "
           u"C CHAR(3)[1:2], V VARCHAR(5)[1:3] CHARACTER SET NONE)";
  }
  // The types hold pointers to the connection and the transaction, so they go before the base
  // class takes the session down. The arrays are locals of the tests and are gone by then.
  void TearDown() override {
    Types.clear();
    GDSSessionTest::TearDown();
  }

  // Builds a new type object at each call, even for a column asked for before. Types owns it until
  // TearDown and the caller borrows the pointer, which stays good when the vector grows, because
  // only the owning pointers move.
  TMorArrayType* Type(const String& column) {
    Types.emplace_back(new TMorArrayType(&Connection, &Transaction, u"T", column, true),
                       [](TMorArrayType* t) { t->Release(); });
    return Types.back().get();
  }
  // The type is set before the cache mode, so the array knows its layout by the time caching is
  // turned on.
  TArrayPtr Array(const String& column, bool cached) {
    TArrayPtr array(new TCustomMorArray(&Connection, &Transaction, u"T", column),
                    [](TCustomMorArray* a) { a->Release(); });
    array->SetArrayType(Type(column));
    array->SetCached(cached);
    return array;
  }
  // Stores the array's id in a new row and gives the id the row reads back.
  Int64 Store(const std::string& column, TCustomMorArray& array) {
    // Copies the id the array holds at this moment. A cached array must therefore have been
    // written with WriteArray first, or its values have not reached the server yet.
    const ISC_QUAD id = *array.GetArrayIDPtr();
    // The counter goes up here and the SELECT below uses it again, so both statements name the
    // same row.
    ExecuteWithId(Connection, Transaction, "INSERT INTO T (ID, " + column + ") VALUES (" + std::to_string(++Rows) + ", ?)",
                  &id, SQL_ARRAY);
    return IdValue(SelectId(Connection, Transaction, "SELECT " + column + " FROM T WHERE ID = " + std::to_string(Rows)));
  }
  // Starts without a cache and turns it on after the id is set, so in both modes the array already
  // points at the stored value when it is first read.
  TArrayPtr Fetched(const String& column, Int64 id, bool cached) {
    TArrayPtr array = Array(column, false);
    array->SetArrayID(id);
    array->SetCached(cached);
    return array;
  }

  std::vector<std::unique_ptr<TMorArrayType, void (*)(TMorArrayType*)>> Types;
  // The ID of the last row stored. GoogleTest builds a new fixture for each test, so it starts at
  // 0 and the first row gets ID 1.
  Integer Rows = 0;
};

TEST_P(MorArrayServerTest, TypesDescribeTheColumns) {
  TMorArrayType* a = Type(u"A");
  EXPECT_EQ(a->GetName(), u"T.A");
  EXPECT_EQ(a->GetDataType(), dtArray);
  // For an array type the size is its number of elements, 1 to 3; the size in bytes belongs to the
  // element, its one attribute.
  EXPECT_EQ(a->GetSize(), 3);
  EXPECT_EQ(a->GetLowBound(), 1);
  ASSERT_EQ(a->GetAttributeCount(), 1);
  EXPECT_EQ(a->GetAttributes(0)->GetDataType(), dtInt32);
  EXPECT_EQ(a->GetAttributes(0)->GetSize(), 4);

  // Two dimensions become two nested types: the outer one has the 3 rows from 0, and its element
  // is again an array type, with the 4 columns from 1 and the integer as its element.
  TMorArrayType* m = Type(u"M");
  EXPECT_EQ(m->GetSize(), 3);
  EXPECT_EQ(m->GetLowBound(), 0);
  TAttribute* row = m->GetAttributes(0);
  EXPECT_EQ(row->GetDataType(), dtArray);
  auto* inner = As<TMorArrayType>(row->GetObjectType());
  EXPECT_EQ(inner->GetName(), u"T.M[1]");
  EXPECT_EQ(inner->GetSize(), 4);
  EXPECT_EQ(inner->GetLowBound(), 1);
  EXPECT_EQ(inner->GetAttributes(0)->GetDataType(), dtInt32);

  TMorArrayType* n = Type(u"N");
  // The type hands out its descriptor with the numeric fix-up already done: NUMERIC(9,2) is
  // described as a double with scale 2.
  EXPECT_EQ(n->GetDescAccessor()->GetDataType(), blrArrayDouble);
  EXPECT_EQ(n->GetAttributes(0)->GetScale(), 2);
  EXPECT_EQ(Type(u"B")->GetAttributes(0)->GetDataType(), dtInt64);
    // Text elements travel in the connection's UTF8: 5 characters of 4 bytes, and a terminator.
  EXPECT_EQ(Type(u"V")->GetAttributes(0)->GetSize(), 21);

  const EMorError error =
      MorErrorOf([&] { TMorArrayType(&Connection, &Transaction, u"T", u"NO_SUCH", true).Release(); });
  EXPECT_NE(error.GetErrorNumber(), 0);
}

TEST_P(MorArrayServerTest, WholeArraysBothModes) {
  // 2^62 + 1. Doubles of this size are 1024 apart, so a value that passed through one would come
  // back as 2^62.
  const Int64 big = (Int64(1) << 62) + 1;
  struct Case {
    const char* name;
    String column;
    Variant values;
    String text;
  };
  Variant matrix = VarArrayCreate({0, 2, 1, 4}, varInteger);
  // Each element spells its own place, row times ten plus column, with row 1 negative: (0,1) is 1,
  // (1,2) is -12, (2,4) is 24. An element that lands in the wrong place is thus seen at once.
  for (Integer r = 0; r <= 2; ++r)
    for (Integer c = 1; c <= 4; ++c) VarArrayPut(matrix, Variant(r % 2 == 0 ? r * 10 + c : -(r * 10 + c)), {r, c});
  const std::vector<Case> cases = {
      {"integers", u"A", VarArrayOf({1, -2, 3}), u"(1; -2; 3)"},
      {"big integers", u"B", VarArrayOf({Variant(big), Variant(-big)}),
       u"(4611686018427387905; -4611686018427387905)"},
      {"numerics", u"N", VarArrayOf({1.25, -3.5, 0.01, 1234567.89}), u"(1.25; -3.5; 0.01; 1234567.89)"},
      {"two dimensions", u"M", matrix, u"((1; 2; 3; 4), (-11; -12; -13; -14), (21; 22; 23; 24))"},
            // CHAR(3) in UTF8 comes as 12 bytes, blank-padded by the server.
      {"chars", u"C", VarArrayOf({u"abc", u"d"}), u"('abc         '; 'd           ')"},
      {"varchars", u"V", VarArrayOf({u"hello", u"", u"x"}), u"('hello'; ''; 'x')"},
  };
  // Writes and reads are crossed, so each column goes through all four pairs of modes: what a
  // cached array wrote must read the same without a cache, and the other way round.
  for (const bool cachedWrite : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (cachedWrite ? " cached" : " not cached"));
      // An exception ends only the case at hand; it is recorded with its message under the current
      // trace, and the remaining columns and modes still run.
      try {
        TArrayPtr source = Array(c.column, cachedWrite);
        source->SetItems(c.values);
        // A cached array keeps its items in the buffer until this call. Without a cache SetItems
        // has already sent them.
        if (cachedWrite) source->WriteArray();
        const Int64 id = Store(c.column.ToUtf8(), *source);
        for (const bool cachedRead : {true, false}) {
          TArrayPtr back = Fetched(c.column, id, cachedRead);
          EXPECT_EQ(back->GetAsString(), c.text);
        }
      } catch (const Exception& e) {
        ADD_FAILURE() << e.what();
      }
    }
  }
  // 2^62 + 1 comes back exactly.
  TArrayPtr source = Array(u"B", true);
  source->SetItems(VarArrayOf({Variant(big), Variant(Int64(5))}));
  source->WriteArray();
  TArrayPtr back = Fetched(u"B", Store("B", *source), false);
  EXPECT_EQ(back->GetItemValue({1}).AsInt64(), big);
  EXPECT_EQ(back->GetItemAsLargeInt({1}), big);
}

TEST_P(MorArrayServerTest, SlicesAndElementsBothModes) {
  TArrayPtr source = Array(u"M", true);
  source->SetAsString(u"((1; 2; 3; 4), (5; 6; 7; 8), (9; 10; 11; 12))");
  source->WriteArray();
  const Int64 id = Store("M", *source);
  TMorArrayType* shared = Type(u"M");

  // Not cached: a slice read leaves the shared descriptor alone, so a read outside it works.
  TArrayPtr direct = Fetched(u"M", id, false);
  direct->SetArrayType(shared);
  direct->SetArrayID(id);
  // Rows 1 to 2 and columns 2 to 3, which takes 6 and 7 from the second row and 10 and 11 from the
  // third.
  EXPECT_EQ(Integers(direct->GetItemsSlice({1, 2, 2, 3})), (std::vector<Int64>{6, 7, 10, 11}));
  EXPECT_EQ(shared->GetDescAccessor()->GetHighBound(0), 2);
  // The slice began at column 2, so a descriptor narrowed by it would give 2 here and not 1.
  EXPECT_EQ(shared->GetDescAccessor()->GetLowBound(1), 1);
  EXPECT_EQ(direct->GetItemValue({0, 1}).AsInteger(), 1);
  EXPECT_EQ(direct->GetItemValue({2, 4}).AsInteger(), 12);
  EXPECT_EQ(MessageOf([&] { direct->GetItemValue({3, 1}); }), Format(SArrayIndexError, {3}));

  // Not cached, a slice written goes to the server (a block inside the rows).
  Variant block = VarArrayCreate({0, 1, 2, 3}, varInteger);
  // Fills the block with -2, -3 for row 0 and -12, -13 for row 1, negative so that they stand out
  // from the stored values.
  for (Integer r = 0; r <= 1; ++r)
    for (Integer c = 2; c <= 3; ++c) VarArrayPut(block, Variant(-(r * 10 + c)), {r, c});
  // The server gives a written array a new id, readable once a row holds it.
  direct->SetItemsSlice(block);
  // A second write on top of the slice. The text below shows both changes, so this one did not
  // start again from the stored array.
  direct->SetItemValue({2, 4}, -99);
  EXPECT_EQ(Fetched(u"M", Store("M", *direct), false)->GetAsString(),
            u"((1; -2; -3; 4), (5; -12; -13; 8), (9; 10; 11; -99))");

  // Cached: a slice that is not contiguous in the buffer sends its own elements only.
  TArrayPtr cached = Fetched(u"M", id, true);
  // Changes the buffer alone; WriteArraySlice sends it. Counted from 0, the four elements lie at
  // places 1, 2, 5 and 6 of the buffer, with 3 and 4 between them left out. The id still names the
  // array stored first, which is why its last element reads 12 below and not -99.
  cached->SetItemsSlice(block);
  cached->WriteArraySlice({0, 1, 2, 3});
  TArrayPtr check = Fetched(u"M", Store("M", *cached), false);
  EXPECT_EQ(check->GetAsString(), u"((1; -2; -3; 4), (5; -12; -13; 8), (9; 10; 11; 12))");
  // Elements as the record store's sub-fields: a block the caller frees.
  Pointer value = nullptr;
  Word length = 0;
  // Both flags start as the opposite of what is expected, so the checks pass only if the call sets
  // them.
  bool blank = true, native = true;
  cached->GetAttributeValue(u"M[1][3]", value, length, blank, native);
  ASSERT_NE(value, nullptr);
  EXPECT_FALSE(blank);
  EXPECT_FALSE(native);
  EXPECT_EQ(length, 4);
  // Row 1, column 3 of the slice written above.
  EXPECT_EQ(Marshal::ReadInt32(value), -13);
  Marshal::FreeHGlobal(value);
  const Integer changed = 77;
  // The value is handed over as raw bytes of the element's own size, 4. The const_cast is there
  // because the parameter is a plain pointer.
  cached->SetAttributeValue(u"M[2][1]", const_cast<Integer*>(&changed), sizeof changed);
  EXPECT_EQ(cached->GetItemValue({2, 1}).AsInteger(), 77);
  EXPECT_TRUE(cached->GetModified());
  EXPECT_EQ(MessageOf([&] { cached->GetItemsSlice({0, 3, 1, 4}); }), Format(SArrayHighBoundError, {3}));
  // Row 0 is valid and column 0 is not, as the columns start at 1; the message names the index
  // that was refused.
  EXPECT_EQ(MessageOf([&] { cached->SetItemValue({0, 0}, 1); }), Format(SArrayIndexError, {0}));
}

// Runs each server test twice, once through a remote connection and once embedded, with the mode's
// name as part of the test's name.
INSTANTIATE_TEST_SUITE_P(Modes, MorArrayServerTest, ::testing::Values(FbMode::Remote, FbMode::Embedded), fbModeName);

}  // namespace
