// BLOB and ARRAY parameters of the edition's command: each is bound by its object's id cell
// (the client reads the id from there, or writes the one the server gives), its object is
// written to the server after the binding and before the execution, and an output value is
// read back into an object that the parameter's row holds.
//
// Client calls: none of its own; the blobs and arrays make them (MorClassesBlob.cpp,
// MorClassesArrayValues.cpp), each raising EMorError itself. A BLOB parameter whose value
// is not a blob binds a blob of its slot that holds a copy of the value, so a value that is
// not null never goes out without data.
#include "MorClassesSteps.h"
#include "PlFinally.h"
#include "PlVarArrays.h"

using namespace mor_classes;

namespace {

// The object of class T a parameter's value holds. A value written without one raises
// `message`: a value without data must not go out as one that is not null.
template <class T> T* BoundObject(const TMorParamDesc* param, const Variant& value, bool writes, const char16_t* message) {
  auto* object = dynamic_cast<T*>(ObjectOf(value));
  if (object == nullptr && writes) RaiseError(Format(message, {param->GetName()}));
  return object;
}

}  // namespace

namespace mor_classes {

void AssignBlobValue(TBlob& blob, const Variant& value) {
  if (auto* source = dynamic_cast<TBlob*>(ObjectOf(value))) {
    if (source->GetIsUnicode() == blob.GetIsUnicode())
      blob.SetAsBytes(source->GetAsBytes());
    else
      blob.SetAsWideString(source->GetAsWideString());
  } else if (VarType(value) == (varArray | varByte)) {
    blob.SetAsBytes(VarArrayToBytes(value));
  } else if (blob.GetIsUnicode()) {
    blob.SetAsWideString(value.AsString());
  } else {
    blob.SetAsAnsiString(value.AsAnsiString());
  }
}

}  // namespace mor_classes

void* TGDSCommand::BindBlobParam(TMorParamDesc* param, const Variant& value, void* slot, TSQLVARAccessor* entry,
                                 bool writes) {
  auto* blob = BoundObject<TMorBlob>(param, value, writes, SParamNoBlob);
  if (blob == nullptr) return slot;
  if (writes) {
    blob->SetConnection(FGDSConnection);
    blob->SetTransaction(FTransaction);
    blob->SetStreamed(FStreamedBlobs);
  }
  entry->SetSqlSubtype(static_cast<SmallInt>(blob->GetSubType()));
  return blob->GetIDPtr();
}

void* TGDSCommand::BindArrayParam(TMorParamDesc* param, const Variant& value, void* slot, TSQLVARAccessor* entry,
                                  bool writes) {
  auto* array = BoundObject<TCustomMorArray>(param, value, writes, SParamNoArray);
  if (array == nullptr) return slot;
  if (writes) {
    array->SetConnection(FGDSConnection);
    array->SetTransaction(FTransaction);
  }
  // An array that gave up its descriptor has no scale to declare.
  if (array->GetArrayDesc() != nullptr) entry->SetSqlScale(static_cast<SmallInt>(array->GetItemScale()));
  return array->GetArrayIDPtr();
}

void TGDSCommand::WriteParamObjects() {
  // Output parameters only receive: their objects are set up when the values are read back.
  for (const TObjectVisit& visit : FObjectVisits) {
    if (!InInputArea(visit.Param->GetParamType())) continue;
    if (auto* blob = dynamic_cast<TMorBlob*>(visit.Value)) {
      WriteBlobParam(visit, blob);
    } else if (auto* array = dynamic_cast<TCustomMorArray*>(visit.Value)) {
      // A cached array, or one whose elements were changed in its buffer, goes to the server.
      if (!visit.IsNull && (array->GetCached() || array->GetModified())) array->WriteArray();
    }
  }
}

