// The edition's dataset options, its dataset service and updater.
#include "MorAccess.h"

// ---- Options ----

void TMorDataSetOptions::DeclarePublished(TPublishedOf<TMorDataSetOptions>& p) {
  using O = TMorDataSetOptions;
  p.Prop(u"AutoClose", &O::GetAutoClose, &O::SetAutoClose).Default(false);
  p.Prop(u"FieldsAsString", &O::GetFieldsAsString, &O::SetFieldsAsString).Default(false);
  p.Prop(u"DeferredBlobRead", &O::GetDeferredBlobRead, &O::SetDeferredBlobRead).Default(false);
  p.Prop(u"CacheBlobs", &O::GetCacheBlobs, &O::SetCacheBlobs).Default(true);
  p.Prop(u"StreamedBlobs", &O::GetStreamedBlobs, &O::SetStreamedBlobs).Default(false);
  p.Prop(u"ComplexArrayFields", &O::GetComplexArrayFields, &O::SetComplexArrayFields).Default(true);
  p.Prop(u"DeferredArrayRead", &O::GetDeferredArrayRead, &O::SetDeferredArrayRead).Default(true);
  p.Prop(u"CacheArrays", &O::GetCacheArrays, &O::SetCacheArrays).Default(true);
  p.Prop(u"BooleanDomainFields", &O::GetBooleanDomainFields, &O::SetBooleanDomainFields).Default(false);
  p.Prop(u"DescribeParams", &O::GetDescribeParams, &O::SetDescribeParams).Default(false);
  p.Prop(u"SetDomainNames", &O::GetSetDomainNames, &O::SetSetDomainNames).Default(false);
  p.Prop(u"QueryRowsAffected", &O::GetQueryRowsAffected, &O::SetQueryRowsAffected).Default(true);
  p.Prop(u"ExtendedFieldsInfo", &O::GetExtendedFieldsInfo, &O::SetExtendedFieldsInfo).Default(true);
}

TMorDataSetOptions::TMorDataSetOptions(TCustomMorDataSet* owner) : TKyDataSetOptions(owner) {
  SetCacheBlobs(true);
  SetCacheArrays(true);
  SetDeferredArrayRead(true);
  SetExtendedFieldsInfo(true);
  SetComplexArrayFields(true);
  FQueryRowsAffected = true;
}

TCustomMorDataSet* TMorDataSetOptions::Owner() const { return static_cast<TCustomMorDataSet*>(FOwner); }

void TMorDataSetOptions::PushEditionTo(TNxRecordSet* recordSet) {
  TNxCommand* command = recordSet->GetCommand();
  recordSet->SetProp(piAutoClose, FAutoClose);
  recordSet->SetProp(piFieldsAsString, FFieldsAsString);
  recordSet->SetProp(piDeferredBlobRead, FDeferredBlobRead);
  command->SetProp(piCacheBlobs, FCacheBlobs);
  command->SetProp(piStreamedBlobs, FStreamedBlobs);
  recordSet->SetProp(piComplexArrayFields, FComplexArrayFields);
  recordSet->SetProp(piDeferredArrayRead, FDeferredArrayRead);
  command->SetProp(piCacheArrays, FCacheArrays);
  recordSet->SetProp(piBooleanDomainFields, FBooleanDomainFields);
  command->SetProp(piDescribeParams, FDescribeParams);
  recordSet->SetProp(piSetDomainNames, FSetDomainNames);
  command->SetProp(piQueryRowsAffected, FQueryRowsAffected);
}

void TMorDataSetOptions::SetAutoClose(bool value) {
  FAutoClose = value;
  Push(piAutoClose, value);
}

void TMorDataSetOptions::SetFieldsAsString(bool value) {
  FFieldsAsString = value;
  Push(piFieldsAsString, value);
}

void TMorDataSetOptions::SetDeferredBlobRead(bool value) {
  FDeferredBlobRead = value;
  Push(piDeferredBlobRead, value);
}

void TMorDataSetOptions::SetCacheBlobs(bool value) {
  CheckInactive();
  FCacheBlobs = value;
  PushCommand(piCacheBlobs, value);
}

void TMorDataSetOptions::SetStreamedBlobs(bool value) {
  FStreamedBlobs = value;
  PushCommand(piStreamedBlobs, value);
}

void TMorDataSetOptions::SetComplexArrayFields(bool value) {
  if (value == FComplexArrayFields) return;
  CheckInactive();
  if (FOwner) FOwner->UnPrepare();
  FComplexArrayFields = value;
  Push(piComplexArrayFields, value);
}

void TMorDataSetOptions::SetDeferredArrayRead(bool value) {
  FDeferredArrayRead = value;
  Push(piDeferredArrayRead, value);
}

void TMorDataSetOptions::SetCacheArrays(bool value) {
  if (value == FCacheArrays) return;
  CheckInactive();
  FCacheArrays = value;
  PushCommand(piCacheArrays, value);
}

void TMorDataSetOptions::SetBooleanDomainFields(bool value) {
  if (value == FBooleanDomainFields) return;
  CheckInactive();
  Push(piBooleanDomainFields, value);
  FBooleanDomainFields = value;
}

