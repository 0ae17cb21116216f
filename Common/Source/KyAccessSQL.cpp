// The SQL command component: creation, its engine command, its connection and transaction with
// the counted use, the SQL text with its macros, form-file properties and copying.
#include "KyAccess.h"
#include "PlFinally.h"
#include "PlStrUtils.h"

// ---------------------------------------------------------------------------------------------
// Creation

TCustomKySQL::TCustomKySQL(TComponent* owner)
    : TComponent(owner), FSQL(new TStringList), FParams(CreateParamsObject(this)), FExecuted(new TEvent(true, true)) {
  FSQL->SetOnChange(TNotifyEvent::Bind(this, &TCustomKySQL::SQLChanged));
  FMacros = new TMacros(dynamic_cast<TCustomKyDataSet*>(owner) ? static_cast<TPersistent*>(owner) : this);
  FDesignCreate = IsDesigning();
}

TCustomKySQL::~TCustomKySQL() {
  try {
    UnPrepare();
  } catch (...) {
    HandleException(this, std::current_exception());
  }
  TCustomKyConnection* connection = UsedConnection();
  if (connection) connection->UnRegisterClient(this);
  delete FMacros;
  FParams->Clear();
  delete FParams;
  delete FSQL;
  if (!FDataSet) {
    FreeICommand();
    if (connection)
      if (const TKySQLMonitorClass* monitor = connection->SQLMonitorClass()) monitor->ObjectDestroyed(this);
  }
  delete FExecuted;
}

// ---------------------------------------------------------------------------------------------
// Engine command

void TCustomKySQL::CreateICommand() {
  TCustomKyConnection* connection = UsedConnection();
  SetICommand(connection ? connection->CreateICommand() : nullptr);
}

void TCustomKySQL::SetICommand(TNxCommand* value) {
  FICommand = value;
  if (!value) return;
  // A dataset binds its own command.
  if (!FDataSet) {
    value->SetConnection(FConnection ? FConnection->GetIConnection() : nullptr);
    value->SetTransaction(FTransaction ? FTransaction->GetITransaction() : nullptr);
  }
  value->SetProp(piAutoCommit, FAutoCommit);
  value->SetAfterExecute(TBoolProc::Bind(this, &TCustomKySQL::DoAfterExecute));
  TComponent* owner = GetOwner();
  const bool ownerNamed = dynamic_cast<TCustomKyDataSet*>(owner) || dynamic_cast<TCustomKyConnection*>(owner);
  value->SetComponent(ownerNamed ? static_cast<TObject*>(owner) : this);
  value->SetProp(piScanParams, FParamCheck);
  value->SetProp(piIsStoredProc, !FStoredProcName.empty());
  value->SetReadParams(TReadParamsProc::Bind(this, &TCustomKySQL::ReadParams));
  FMacros->SetParserClass(value->GetCommandClass().GetParserClass());
  // A text changed while there was no command has not given the parameters yet: they follow
  // the new command's descriptors, so that none is dropped by position when they are written.
  const bool unparsed = FSQLModified;
  SetICommandSQL();
  if (unparsed && (FParamCheck || IsDesigning()) && !FLockScanParams) RecreateParams();
}

void TCustomKySQL::FreeICommand() {
  delete FICommand;
  SetICommand(nullptr);
}

void TCustomKySQL::CheckICommand() {
  if (FDataSet) {
    FDataSet->CheckIRecordSet();
    return;
  }
  TCustomKyConnection* connection = UsedConnection();
  const TNxCommandClass* commandClass = connection ? connection->GetICommandClass() : nullptr;
  if (commandClass && FICommand && &FICommand->GetCommandClass() == commandClass) return;
  FreeICommand();
  CreateICommand();
}

void TCustomKySQL::SetICommandSQL() {
  String sql;
  if (FDataSet) {
    if (FDataSet->GetSQL()->GetCount() > 0) sql = FDataSet->GetFinalSQL();
  } else if (FSQL->GetCount() > 0) {
    sql = GetFinalSQL();
  }
  if (FLockScanParams) {
    FICommand->SetProp(piDisableParamScan, true);
    auto scan = Finally([this] { FICommand->SetProp(piDisableParamScan, false); });
    FICommand->SetSQL(sql);
  } else {
    FICommand->SetSQL(sql);
  }
  FSQLModified = false;
}

// ---------------------------------------------------------------------------------------------
// Connection and transaction

TCustomKyConnection* TCustomKySQL::UsedConnection() {
  if (FConnection) return FConnection;
  return FDataSet ? FDataSet->UsedConnection() : nullptr;
}

void TCustomKySQL::SetTransaction(TKyTransaction* value) { FollowComponent(this, FTransaction, value); }

TKyTransaction* TCustomKySQL::UsedTransaction() {
  TCustomKyConnection* connection = UsedConnection();
  if (!connection) return nullptr;
  TKyTransaction* transaction = nullptr;
  if (connection->IsMultipleTransactionsSupported()) {
    transaction = GetTransaction();
    if (!transaction && FDataSet) transaction = FDataSet->UsedTransaction();
  }
  return transaction ? transaction : connection->UsedTransaction();
}

