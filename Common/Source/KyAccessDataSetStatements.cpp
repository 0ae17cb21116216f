// Statements the dataset runs on a SQL component of its connection.
#include <memory>

#include "KyAccess.h"
#include "KyConsts.h"

void TCustomKyDataSet::ExecuteStatement(const String& text) {
  TCustomKyConnection* connection = UsedConnection();
  if (!connection) DatabaseError(SConnectionNotDefined, this);
  std::unique_ptr<TCustomKySQL> sql(connection->CreateSQL());
  sql->SetTransaction(UsedUpdateTransaction());
  sql->SetAutoCommit(FAutoCommit);
  // The text is the dataset's own: nothing in it is a parameter.
  sql->SetParamCheck(false);
  sql->GetSQL()->SetText(text);
  sql->Execute();
}
