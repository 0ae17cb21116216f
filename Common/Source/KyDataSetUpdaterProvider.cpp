// The updater's write-back of a provider's delta record: the dataset's update SQL of the record's
// kind runs with parameters taken from the delta's fields.
#include "KyDataSetUpdater.h"

#include "PlStrUtils.h"

bool TKyDataSetUpdater::PerformPSUpdateRecord(TUpdateKind updateKind, TDataSet* delta) {
  static constexpr TStatementType KindTypes[] = {stUpdate, stInsert, stDelete};
  const TStatementType statementType = KindTypes[updateKind];
  CheckUpdateSQL(String(), TStatementTypes{statementType}, false);
  if (!UQSQLBlank()) {
    TKyParams* params = UQParams();
    for (Integer i = 0; i < params->GetCount(); ++i) {
      TKyParam* param = params->GetItems(i);
      const String& name = param->GetName();
      const bool old = name.size() > 4 && SameText(name.substr(0, 4), u"OLD_");
      TField* field = delta->FindField(old ? String(name.substr(4)) : name);
      if (!field) continue;
      Variant value = old ? field->GetOldValue() : field->GetNewValue();
      if (!old && VarIsEmpty(value)) value = field->GetOldValue();
      param->AssignFieldValue(field, value);
    }
    UpdateExecute(TStatementTypes{statementType});
    return true;
  }
  if (PreventPSKeyFields && updateKind != ukInsert && FDataSet->PSGetKeyFields().empty())
    FDataSet->PSDetectKeyFields(delta);
  return false;
}
