// The edition's field classes and the application's array: the DB_KEY text, the zoned fields'
// conversions and their form-file type, ARRAY and DB_KEY fields of a query over TCP and
// embedded, writes refused outside editing, and the array's element types.
#include <gtest/gtest.h>

#include "ExceptionMessage.h"
#include "FormText.h"
#include "MorAccessSetup.h"
#include "PlNumText.h"
#include "PlVarArrays.h"

namespace {

using fenwa::test::FbMode;
using fenwa::test::fbModeName;

// A DB_KEY field whose value is given.
class TGivenDbKeyField : public TMorDbKeyField {
public:
  using TMorDbKeyField::TMorDbKeyField;
  // These overrides supply the value directly, so GetAsString and GetDisplayText can be run on a
  // field that belongs to no dataset.
  TBytes GetAsBytes() override { return Bytes; }
  bool GetIsNull() override { return Null; }
  TBytes Bytes;
  bool Null = false;
};

TEST(MorDbKeyField, ShowsLittleEndianGroupsOfFourBytes) {
  struct TCase {
    TBytes Bytes;
    bool Null;
    const char16_t* Text;
  };
  // Within each whole group of four the bytes are written last to first: 01 02 03 04 gives
  // 04030201. Bytes left over after the last whole group are dropped, so six bytes give eight
  // digits and three bytes give an empty text. A null field gives an empty text even when bytes
  // are present.
  const TCase cases[] = {
      {{0x01, 0x02, 0x03, 0x04, 0x0A, 0x0B, 0x0C, 0x0D}, false, u"040302010D0C0B0A"},
      {{0xFF, 0x00, 0x00, 0x80, 0x01, 0x02}, false, u"800000FF"},
      {{0x01, 0x02, 0x03}, false, u""},
      {{0x01, 0x02, 0x03, 0x04}, true, u""},
  };
  for (const TCase& c : cases) {
    TGivenDbKeyField field(nullptr);
    field.Bytes = c.Bytes;
    field.Null = c.Null;
    EXPECT_EQ(field.GetAsString(), c.Text);
    EXPECT_EQ(field.GetDisplayText(), c.Text);
  }
  // The field reports ftBytes although its column is described as ftMorDbKey;
  // TEditionFieldsDataSet below has to let that pair through its compatibility check.
  EXPECT_EQ(TMorDbKeyField(nullptr).GetDataType(), ftBytes);
}

TEST(MorTimeStampTZField, TypesAndConversionsRefused) {
  EXPECT_EQ(TMorTimeStampTZField(nullptr).GetDataType(), ftMorTimeStampTZ);
  EXPECT_EQ(TMorTimeTZField(nullptr).GetDataType(), ftMorTimeTZ);
  EXPECT_EQ(TMorTimeStampTZExField(nullptr).GetDataType(), ftMorTimeStampTZEx);
  EXPECT_EQ(TMorTimeTZExField(nullptr).GetDataType(), ftMorTimeTZEx);
  TMorTimeTZField field(nullptr);
  EXPECT_EQ(MessageOf([&] { field.SetAsVariant(42); }), u"Cannot convert type");
  EXPECT_EQ(MessageOf([&] { field.SetAsVariant(1.5); }), u"Cannot convert type");
}

// A stored field reloads with its class's type, whatever integer stands under "DataType".
TEST(MorTimeStampTZField, AFormFileKeepsTheClassType) {
  // The form text outlives the inner block, so the first root and its field are gone before the
  // text is loaded into a new root.
  std::string form;
  {
    TFormRoot root(nullptr);
    root.SetName(u"Root");
    auto* field = new TMorTimeTZField(&root);
    field->SetName(u"F");
    form = SaveForm(&root);
  }
  // This must stop the test when the text is missing: the replace below would otherwise be given
  // npos as its position and throw std::out_of_range. Its 14 is the length of "DataType = 114".
  ASSERT_NE(form.find("DataType = 114"), std::string::npos) << form;
  form.replace(form.find("DataType = 114"), 14, "DataType = 3");
  TFormRoot root(nullptr);
  LoadForm(form, &root);
  auto* field = dynamic_cast<TMorTimeTZField*>(root.FindComponent(u"F"));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->GetDataType(), ftMorTimeTZ);
}

