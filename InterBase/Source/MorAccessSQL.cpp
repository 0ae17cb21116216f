// The edition's SQL command, update SQL, metadata and data source components: the engine
// command they bind, the connection and transaction they fall back on, and their published
// properties.
#include "MorAccessSteps.h"

// ---- TMorSQL ----

void TMorSQL::DeclarePublished(TPublishedOf<TMorSQL>& p) {
  using S = TMorSQL;
  p.Prop(u"Connection", &S::GetConnection, &S::SetConnection);
  p.Prop(u"Transaction", &S::GetMorTransaction, &S::SetMorTransaction).Stored([](S* s) {
    return s->IsTransactionStored();
  });
  // The parameters and macros are written as "ParamData" and "MacroData".
  p.Prop(u"Params", &S::GetParams, nullptr).Stored(false);
  p.Prop(u"DescribeParams", &S::GetDescribeParams, &S::SetDescribeParams).Default(false);
  p.Prop(u"QueryRowsAffected", &S::GetQueryRowsAffected, &S::SetQueryRowsAffected).Default(true);
  p.Prop(u"ParamCheck", &S::GetParamCheck, &S::SetParamCheck).Default(true);
  p.Prop(u"SQL", &S::GetSQL, &S::SetSQL);
  p.Prop(u"Macros", &S::GetMacros, nullptr).Stored(false);
  p.Prop(u"AutoCommit", &S::GetAutoCommit, &S::SetAutoCommit).Default(false);
  p.Prop(u"Debug", &S::GetDebug, &S::SetDebug).Default(false);
  p.Prop(u"BeforeExecute", &S::GetBeforeExecute, &S::SetBeforeExecute);
  p.Prop(u"AfterExecute", &S::GetAfterExecute, &S::SetAfterExecute);
}

// The core's constructor makes its list before this class exists: the edition's list replaces
// it while it is still empty.
TMorSQL::TMorSQL(TComponent* owner) : TCustomKySQL(owner) {
  delete FParams;
  FParams = CreateParamsObject(this);
}

TKyParams* TMorSQL::CreateParamsObject(TPersistent* owner) { return new TMorParams(owner); }

// The core's destructor sees only its own UsedConnection; the default connection this class
// falls back on lets go of the component here.
TMorSQL::~TMorSQL() {
  // The base pointer: an owning connection may be down to its core part by now.
  if (TCustomKySQL::GetConnection() || GetDataSet()) return;
  if (TCustomKyConnection* connection = UsedConnection()) connection->UnRegisterClient(this);
}

void TMorSQL::CreateICommand() {
  TCustomKySQL::CreateICommand();
  if (!GetICommand()) SetICommand(new TGDSCommand);
}

void TMorSQL::SetICommand(TNxCommand* value) {
  FGDSCommand = value ? As<TGDSCommand>(value) : nullptr;
  TCustomKySQL::SetICommand(value);
  if (!value) return;
  value->SetProp(piDescribeParams, FDescribeParams);
  value->SetProp(piQueryRowsAffected, FQueryRowsAffected);
  // A dataset's record set fetches the rows itself; this component walks them with ExecuteNext.
  if (!GetDataSet()) FGDSCommand->SetSelectAsOutput(true);
}

TCustomKyConnection* TMorSQL::UsedConnection() {
  if (TCustomKyConnection* connection = TCustomKySQL::UsedConnection()) return connection;
  return UseDefConnection.load() ? DefConnection.load() : nullptr;
}

TMorTransaction* TMorSQL::GetTransaction() {
  if (TKyTransaction* transaction = TCustomKySQL::GetTransaction()) return dynamic_cast<TMorTransaction*>(transaction);
  TMorConnection* connection = GetConnection();
  return connection ? connection->GetDefaultTransaction() : nullptr;
}

void TMorSQL::AssignParam(TParamDesc* desc, TKyParam* param) {
  TCustomKySQL::AssignParam(desc, param);
  desc->SetPrecision(param->GetPrecision());
  desc->SetScale(param->GetNumericScale());
}

void TMorSQL::AssignParamDesc(TKyParam* param, TParamDesc* desc) {
  TCustomKySQL::AssignParamDesc(param, desc);
  param->SetNumericScale(desc->GetScale());
  param->SetPrecision(desc->GetPrecision());
}

bool TMorSQL::ExecuteNext() {
  CheckICommand();
  return FGDSCommand->ExecuteNext();
}

