// The dataset's option objects: behaviour switches and smart fetch settings.
#include "KyAccess.h"

PL_ENUM_INFO(TCompressBlobMode, cbNone, cbClient, cbServer, cbClientServer)
PL_ENUM_INFO(TFieldOrigins, foNone, foField, foTableAndField, foTableAliasAndField)

// ---------------------------------------------------------------------------------------------
// TKyDataSetOptions

void TKyDataSetOptions::DeclarePublished(TPublishedOf<TKyDataSetOptions>& p) {
  using O = TKyDataSetOptions;
  p.Prop(u"SetFieldsReadOnly", &O::GetSetFieldsReadOnly, &O::SetSetFieldsReadOnly).Default(true);
  p.Prop(u"RequiredFields", &O::GetRequiredFields, &O::SetRequiredFields).Default(true);
  p.Prop(u"StrictUpdate", &O::FStrictUpdate, &O::FStrictUpdate).Default(true);
  p.Prop(u"NumberRange", &O::GetNumberRange, &O::SetNumberRange).Default(false);
  p.Prop(u"QueryRecCount", &O::FQueryRecCount, &O::FQueryRecCount).Default(false);
  p.Prop(u"AutoPrepare", &O::GetAutoPrepare, &O::SetAutoPrepare).Default(false);
  p.Prop(u"ReturnParams", &O::FReturnParams, &O::FReturnParams).Default(false);
  p.Prop(u"TrimFixedChar", &O::GetTrimFixedChar, &O::SetTrimFixedChar).Default(true);
  p.Prop(u"SetEmptyStrToNull", &O::GetSetEmptyStrToNull, &O::SetSetEmptyStrToNull).Default(false);
  p.Prop(u"LongStrings", &O::GetLongStrings, &O::SetLongStrings).Default(true);
  p.Prop(u"RemoveOnRefresh", &O::FRemoveOnRefresh, &O::FRemoveOnRefresh).Default(true);
  p.Prop(u"FlatBuffers", &O::GetFlatBuffers, &O::SetFlatBuffers).Default(false);
  p.Prop(u"QuoteNames", &O::GetQuoteNames, &O::SetQuoteNames).Default(false);
  p.Prop(u"DetailDelay", &O::GetDetailDelay, &O::SetDetailDelay).Default(0);
  p.Prop(u"CompressBlobMode", &O::GetCompressBlobMode, &O::SetCompressBlobMode).Default(cbNone);
  p.Prop(u"FullRefresh", &O::GetFullRefresh, &O::SetFullRefresh).Default(false);
  p.Prop(u"LocalMasterDetail", &O::GetLocalMasterDetail, &O::SetLocalMasterDetail).Default(false);
  p.Prop(u"CacheCalcFields", &O::GetCacheCalcFields, &O::SetCacheCalcFields).Default(false);
  p.Prop(u"FieldOrigins", &O::GetFieldOrigins, &O::SetFieldOrigins).Default(foNone);
  p.Prop(u"DefaultValues", &O::GetDefaultValues, &O::SetDefaultValues).Default(false);
  p.Prop(u"UpdateAllFields", &O::FUpdateAllFields, &O::FUpdateAllFields).Default(false);
  p.Prop(u"PrepareUpdateSQL", &O::FPrepareUpdateSQL, &O::FPrepareUpdateSQL).Default(false);
  p.Prop(u"MasterFieldsNullable", &O::GetMasterFieldsNullable, &O::SetMasterFieldsNullable).Default(false);
  p.Prop(u"InsertAllSetFields", &O::GetInsertAllSetFields, &O::SetInsertAllSetFields).Default(false);
}

TKyDataSetOptions::TKyDataSetOptions(TCustomKyDataSet* owner) : FOwner(owner) {
  SetSetFieldsReadOnly(true);
  SetRequiredFields(true);
  FStrictUpdate = true;
  SetTrimFixedChar(true);
  SetLongStrings(true);
  SetFlatBuffers(false);
  FRemoveOnRefresh = true;
  FUpdateBatchSize = 1;
  SetMasterFieldsNullable(false);
  SetFieldOrigins(foNone);
}

void TKyDataSetOptions::Push(Integer prop, const Variant& value) {
  if (FOwner && FOwner->FIRecordSet) FOwner->FIRecordSet->SetProp(prop, value);
}

