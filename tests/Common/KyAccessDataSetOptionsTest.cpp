/*
 * Checks the option objects of a TCustomKyDataSet: their defaults, when they may change, what a
 * change sends to the engine, and how they are copied and streamed. A test sets options through
 * GetOptions() or GetSmartFetch(), then reads back the stored value, the entries recorded by
 * EnginePushes(), or the exception text returned by MessageOf. EnginePushes() is a shared log, so
 * it is cleared after the setup and before the calls being measured. A setting shows up there once
 * an engine record set exists, which is why tests call CheckIRecordSet() or Open() first.
 */
#include <gtest/gtest.h>

#include <functional>

#include "KyDataSetFixture.h"

namespace {

using KyAccessDataSetOptions = KyDataSetTest;

// The dataset has no connection here, so the values read are those the constructor leaves.
TEST_F(KyAccessDataSetOptions, DefaultsOfTheCore) {
  TCustomKyDataSet ds;
  TKyDataSetOptions* o = ds.GetOptions();
  // The bool says whether the option has its default, not what its value is. NumberRange is off by
  // default, so it is entered negated, while DetailDelay and UpdateBatchSize are compared with 0
  // and 1. The name is printed when an entry fails.
  const std::pair<const char*, bool> flags[] = {
      {"SetFieldsReadOnly", o->GetSetFieldsReadOnly()},
      {"RequiredFields", o->GetRequiredFields()},
      {"StrictUpdate", o->FStrictUpdate},
      {"NumberRange", !o->GetNumberRange()},
      {"QueryRecCount", !o->FQueryRecCount},
      {"AutoPrepare", !o->GetAutoPrepare()},
      {"ReturnParams", !o->FReturnParams},
      {"TrimFixedChar", o->GetTrimFixedChar()},
      {"TrimVarChar", !o->GetTrimVarChar()},
      {"SetEmptyStrToNull", !o->GetSetEmptyStrToNull()},
      {"LongStrings", o->GetLongStrings()},
      {"RemoveOnRefresh", o->FRemoveOnRefresh},
      {"FlatBuffers", !o->GetFlatBuffers()},
      {"QuoteNames", !o->GetQuoteNames()},
      {"CompressBlobMode", o->GetCompressBlobMode() == cbNone},
      {"FullRefresh", !o->GetFullRefresh()},
      {"LocalMasterDetail", !o->GetLocalMasterDetail()},
      {"FieldOrigins", o->GetFieldOrigins() == foNone},
      {"DefaultValues", !o->GetDefaultValues()},
      {"ExtendedFieldsInfo", !o->GetExtendedFieldsInfo()},
      {"UpdateBatchSize", o->FUpdateBatchSize == 1},
      {"UpdateAllFields", !o->FUpdateAllFields},
      {"PrepareUpdateSQL", !o->FPrepareUpdateSQL},
      {"EnableBCD", !o->GetEnableBCD()},
      {"EnableFMTBCD", !o->GetEnableFMTBCD()},
      {"MasterFieldsNullable", !o->GetMasterFieldsNullable()},
      {"InsertAllSetFields", !o->GetInsertAllSetFields()},
      {"DetailDelay", o->GetDetailDelay() == 0},
      {"CacheCalcFields", !o->GetCacheCalcFields()},
  };
  for (const auto& [name, isDefault] : flags) EXPECT_TRUE(isDefault) << name;
  EXPECT_TRUE(ds.GetLocalConstraints()) << "RequiredFields sets the dataset's constraints";
  EXPECT_FALSE(ds.GetSmartFetch()->GetEnabled());
  // LiveBlock is on while Enabled is off, so switching smart fetch on is enough to enter live
  // block mode. The index exclusion test below relies on this.
  EXPECT_TRUE(ds.GetSmartFetch()->GetLiveBlock());
  EXPECT_TRUE(ds.GetSmartFetch()->GetPrefetchedFields().empty());
}

TEST_F(KyAccessDataSetOptions, LayoutSettingsAreRefusedOnAnOpenDataSet) {
  // The answer must be scripted before Open() executes the statement.
  AnswerPeople();
  TDataSetConnection conn;
  TCustomKyDataSet ds;
  ds.SetConnection(&conn);
  ds.GetSQL()->SetText(u"SELECT ID, NAME FROM PEOPLE");
  ds.Open();
  TKyDataSetOptions* o = ds.GetOptions();
  TSmartFetchOptions* sf = ds.GetSmartFetch();
  // Each closure asks for a value other than the default, for example LongStrings False where the
  // default is True. A setter that skips unchanged values therefore cannot get past the check for
  // an open dataset unnoticed.
  const std::pair<const char*, std::function<void()>> setters[] = {
      {"LongStrings", [&] { o->SetLongStrings(false); }},
      {"FlatBuffers", [&] { o->SetFlatBuffers(true); }},
      {"CompressBlobMode", [&] { o->SetCompressBlobMode(cbClient); }},
      {"LocalMasterDetail", [&] { o->SetLocalMasterDetail(true); }},
      {"CacheCalcFields", [&] { o->SetCacheCalcFields(true); }},
      {"FieldOrigins", [&] { o->SetFieldOrigins(foField); }},
      {"DefaultValues", [&] { o->SetDefaultValues(true); }},
      {"InsertAllSetFields", [&] { o->SetInsertAllSetFields(true); }},
      {"ExtendedFieldsInfo", [&] { o->SetExtendedFieldsInfo(true); }},
      {"EnableBCD", [&] { o->SetEnableBCD(true); }},
      {"EnableFMTBCD", [&] { o->SetEnableFMTBCD(true); }},
      {"SmartFetch.Enabled", [&] { sf->SetEnabled(true); }},
      {"SmartFetch.LiveBlock", [&] { sf->SetLiveBlock(false); }},
      {"SmartFetch.PrefetchedFields", [&] { sf->SetPrefetchedFields(u"NAME"); }},
  };
  for (const auto& [name, set] : setters)
    EXPECT_EQ(MessageOf(set), u"Cannot perform this operation on an open dataset") << name;
  // A refused setter must raise before it stores anything, so the defaults are still read here,
  // and the failed calls must not have closed the dataset.
  EXPECT_TRUE(o->GetLongStrings());
  EXPECT_FALSE(o->GetFlatBuffers());
  EXPECT_EQ(o->GetCompressBlobMode(), cbNone);
  EXPECT_EQ(o->GetFieldOrigins(), foNone);
  EXPECT_FALSE(o->GetCacheCalcFields());
  EXPECT_FALSE(sf->GetEnabled());
  EXPECT_TRUE(sf->GetLiveBlock());
  EXPECT_TRUE(ds.GetActive());

  // Settings that do not change the layout still apply, and reach the engine at once.
  EnginePushes().clear();
  // SetFullRefresh yields the entry 81 and SetSetFieldsReadOnly the entry 82. Comparing the whole
  // vector fixes the order and rules out further pushes.
  o->SetFullRefresh(true);
  o->SetSetFieldsReadOnly(false);
  EXPECT_EQ(EnginePushes(), (std::vector<String>{u"rs 81=True", u"rs 82=False"}));
}

TEST_F(KyAccessDataSetOptions, ChangesReachTheBoundRecordSet) {
  TDataSetConnection conn;
  TCustomKyDataSet ds;
  ds.SetConnection(&conn);
  // Binds an engine record set without opening the dataset. The layout settings are still allowed
  // in this state, yet already have a receiver for their pushes.
  ds.CheckIRecordSet();
  EnginePushes().clear();
  TKyDataSetOptions* o = ds.GetOptions();
  o->SetLongStrings(false);
  o->SetCompressBlobMode(cbServer);
  o->SetFieldOrigins(foTableAliasAndField);
  o->SetDefaultValues(true);
  o->SetExtendedFieldsInfo(true);
  o->SetInsertAllSetFields(true);
  o->SetEnableBCD(true);
  o->SetEnableFMTBCD(true);
  o->SetTrimVarChar(true);
  ds.GetSmartFetch()->SetLiveBlock(false);
  ds.GetSmartFetch()->SetPrefetchedFields(u"A;B");
  ds.GetSmartFetch()->SetEnabled(true);
  // Enumerations arrive as ordinals: cbServer as 2 and foTableAliasAndField as 3. The two BCD
  // options go to the command (cmd), not to the record set (rs). Eleven entries answer twelve
  // setter calls, because SetEnabled(true) adds none; its effect is read from the smart fetch
  // state below.
  EXPECT_EQ(EnginePushes(), (std::vector<String>{u"rs 14=False", u"rs 18=2", u"rs 39=3", u"rs 38=True",
                                                 u"rs 37=True", u"rs 91=True", u"cmd 27=True", u"cmd 28=True",
                                                 u"trimvar=True", u"rs 87=False", u"rs 86=A;B"}));
  EXPECT_EQ(ds.GetIRecordSet()->GetSmartFetchState(), sfMetaInfo);

  // QuoteNames on a bound command rebuilds the statement.
  EnginePushes().clear();
  o->SetQuoteNames(true);
  // An assertion that stops the test, since front() on an empty vector is undefined. Just the
  // first entry is compared, so pushes made while the statement is rebuilt may follow it.
  ASSERT_FALSE(EnginePushes().empty());
  EXPECT_EQ(EnginePushes().front(), u"cmd 21=True");
}

// With no connection there is no engine command to receive the option, so it is kept in the
// options object and the command must count as modified afterwards.
TEST_F(KyAccessDataSetOptions, QuoteNamesWithoutCommandOnlyStores) {
  TCustomKyDataSet ds;
  ds.GetSQL()->SetText(u"SELECT 1 FROM T");
  ds.GetOptions()->SetQuoteNames(true);
  EXPECT_TRUE(ds.GetOptions()->GetQuoteNames());
  EXPECT_TRUE(ds.GetCommand()->GetSQLModified());
}

TEST_F(KyAccessDataSetOptions, AutoPrepareUnpreparesTheDataSet) {
  TDataSetConnection conn;
  TCustomKyDataSet ds;
  ds.SetConnection(&conn);
  ds.GetSQL()->SetText(u"SELECT ID FROM T");
  // Prepare() takes a use of the connection. If SetAutoPrepare(true) dropped the prepared state
  // without giving that use back, the connect count below would stay above 0.
  ds.Prepare();
  ASSERT_TRUE(ds.GetPrepared());
  ds.GetOptions()->SetAutoPrepare(true);
  EXPECT_FALSE(ds.GetPrepared());
  EXPECT_EQ(conn.GetConnectCount(), 0) << "the prepare's connection use goes with it";
}

// Each option of a is moved away from its default while b keeps the defaults, so an option that
// Assign forgets shows up as a default in b. A new option has to be added both to the setters here
// and to the copied table, or its copying goes unchecked.
TEST_F(KyAccessDataSetOptions, AssignToCopiesEveryOption) {
  TCustomKyDataSet a, b;
  TKyDataSetOptions* o = a.GetOptions();
  o->SetSetFieldsReadOnly(false);
  o->SetRequiredFields(false);
  o->FStrictUpdate = false;
  o->SetNumberRange(true);
  o->FQueryRecCount = true;
  o->SetAutoPrepare(true);
  o->FReturnParams = true;
  o->SetTrimFixedChar(false);
  o->SetTrimVarChar(true);
  o->SetSetEmptyStrToNull(true);
  o->SetLongStrings(false);
  o->FRemoveOnRefresh = false;
  o->SetFlatBuffers(true);
  o->SetQuoteNames(true);
  o->SetDetailDelay(30);
  o->SetCompressBlobMode(cbClientServer);
  o->SetLocalMasterDetail(true);
  o->SetCacheCalcFields(true);
  o->SetFieldOrigins(foField);
  o->SetDefaultValues(true);
  o->SetExtendedFieldsInfo(true);
  o->FUpdateBatchSize = 8;
  o->FUpdateAllFields = true;
  o->FPrepareUpdateSQL = true;
  o->SetEnableBCD(true);
  o->SetEnableFMTBCD(true);
  o->SetMasterFieldsNullable(true);
  o->SetInsertAllSetFields(true);
  o->SetFullRefresh(true);
  a.GetSmartFetch()->SetLiveBlock(false);
  a.GetSmartFetch()->SetPrefetchedFields(u"X");
  a.GetSmartFetch()->GetSQLGetKeyValues()->SetText(u"SELECT ID FROM T");
  b.GetOptions()->Assign(o);
  // The smart fetch settings live in an object of their own and are copied here by an Assign of
  // their own.
  b.GetSmartFetch()->Assign(a.GetSmartFetch());
  TKyDataSetOptions* c = b.GetOptions();
  const std::pair<const char*, bool> copied[] = {
      {"SetFieldsReadOnly", !c->GetSetFieldsReadOnly()}, {"RequiredFields", !c->GetRequiredFields()},
      {"StrictUpdate", !c->FStrictUpdate},                {"NumberRange", c->GetNumberRange()},
      {"QueryRecCount", c->FQueryRecCount},               {"AutoPrepare", c->GetAutoPrepare()},
      {"ReturnParams", c->FReturnParams},                 {"TrimFixedChar", !c->GetTrimFixedChar()},
      {"TrimVarChar", c->GetTrimVarChar()},               {"SetEmptyStrToNull", c->GetSetEmptyStrToNull()},
      {"LongStrings", !c->GetLongStrings()},              {"RemoveOnRefresh", !c->FRemoveOnRefresh},
      {"FlatBuffers", c->GetFlatBuffers()},               {"QuoteNames", c->GetQuoteNames()},
      {"DetailDelay", c->GetDetailDelay() == 30},         {"CompressBlobMode", c->GetCompressBlobMode() == cbClientServer},
      {"LocalMasterDetail", c->GetLocalMasterDetail()},   {"CacheCalcFields", c->GetCacheCalcFields()},
      {"FieldOrigins", c->GetFieldOrigins() == foField},  {"DefaultValues", c->GetDefaultValues()},
      {"ExtendedFieldsInfo", c->GetExtendedFieldsInfo()}, {"UpdateBatchSize", c->FUpdateBatchSize == 8},
      {"UpdateAllFields", c->FUpdateAllFields},           {"PrepareUpdateSQL", c->FPrepareUpdateSQL},
      {"EnableBCD", c->GetEnableBCD()},                   {"EnableFMTBCD", c->GetEnableFMTBCD()},
      {"MasterFieldsNullable", c->GetMasterFieldsNullable()}, {"InsertAllSetFields", c->GetInsertAllSetFields()},
      {"FullRefresh", c->GetFullRefresh()},
  };
  for (const auto& [name, ok] : copied) EXPECT_TRUE(ok) << name;
  EXPECT_FALSE(b.GetSmartFetch()->GetLiveBlock());
  EXPECT_EQ(b.GetSmartFetch()->GetPrefetchedFields(), u"X");
  // Compared with the source's text instead of the literal, so the check does not depend on how
  // GetText ends a line.
  EXPECT_EQ(b.GetSmartFetch()->GetSQLGetKeyValues()->GetText(), a.GetSmartFetch()->GetSQLGetKeyValues()->GetText());
}

TEST_F(KyAccessDataSetOptions, OldFormsCarryFieldsOrigin) {
  for (const auto& [text, expected] : {std::pair{"True", foTableAndField}, std::pair{"False", foNone}}) {
    TCustomKyDataSet ds;
    // foField is neither of the expected results, so loading has to change it in both rounds.
    // Loading True gives foTableAndField even though an origin is set, whereas
    // SetFieldsOrigin(true) at the end of this test keeps the existing one.
    ds.GetOptions()->SetFieldOrigins(foField);
    LoadForm(std::string("object DS: TCustomKyDataSet\n  Options.FieldsOrigin = ") + text + "\nend\n", &ds);
    EXPECT_EQ(ds.GetOptions()->GetFieldOrigins(), expected) << text;
  }
  // Never written; the property reads as whether any origin is kept.
  TCustomKyDataSet ds;
  ds.SetName(u"DS");
  ds.GetOptions()->SetFieldOrigins(foField);
  EXPECT_TRUE(ds.GetOptions()->GetFieldsOrigin());
  const std::string form = SaveForm(&ds);
  // The two names differ in where the s stands, so "FieldsOrigin" is not found inside
  // "FieldOrigins" and the two searches cannot be mistaken for each other.
  EXPECT_EQ(form.find("FieldsOrigin"), std::string::npos) << form;
  EXPECT_NE(form.find("Options.FieldOrigins = foField"), std::string::npos) << form;
  ds.GetOptions()->SetFieldsOrigin(true);
  EXPECT_EQ(ds.GetOptions()->GetFieldOrigins(), foField) << "True keeps an origin already set";
  ds.GetOptions()->SetFieldsOrigin(false);
  EXPECT_EQ(ds.GetOptions()->GetFieldOrigins(), foNone);
}

// The rule is guarded in three setters, since the conflict can arise from either side:
// SetLiveBlock, SetEnabled and SetIndexFieldNames. Each of them is made the last step in turn and
// must refuse with the same message.
TEST_F(KyAccessDataSetOptions, LiveBlockAndLocalIndexExcludeEachOther) {
  const String message = u"IndexFieldNames must be empty when LiveBlock is True in SmartFetch mode";
  TCustomKyDataSet ds;
  // LiveBlock starts as True, so it is switched off first; otherwise setting it to True below
  // would be no change.
  ds.GetSmartFetch()->SetLiveBlock(false);
  ds.SetIndexFieldNames(u"ID");
  EXPECT_EQ(MessageOf([&] { ds.GetSmartFetch()->SetLiveBlock(true); }), message) << "even with smart fetch off";
  EXPECT_FALSE(ds.GetSmartFetch()->GetLiveBlock());
  ds.GetSmartFetch()->SetEnabled(true);
  EXPECT_TRUE(ds.GetSmartFetch()->GetEnabled()) << "no live block: allowed";

  TCustomKyDataSet other;
  // LiveBlock keeps its default True here. The index is still accepted because smart fetch is off,
  // and the conflict surfaces when Enabled is set.
  other.SetIndexFieldNames(u"ID");
  EXPECT_EQ(MessageOf([&] { other.GetSmartFetch()->SetEnabled(true); }), message);
  EXPECT_FALSE(other.GetSmartFetch()->GetEnabled());
  // With the index cleared smart fetch can be enabled, and now the index setter is the one that
  // refuses.
  other.SetIndexFieldNames(String());
  other.GetSmartFetch()->SetEnabled(true);
  EXPECT_EQ(MessageOf([&] { other.SetIndexFieldNames(u"ID"); }), message);
}

}  // namespace

