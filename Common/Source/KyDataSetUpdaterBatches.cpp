// Batches: while the cache is applied with UpdateBatchSize above 1, generated writes are
// collected (their parameters renamed "P_<n>_") and run as one statement when the batch is due.
#include "KyDataSetUpdater.h"

bool TKyDataSetUpdater::BatchUpdate() {
  return BatchUpdateAllowed() && FDataSet->InCacheProcessing() && FDataSet->GetOptions()->FUpdateBatchSize > 1;
}

bool TKyDataSetUpdater::CanFlushBatch() {
  return BatchUpdate() && FBatchStatements > 0 && FBatchStatements >= FDataSet->GetOptions()->FUpdateBatchSize;
}

void TKyDataSetUpdater::FlushBatch() {
  if (FBatchStatements > 0) PerformSQL(String(), TStatementTypes{stBatchUpdate});
  ClearBatch();
}

void TKyDataSetUpdater::ClearBatch() {
  FBatchSQLs->SetActualLength(0);
  if (FBatchParams) FBatchParams->Clear();
  FBatchStatements = 0;
}
