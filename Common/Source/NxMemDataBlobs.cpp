// Blob pieces, the blob data and the blob value object.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "NxFunctions.h"
#include "KyConsts.h"
#include "NxMemData.h"
#include "PlExceptions.h"
#include "PlStreams.h"

// Both defaults are copied when a data object is constructed, so changing them affects only
// objects created later.
Integer DefaultPieceSize = 65506;
// Caps the pieces that Write allocates, unless the object's normal piece size is larger.
Integer DefaultLargePieceSize = 1114082;

namespace {

// Chunk size of Assign.
constexpr Cardinal kAssignChunk = 65536;

// Header and data share one memory block, so this is added to every allocation and reallocation.
constexpr NativeInt kPieceHeaderSize = sizeof(TPieceHeader);

}  // namespace

// TNxBlobData: pieces

TNxBlobData::TNxBlobData() : FPieceSize(DefaultPieceSize), FLargePieceSize(DefaultLargePieceSize) {}

TNxBlobData::~TNxBlobData() { FreePieces(); }

// The address cut down to an Integer. Pieces carry it to show which data object lists them, and 0
// marks a piece in no list.
Integer TNxBlobData::OwnerMark() const { return static_cast<Integer>(reinterpret_cast<std::uintptr_t>(this)); }

// The new piece belongs to the caller until AppendPiece links it. Its data bytes are not
// initialised, and Used starts at 0.
void TNxBlobData::AllocPiece(PPieceHeader& piece, Integer size) {
  PL_ASSERT(size >= 1);
  auto* p = static_cast<PPieceHeader>(Marshal::AllocHGlobal(kPieceHeaderSize + size));
  p->SetBlob(0);
  p->SetSize(size);
  p->SetUsed(0);
  p->SetPrev(nullptr);
  p->SetNext(nullptr);
  piece = p;
}

// Works on listed and unlisted pieces. The block may move, so the caller's pointer is updated
// through the reference and any other copy of it becomes stale. Size 0 frees the piece and sets
// the pointer to null.
void TNxBlobData::ReallocPiece(PPieceHeader& piece, Integer size) {
  if (size == 0) {
    FreePiece(piece);
    piece = nullptr;
    return;
  }
  if (size == piece->GetSize()) return;
  const bool listed = piece->GetBlob() != 0;
  // Has to be found out before the reallocation, after which the old address no longer identifies
  // the piece.
  const bool first = piece == FFirstPiece;
  auto* p = static_cast<PPieceHeader>(Marshal::ReallocHGlobal(piece, kPieceHeaderSize + size));
  p->SetSize(size);
  // Shrinking below the used length cuts off content.
  if (p->GetUsed() > size) p->SetUsed(size);
  if (listed) {
    // The header moved with the block and still knows its neighbours, but they point to the old
    // address until corrected here.
    if (PPieceHeader prev = p->GetPrev()) prev->SetNext(p);
    if (PPieceHeader next = p->GetNext()) next->SetPrev(p);
    if (first) FFirstPiece = p;
  }
  piece = p;
}

void TNxBlobData::FreePiece(PPieceHeader piece) {
  // Unlinking reads the header, so it must happen before the block is freed.
  if (piece->GetBlob() != 0) DeletePiece(piece);
  Marshal::FreeHGlobal(piece);
}

void TNxBlobData::AppendPiece(PPieceHeader piece) {
  // Found by walking the chain, so each append costs time in proportion to the number of pieces.
  PPieceHeader last = LastPiece();
  piece->SetBlob(OwnerMark());
  piece->SetPrev(last);
  piece->SetNext(nullptr);
  if (last) {
    last->SetNext(piece);
  } else {
    FFirstPiece = piece;
  }
}