TEST(MorArray, ElementTypesOfTheApplication) {
  // Setting an element type needs no database, so connection and transaction are null; the cast
  // tells the compiler which pointer type the first null has.
  auto* owned = new TMorArray(static_cast<TGDSConnection*>(nullptr), nullptr);
  auto release = Finally([owned] { owned->Release(); });
  TMorArray& array = *owned;
  struct TCase {
    TFieldType Type;
    Word Length;
  };
  for (const TCase& c : {TCase{ftString, 0}, {ftSmallint, 2}, {ftInteger, 4}, {ftBoolean, 2}, {ftFloat, 8},
                         {ftDate, 4}, {ftTime, 4}, {ftDateTime, 8}}) {
    array.SetItemType(c.Type);
    EXPECT_EQ(array.GetItemType(), c.Type);
  }
  // The refused type must leave the previous one in place, which is ftDateTime from the last pass
  // of the loop.
  EXPECT_EQ(MessageOf([&] { array.SetItemType(ftLargeint); }), u"Data type is not supported");
  EXPECT_EQ(array.GetItemType(), ftDateTime);
}

// ---- Fields of a query ----

// The core's dataset with the field classes the edition's datasets name for their types.
class TEditionFieldsDataSet : public TCustomKyDataSet {
public:
  using TCustomKyDataSet::TCustomKyDataSet;
  using TCustomKyDataSet::GetFieldClass;
  using TCustomKyDataSet::GetFieldType;
  TClassRef<TField> GetFieldClass(TFieldType type, Word dataType) override {
    if (type == ftMorArray) return TClassRef<TField>::Of<TMorArrayField>();
    if (type == ftMorDbKey) return TClassRef<TField>::Of<TMorDbKeyField>();
    return TCustomKyDataSet::GetFieldClass(type, dataType);
  }
  void CheckFieldCompatibility(TField* field, TFieldDef* def) override {
    // Skips the inherited check for one pair, a field of ftBytes on a definition of ftMorDbKey,
    // which is what TMorDbKeyField and GetFieldType below produce together. Other pairs are still
    // checked.
    if (field->GetDataType() != ftBytes || def->GetDataType() != ftMorDbKey)
      TCustomKyDataSet::CheckFieldCompatibility(field, def);
  }
  // Recognises a DB_KEY column by its sub data type and returns ftMorDbKey, from which
  // GetFieldClass picks TMorDbKeyField. Size and precision both take the column's length in bytes.
  TFieldType GetFieldType(TFieldDesc* desc, Integer& size, Integer& precision, Integer& scale) override {
    if (desc->GetSubDataType() != DbKeySubDataType) return TCustomKyDataSet::GetFieldType(desc, size, precision, scale);
    size = precision = desc->GetLength();
    scale = desc->GetScale();
    return ftMorDbKey;
  }
};