namespace {

TEST_F(KyAccessDataSetOptions, UnchangedValuesSendNothingAndTheStoreFlagsApplyAtOnce) {
  AnswerPeople();
  TDataSetConnection conn;
  TCustomKyDataSet ds;
  ds.SetConnection(&conn);
  ds.GetSQL()->SetText(u"SELECT ID, NAME FROM PEOPLE");
  // A record set is bound but the dataset stays closed, so an empty log below means that nothing
  // was sent, not that there was no receiver.
  ds.CheckIRecordSet();
  TKyDataSetOptions* o = ds.GetOptions();
  EnginePushes().clear();
  o->SetFullRefresh(false);
  o->SetExtendedFieldsInfo(false);
  o->SetEnableBCD(false);
  o->SetEnableFMTBCD(false);
  EXPECT_TRUE(EnginePushes().empty()) << "the current values again";
  // A real change after the repeated values shows that the log was recording, and that exactly one
  // entry results.
  o->SetFullRefresh(true);
  EXPECT_EQ(EnginePushes(), std::vector<String>{u"rs 81=True"});

  ds.Open();
  // These two do not belong to the layout settings: they are accepted on an open dataset and can
  // be read from the engine's record set at once, without reopening.
  o->SetTrimVarChar(true);
  o->SetSetEmptyStrToNull(true);
  EXPECT_TRUE(ds.GetIRecordSet()->GetTrimVarChar());
  EXPECT_TRUE(ds.GetIRecordSet()->GetSetEmptyStrToNull());
  o->SetFullRefresh(false);  // no layout change: allowed while open
  EXPECT_FALSE(o->GetFullRefresh());
  EXPECT_ANY_THROW(o->SetEnableBCD(true));
  EXPECT_FALSE(o->GetEnableBCD()) << "refused on an open dataset, the value kept";
}

}  // namespace
