/*
 * Runs parameters of an SQL component through a fake engine and checks what lands in the
 * engine-side descriptors and what comes back from them. The fixture ties Sql to a connection
 * whose command class makes TFakeCommand objects, and those use TFakeParamDesc for their
 * descriptors. Tests either call AssignParam for the definition, AssignParamValue for the value on
 * its way in and AssignParamDescValue for the way back, or move whole lists with WriteParams,
 * ReadParams and UpdateParams. The fake engine's answers are static members shared by all its
 * descriptors, so they are reset before each test and have to be set before the call that consults
 * them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "KyAccessFixture.h"
#include "PlDateFormat.h"
#include "PlVarArrays.h"
#include "PlVarCustom.h"

namespace {

// Descriptors of a fake engine: the test sets their minimum default size, the engine's largest
// string size and whether array rows come back as scalars or objects.
class TFakeParamDesc : public TParamDesc {
  PL_CLASS(TFakeParamDesc, TParamDesc)
public:
  // Static, so one setting answers both for the descriptors the command creates itself and for
  // those a test declares locally.
  static inline Integer MinDefaultSize = 0;
  static inline Integer MaxStringSize = 0;
  static inline bool ScalarValues = false;
  static inline bool ObjectValues = false;
  Integer GetMinDefaultSize() override { return MinDefaultSize; }
  Integer GetMaxStringSize(TNxConnection*) override { return MaxStringSize; }
  bool NeedAssignScalarValues() override { return ScalarValues; }
  bool NeedAssignObjectValues() override { return ObjectValues; }
};

// Tells the command which descriptor class to use, which is how the static settings above also
// reach descriptors made inside WriteParams.
class TFakeCommandClass : public TScriptedCommandClass {
public:
  // Only declared here, because new needs the complete TFakeCommand, which follows.
  TNxCommand* Create() const override;
  TParamDescClass GetParamDescClass() const override { return TParamDescClass::Of<TFakeParamDesc>(); }
};

class TFakeCommand : public TScriptedCommand {
  PL_CLASS(TFakeCommand, TScriptedCommand)
public:
  // One instance, built at the first call. The connection hands out its address, which stays valid
  // until the program ends, so nobody has to free it.
  static const TNxCommandClass& Class() {
    static const TFakeCommandClass instance;
    return instance;
  }
  const TNxCommandClass& GetCommandClass() const override { return Class(); }
};

TNxCommand* TFakeCommandClass::Create() const { return new TFakeCommand; }

// A connection (never connected) of the fake engine: the SQL component makes its command.
class TFakeConnection : public TFixtureConnection {
  PL_CLASS(TFakeConnection, TFixtureConnection)
public:
  const TNxCommandClass* GetICommandClass() override { return &TFakeCommand::Class(); }
};

// An engine that takes parameters of unknown direction as input only.
class TInputOnlySQL : public TCustomKySQL {
  PL_CLASS(TInputOnlySQL, TCustomKySQL)
public:
  using TCustomKySQL::TCustomKySQL;
  // With false here, ptUnknown is handled like ptInput: a string is sized by its value, and
  // ReadParams leaves the parameter alone.
  bool IsInOutParamSupported() override { return false; }
};

// A map that sends integers to the engine as 64-bit ones, and a connection that uses it.
class TWideIntegerMap : public TKyFieldTypeMap {
public:
  static const TWideIntegerMap& Instance() {
    static const TWideIntegerMap instance;
    return instance;
  }
  Word GetDataType(TFieldType fieldType, Word subDataType) const override {
    // ftInteger is diverted whatever its subtype. Other field types fall through to the base map,
    // where their subtype still counts.
    return fieldType == ftInteger ? dtInt64 : TKyFieldTypeMap::GetDataType(fieldType, subDataType);
  }
};

class TWideIntegerConnection : public TFakeConnection {
  PL_CLASS(TWideIntegerConnection, TFakeConnection)
public:
  const TKyFieldTypeMap& GetFieldTypeMapClass() override { return TWideIntegerMap::Instance(); }
};

// An SQL component on the fake engine's command, and one that serves a dataset on a connection
// that converts line breaks.
class KyAccessSQLParams : public KyAccessTest {
protected:
  void SetUp() override {
    KyAccessTest::SetUp();
    // Static values survive from one test to the next within the process, so without this reset
    // the outcome would depend on the order of the tests.
    TFakeParamDesc::MinDefaultSize = 0;
    TFakeParamDesc::MaxStringSize = 0;
    TFakeParamDesc::ScalarValues = false;
    TFakeParamDesc::ObjectValues = false;
    Sql.SetConnection(&FakeConn);
    // Needs the connection set just before, as that supplies the class of the command to create.
    Sql.CheckICommand();
    Cmd = dynamic_cast<TFakeCommand*>(Sql.GetICommand());
    // The cast gives null for a command of another engine. A fatal failure in SetUp keeps the test
    // body from running, so no test dereferences a null Cmd.
    ASSERT_TRUE(Cmd);
    // Linked reaches this setting by way of its dataset: Linked, then DS, then Conn. Sql has no
    // part in it, so the line-break tests use Linked.
    Conn.SetConvertEOL(true);
    DS.SetConnection(&Conn);
    Linked.SetDataSet(&DS);
  }
  // Appends to Sql's own list, so repeated calls in a loop pile up parameters of the same name.
  // Tests that match parameters by name pass their own.
  TKyParam* Param(TFieldType type, TParamType direction, const String& name = u"P") {
    return Sql.GetParams()->CreateParam(type, name, direction);
  }
  // Looks the descriptor up afresh each time, since WriteParams may drop or append descriptors
  // between two calls.
  TParamDesc* Desc(Integer i) { return Cmd->GetParams()->GetItem(i); }
  std::vector<String> DescNames() {
    std::vector<String> names;
    for (Integer i = 0; i < Cmd->GetParams()->GetCount(); ++i) names.push_back(Desc(i)->GetName());
    return names;
  }

  // Members are destroyed in reverse order, so each component goes before the connection or
  // dataset it points to. Keep that order when adding members.
  TFakeConnection FakeConn;
  TCustomKySQL Sql{nullptr};
  TFakeCommand* Cmd = nullptr;  // Sql's
  TFixtureConnection Conn;
  TCustomKyDataSet DS;
  TCustomKySQL Linked{nullptr};
};

// AssignParam carries the definition only, which is why no value is set here.
TEST_F(KyAccessSQLParams, DefinitionReachesTheDescriptor) {
  TKyParam* param = Param(ftInteger, ptInputOutput, u"Amount");
  param->SetSubDataType(7);
  param->SetNational(true);
  param->SetBound(false);
  param->SetPrecision(9);
  param->SetNumericScale(2);
  TFakeParamDesc desc;
  Sql.AssignParam(&desc, param);
  EXPECT_EQ(desc.GetName(), u"Amount");
  EXPECT_EQ(desc.GetDataType(), dtInt32);
  EXPECT_EQ(desc.GetSubDataType(), 7);
  EXPECT_TRUE(desc.GetNational());
  EXPECT_EQ(desc.GetParamType(), pdInputOutput);
  EXPECT_FALSE(desc.GetIsBound());
  EXPECT_EQ(desc.GetPrecision(), 9);
  EXPECT_EQ(desc.GetScale(), 2);
  // An integer gets no size; one is worked out for string and byte types only.
  EXPECT_EQ(desc.GetSize(), 0);

  // And back: the descriptor's definition into a parameter.
  desc.SetDataType(dtWideString);
  desc.SetSize(40);
  desc.SetParamType(pdOutput);
  // Starts with another name and with unknown type and direction, so the values checked below can
  // only come from the descriptor.
  TKyParam* back = Param(ftUnknown, ptUnknown);
  Sql.AssignParamDesc(back, &desc);
  EXPECT_EQ(back->GetName(), u"Amount");
  EXPECT_EQ(back->GetDataType(), ftWideString);
  EXPECT_EQ(back->GetParamType(), ptOutput);
  EXPECT_EQ(back->GetSize(), 40);
}

// One parameter and one descriptor through changing types, subtypes and maps: each time the
// descriptor has the data type the map in use gives, never one an earlier execution had.
TEST_F(KyAccessSQLParams, DataTypeFollowsEachChangeOfTypeAndMap) {
  TWideIntegerConnection wide;
  const TKyFieldTypeMap& core = TKyFieldTypeMap::ClassInfo();
  struct Step {
    TFieldType type;
    Word subDataType;
    TFakeConnection* connection;
  };
  // The order of the steps is the test. ftSmallint goes from no subtype to dtInt8 and, at the end,
  // from dtInt8 back to none; ftInteger meets the core map, the wide map and the core map again. A
  // type remembered from an earlier step would show up as a mismatch. The list also ends on
  // FakeConn, so Sql is not left pointing at the local connection when the test returns.
  const Step steps[] = {
      {ftInteger, 0, &FakeConn},   {ftString, 0, &FakeConn},    {ftSmallint, 0, &FakeConn},
      {ftSmallint, dtInt8, &FakeConn}, {ftLargeint, dtUInt32, &FakeConn}, {ftLargeint, 0, &FakeConn},
      {ftFloat, dtSingle, &FakeConn},  {ftFloat, 0, &FakeConn},     {ftWideString, 0, &FakeConn},
      {ftDate, 0, &FakeConn},      {ftInteger, 0, &wide},       {ftString, 0, &wide},
      {ftInteger, 0, &FakeConn},   {ftSmallint, dtInt8, &FakeConn}, {ftSmallint, 0, &FakeConn},
  };
  TKyParam* param = Param(ftUnknown, ptInput);
  TFakeParamDesc desc;
  for (const Step& step : steps) {
    Sql.SetConnection(step.connection);
    // The expected type is asked of the map directly, with the same pair of type and subtype, so
    // the table needs no column for it.
    const TKyFieldTypeMap& map = step.connection == &wide ? TWideIntegerMap::Instance() : core;
    param->SetDataType(step.type);
    param->SetSubDataType(step.subDataType);
    Sql.AssignParam(&desc, param);
    EXPECT_EQ(desc.GetDataType(), map.GetDataType(step.type, step.subDataType))
        << "field type " << static_cast<int>(step.type) << ", subtype " << step.subDataType;
  }
  // A fixed value beside the map's own answers: the last step is ftSmallint without a subtype,
  // right after dtInt8.
  EXPECT_EQ(desc.GetDataType(), dtInt16);
}

// The size a descriptor gets when the parameter may have none. A given size wins, even below the
// minimum (7 stays 7 with a minimum of 10). Otherwise an input takes the length of its value,
// raised to the minimum: "abc" gives 3, or 10 with a minimum of 10. Empty text counts as 1, not 0.
// Null takes the minimum, or the engine's maximum if the minimum is 0. Whatever may come back from
// the engine takes the maximum, as the present value says nothing about the length of the result.
TEST_F(KyAccessSQLParams, SizeOfStringsAndBytesWithoutOne) {
  const Variant bytes = VarArrayFromBytes(TBytes{1, 2, 3, 4});
  struct Case {
    const char* what;
    TFieldType type;
    TParamType direction;
    Variant value;
    Integer size, minDefault, maxString, expected;
    bool inputOnlyEngine = false;
  };
  // The wide text has two characters but a size of 5, because the size counts UTF-8 bytes: 2 for
  // the first character and 3 for the second.
  const Case cases[] = {
      {"text", ftString, ptInput, String(u"abc"), 0, 0, 300, 3},
      {"text under the minimum", ftString, ptInput, String(u"abc"), 0, 10, 300, 10},
      {"empty text", ftString, ptInput, String(), 0, 0, 300, 1},
      {"empty text under the minimum", ftString, ptInput, String(), 0, 8, 300, 8},
      {"null, minimum", ftString, ptInput, Null(), 0, 5, 300, 5},
      {"null, no minimum", ftString, ptInput, Null(), 0, 0, 300, 300},
      {"8-bit bytes of wide text", ftWideString, ptInput, String(u"\u00e9\u20ac"), 0, 0, 300, 5},
      {"fixed text", ftFixedChar, ptInput, String(u"ab"), 0, 0, 300, 2},
      {"byte array", ftBytes, ptInput, bytes, 0, 0, 300, 4},
      {"var bytes", ftVarBytes, ptInput, bytes, 0, 0, 300, 4},
      {"output", ftString, ptOutput, String(u"abc"), 0, 10, 300, 300},
      {"input-output", ftString, ptInputOutput, String(u"abc"), 0, 10, 300, 300},
      {"unknown, in-out engine", ftString, ptUnknown, String(u"abc"), 0, 0, 300, 300},
      {"unknown, input-only engine", ftString, ptUnknown, String(u"abc"), 0, 0, 300, 3, true},
      {"size given", ftString, ptInput, String(u"abc"), 7, 10, 300, 7},
      {"no string type", ftInteger, ptInput, 5, 0, 10, 300, 0},
  };
  // Has no connection at all; assigning a definition works without one.
  TInputOnlySQL inputOnly(nullptr);
  for (const Case& c : cases) {
    // Set before AssignParam, which asks the descriptor for both while it works out the size.
    TFakeParamDesc::MinDefaultSize = c.minDefault;
    TFakeParamDesc::MaxStringSize = c.maxString;
    TCustomKySQL& sql = c.inputOnlyEngine ? inputOnly : Sql;
    auto* param = sql.GetParams()->CreateParam(c.type, u"P", c.direction);
    param->SetAsVariant(c.value);
    param->SetSize(c.size);
    TFakeParamDesc desc;
    sql.AssignParam(&desc, param);
    EXPECT_EQ(desc.GetSize(), c.expected) << c.what;
  }

  // A DML array asks the engine.
  TKyParam* rows = Param(ftString, ptInput);
  // The last case left a minimum of 10 and a maximum of 300. The result of 300 shows that an array
  // does not follow the rule for a single null, which would give 10.
  rows->SetValueCount(2);
  TFakeParamDesc desc;
  Sql.AssignParam(&desc, rows);
  EXPECT_EQ(desc.GetSize(), 300);
  EXPECT_EQ(desc.GetArraySize(), 2);
}

TEST_F(KyAccessSQLParams, ScalarValuesOnTheWayIn) {
  // The whole part counts days and the fraction is the time of day, so .75 is 18:00 and dropping
  // the time leaves 45000.
  const TDateTime evening = 45000.75;
  // Text sent to a byte parameter is encoded as UTF-8: one byte for the first letter, two for the
  // accented one.
  const TBytes utf8{'A', 0xC3, 0xA9};
  struct Case {
    const char* what;
    TFieldType type;
    TParamType direction;
    Variant value;
    Variant expected;
  };
  // Null and empty differ here. A null input arrives as a null variant, while an output or result
  // value is not sent and leaves the descriptor's value empty. The null flag is set in both cases.
  const Case cases[] = {
      {"date drops its time", ftDate, ptInput, VarFromDateTime(evening), VarFromDateTime(45000)},
      {"date from text", ftDate, ptInput, DateTimeToStr(evening), VarFromDateTime(45000)},
      {"date-time keeps its time", ftDateTime, ptInput, VarFromDateTime(evening), VarFromDateTime(evening)},
      {"bytes from text", ftBytes, ptInput, String(u"A\u00e9"), VarArrayFromBytes(utf8)},
      {"var bytes from text", ftVarBytes, ptInputOutput, String(u"A\u00e9"), VarArrayFromBytes(utf8)},
      {"text stays text", ftString, ptUnknown, String(u"A\u00e9"), String(u"A\u00e9")},
      {"null", ftInteger, ptInput, Null(), Null()},
      {"null date", ftDate, ptInput, Null(), Null()},
      {"output", ftInteger, ptOutput, 5, Variant()},
      {"result", ftDate, ptResult, VarFromDateTime(evening), Variant()},
  };
  for (const Case& c : cases) {
    TKyParam* param = Param(c.type, c.direction);
    param->SetAsVariant(c.value);
    // The conversion goes by the declared type, so storing a date-time or a text in the parameter
    // must not change that type.
    ASSERT_EQ(param->GetDataType(), c.type) << c.what;
    TFakeParamDesc desc;
    Sql.AssignParam(&desc, param);
    Sql.AssignParamValue(&desc, param);
    const Variant got = desc.GetValue();
    // Compared before the content, because a date and its text could give the same string. For
    // null and empty this is the whole comparison of the value.
    EXPECT_EQ(got.VType(), c.expected.VType()) << c.what;
    if (VarIsArray(c.expected)) {
      EXPECT_EQ(VarArrayToBytes(got), VarArrayToBytes(c.expected)) << c.what;
    } else if (!VarIsEmpty(c.expected) && !VarIsNull(c.expected)) {
      EXPECT_EQ(got.AsString(), c.expected.AsString()) << c.what;
    }
    EXPECT_EQ(desc.GetNull(), VarIsEmpty(c.expected) || VarIsNull(c.expected)) << c.what;
  }
}

// A descriptor that held the last execution's value keeps none of it when the next value is
// refused on its way in or is not sent at all.
TEST_F(KyAccessSQLParams, FormerValueGoesEvenWhenTheNextIsRefused) {
  struct Case {
    const char* what;
    TFieldType type;
    TParamType direction;
    Variant value;
    bool refused;
  };
  const Case cases[] = {
      {"text that is no date", ftDate, ptInput, String(u"no date"), true},
      {"output", ftInteger, ptOutput, 5, false},
  };
  for (const Case& c : cases) {
    TKyParam* param = Param(c.type, ptInput);
    // The first round sends a valid value, 45000 as a date or 7, so that there is something to
    // lose in the second.
    param->SetAsVariant(c.type == ftDate ? VarFromDateTime(45000) : Variant(7));
    TFakeParamDesc desc;
    Sql.AssignParam(&desc, param);
    Sql.AssignParamValue(&desc, param);
    ASSERT_FALSE(desc.GetNull()) << c.what;
    // AssignParam is not repeated, so the descriptor was defined as input. The parameter's new
    // direction alone must keep the output value from being sent.
    param->SetParamType(c.direction);
    param->SetAsVariant(c.value);
    if (c.refused)
      EXPECT_THROW(Sql.AssignParamValue(&desc, param), Exception) << c.what;
    else
      Sql.AssignParamValue(&desc, param);
    // Holds after the exception too, which means the old value has to be cleared before the
    // conversion that can throw.
    EXPECT_TRUE(VarIsEmpty(desc.GetValue())) << c.what;
    EXPECT_TRUE(desc.GetNull()) << c.what;
  }
}

// Line breaks are converted in place: the descriptor gets the parameter's own blob, not a copy.
// The carriage returns are taken out on the way in and have to be put back on the way out, or the
// caller's text would stay changed.
TEST_F(KyAccessSQLParams, MemoLineBreaksWithConvertEOL) {
  TKyParam* memo = Linked.GetParams()->CreateParam(ftMemo, u"M", ptInputOutput);
  memo->SetAsMemo(u"a\r\nb\r\n");
  auto* blob = As<TBlob>(memo->GetParamObject());
  // Switched on after the text is set, so only the removal of line breaks could save a copy below.
  blob->EnableRollback();
  TFakeParamDesc desc;
  Linked.AssignParam(&desc, memo);
  Linked.AssignParamValue(&desc, memo);
  EXPECT_EQ(desc.GetObject(), blob);
  EXPECT_FALSE(desc.GetNull());
  EXPECT_EQ(blob->GetAsWideString(), u"a\nb\n");
  // The removal saved no rollback copy and left rollback on.
  EXPECT_FALSE(blob->CanRollback());
  EXPECT_TRUE(blob->GetRollbackEnabled());

  Linked.AssignParamDescValue(memo, &desc);
  EXPECT_EQ(blob->GetAsWideString(), u"a\r\nb\r\n");
  EXPECT_FALSE(memo->GetIsNull());

  // A plain blob keeps its bytes; without ConvertEOL a memo does too.
  TKyParam* raw = Linked.GetParams()->CreateParam(ftBlob, u"B", ptInput);
  raw->SetAsBlob(TBytes{'x', '\r', '\n'});
  TFakeParamDesc rawDesc;
  // A value can be assigned to a descriptor that never got a definition.
  Linked.AssignParamValue(&rawDesc, raw);
  EXPECT_EQ(As<TBlob>(raw->GetParamObject())->GetAsBytes(), (TBytes{'x', '\r', '\n'}));
  Conn.SetConvertEOL(false);
  // Writes into the same blob object, so the pointer taken above shows the new text.
  memo->SetAsMemo(u"c\r\n");
  Linked.AssignParamValue(&desc, memo);
  EXPECT_EQ(blob->GetAsWideString(), u"c\r\n");
}

// Unlike an output scalar, which sends nothing, an output blob is still handed over as an object,
// because the engine writes into it. It is emptied first so that old content cannot pass for a
// result.
TEST_F(KyAccessSQLParams, OutputBlobsAreEmptiedBeforeExecution) {
  for (const TFieldType type : {ftBlob, ftMemo, ftWideMemo}) {
    TKyParam* param = Param(type, ptOutput);
    param->SetAsString(u"old");
    TBlob* blob = As<TBlob>(param->GetParamObject());
    TFakeParamDesc desc;
    Sql.AssignParam(&desc, param);
    Sql.AssignParamValue(&desc, param);
    EXPECT_TRUE(blob->IsNull()) << type;
    EXPECT_EQ(desc.GetObject(), blob) << type;
    EXPECT_TRUE(desc.GetNull()) << type;
  }
}

// Each parameter starts at 1 and its descriptor then holds 10 plus its index. Only directions that
// return a value take it over, so ptInput at index 0 keeps 1. ptUnknown at index 2 becomes 12 if
// the engine supports in-out parameters and keeps 1 if it does not.
TEST_F(KyAccessSQLParams, OutputValuesComeBackByDirection) {
  const TParamType directions[] = {ptInput, ptOutput, ptUnknown, ptInputOutput, ptResult};
  for (TCustomKySQL* sql : {static_cast<TCustomKySQL*>(&Sql), static_cast<TCustomKySQL*>(new TInputOnlySQL(nullptr))}) {
    TFakeCommand cmd;
    sql->SetICommand(&cmd);
    Integer n = 0;
    for (TParamType direction : directions) sql->GetParams()->CreateParam(ftInteger, IntToStr(n++), direction)->SetAsInteger(1);
    // Fills the new command with one descriptor for each parameter; the next line overwrites their
    // values as an engine would.
    sql->WriteParams(true);
    for (Integer i = 0; i < cmd.GetParams()->GetCount(); ++i) cmd.GetParams()->GetItem(i)->SetValue(10 + i);
    sql->ReadParams();
    const bool inOut = sql->IsInOutParamSupported();
    std::vector<Integer> got;
    for (Integer i = 0; i < sql->GetParams()->GetCount(); ++i) got.push_back(sql->GetParams()->GetItems(i)->GetAsInteger());
    EXPECT_EQ(got, (std::vector<Integer>{1, 11, inOut ? 12 : 1, 13, 14}));
    // cmd ends with this pass of the loop, so the component must let go of it first. Sql gets back
    // the command the fixture made, and the heap-allocated component is detached and then deleted.
    sql->SetICommand(sql == &Sql ? Cmd : nullptr);
    if (sql != &Sql) delete sql;
  }
}

// No result parameter gives null, the later of two wins, and an output parameter after them is not
// mistaken for one.
TEST_F(KyAccessSQLParams, FindResultParamTakesTheLast) {
  EXPECT_EQ(Sql.FindResultParam(), nullptr);
  Param(ftInteger, ptResult, u"R1");
  TKyParam* last = Param(ftInteger, ptResult, u"R2");
  Param(ftInteger, ptOutput, u"O");
  EXPECT_EQ(Sql.FindResultParam(), last);
}

TEST_F(KyAccessSQLParams, WriteParamsMatchesByPositionUntilTheUserChangesTheList) {
  // Setting the text creates the parameters, the command's descriptors and one occurrence entry
  // for each marker, whose ParamRef points to its descriptor.
  Sql.GetSQL()->SetText(u"SELECT :A, :B FROM T");
  ASSERT_EQ(Sql.GetParams()->GetCount(), 2);
  ASSERT_EQ(DescNames(), (std::vector<String>{u"A", u"B"}));
  TKyParamsInfo* occurrences = Cmd->GetParamsInfo();
  ASSERT_EQ(occurrences->GetCount(), 2);

  // By position: a parameter fewer drops the surplus descriptor, and no occurrence keeps it.
  Sql.GetParams()->Delete(1);
  Sql.WriteParams(false);
  EXPECT_EQ(DescNames(), (std::vector<String>{u"A"}));
  EXPECT_EQ(occurrences->GetItem(0)->ParamRef, Desc(0));
  EXPECT_EQ(occurrences->GetItem(1)->ParamRef, nullptr);

  // By name once the user changed the list: unknown names are appended, surplus descriptors
  // stay, and the list counts as generated again.
  Sql.GetSQL()->SetText(u"SELECT :A, :B FROM T");
  Sql.GetParams()->SetParamsChangeType(ctUsers);
  Param(ftInteger, ptInput, u"C");
  Sql.GetParams()->GetItems(1)->SetIndex(0);  // B before A
  Sql.GetParams()->Delete(1);                 // A and C go, D comes
  Sql.GetParams()->Delete(1);
  Param(ftString, ptInput, u"D");
  // The parameters are now B and D, the descriptors A and B. Matching by position would turn these
  // into B and D. Matching by name lets B find its own descriptor, appends D as the third and
  // leaves A, which no parameter has any more.
  Sql.WriteParams(false);
  EXPECT_EQ(DescNames(), (std::vector<String>{u"A", u"B", u"D"}));
  EXPECT_EQ(Desc(2)->GetDataType(), dtString);
  EXPECT_EQ(Sql.GetParams()->GetParamsChangeType(), ctGenerated);
  for (Integer i = 0; i < occurrences->GetCount(); ++i)
    EXPECT_EQ(occurrences->GetItem(i)->ParamRef, Cmd->GetParams()->FindParam(occurrences->GetItem(i)->ParamName));
}

TEST_F(KyAccessSQLParams, ANameOfSeveralMarkersIsOneValue) {
  Sql.GetSQL()->SetText(u"SELECT * FROM T WHERE A = :A OR B = :B OR C = :a");
  // Each marker has its own descriptor, spelled as in the text, though the parameter names are
  // matched without regard to case.
  ASSERT_EQ(DescNames(), (std::vector<String>{u"A", u"B", u"a"}));
  Sql.GetParams()->ParamByName(u"A")->SetAsInteger(7);
  Sql.GetParams()->ParamByName(u"B")->SetAsInteger(8);
  // The generated list is matched by position and the user-changed one by name. The type is set in
  // each pass because WriteParams puts it back to ctGenerated.
  for (const TParamsChangeType change : {ctGenerated, ctUsers}) {
    SCOPED_TRACE(int(change));
    Sql.GetParams()->SetParamsChangeType(change);
    Sql.WriteParams(true);
    EXPECT_EQ(Desc(0)->GetValue().AsInteger(), 7);
    EXPECT_EQ(Desc(1)->GetValue().AsInteger(), 8);
    EXPECT_EQ(Desc(2)->GetValue().AsInteger(), 7) << "the second marker of A, whatever its spelling";
  }
}

TEST_F(KyAccessSQLParams, DmlArraysGoByReference) {
  TKyParam* numbers = Param(ftInteger, ptInput, u"N");
  numbers->SetValueCount(3);
  for (Integer i = 0; i < 3; ++i) numbers->GetParamValue(i)->SetAsInteger(i + 1);
  TKyParam* memos = Param(ftMemo, ptInput, u"M");
  memos->SetValueCount(2);
  memos->GetParamValue(0)->SetAsMemo(u"x");
  Sql.WriteParams(true);
  ASSERT_EQ(Cmd->GetParams()->GetCount(), 2);
  EXPECT_EQ(Desc(0)->GetArraySize(), 3);
  // The same address, not just the same value: the descriptor refers to the parameter's own array.
  // The rows must therefore not be resized while the descriptor is in use.
  EXPECT_EQ(Desc(0)->GetItemPtr(0), &numbers->GetDataArr()[0]);
  EXPECT_EQ(Desc(0)->GetItemValue(2).AsInteger(), 3);
  EXPECT_EQ(Desc(1)->GetItemObject(0), memos->GetParamValue(0)->GetValueObject());
  // Row 1 was never given a memo, so it has no object, and none is created for the descriptor.
  EXPECT_EQ(Desc(1)->GetItemObject(1), nullptr);

  // Back: without read-back modes only the row count follows the descriptor.
  TFakeParamDesc desc;
  // With both modes off these values are ignored. The count grows from 3 to 4, yet row 2 keeps its
  // 3 and does not become 9.
  TVariantArray engineRows{Variant(7), Variant(8), Variant(9), Variant(10)};
  desc.SetArraySize(4);
  desc.SetValueArr(&engineRows);
  Sql.AssignParamDescValue(numbers, &desc);
  EXPECT_EQ(numbers->GetValueCount(), 4);
  EXPECT_EQ(numbers->GetParamValue(2)->GetAsInteger(), 3);

  // Scalar rows of the current batch are copied, the other rows stay.
  TFakeParamDesc::ScalarValues = true;
  // An offset of 1 and 2 iterations cover rows 1 and 2, which become 8 and 9. Row 0 keeps its 1,
  // and row 3, added by the new count and never set, reads as 0.
  Sql.SetBatchOffset(1);
  Sql.SetBatchIters(2);
  Sql.AssignParamDescValue(numbers, &desc);
  std::vector<Integer> got;
  for (Integer i = 0; i < 4; ++i) got.push_back(numbers->GetParamValue(i)->GetAsInteger());
  EXPECT_EQ(got, (std::vector<Integer>{1, 8, 9, 0}));

  // Object rows take the engine's object only where they hold none.
  TFakeParamDesc::ObjectValues = true;
  TFakeParamDesc objects;
  TBlob* mine = As<TBlob>(memos->GetParamValue(0)->GetValueObject());
  auto* engineBlob = new TBlob;
  engineBlob->SetAsWideString(u"from engine");
  // Both rows offer the same blob. Row 0 already has an object and keeps it, so pointers held to
  // it stay good; row 1 has none and takes the engine's.
  TVariantArray objectRows{engineBlob->ToVariant(), engineBlob->ToVariant()};
  objects.SetArraySize(2);
  objects.SetObjectArr(&objectRows);
  Sql.AssignParamDescValue(memos, &objects);
  EXPECT_EQ(memos->GetParamValue(0)->GetValueObject(), mine);
  EXPECT_EQ(memos->GetParamValue(1)->GetValueObject(), engineBlob);
  EXPECT_EQ(memos->GetParamValue(1)->GetAsString(), u"from engine");
  // The descriptor lets go of its object rows before the test gives up its own reference to the
  // blob.
  objects.FreeBuffer();
  engineBlob->Release();
}

TEST_F(KyAccessSQLParams, NullRules) {
  // A null scalar reaches the engine as null, a cleared one as an empty value.
  TKyParam* param = Param(ftString, ptInput);
  param->SetIsNull(true);
  TFakeParamDesc desc;
  Sql.AssignParamValue(&desc, param);
  EXPECT_TRUE(desc.GetNull());
  // Clearing the null state leaves an empty string, which is a value: the descriptor's null flag
  // goes off.
  param->SetIsNull(false);
  EXPECT_FALSE(param->GetIsNull());
  EXPECT_EQ(param->GetAsString(), u"");
  Sql.AssignParamValue(&desc, param);
  EXPECT_FALSE(desc.GetNull());

  // A null blob goes as its object with the null flag; back, the blob keeps its own state.
  TKyParam* blob = Param(ftBlob, ptInputOutput);
  Sql.AssignParamValue(&desc, blob);
  EXPECT_TRUE(desc.GetNull());
  EXPECT_EQ(desc.GetObject(), blob->GetParamObject());
  As<TBlob>(blob->GetParamObject())->SetAsWideString(u"written by the engine");
  // The descriptor's null flag is still set from the way in, but the blob has been written since.
  // Reading the flag back would lose that content.
  Sql.AssignParamDescValue(blob, &desc);
  EXPECT_FALSE(blob->GetIsNull());

  // Null collapses a DML array to one value; clearing the null state of one does nothing.
  TKyParam* rows = Param(ftInteger, ptInput);
  rows->SetValueCount(3);
  rows->SetIsNull(false);
  EXPECT_EQ(rows->GetValueCount(), 3);
  rows->SetIsNull(true);
  EXPECT_EQ(rows->GetValueCount(), 1);
}

TEST_F(KyAccessSQLParams, CreateAndUpdateParamsFollowTheDescriptors) {
  Sql.GetSQL()->SetText(u"SELECT :A, :B");
  Sql.GetParams()->ParamByName(u"B")->SetAsInteger(5);
  Sql.WriteParams(false);
  // Stands in for an engine that describes its parameters: only the first descriptor changes.
  Desc(0)->SetDataType(dtWideString);
  Desc(0)->SetParamType(pdOutput);
  Desc(0)->SetSize(12);

  // Described by the engine: by position, surplus parameters dropped.
  Param(ftInteger, ptInput, u"Extra");
  // There are three parameters against two descriptors, so Extra goes. B is updated in its
  // definition only and keeps its value of 5.
  Sql.UpdateParams();
  ASSERT_EQ(Sql.GetParams()->GetCount(), 2);
  TKyParam* a = Sql.GetParams()->GetItems(0);
  EXPECT_EQ(a->GetDataType(), ftWideString);
  EXPECT_EQ(a->GetParamType(), ptOutput);
  EXPECT_EQ(a->GetSize(), 12);
  EXPECT_EQ(Sql.GetParams()->GetItems(1)->GetAsInteger(), 5);

  // Rebuilt from a new text: same-named parameters stay, with their values.
  TKyParam* b = Sql.GetParams()->GetItems(1);
  // B moves from index 1 to 0 but stays the same object, so a pointer held by a caller survives
  // the new text. A is gone and C is new.
  Sql.GetSQL()->SetText(u"SELECT :B, :C");
  ASSERT_EQ(Sql.GetParams()->GetCount(), 2);
  EXPECT_EQ(Sql.GetParams()->GetItems(0), b);
  EXPECT_EQ(Sql.GetParams()->GetItems(0)->GetName(), u"B");
  EXPECT_EQ(Sql.GetParams()->GetItems(0)->GetAsInteger(), 5);
  EXPECT_EQ(Sql.GetParams()->GetItems(1)->GetName(), u"C");
  // A name the text holds twice is two parameters, both with the value.
  Sql.GetParams()->ParamByName(u"C")->SetAsInteger(7);
  Sql.GetSQL()->SetText(u"SELECT :C FROM T WHERE X = :C");
  ASSERT_EQ(Sql.GetParams()->GetCount(), 2);
  EXPECT_EQ(Sql.GetParams()->GetItems(0)->GetAsInteger(), 7);
  EXPECT_EQ(Sql.GetParams()->GetItems(1)->GetAsInteger(), 7);

  // A foreign descriptor list.
  TParamDescs descs;
  auto* d = new TFakeParamDesc;
  d->SetName(u"X");
  d->SetDataType(dtFloat);
  descs.Add(d);
  TKyParams other;
  other.CreateParam(ftInteger, u"Old", ptInput);
  // Works on a list that is not Sql's own and replaces its content: Old is gone rather than
  // followed by X.
  Sql.CreateParams(&other, &descs);
  ASSERT_EQ(other.GetCount(), 1);
  EXPECT_EQ(other.GetItems(0)->GetName(), u"X");
  EXPECT_EQ(other.GetItems(0)->GetDataType(), ftFloat);
}

// A blob that counts the times it is told to let go of its engine resources.
class TCountingBlob : public TBlob {
  PL_CLASS(TCountingBlob, TBlob)
public:
  // Shared by all instances, so it has to be zeroed right before the call to be measured.
  static inline Integer Disconnects = 0;
  void Disconnect() override { ++Disconnects; }
};

// Expects 2 + 3 + 1 = 6 calls: one for each row of the two arrays and one for the single blob. The
// integer parameter has no object and adds none.
TEST(KyAccessParamsDisconnect, EveryObjectOfEachParameterOnce) {
  TKyParams params;
  auto give = [](TKyParamValue* row) {
    auto* blob = new TCountingBlob;
    // The row takes a reference of its own, so the one that came with new can be released straight
    // after.
    row->SetValueObject(blob);
    blob->Release();
  };
  TKyParam* two = params.CreateParam(ftMemo, u"Two", ptInput);
  two->SetValueCount(2);
  TKyParam* three = params.CreateParam(ftBlob, u"Three", ptInput);
  three->SetValueCount(3);
  TKyParam* single = params.CreateParam(ftBlob, u"Single", ptInput);
  for (TKyParam* param : {two, three, single})
    for (Integer i = 0; i < param->GetValueCount(); ++i) give(param->GetParamValue(i));
  params.CreateParam(ftInteger, u"Scalar", ptInput)->SetAsInteger(1);
  TCountingBlob::Disconnects = 0;
  params.Disconnect();
  EXPECT_EQ(TCountingBlob::Disconnects, 6);
}

TEST(KyAccessParamVarType, VariantTypesToFieldTypes) {
  // The last three types are custom variants, whose codes are assigned at run time and so come
  // from function calls. An array type is a base type with a flag added; the flag alone makes it
  // ftUnknown, and the cast is needed because the | yields a wider integer. varUInt64 has no field
  // type here, although varInt64 maps to ftLargeint.
  const std::pair<TVarType, TFieldType> table[] = {
      {varSmallint, ftSmallint}, {varInteger, ftInteger},   {varSingle, ftSingle},       {varDouble, ftFloat},
      {varCurrency, ftBCD},      {varDate, ftDateTime},     {varOleStr, ftWideString},   {varUString, ftWideString},
      {varBoolean, ftBoolean},   {varShortInt, ftShortint}, {varByte, ftByte},           {varWord, ftWord},
      {varLongWord, ftLongWord}, {varInt64, ftLargeint},    {varString, ftString},       {varUInt64, ftUnknown},
      {varEmpty, ftUnknown},     {varNull, ftUnknown},      {varVariant, ftUnknown},     {TVarType(varArray | varByte), ftUnknown},
      {VarSQLTimeStamp(), ftTimeStamp}, {VarSQLTimeStampOffset(), ftTimeStampOffset}, {VarFMTBcd(), ftFMTBcd},
  };
  for (const auto& [varType, fieldType] : table) EXPECT_EQ(TKyParam::GetVarType(varType), fieldType) << varType;
}

}  // namespace
