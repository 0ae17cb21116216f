// The transactions a connection takes part in: the list kept on both sides, the default
// transaction, the references transactions keep to the engine connection, and the operations the
// connection runs in its default transaction.
#include <exception>

#include "KyAccess.h"
#include "KyMetaData.h"

// ---- Transactions ----

TKyTransaction* TCustomKyConnection::CreateInternalDefTransaction() const {
  auto* self = const_cast<TCustomKyConnection*>(this);
  self->FInternalDefTransaction = self->CreateTransaction();
  if (!GetName().empty()) self->FInternalDefTransaction->SetName(u"tr" + GetName());
  self->FInternalDefTransaction->SetShareTransaction(true);
  self->FInternalDefTransaction->SetDefaultConnection(self);
  return FInternalDefTransaction;
}

void TCustomKyConnection::SetDefaultTransaction(TKyTransaction* value) {
  if (value == FInternalDefTransaction) value = nullptr;
  if (value == FDefaultTransaction) return;
  if (FDefaultTransaction) {
    RemoveFreeNotification(FDefaultTransaction);
    DoRemoveTransaction(FDefaultTransaction);
  }
  if (value) {
    DoAddTransaction(value);
    FreeNotification(value);
  }
  FDefaultTransaction = value;
}

Integer TCustomKyConnection::InternalAddTransaction(TKyTransaction* transaction) {
  const Integer index = FTransactions->IndexOf(transaction);
  return index >= 0 ? index : FTransactions->Add(transaction);
}

void TCustomKyConnection::InternalRemoveTransaction(TKyTransaction* transaction) {
  FTransactions->Remove(transaction);
  if (FDefaultTransaction == transaction) FDefaultTransaction = nullptr;
}

void TCustomKyConnection::DoAddTransaction(TKyTransaction* transaction) {
  InternalAddTransaction(transaction);
  transaction->InternalAddConnection(this);
}

void TCustomKyConnection::DoRemoveTransaction(TKyTransaction* transaction) {
  transaction->InternalRemoveConnection(this);
  InternalRemoveTransaction(transaction);
}

void TCustomKyConnection::ClearTransactionRefs() {
  for (Integer i = 0; i < FTransactions->GetCount(); ++i) {
    TKyTransaction* t = FTransactions->GetItem(i);
    if (!t->GetITransaction()) continue;
    if (t->GetShareTransaction())
      t->FreeITransaction();
    else
      t->GetITransaction()->RemoveConnection(FIConnection);
  }
}

void TCustomKyConnection::ClearRefs() {
  for (Integer i = GetDataSetCount() - 1; i >= 0; --i) {
    TDataSet* dataSet = GetDataSets(i);
    if (auto* sqlDataSet = dynamic_cast<TCustomKyDataSet*>(dataSet)) sqlDataSet->SetConnection(nullptr);
    if (auto* metaData = dynamic_cast<TKyMetaData*>(dataSet)) metaData->SetConnection(nullptr);
  }
}

TKyTransaction* TCustomKyConnection::UsedTransaction() {
  if (!IsMultipleTransactionsSupported())
    for (Integer i = 0; i < FTransactions->GetCount(); ++i)
      if (FTransactions->GetItem(i)->GetActive()) return FTransactions->GetItem(i);
  return GetDefaultTransaction();
}

bool TCustomKyConnection::DetectInTransaction(bool canActivate) {
  for (Integer i = 0; i < FTransactions->GetCount(); ++i) {
    TKyTransaction* t = FTransactions->GetItem(i);
    if (t->DetectInTransaction(canActivate && t == FInternalDefTransaction)) return true;
  }
  return false;
}

// Every transaction is closed; a failed commit still propagates once the rest is done.
void TCustomKyConnection::DisconnectTransaction() {
  std::exception_ptr failure;
  try {
    ForEachTransaction([](TKyTransaction* t) { t->CloseTransaction(true); });
  } catch (...) {
    failure = std::current_exception();
  }
  ClearTransactionRefs();
  if (failure) std::rethrow_exception(failure);
}

void TCustomKyConnection::StartTransaction() {
  if (TKyTransaction* t = GetDefaultTransaction()) t->StartTransaction();
}
void TCustomKyConnection::Commit() {
  if (TKyTransaction* t = GetDefaultTransaction()) t->Commit();
}
void TCustomKyConnection::Rollback() {
  if (TKyTransaction* t = GetDefaultTransaction()) t->Rollback();
}
void TCustomKyConnection::DoCommitRetaining() {
  if (TKyTransaction* t = GetDefaultTransaction()) t->DoCommitRetaining();
}
void TCustomKyConnection::DoRollbackRetaining() {
  if (TKyTransaction* t = GetDefaultTransaction()) t->DoRollbackRetaining();
}
void TCustomKyConnection::DoSavepoint(const String& name) {
  if (TKyTransaction* t = GetDefaultTransaction()) t->DoSavepoint(name);
}
void TCustomKyConnection::DoReleaseSavepoint(const String& name) {
  if (TKyTransaction* t = GetDefaultTransaction()) t->DoReleaseSavepoint(name);
}
void TCustomKyConnection::DoRollbackToSavepoint(const String& name) {
  if (TKyTransaction* t = GetDefaultTransaction()) t->DoRollbackToSavepoint(name);
}
