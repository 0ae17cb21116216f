/*
 * Checks data type map rules that are added through calls: the defaults they get, the checks they
 * pass, their translation for the engine and their storage in a form. A rule is checked on both
 * sides, its field type by the field type registry and its database part by the database type
 * registry, and an invalid one either raises an error or is dropped. Accepted rules sit in the
 * connection's map and reach the engine's map when the connection opens. Changing the map of an
 * open connection closes it, so a new set of rules takes effect with the next connect.
 */
#include <gtest/gtest.h>

#include "KyAccessFixture.h"

namespace {

// A numeric database type with length and scale, and a text type with length only.
constexpr Word dbNumeric = 9901, dbText = 9902;

class KyAccessMapRules : public KyAccessTest {
protected:
  void SetUp() override {
    KyAccessTest::SetUp();
    // The flags allow a length and a scale, in that order. The text type has no scale, which a
    // later test uses to provoke the error for the database part.
    DBTypeInfos->Add(dbNumeric, u"TESTNUMERIC", true, true);
    DBTypeInfos->Add(dbText, u"TESTTEXT", true, false);
  }
};

// One call of the field type check: its three arguments and the message it must give back, where
// -1 means that a length or scale is not specified.
struct TCheckCase {
  TFieldType Type;
  Integer Length, Scale;
  const char16_t* Message;  // nullptr: accepted
};

// The check hands back an error object instead of throwing, and null when the combination is
// accepted. Code 22 has no registered type and is reported by number, while ftUnknown gets a
// message of its own.
TEST_F(KyAccessMapRules, FieldTypeInfosCheckFieldTypeLengthAndScale) {
  const TCheckCase cases[] = {
      {ftBCD, 18, 4, nullptr},
      {ftString, 20, -1, nullptr},
      {ftString, -1, 2, u"Scale can't be specified for the \"String\" field type"},
      {ftInteger, 10, -1, u"Length can't be specified for the \"Integer\" field type"},
      {static_cast<TFieldType>(22), -1, -1, u"Unsupported field type: 22"},
      {ftUnknown, -1, -1, u"Field type is not defined"},
  };
  for (const TCheckCase& c : cases) {
    auto error = FieldTypeInfos->Check(c.Type, c.Length, c.Scale);
    if (!c.Message) {
      EXPECT_EQ(error, nullptr) << int(c.Type);
    } else {
      // ASSERT stops the test here, because the next line reads the message through the pointer.
      ASSERT_NE(error, nullptr) << int(c.Type);
      EXPECT_EQ(error->GetMessage(), c.Message);
    }
  }
  // The count covers the whole registry, so registering another field type means changing this
  // number too.
  EXPECT_EQ(FieldTypeInfos->GetCount(), 26);
  // The lookup by name ignores letter case and surrounding blanks, but the entry found still
  // reports its own spelling, "WideString".
  ASSERT_NE(FieldTypeInfos->FindTypeInfo(u" widestring "), nullptr);
  EXPECT_EQ(FieldTypeInfos->FindTypeInfo(u" widestring ")->GetName(), u"WideString");
  EXPECT_EQ(FieldTypeInfos->FindTypeInfo(ftGuid)->GetName(), u"Guid");
  // A type without an entry gives null, not an error.
  EXPECT_EQ(FieldTypeInfos->FindTypeInfo(ftADT), nullptr);
}

// The parts of a rule as "name/dbtype/lmin/lmax/smin/smax/type/len/scale".
String Parts(const TKyMapRule* r) {
  // Types are written as numbers. A rule by field name has database type 0 and a rule by database
  // type has an empty name, so "PRICE/0/..." and "/9901/..." tell the two kinds apart.
  return r->GetFieldName() + u"/" + IntToStr(Integer(r->GetDBType())) + u"/" + IntToStr(r->GetDBLengthMin()) + u"/" +
         IntToStr(r->GetDBLengthMax()) + u"/" + IntToStr(r->GetDBScaleMin()) + u"/" + IntToStr(r->GetDBScaleMax()) +
         u"/" + IntToStr(Integer(r->GetFieldType())) + u"/" + IntToStr(r->GetFieldLength()) + u"/" +
         IntToStr(r->GetFieldScale());
}

// Numbers before the field type are bounds on the database side, first the two for length and then
// the two for scale. Numbers after it are the length and scale of the field. Thus (dbText, 1, 10,
// ftString, 12) reads as "/9902/1/10/-1/-1/1/12/-1".
TEST_F(KyAccessMapRules, EveryAddFormFillsTheMissingPartsWithMinusOne) {
  TFixtureConnection conn;
  TKyMapRules* rules = conn.GetDataTypeMap();
  rules->AddDBTypeRule(dbNumeric, ftFloat);
  rules->AddDBTypeRule(dbText, ftString, 30);
  rules->AddDBTypeRule(dbNumeric, ftBCD, 18, 4);
  rules->AddDBTypeRule(dbText, 1, 10, ftString);
  rules->AddDBTypeRule(dbText, 1, 10, ftString, 12);
  rules->AddDBTypeRule(dbNumeric, 1, 9, 0, 0, ftInteger);
  rules->AddDBTypeRule(dbNumeric, 10, 18, 1, 4, ftFMTBcd, 18, 4, true, u"0.00");
  rules->AddFieldNameRule(u"PRICE", ftCurrency);
  rules->AddFieldNameRule(u"CODE", ftString, 8);
  rules->AddFieldNameRule(u"AMOUNT", ftBCD, 10, 2);
  // The strings stand in the order of the calls above, since the map keeps its rules in the order
  // they were added.
  const std::vector<String> expected = {
      u"/9901/-1/-1/-1/-1/6/-1/-1",   u"/9902/-1/-1/-1/-1/1/30/-1",     u"/9901/-1/-1/-1/-1/8/18/4",
      u"/9902/1/10/-1/-1/1/-1/-1",    u"/9902/1/10/-1/-1/1/12/-1",      u"/9901/1/9/0/0/3/-1/-1",
      u"/9901/10/18/1/4/37/18/4",     u"PRICE/0/-1/-1/-1/-1/7/-1/-1",   u"CODE/0/-1/-1/-1/-1/1/8/-1",
      u"AMOUNT/0/-1/-1/-1/-1/8/10/2"};
  ASSERT_EQ(rules->GetCount(), Integer(expected.size()));
  for (Integer i = 0; i < rules->GetCount(); ++i) EXPECT_EQ(Parts(rules->GetItem(i)), expected[std::size_t(i)]) << i;
  // Item 6 is the one rule that was added with an ignore flag and a format.
  EXPECT_TRUE(rules->GetItem(6)->GetIgnoreErrors());
  EXPECT_EQ(rules->GetItem(6)->GetFormat(), u"0.00");
}

TEST_F(KyAccessMapRules, InvalidRulesRaiseOrAreDroppedSilently) {
  TFixtureConnection conn;
  TKyMapRules* rules = conn.GetDataTypeMap();
  // The length 10 is fine for a string, so the error comes from the scale alone.
  EXPECT_EQ(MessageOf([&] { rules->AddDBTypeRule(dbText, ftString, 10, 2); }),
            u"Scale can't be specified for the \"String\" field type");
  // The database part is checked by the type registry: a scale on a type without one.
  EXPECT_EQ(MessageOf([&] { rules->AddDBTypeRule(dbText, 1, 2, 1, 2, ftString); }),
            u"Scale can't be specified for the \"TESTTEXT\" database type");
  try {
    // A plain try block is used here because the class of the exception matters as well as its
    // text.
    rules->AddDBTypeRule(dbNumeric, static_cast<TFieldType>(22));
    ADD_FAILURE() << "no error";
  } catch (const EInvalidFieldTypeMapping& e) {
    EXPECT_EQ(e.GetMessage(), u"Unsupported field type: 22");
  }
  // A refused rule must not stay behind in the map half filled.
  EXPECT_EQ(rules->GetCount(), 0);
  rules->SetIgnoreInvalidRules(true);
  // These are the same kinds of invalid rules as before, a scale on a string and an undefined
  // field type, but now they vanish without an exception.
  rules->AddDBTypeRule(dbText, ftString, 10, 2);
  rules->AddFieldNameRule(u"X", ftUnknown);
  EXPECT_EQ(rules->GetCount(), 0);
}

TEST_F(KyAccessMapRules, WriteToHandsTheEngineTranslatedTypes) {
  TFixtureConnection conn;
  TKyMapRules* rules = conn.GetDataTypeMap();
  rules->AddDBTypeRule(dbNumeric, ftBCD, 18, 4);
  rules->AddFieldNameRule(u"NAME", ftWideString);
  rules->SetIgnoreInvalidRules(true);
  TNxMapRules target;
  // This rule is there only to prove that WriteTo replaces the content of the target and doesn't
  // append to it.
  target.AddRule(u"OLD", 0, -1, -1, -1, -1, dtInt32, -1, -1, false, u"");
  rules->WriteTo(&target);
  ASSERT_EQ(target.GetCount(), 2) << "the target is cleared first";
  EXPECT_TRUE(target.GetIgnoreInvalidRules());
  const TNxMapRule* bcd = target.GetItem(0);
  // The engine has its own type codes, so the expected value comes from the same translation table
  // and not from a fixed number.
  EXPECT_EQ(bcd->GetDataType(), TFieldTypeMap::ClassInfo().GetDataType(ftBCD, 0));
  // Bounds that were not given stay -1 on the engine's side and don't turn into 0, which would be
  // a real bound.
  EXPECT_EQ(bcd->GetDBLengthMin(), -1);
  EXPECT_EQ(bcd->GetDBScaleMax(), -1);
  EXPECT_EQ(bcd->GetFieldLength(), 18);
  EXPECT_EQ(target.GetItem(1)->GetFieldName(), u"NAME");
  EXPECT_EQ(target.GetItem(1)->GetDataType(), TFieldTypeMap::ClassInfo().GetDataType(ftWideString, 0));
  EXPECT_EQ(target.GetItem(1)->GetFieldLength(), -1);
}

TEST_F(KyAccessMapRules, ChangedRulesDisconnectAndReachTheEngineOnConnect) {
  TFixtureConnection conn;
  conn.Connect();
  conn.GetDataTypeMap()->AddFieldNameRule(u"PRICE", ftCurrency);
  EXPECT_FALSE(conn.GetConnected()) << "adding a rule disconnects";
  conn.Connect();
  // The rule was added while the connection was closed, so it can only have arrived here through
  // the second Connect.
  ASSERT_EQ(conn.GetIConnection()->GetDataTypeMap()->GetCount(), 1);
  EXPECT_EQ(conn.GetIConnection()->GetDataTypeMap()->GetItem(0)->GetFieldName(), u"PRICE");

  // Assigning rules disconnects once and copies every rule.
  TFixtureConnection other;
  other.Connect();
  Integer disconnects = 0;
  struct TCounter {
    Integer* N;
    void Count(TObject*) { ++*N; }
  } counter{&disconnects};
  // The handler is bound after Connect, so it counts nothing but the disconnects caused by the
  // assignment.
  other.SetAfterDisconnect(TNotifyEvent::Bind(&counter, &TCounter::Count));
  other.SetDataTypeMap(conn.GetDataTypeMap());
  EXPECT_EQ(disconnects, 1);
  ASSERT_EQ(other.GetDataTypeMap()->GetCount(), 1);
  EXPECT_EQ(other.GetDataTypeMap()->GetItem(0)->GetFieldType(), ftCurrency);
}

TEST_F(KyAccessMapRules, ExtendedFieldTypeIsStoredUnderItsOwnName) {
  TFixtureConnection conn;
  conn.SetName(u"Conn1");
  conn.GetDataTypeMap()->SetIgnoreInvalidRules(true);
  conn.GetDataTypeMap()->AddFieldNameRule(u"A", ftBCD);
  auto* ext = static_cast<TKyMapRule*>(conn.GetDataTypeMap()->Add());
  ext->SetFieldName(u"B");
  // 60 is an extended field type without a name in the framework's enumeration, so the form stores
  // it as a number under ExtFieldType.
  ext->SetFieldType(static_cast<TFieldType>(60));
  const std::string text = SaveForm(&conn);
  EXPECT_NE(text.find("FieldType = ftBCD"), std::string::npos) << text;
  EXPECT_NE(text.find("ExtFieldType = 60"), std::string::npos) << text;
  // The leading blank limits the search to the property FieldType itself. For an extended type
  // that property must be left out, not written as unknown.
  EXPECT_EQ(text.find(" FieldType = ftUnknown"), std::string::npos) << text;

  TFixtureConnection copy;
  // The class is registered just for the loading, because the form text refers to it by name.
  RegisterClass(TFixtureConnection::ClassInfo());
  LoadForm(text, &copy);
  UnRegisterClass(TFixtureConnection::ClassInfo());
  ASSERT_EQ(copy.GetDataTypeMap()->GetCount(), 2);
  EXPECT_EQ(int(copy.GetDataTypeMap()->GetItem(1)->GetFieldType()), 60);
}

}  // namespace