void TGDSCommand::WriteBlobParam(const TObjectVisit& visit, TMorBlob* blob) {
  // A null row binds no data; the handler may still stream a value into the blob.
  blob->SetConnection(FGDSConnection);
  blob->SetTransaction(FTransaction);
  const bool handler = static_cast<bool>(FGetBlobData);
  if (!blob->GetForceCachedMode()) blob->SetCached(handler ? FCacheBlobs : true);
  blob->SetStreamed(FStreamedBlobs);
  // Setting the form also loads content still on the server, so it is never sent as empty.
  if (blob->GetCached() || blob->GetStreamed())
    blob->SetCompressed(FCompressBlob == cbServer || FCompressBlob == cbClientServer);
  if (!handler || !blob->GetStreamed()) {
    if (blob->GetCached() && !visit.IsNull) blob->WriteBlob();
    return;
  }

  auto close = Finally([blob] { blob->CloseBlob(); });
  Pointer data = nullptr;
  Word size = 0;
  // A handler that names no mode hands over the blob's own value.
  TMorBlobMode mode = bmValue;
  FGetBlobData(visit.Param, data, size, mode);
  if (mode == bmValue) {
    blob->WriteBlob();
    return;
  }
  // The handler's data stands in for the value in this execution only: the row's blob, which
  // may be the parameter's own value object, is left as it is.
  if (mode == bmNull) {
    visit.Param->SyncIndicator(visit.Slot, true);
    return;
  }
  TMorBlob* target = visit.Param->GetStreamBlob(visit.Slot, *blob);
  auto closeTarget = Finally([target] { target->CloseBlob(); });
  target->PrepareBlob();
  visit.Param->SyncIndicator(visit.Slot, false);
  // A row bound as null had no data address; the new blob's id is the value now.
  visit.Entry->SetSqlData(target->GetIDPtr());
  // Every turn sends the piece the handler gave last; a size of 0 ends.
  while (size != 0) {
    target->WritePieceBlob(size, data);
    FGetBlobData(visit.Param, data, size, mode);
  }
  target->CheckInfo();
}

void TGDSCommand::ReadOutParamObject(TMorParamDesc* param, TSQLVARAccessor* entry, Integer row, const void* id) {
  const Int64 value = ReadValue<Int64>(id);
  TSharedObject* held = ObjectOf(*param->GetItemPtr(row));
  // The row's object, or a new one the row holds from here on.
  const auto own = [&](TSharedObject* object) {
    param->SetItemObject(row, object);
    object->Release();
  };
  if (param->GetDataType() == dtArray) {
    auto* array = dynamic_cast<TCustomMorArray*>(held);
    if (array == nullptr || array->GetArrayDesc() == nullptr) {
      array = As<TCustomMorArray>(param->CreateObject());
      own(array);
    }
    // The values of the last execution are not this one's.
    array->FreeBuffer();
    array->SetArrayID(0);
    array->SetConnection(FGDSConnection);
    array->SetTransaction(FTransaction);
    array->SetCached(FCacheArrays);
    array->SetArrayID(value);
    // A new array learns its column's shape from the column the entry names.
    if (array->GetArrayDimensions() == 0) {
      if (array->GetTableName().empty()) array->SetTableName(entry->GetRelName());
      if (array->GetColumnName().empty()) array->SetColumnName(entry->GetSqlName());
      array->GetArrayInfo();
    }
    if (array->GetCached()) array->ReadArray();
    return;
  }
  auto* blob = dynamic_cast<TMorBlob*>(held);
  if (blob == nullptr) {
    blob = As<TMorBlob>(param->CreateObject());
    own(blob);
  }
  // Closed, and without the content of the last execution.
  blob->FreeBlob();
  blob->Clear();
  blob->SetConnection(FGDSConnection);
  blob->SetTransaction(FTransaction);
  blob->SetStreamed(FStreamedBlobs);
  blob->SetCached(FCacheBlobs);
  blob->SetID(value);
  // Not cached, the content is loaded on first use, as a fetched blob's.
  if (blob->GetCached())
    blob->ReadBlob();
  else
    blob->SetNeedReadBlob(true);
}
