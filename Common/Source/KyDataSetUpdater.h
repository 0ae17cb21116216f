// The updater of an SQL dataset as its service sees it: the check mode the service hands it and
// the component it runs a write-back statement through. The updater's statement choice,
// parameters, locks and batches build on this class.
//
// Ownership: the dataset's service owns its updater (through TDataSetService); the update
// component is the updater's or the application's, never the service's.
#pragma once

#include "KyAccess.h"

class TKyDataSetUpdater : public TDataSetUpdater {
  PL_CLASS(TKyDataSetUpdater, TDataSetUpdater)
public:
  explicit TKyDataSetUpdater(TDataSetService* dataSetService) : TDataSetUpdater(dataSetService) {}

  // The component running the current write-back statement (a TCustomKySQL or a
  // TCustomKyDataSet), nil between statements.
  TComponent* GetUpdateQuery() const { return FUpdateQuery; }

  TCheckMode FCheckMode = cmException;

protected:
  TComponent* FUpdateQuery = nullptr;
};
