// The published settings of the edition's query, table and stored-procedure datasets, in the
// order their form files list them.
#include "MorAccessSteps.h"

namespace {

// The update statement of one type as a published property.
template <class D, TStatementType Type>
void UpdateSQLProp(TPublishedOf<D>& p, const char16_t* name) {
  p.Prop(name, [](D* d) { return d->GetUpdateSQLIndex(Type); },
         [](D* d, TStrings* value) { d->SetUpdateSQLIndex(Type, value); });
}

// SQLInsert, SQLDelete, SQLUpdate, SQLRefresh, SQLLock and SQLRecCount.
template <class D>
void UpdateSQLProps(TPublishedOf<D>& p) {
  UpdateSQLProp<D, stInsert>(p, u"SQLInsert");
  UpdateSQLProp<D, stDelete>(p, u"SQLDelete");
  UpdateSQLProp<D, stUpdate>(p, u"SQLUpdate");
  UpdateSQLProp<D, stRefresh>(p, u"SQLRefresh");
  UpdateSQLProp<D, stLock>(p, u"SQLLock");
  UpdateSQLProp<D, stRecCount>(p, u"SQLRecCount");
}

// The settings every edition dataset publishes beyond the core's, with the events of applying
// cached updates.
template <class D>
void DataSetProps(TPublishedOf<D>& p) {
  p.Prop(u"LocalUpdate", &D::GetLocalUpdate, &D::SetLocalUpdate).Default(false);
  p.Prop(u"FetchAll", [](D* d) { return d->GetFetchAll(); }, [](D* d, bool v) { d->SetFetchAll(v); }).Default(false);
  p.Prop(u"CachedUpdates", &D::GetCachedUpdates, &D::SetCachedUpdates).Default(false);
  p.Prop(u"LocalConstraints", &D::GetLocalConstraints, &D::SetLocalConstraints).Default(true);
  p.Prop(u"OnUpdateError", &D::GetOnUpdateError, &D::SetOnUpdateError);
  p.Prop(u"OnUpdateRecord", &D::GetOnUpdateRecord, &D::SetOnUpdateRecord);
  p.Prop(u"UpdateObject", &D::GetUpdateObject, &D::SetUpdateObject);
  p.Prop(u"Active", &D::GetActive, &D::SetActive).Default(false);
}

// The events around executing the statement and the update statements.
template <class D>
void ExecuteEvents(TPublishedOf<D>& p) {
  p.Prop(u"BeforeExecute", &D::GetBeforeExecute, &D::SetBeforeExecute);
  p.Prop(u"AfterExecute", &D::GetAfterExecute, &D::SetAfterExecute);
  p.Prop(u"BeforeUpdateExecute", &D::GetBeforeUpdateExecute, &D::SetBeforeUpdateExecute);
  p.Prop(u"AfterUpdateExecute", &D::GetAfterUpdateExecute, &D::SetAfterUpdateExecute);
}

// The framework's dataset events, with those around a refresh.
template <class D>
void FrameworkEvents(TPublishedOf<D>& p) {
  memds_published::DataSetEvents(p, true);
}

// The key generator's settings of the query and the table.
template <class D>
void GeneratorProps(TPublishedOf<D>& p) {
  p.Prop(u"KeyGenerator", &D::GetKeyGenerator, &D::SetKeyGenerator);
  p.Prop(u"GeneratorMode", &D::GetGeneratorMode, &D::SetGeneratorMode).Default(gmPost);
  p.Prop(u"GeneratorStep", &D::GetGeneratorStep, &D::SetGeneratorStep).Default(1);
}

// The master/detail link of the query and the table.
template <class D>
void MasterProps(TPublishedOf<D>& p) {
  p.Prop(u"MasterFields", &D::GetMasterFields, &D::SetMasterFields);
  p.Prop(u"DetailFields", &D::GetDetailFields, &D::SetDetailFields);
  p.Prop(u"MasterSource", &D::GetMasterSource, &D::SetMasterSource);
}

}  // namespace

