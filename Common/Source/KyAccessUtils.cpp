// The accessor layer: the protected state of the data-access components reached by the other
// units, the edition and the design-time packages; and the family's data source.
#include <string>

#include "KyAccess.h"
#include "KyDataSetService.h"
#include "KyDataSetUpdater.h"
#include "KyMetaData.h"
#include "KyUpdateSQL.h"

namespace {

// The failed class dispatch names the class it met, with `prefix` in front.
[[noreturn]] void UnexpectedClass(TComponent* obj, const char* prefix, const char* file, int line) {
  const std::string message = prefix + obj->ClassName().ToUtf8();
  AssertionFailed(message.c_str(), file, line);
}

// A macro, so that the file and line are those of the place where it is written. For a failure in
// DispatchOver that is the line in the template, not the accessor that called it, so the class
// name is the better clue.
#define KY_UNEXPECTED_CLASS(obj, prefix) UnexpectedClass(obj, prefix, __FILE__, __LINE__)

// Runs `onA` for an A, else `onB` for a B (is-tests, so subclasses match); Obj must be assigned,
// and any other class fails an assertion naming it after `prefix`.
template <class A, class B, class R, class FA, class FB>
R DispatchOver(TComponent* obj, FA onA, FB onB, const char* prefix = "") {
  // R is given by the caller rather than deduced, because the two callbacks may return different
  // types, such as a derived and a base pointer, which are both converted to R.
  PL_ASSERT(obj);
  if (auto* a = dynamic_cast<A*>(obj)) return onA(a);
  if (auto* b = dynamic_cast<B*>(obj)) return onB(b);
  KY_UNEXPECTED_CLASS(obj, prefix);
}

// SQL component first, then dataset.
template <class R, class S, class D> R Dispatch(TComponent* obj, S onSQL, D onDataSet) {
  return DispatchOver<TCustomKySQL, TCustomKyDataSet, R>(obj, onSQL, onDataSet);
}

}  // namespace

// ---- Parameters and macros ----

bool TKyAccessUtils::IsSharedObjectDataType(TKyParam* param, TFieldType dataType) {
  return param->IsSharedObjectDataType(dataType);
}
bool TKyAccessUtils::IsBlobDataType(TKyParam* param, TFieldType dataType) { return param->IsBlobDataType(dataType); }
bool TKyAccessUtils::GetNational(TKyParam* param) { return param->GetNational(); }
TNxCursor* TKyAccessUtils::GetAsCursor(TKyParam* param) { return param->GetAsCursor(); }
TSQLParserClass TKyAccessUtils::GetParserClass(TMacros* macros) { return macros->GetParserClass(); }

// ---- Connections ----

