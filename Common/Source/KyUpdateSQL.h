// The update-SQL component: the statements that write a dataset's changes back, one text per
// update kind (insert, modify, delete) plus a refresh and a lock text, or per kind another
// component (a SQL command or a dataset) that runs instead of the text. A dataset names it in its
// UpdateObject; the dataset's updater picks, per statement type, the component, else the text,
// else the dataset's own text, else generated SQL. Editions derive their class and return their
// own component classes from DataSetClass and SQLClass.
//
// Ownership: the component owns its five statement lists; it owns neither the components of its
// object slots nor its dataset. It asks each of them for a free notification, so a slot or the
// dataset that is freed is cleared at once.
//
// Pairing: a component serves at most one dataset and a dataset has at most one update
// component; the dataset side keeps the pair consistent, and freeing this component takes it out
// of its dataset's UpdateObject.
#pragma once

#include "KyAccess.h"

class TCustomKyUpdateSQL : public TComponent {
  PL_CLASS(TCustomKyUpdateSQL, TComponent)
public:
  explicit TCustomKyUpdateSQL(TComponent* owner);
  ~TCustomKyUpdateSQL() override;

  // The list of a statement type, nil for the types without one. Setting copies the lines; a
  // type without a list fails an assertion.
  TStrings* GetSQLIndex(TStatementType index) const { return FSQLText[index]; }
  void SetSQLIndex(TStatementType index, TStrings* value);
  virtual TStrings* GetSQL(TUpdateKind updateKind);
  void SetSQL(TUpdateKind updateKind, TStrings* value);

  TStrings* GetInsertSQL() const { return GetSQLIndex(stInsert); }
  void SetInsertSQL(TStrings* value) { SetSQLIndex(stInsert, value); }
  TStrings* GetDeleteSQL() const { return GetSQLIndex(stDelete); }
  void SetDeleteSQL(TStrings* value) { SetSQLIndex(stDelete, value); }
  TStrings* GetModifySQL() const { return GetSQLIndex(stUpdate); }
  void SetModifySQL(TStrings* value) { SetSQLIndex(stUpdate, value); }
  TStrings* GetRefreshSQL() const { return GetSQLIndex(stRefresh); }
  void SetRefreshSQL(TStrings* value) { SetSQLIndex(stRefresh, value); }
  TStrings* GetLockSQL() const { return GetSQLIndex(stLock); }
  void SetLockSQL(TStrings* value) { SetSQLIndex(stLock, value); }

  // The component run for a statement type instead of its text. Setting checks the component
  // (CheckUpdateComponent); a refused one leaves the slot as it was.
  TComponent* GetObjectIndex(TStatementType index) const { return FUpdateObject[index]; }
  void SetObjectIndex(TStatementType index, TComponent* value);

  TComponent* GetInsertObject() const { return GetObjectIndex(stInsert); }
  void SetInsertObject(TComponent* value) { SetObjectIndex(stInsert, value); }
  TComponent* GetDeleteObject() const { return GetObjectIndex(stDelete); }
  void SetDeleteObject(TComponent* value) { SetObjectIndex(stDelete, value); }
  TComponent* GetModifyObject() const { return GetObjectIndex(stUpdate); }
  void SetModifyObject(TComponent* value) { SetObjectIndex(stUpdate, value); }
  TComponent* GetRefreshObject() const { return GetObjectIndex(stRefresh); }
  void SetRefreshObject(TComponent* value) { SetObjectIndex(stRefresh, value); }
  TComponent* GetLockObject() const { return GetObjectIndex(stLock); }
  void SetLockObject(TComponent* value) { SetObjectIndex(stLock, value); }

  // Plain link; the dataset's SetUpdateObject keeps both sides paired.
  virtual TCustomKyDataSet* GetDataSet() { return FDataSet; }
  virtual void SetDataSet(TCustomKyDataSet* value);

  // The component classes an object slot accepts.
  virtual TClassRef<TCustomKyDataSet> DataSetClass() { return TClassRef<TCustomKyDataSet>::Of<TCustomKyDataSet>(); }
  virtual TClassRef<TCustomKySQL> SQLClass() { return TClassRef<TCustomKySQL>::Of<TCustomKySQL>(); }

  // Nil passes. Anything else must be of SQLClass or DataSetClass, and must not be `dataSet`
  // (by default the served dataset); both failures raise Exception.
  void CheckUpdateComponent(TComponent* component);
  void CheckUpdateComponent(TComponent* component, TCustomKyDataSet* dataSet);

  // Runs the text of the kind through the dataset's updater ("DataSet must be defined" without
  // a dataset); the updater runs the slot's component instead when one is set.
  void ExecSQL(TUpdateKind updateKind);
  virtual void Apply(TUpdateKind updateKind) { ExecSQL(updateKind); }

  bool GetDesignCreate() const { return FDesignCreate; }

  // Whether `component` is this component's dataset or the component of one of its slots.
  bool Holds(const TComponent* component) const;

protected:
  // Into another update component: the refresh, modify, insert and delete texts, the dataset,
  // then the four components through the checked setter. The lock text and component stay.
  void AssignTo(TPersistent* dest) override;
  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;

  friend class TKyAccessUtils;

private:
  // Drops the free notification of `component` unless a slot or the dataset still holds it.
  void Unfollow(TComponent* component);

  TCustomKyDataSet* FDataSet = nullptr;
  TStringList* FSQLText[stRecCount + 1] = {};
  TComponent* FUpdateObject[stRecCount + 1] = {};
  bool FDesignCreate = false;
};
