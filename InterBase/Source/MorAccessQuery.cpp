// The published settings of the edition's query, table and stored-procedure datasets.
#include "MorAccess.h"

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

// The settings every edition dataset publishes beyond the core's.
template <class D>
void DataSetProps(TPublishedOf<D>& p) {
  p.Prop(u"LocalUpdate", &D::GetLocalUpdate, &D::SetLocalUpdate).Default(false);
  p.Prop(u"FetchAll", [](D* d) { return d->GetFetchAll(); }, [](D* d, bool v) { d->SetFetchAll(v); }).Default(false);
  p.Prop(u"CachedUpdates", &D::GetCachedUpdates, &D::SetCachedUpdates).Default(false);
  p.Prop(u"LocalConstraints", &D::GetLocalConstraints, &D::SetLocalConstraints).Default(true);
  p.Prop(u"UpdateObject", &D::GetUpdateObject, &D::SetUpdateObject);
  p.Prop(u"Active", &D::GetActive, &D::SetActive).Default(false);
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
  p.Prop(u"ParamCheck", &Q::GetParamCheck, &Q::SetParamCheck).Default(true);
  // The parameters and macros are written as "ParamData" and "MacroData".
  p.Prop(u"Params", [](Q* q) { return q->GetParams(); }, nullptr).Stored(false);
  p.Prop(u"Macros", [](Q* q) { return q->GetMacros(); }, nullptr).Stored(false);
  p.Prop(u"OnGetBlobData", &Q::GetOnGetBlobData, &Q::SetOnGetBlobData);
}

void TMorTable::DeclarePublished(TPublishedOf<TMorTable>& p) {
  using T = TMorTable;
  p.Prop(u"TableName", &T::GetTableName, &T::SetTableName);
  p.Prop(u"OrderFields", &T::GetOrderFields, &T::SetOrderFields);
  GeneratorProps(p);
  DataSetProps(p);
  MasterProps(p);
  // The SELECT is generated from the table name.
  p.Prop(u"SQL", [](T* t) { return t->GetSQL(); }, nullptr).Stored(false);
}

void TMorStoredProc::DeclarePublished(TPublishedOf<TMorStoredProc>& p) {
  using S = TMorStoredProc;
  p.Prop(u"StoredProcName", &S::GetStoredProcName, &S::SetStoredProcName);
  UpdateSQLProps(p);
  DataSetProps(p);
  p.Prop(u"ParamCheck", &S::GetParamCheck, &S::SetParamCheck).Stored(false);
  p.Prop(u"Params", [](S* s) { return s->GetParams(); }, nullptr).Stored(false);
}