bool TKyAccessUtils::GetAutoCommit(TCustomKyConnection* connection) { return connection->FAutoCommit; }
void TKyAccessUtils::SetLockLoginPrompt(TCustomKyConnection* connection, bool value) {
  connection->FLockLoginPrompt = value;
}
TNxConnection* TKyAccessUtils::GetIConnection(TCustomKyConnection* connection) { return connection->FIConnection; }
void TKyAccessUtils::CreateIConnection(TCustomKyConnection* connection) { connection->CreateIConnection(); }
// This and InternalDisconnect assert that a connection is given. Most of the short accessors
// around them use their argument without a test, so the caller must pass an existing object.
void TKyAccessUtils::InternalConnect(TCustomKyConnection* connection) {
  PL_ASSERT(connection);
  connection->InternalConnect();
}
void TKyAccessUtils::InternalDisconnect(TCustomKyConnection* connection) {
  PL_ASSERT(connection);
  connection->InternalDisconnect();
}
void TKyAccessUtils::DisconnectTransaction(TCustomKyConnection* connection) { connection->DisconnectTransaction(); }
// Suppress and restore belong together: TKyTransaction suppresses after a start and restores when
// the transaction is unprepared, only for connections that cannot hold several transactions.
void TKyAccessUtils::SuppressAutoCommit(TCustomKyConnection* connection) { connection->SuppressAutoCommit(); }
void TKyAccessUtils::RestoreAutoCommit(TCustomKyConnection* connection) { connection->RestoreAutoCommit(); }
bool TKyAccessUtils::IsMultipleTransactionsSupported(TCustomKyConnection* connection) {
  return connection->IsMultipleTransactionsSupported();
}
// Each push needs its PopOperation, also when the work between them raises;
// TKyTransaction::StartTransaction pops in a Finally block for this reason.
void TKyAccessUtils::PushOperation(TCustomKyConnection* connection, TConnLostCause operation, bool allowFailOver) {
  connection->PushOperation(operation, allowFailOver);
}
void TKyAccessUtils::PopOperation(TCustomKyConnection* connection) { connection->PopOperation(); }
void TKyAccessUtils::RestoreAfterFailOver(TCustomKyConnection* connection) { connection->RestoreAfterFailOver(); }
bool TKyAccessUtils::IsFailOverAllowed(TCustomKyConnection* connection) { return connection->IsFailOverAllowed(); }
TKyTransaction* TKyAccessUtils::UsedTransaction(TCustomKyConnection* connection) {
  return connection->UsedTransaction();
}
// Chooses the transaction for a component that may have one assigned. The assigned one counts only
// if the connection supports several transactions; otherwise the connection's own is used, even
// though another was assigned. Without a connection the result is null.
TKyTransaction* TKyAccessUtils::UsedTransaction(TCustomKyConnection* connection, TKyTransaction* assigned) {
  if (!connection) return nullptr;
  if (assigned && connection->IsMultipleTransactionsSupported()) return assigned;
  return connection->UsedTransaction();
}
// Called for a component after it has done its work. Without a connection or transaction, or on a
// connection limited to one transaction, it does nothing.
void TKyAccessUtils::CommitComponentWork(TCustomKyConnection* connection, TKyTransaction* transaction,
                                         bool autoCommit) {
  if (!connection || !transaction || !connection->IsMultipleTransactionsSupported()) return;
  // Both the connection and the component must want autocommit. If either says no,
  // AutoCommitTransaction gets false and counts one more uncommitted statement instead of
  // committing.
  transaction->AutoCommitTransaction(connection->GetAutoCommit() && autoCommit);
}
TKyTransaction* TKyAccessUtils::GetDefaultTransaction(TCustomKyConnection* connection) {
  return connection->GetDefaultTransaction();
}
void TKyAccessUtils::SetDefaultTransaction(TCustomKyConnection* connection, TKyTransaction* value) {
  connection->SetDefaultTransaction(value);
}
// Reads the field itself, so it shows what is stored without running the getter that
// GetDefaultTransaction uses.
TKyTransaction* TKyAccessUtils::GetFDefaultTransaction(TCustomKyConnection* connection) {
  return connection->FDefaultTransaction;
}
// Gives a reference to the connection's own list, not a copy. A loop over it must not create or
// free SQL components that would change the list; copy it first if that can happen.
const std::vector<TCustomKySQL*>& TKyAccessUtils::GetSQLs(TCustomKyConnection* connection) {
  return connection->FSQLs;
}
TCustomKySQL* TKyAccessUtils::GetCommand(TCustomKyConnection* connection) { return connection->FCommand; }
bool TKyAccessUtils::GetStreamedConnected(TCustomKyConnection* connection) { return connection->FStreamedConnected; }
void TKyAccessUtils::Loaded(TCustomKyConnection* connection) { connection->Loaded(); }
const TKySQLMonitorClass* TKyAccessUtils::SQLMonitorClass(TCustomKyConnection* connection) {
  return connection->SQLMonitorClass();
}
TConnectDialogClass TKyAccessUtils::ConnectDialogClass(TCustomKyConnection* connection) {
  return connection->ConnectDialogClass();
}
const TKyFieldTypeMap& TKyAccessUtils::GetFieldTypeMapClass(TCustomKyConnection* connection) {
  return connection->GetFieldTypeMapClass();
}
void TKyAccessUtils::RegisterClient(TCustomKyConnection* connection, TObject* client, TConnectChangeEvent event) {
  connection->RegisterClient(client, event);
}
void TKyAccessUtils::UnRegisterClient(TCustomKyConnection* connection, TObject* client) {
  connection->UnRegisterClient(client);
}
TCustomKyConnection* TKyAccessUtils::FOwner(TKyConnectionOptions* options) { return options->FOwner; }

