// The parameters of a write-back statement: from the generator's occurrences, or by the names
// of user SQL ("OLD_", "MAS_", field numbers), filled from the record's old and new values.
#include "KyDataSetUpdater.h"

#include "KyDataSetService.h"
#include "PlNumText.h"
#include "PlStrUtils.h"

namespace {

bool StartsWithText(const String& text, Integer from, const char16_t* prefix) {
  const String p(prefix);
  return static_cast<Integer>(text.size()) >= from + static_cast<Integer>(p.size()) &&
         SameText(text.substr(static_cast<std::size_t>(from), p.size()), p);
}

// A batch parameter's name without its "P_<n>_": everything up to the first "_" from the third
// character on goes, the whole name when there is none.
String WithoutBatchPrefix(const String& name) {
  // "P_12_OLD_ID" becomes "OLD_ID", which FieldByParamName can then split further; "P_ID" has no
  // second "_" and becomes empty.
  if (!StartsWithText(name, 0, u"P_")) return name;
  const std::size_t end = name.find(u'_', 2);
  return end == String::npos ? String() : name.substr(end + 1);
}

bool IsObjectType(Word dataType) { return dataType == dtObject || dataType == dtArray || dataType == dtTable; }

}  // namespace

// Resolves a name from user SQL to a field, and rewrites paramName to the name without its
// prefixes unless the full name is itself a field. The result may be null; the caller then goes on
// with paramName and fieldNo.
TField* TKyDataSetUpdater::FieldByParamName(String& paramName, bool& old, Integer& fieldNo, bool& master) {
  String name = paramName;
  old = StartsWithText(name, 0, u"OLD_");
  if (old) name = name.substr(4);
  TDataSet* masterDataSet = FDataSet->GetMasterSource() ? FDataSet->GetMasterSource()->GetDataSet() : nullptr;
  // "MAS_" counts as a prefix only while an active master dataset exists; otherwise it stays part
  // of the name. It is looked for after "OLD_", so "OLD_MAS_ID" works and "MAS_OLD_ID" looks for a
  // field "OLD_ID" in the master.
  master = masterDataSet && masterDataSet->GetActive() && StartsWithText(name, 0, u"MAS_");
  if (master) name = name.substr(4);
  TDataSet* search = master ? masterDataSet : FDataSet;
  TField* result = nullptr;
  if (old || master) {
    // A field really called "OLD_PRICE" wins over the old value of "PRICE", so the full name is
    // tried first and both flags are cleared when it is found.
    result = search->FindField(paramName);
    if (result) {
      old = false;
      master = false;
    } else {
      paramName = name;
    }
  }
  if (result) {
    fieldNo = -1;
    return result;
  }
  Integer number = 0;
  // "OLD_3" arrives here as "3" and means field number 3. If no field has that number, fieldNo
  // keeps it, and WriteUQParams can still find the column's descriptor by it.
  if (!paramName.empty() && paramName[0] >= u'0' && paramName[0] <= u'9' && TryStrToInt(paramName, number)) {
    fieldNo = number;
    result = search->FieldByNumber(number);
  } else {
    fieldNo = -1;
  }
  if (!result) result = search->FindField(paramName);
  return result;
}

void TKyDataSetUpdater::AssignParamFromField(TKyParam* param, TField* field, bool old, bool master) {
  // An output or result parameter needs only its type; the server supplies the value.
  if (UseParamType(param) && (param->GetParamType() == ptOutput || param->GetParamType() == ptResult)) {
    param->SetDataType(field->GetDataType());
    param->Clear();
    return;
  }
  // Master values come from the field itself, since the descriptors looked up below are those of
  // the detail dataset.
  if (master) {
    param->AssignFieldValue(field, old ? field->GetOldValue() : field->GetNewValue());
    return;
  }
  // The number is tried first; a field without one, or whose number gives no descriptor, is
  // matched by name in the record set.
  TFieldDesc* desc = field->GetFieldNo() > 0 ? FDataSet->GetFieldDesc(field->GetFieldNo()) : nullptr;
  if (!desc && GetIRecordSet()) desc = GetIRecordSet()->FindField(field->GetFieldName());
  if (!desc) DatabaseErrorFmt(SNoCorrespondParam, {param->GetName()});
  if (FParamTypesHeld)
    FDataSet->AssignFieldValueOnly(param, desc, old);
  else
    FDataSet->AssignFieldValue(param, desc, old);
}