// Only takes the piece out of the chain. The memory stays allocated and is the caller's to free or
// append again.
void TNxBlobData::DeletePiece(PPieceHeader piece) {
  PL_ASSERT(piece->GetBlob() == OwnerMark());
  PPieceHeader prev = piece->GetPrev();
  PPieceHeader next = piece->GetNext();
  if (prev) {
    prev->SetNext(next);
  } else {
    FFirstPiece = next;
  }
  if (next) next->SetPrev(prev);
  piece->SetBlob(0);
  piece->SetPrev(nullptr);
  piece->SetNext(nullptr);
}

void TNxBlobData::CompressPiece(PPieceHeader& piece) {
  // A piece with nothing used is reallocated to size 0, which frees it and leaves the pointer
  // null.
  if (piece->GetUsed() < piece->GetSize()) ReallocPiece(piece, piece->GetUsed());
}

PPieceHeader TNxBlobData::LastPiece() const {
  PPieceHeader piece = FFirstPiece;
  while (piece && piece->GetNext()) piece = piece->GetNext();
  return piece;
}

void TNxBlobData::FreePieces() {
  PPieceHeader piece = FFirstPiece;
  // The whole chain goes, so pieces are freed directly without being unlinked one by one.
  FFirstPiece = nullptr;
  while (piece) {
    PPieceHeader next = piece->GetNext();
    Marshal::FreeHGlobal(piece);
    piece = next;
  }
}

// TNxBlobData: content

Integer TNxBlobData::GetLargePieceSize() const { return std::max(FPieceSize, FLargePieceSize); }

Cardinal TNxBlobData::GetDataSize() const {
  Cardinal size = 0;
  for (PPieceHeader piece = FFirstPiece; piece; piece = piece->GetNext()) size += piece->GetUsed();
  return size;
}

bool TNxBlobData::IsEmpty() const { return !FFirstPiece || FFirstPiece->GetUsed() == 0; }

Cardinal TNxBlobData::GetSize() { return GetDataSize(); }

void TNxBlobData::SetSize(Cardinal size) {
  const Cardinal current = GetSize();
  if (size < current) {
    Truncate(size);
  } else if (size > current) {
    PPieceHeader piece;
    // Growth adds one zero-filled piece of exactly the missing size: from 10 to 25 bytes, a piece
    // of 15. Spare room in existing pieces is not used.
    AllocPiece(piece, static_cast<Integer>(size - current));
    std::memset(piece->Data(), 0, size - current);
    piece->SetUsed(piece->GetSize());
    AppendPiece(piece);
  }
}

void TNxBlobData::Clear() {
  Truncate(0);
  FIsNull = true;
}

// Does not touch the null flag; Clear sets it separately. A size beyond the content changes
// nothing.
void TNxBlobData::Truncate(Cardinal size) {
  if (size == 0) {
    FreePieces();
    return;
  }
  Cardinal sum = 0;
  for (PPieceHeader piece = FFirstPiece; piece; piece = piece->GetNext()) {
    // With three pieces of 10 bytes and size 15, the used lengths become 10, 5 and 0. Emptied
    // pieces stay in the chain with their capacity, so other methods must cope with a used length
    // of 0.
    if (sum + piece->GetUsed() > size) piece->SetUsed(static_cast<Integer>(size - sum));
    sum += piece->GetUsed();
  }
}

Cardinal TNxBlobData::Read(Cardinal position, Cardinal count, Pointer dest) {
  if (!FFirstPiece) return 0;
  const Cardinal size = GetDataSize();
  if (position > size) return 0;
  // Count 0 asks for everything from position on, so dest must have room for that. At position ==
  // size the result is 0, which ends the loops that read chunk by chunk.
  if (count == 0 || count > size - position) count = size - position;
  auto* out = static_cast<Byte*>(dest);
  Cardinal sum = 0;
  Cardinal done = 0;
  for (PPieceHeader piece = FFirstPiece; piece && done < count; piece = piece->GetNext()) {
    const auto used = static_cast<Cardinal>(piece->GetUsed());
    if (sum + used > position + done) {
      // Reading 8 bytes from position 7 with pieces of 10 and 10 copies 3 bytes from offset 7,
      // then 5 bytes from offset 0 of the second piece.
      const Cardinal offset = position + done - sum;
      const Cardinal n = std::min(used - offset, count - done);
      std::memcpy(out + done, piece->Data() + offset, n);
      done += n;
    }
    sum += used;
  }
  return count;
}

