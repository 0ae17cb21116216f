// The dataset's statements of its own: emptying a table and the call of a stored procedure.
#include <memory>

#include "KyAccess.h"
#include "KyConsts.h"
#include "KyDataSetService.h"
#include "KySQLGenerator.h"

void TCustomKyDataSet::EmptyTable(const String& tableName) {
  CheckIRecordSet();
  CheckDataSetService();
  ExecuteStatement(KyDataSetService()->GetSQLGenerator()->GenerateEmptyTableSQL(tableName));
}

void TCustomKyDataSet::InternalCreateProcCall(const String& name, bool needDescribe, bool isQuery) {
  CheckIRecordSet();
  FCommand->InternalCreateProcCall(name, needDescribe, isQuery);
}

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
