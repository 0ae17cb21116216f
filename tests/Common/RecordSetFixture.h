// A record set whose descriptors a test adds by hand, and record buffers of its layout.
#pragma once

#include <cstring>
#include <vector>

#include "NxMemData.h"

// Descriptors as InitFields would make them; Layout places them.
class TTestRecordSet : public TData {
  PL_CLASS(TTestRecordSet, TData)
public:
  TFieldDesc* Add(const String& name, Word dataType, Word length = 0, TFieldDescKind kind = fdkData) {
    auto* field = new TFieldDesc(GetDataClass());
    field->SetName(name);
    field->SetDataType(dataType);
    field->SetLength(length);
    field->SetSize(GetBufferSize(dataType, length));
    field->SetFieldDescKind(kind);
    field->SetFieldNo(Word(GetFields()->GetCount() + 1));
    GetFields()->Add(field);
    return field;
  }
  void Layout() {
    InitRecordSize();
    InitCalcDataSize();
  }
};

// A record of the set's layout (with room for calculated fields), every field null. Heap
// buffers of Ext strings and bytes, and blobs attached with Attach, are released with it.
class TTestRecord {
public:
  explicit TTestRecord(TData& data) : FData(data) {
    FBuf = Marshal::AllocHGlobal(data.GetRecordSize() + data.GetCalcRecordSize());
    std::memset(FBuf, 0, size_t(data.GetRecordSize() + data.GetCalcRecordSize()));
    data.InitRecord(FBuf);
  }
  ~TTestRecord() {
    TFieldDescs* fields = FData.GetFields();
    for (Integer i = 0; i < fields->GetCount(); ++i) {
      TFieldDesc* f = fields->GetItems(i);
      const Word t = f->GetDataType();
      if (t == dtExtString || t == dtExtWideString || t == dtExtVarBytes)
        FData.GetStringHeap()->DisposeBuf(Marshal::ReadIntPtr(FBuf, f->GetDataOffset()));
    }
    for (TSharedObject* obj : FObjects) obj->Release();
    Marshal::FreeHGlobal(FBuf);
  }
  TTestRecord(const TTestRecord&) = delete;
  TTestRecord& operator=(const TTestRecord&) = delete;

  Pointer Get() const { return FBuf; }
  // A shared object (blob, variant object) in the field's slot, released with the record.
  void Attach(TFieldDesc* field, TSharedObject* obj) {
    TData::InternalSetObject(static_cast<Byte*>(FBuf) + field->GetDataOffset(), obj);
    FObjects.push_back(obj);
  }
  void Put(TFieldDesc* field, const Variant& value) { FData.PutFieldAsVariant(field, FBuf, value); }

private:
  TData& FData;
  Pointer FBuf;
  std::vector<TSharedObject*> FObjects;
};
