// The metadata dataset: the rows of one metadata kind of the connected database (tables,
// columns, procedures, indexes, constraints and the edition's further kinds) under optional
// restrictions such as a table name, read by the connection's engine metadata reader.
//
// Ownership: the dataset owns its reader (of the class the connection names, made on first use
// and made again when the connection names another class) and its restriction lines. The record
// store it shows belongs to the reader; the dataset only points at it while open.
//
// Life: closed (no record store) -> open (the reader's result installed) -> closed. Changing
// Connection, MetaDataKind or Restrictions closes an open dataset, except while the component is
// read from a form file. When the connection goes away in disconnected mode a result held by an
// engine record set lets go of its server cursor and the dataset stays open with its rows;
// otherwise the dataset closes. An opening that the connection's failover interrupts is repeated
// at most MaxFailOverRetries times.
#pragma once

#include "KyAccess.h"
#include "NxMetaData.h"

class TKyMetaData : public TMemDataSet {
  PL_CLASS(TKyMetaData, TMemDataSet)
public:
  explicit TKyMetaData(TComponent* owner = nullptr);
  ~TKyMetaData() override;

  // The kind names the reader serves.
  void GetMetaDataKinds(TStrings* list);
  // The restriction names of a kind.
  void GetRestrictions(TStrings* list, const String& metaDataKind);

  TCustomKyConnection* GetConnection() const { return FConnection; }
  void SetConnection(TCustomKyConnection* value);
  const String& GetMetaDataKind() const { return FMetaDataKind; }
  void SetMetaDataKind(const String& value);
  // Lines "name=value"; the names are restriction names of the kind (such as TABLE_NAME).
  TStrings* GetRestrictions() const { return FRestrictions; }
  void SetRestrictions(TStrings* value) { FRestrictions->Assign(value); }
  virtual TKyTransaction* GetTransaction() const { return FTransaction; }
  virtual void SetTransaction(TKyTransaction* value);
  bool IsTransactionStored() const { return FTransaction != nullptr; }
  bool GetDesignCreate() const { return FDesignCreate; }
  TNxMetaData* GetIMetaData() const { return FIMetaData; }

  virtual TCustomKyConnection* UsedConnection() { return FConnection; }
  // The Transaction property on a connection with several transactions, else the connection's.
  virtual TKyTransaction* UsedTransaction();
  // The connection's client callback, and the transaction's when it ends.
  virtual void ConnectChange(TObject* sender, bool connecting);

protected:
  friend class TKyAccessUtils;
  void OpenCursor(bool infoQuery) override;
  void InternalOpen() override;
  void CloseCursor() override;
  void Notification(TComponent* component, TOperation operation) override;
  void Loaded() override;

  // One internal use of the connection (connecting when needed) and of the used transaction.
  virtual void BeginConnection();
  virtual void EndConnection();
  // Makes the reader of the connection's class when there is none of that class.
  void CheckIMetaData();

  TCustomKyConnection* FConnection = nullptr;  // not owned
  TKyTransaction* FTransaction = nullptr;      // not owned
  String FMetaDataKind;
  TStringList* FRestrictions;         // owned
  TNxMetaData* FIMetaData = nullptr;  // owned
  bool FDesignCreate = false;

private:
  void RestrictionsChanged(TObject* sender);
  // Closes an open dataset unless the component is being read from a form file.
  void CloseUnlessReading();
};