void TNxBlobData::Write(Cardinal position, Cardinal count, const void* source) {
  // Even a write of zero bytes makes the value not null, which is how an empty value differs from
  // a null one.
  FIsNull = false;
  // Clamping leaves no gap before the new bytes. It also means a zero-length write ends before a
  // piece would be allocated.
  position = std::min(position, GetDataSize());
  const Cardinal end = position + count;
  const auto* in = static_cast<const Byte*>(source);
  Cardinal sum = 0;
  PPieceHeader piece = FFirstPiece;
  while (sum < end) {
    if (!piece) {
      AllocPiece(piece, static_cast<Integer>(std::min<Cardinal>(count, GetLargePieceSize())));
      AppendPiece(piece);
    }
    // Capacity rather than used length decides, so appending fills the spare room of the last
    // piece before a new one is made.
    const auto capacity = static_cast<Cardinal>(piece->GetSize());
    if (position < sum + capacity) {
      const Cardinal offset = position > sum ? position - sum : 0;
      PL_ASSERT(static_cast<Cardinal>(piece->GetUsed()) >= offset);
      const Cardinal n = std::min(end - (sum + offset), capacity - offset);
      std::memcpy(piece->Data() + offset, in + (sum + offset - position), n);
      if (offset + n > static_cast<Cardinal>(piece->GetUsed())) piece->SetUsed(static_cast<Integer>(offset + n));
    }
    sum += piece->GetUsed();
    piece = piece->GetNext();
  }
}

void TNxBlobData::Compress() {
  PPieceHeader piece = FFirstPiece;
  while (piece) {
    // Compressing may move or free the piece, so its successor is read first.
    PPieceHeader next = piece->GetNext();
    CompressPiece(piece);
    piece = next;
  }
}

void TNxBlobData::Defrag(Integer minSize) {
  if (!FFirstPiece) return;
  const Cardinal size = GetDataSize();
  // One piece for everything is requested by 0 or by a minimum above the content size.
  if (minSize == 0 || static_cast<Cardinal>(minSize) > size) minSize = static_cast<Integer>(size);
  // Pass the pieces that are large enough, or hold all the rest.
  Cardinal remaining = size;
  PPieceHeader piece = FFirstPiece;
  while (piece) {
    PPieceHeader next = piece->GetNext();
    const Integer used = piece->GetUsed();
    if (used == 0) {
      // Empty pieces are dropped here as well, and they don't change the remaining count.
      FreePiece(piece);
    } else if (used >= minSize || static_cast<Cardinal>(used) == remaining) {
      remaining -= used;
    } else {
      break;
    }
    piece = next;
  }
  if (!piece) return;
  // Fill the first small piece, then each next one, from the pieces after it.
  PPieceHeader dest = piece;
  // The reallocation may move the piece, so its successor is read only afterwards.
  if (dest->GetSize() < minSize) ReallocPiece(dest, minSize);
  PPieceHeader source = dest->GetNext();
  while (source) {
    const Integer sourceUsed = source->GetUsed();
    if (sourceUsed == 0) {
      PPieceHeader next = source->GetNext();
      FreePiece(source);
      source = next;
    } else if (dest->GetUsed() >= minSize) {
      dest = source;
      if (dest->GetSize() < minSize) ReallocPiece(dest, minSize);
      source = dest->GetNext();
    } else {
      // With minSize 100 and used lengths 120, 30, 50 and 90, the first is passed. The second
      // takes all 50 and then 20 of the 90, giving 120, 100 and 70.
      const Integer n = std::min(minSize - dest->GetUsed(), sourceUsed);
      std::memcpy(dest->Data() + dest->GetUsed(), source->Data(), static_cast<std::size_t>(n));
      dest->SetUsed(dest->GetUsed() + n);
      if (n == sourceUsed) {
        PPieceHeader next = source->GetNext();
        FreePiece(source);
        source = next;
      } else {
        // Source and target overlap, which memcpy does not allow.
        std::memmove(source->Data(), source->Data() + n, static_cast<std::size_t>(sourceUsed - n));
        source->SetUsed(sourceUsed - n);
      }
    }
  }
}