class MorFieldsServerTest : public MorAccessTest {
protected:
  void SetUp() override {
    MorAccessTest::SetUp();
    // A skip or fatal failure in the inherited SetUp only returns from that function, so it has to
    // be tested here before the connection is used.
    if (IsSkipped() || HasFatalFailure()) return;
    Connection.Connect();
    RunStatement(*Connection.GetDefaultTransaction(), u"CREATE TABLE T (ID INTEGER, A INTEGER [1:3])");
    TMorTransaction* transaction = Connection.GetDefaultTransaction();
    // The array is created on this transaction and both inserts run before its commit, so the
    // stored array and the row that refers to it are committed together.
    transaction->StartTransaction();
    auto* array = new TMorArray(Connection.GetGDSConnection(), transaction->GetGDSTransaction(), u"T", u"A");
    auto release = Finally([array] { array->Release(); });
    array->GetArrayInfo();
    array->SetCached(true);
    array->SetItems(VarArrayOf({7, -8, 9}));
    TMorSQL insert(nullptr);
    insert.SetConnection(&Connection);
    insert.GetSQL()->SetText(u"INSERT INTO T (ID, A) VALUES (:ID, :A)");
    insert.ParamByName(u"ID")->SetAsInteger(1);
    insert.ParamByName(u"A")->SetAsArray(array);
    insert.Execute();
    // The same statement is run again for row 2 with A cleared, which gives the tests one row
    // holding an array and one holding NULL.
    insert.ParamByName(u"ID")->SetAsInteger(2);
    insert.ParamByName(u"A")->Clear();
    insert.Execute();
    transaction->Commit();
    Query.SetConnection(&Connection);
    Query.SetLocalUpdate(true);
    // The order makes row 1 current after Open, and K comes first so that the key is field 0.
    Query.GetSQL()->SetText(u"SELECT RDB$DB_KEY AS K, ID, A FROM T ORDER BY ID");
    Query.Open();
  }
  void TearDown() override {
    Query.Close();
    MorAccessTest::TearDown();
  }
  TMorArrayField* A() { return As<TMorArrayField>(Query.FieldByName(u"A")); }

  TEditionFieldsDataSet Query{nullptr};
};

TEST_P(MorFieldsServerTest, ArrayAndDbKeyFieldsShowTheirValues) {
  auto* key = As<TMorDbKeyField>(Query.GetFields()->GetFields(0));
  const TBytes bytes = key->GetAsBytes();
  ASSERT_EQ(bytes.size(), 8u);
  String hex;
  // Builds the expected text separately from the field: group 0 takes bytes 3, 2, 1, 0 and group 1
  // takes 7, 6, 5, 4. The inner condition compares before it decrements, so the unsigned index
  // ends after 0.
  for (std::size_t group = 0; group < 2; ++group)
    for (std::size_t b = 4; b-- > 0;) hex += IntToHex(bytes[4 * group + b], 2);
  EXPECT_EQ(key->GetDisplayText(), hex);

  ASSERT_NE(A()->GetAsArray(), nullptr);
  EXPECT_FALSE(A()->GetIsNull());
  EXPECT_EQ(A()->GetAsString(), u"(7; -8; 9)");
  EXPECT_EQ(A()->GetDisplayText(), u"(7; -8; 9)");
  // The index follows the column's bounds [1:3], so 2 is the middle element.
  EXPECT_EQ(VarArrayGet(A()->GetAsVariant(), {2}).AsInteger(), -8);
  // Three INTEGER elements of 4 bytes each.
  EXPECT_EQ(A()->GetDataSize(), 12);
  EXPECT_FALSE(A()->GetModified());
  // A record's array borrows its column's descriptor: a new element type stays its own.
  A()->GetAsArray()->SetItemType(blrArrayShort, 2);
  EXPECT_EQ(A()->GetAsArray()->GetInternalItemType(), dtInt16);

  Query.Next();
  EXPECT_EQ(A()->GetAsArray()->GetInternalItemType(), dtInt32);
  EXPECT_TRUE(A()->GetIsNull());
  EXPECT_EQ(A()->GetAsString(), u"");
  EXPECT_TRUE(VarIsNull(A()->GetAsVariant()));
  // The field object fetched on row 1 now shows row 2's key: 8 bytes, two digits each.
  EXPECT_EQ(key->GetAsString().size(), 16u);
  Query.Next();
  ASSERT_TRUE(Query.GetEof());
}

// A write outside editing is refused before the record's array changes; in editing it marks
// the field changed, and cancelling brings the record's value back.
TEST_P(MorFieldsServerTest, ArrayWritesNeedEditing) {
  EXPECT_EQ(MessageOf([&] { A()->SetAsString(u"(1; 2; 3)"); }), u"Dataset not in edit or insert mode");
  EXPECT_EQ(MessageOf([&] { A()->SetAsVariant(VarArrayOf({1, 2, 3})); }), u"Dataset not in edit or insert mode");
  EXPECT_EQ(A()->GetAsString(), u"(7; -8; 9)");
  Query.Edit();
  A()->SetAsString(u"(1; 2; 3)");
  EXPECT_EQ(A()->GetAsString(), u"(1; 2; 3)");
  EXPECT_TRUE(A()->GetModified());
  A()->SetAsVariant(VarArrayOf({4, 5, 6}));
  EXPECT_EQ(A()->GetAsString(), u"(4; 5; 6)");
  Query.Cancel();
  EXPECT_EQ(A()->GetAsString(), u"(7; -8; 9)");
}

