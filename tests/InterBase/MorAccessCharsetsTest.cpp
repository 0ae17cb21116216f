// The unit-level pieces of the edition's components: the field type map and names, map rules
// that select a character set by id or by name, the character-set table read from a server,
// the field classes registered at start-up (not in a library) and a shut-down that disconnects.
#include <gtest/gtest.h>

#include "ExceptionMessage.h"
#include "MorAccessSetup.h"
#include "MorDataTypeMap.h"
#include "PlStringList.h"
#include "PlUnits.h"

namespace {

using fenwa::test::FbMode;
using fenwa::test::fbModeName;

TEST(MorFieldTypeMap, EditionTypesBothWaysAndTheCoreForTheRest) {
  const TMorFieldTypeMap& map = TMorFieldTypeMap::ClassInfo();
  struct TCase {
    Word DataType;
    TFieldType FieldType;
  };
  for (const TCase& c : {TCase{dtArray, ftMorArray}, {dtTimeTZEx, ftMorTimeTZEx}, {dtTimeStampTZEx, ftMorTimeStampTZEx},
                         {dtTimeTZ, ftMorTimeTZ}, {dtTimeStampTZ, ftMorTimeStampTZ}}) {
    EXPECT_EQ(map.GetFieldType(c.DataType), c.FieldType);
    EXPECT_EQ(map.GetDataType(c.FieldType, 0), c.DataType);
  }
  EXPECT_EQ(map.GetDataType(ftMorDbKey, 0), dtBytes);
  // The services unit's rows: fixed-length strings as the engine's codes, object types as none.
  EXPECT_EQ(map.GetFieldType(dtReserved5), ftFixedChar);
  EXPECT_EQ(map.GetFieldType(dtReserved6), ftFixedWideChar);
  EXPECT_EQ(map.GetDataType(ftFixedChar, 0), dtReserved5);
  EXPECT_EQ(map.GetDataType(ftFixedWideChar, 0), dtReserved6);
  EXPECT_EQ(map.GetDataType(ftADT, 0), dtArray);
  EXPECT_EQ(map.GetDataType(ftVariant, 0), dtUnknown);
  EXPECT_EQ(map.GetDataType(ftString, 0), dtString);
  EXPECT_EQ(map.GetFieldType(dtBytes), ftBytes);
  EXPECT_EQ(map.GetFieldType(dtInt32), ftInteger);
  EXPECT_EQ(map.GetDataType(ftInteger, 0), dtInt32);
  EXPECT_EQ(&TMorConnection(nullptr).GetFieldTypeMapClass(), &map);

  TMorFieldTypeInfos infos;
  EXPECT_EQ(infos.GetCount(), TFieldTypeInfos().GetCount() + 4);
  const TFieldTypeInfo* info = infos.FindTypeInfo(u"MorTime With Time Zone");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetFieldType(), ftMorTimeTZ);
  EXPECT_FALSE(info->GetLength());
  EXPECT_FALSE(info->GetScale());
  EXPECT_EQ(infos.FindTypeInfo(ftMorTimeStampTZEx)->GetName(), u"MorTimeStamp With Extended Time Zone");
}

TMorMapRule* EngineRule(TMorMapRules& rules, Integer index) { return rules.GetItem(index); }

TEST(MorCharsetMapRules, IdsAndNamesReachTheEngine) {
  TMorConnection connection(nullptr);
  auto* rules = As<TMorConnectionMapRules>(connection.GetDataTypeMap());
  rules->AddCharsetRule(mordtVarchar, 77, ftWideString);
  rules->AddCharsetRule(mordtChar, u"utf8", ftString);
  auto* named = As<TMorCharsetMapRule>(rules->GetItem(1));
  EXPECT_EQ(named->GetCharsetID(), -1);
  EXPECT_EQ(named->GetCharsetName(), u"utf8");

  TMorMapRules engine;
  rules->WriteTo(&engine);
  ASSERT_EQ(engine.GetCount(), 2);
  // An explicit id is written as it is, known to the table or not.
  EXPECT_EQ(EngineRule(engine, 0)->GetCharsetID(), 77);
  EXPECT_EQ(EngineRule(engine, 0)->GetDBType(), mordtVarchar);
  EXPECT_EQ(EngineRule(engine, 0)->GetDataType(), dtWideString);
  EXPECT_EQ(EngineRule(engine, 1)->GetCharsetID(), 4);
  // The name was looked up once: the rule keeps the id.
  EXPECT_EQ(named->GetCharsetID(), 4);

  // A copy takes the character set along.
  TMorConnectionMapRules copy(&connection);
  copy.Assign(rules);
  EXPECT_EQ(As<TMorCharsetMapRule>(copy.GetItem(1))->GetCharsetID(), 4);
  EXPECT_EQ(As<TMorCharsetMapRule>(copy.GetItem(1))->GetCharsetName(), u"utf8");

  TCustomKyDataSet dataSet(nullptr);
  TMorDataSetMapRules dataSetRules(&dataSet);
  dataSetRules.AddCharsetRule(mordtVarchar, u"WIN1252", ftString);
  dataSetRules.AddCharsetRule(mordtChar, u"no_such_set", ftString);
  dataSetRules.AddCharsetRule(mordtVarchar, 3, ftString);
  EXPECT_EQ(MessageOf([&] { dataSetRules.WriteTo(&engine); }), u"Invalid charset: no_such_set");
  // The rules before the failing one stay written.
  ASSERT_EQ(engine.GetCount(), 1);
  EXPECT_EQ(EngineRule(engine, 0)->GetCharsetID(), 53);
}

