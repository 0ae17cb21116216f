// The dataset component: construction, streaming, its connection and transactions, the counted
// connection use and the binding of the engine record set.
#include <cstring>

#include "KyAccess.h"
#include "KyConditions.h"
#include "KyDataSetService.h"
#include "KyEncryption.h"
#include "KyUpdateSQL.h"
#include "NxFunctions.h"
#include "PlFinally.h"

// ---------------------------------------------------------------------------------------------
// TKyDataSetMapRules

Word TKyDataSetMapRules::GetDataType(TFieldType fieldType) {
  TCustomKyConnection* connection = FDataSet->UsedConnection();
  const TKyFieldTypeMap& map = connection ? connection->GetFieldTypeMapClass() : TKyFieldTypeMap::ClassInfo();
  return map.GetDataType(fieldType, 0);
}

TFieldTypeInfos* TKyDataSetMapRules::GetFieldTypeInfos() {
  TCustomKyConnection* connection = FDataSet->UsedConnection();
  return connection ? connection->GetFieldTypeMapClass().GetFieldTypeInfos() : FieldTypeInfos;
}

// ---------------------------------------------------------------------------------------------
// Construction and streaming

void TCustomKyDataSet::DeclarePublished(TPublishedOf<TCustomKyDataSet>& p) {
  using D = TCustomKyDataSet;
  p.Prop(u"Connection", &D::GetConnection, &D::SetConnection);
  p.Prop(u"Transaction", &D::GetTransaction, &D::SetTransaction).Stored(&D::IsTransactionStored);
  p.Prop(u"UpdateTransaction", &D::GetUpdateTransaction, &D::SetUpdateTransaction);
  p.Prop(u"FetchRows", &D::GetFetchRows, &D::SetFetchRows).Default(25);
  p.Prop(u"Debug", &D::GetDebug, &D::SetDebug).Default(false);
  p.Prop(u"ReadOnly", &D::GetReadOnly, &D::SetReadOnly).Default(false);
  p.Prop(u"UniDirectional", &D::GetUniDirectional, &D::SetUniDirectional).Default(false);
  p.Prop(u"AutoCommit", &D::GetAutoCommit, &D::SetAutoCommit).Default(true);
  p.Prop(u"RefreshOptions", &D::GetRefreshOptions, &D::SetRefreshOptions).Default(TRefreshOptions());
  p.Prop(u"Options", &D::GetOptions, &D::SetOptions);
  p.Prop(u"SmartFetch", &D::GetSmartFetch, &D::SetSmartFetch);
  p.Prop(u"LockMode", &D::GetLockMode, &D::SetLockMode).Default(lmNone);
  p.Prop(u"KeyFields", &D::GetKeyFields, &D::SetKeyFields);
  p.Prop(u"DMLRefresh", &D::GetDMLRefresh, &D::SetDMLRefresh).Default(false);
  p.Prop(u"CheckMode", &D::GetCheckMode, &D::SetCheckMode).Default(cmException);
  p.Prop(u"DataTypeMap", &D::GetDataTypeMap, &D::SetDataTypeMap).Stored(&D::IsMapRulesStored);
  p.Prop(u"Encryption", &D::GetEncryption, &D::SetEncryption);
  p.Prop(u"FilterSQL", &D::GetFilterSQL, &D::SetFilterSQL);
  p.Prop(u"UpdatingTable", &D::GetUpdatingTable, &D::SetUpdatingTable);
  p.Prop(u"SQL", &D::GetSQL, &D::SetSQL);
}

PL_ENUM_INFO(TRefreshOption, roAfterInsert, roAfterUpdate, roBeforeEdit)
PL_ENUM_INFO(TLockMode, lmNone, lmPessimistic, lmOptimistic)
PL_ENUM_INFO(TCheckMode, cmNone, cmException, cmRefresh)