void TMorDataSetOptions::SetDescribeParams(bool value) {
  if (value == FDescribeParams) return;
  FDescribeParams = value;
  PushCommand(piDescribeParams, value);
}

void TMorDataSetOptions::SetSetDomainNames(bool value) {
  if (value == FSetDomainNames) return;
  CheckInactive();
  FSetDomainNames = value;
  Push(piSetDomainNames, value);
}

void TMorDataSetOptions::SetQueryRowsAffected(bool value) {
  if (value == FQueryRowsAffected) return;
  FQueryRowsAffected = value;
  Push(piQueryRowsAffected, value);
}

void TMorDataSetOptions::AssignTo(TPersistent* dest) {
  TKyDataSetOptions::AssignTo(dest);
  auto* d = dynamic_cast<TMorDataSetOptions*>(dest);
  if (!d) return;
  d->SetAutoClose(FAutoClose);
  d->SetFieldsAsString(FFieldsAsString);
  d->SetCacheBlobs(FCacheBlobs);
  d->SetStreamedBlobs(FStreamedBlobs);
  d->SetDeferredBlobRead(FDeferredBlobRead);
  d->SetCacheArrays(FCacheArrays);
  d->SetDeferredArrayRead(FDeferredArrayRead);
  d->SetComplexArrayFields(FComplexArrayFields);
  d->SetBooleanDomainFields(FBooleanDomainFields);
  d->SetDescribeParams(FDescribeParams);
  d->SetSetDomainNames(FSetDomainNames);
  d->SetQueryRowsAffected(FQueryRowsAffected);
}

// ---- Dataset service and updater ----

TMorDataSetService::TMorDataSetService(TMemDataSet* dataSet) : TCustomMorDataSetService(dataSet) {
  // The base's constructor installed its own updater.
  CreateDataSetUpdater();
}

void TMorDataSetService::CreateDataSetUpdater() { SetDataSetUpdater(new TMorDataSetUpdater(this)); }

void TMorDataSetService::SetFieldOrigin(TField* field, TNxFieldDesc* fieldDesc) {
  auto* table = dynamic_cast<TCustomMorTable*>(FDataSet);
  const TFieldOrigins origins = FDataSet->GetOptions()->GetFieldOrigins();
  if (!table || origins == foNone) {
    TCustomMorDataSetService::SetFieldOrigin(field, fieldDesc);
    return;
  }
  String prefix;
  if (origins == foTableAndField) {
    prefix = table->GetTableName();
  } else if (origins == foTableAliasAndField && fieldDesc->GetTableInfo()) {
    prefix = fieldDesc->GetTableInfo()->GetTableAlias();
  }
  field->SetOrigin(prefix.empty() ? field->GetFieldName() : prefix + u"." + field->GetFieldName());
}

void TMorDataSetUpdater::SetUpdateQueryOptions(TStatementType, bool) {
  if (!FUpdateQuery || !FDataSet || !FUpdateQuery->Is<TCustomMorDataSet>() || !FDataSet->Is<TCustomMorDataSet>())
    return;
  auto* query = static_cast<TCustomMorDataSet*>(FUpdateQuery);
  auto* dataSet = static_cast<TCustomMorDataSet*>(FDataSet);
  TMorDataSetOptions* mine = dataSet->GetOptions();
  TMorDataSetOptions* options = query->GetOptions();
  // A setting that a closed component's options and its engine object both hold already is
  // not written again: the setter would only store it once more in each.
  const bool closed = !query->GetActive();
  const TGDSRecordSet* recordSet = closed ? EngineOfExactly<TGDSRecordSet>(query->GetIRecordSet()) : nullptr;
  const TGDSCommand* command = closed ? EngineOfExactly<TGDSCommand>(query->GetICommand()) : nullptr;
  const bool fieldsAsString = mine->GetFieldsAsString();
  if (!recordSet || options->GetFieldsAsString() != fieldsAsString || recordSet->GetFieldsAsString() != fieldsAsString)
    options->SetFieldsAsString(fieldsAsString);
  const bool cacheBlobs = mine->GetCacheBlobs();
  if (!command || options->GetCacheBlobs() != cacheBlobs || command->GetCacheBlobs() != cacheBlobs)
    options->SetCacheBlobs(cacheBlobs);
  const bool streamedBlobs = mine->GetStreamedBlobs();
  if (!command || options->GetStreamedBlobs() != streamedBlobs || command->GetStreamedBlobs() != streamedBlobs)
    options->SetStreamedBlobs(streamedBlobs);
  options->SetComplexArrayFields(mine->GetComplexArrayFields());
  options->SetCacheArrays(mine->GetCacheArrays());
  const bool deferredArrayRead = mine->GetDeferredArrayRead();
  if (!recordSet || options->GetDeferredArrayRead() != deferredArrayRead ||
      recordSet->GetDeferredArrayRead() != deferredArrayRead)
    options->SetDeferredArrayRead(deferredArrayRead);
  options->SetBooleanDomainFields(mine->GetBooleanDomainFields());
  options->SetSetDomainNames(mine->GetSetDomainNames());
  options->SetQueryRowsAffected(mine->GetQueryRowsAffected());
  options->SetExtendedFieldsInfo(false);
}
