// Blob access of the memory dataset and the blob stream over a field of the active record.
#include <algorithm>

#include "NxMemDS.h"
#include "NxMemDSSteps.h"
#include "PlDbConsts.h"
#include "PlFormat.h"

TBlob* TMemDataSet::InternalGetBlob(TFieldDesc* fieldDesc) {
  if (!fieldDesc->GetIsBlob()) DatabaseError(SNeedBlobType);
  TRecordBuffer recBuf = nullptr;
  if (!GetActiveRecBuf(recBuf)) return nullptr;
  return Data->GetBlob(fieldDesc, recBuf);
}

TBlob* TMemDataSet::GetBlob(const String& fieldName) { return InternalGetBlob(Data->FieldByName(fieldName)); }

TBlob* TMemDataSet::GetBlob(TField* field) {
  if (!field || !GetActive()) return nullptr;
  TFieldDesc* desc = GetFieldDesc(field);
  return desc ? InternalGetBlob(desc) : nullptr;
}

bool TMemDataSet::InternalSetBlob(TFieldDesc* fieldDesc, TBlob* blob) {
  NXMEMDS_ASSERT(fieldDesc && blob, "Assertion failure");
  TRecordBuffer recBuf = nullptr;
  if (!GetActiveRecBuf(recBuf)) return false;
  if (!fieldDesc->GetIsBlob()) DatabaseError(SNeedBlobType);
  // Outside these states the active buffer shares its blobs with the stored record, which
  // would keep pointing at the released one.
  const TDataSetState state = GetState();
  if (state != dsEdit && state != dsInsert && state != dsNewValue) DatabaseError(SNotEditing, this);
  TBlob* oldBlob = Data->GetBlob(fieldDesc, recBuf);
  NXMEMDS_ASSERT(oldBlob, "Assertion failure");
  const bool sameClass = &oldBlob->ClassType() == &blob->ClassType();
  blob->AddRef();
  auto isField = [fieldDesc](const auto& replaced) { return replaced.first == fieldDesc; };
  if (state == dsEdit && FInEditing && std::none_of(FReplacedBlobs.begin(), FReplacedBlobs.end(), isField)) {
    // The stored record keeps its blob until the post.
    FReplacedBlobs.emplace_back(fieldDesc, oldBlob);
  } else {
    oldBlob->Free();
  }
  Data->SetBlob(fieldDesc, recBuf, blob);
  return sameClass;
}

void TMemDataSet::ReleaseReplacedBlobs() {
  for (const auto& [desc, stored] : FReplacedBlobs) stored->Free();
  FReplacedBlobs.clear();
}

void TMemDataSet::RestoreReplacedBlobs(TRecordBuffer buffer) {
  for (const auto& [desc, stored] : FReplacedBlobs) {
    Data->GetBlob(desc, buffer)->Free();
    Data->SetBlob(desc, buffer, stored);
  }
  FReplacedBlobs.clear();
}

bool TMemDataSet::SetBlob(TField* field, TBlob* blob) {
  if (!field) return false;
  TFieldDesc* desc = GetFieldDesc(field);
  if (!desc) DataError(Format(SFieldNotFound, {field->GetFieldName()}));
  return InternalSetBlob(desc, blob);
}

TStream* TMemDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  return new TBlobStream(As<TBlobField>(field), mode);
}

TBlobStream::TBlobStream(TBlobField* field, TBlobStreamMode mode)
    : FField(field), FDataSet(As<TMemDataSet>(field->GetDataSet())), FMode(mode) {
  FFieldDesc = FDataSet->GetFieldDesc(field->GetFieldNo());
  if (!FDataSet->GetActiveRecBuf(FBuffer)) return;
  if (!field->GetModified() && mode != bmRead) {
    if (field->GetReadOnly()) DatabaseErrorFmt(SFieldReadOnly, {field->GetDisplayName()});
    const TDataSetState state = FDataSet->GetState();
    if (state != dsEdit && state != dsInsert && state != dsNewValue) DatabaseError(SNotEditing, FDataSet);
  }
  FOpened = true;
  if (mode == bmWrite) Truncate();
}

TBlobStream::~TBlobStream() {
  if (FOpened && FModified) FField->SetModified(true);
  if (!FModified) return;
  try {
    FDataSet->DataEvent(deFieldChange, reinterpret_cast<NativeInt>(FField));
  } catch (...) {
    HandleException(FDataSet, std::current_exception());
  }
}

bool TBlobStream::UseRollback() const { return FDataSet->GetState() == dsOldValue; }

bool TBlobStream::IsUnicode() const { return FField->Is<TWideMemoField>(); }

Integer TBlobStream::Read(void* buffer, Integer count) {
  if (!FOpened) return 0;
  const Int64 available = GetBlobSize() - FPosition;
  if (available <= 0 || count <= 0) return 0;
  if (count > available) count = static_cast<Integer>(available);
  const Cardinal read = FDataSet->Data->ReadBlob(FFieldDesc, FBuffer, static_cast<Cardinal>(FPosition),
                                                 static_cast<Cardinal>(count), buffer, UseRollback(), IsUnicode());
  FPosition += read;
  return static_cast<Integer>(read);
}

// A stream opened for reading skipped the edit-state and read-only checks, so it writes, cuts
// and resizes nothing: otherwise it would change the stored blob of a browsed or read-only field.
bool TBlobStream::CanChange() const { return FOpened && FMode != bmRead; }

Integer TBlobStream::Write(const void* buffer, Integer count) {
  if (!CanChange()) return 0;
  FDataSet->Data->WriteBlob(FFieldDesc, FBuffer, static_cast<Cardinal>(FPosition), static_cast<Cardinal>(count),
                            buffer, IsUnicode());
  FPosition += count;
  FModified = true;
  return count;
}

Int64 TBlobStream::Seek(Int64 offset, TSeekOrigin origin) {
  if (!FOpened) return 0;
  switch (origin) {
    case soBeginning: FPosition = offset; break;
    case soCurrent: FPosition += offset; break;
    case soEnd: FPosition = GetBlobSize() + offset; break;
  }
  return FPosition;
}

Int64 TBlobStream::GetBlobSize() {
  if (!FOpened) return 0;
  return FDataSet->Data->GetBlobSize(FFieldDesc, FBuffer, UseRollback(), IsUnicode());
}

void TBlobStream::SetSize(Int64 newSize) {
  if (!CanChange()) return;
  FDataSet->Data->SetBlobSize(FFieldDesc, FBuffer, static_cast<Cardinal>(newSize), UseRollback(), IsUnicode());
}

void TBlobStream::Truncate() {
  if (!CanChange()) return;
  FDataSet->Data->TruncateBlob(FFieldDesc, FBuffer, static_cast<Cardinal>(FPosition), IsUnicode());
  FModified = true;
}