// ---- Connect dialogs ----

void TKyAccessUtils::SetConnection(TCustomConnectDialog* dialog, TCustomKyConnection* value) {
  dialog->SetConnection(value);
}
void TKyAccessUtils::SetUseServerHistory(TCustomConnectDialog* dialog, bool value) {
  dialog->SetUseServerHistory(value);
}
bool TKyAccessUtils::GetNeedConnect(TCustomConnectDialog* dialog) { return dialog->GetNeedConnect(); }
void TKyAccessUtils::SetNeedConnect(TCustomConnectDialog* dialog, bool value) { dialog->SetNeedConnect(value); }

// ---- Transactions ----

TNxTransaction* TKyAccessUtils::GetITransaction(TKyTransaction* transaction) { return transaction->FITransaction; }
Integer TKyAccessUtils::GetConnectionCount(TKyTransaction* transaction) { return transaction->GetConnectionsCount(); }
// An index at or past the end gives null instead of an error: with two connections, 0 and 1 are
// valid and 2 returns null. A negative index is not caught, so it must not be passed.
TCustomKyConnection* TKyAccessUtils::GetConnection(TKyTransaction* transaction, Integer index) {
  if (index >= transaction->GetConnectionsCount()) return nullptr;
  return transaction->GetConnection(index);
}
// The three savepoint calls end in TKyTransaction::RunSavepoint, which requires the connections to
// be open if the transaction is not yet prepared and does not open them itself.
void TKyAccessUtils::Savepoint(TKyTransaction* transaction, const String& name) { transaction->DoSavepoint(name); }
void TKyAccessUtils::ReleaseSavepoint(TKyTransaction* transaction, const String& name) {
  transaction->DoReleaseSavepoint(name);
}
void TKyAccessUtils::RollbackToSavepoint(TKyTransaction* transaction, const String& name) {
  transaction->DoRollbackToSavepoint(name);
}
// Both retaining calls raise an error if no transaction is active; afterwards the transaction goes
// on with its datasets open.
void TKyAccessUtils::CommitRetaining(TKyTransaction* transaction) { transaction->DoCommitRetaining(); }
void TKyAccessUtils::RollbackRetaining(TKyTransaction* transaction) { transaction->DoRollbackRetaining(); }
// The expected order is gain, do the work, autocommit, release. For a sole user of an implicit
// transaction on a connection that supports several, the count goes to 1, the commit ends the
// transaction and sets it to 0, and the release then finds nothing to do.
void TKyAccessUtils::GainTransaction(TKyTransaction* transaction) { transaction->GainTransaction(); }
void TKyAccessUtils::ReleaseTransaction(TKyTransaction* transaction) { transaction->ReleaseTransaction(); }
void TKyAccessUtils::AutoCommitTransaction(TKyTransaction* transaction, bool value) {
  transaction->AutoCommitTransaction(value);
}
// 0 stands for no running transaction. The engine is asked for the number only while it is in one,
// so callers need not test that first.
Int64 TKyAccessUtils::GetMultiTransactionID(TKyTransaction* transaction) {
  TNxTransaction* engine = transaction->FITransaction;
  if (!engine || !engine->GetInTransaction()) return 0;
  return engine->GetMultiTransactionID();
}

// ---- Connection and transaction of datasets, SQL components and metadata datasets ----

