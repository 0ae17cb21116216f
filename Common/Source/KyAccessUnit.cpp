// Helpers and switches the components of the unit share, and the unit's start-up.
#include "KyAccess.h"
#include "PlParams.h"

// The four empty entries hold places, so that the last text stays at index 10.
const char16_t* const StatementTypeNames[stRecCount + 1] = {
    u"Select", u"Insert", u"Update", u"Delete", u"Lock", u"Refresh", u"", u"", u"", u"", u"Record count"};

// These hooks are null until another unit sets them; SetCursor does nothing while its hook is
// null.
TSetCursorProc SetCursorProc = nullptr;
TShowConnectFormProc ShowConnectFormProc = nullptr;
TShowConnectFormProc ShowConnectFormProcFmx = nullptr;

bool BaseSQLOldBehavior = false;
bool ChangeCursor = true;
bool BoundParams = true;
bool PreventPSKeyFields = true;
bool SQLGeneratorCompatibility = false;
bool ResyncBeforeFetch = false;
bool OldFieldsReadOnly = false;
bool ParamStringAsAnsiString = false;
bool OldCachedUpdateLockMode = false;

// Run this before any hook is installed, since it sets them back to null. It creates
// FieldTypeInfos, which KyAccessFinalization frees.
void KyAccessInitialization() {
  SetCursorProc = nullptr;
  ShowConnectFormProc = nullptr;
  ShowConnectFormProcFmx = nullptr;
  FieldTypeInfos = new TFieldTypeInfos;
}

void KyAccessFinalization() { FreeAndNil(FieldTypeInfos); }

// The counterpart of StatementTypeToUpdateKind. The return after the assertion matters only if the
// assertion lets execution go on.
TStatementType UpdateKindToStatementType(TUpdateKind kind) {
  switch (kind) {
    case ukModify: return stUpdate;
    case ukInsert: return stInsert;
    case ukDelete: return stDelete;
  }
  PL_ASSERT(false);
  return stCustom;
}

// Only insert, update and delete have an update kind; any other statement type fails the
// assertion.
TUpdateKind StatementTypeToUpdateKind(TStatementType kind) {
  switch (kind) {
    case stInsert: return ukInsert;
    case stUpdate: return ukModify;
    case stDelete: return ukDelete;
    default: break;
  }
  PL_ASSERT(false);
  return ukInsert;
}

void RecreateParamsRef(TParams* params) {
  for (Integer i = 0; i < params->GetCount(); ++i) {
    TParam* param = params->GetItems(i);
    param->SetName(String(param->GetName()));
  }
}

void SetCursor(Integer cursor) {
  if (SetCursorProc) SetCursorProc(cursor);
}
