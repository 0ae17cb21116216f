// TGDSCommand: the binding of output parameters into slots of their own, the entries keeping
// the server's description. Input values are not bound here: a statement with input values
// raises "Operation is not supported by the database".
#include "KyConsts.h"
#include "MorClassesSteps.h"

using namespace mor_classes;

void TGDSCommand::BindParams() {
  Integer inputs = 0, outputs = 0;
  bool describe = false;
  for (Integer i = 0; i < FParams->GetCount(); ++i) {
    TParamDesc* param = FParams->GetItem(i);
    if (param->GetParamType() == pdUnknown || param->GetParamType() == pdInput) {
      if (param->GetIsBound() && !param->GetNull()) RaiseError(SOperationNotSupported);
      ++inputs;
    } else if (param->GetParamType() == pdInputOutput) {
      RaiseError(SOperationNotSupported);
    } else {
      ++outputs;
      describe = describe || param->GetDataType() == dtUnknown;
    }
  }
  CheckSQLDA(0, outputs);
  if (describe)
    DescribeParams(false, inputs);
  else if (outputs > 0)
    FillSQLDA(false);
  const TBindSlotContext context{FGDSConnection->GetUseUnicode(), FGDSConnection->GetCharLength(),
                                 GetIsFB4Connection(), FGDSConnection->GetDBSQLDialect()};
  Integer entryIndex = 0;
  for (Integer i = 0; i < FParams->GetCount() && entryIndex < FOutXSQLDA->GetSqln(); ++i) {
    auto* param = As<TMorParamDesc>(FParams->GetItem(i));
    if (param->GetParamType() == pdUnknown || param->GetParamType() == pdInput) continue;
    TSQLVARAccessor* entry = FOutXSQLDA->GetSQLVars(entryIndex++);
    param->AllocBindBuffer(FBatchIters, entry, context);
    param->SyncIndicator(0, true);
    entry->SetSqlInd(param->GetIndicatorPtr(0));
    entry->SetSqlData(param->GetInternalValuePtr(0));
  }
}