// Fills the parameters of the statement about to run. Each one is resolved by its position in
// FParamsInfo where that applies, otherwise by name, and its value comes from a field, a column
// descriptor or the dataset's own parameter.
void TKyDataSetUpdater::WriteUQParams(TStatementTypes statementTypes) {
  const bool batch = BatchUpdate();
  TKyParams* componentParams = UQParams();
  TKyParams* params = componentParams;
  Integer offset = 0;
  if (batch) {
    if (!FBatchParams) FBatchParams = FDataSet->GetCommand()->CreateParamsObject(nullptr);
    // Earlier statements' parameters stay in front and are not touched. With three parameters per
    // statement, the second starts at offset 3, and its parameters 3 to 5 map to occurrences 0 to
    // 2.
    offset = FBatchParams->GetCount();
    for (Integer i = 0; i < componentParams->GetCount(); ++i) {
      TKyParam* source = componentParams->GetItems(i);
      FBatchParams->CreateParam(source->GetDataType(), source->GetName(), source->GetParamType());
    }
    params = FBatchParams;
  }
  const bool refresh = statementTypes.Contains(stRefresh);
  const bool quick = statementTypes.Contains(stRefreshQuick) || statementTypes.Contains(stRefreshCheckDeleted);
  const bool refreshKind = refresh || quick;
  const bool inserting = FDataSet->GetState() == dsInsert && !FDataSet->GetInDeferredPost();
  const Integer occurrences = FParamsInfo->GetCount();
  for (Integer i = offset; i < params->GetCount(); ++i) {
    TKyParam* param = params->GetItems(i);
    TField* field = nullptr;
    Integer fieldNo = -1;
    bool old = false, master = false;
    String name;
    TFieldDesc* occurrenceDesc = nullptr;
    Integer index = i;
    // In a refresh the generator's occurrences belong to the last parameters. With 5 parameters
    // and 2 occurrences, the first three get indexes -3 to -1 and are resolved by name, while the
    // last two get 0 and 1.
    if (batch)
      index = i - offset;
    else if (refresh && occurrences > 0)
      index = i - (params->GetCount() - occurrences);
    const bool byOccurrence = occurrences > 0 && !quick && index < occurrences && (index >= 0 || !refresh);
    if (byOccurrence) {
      TKyParamInfo* info = FParamsInfo->GetItem(index);
      old = info->Old;
      occurrenceDesc = info->FieldDesc;
      field = info->FieldDesc ? FDataSet->GetField(info->FieldDesc) : nullptr;
    } else {
      name = FDataSet->GetSQLInfo()->UnQuote(param->GetName());
      if (batch) name = WithoutBatchPrefix(name);
      // False only when refreshing a dataset that has a master source, no master or detail fields,
      // and parameters of its own. A name matching one of those parameters is then not looked up
      // as a field, so the parameter's value is used below.
      const bool viaField = !FDataSet->GetMasterSource() || !FDataSet->GetMasterFields().empty() ||
                            !FDataSet->GetDetailFields().empty() || FDataSet->GetParamCount() == 0 ||
                            !refresh;
      if (viaField || !FDataSet->FindParam(name)) field = FieldByParamName(name, old, fieldNo, master);
    }
    // A row being inserted has no old values, so its current ones are taken; a deferred post does
    // use the old ones.
    const bool takeOld = old && (!inserting || FDataSet->GetInDeferredPost());
    if (field) {
      AssignParamFromField(param, field, takeOld, master);
    } else {
      PL_ASSERT(byOccurrence || batch || !name.empty() || fieldNo != -1);
      TNxRecordSet* recordSet = GetIRecordSet();
      TFieldDesc* desc = nullptr;
      if (fieldNo != -1)
        desc = FDataSet->GetFieldDesc(fieldNo);
      else if (!name.empty() && recordSet)
        desc = recordSet->FindField(name);
      // A column shown through fields of its parts (an array's elements) has no field of its
      // own: its occurrence names the descriptor.
      if (!desc) desc = occurrenceDesc;
      TKyParam* own = name.empty() ? nullptr : FDataSet->FindParam(name);
      // The order of these cases matters: an object column is assigned from its current value even
      // where the old one was asked for, and in a refresh the dataset's own parameter goes before
      // a column of the same name.
      if (desc && IsObjectType(desc->GetDataType())) {
        FDataSet->AssignFieldValue(param, desc, false);
      } else if (own && (refreshKind || own->GetParamType() == ptResult)) {
        param->Assign(own);
      } else if (desc) {
        FDataSet->AssignFieldValue(param, desc, takeOld);
      } else if (!FDataSet->AssignedBeforeUpdateExecute()) {
        // The type is settled before the test, because an output or result parameter may lack a
        // source. For others that is an error, unless a before-execute handler is assigned that
        // can still supply the value.
        if (!UseParamType(param)) SetDefaultParamType(param);
        if (param->GetParamType() != ptOutput && param->GetParamType() != ptResult)
          DatabaseErrorFmt(SNoCorrespondParam, {param->GetName()});
      }
    }
    if (!UseParamType(param)) SetDefaultParamType(param);
  }
  // A quick refresh reads the rows of the master's current record.
  TDataSet* masterDataSet = FDataSet->GetMasterSource() ? FDataSet->GetMasterSource()->GetDataSet() : nullptr;
  if (quick && masterDataSet && masterDataSet->GetActive() && !FDataSet->GetOptions()->GetLocalMasterDetail())
    FDataSet->SetMasterParams(componentParams, nullptr);
}
