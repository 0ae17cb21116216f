// The metadata dataset: its connection and transaction, the reader and the opening.
#include "KyMetaData.h"

#include "PlFinally.h"

// FRestrictions exists before the body runs, so the change handler is bound before a line can be
// added. In the designer FDesignCreate starts true, and Loaded clears it once the component has
// been read from its form.
TKyMetaData::TKyMetaData(TComponent* owner) : TMemDataSet(owner), FRestrictions(new TStringList) {
  FRestrictions->SetOnChange(TNotifyEvent::Bind(this, &TKyMetaData::RestrictionsChanged));
  FDesignCreate = GetComponentState().Contains(csDesigning);
}

// The store shown is the reader's: it is let go before the reader, so that the base frees none.
TKyMetaData::~TKyMetaData() {
  Destroying();
  Close();
  SetIRecordSet(nullptr);
  FreeAndNil(FIMetaData);
  FreeAndNil(FRestrictions);
  if (FConnection) FConnection->UnRegisterClient(this);
  SetTransaction(nullptr);
}

void TKyMetaData::Loaded() {
  TMemDataSet::Loaded();
  FDesignCreate = false;
}

// A removed connection or transaction goes through its setter, so its pointer is cleared; losing
// the connection also closes the dataset, losing the transaction does not.
void TKyMetaData::Notification(TComponent* component, TOperation operation) {
  TMemDataSet::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == FConnection) SetConnection(nullptr);
  if (component == FTransaction) SetTransaction(nullptr);
}

// ---- Settings ----

void TKyMetaData::CloseUnlessReading() {
  if (!GetComponentState().Contains(csReading)) Close();
}

void TKyMetaData::SetConnection(TCustomKyConnection* value) {
  // UsedConnection is virtual and a descendant may answer something other than FConnection, so an
  // equal field alone is not enough to skip the work.
  if (value == FConnection && value == UsedConnection()) return;
  if (TCustomKyConnection* old = UsedConnection()) {
    // Closing comes before FConnection changes, while UsedConnection still answers the old
    // connection.
    CloseUnlessReading();
    old->UnRegisterClient(this);
  }
  FConnection = value;
  if (value) value->RegisterClient(this, TConnectChangeEvent::Bind(this, &TKyMetaData::ConnectChange));
}

void TKyMetaData::SetMetaDataKind(const String& value) {
  if (value == FMetaDataKind) return;
  CloseUnlessReading();
  FMetaDataKind = value;
}

void TKyMetaData::RestrictionsChanged(TObject*) { CloseUnlessReading(); }

void TKyMetaData::SetTransaction(TKyTransaction* value) {
  if (value == FTransaction) return;
  if (FTransaction) FTransaction->RemoveFreeNotification(this);
  FTransaction = value;
  if (value) value->FreeNotification(this);
}

TKyTransaction* TKyMetaData::UsedTransaction() {
  TCustomKyConnection* connection = UsedConnection();
  if (!connection) return nullptr;
  // An assigned transaction counts only where the connection supports several; elsewhere it is
  // ignored and the connection's own is used.
  if (connection->IsMultipleTransactionsSupported() && FTransaction) return FTransaction;
  return connection->UsedTransaction();
}

// ---- The reader ----

void TKyMetaData::CheckIMetaData() {
  TCustomKyConnection* connection = UsedConnection();
  PL_ASSERT(connection);
  const TNxMetaDataClass readerClass = connection->GetIMetaDataClass();
  // The test is for the exact class: a reader of a descendant class is replaced too. A matching
  // reader is kept from one opening to the next.
  if (FIMetaData && &FIMetaData->ClassType() == readerClass.Meta()) return;
  FreeAndNil(FIMetaData);
  FIMetaData = readerClass.Create();
}

void TKyMetaData::GetMetaDataKinds(TStrings* list) {
  CheckIMetaData();
  FIMetaData->GetMetaDataKindsList(list);
}

void TKyMetaData::GetRestrictions(TStrings* list, const String& metaDataKind) {
  CheckIMetaData();
  FIMetaData->GetRestrictionsList(list, metaDataKind);
}

// ---- Opening and closing ----

void TKyMetaData::BeginConnection() {
  TCustomKyConnection* connection = UsedConnection();
  if (!connection) DatabaseError(SConnectionNotDefined, this);
  connection->InternalConnect();
  if (!connection->IsMultipleTransactionsSupported()) return;
  // OpenCursor sets up its EndConnection guard only after this method returns, so a failure here
  // must give back the connection use itself.
  try {
    TKyTransaction* transaction = UsedTransaction();
    PL_ASSERT(transaction);
    transaction->GainTransaction();
  } catch (...) {
    connection->InternalDisconnect();
    throw;
  }
}

void TKyMetaData::EndConnection() {
  TCustomKyConnection* connection = UsedConnection();
  if (!connection) return;
  connection->InternalDisconnect();
  if (connection->IsMultipleTransactionsSupported())
    if (TKyTransaction* transaction = UsedTransaction()) transaction->ReleaseTransaction();
}

void TKyMetaData::OpenCursor(bool infoQuery) {
  TCustomKyConnection* connection = UsedConnection();
  if (connection) connection->PushOperation(clOpen, connection->IsFailOverAllowed());
  auto pop = Finally([connection] {
    if (connection) connection->PopOperation();
  });
  BeginConnection();
  // Guards run in reverse order: the connection use ends first, then the operation is popped. The
  // use covers only the opening, not the time the dataset stays open.
  auto end = Finally([this] { EndConnection(); });
  // A missing connection has already raised an error in BeginConnection, so it is not null here.
  RunWithFailOverRetry(connection, clUnknown, [&] { TMemDataSet::OpenCursor(infoQuery); });
}

void TKyMetaData::InternalOpen() {
  CheckIMetaData();
  TKyTransaction* transaction = UsedTransaction();
  // The store must be in place before the inherited opening, which works on it.
  SetIRecordSet(FIMetaData->GetMetaData(UsedConnection()->GetIConnection(),
                                        transaction ? transaction->GetITransaction() : nullptr, FMetaDataKind,
                                        FRestrictions));
  TMemDataSet::InternalOpen();
}

void TKyMetaData::CloseCursor() {
  TMemDataSet::CloseCursor();
  // Another kind can have other columns, so the field definitions must be built again at the next
  // opening.
  GetFieldDefs()->SetUpdated(false);
  // The reader's store outlasts this close, so its filter is cleared while Data still points at
  // it.
  if (Data) Data->SetFilterText(String());
  SetIRecordSet(nullptr);
}

void TKyMetaData::ConnectChange(TObject*, bool connecting) {
  if (connecting) return;
  TCustomKyConnection* connection = UsedConnection();
  // A closed dataset has no store; the cast then gives null and control falls through to Close.
  auto* recordSet = dynamic_cast<TNxRecordSet*>(Data);
  if (connection && connection->GetOptions()->GetDisconnectedMode() && recordSet) {
    recordSet->Disconnect();
    return;
  }
  Close();
}