TCustomKyDataSet::TCustomKyDataSet(TComponent* owner) : TMemDataSet(owner) {
  const TStatementTypes types = GetUpdateSQLStatementTypes();
  for (Integer t = stQuery; t <= stRecCount; ++t) {
    if (!types.Contains(static_cast<TStatementType>(t))) continue;
    PL_ASSERT(!FUpdateSQL[t]);
    FUpdateSQL[t] = new TStringList;
    FUpdateSQL[t]->SetOnChange(TNotifyEvent::Bind(this, &TCustomKyDataSet::ScanMacros));
  }
  SetCommand(CreateCommand());
  FDesignCreate = GetComponentState().Contains(csDesigning);
  FOptions = CreateOptions();
  FSmartFetchOptions = new TSmartFetchOptions(this);
  FDataTypeMap = CreateDataTypeMap();
  FEncryption = CreateEncryption();
  FWhereConditions = new TKyConditions(this);
}

TCustomKyDataSet::~TCustomKyDataSet() {
  Destroying();
  Close();
  UnPrepare();
  TCustomKyConnection* connection = UsedConnection();
  if (connection) {
    connection->UnRegisterClient(this);
    FMonitorClass = connection->SQLMonitorClass();
  }
  // The service reads this dataset while it goes, so it goes first; the record set, and with it
  // the engine command, goes before the command component that holds a reference to it.
  SetDataSetService(nullptr);
  FreeIRecordSet();
  FreeCommand();
  FreeAndNil(FOptions);
  FreeAndNil(FSmartFetchOptions);
  FreeAndNil(FDataTypeMap);
  FreeAndNil(FEncryption);
  FreeAndNil(FWhereConditions);
  for (TStringList*& list : FUpdateSQL) FreeAndNil(list);
  if (connection && FMonitorClass && FMonitorClass->HasMonitor()) FMonitorClass->ObjectDestroyed(this);
  SetTransaction(nullptr);
  SetUpdateTransaction(nullptr);
  SetUpdateObject(nullptr);
}

TStatementTypes TCustomKyDataSet::GetUpdateSQLStatementTypes() {
  return TStatementTypes{stInsert, stUpdate, stDelete, stLock, stRefresh, stRecCount};
}

TCustomKySQL* TCustomKyDataSet::CreateCommand() { return new TCustomKySQL(this); }

TKyEncryption* TCustomKyDataSet::CreateEncryption() { return new TKyEncryption(this); }

void TCustomKyDataSet::SetEncryption(TKyEncryption* value) {
  PL_ASSERT(FEncryption);
  FEncryption->Assign(value);
}

void TCustomKyDataSet::SetConditions(TKyConditions* value) {
  PL_ASSERT(FWhereConditions);
  FWhereConditions->Assign(value);
}

void TCustomKyDataSet::SetCommand(TCustomKySQL* command) {
  FCommand = command;
  if (!command) return;
  command->SetDataSet(this);
  command->SetICommand(FICommand);
}

void TCustomKyDataSet::FreeCommand() { FreeAndNil(FCommand); }

void TCustomKyDataSet::AssignTo(TPersistent* dest) {
  TMemDataSet::AssignTo(dest);
  auto* d = dynamic_cast<TCustomKyDataSet*>(dest);
  if (!d) return;
  d->SetConnection(FConnection);
  d->SetTransaction(FTransaction);
  d->SetUpdateTransaction(FUpdateTransaction);
  d->SetParamCheck(GetParamCheck());
  d->GetSQL()->SetText(GetSQL()->GetText());
  for (Integer t = stQuery; t <= stRecCount; ++t)
    if (FUpdateSQL[t] && d->FUpdateSQL[t]) d->FUpdateSQL[t]->SetText(FUpdateSQL[t]->GetText());
  d->SetFilterSQL(FFilterSQL);
  d->GetMacros()->Assign(GetMacros());
  d->GetParams()->Assign(GetParams());
  d->SetDebug(FDebug);
  d->SetFetchRows(FFetchRows);
  d->SetUniDirectional(FUniDirectional);
  d->SetAutoCommit(FAutoCommit);
  d->SetRefreshOptions(FRefreshOptions);
  d->SetUpdatingTable(FUpdatingTable);
  d->SetKeyFields(FKeyFields);
  d->SetLockMode(FLockMode);
  d->SetDMLRefresh(FDMLRefresh);
  d->FOptions->Assign(FOptions);
  d->FDataTypeMap->Assign(FDataTypeMap);
  d->FEncryption->Assign(FEncryption);
  d->FSmartFetchOptions->Assign(FSmartFetchOptions);
  d->FWhereConditions->Assign(FWhereConditions);
  d->FCommand->FStoredProcName = FCommand->FStoredProcName;
  d->FCommand->FStoredProcIsQuery = FCommand->FStoredProcIsQuery;
}