void TKyAccessUtils::CheckConnection(TCustomKyDataSet* dataSet) { dataSet->CheckConnection(); }
void TKyAccessUtils::CheckConnection(TCustomKySQL* sql) { sql->CheckConnection(); }
TCustomKyConnection* TKyAccessUtils::UsedConnection(TCustomKyDataSet* dataSet) { return dataSet->UsedConnection(); }
TCustomKyConnection* TKyAccessUtils::UsedConnection(TCustomKySQL* sql) { return sql->UsedConnection(); }
TCustomKyConnection* TKyAccessUtils::UsedConnection(TKyMetaData* metaData) { return metaData->UsedConnection(); }
// For callers that know only TComponent. The overloads above are chosen at compile time from the
// static type; this one looks at the real class at run time and fails the assertion for anything
// but a dataset or an SQL component.
TCustomKyConnection* TKyAccessUtils::UsedConnection(TComponent* obj) {
  return DispatchOver<TCustomKyDataSet, TCustomKySQL, TCustomKyConnection*>(
      obj, [](TCustomKyDataSet* dataSet) { return dataSet->UsedConnection(); },
      [](TCustomKySQL* sql) { return sql->UsedConnection(); });
}
TKyTransaction* TKyAccessUtils::UsedTransaction(TCustomKyDataSet* dataSet) { return dataSet->UsedTransaction(); }
TKyTransaction* TKyAccessUtils::UsedTransaction(TCustomKySQL* sql) { return sql->UsedTransaction(); }
// Resolves the class at run time in the same way as UsedConnection for a TComponent.
TKyTransaction* TKyAccessUtils::UsedTransaction(TComponent* obj) {
  return DispatchOver<TCustomKyDataSet, TCustomKySQL, TKyTransaction*>(
      obj, [](TCustomKyDataSet* dataSet) { return dataSet->UsedTransaction(); },
      [](TCustomKySQL* sql) { return sql->UsedTransaction(); });
}
// These return what the component's getter reports, which need not be the transaction it works in:
// UsedTransaction gives that one.
TKyTransaction* TKyAccessUtils::GetTransaction(TCustomKyDataSet* dataSet) { return dataSet->GetTransaction(); }
TKyTransaction* TKyAccessUtils::GetTransaction(TCustomKySQL* sql) { return sql->GetTransaction(); }
TKyTransaction* TKyAccessUtils::GetTransaction(TKyMetaData* metaData) { return metaData->GetTransaction(); }
void TKyAccessUtils::SetTransaction(TCustomKyDataSet* dataSet, TKyTransaction* value) {
  dataSet->SetTransaction(value);
}
void TKyAccessUtils::SetTransaction(TCustomKySQL* sql, TKyTransaction* value) { sql->SetTransaction(value); }
void TKyAccessUtils::SetTransaction(TKyMetaData* metaData, TKyTransaction* value) {
  metaData->SetTransaction(value);
}
// These read the stored field and bypass the getter, for callers that need the raw value.
TKyTransaction* TKyAccessUtils::GetFTransaction(TCustomKyDataSet* dataSet) { return dataSet->FTransaction; }
TKyTransaction* TKyAccessUtils::GetFTransaction(TCustomKySQL* sql) { return sql->FTransaction; }
TKyTransaction* TKyAccessUtils::GetFTransaction(TKyMetaData* metaData) { return metaData->FTransaction; }
bool TKyAccessUtils::GetAutoCommit(TCustomKyDataSet* dataSet) { return dataSet->FAutoCommit; }
bool TKyAccessUtils::GetAutoCommit(TCustomKySQL* sql) { return sql->FAutoCommit; }
// Writing goes through each component's setter, while the two getters above read the field
// directly.
void TKyAccessUtils::SetAutoCommit(TComponent* obj, bool value) {
  Dispatch<void>(
      obj, [value](TCustomKySQL* sql) { sql->SetAutoCommit(value); },
      [value](TCustomKyDataSet* dataSet) { dataSet->SetAutoCommit(value); });
}

// ---- Design flags ----