// Hands the existing pieces to dest and keeps a fresh copy in one piece here, so the contents are
// equal afterwards. Pointers to this object's pieces taken earlier now refer to pieces of dest.
void TNxBlobData::CopyTo(TNxBlobData* dest) {
  dest->Truncate(0);
  dest->FIsNull = FIsNull;
  const Cardinal size = GetSize();
  PPieceHeader copy = nullptr;
  if (size > 0) {
    // The copy is made before any piece changes hands, so a failure here leaves this object's
    // content intact.
    AllocPiece(copy, static_cast<Integer>(size));
    try {
      copy->SetUsed(static_cast<Integer>(Read(0, size, copy->Data())));
    } catch (...) {
      Marshal::FreeHGlobal(copy);
      throw;
    }
  }
  dest->FFirstPiece = FFirstPiece;
  // The pieces need the new owner's mark, or DeletePiece on dest would fail its assertion.
  for (PPieceHeader piece = FFirstPiece; piece; piece = piece->GetNext()) piece->SetBlob(dest->OwnerMark());
  // Must precede AppendPiece, which would otherwise link the copy behind pieces that now belong to
  // dest.
  FFirstPiece = nullptr;
  if (copy) AppendPiece(copy);
}

// TBlob

TBlob::TBlob(bool isUnicode) : TBlob(isUnicode, new TNxBlobData) {}

// Takes over the caller's reference to data: none is added here, yet the destructor releases one.
TBlob::TBlob(bool isUnicode, TNxBlobData* data) : FData(data), FIsUnicode(isUnicode) {}

TBlob::~TBlob() {
  // Makes CheckValid fail for an object already destroyed, as long as its memory has not been
  // reused.
  Test = 0;
  FData->Release();
  if (FRollback) FRollback->Release();
  if (FStoredData) FStoredData->Release();
}

void TBlob::CheckValid() const {
  if (Test != ValidMark) throw Exception(SInvalidBlob);
}

void TBlob::CheckCached() const {
  if (!FNeedRollback) throw Exception(SBlobMustBeCached);
}

TBlob* TBlob::CreateClone() { return new TBlob(FIsUnicode); }

TNxBlobData* TBlob::CreateBlobData() { return new TNxBlobData; }

void TBlob::SaveToRollback() {
  CheckCached();
  if (FRollback) FRollback->Release();
  FRollback = CreateBlobData();
  // CopyTo moves the old pieces into the rollback object, and FData goes on with the copy.
  FData->CopyTo(FRollback);
}

void TBlob::PrepareChange() {
  // Only the first change takes a snapshot. Later ones keep it, so Cancel goes back to the state
  // before all changes since the last Commit or Cancel.
  if (FNeedRollback && !FRollback) SaveToRollback();
}

void TBlob::Commit() {
  if (!FRollback) return;
  FRollback->Release();
  FRollback = nullptr;
}

void TBlob::Cancel() {
  if (!FRollback) return;
  FData->Release();
  // The reference held by FRollback passes to FData, so no count changes.
  FData = FRollback;
  FRollback = nullptr;
}