void TCustomKyDataSet::DefineProperties(TFiler* filer) {
  TMemDataSet::DefineProperties(filer);
  auto* ancestor = dynamic_cast<TCustomKyDataSet*>(filer->GetAncestor());
  FCommand->DefineDataProperties(filer, ancestor ? ancestor->FCommand : nullptr);
  using D = TCustomKyDataSet;
  filer->DefineProperty(u"Conditions", TReaderProc::Bind(this, &D::ReadConditions),
                        TWriterProc::Bind(this, &D::WriteConditions), FWhereConditions->GetCount() > 0);
}

void TCustomKyDataSet::ReadConditions(TReader* reader) {
  reader->CheckValue(vaCollection);
  reader->ReadCollection(FWhereConditions);
}
void TCustomKyDataSet::WriteConditions(TWriter* writer) { writer->WriteCollection(FWhereConditions); }

void TCustomKyDataSet::Loaded() {
  FStreamedOpen = true;
  auto clear = Finally([this] {
    FDesignCreate = false;
    FStreamedOpen = false;
  });
  TMemDataSet::Loaded();
}

void TCustomKyDataSet::Notification(TComponent* component, TOperation operation) {
  TMemDataSet::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == FTransaction) {
    FTransaction = nullptr;
  } else if (component == FUpdateTransaction) {
    FUpdateTransaction = nullptr;
  } else if (FEncryption && component == FEncryption->GetEncryptor()) {
    FEncryption->SetEncryptor(nullptr);
  } else if (component == FUpdateObject) {
    // A component that still served this dataset has let it go itself before it went.
    FUpdateObject = nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// Connection and transactions

void TCustomKyDataSet::SetConnection(TCustomKyConnection* value) {
  if (value == FConnection) return;
  if (TCustomKyConnection* old = UsedConnection()) {
    Disconnect(true);
    old->UnRegisterClient(this);
  }
  FConnection = value;
  if (TCustomKyConnection* connection = UsedConnection()) {
    connection->RegisterClient(this, TConnectChangeEvent::Bind(this, &TCustomKyDataSet::ConnectChange));
    if (FIRecordSet) {
      CheckIRecordSet();
      FIRecordSet->SetConnection(connection->GetIConnection());
    }
  } else if (FIRecordSet) {
    FIRecordSet->SetConnection(nullptr);
  }
  DataEvent(dePropertyChange, 0);
}

void TCustomKyDataSet::SetTransaction(TKyTransaction* value) { FollowComponent(this, FTransaction, value); }
void TCustomKyDataSet::SetUpdateTransaction(TKyTransaction* value) { FollowComponent(this, FUpdateTransaction, value); }

TKyTransaction* TCustomKyDataSet::UsedTransaction() {
  TCustomKyConnection* connection = UsedConnection();
  if (!connection) return nullptr;
  if (connection->IsMultipleTransactionsSupported() && FTransaction) return FTransaction;
  return connection->UsedTransaction();
}

TKyTransaction* TCustomKyDataSet::UsedUpdateTransaction() {
  TCustomKyConnection* connection = UsedConnection();
  if (!connection) return nullptr;
  if (FUpdateTransaction && connection->IsMultipleTransactionsSupported()) return FUpdateTransaction;
  return UsedTransaction();
}

void TCustomKyDataSet::BeginConnection(bool gain) {
  TCustomKyConnection* connection = UsedConnection();
  if (!connection) DatabaseError(SConnectionNotDefined, this);
  if (!connection->GetConnected() && !connection->GetOptions()->GetAllowImplicitConnect())
    throw Exception(SConnectionNotConnected);
  connection->hRegisterClient->Enter();
  TryFinally([&] { BeginConnectionEntered(connection, gain); }, [connection] { connection->hRegisterClient->Leave(); });
}

void TCustomKyDataSet::BeginConnectionEntered(TCustomKyConnection* connection, bool gain) {
  if (connection->FInProcessDisconnecting) throw Exception(SConnectionNotConnected);
  if (gain) {
    connection->InternalConnect();
  } else if (!connection->GetConnected()) {
    connection->Connect();
  }
  // What fails from here on gives the counted use back, so that a failed open leaves the
  // connection's count as it was.
  try {
    bool needRegister = !FConnection;
    for (Integer i = 0; needRegister && i < connection->GetDataSetCount(); ++i)
      needRegister = connection->GetDataSets(i) != this;
    CheckIRecordSet();
    CheckDataSetService();
    if (connection->IsMultipleTransactionsSupported()) {
      TKyTransaction* transaction = UsedTransaction();
      if (!transaction) DatabaseError(STransactionNotAssigned, this);
      if (gain) {
        transaction->GainTransaction();
      } else if (!transaction->GetActive()) {
        transaction->StartTransaction();
      }
      FIRecordSet->SetTransaction(transaction->GetITransaction());
    }
    if (needRegister) {
      connection->RegisterClient(this, TConnectChangeEvent::Bind(this, &TCustomKyDataSet::ConnectChange));
      FIRecordSet->SetConnection(connection->GetIConnection());
    }
  } catch (...) {
    if (gain) connection->InternalDisconnect();
    throw;
  }
}

void TCustomKyDataSet::EndConnection() {
  TCustomKyConnection* connection = UsedConnection();
  if (!connection) return;
  if (connection->IsMultipleTransactionsSupported())
    if (TKyTransaction* transaction = UsedTransaction()) transaction->ReleaseTransaction();
  connection->InternalDisconnect();
}

void TCustomKyDataSet::Disconnect(bool needClose) {
  if (needClose) {
    Close();
    UnPrepare();
    GetFieldDefs()->SetUpdated(false);
  } else if (FIRecordSet) {
    FIRecordSet->Disconnect();
  }
  GetParams()->Disconnect();
  TCustomKyConnection* connection = UsedConnection();
  if (connection && !connection->GetOptions()->GetDisconnectedMode()) FCommand->FIsSPInit = false;
}

void TCustomKyDataSet::ConnectChange(TObject* sender, bool connecting) {
  if (!connecting) {
    auto* connection = dynamic_cast<TCustomKyConnection*>(sender);
    // A lost connection is dropped from inside the operation that met it, which may be this
    // dataset's own fetch, refresh, lock, post or apply (or a master's scroll that reopens it):
    // closing here would free what that operation still works on, and throw away changes it
    // could not write. The dataset stays open with what it holds and lets go of its cursor;
    // the application sees the error and closes it, or applies its changes after a reconnect.
    const bool lost = connection && connection->FInProcessError;
    const bool keepOpen =
        (connection && connection->GetOptions()->GetDisconnectedMode()) || FDisconnected || lost;
    Disconnect(!keepOpen);
  } else if (!dynamic_cast<TCustomKyConnection*>(sender) && FIRecordSet) {
    TCustomKyConnection* connection = UsedConnection();
    PL_ASSERT(connection);
    PL_ASSERT(connection->GetIConnection());
    FIRecordSet->SetConnection(connection->GetIConnection());
  }
}

// ---------------------------------------------------------------------------------------------
// Engine objects

void TCustomKyDataSet::CreateIRecordSet() {
  TCustomKyConnection* connection = UsedConnection();
  SetIRecordSet(connection ? connection->CreateIRecordSet() : nullptr);
}

void TCustomKyDataSet::CheckIRecordSet() {
  if (FIRecordSet) {
    TCustomKyConnection* connection = UsedConnection();
    if (!connection) return;
    const TNxRecordSetClass wanted = connection->GetIRecordSetClass();
    // A record set of exactly that class is one under every class test.
    if (!wanted || &FIRecordSet->ClassType() == wanted.Meta() || IsClass(FIRecordSet, *wanted.Meta())) return;
  }
  FreeIRecordSet();
  CreateIRecordSet();
}

void TCustomKyDataSet::FreeIRecordSet() {
  TNxRecordSet* recordSet = FIRecordSet;
  SetIRecordSet(nullptr);
  delete recordSet;
}

void TCustomKyDataSet::SetIRecordSet(TData* value) {
  if (FIRecordSet) FIRecordSet->SetSQLGenerator(nullptr);
  TMemDataSet::SetIRecordSet(value);
  FIRecordSet = dynamic_cast<TNxRecordSet*>(value);
  if (!FIRecordSet) {
    if (TKyDataSetService* service = KyDataSetService()) service->InitSQLGenerator();
    FICommand = nullptr;
    if (FCommand) FCommand->SetICommand(nullptr);
    return;
  }
  TNxRecordSet* rs = FIRecordSet;
  TCustomKyConnection* connection = UsedConnection();
  rs->SetConnection(connection ? connection->GetIConnection() : nullptr);
  rs->SetTransaction(FTransaction ? FTransaction->GetITransaction() : nullptr);
  FICommand = rs->GetCommand();
  rs->SetProp(piUniDirectional, FUniDirectional);
  rs->SetProp(piFetchRows, FFetchRows);
  rs->SetProp(piFetchAll, FFetchAll);
  rs->SetProp(piReadOnly, FReadOnly);
  rs->SetProp(piRoAfterUpdate, FRefreshOptions.Contains(roAfterUpdate));
  rs->SetProp(piKeyFields, FKeyFields);
  rs->SetProp(piUpdatingTable, FUpdatingTable);
  FOptions->PushTo(rs);
  if (FEncryption) {
    rs->SetProp(piEncryptedFields, FEncryption->GetFields());
    rs->SetEncryptor(FEncryption->GetEncryptor());
  }
  rs->SetSmartFetchState(FSmartFetchOptions->GetEnabled() ? sfMetaInfo : sfNone);
  rs->SetProp(piPrefetchedFields, FSmartFetchOptions->GetPrefetchedFields());
  rs->SetProp(piLiveBlockOnSmartFetch, FSmartFetchOptions->GetLiveBlock());

  rs->SetAfterExecFetch(TBoolProc::Bind(this, &TCustomKyDataSet::DoAfterExecFetch));
  rs->SetAfterFetchAll(TBoolProc::Bind(this, &TCustomKyDataSet::DoAfterFetchAll));
  rs->SetOnBeforeFetch(TBeforeFetchProc::Bind(this, &TCustomKyDataSet::DoOnBeforeFetch));
  rs->SetOnAfterFetch(TAfterFetchProc::Bind(this, &TCustomKyDataSet::DoOnAfterFetch));
  rs->SetOnDataChanged(TDataChangeProc::Bind(this, &TCustomKyDataSet::DoOnDataChanged));
  rs->SetOnReopen(TDataChangeProc::Bind(this, &TCustomKyDataSet::DoOnReopen));
  rs->SetOnFieldsChanged(TOnFieldsChanged::Bind(this, &TCustomKyDataSet::DoOnFieldsChanged));
  rs->SetFillExtFieldsInfo(TFillExtFieldsInfoProc::Bind(this, &TCustomKyDataSet::FillExtFieldsInfo));
  rs->SetGetKeyValuesSQL(TGetSQLProc::Bind(this, &TCustomKyDataSet::GetKeyValuesSQL));
  rs->SetOnConnectRequest(TConnectProc::Bind(this, &TCustomKyDataSet::ConnectRequest));
  rs->SetOnDisconnectRequest(TConnectProc::Bind(this, &TCustomKyDataSet::DisconnectRequest));
  rs->SetGetDBKeyList(TGetDBKeyListProc::Bind(this, &TCustomKyDataSet::GetDBKeyList));
  rs->SetComponent(this);
  if (TKyDataSetService* service = KyDataSetService()) service->InitSQLGenerator();

  FCommand->SetICommand(FICommand);
  if (FICommand) {
    FICommand->SetProp(piAutoCommit, FAutoCommit);
    FICommand->SetAfterExecute(TBoolProc::Bind(this, &TCustomKyDataSet::DoAfterExecute));
  }
}

TDataSetServiceClass TCustomKyDataSet::GetDataSetServiceClass() const {
  return TDataSetServiceClass::Of<TKyDataSetService>();
}

TKyDataSetService* TCustomKyDataSet::KyDataSetService() const {
  return dynamic_cast<TKyDataSetService*>(GetDataSetService());
}

TSQLInfo* TCustomKyDataSet::GetSQLInfo() { return FICommand ? FICommand->GetSQLInfo() : DefaultSQLInfo; }

TFieldTypeMapClass TCustomKyDataSet::GetFieldTypeMapClass() const {
  TCustomKyConnection* connection = const_cast<TCustomKyDataSet*>(this)->UsedConnection();
  return connection ? &connection->GetFieldTypeMapClass() : &TKyFieldTypeMap::ClassInfo();
}

// ---------------------------------------------------------------------------------------------
// Settings pushed to the engine

namespace {

void PushRecordSet(TNxRecordSet* recordSet, Integer prop, const Variant& value) {
  if (recordSet) recordSet->SetProp(prop, value);
}

}  // namespace

void TCustomKyDataSet::SetFetchRows(Integer value) {
  if (value == FFetchRows) return;
  CheckInactive();
  if (value < 1 || value > 65535) DatabaseError(SInvalidDataSetFetchRows, this);
  FFetchRows = value;
  PushRecordSet(FIRecordSet, piFetchRows, value);
}

void TCustomKyDataSet::SetFetchAll(bool value) {
  if (value == FFetchAll) return;
  FFetchAll = value;
  if (value) FUniDirectional = false;
  PushRecordSet(FIRecordSet, piFetchAll, value);
  if (value && GetActive() && FIRecordSet) {
    FIRecordSet->FetchAll();
    Resync({});
  }
}

void TCustomKyDataSet::SetUniDirectional(bool value) {
  if (value == FUniDirectional) return;
  CheckInactive();
  FUniDirectional = value;
  if (value) FFetchAll = false;
  PushRecordSet(FIRecordSet, piUniDirectional, value);
}

void TCustomKyDataSet::SetNonBlocking(bool value) {
  if (value == FNonBlocking) return;
  FNonBlocking = value;
  if (FICommand) FICommand->SetProp(piNonBlocking, value);
}

void TCustomKyDataSet::SetReadOnly(bool value) {
  if (value == FReadOnly) return;
  FReadOnly = value;
  PushRecordSet(FIRecordSet, piReadOnly, value);
}

void TCustomKyDataSet::SetAutoCommit(bool value) {
  FAutoCommit = value;
  if (FICommand) FICommand->SetProp(piAutoCommit, value);
}

void TCustomKyDataSet::SetRefreshOptions(TRefreshOptions value) {
  FRefreshOptions = value;
  PushRecordSet(FIRecordSet, piRoAfterUpdate, value.Contains(roAfterUpdate));
}

void TCustomKyDataSet::SetKeyFields(const String& value) {
  if (value == FKeyFields) return;
  FKeyFields = value;
  PushRecordSet(FIRecordSet, piKeyFields, value);
}

void TCustomKyDataSet::SetUpdatingTable(const String& value) {
  if (value == FUpdatingTable) return;
  FUpdatingTable = value;
  PushRecordSet(FIRecordSet, piUpdatingTable, value);
  if (GetActive()) {
    CheckDataSetService();
    if (TKyDataSetService* service = KyDataSetService()) service->InitUpdatingTable();
  }
}

void TCustomKyDataSet::SetDataTypeMap(TKyMapRules* value) {
  PL_ASSERT(FDataTypeMap);
  FDataTypeMap->Assign(value);
}

void TCustomKyDataSet::SetIndexFieldNames(const String& value) {
  if (!value.empty()) {
    if (GetCloned()) DatabaseError(SIndexFieldsInClonedCursor, this);
    if (FSmartFetchOptions->GetEnabled() && FSmartFetchOptions->GetLiveBlock())
      DatabaseError(SIndexFieldsWithLiveBlock, this);
  }
  TMemDataSet::SetIndexFieldNames(value);
}

// ---------------------------------------------------------------------------------------------
// TKyCursorField

TKyCursorField::TKyCursorField(TComponent* owner) : TField(owner) { SetDataType(ftCursor); }

bool TKyCursorField::GetValue(TNxCursor*& cursor) {
  Byte data[8] = {};
  if (!GetData(data)) return false;
  TSharedObject* object = nullptr;
  static_assert(sizeof(object) <= sizeof(data));
  std::memcpy(&object, data, sizeof(object));
  cursor = dynamic_cast<TNxCursor*>(object);
  return true;
}

TNxCursor* TKyCursorField::GetAsCursor() {
  auto* dataSet = dynamic_cast<TCustomKyDataSet*>(GetDataSet());
  return dataSet ? dynamic_cast<TNxCursor*>(dataSet->GetFieldObject(this)) : nullptr;
}
