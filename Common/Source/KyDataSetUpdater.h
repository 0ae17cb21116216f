// The updater of an SQL dataset as its service sees it: the check mode the service hands it and
// the component it runs a write-back statement through. The updater's statement choice,
// parameters, locks and batches build on this class.
//
// Ownership: the dataset's service owns its updater (through TDataSetService); the update
// component is the updater's or the application's, never the service's. The internal update
// queries (one per statement type, made by the dataset's connection on first need) belong to
// the updater.
#pragma once

#include "KyAccess.h"

class TKyDataSetUpdater : public TDataSetUpdater {
  PL_CLASS(TKyDataSetUpdater, TDataSetUpdater)
public:
  explicit TKyDataSetUpdater(TDataSetService* dataSetService) : TDataSetUpdater(dataSetService) {}
  ~TKyDataSetUpdater() override;

  // The component running the current write-back statement (a TCustomKySQL or a
  // TCustomKyDataSet), nil between statements.
  TComponent* GetUpdateQuery() const { return FUpdateQuery; }

  // Runs one write-back statement of the first type of the set: the update object's component
  // for that type, else an internal update query with `sql`, the update object's text or the
  // dataset's own text. Parameters take the current record's field of their name ("OLD_" and a
  // name: that field's old value). False when there is no statement; the dataset's RowsAffected
  // is the statement's.
  virtual bool PerformSQL(const String& sql, TStatementTypes statementTypes);

  TCheckMode FCheckMode = cmException;

protected:
  TComponent* FUpdateQuery = nullptr;

private:
  // The dataset component to run, nil without SQL.
  TCustomKyDataSet* UpdateQueryFor(const String& sql, TStatementType statementType);
  void WriteParams(TKyParams* params);

  TCustomKyDataSet* FUpdateComponents[stRecCount + 1] = {};
};
