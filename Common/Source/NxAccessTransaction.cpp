// The engine transaction: the connections it spans, its settings and state checks.
#include "NxAccess.h"

TNxTransaction::TNxTransaction() : FConnections(new TNxConnections) {}

TNxTransaction::~TNxTransaction() { delete FConnections; }

bool TNxTransaction::AddConnection(TNxConnection* connection) {
  if (FConnections->IndexOf(connection) >= 0) return false;
  FConnections->Add(connection);
  return true;
}

bool TNxTransaction::RemoveConnection(TNxConnection* connection) { return FConnections->Remove(connection) >= 0; }

bool TNxTransaction::SetProp(Integer prop, const Variant& value) {
  switch (prop) {
    case piIsolationLevel: FIsolationLevel = static_cast<TNxIsolationLevel>(value.AsInteger()); break;
    case piTransactionReadOnly: FReadOnly = value.AsBoolean(); break;
    default: return NX_UNKNOWN_PROP(prop);
  }
  return true;
}

bool TNxTransaction::GetProp(Integer prop, Variant& value) {
  value.Clear();
  switch (prop) {
    case piIsolationLevel: value = Integer(FIsolationLevel); break;
    case piTransactionReadOnly: value = FReadOnly; break;
    default: return NX_UNKNOWN_PROP(prop);
  }
  return true;
}

void TNxTransaction::AssignConnect(TNxTransaction* source) {
  FActive = source->FActive;
  if (FActive) FNativeTransaction = false;
}

void TNxTransaction::StartTransaction() { NX_MUST_BE_OVERRIDED(); }
void TNxTransaction::Commit() { NX_MUST_BE_OVERRIDED(); }
void TNxTransaction::Rollback() { NX_MUST_BE_OVERRIDED(); }
void TNxTransaction::CommitRetaining() { throw Exception(SOperationNotSupported); }
void TNxTransaction::RollbackRetaining() { throw Exception(SOperationNotSupported); }
void TNxTransaction::Savepoint(const String&) { throw Exception(SOperationNotSupported); }
void TNxTransaction::ReleaseSavepoint(const String&) { throw Exception(SOperationNotSupported); }
void TNxTransaction::RollbackToSavepoint(const String&) { throw Exception(SOperationNotSupported); }

void TNxTransaction::CheckActive() {
  if (!GetInTransaction()) throw Exception(SNotInTransaction);
}

void TNxTransaction::CheckInactive() {
  if (GetInTransaction()) throw Exception(SInTransaction);
}