void TKyDataSetOptions::PushCommand(Integer prop, const Variant& value) {
  if (FOwner && FOwner->FICommand) FOwner->FICommand->SetProp(prop, value);
}

void TKyDataSetOptions::CheckInactive() {
  if (FOwner) FOwner->CheckInactive();
}

void TKyDataSetOptions::PushTo(TNxRecordSet* recordSet) {
  recordSet->SetProp(piLongStrings, FLongStrings);
  recordSet->SetProp(piFlatBuffers, FFlatBuffers);
  recordSet->SetTrimFixedChar(FTrimFixedChar);
  recordSet->SetTrimVarChar(FTrimVarChar);
  recordSet->SetSetEmptyStrToNull(FSetEmptyStrToNull);
  if (TNxCommand* command = recordSet->GetCommand()) command->SetProp(piQuoteNames, FQuoteNames);
  recordSet->SetProp(piCompressBlobMode, static_cast<Integer>(FCompressBlobMode));
  recordSet->SetProp(piDefaultValues, FDefaultValues);
  recordSet->SetProp(piFieldOrigins, static_cast<Integer>(FFieldOrigins));
  recordSet->SetProp(piFullRefresh, FFullRefresh);
  recordSet->SetProp(piSetFieldsReadOnly, FSetFieldsReadOnly);
  recordSet->SetProp(piExtendedFieldsInfo, FExtendedFieldsInfo);
  recordSet->SetProp(piInsertAllSetFields, FInsertAllSetFields);
  if (TNxCommand* command = recordSet->GetCommand()) {
    command->SetProp(piEnableBCD, FEnableBCD);
    command->SetProp(piEnableFMTBCD, FEnableFMTBCD);
  }
}

void TKyDataSetOptions::SetSetFieldsReadOnly(bool value) {
  if (value == FSetFieldsReadOnly) return;
  FSetFieldsReadOnly = value;
  Push(piSetFieldsReadOnly, value);
}

void TKyDataSetOptions::SetRequiredFields(bool value) {
  if (value == FRequiredFields) return;
  FRequiredFields = value;
  if (!FOwner) return;
  FOwner->SetLocalConstraints(value);
  FOwner->GetFieldDefs()->SetUpdated(false);
  if (FOwner->GetActive()) FOwner->GetFieldDefs()->Update();
}

void TKyDataSetOptions::SetNumberRange(bool value) {
  FNumberRange = value;
  if (FOwner) FOwner->TMemDataSet::SetNumberRange(value);
}

void TKyDataSetOptions::SetAutoPrepare(bool value) {
  if (value == FAutoPrepare) return;
  if (FOwner) FOwner->UnPrepare();
  FAutoPrepare = value;
}

void TKyDataSetOptions::SetTrimFixedChar(bool value) {
  FTrimFixedChar = value;
  if (FOwner && FOwner->GetData()) FOwner->GetData()->SetTrimFixedChar(value);
}

void TKyDataSetOptions::SetTrimVarChar(bool value) {
  FTrimVarChar = value;
  if (FOwner && FOwner->GetData()) FOwner->GetData()->SetTrimVarChar(value);
}

void TKyDataSetOptions::SetSetEmptyStrToNull(bool value) {
  FSetEmptyStrToNull = value;
  if (FOwner && FOwner->GetData()) FOwner->GetData()->SetSetEmptyStrToNull(value);
}

void TKyDataSetOptions::SetLongStrings(bool value) {
  CheckInactive();
  FLongStrings = value;
  Push(piLongStrings, value);
  if (FOwner) FOwner->GetFieldDefs()->SetUpdated(false);
}

void TKyDataSetOptions::SetFlatBuffers(bool value) {
  CheckInactive();
  FFlatBuffers = value;
  Push(piFlatBuffers, value);
}

void TKyDataSetOptions::SetQuoteNames(bool value) {
  if (value == FQuoteNames) return;
  FQuoteNames = value;
  if (!FOwner || !FOwner->FICommand) return;
  PushCommand(piQuoteNames, value);
  // The SQL may name fields that are now quoted: the statement is built again.
  FOwner->MDPropertiesChanged();
}

Integer TKyDataSetOptions::GetDetailDelay() const { return FOwner ? FOwner->GetDetailDelay() : 0; }

void TKyDataSetOptions::SetDetailDelay(Integer value) {
  if (FOwner) FOwner->TMemDataSet::SetDetailDelay(value);
}