bool TKyAccessUtils::GetDesignCreate(TKyTransaction* obj) { return obj->FDesignCreate; }
void TKyAccessUtils::SetDesignCreate(TKyTransaction* obj, bool value) { obj->FDesignCreate = value; }
bool TKyAccessUtils::GetDesignCreate(TCustomKyDataSet* obj) { return obj->FDesignCreate; }
void TKyAccessUtils::SetDesignCreate(TCustomKyDataSet* obj, bool value) { obj->FDesignCreate = value; }
bool TKyAccessUtils::GetDesignCreate(TCustomKySQL* obj) { return obj->FDesignCreate; }
void TKyAccessUtils::SetDesignCreate(TCustomKySQL* obj, bool value) { obj->FDesignCreate = value; }
bool TKyAccessUtils::GetDesignCreate(TCustomKyUpdateSQL* obj) { return obj->FDesignCreate; }
void TKyAccessUtils::SetDesignCreate(TCustomKyUpdateSQL* obj, bool value) { obj->FDesignCreate = value; }
bool TKyAccessUtils::GetDesignCreate(TKyMetaData* obj) { return obj->FDesignCreate; }
void TKyAccessUtils::SetDesignCreate(TKyMetaData* obj, bool value) { obj->FDesignCreate = value; }
bool TKyAccessUtils::GetDesignCreate(TNxDataSource* obj) { return obj->FDesignCreate; }
void TKyAccessUtils::SetDesignCreate(TNxDataSource* obj, bool value) { obj->FDesignCreate = value; }

// Reads the component's own field. The prefix makes the assertion text for a wrong class read as a
// sentence.
bool TKyAccessUtils::GetLockDebug(TComponent* obj) {
  return DispatchOver<TCustomKyDataSet, TCustomKySQL, bool>(
      obj, [](TCustomKyDataSet* dataSet) { return dataSet->FLockDebug; }, [](TCustomKySQL* sql) { return sql->FLockDebug; },
      "Obj is ");
}

void TKyAccessUtils::SetLockDebug(TComponent* obj, bool value) {
  DispatchOver<TCustomKyDataSet, TCustomKySQL, void>(
      obj, [value](TCustomKyDataSet* dataSet) { dataSet->FLockDebug = value; },
      [value](TCustomKySQL* sql) { sql->FLockDebug = value; }, "Obj is ");
}

// Connections are accepted here as well, a third class that DispatchOver does not cover, so the
// test is written out. It runs before the call, and a wrong class is left unchanged.
void TKyAccessUtils::SetDesigning(TComponent* obj, bool value, bool setChildren) {
  PL_ASSERT(obj);
  if (!dynamic_cast<TCustomKyDataSet*>(obj) && !dynamic_cast<TCustomKySQL*>(obj) &&
      !dynamic_cast<TCustomKyConnection*>(obj))
    KY_UNEXPECTED_CLASS(obj, "");
  obj->SetDesigning(value, setChildren);
}

// ---- SQL text, parameters and execution ----

TStrings* TKyAccessUtils::GetSQL(TComponent* obj) {
  return Dispatch<TStrings*>(
      obj, [](TCustomKySQL* sql) -> TStrings* { return sql->FSQL; },
      [](TCustomKyDataSet* dataSet) { return dataSet->GetSQL(); });
}

// Goes through the component's setter. Use SetSQLText instead to hold back parameter scanning or
// macro handling while the text changes.
void TKyAccessUtils::SetSQL(TComponent* obj, TStrings* value) {
  Dispatch<void>(
      obj, [value](TCustomKySQL* sql) { sql->SetSQL(value); },
      [value](TCustomKyDataSet* dataSet) { dataSet->SetSQL(value); });
}

// Takes the text from GetFinalSQL, not from the list that GetSQL returns, so the two can differ.
String TKyAccessUtils::GetSQLText(TComponent* obj) {
  return Dispatch<String>(
      obj, [](TCustomKySQL* sql) { return sql->GetFinalSQL(); },
      [](TCustomKyDataSet* dataSet) { return dataSet->GetFinalSQL(); });
}