void TBlob::SetUseRollback(bool value) {
  if (value) {
    // Does nothing if the rollback copy is already shown or none exists. In the latter case the
    // current data stays visible.
    if (FStoredData || !FRollback) return;
    FStoredData = FData;
    FData = FRollback;
    // FData and FRollback now both refer to the same object, and each needs its own reference.
    // Switching back releases the one added here.
    FData->AddRef();
  } else if (FStoredData) {
    FData->Release();
    FData = FStoredData;
    FStoredData = nullptr;
  }
}

void TBlob::SetData(TNxBlobData* value) {
  // Needed because the old data is released before the new gets its reference; with the same
  // object, that could drop the last one.
  if (value == FData) return;
  PL_ASSERT(!FStoredData);
  PL_ASSERT(value);
  FData->Release();
  FData = value;
  FData->AddRef();
}

// The clone shares the data object instead of copying it. With fromRollback it gets the rollback
// copy, or the current data if there is none, whatever withData says. With neither flag it starts
// with its own empty data.
TBlob* TBlob::Clone(bool fromRollback, bool withData) {
  TBlob* clone = CreateClone();
  if (fromRollback) {
    clone->SetData(FRollback ? FRollback : FData);
  } else if (withData) {
    clone->SetData(FData);
  }
  return clone;
}

Cardinal TBlob::GetSize() { return FData->GetSize(); }

void TBlob::SetSize(Cardinal size) { FData->SetSize(size); }

void TBlob::Defrag(Integer minSize) { FData->Defrag(minSize); }

Cardinal TBlob::GetSizeAnsi() {
  PL_ASSERT(FIsUnicode);
  return FData->GetSizeAnsi();
}

Cardinal TBlob::GetSizeUni() {
  PL_ASSERT(!FIsUnicode);
  return FData->GetSizeUni();
}

Cardinal TBlob::TranslatePositionToAnsi(Cardinal position) {
  PL_ASSERT(FIsUnicode);
  return FData->TranslatePositionToAnsi(position);
}

Cardinal TBlob::TranslatePositionToUni(Cardinal position) {
  PL_ASSERT(!FIsUnicode);
  return FData->TranslatePositionToUni(position);
}

Cardinal TBlob::Read(Cardinal position, Cardinal count, Pointer dest) {
  CheckValid();
  CheckValue();
  return FData->Read(position, count, dest);
}

void TBlob::Write(Cardinal position, Cardinal count, const void* source) {
  CheckValid();
  // The snapshot has to be taken before the data changes; the same order holds in Truncate and the
  // line-break methods.
  PrepareChange();
  FData->Write(position, count, source);
}

void TBlob::Truncate(Cardinal size) {
  CheckValid();
  PrepareChange();
  FData->Truncate(size);
}

void TBlob::AddCarriageReturns() {
  CheckValid();
  CheckValue();
  PrepareChange();
  if (FIsUnicode) {
    FData->AddCarriageReturnsUnicode();
  } else {
    FData->AddCarriageReturnsString();
  }
}

void TBlob::RemoveCarriageReturns() {
  CheckValid();
  CheckValue();
  PrepareChange();
  if (FIsUnicode) {
    FData->RemoveCarriageReturnsUnicode();
  } else {
    FData->RemoveCarriageReturnsString();
  }
}

void TBlob::Clear() {
  if (FData->IsNull() && !FData->GetFirstPiece()) return;
  // A null value takes no snapshot here. If a write follows, that write takes one of the cleared
  // state.
  if (!FData->IsNull()) PrepareChange();
  FData->Clear();
}

bool TBlob::IsEmpty() {
  CheckValue();
  return FData->IsEmpty();
}

bool TBlob::IsNull() {
  CheckValue();
  return FData->IsNull();
}

void TBlob::SetIsUnicode(bool value) {
  if (value == FIsUnicode) return;
  if (GetSize() > 0) {
    // The text must be read while the old flag is in force and written under the new one, since
    // both accessors choose their encoding by it.
    const String text = GetAsWideString();
    FIsUnicode = value;
    SetAsWideString(text);
  } else {
    FIsUnicode = value;
  }
}