void TKyDataSetOptions::SetCompressBlobMode(TCompressBlobMode value) {
  if (value == FCompressBlobMode) return;
  CheckInactive();
  FCompressBlobMode = value;
  Push(piCompressBlobMode, static_cast<Integer>(value));
  if (FOwner) FOwner->GetFieldDefs()->SetUpdated(false);
}

void TKyDataSetOptions::SetLocalMasterDetail(bool value) {
  if (value == FLocalMasterDetail) return;
  CheckInactive();
  FLocalMasterDetail = value;
  if (!FOwner) return;
  FOwner->SetLocalDetailFilter();
  if (value) FOwner->AssembleSQL();
}

bool TKyDataSetOptions::GetCacheCalcFields() const { return FOwner && FOwner->GetCacheCalcFields(); }

void TKyDataSetOptions::SetCacheCalcFields(bool value) {
  if (value == GetCacheCalcFields()) return;
  CheckInactive();
  if (FOwner) FOwner->TMemDataSet::SetCacheCalcFields(value);
}

void TKyDataSetOptions::SetFieldOrigins(TFieldOrigins value) {
  if (value == FFieldOrigins) return;
  CheckInactive();
  FFieldOrigins = value;
  Push(piFieldOrigins, static_cast<Integer>(value));
}

void TKyDataSetOptions::SetFieldsOrigin(bool value) {
  if (!value) {
    FFieldOrigins = foNone;
  } else if (FFieldOrigins == foNone) {
    FFieldOrigins = foTableAndField;
  }
}

void TKyDataSetOptions::SetDefaultValues(bool value) {
  if (value == FDefaultValues) return;
  CheckInactive();
  FDefaultValues = value;
  Push(piDefaultValues, value);
}

void TKyDataSetOptions::SetMasterFieldsNullable(bool value) {
  if (value == FMasterFieldsNullable) return;
  FMasterFieldsNullable = value;
  if (!FOwner) return;
  FOwner->MDLinksRefreshed(nullptr);
  // The link condition changes with it: the statement is assembled again, so that an open runs
  // what GetFinalSQL shows.
  if (!FOwner->GetComponentState().Contains(csLoading) && FOwner->IsConnectedToMaster() &&
      !GetLocalMasterDetail())
    FOwner->MDPropertiesChanged();
}

void TKyDataSetOptions::SetInsertAllSetFields(bool value) {
  if (value == FInsertAllSetFields) return;
  CheckInactive();
  FInsertAllSetFields = value;
  Push(piInsertAllSetFields, value);
}

void TKyDataSetOptions::SetFullRefresh(bool value) {
  if (value == FFullRefresh) return;
  FFullRefresh = value;
  Push(piFullRefresh, value);
}

void TKyDataSetOptions::SetExtendedFieldsInfo(bool value) {
  if (value == FExtendedFieldsInfo) return;
  CheckInactive();
  FExtendedFieldsInfo = value;
  Push(piExtendedFieldsInfo, value);
}

void TKyDataSetOptions::SetEnableBCD(bool value) {
  if (value == FEnableBCD) return;
  CheckInactive();
  FEnableBCD = value;
  PushCommand(piEnableBCD, value);
}

void TKyDataSetOptions::SetEnableFMTBCD(bool value) {
  if (value == FEnableFMTBCD) return;
  CheckInactive();
  FEnableFMTBCD = value;
  PushCommand(piEnableFMTBCD, value);
}

void TKyDataSetOptions::AssignTo(TPersistent* dest) {
  auto* d = dynamic_cast<TKyDataSetOptions*>(dest);
  if (!d) return TPersistent::AssignTo(dest);
  d->SetSetFieldsReadOnly(FSetFieldsReadOnly);
  d->SetRequiredFields(FRequiredFields);
  d->FStrictUpdate = FStrictUpdate;
  d->SetNumberRange(FNumberRange);
  d->FQueryRecCount = FQueryRecCount;
  d->SetAutoPrepare(FAutoPrepare);
  d->FReturnParams = FReturnParams;
  d->SetTrimFixedChar(FTrimFixedChar);
  d->SetLongStrings(FLongStrings);
  d->SetFlatBuffers(FFlatBuffers);
  d->FRemoveOnRefresh = FRemoveOnRefresh;
  d->SetQuoteNames(FQuoteNames);
  d->SetDetailDelay(GetDetailDelay());
  d->SetCompressBlobMode(FCompressBlobMode);
  d->SetLocalMasterDetail(FLocalMasterDetail);
  d->SetCacheCalcFields(GetCacheCalcFields());
  d->SetFieldOrigins(FFieldOrigins);
  d->SetDefaultValues(FDefaultValues);
  d->FUpdateBatchSize = FUpdateBatchSize;
  d->FUpdateAllFields = FUpdateAllFields;
  d->SetFullRefresh(FFullRefresh);
  d->SetTrimVarChar(FTrimVarChar);
  d->SetSetEmptyStrToNull(FSetEmptyStrToNull);
  d->FPrepareUpdateSQL = FPrepareUpdateSQL;
  d->SetExtendedFieldsInfo(FExtendedFieldsInfo);
  d->SetEnableBCD(FEnableBCD);
  d->SetEnableFMTBCD(FEnableFMTBCD);
  d->FMasterFieldsNullable = FMasterFieldsNullable;
  d->SetInsertAllSetFields(FInsertAllSetFields);
}

