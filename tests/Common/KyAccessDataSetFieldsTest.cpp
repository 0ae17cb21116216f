// The value objects of a dataset's fields and the message of a type mapping that cannot apply.
#include <gtest/gtest.h>

#include "KyDataSetFixture.h"
#include "PlFinally.h"

namespace {

using KyAccessDataSetFields = KyDataSetTest;

// GetFieldObject returns the value object a field keeps, and raises an error for a field that
// keeps none. The three columns cover a plain value, a blob and a string that is stored apart but
// is no object.
TEST_F(KyAccessDataSetFields, OnlyObjectFieldsHandOutTheirObject) {
  TScriptedAnswer answer;
  answer.Columns = {{u"ID", dtInt32}, {u"NOTE", dtMemo}, {u"CODE", dtExtString, 10}};
  answer.Rows = {{Variant(1), Variant(u"long text"), Variant(u"abc")}};
  Server.Answer(u"SELECT ID, NOTE, CODE FROM T", answer);
  TDataSetConnection conn;
  TCustomKyDataSet ds;
  ds.SetConnection(&conn);
  ds.GetSQL()->SetText(u"SELECT ID, NOTE, CODE FROM T");
  ds.Open();
  auto* blob = dynamic_cast<TBlob*>(ds.GetFieldObject(ds.FieldByName(u"NOTE")));
  ASSERT_NE(blob, nullptr);
  EXPECT_EQ(blob->GetAsWideString(), u"long text");
  EXPECT_EQ(blob->GetRefCount(), 1) << "handed out without a reference of its own";
  EXPECT_EQ(MessageOf([&] { ds.GetFieldObject(ds.FieldByName(u"ID")); }), u"Field is not BLOB");
  // A string kept in the string heap is complex too, but holds no object.
  EXPECT_EQ(MessageOf([&] { ds.GetFieldObject(ds.FieldByName(u"CODE")); }), u"Field is not BLOB");

  // Without a current record there is no object.
  Server.Answer(u"SELECT ID, NOTE, CODE FROM T", {answer.Columns, {}});
  // Refresh runs the statement again and meets the answer replaced just above: the same columns
  // with no rows. NOTE therefore still exists as a field, and only the record is gone.
  ds.Refresh();
  ASSERT_TRUE(ds.IsEmpty());
  EXPECT_EQ(ds.GetFieldObject(ds.FieldByName(u"NOTE")), nullptr);
}

// A descriptor mapped by a rule that no converter serves.
class TUnservedFieldDesc : public TNxFieldDesc {
  PL_CLASS(TUnservedFieldDesc, TNxFieldDesc)
public:
  // The rule is kept as a bare pointer, so it must be alive while the descriptor is in use. The
  // tests declare the rule first, which makes the descriptor go first.
  TUnservedFieldDesc(Word dbType, Word length, Word scale, TNxMapRule* rule) : TNxFieldDesc(TData::DataClass()) {
    SetDataType(dtFMTBCD);
    SetDBType(dbType);
    SetLength(length);
    SetScale(scale);
    FMapRule = rule;
  }
};

TEST_F(KyAccessDataSetFields, AMappingNoConverterServesNamesBothTypes) {
  constexpr Word numeric = 9901;
  DBTypeInfos->Add(numeric, u"NUMERIC", true, true);
  // DBTypeInfos is shared by the whole process, so the entry is removed on every way out of the
  // test. The loop runs backwards because a deletion shifts the entries behind it.
  auto unregister = Finally([] {
    for (Integer i = DBTypeInfos->GetCount() - 1; i >= 0; --i)
      if (DBTypeInfos->GetTypeInfo(i)->GetDBType() == numeric) DBTypeInfos->Delete(i);
  });
  TCustomKyDataSet ds;
  struct TCase {
    Word DBType, Length, Scale;
    Word RuleType;
    Integer RuleLength, RuleScale;
    const char16_t* Message;
  };
  // Lengths and scales appear only where they say something: 18 and 4 give "(18,4)", 18 and 0 give
  // "(18)", and a rule scale of -1 is left out. Type 9902 is not registered, so its number stands
  // in for the name and its length is dropped.
  for (const TCase& c : std::vector<TCase>{
           {numeric, 18, 4, dtString, 10, -1, u"Unsupported data type mapping: \"NUMERIC(18,4)\" to \"String(10)\""},
           {numeric, 18, 0, dtFMTBCD, 12, 2, u"Unsupported data type mapping: \"NUMERIC(18)\" to \"FMTBCD(12,2)\""},
           {numeric, 0, 0, dtInt32, 0, 0, u"Unsupported data type mapping: \"NUMERIC\" to \"Integer\""},
           {9902, 18, 4, dtString, -1, -1, u"Unsupported data type mapping: \"Unknown(9902)\" to \"String\""},
       }) {
    TNxMapRule rule(nullptr);
    rule.SetDataType(c.RuleType);
    rule.SetFieldLength(c.RuleLength);
    rule.SetFieldScale(c.RuleScale);
    TUnservedFieldDesc desc(c.DBType, c.Length, c.Scale, &rule);
    Integer size = 1, length = 1, scale = 1;
    try {
      ds.GetFieldType(&desc, size, length, scale);
      ADD_FAILURE() << "no error for " << c.DBType;
    } catch (const EUnsupportedDataTypeMapping& e) {
      EXPECT_EQ(e.GetMessage(), c.Message);
    }
  }

  // With invalid rules ignored the field keeps its own type.
  ds.GetDataTypeMap()->SetIgnoreInvalidRules(true);
  TNxMapRule rule(nullptr);
  rule.SetDataType(dtString);
  TUnservedFieldDesc desc(numeric, 18, 4, &rule);
  Integer size = 0, length = 0, scale = 0;
  // The result comes from the descriptor's own dtFMTBCD; had the rule still counted, its dtString
  // would have led to the error above.
  EXPECT_EQ(ds.GetFieldType(&desc, size, length, scale), ftFMTBcd);
}

}  // namespace