// Replaces the text with the two locks set as asked. For a dataset the work is done on its inner
// FCommand, since that is where the text and the lock flags live.
void TKyAccessUtils::SetSQLText(TComponent* obj, const String& sqlText, bool lockScanParams, bool lockMacros) {
  TCustomKySQL* sql = Dispatch<TCustomKySQL*>(
      obj, [](TCustomKySQL* component) { return component; },
      [](TCustomKyDataSet* dataSet) { return dataSet->FCommand; });
  // The flags must be set before SetText, because they are meant for the change it causes. They
  // are cleared on both ways out: left on after an error, they would also affect the next change
  // of text. Clearing sets them to false, not to their former values.
  sql->FLockMacros = lockMacros;
  sql->FLockScanParams = lockScanParams;
  try {
    sql->FSQL->SetText(sqlText);
  } catch (...) {
    sql->FLockMacros = false;
    sql->FLockScanParams = false;
    throw;
  }
  sql->FLockMacros = false;
  sql->FLockScanParams = false;
}

// An SQL component gives its field and a dataset its getter; either way the result is the
// component's own parameter object, so changes to it take effect there.
TKyParams* TKyAccessUtils::GetParams(TComponent* obj) {
  return Dispatch<TKyParams*>(
      obj, [](TCustomKySQL* sql) { return sql->FParams; },
      [](TCustomKyDataSet* dataSet) { return dataSet->GetParams(); });
}

void TKyAccessUtils::Execute(TComponent* obj) {
  Dispatch<void>(
      obj, [](TCustomKySQL* sql) { sql->Execute(); }, [](TCustomKyDataSet* dataSet) { dataSet->Execute(); });
}

// The count comes from the component itself, so read it after Execute and before the next
// statement runs.
Integer TKyAccessUtils::GetRowsAffected(TComponent* obj) {
  return Dispatch<Integer>(
      obj, [](TCustomKySQL* sql) { return sql->GetRowsAffected(); },
      [](TCustomKyDataSet* dataSet) { return dataSet->GetRowsAffected(); });
}

Integer TKyAccessUtils::GetParamsProcessed(TComponent* obj) {
  return Dispatch<Integer>(
      obj, [](TCustomKySQL* sql) { return sql->GetParamsProcessed(); },
      [](TCustomKyDataSet* dataSet) { return dataSet->GetParamsProcessed(); });
}

// A dataset answers with its own FICommand and not that of its inner FCommand component, although
// SetSQLText does work on the latter.
TNxCommand* TKyAccessUtils::GetICommand(TComponent* obj) {
  return Dispatch<TNxCommand*>(
      obj, [](TCustomKySQL* sql) { return sql->FICommand; },
      [](TCustomKyDataSet* dataSet) { return dataSet->FICommand; });
}

// Only datasets can be opened. An SQL component passes the first assertion and fails the second,
// so use Execute for it.
void TKyAccessUtils::Open(TComponent* obj) {
  PL_ASSERT(obj);
  auto* dataSet = dynamic_cast<TCustomKyDataSet*>(obj);
  PL_ASSERT(dataSet);
  dataSet->Open();
}

// ---- SQL components ----

TNxCommand* TKyAccessUtils::GetICommand(TCustomKySQL* sql) { return sql->FICommand; }
void TKyAccessUtils::Disconnect(TCustomKySQL* sql) { sql->Disconnect(true); }
String TKyAccessUtils::ParseSQL(TCustomKySQL* sql, const String& sqlText, TKyParams* params) {
  return sql->ParseSQL(sqlText, params);
}
TKyParams* TKyAccessUtils::CreateParamsObject(TCustomKySQL* sql) { return sql->CreateParamsObject(nullptr); }
void TKyAccessUtils::CreateProcCall(TCustomKySQL* sql, const String& name, bool needDescribe, bool isQuery) {
  sql->InternalCreateProcCall(name, needDescribe, isQuery);
}

// ---- Datasets ----

