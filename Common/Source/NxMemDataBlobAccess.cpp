// Record sets: blob values of records, read and written in 8-bit or UTF-16 units.
#include <cstring>

#include "NxMemData.h"
#include "KyConsts.h"
#include "PlExceptions.h"
#include "PlNumText.h"

namespace {

void CheckBlobField(TFieldDesc* field) {
  // GetBlob casts the stored object to TBlob without a check of its own, so this test has to come
  // first.
  if (!field->GetIsBlob()) throw Exception(SNeedBlobType);
}

// Shows the blob's rollback copy while the guard lives, when asked to.
class TRollbackView {
public:
  // Without useRollback the pointer stays null and the destructor does nothing, so callers can
  // create the view unconditionally.
  TRollbackView(TBlob* blob, bool useRollback) : FBlob(useRollback ? blob : nullptr) {
    if (FBlob) FBlob->SetUseRollback(true);
  }
  ~TRollbackView() {
    if (FBlob) FBlob->SetUseRollback(false);
  }
  // A copy would switch the blob back to its current data when it died, while the original view
  // was still in use.
  TRollbackView(const TRollbackView&) = delete;
  TRollbackView& operator=(const TRollbackView&) = delete;

private:
  TBlob* FBlob;
};

void CopyOut(const void* source, size_t bytes, Pointer dest) {
  // An empty string or vector may give a null pointer, which memcpy must not receive even for zero
  // bytes.
  if (bytes > 0) std::memcpy(dest, source, bytes);
}

}  // namespace

TBlob* TData::GetBlob(TFieldDesc* field, Pointer recBuf) {
  CheckBlobField(field);
  auto* blob = static_cast<TBlob*>(InternalGetObject(field, recBuf));
  if (!blob) {
    const String msg =
        u"Object for field " + field->GetName() + u" (" + IntToStr(Integer(field->GetFieldNo()) - 1) + u") = nil";
    AssertionFailed(msg.ToUtf8().c_str(), __FILE__, __LINE__);
  }
  return blob;
}

void TData::SetBlob(TFieldDesc* field, Pointer recBuf, TBlob* blob) {
  CheckBlobField(field);
  InternalSetObject(static_cast<Byte*>(recBuf) + field->GetDataOffset(), blob);
}

Cardinal TData::ReadBlob(TFieldDesc* field, Pointer recBuf, Cardinal position, Cardinal count, Pointer dest,
                         bool useRollback, bool unicode) {
  return ReadBlob(GetBlob(field, recBuf), position, count, dest, useRollback, unicode);
}

// Position, count and result are bytes in the caller's width, and a count of 0 means up to the
// end. When the widths differ, position must fall exactly on a converted character boundary, or
// the translation throws SInvalidBlobPosition.
Cardinal TData::ReadBlob(TBlob* blob, Cardinal position, Cardinal count, Pointer dest, bool useRollback,
                         bool unicode) {
  // The view must exist before any size or position is taken, since these have to come from the
  // same data that is read.
  TRollbackView view(blob, useRollback);
  if (blob->GetIsUnicode() == unicode) return blob->Read(position, count, dest);
  if (unicode) {
    // For an 8-bit blob holding "abc", position 2 with count 0 gives start 1 and length 2. The
    // bytes "bc" are read and 4 bytes of UTF-16 are returned.
    const Cardinal start = blob->TranslatePositionToUni(position);
    const Cardinal length = count == 0 ? blob->GetSize() - start : blob->TranslatePositionToUni(count);
    TBytes bytes(length);
    bytes.resize(blob->Read(start, length, bytes.data()));
    const String text = Encoding::Default()->GetWideString(bytes);
    CopyOut(text.data(), 2 * text.size(), dest);
    return Cardinal(2 * text.size());
  }
  const Cardinal start = blob->TranslatePositionToAnsi(position);
  const Cardinal length = count == 0 ? blob->GetSize() - start : blob->TranslatePositionToAnsi(count);
  String text(length / 2, u'\0');
  text.resize(blob->Read(start, length, text.data()) / 2);
  const TBytes bytes = Encoding::Default()->GetBytes(text);
  CopyOut(bytes.data(), bytes.size(), dest);
  return Cardinal(bytes.size());
}