String TMorSQL::CommandText(Integer prop) const {
  if (!FGDSCommand) return String();
  Variant value;
  FGDSCommand->GetProp(prop, value);
  return VarIsEmpty(value) || VarIsNull(value) ? String() : value.AsString();
}

void TMorSQL::SetDescribeParams(bool value) {
  if (value == FDescribeParams) return;
  FDescribeParams = value;
  if (GetICommand()) GetICommand()->SetProp(piDescribeParams, value);
}

void TMorSQL::SetQueryRowsAffected(bool value) {
  if (value == FQueryRowsAffected) return;
  FQueryRowsAffected = value;
  if (GetICommand()) GetICommand()->SetProp(piQueryRowsAffected, value);
}

// ---- TMorUpdateSQL ----

void TMorUpdateSQL::DeclarePublished(TPublishedOf<TMorUpdateSQL>& p) {
  using U = TMorUpdateSQL;
  p.Prop(u"RefreshSQL", &U::GetRefreshSQL, &U::SetRefreshSQL);
  p.Prop(u"ModifySQL", &U::GetModifySQL, &U::SetModifySQL);
  p.Prop(u"InsertSQL", &U::GetInsertSQL, &U::SetInsertSQL);
  p.Prop(u"DeleteSQL", &U::GetDeleteSQL, &U::SetDeleteSQL);
  p.Prop(u"LockSQL", &U::GetLockSQL, &U::SetLockSQL);
  p.Prop(u"RefreshObject", &U::GetRefreshObject, &U::SetRefreshObject);
  p.Prop(u"ModifyObject", &U::GetModifyObject, &U::SetModifyObject);
  p.Prop(u"InsertObject", &U::GetInsertObject, &U::SetInsertObject);
  p.Prop(u"DeleteObject", &U::GetDeleteObject, &U::SetDeleteObject);
  p.Prop(u"LockObject", &U::GetLockObject, &U::SetLockObject);
}

TClassRef<TCustomKyDataSet> TMorUpdateSQL::DataSetClass() { return TClassRef<TCustomKyDataSet>::Of<TCustomMorDataSet>(); }

// ---- TMorMetaData ----

void TMorMetaData::DeclarePublished(TPublishedOf<TMorMetaData>& p) {
  using M = TMorMetaData;
  p.Prop(u"Active", &M::GetActive, &M::SetActive).Default(false);
  mor_access::FilterProps(p);
  p.Prop(u"BeforeOpen", &M::GetBeforeOpen, &M::SetBeforeOpen);
  p.Prop(u"AfterOpen", &M::GetAfterOpen, &M::SetAfterOpen);
  p.Prop(u"BeforeClose", &M::GetBeforeClose, &M::SetBeforeClose);
  p.Prop(u"AfterClose", &M::GetAfterClose, &M::SetAfterClose);
  p.Prop(u"BeforeScroll", &M::GetBeforeScroll, &M::SetBeforeScroll);
  p.Prop(u"AfterScroll", &M::GetAfterScroll, &M::SetAfterScroll);
  p.Prop(u"OnFilterRecord", &M::GetOnFilterRecord, &M::SetOnFilterRecord);
  p.Prop(u"MetaDataKind", &M::GetMetaDataKind, &M::SetMetaDataKind);
  p.Prop(u"Restrictions", [](M* m) { return m->GetRestrictions(); }, &M::SetRestrictions);
  p.Prop(u"Connection", &M::GetConnection, &M::SetConnection);
  p.Prop(u"Transaction", &M::GetMorTransaction, &M::SetMorTransaction).Stored([](M* m) {
    return m->IsTransactionStored();
  });
}

TMorTransaction* TMorMetaData::GetTransaction() const {
  if (TKyTransaction* transaction = TKyMetaData::GetTransaction()) return dynamic_cast<TMorTransaction*>(transaction);
  TMorConnection* connection = GetConnection();
  return connection ? connection->GetDefaultTransaction() : nullptr;
}

void TMorMetaData::SetTransaction(TKyTransaction* value) {
  TKyTransaction* used = GetTransaction();
  if (value != used && used) Close();
  TKyMetaData::SetTransaction(value);
}

// ---- The connection's factories ----

TCustomKySQL* TMorConnection::CreateSQL() {
  auto* sql = new TMorSQL(nullptr);
  sql->SetConnection(this);
  sql->SetTransaction(GetDefaultTransaction());
  return sql;
}

TKyMetaData* TMorConnection::CreateMetaData() {
  auto* metaData = new TMorMetaData(nullptr);
  metaData->SetConnection(this);
  metaData->SetTransaction(GetDefaultTransaction());
  return metaData;
}