TNxRecordSet* TKyAccessUtils::GetIRecordSet(TCustomKyDataSet* dataSet) { return dataSet->FIRecordSet; }
void TKyAccessUtils::CheckIRecordSet(TCustomKyDataSet* dataSet) { dataSet->CheckIRecordSet(); }
TNxCommand* TKyAccessUtils::GetICommand(TCustomKyDataSet* dataSet) { return dataSet->FICommand; }
// The cast is not checked at run time: the dataset's service has to be a TKyDataSetService or a
// descendant. A null service stays null.
TKyDataSetService* TKyAccessUtils::GetDataSetService(TCustomKyDataSet* dataSet) {
  return static_cast<TKyDataSetService*>(dataSet->GetDataSetService());
}
// Asserts that the service exists. SQLGenerator and GetUpdateQuery do not, so they may be called
// only once the dataset has its service.
TKyDataSetUpdater* TKyAccessUtils::GetUpdater(TCustomKyDataSet* dataSet) {
  TKyDataSetService* service = GetDataSetService(dataSet);
  PL_ASSERT(service);
  return service->GetKyUpdater();
}
TKySQLGenerator* TKyAccessUtils::SQLGenerator(TCustomKyDataSet* dataSet) {
  return GetDataSetService(dataSet)->GetSQLGenerator();
}
// Walks from the dataset to its service, to the updater and then to the query, so each of these
// must already exist.
TComponent* TKyAccessUtils::GetUpdateQuery(TCustomKyDataSet* dataSet) {
  return GetDataSetService(dataSet)->GetKyUpdater()->GetUpdateQuery();
}
// A dataset without a record set gives null here, whereas GetKeyAndDataFields below treats the
// same state as a failed assertion.
TNxTablesInfo* TKyAccessUtils::GetTablesInfo(TCustomKyDataSet* dataSet) {
  return dataSet->FIRecordSet ? dataSet->FIRecordSet->GetTablesInfo() : nullptr;
}
TSQLInfo* TKyAccessUtils::GetSQLInfo(TCustomKyDataSet* dataSet) { return dataSet->GetSQLInfo(); }
// A reference to the dataset's own string: copy it if the old name is still needed after
// SetUpdatingTable.
const String& TKyAccessUtils::GetUpdatingTable(TCustomKyDataSet* dataSet) { return dataSet->FUpdatingTable; }
void TKyAccessUtils::SetUpdatingTable(TCustomKyDataSet* dataSet, const String& value) {
  dataSet->SetUpdatingTable(value);
}
// The record set fills the caller's structure, so the dataset must already have one.
void TKyAccessUtils::GetKeyAndDataFields(TCustomKyDataSet* dataSet, TKeyAndDataFields& keyAndDataFields, bool flag) {
  PL_ASSERT(dataSet->FIRecordSet);
  dataSet->FIRecordSet->GetKeyAndDataFields(keyAndDataFields, flag);
}
// Needs the service but, unlike GetKeyAndDataFields, does not test for a record set.
TNxFieldDesc* TKyAccessUtils::GetIdentityField(TCustomKyDataSet* dataSet) {
  PL_ASSERT(dataSet);
  TKyDataSetService* service = GetDataSetService(dataSet);
  PL_ASSERT(service);
  return service->GetIdentityField();
}
TStatementTypes TKyAccessUtils::GetUpdateSQLStatementTypes(TCustomKyDataSet* dataSet) {
  return dataSet->GetUpdateSQLStatementTypes();
}

// Finds the SQL text for one kind of update. An update object that has its own component for the
// statement gives null, since that component does the work and there is no text to use. Otherwise
// its text is taken, and the dataset's own only if that pointer is null; an existing but empty
// list still counts as found.
TStrings* TKyAccessUtils::GetUpdateSQLIndex(TCustomKyDataSet* dataSet, TStatementType statementType) {
  TStrings* text = nullptr;
  if (TCustomKyUpdateSQL* updateObject = dataSet->FUpdateObject) {
    if (updateObject->GetObjectIndex(statementType)) return nullptr;
    text = updateObject->GetSQLIndex(statementType);
  }
  return text ? text : dataSet->GetUpdateSQLIndex(statementType);
}