void TCustomKySQL::BeginConnection(bool implicit) {
  TCustomKyConnection* connection = UsedConnection();
  if (!connection) DatabaseError(SConnectionNotDefined, this);
  if (implicit) {
    connection->InternalConnect();
  } else if (!connection->GetConnected()) {
    connection->Connect();
  }
  // From here on a failure gives back what was counted.
  TKyTransaction* gained = nullptr;
  try {
    // Registering again only replaces the callback.
    const bool needRegister = !FConnection;
    CheckICommand();
    if (connection->IsMultipleTransactionsSupported()) {
      TKyTransaction* transaction = UsedTransaction();
      if (!transaction) DatabaseError(STransactionNotAssigned, this);
      if (implicit) {
        transaction->GainTransaction();
        gained = transaction;
      } else if (!transaction->GetActive()) {
        transaction->StartTransaction();
      }
      if (FICommand) FICommand->SetTransaction(transaction->GetITransaction());
    }
    if (needRegister)
      connection->RegisterClient(this, TConnectChangeEvent::Bind(this, &TCustomKySQL::ConnectChange));
    // The engine connection exists once connected; a command made before has none yet.
    if (FICommand && FICommand->GetConnection() != connection->GetIConnection())
      FICommand->SetConnection(connection->GetIConnection());
  } catch (...) {
    if (gained) gained->ReleaseTransaction();
    if (implicit) connection->InternalDisconnect();
    throw;
  }
}

void TCustomKySQL::EndConnection() {
  TCustomKyConnection* connection = UsedConnection();
  if (!connection) return;
  try {
    if (connection->IsMultipleTransactionsSupported())
      if (TKyTransaction* transaction = UsedTransaction()) transaction->ReleaseTransaction();
  } catch (...) {
    connection->InternalDisconnect();
    throw;
  }
  connection->InternalDisconnect();
}

void TCustomKySQL::Disconnect(bool needClose) {
  if (FDataSet) {
    FDataSet->Disconnect(needClose);
    return;
  }
  UnPrepare();
  FParams->Disconnect();
  TCustomKyConnection* connection = UsedConnection();
  if (connection && connection->GetOptions()->GetDisconnectedMode()) FIsSPInit = false;
}

void TCustomKySQL::ConnectChange(TObject* sender, bool connecting) {
  if (connecting) return;
  if (FDataSet) {
    auto* connection = dynamic_cast<TCustomKyConnection*>(sender);
    const bool disconnectedMode = connection && connection->GetOptions()->GetDisconnectedMode();
    Disconnect(!disconnectedMode && !FDataSet->FDisconnected);
  } else {
    Disconnect(true);
  }
}

void TCustomKySQL::SetConnection(TCustomKyConnection* value) {
  TCustomKyConnection* old = UsedConnection();
  if (value == FConnection && value == old) return;
  if (old) {
    Disconnect(true);
    old->UnRegisterClient(this);
  }
  FConnection = value;
  if (value) {
    value->RegisterClient(this, TConnectChangeEvent::Bind(this, &TCustomKySQL::ConnectChange));
    if (FICommand && value->GetIConnection()) CheckICommand();
    if (FICommand) FICommand->SetConnection(value->GetIConnection());
  } else if (FICommand) {
    FICommand->SetConnection(nullptr);
  }
}

void TCustomKySQL::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == FTransaction) FTransaction = nullptr;
  // A connection that goes has told its clients it disconnects; nothing may point at it.
  if (component == FConnection) {
    FConnection = nullptr;
    if (FICommand && !FDataSet) FICommand->SetConnection(nullptr);
  }
}

// ---------------------------------------------------------------------------------------------
// SQL text and macros

void TCustomKySQL::SetSQL(TStrings* value) {
  if (value->GetText() == FSQL->GetText()) return;
  FSQL->BeginUpdate();
  auto done = Finally([this] { FSQL->EndUpdate(); });
  FSQL->Assign(value);
}

void TCustomKySQL::SQLChanged(TObject*) { ProcessSQLChanged(FLockMacros, BaseSQLOldBehavior); }

void TCustomKySQL::ProcessSQLChanged(bool lockMacros, bool saveBaseSQL) {
  if (FDataSet) {
    TCustomKyDataSet* ds = FDataSet;
    if (!saveBaseSQL) ds->FBaseSQL.clear();
    // An engine command must not take a text under an open cursor; a dataset being read is
    // closed already.
    if (!ds->GetComponentState().Contains(csLoading)) {
      ds->Close();
      ds->UnPrepare();
    }
    ds->GetFieldDefs()->SetUpdated(false);
    if (!FLockAssembleSQL && ds->FIRecordSet && ds->FICommand) {
      ds->FICommand->SetCursorState(csInactive);
      ds->FICommand->SetCommandType(ctUnknown);
    }
    ds->FPSCachedKeyFields.clear();
    ds->FPSCachedTableName.clear();
  } else {
    UnPrepare();
  }
  if (!lockMacros) ScanMacros();
  if (!FLockAssembleSQL) {
    FSQLModified = true;
    AssembleSQL();
    // A text written by hand is no stored-procedure call.
    SetStoredProcName(String());
  }
}