void TMorQuery::DeclarePublished(TPublishedOf<TMorQuery>& p) {
  using Q = TMorQuery;
  GeneratorProps(p);
  UpdateSQLProps(p);
  DataSetProps(p);
  MasterProps(p);
  ExecuteEvents(p);
  p.Prop(u"ParamCheck", &Q::GetParamCheck, &Q::SetParamCheck).Default(true);
  // The parameters and macros are written as "ParamData" and "MacroData".
  p.Prop(u"Params", [](Q* q) { return q->GetParams(); }, nullptr).Stored(false);
  p.Prop(u"Macros", [](Q* q) { return q->GetMacros(); }, nullptr).Stored(false);
  p.Prop(u"ObjectView", &Q::GetObjectView, &Q::SetObjectView).Default(false);
  p.Prop(u"AutoCalcFields", &Q::GetAutoCalcFields, &Q::SetAutoCalcFields).Default(true);
  p.Prop(u"Constraints", &Q::GetConstraints, &Q::SetConstraints).Stored(&Q::IsConstraintsStored);
  p.Prop(u"FieldOptions", &Q::GetFieldOptions, &Q::SetFieldOptions);
  mor_access::FilterProps(p);
  p.Prop(u"BeforeFetch", &Q::GetBeforeFetch, &Q::SetBeforeFetch);
  p.Prop(u"AfterFetch", &Q::GetAfterFetch, &Q::SetAfterFetch);
  p.Prop(u"OnGetBlobData", &Q::GetOnGetBlobData, &Q::SetOnGetBlobData);
  p.Order({u"UpdatingTable", u"KeyFields", u"KeyGenerator", u"GeneratorMode", u"GeneratorStep", u"DMLRefresh",
           u"SQLInsert", u"SQLDelete", u"SQLUpdate", u"SQLRefresh", u"SQLLock", u"SQLRecCount", u"LocalUpdate",
           u"DataTypeMap", u"Encryption", u"SmartFetch", u"Connection", u"ParamCheck", u"Transaction",
           u"UpdateTransaction", u"SQL", u"MasterFields", u"DetailFields", u"MasterSource", u"Debug", u"Macros",
           u"Params", u"FetchRows", u"FetchAll", u"ReadOnly", u"UniDirectional", u"CachedUpdates", u"AutoCommit",
           u"FilterSQL", u"LockMode", u"RefreshOptions", u"Options", u"LocalConstraints", u"ObjectView",
           u"BeforeExecute", u"AfterExecute", u"BeforeUpdateExecute", u"AfterUpdateExecute", u"OnUpdateError",
           u"OnUpdateRecord", u"UpdateObject", u"Active", u"AutoCalcFields", u"Constraints", u"FieldOptions",
           u"Filtered", u"Filter", u"FilterOptions", u"IndexFieldNames"});
  FrameworkEvents(p);
  p.Order({u"BeforeFetch", u"AfterFetch", u"CheckMode", u"OnGetBlobData"});
}

void TMorTable::DeclarePublished(TPublishedOf<TMorTable>& p) {
  using T = TMorTable;
  p.Prop(u"TableName", &T::GetTableName, &T::SetTableName);
  p.Prop(u"OrderFields", &T::GetOrderFields, &T::SetOrderFields);
  GeneratorProps(p);
  DataSetProps(p);
  MasterProps(p);
  // The SELECT is generated from the table name.
  p.Hide({u"SQL", u"UpdatingTable"});
  p.Order({u"TableName", u"OrderFields", u"MasterFields", u"DetailFields", u"MasterSource", u"ReadOnly", u"KeyFields",
           u"KeyGenerator", u"GeneratorMode", u"GeneratorStep", u"DMLRefresh", u"LocalUpdate", u"DataTypeMap",
           u"Encryption", u"SmartFetch", u"Connection", u"Transaction", u"UpdateTransaction", u"FilterSQL", u"Debug",
           u"FetchRows", u"FetchAll", u"UniDirectional", u"CachedUpdates", u"AutoCommit", u"LockMode",
           u"RefreshOptions", u"Options", u"LocalConstraints", u"OnUpdateError", u"OnUpdateRecord", u"UpdateObject",
           u"Active"});
  FrameworkEvents(p);
  p.Order({u"CheckMode"});
}

void TMorStoredProc::DeclarePublished(TPublishedOf<TMorStoredProc>& p) {
  using S = TMorStoredProc;
  p.Prop(u"StoredProcName", &S::GetStoredProcName, &S::SetStoredProcName);
  UpdateSQLProps(p);
  DataSetProps(p);
  ExecuteEvents(p);
  p.Prop(u"ParamCheck", &S::GetParamCheck, &S::SetParamCheck).Stored(false);
  p.Prop(u"Params", [](S* s) { return s->GetParams(); }, nullptr).Stored(false);
  // The call is made from the procedure's name and answers no key or record-count settings.
  p.Hide({u"KeyFields", u"DMLRefresh", u"CheckMode", u"FilterSQL", u"UpdatingTable"});
  p.Order({u"StoredProcName", u"SQLInsert", u"SQLDelete", u"SQLUpdate", u"SQLRefresh", u"SQLLock", u"SQLRecCount",
           u"LocalUpdate", u"DataTypeMap", u"Encryption", u"SmartFetch", u"Connection", u"Transaction",
           u"UpdateTransaction", u"ParamCheck", u"SQL", u"Debug", u"Params", u"FetchRows", u"FetchAll", u"ReadOnly",
           u"UniDirectional", u"CachedUpdates", u"AutoCommit", u"LockMode", u"RefreshOptions", u"Options",
           u"LocalConstraints", u"BeforeExecute", u"AfterExecute", u"BeforeUpdateExecute", u"AfterUpdateExecute",
           u"OnUpdateError", u"OnUpdateRecord", u"UpdateObject", u"Active"});
  FrameworkEvents(p);
}