TFieldTypeMapClass TKyAccessUtils::GetFieldTypeMapClass(TCustomKyDataSet* dataSet) {
  return dataSet->GetFieldTypeMapClass();
}
// This pair deals with the engine cursor of a dataset, not with the free SetCursor function that
// takes an Integer.
TNxCursor* TKyAccessUtils::GetCursor(TCustomKyDataSet* dataSet) { return dataSet->GetNxCursor(); }
void TKyAccessUtils::SetCursor(TCustomKyDataSet* dataSet, TNxCursor* value) { dataSet->SetNxCursor(value); }
bool TKyAccessUtils::GetFetchAll(TCustomKyDataSet* dataSet) { return dataSet->GetFetchAll(); }
void TKyAccessUtils::SetFetchAll(TCustomKyDataSet* dataSet, bool value) { dataSet->SetFetchAll(value); }
// Used as a pair with Restore: QuickOpen can write to info, and Restore receives it as const and
// only reads it. Pass the same object to both.
void TKyAccessUtils::QuickOpen(TCustomKyDataSet* dataSet, TQuickOpenInfo& info) { dataSet->QuickOpen(info, false); }
void TKyAccessUtils::Restore(TCustomKyDataSet* dataSet, const TQuickOpenInfo& info) { dataSet->Restore(info, true); }
// Both lock mode accessors work on the field directly, so setting it runs no setter code.
TLockMode TKyAccessUtils::GetLockMode(TCustomKyDataSet* dataSet) { return dataSet->FLockMode; }
void TKyAccessUtils::SetLockMode(TCustomKyDataSet* dataSet, TLockMode value) { dataSet->FLockMode = value; }
Int64 TKyAccessUtils::GetLastInsertId(TCustomKyDataSet* dataSet) { return dataSet->FLastInsertId; }
bool TKyAccessUtils::GetFullRefresh(TCustomKyDataSet* dataSet) { return dataSet->FOptions->FFullRefresh; }
// The dataset quotes names with the help of its service, so the service is created or checked
// first; this call therefore also works before the dataset has been opened.
String TKyAccessUtils::QuoteName(TCustomKyDataSet* dataSet, const String& name) {
  dataSet->CheckDataSetService();
  return dataSet->QuoteName(name);
}
void TKyAccessUtils::CreateProcCall(TCustomKyDataSet* dataSet, const String& name, bool needDescribe, bool isQuery) {
  dataSet->InternalCreateProcCall(name, needDescribe, isQuery);
}
TCustomKyDataSet* TKyAccessUtils::FOwner(TKyDataSetOptions* options) { return options->FOwner; }

// ---- Update-SQL components ----

TClassRef<TCustomKyDataSet> TKyAccessUtils::GetDataSetClass(TCustomKyUpdateSQL* updateSQL) {
  return updateSQL->DataSetClass();
}
TClassRef<TCustomKySQL> TKyAccessUtils::GetSQLClass(TCustomKyUpdateSQL* updateSQL) { return updateSQL->SQLClass(); }

// ---- TNxDataSource ----

TNxDataSource::TNxDataSource(TComponent* owner)
    : TDataSource(owner), FDesignCreate(GetComponentState().Contains(csDesigning)) {}

// Runs after streaming, so the flag stays true only for a data source newly created in the
// designer, not for one read from a form.
void TNxDataSource::Loaded() {
  TDataSource::Loaded();
  FDesignCreate = false;
}

// Any TDataSource is accepted as the target, not only this class, and gets the dataset, AutoEdit
// and Enabled. FDesignCreate is not copied, since it describes how each object came to be.
void TNxDataSource::AssignTo(TPersistent* dest) {
  auto* target = dynamic_cast<TDataSource*>(dest);
  if (!target) {
    // For a target of another class the base method decides, including whether to raise an error.
    TDataSource::AssignTo(dest);
    return;
  }
  target->SetDataSet(GetDataSet());
  target->SetAutoEdit(GetAutoEdit());
  target->SetEnabled(GetEnabled());
}