void TKyDataSetOptions::DefineProperties(TFiler* filer) {
  TPersistent::DefineProperties(filer);
  filer->DefineProperty(u"FieldsOrigin", TReaderProc::Bind(this, &TKyDataSetOptions::ReadFieldsOrigin), {}, false);
}

void TKyDataSetOptions::ReadFieldsOrigin(TReader* reader) {
  SetFieldOrigins(reader->ReadBoolean() ? foTableAndField : foNone);
}

// ---------------------------------------------------------------------------------------------
// TSmartFetchOptions

void TSmartFetchOptions::DeclarePublished(TPublishedOf<TSmartFetchOptions>& p) {
  using O = TSmartFetchOptions;
  p.Prop(u"Enabled", &O::GetEnabled, &O::SetEnabled).Default(false);
  p.Prop(u"LiveBlock", &O::GetLiveBlock, &O::SetLiveBlock).Default(true);
  p.Prop(u"PrefetchedFields", &O::GetPrefetchedFields, &O::SetPrefetchedFields);
  p.Prop(u"SQLGetKeyValues", &O::GetSQLGetKeyValues, &O::SetSQLGetKeyValues);
}

TSmartFetchOptions::TSmartFetchOptions(TCustomKyDataSet* owner)
    : FSQLGetKeyValues(new TStringList), FSQLGetDataValues(new TStringList), FOwner(owner) {}

TSmartFetchOptions::~TSmartFetchOptions() {
  delete FSQLGetKeyValues;
  delete FSQLGetDataValues;
}

void TSmartFetchOptions::CheckIndexFieldNames(bool liveBlock) {
  if (liveBlock && FOwner && !FOwner->GetIndexFieldNames().empty()) DatabaseError(SIndexFieldsWithLiveBlock, FOwner);
}

void TSmartFetchOptions::SetEnabled(bool value) {
  if (value == FEnabled) return;
  if (FOwner) FOwner->CheckInactive();
  if (value) CheckIndexFieldNames(FLiveBlock);
  FEnabled = value;
  if (FOwner && FOwner->FIRecordSet) FOwner->FIRecordSet->SetSmartFetchState(value ? sfMetaInfo : sfNone);
}

void TSmartFetchOptions::SetLiveBlock(bool value) {
  if (value == FLiveBlock) return;
  if (FOwner) FOwner->CheckInactive();
  CheckIndexFieldNames(value);
  FLiveBlock = value;
  if (FOwner && FOwner->FIRecordSet) FOwner->FIRecordSet->SetProp(piLiveBlockOnSmartFetch, value);
}

void TSmartFetchOptions::SetPrefetchedFields(const String& value) {
  if (value == FPrefetchedFields) return;
  if (FOwner) FOwner->CheckInactive();
  FPrefetchedFields = value;
  if (FOwner && FOwner->FIRecordSet) FOwner->FIRecordSet->SetProp(piPrefetchedFields, value);
}

void TSmartFetchOptions::AssignTo(TPersistent* dest) {
  auto* d = dynamic_cast<TSmartFetchOptions*>(dest);
  if (!d) return TPersistent::AssignTo(dest);
  d->SetEnabled(FEnabled);
  d->SetLiveBlock(FLiveBlock);
  d->SetPrefetchedFields(FPrefetchedFields);
  d->FSQLGetKeyValues->Assign(FSQLGetKeyValues);
  d->FSQLGetDataValues->Assign(FSQLGetDataValues);
}
