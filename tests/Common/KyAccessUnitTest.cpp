/*
 * Pins down the statement names, the two-way mapping between update kinds and statement types, the
 * cursor hook, parameter recreation and the default switches, all without opening a connection.
 * The hook and the switches are globals that outlive a single test, so the tests expect them in
 * their start-up state, and the one test that installs a hook takes it out again.
 */
#include <gtest/gtest.h>

#include "KyAccess.h"
#include "PlParams.h"

namespace {

TEST(KyAccessUnit, StatementTypeNamesAndUpdateKinds) {
  EXPECT_EQ(String(StatementTypeNames[stQuery]), u"Select");
  EXPECT_EQ(String(StatementTypeNames[stRefresh]), u"Refresh");
  EXPECT_EQ(String(StatementTypeNames[stRecCount]), u"Record count");
  EXPECT_EQ(String(StatementTypeNames[stCustom]), u"");
  EXPECT_EQ(String(StatementTypeNames[stBatchUpdate]), u"");

  const std::pair<TUpdateKind, TStatementType> pairs[] = {
      {ukInsert, stInsert}, {ukModify, stUpdate}, {ukDelete, stDelete}};
  // Both directions are checked, so the two functions must be inverses of each other over these
  // three kinds.
  for (const auto& [kind, type] : pairs) {
    EXPECT_EQ(UpdateKindToStatementType(kind), type);
    EXPECT_EQ(StatementTypeToUpdateKind(type), kind);
  }
  EXPECT_THROW(StatementTypeToUpdateKind(stLock), EAssertionFailed);
  EXPECT_THROW(UpdateKindToStatementType(static_cast<TUpdateKind>(7)), EAssertionFailed);
}

Integer LastCursor = 0;
// A plain function, since its address goes into the hook; the value it receives comes back through
// LastCursor.
void RecordCursor(Integer cursor) { LastCursor = cursor; }

TEST(KyAccessUnit, SetCursorCallsTheHookOnlyWhenSet) {
  ASSERT_EQ(SetCursorProc, nullptr);  // cleared at start-up; no user-interface library here
  EXPECT_NO_THROW(SetCursor(-30));
  SetCursorProc = &RecordCursor;
  SetCursor(-30);
  SetCursorProc = nullptr;
  EXPECT_EQ(LastCursor, -30);
  EXPECT_EQ(ShowConnectFormProc, nullptr);
  EXPECT_EQ(ShowConnectFormProcFmx, nullptr);
}

TEST(KyAccessUnit, RecreateParamsRefKeepsTheNames) {
  TParams params;
  params.CreateParam(ftInteger, u"ID", ptInput);
  params.CreateParam(ftString, u"Name", ptInput);
  RecreateParamsRef(&params);
  ASSERT_EQ(params.GetCount(), 2);
  EXPECT_EQ(params[0]->GetName(), u"ID");
  EXPECT_EQ(params[1]->GetName(), u"Name");
}

TEST(KyAccessUnit, SwitchDefaults) {
  EXPECT_TRUE(ChangeCursor && BoundParams && PreventPSKeyFields);
  EXPECT_FALSE(BaseSQLOldBehavior || SQLGeneratorCompatibility || ResyncBeforeFetch || OldFieldsReadOnly ||
               ParamStringAsAnsiString || OldCachedUpdateLockMode);
}

}  // namespace