TEST(MorCharsets, TheTableWithoutAServer) {
  TMorConnection connection(nullptr);
  TStringList list;
  list.Add(u"stale");
  Mor::GetCharsetList(&connection, &list);
  ASSERT_GE(list.GetCount(), 48);
  EXPECT_EQ(list.GetStrings(0), u"NONE");
  EXPECT_EQ(list.GetStrings(1), u"ASCII");
  EXPECT_EQ(list.GetStrings(47), u"WIN1258");
  EXPECT_EQ(list.IndexOf(u"stale"), -1);
  EXPECT_THROW(Mor::GetCharsetList(nullptr, &list), EAssertionFailed);
}

TEST(MorAccessUnit, FieldHelpersAndRegistration) {
  TMemoField memo(nullptr);
  TBlobField blob(nullptr);
  TStringField text(nullptr);
  EXPECT_TRUE(Mor::IsLargeDataTypeUsed(&memo));
  EXPECT_TRUE(Mor::IsLargeDataTypeUsed(&blob));
  EXPECT_FALSE(Mor::IsLargeDataTypeUsed(&text));

  const TMetaClass* classes[] = {&TMorArrayField::ClassInfo(),        &TMorDbKeyField::ClassInfo(),
                                 &TMorTimeTZField::ClassInfo(),       &TMorTimeStampTZField::ClassInfo(),
                                 &TMorTimeTZExField::ClassInfo(),     &TMorTimeStampTZExField::ClassInfo()};
  for (const TMetaClass* meta : classes) EXPECT_EQ(GetClass(meta->ClassName()), meta);

  // Started in a library, the unit leaves the field classes to the library.
  MorAccessFinalization();
  for (const TMetaClass* meta : classes) UnRegisterClass(*meta);
  IsLibrary = true;
  MorAccessInitialization();
  IsLibrary = false;
  ASSERT_NE(Connections, nullptr);
  for (const TMetaClass* meta : classes) EXPECT_EQ(GetClass(meta->ClassName()), nullptr);
  RegisterClass(TMorDbKeyField::ClassInfo());
  Mor::RegisterFieldClasses();
  for (const TMetaClass* meta : classes) EXPECT_EQ(GetClass(meta->ClassName()), meta);
}

class MorCharsetsServerTest : public MorAccessTest {};

// A connected connection refreshes the table from its server: server names the edition does
// not list join it, and rules may name them.
TEST_P(MorCharsetsServerTest, TheServerNamesJoinTheTable) {
  Connection.Connect();
  const Integer gbk =
      Column(Connection, *Connection.GetDefaultTransaction(),
             u"SELECT RDB$CHARACTER_SET_ID FROM RDB$CHARACTER_SETS WHERE RDB$CHARACTER_SET_NAME = 'GBK'")
          .at(0)
          .AsInteger();
  TCustomKyDataSet dataSet(nullptr);
  dataSet.SetConnection(&Connection);
  TMorDataSetMapRules rules(&dataSet);
  rules.AddCharsetRule(mordtVarchar, u"gbk", ftString);
  TMorMapRules engine;
  rules.WriteTo(&engine);
  EXPECT_EQ(engine.GetItem(0)->GetCharsetID(), gbk);

  TStringList list;
  Mor::GetCharsetList(&Connection, &list);
  EXPECT_GT(list.GetCount(), 48);
  EXPECT_EQ(list.GetStrings(4), u"DOS437");
  EXPECT_GE(list.IndexOf(u"GBK"), 48);
  // A second connection to the same database finds the same table.
  TMorConnection second(nullptr);
  SetUpConnection(second, scratch());
  second.Connect();
  TStringList again;
  Mor::GetCharsetList(&second, &again);
  EXPECT_EQ(again.GetText(), list.GetText());
}

// Shut-down disconnects every connection; the unit starts again afterwards.
TEST_P(MorCharsetsServerTest, ShutDownDisconnects) {
  Connection.Connect();
  MorAccessFinalization();
  EXPECT_FALSE(Connection.GetConnected());
  EXPECT_EQ(Connections, nullptr);
  MorAccessInitialization();
  ASSERT_NE(Connections, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Modes, MorCharsetsServerTest, ::testing::Values(FbMode::Remote, FbMode::Embedded),
                         fbModeName);

}  // namespace