// An element of an array column set through its element field is written with the array, for
// a row that held an array and one whose array was NULL.
TEST_P(MorFieldsServerTest, AnElementFieldWritesItsArray) {
  Query.Close();
  // Reads the stored elements through SQL, independently of the field classes. VARCHAR(11) holds
  // the longest INTEGER, -2147483648. A NULL element would make the whole concatenation NULL.
  const auto elements = [&](Integer id) {
    return Column(Connection, *Connection.GetDefaultTransaction(),
                  u"SELECT CAST(A[1] AS VARCHAR(11)) || ',' || CAST(A[2] AS VARCHAR(11)) || ',' || "
                  u"CAST(A[3] AS VARCHAR(11)) FROM T WHERE ID = " + IntToStr(id))
        .at(0)
        .AsString();
  };
  for (const bool cached : {true, false}) {
    SCOPED_TRACE(cached ? "cached arrays" : "arrays read on use");
    // The second pass starts from the rows the first one left. With step 1 it writes 21 and 6
    // where 20 and 5 already stand, so a write that was lost would show.
    const Integer step = cached ? 0 : 1;
    TMorQuery query(nullptr);
    query.SetConnection(&Connection);
    query.GetOptions()->SetComplexArrayFields(true);
    query.GetOptions()->SetCacheArrays(cached);
    query.SetKeyFields(u"ID");
    query.GetSQL()->SetText(u"SELECT ID, A FROM T ORDER BY ID");
    query.Open();
    TField* second = query.FindField(u"A[2]");
    ASSERT_NE(second, nullptr) << "element fields of A";
    EXPECT_EQ(second->GetAsInteger(), cached ? -8 : 20);
    query.Edit();
    second->SetAsInteger(20 + step);
    EXPECT_EQ(second->GetAsInteger(), 20 + step);
    EXPECT_EQ(query.FieldByName(u"A[1]")->GetAsInteger(), 7) << "the other elements keep their values";
    query.Post();
    query.Next();
    query.Edit();
    // Row 2 holds a NULL array in the first pass. Setting one element creates the whole array with
    // the others at zero, hence "5,0,0"; the second pass changes that stored array to "6,0,0".
    query.FieldByName(u"A[1]")->SetAsInteger(5 + step);
    query.Post();
    query.Close();
    EXPECT_EQ(elements(1), u"7," + IntToStr(20 + step) + u",9");
    EXPECT_EQ(elements(2), IntToStr(5 + step) + u",0,0");
  }
}

TEST_P(MorFieldsServerTest, AnApplicationArrayOfAField) {
  TMorTransaction* transaction = Connection.GetDefaultTransaction();
  // Given a field instead of names, the array takes its table and column from the field's origin
  // in the query.
  auto* array = new TMorArray(Connection.GetGDSConnection(), transaction->GetGDSTransaction(), A());
  auto release = Finally([array] { array->Release(); });
  EXPECT_EQ(array->GetTableName(), u"T");
  EXPECT_EQ(array->GetColumnName(), u"A");
  TFormRoot other(nullptr);
  // This field belongs to a form but to no dataset, so there is no table or column to take and the
  // constructor raises.
  auto* lone = new TMorArrayField(&other);
  EXPECT_THROW(TMorArray(Connection.GetGDSConnection(), transaction->GetGDSTransaction(), lone), EAssertionFailed);
}

INSTANTIATE_TEST_SUITE_P(Modes, MorFieldsServerTest, ::testing::Values(FbMode::Remote, FbMode::Embedded),
                         fbModeName);

}  // namespace