void TCustomKySQL::ScanMacros() {
  if (FDataSet) {
    FDataSet->ScanMacros(this);
  } else {
    FMacros->Scan(FSQL->GetText());
  }
}

void TCustomKySQL::AssembleSQL() {
  TNxCommand* before = FICommand;
  CheckICommand();
  if (!FICommand) return;
  // A new command took the text in SetICommand.
  if (FICommand == before) SetICommandSQL();
  if ((FParamCheck || IsDesigning()) && !FLockScanParams) RecreateParams();
}

void TCustomKySQL::SetParamCheck(bool value) {
  FParamCheck = value;
  const bool scan = value || IsDesigning();
  if (FICommand) FICommand->SetProp(piScanParams, scan);
  if (scan) AssembleSQL();
}

String TCustomKySQL::GetFinalSQL() {
  String sql = Trim(FSQL->GetText());
  if (FMacros->GetCount() > 0) FMacros->Expand(sql);
  return sql;
}

String TCustomKySQL::ParseSQL(const String& sql, TKyParams* params) {
  CheckICommand();
  if (!FICommand) DatabaseError(SConnectionNotDefined, this);
  TParamDescs descs;
  const String result = FICommand->ParseSQL(sql, &descs, String());
  CreateParams(params, &descs);
  return result;
}

void TCustomKySQL::WriteOwnSQL(const String& text) {
  FLockAssembleSQL = true;
  auto unlock = Finally([this] { FLockAssembleSQL = false; });
  FSQL->SetText(text);
}

// ---------------------------------------------------------------------------------------------
// Copying and form files

void TCustomKySQL::AssignTo(TPersistent* dest) {
  auto* d = dynamic_cast<TCustomKySQL*>(dest);
  if (!d) {
    TComponent::AssignTo(dest);
    return;
  }
  d->SetConnection(FConnection);
  d->SetParamCheck(FParamCheck);
  d->SetSQL(FSQL);
  d->FMacros->Assign(FMacros);
  d->FParams->Assign(FParams);
  d->SetDebug(FDebug);
  d->SetAutoCommit(FAutoCommit);
  // The target's engine command is not told.
  d->FStoredProcName = FStoredProcName;
  d->FStoredProcIsQuery = FStoredProcIsQuery;
}

void TCustomKySQL::DefineProperties(TFiler* filer) {
  TComponent::DefineProperties(filer);
  DefineDataProperties(filer, dynamic_cast<TCustomKySQL*>(filer->GetAncestor()));
}

void TCustomKySQL::DefineDataProperties(TFiler* filer, TCustomKySQL* ancestor) {
  using S = TCustomKySQL;
  const bool params = ancestor ? !FParams->IsEqual(ancestor->FParams) : FParams->GetCount() > 0;
  const bool macros = ancestor ? !FMacros->IsEqual(ancestor->FMacros) : FMacros->GetCount() > 0;
  filer->DefineProperty(u"ParamData", TReaderProc::Bind(this, &S::ReadParamData),
                        TWriterProc::Bind(this, &S::WriteParamData), params);
  filer->DefineProperty(u"MacroData", TReaderProc::Bind(this, &S::ReadMacroData),
                        TWriterProc::Bind(this, &S::WriteMacroData), macros);
  filer->DefineProperty(u"CommandStoredProcName", TReaderProc::Bind(this, &S::ReadStoredProcName),
                        TWriterProc::Bind(this, &S::WriteStoredProcName), !FStoredProcName.empty());
  filer->DefineProperty(u"StoredProcIsQuery", TReaderProc::Bind(this, &S::ReadStoredProcIsQuery),
                        TWriterProc::Bind(this, &S::WriteStoredProcIsQuery), FStoredProcIsQuery);
}

void TCustomKySQL::ReadParamData(TReader* reader) {
  reader->CheckValue(vaCollection);
  reader->ReadCollection(FParams);
}
void TCustomKySQL::WriteParamData(TWriter* writer) { writer->WriteCollection(FParams); }
void TCustomKySQL::ReadMacroData(TReader* reader) {
  reader->CheckValue(vaCollection);
  reader->ReadCollection(FMacros);
}
void TCustomKySQL::WriteMacroData(TWriter* writer) { writer->WriteCollection(FMacros); }
void TCustomKySQL::ReadStoredProcName(TReader* reader) { SetStoredProcName(reader->ReadString()); }
void TCustomKySQL::WriteStoredProcName(TWriter* writer) { writer->WriteString(FStoredProcName); }
void TCustomKySQL::ReadStoredProcIsQuery(TReader* reader) { FStoredProcIsQuery = reader->ReadBoolean(); }
void TCustomKySQL::WriteStoredProcIsQuery(TWriter* writer) { writer->WriteBoolean(FStoredProcIsQuery); }

void TCustomKySQL::Loaded() {
  TComponent::Loaded();
  FDesignCreate = false;
}