void TData::WriteBlob(TFieldDesc* field, Pointer recBuf, Cardinal position, Cardinal count, const void* source,
                      bool unicode) {
  WriteBlob(GetBlob(field, recBuf), position, count, source, unicode);
  // Set after the write, so a write that throws leaves the null flag as it was.
  SetNull(field, recBuf, false);
}

void TData::WriteBlob(TBlob* blob, Cardinal position, Cardinal count, const void* source, bool unicode) {
  // Comes before the change because Write takes its snapshot only if rollback is already on.
  blob->EnableRollback();
  if (blob->GetIsUnicode() == unicode) {
    blob->Write(position, count, source);
  } else if (blob->GetIsUnicode()) {
    const Byte* bytes = static_cast<const Byte*>(source);
    const String text = Encoding::Default()->GetWideString(TBytes(bytes, bytes + count));
    // The position is translated against the content as it stands before the write. Unlike the
    // direct path, where Write clamps a position past the end, this one throws.
    blob->Write(blob->TranslatePositionToAnsi(position), Cardinal(2 * text.size()), text.data());
  } else {
    const String text(static_cast<const char16_t*>(source), count / 2);
    const TBytes bytes = Encoding::Default()->GetBytes(text);
    blob->Write(blob->TranslatePositionToUni(position), Cardinal(bytes.size()), bytes.data());
  }
}

Cardinal TData::TruncateBlob(TFieldDesc* field, Pointer recBuf, Cardinal size, bool unicode) {
  const Cardinal used = TruncateBlob(GetBlob(field, recBuf), size, unicode);
  // A blob cut to nothing turns the field null, while WriteBlob on a field always clears that
  // flag.
  if (used == 0) SetNull(field, recBuf, true);
  return used;
}

Cardinal TData::TruncateBlob(TBlob* blob, Cardinal size, bool unicode) {
  blob->EnableRollback();
  // With a UTF-16 blob "abc" and an 8-bit size of 2, the cut is made at byte 4.
  if (blob->GetIsUnicode() != unicode)
    size = blob->GetIsUnicode() ? blob->TranslatePositionToAnsi(size) : blob->TranslatePositionToUni(size);
  blob->Truncate(size);
  return size;
}

Cardinal TData::GetBlobSize(TFieldDesc* field, Pointer recBuf, bool useRollback, bool unicode) {
  // Tested first, so a null field gives 0 without its blob object being looked up.
  if (GetNull(field, recBuf)) return 0;
  return GetBlobSize(GetBlob(field, recBuf), useRollback, unicode);
}

Cardinal TData::GetBlobSize(TBlob* blob, bool useRollback, bool unicode) {
  TRollbackView view(blob, useRollback);
  if (blob->GetIsUnicode() == unicode) return blob->GetSize();
  return unicode ? blob->GetSizeUni() : blob->GetSizeAnsi();
}

void TData::SetBlobSize(TFieldDesc* field, Pointer recBuf, Cardinal size, bool useRollback, bool unicode) {
  SetNull(field, recBuf, false);
  SetBlobSize(GetBlob(field, recBuf), size, useRollback, unicode);
}

void TData::SetBlobSize(TBlob* blob, Cardinal size, bool useRollback, bool unicode) {
  TRollbackView view(blob, useRollback);
  if (blob->GetIsUnicode() == unicode) {
    blob->SetSize(size);
  } else if (unicode) {
    const Cardinal current = blob->GetSizeUni();
    // Growth adds zero bytes, each of which converts to one UTF-16 unit. "abc" counts as 6, so a
    // size of 10 gives 3 + (10 - 6) / 2 = 5 stored bytes. Shrinking to 4 keeps 2 bytes.
    blob->SetSize(current < size ? blob->GetSize() + (size - current) / 2 : blob->TranslatePositionToUni(size));
  } else {
    const Cardinal current = blob->GetSizeAnsi();
    // The reverse case: each added 8-bit byte needs a zero unit of 2 bytes. "abc" takes 6 bytes
    // and counts as 3, so a size of 5 gives 6 + 2 * 2 = 10.
    blob->SetSize(current < size ? blob->GetSize() + 2 * (size - current) : blob->TranslatePositionToAnsi(size));
  }
}
