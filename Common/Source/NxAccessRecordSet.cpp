// The engine record set's command and property interface.
#include "NxAccess.h"

TNxRecordSet::~TNxRecordSet() {
  FreeFetchBuffer();
  delete FCommand;
}

TNxCommand* TNxRecordSet::GetCommand() {
  if (!FCommand) CreateCommand();
  return FCommand;
}

TNxConnection* TNxRecordSet::GetConnection() { return GetCommand()->GetConnection(); }

void TNxRecordSet::FreeFetchBuffer() {
  Marshal::FreeHGlobal(FFetchBuffer);
  FFetchBuffer = nullptr;
  FFetchBufferSize = 0;
}

void TNxRecordSet::SetConnection(TNxConnection* value) { GetCommand()->SetConnection(value); }

void TNxRecordSet::SetTransaction(TNxTransaction* value) { GetCommand()->SetTransaction(value); }

void TNxRecordSet::SetSQL(const String& value) { GetCommand()->SetSQL(value); }

bool TNxRecordSet::SetProp(Integer prop, const Variant& value) {
  switch (prop) {
    case piUniDirectional:
      FUniDirectional = value.AsBoolean();
      if (FUniDirectional) FFetchAll = false;
      break;
    case piFetchRows:
      if (value.AsInteger() != FFetchRows) {
        FreeFetchBuffer();
        FFetchRows = value.AsInteger();
      }
      break;
    case piFetchAll:
      if (!FLockFetchAll) FFetchAll = value.AsBoolean() && !FUniDirectional;
      break;
    case piLongStrings: FLongStrings = value.AsBoolean(); break;
    case piFlatBuffers: FFlatBuffers = value.AsBoolean(); break;
    case piIndexFieldNames: SetIndexFieldNames(value.AsString()); break;
    case piCompressBlobMode: GetCommand()->SetCompressBlob(static_cast<TCompressBlobMode>(value.AsInteger())); break;
    case piReadOnly: FReadOnly = value.AsBoolean(); break;
    case piLockFetchAll: FLockFetchAll = value.AsBoolean(); break;
    case piExtendedFieldsInfo: FExtendedFieldsInfo = value.AsBoolean(); break;
    case piDefaultValues: FDefaultValues = value.AsBoolean(); break;
    case piFieldOrigins: FFieldOrigins = static_cast<TFieldOrigins>(value.AsInteger()); break;
    case piRoAfterUpdate: break;
    case piEncryptedFields: FEncryptedFields = value.AsString(); break;
    case piFullRefresh: FFullRefresh = value.AsBoolean(); break;
    case piSetFieldsReadOnly: FSetFieldsReadOnly = value.AsBoolean(); break;
    case piKeyFields: FKeyFields = value.AsString(); break;
    case piUpdatingTable: FUpdatingTable = value.AsString(); break;
    case piPrefetchedFields: FPrefetchedFields = value.AsString(); break;
    case piLiveBlockOnSmartFetch: FLiveBlockOnSmartFetch = value.AsBoolean(); break;
    case piInsertAllSetFields: FInsertAllSetFields = value.AsBoolean(); break;
    default: return NX_UNKNOWN_PROP(prop);
  }
  return true;
}

bool TNxRecordSet::GetProp(Integer prop, Variant& value) {
  value.Clear();
  switch (prop) {
    case piFetchAll: value = FFetchAll; break;
    case piReadOnly: value = FReadOnly; break;
    case piExtendedFieldsInfo: value = FExtendedFieldsInfo; break;
    case piDefaultValues: value = FDefaultValues; break;
    case piFieldOrigins: value = Integer(FFieldOrigins); break;
    case piFullRefresh: value = FFullRefresh; break;
    case piSetFieldsReadOnly: value = FSetFieldsReadOnly; break;
    case piKeyFields: value = FKeyFields; break;
    case piInsertAllSetFields: value = FInsertAllSetFields; break;
    default: return NX_UNKNOWN_PROP(prop);
  }
  return true;
}