// TBlob: streams and files

void TBlob::LoadFromStream(TStream* stream) {
  Clear();
  // An empty stream leaves the blob null, because Clear has run and no write follows.
  if (stream->GetSize() == 0) return;
  stream->Seek(0, soBeginning);
  std::vector<Byte> chunk(static_cast<std::size_t>(GetPieceSize()));
  Cardinal position = 0;
  while (const Integer n = stream->Read(chunk.data(), GetPieceSize())) {
    Write(position, static_cast<Cardinal>(n), chunk.data());
    position += static_cast<Cardinal>(n);
  }
}

void TBlob::SaveToStream(TStream* stream) {
  stream->SetSize(0);
  const Cardinal size = GetSize();
  std::vector<Byte> chunk(static_cast<std::size_t>(GetPieceSize()));
  for (Cardinal position = 0; position < size;) {
    // The count is never 0 inside this loop, which matters because Read would take 0 as a request
    // for all the rest and overrun the chunk.
    const Cardinal n = Read(position, std::min(size - position, static_cast<Cardinal>(GetPieceSize())), chunk.data());
    if (n == 0) break;
    stream->WriteBuffer(chunk.data(), n);
    position += n;
  }
}

void TBlob::LoadFromFile(const String& fileName) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&stream);
}

void TBlob::SaveToFile(const String& fileName) {
  TFileStream stream(fileName, fmCreate);
  SaveToStream(&stream);
}

void TBlob::Assign(TBlob* source) {
  Clear();
  // After Clear there is no content to convert, so this only switches the flag.
  SetIsUnicode(source->GetIsUnicode());
  std::vector<Byte> chunk(kAssignChunk);
  Cardinal position = 0;
  while (const Cardinal n = source->Read(position, kAssignChunk, chunk.data())) {
    Write(position, n, chunk.data());
    position += n;
  }
}

// TBlob: text and bytes

TBytes TBlob::GetAsBytes() {
  TBytes bytes(GetSize());
  if (!bytes.empty()) bytes.resize(Read(0, static_cast<Cardinal>(bytes.size()), bytes.data()));
  return bytes;
}

void TBlob::SetAsBytes(const TBytes& value) {
  Clear();
  // An empty array gives an empty value that is not null, since Write resets the flag that Clear
  // has set.
  Write(0, static_cast<Cardinal>(value.size()), value.data());
}

String TBlob::GetAsWideString() {
  if (!FIsUnicode) return Encoding::UTF8()->GetString(GetAsBytes());
  const Cardinal size = GetSize();
  // Rounds up so that an odd last byte has room: 5 bytes need 3 units, and the unfilled byte stays
  // 0.
  String text((size + 1) / 2, u'\0');
  if (size > 0) Read(0, size, text.data());
  return text;
}

void TBlob::SetAsWideString(const String& value) {
  if (!FIsUnicode) {
    SetAsBytes(Encoding::UTF8()->GetBytes(value));
    return;
  }
  Clear();
  Write(0, static_cast<Cardinal>(2 * value.size()), value.data());
}

AnsiString TBlob::GetAsAnsiString() {
  if (FIsUnicode) return Utf8Encode(GetAsWideString());
  const TBytes bytes = GetAsBytes();
  // The explicit length keeps zero bytes inside the content, where a plain character pointer would
  // end the string.
  return AnsiString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void TBlob::SetAsAnsiString(const AnsiString& value) {
  if (!FIsUnicode && value.CodePage() == CP_UTF8) {
    // UTF-8 text for an 8-bit blob is stored byte for byte. Other combinations go through UTF-16,
    // and SetAsWideString then stores the width the blob uses.
    SetAsBytes(TBytes(value.begin(), value.end()));
  } else {
    SetAsWideString(Utf8Decode(AnsiToUtf8(value)));
  }
}
