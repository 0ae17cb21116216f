// Compressed blobs.
//
// The content is compressed in one piece: the 16-byte signature, the 32-bit little-endian
// uncompressed size and the compression hook's output. Its size field comes with the column data,
// so it is checked before it decides an allocation or a copy.
#include <cstring>
#include <limits>

#include "NxMemData.h"
#include "KyConsts.h"
#include "NxMemUtils.h"
#include "PlExceptions.h"

namespace {


constexpr Integer kSizeFieldOfs = 16;
// Deflate expands one byte to at most 1032; no content is larger than a piece can be.
constexpr Cardinal kMaxCompressionRatio = 1032;
constexpr Cardinal kMaxContentSize = std::numeric_limits<Integer>::max() - sizeof(TPieceHeader);

bool HasSignature(const Byte* data) {
  return std::memcmp(data, CCompressBlobHeaderGuid, sizeof CCompressBlobHeaderGuid) == 0;
}

Cardinal ReadSizeField(const Byte* data) {
  const Byte* p = data + kSizeFieldOfs;
  return Cardinal(p[0]) | Cardinal(p[1]) << 8 | Cardinal(p[2]) << 16 | Cardinal(p[3]) << 24;
}

void WriteSizeField(Byte* data, Cardinal size) {
  Byte* p = data + kSizeFieldOfs;
  for (Integer i = 0; i < 4; ++i) p[i] = static_cast<Byte>(size >> (8 * i));
}

}  // namespace

// TCompressedBlobData

bool TCompressedBlobData::IsCompressed() const {
  return FFirstPiece && FFirstPiece->GetUsed() > CompressedBlobHeaderSize && HasSignature(FFirstPiece->Data());
}

Cardinal TCompressedBlobData::UnCompressedSize() const {
  PL_ASSERT(IsCompressed());
  return ReadSizeField(FFirstPiece->Data());
}

Cardinal TCompressedBlobData::CheckedUnCompressedSize() const {
  const Cardinal size = UnCompressedSize();
  Cardinal compressed = 0;
  for (PPieceHeader piece = FFirstPiece; piece; piece = piece->GetNext()) compressed += piece->GetUsed();
  compressed -= CompressedBlobHeaderSize;
  if (size == 0 || size > kMaxContentSize || size / kMaxCompressionRatio > compressed)
    DataError(SInvalidUnComprBlobSize);
  return size;
}

Cardinal TCompressedBlobData::GetCompressedSize() {
  if (!IsCompressed()) DataError(SBlobNotCompressed);
  return TNxBlobData::GetSize();
}

Cardinal TCompressedBlobData::GetSize() {
  return IsCompressed() ? CheckedUnCompressedSize() : TNxBlobData::GetSize();
}

void TCompressedBlobData::SetSize(Cardinal size) {
  if (IsCompressed()) PL_ASSERT(size == 0 || size == UnCompressedSize());
  TNxBlobData::SetSize(size);
}

void TCompressedBlobData::Truncate(Cardinal size) {
  if (size != 0) SetCompressed(false);
  TNxBlobData::Truncate(size);
}

Cardinal TCompressedBlobData::Read(Cardinal position, Cardinal count, Pointer dest) {
  if (IsCompressed()) {
    const Cardinal size = CheckedUnCompressedSize();
    if (position == 0 && (count == 0 || count == size)) {
      Integer obtained = static_cast<Integer>(size);
      UncompressTo(dest, obtained);
      if (static_cast<Cardinal>(obtained) != size) DataError(SInvalidUnComprBlobSize);
      return size;
    }
    SetCompressed(false);
  }
  return TNxBlobData::Read(position, count, dest);
}

void TCompressedBlobData::Write(Cardinal position, Cardinal count, const void* source) {
  if (IsCompressed()) {
    if (position != 0 || count != GetSize()) {
      SetCompressed(false);
    } else {
      Clear();
      if (count > MinCompressedBlobSize && CompressFrom(source, count)) {
        FIsNull = false;
        return;
      }
    }
  }
  TNxBlobData::Write(position, count, source);
}

bool TCompressedBlobData::SetCompressed(bool value) {
  if (!FFirstPiece || IsCompressed() == value) return false;
  if (value) {
    const Cardinal size = TNxBlobData::GetSize();
    if (size > MinCompressedBlobSize) {
      Defrag(0);
      CompressFrom(FFirstPiece->Data(), size);
    }
    return true;
  }
  const Cardinal size = CheckedUnCompressedSize();
  PPieceHeader piece;
  AllocPiece(piece, static_cast<Integer>(size));
  // Bytes that the hook does not fill stay zero rather than uninitialised.
  std::memset(piece->Data(), 0, size);
  Integer obtained = piece->GetSize();
  try {
    UncompressTo(piece->Data(), obtained);
  } catch (...) {
    Marshal::FreeHGlobal(piece);
    throw;
  }
  if (obtained != piece->GetSize()) {
    Marshal::FreeHGlobal(piece);
    DataError(SInvalidUnComprBlobSize);
  }
  piece->SetUsed(obtained);
  FreePiece(FFirstPiece);
  AppendPiece(piece);
  return true;
}

bool TCompressedBlobData::CompressFrom(const void* source, Cardinal count) {
  CheckZLib();
  const UInt64 capacity = UInt64(count) + count / 5 + 32;
  if (capacity > kMaxContentSize) return false;
  PPieceHeader piece;
  AllocPiece(piece, static_cast<Integer>(capacity));
  Integer compressed = piece->GetSize() - CompressedBlobHeaderSize;
  try {
    DoCompress(piece->Data() + CompressedBlobHeaderSize, &compressed, source, static_cast<Integer>(count));
  } catch (...) {
    Marshal::FreeHGlobal(piece);
    throw;
  }
  piece->SetUsed(compressed + CompressedBlobHeaderSize);
  if (static_cast<Cardinal>(piece->GetUsed()) >= count) {
    Marshal::FreeHGlobal(piece);
    return false;
  }
  std::memcpy(piece->Data(), CCompressBlobHeaderGuid, sizeof CCompressBlobHeaderGuid);
  WriteSizeField(piece->Data(), count);
  CompressPiece(piece);
  if (FFirstPiece) FreePiece(FFirstPiece);
  AppendPiece(piece);
  return true;
}

void TCompressedBlobData::UncompressTo(Pointer dest, Integer& count) {
  PL_ASSERT(FFirstPiece);
  Defrag(0);
  PL_ASSERT(FFirstPiece && !FFirstPiece->GetNext());
  const Integer used = FFirstPiece->GetUsed();
  if (used <= CompressedBlobHeaderSize) DataError(SInvalidComprBlobSize);
  if (!HasSignature(FFirstPiece->Data())) DataError(SInvalidComprBlobHeader);
  CheckZLib();
  DoUncompress(dest, &count, FFirstPiece->Data() + CompressedBlobHeaderSize, used - CompressedBlobHeaderSize);
}

// TCompressedBlob

TCompressedBlob::TCompressedBlob(bool isUnicode) : TBlob(isUnicode, new TCompressedBlobData) {}

TNxBlobData* TCompressedBlob::CreateBlobData() { return new TCompressedBlobData; }

TCompressedBlobData* TCompressedBlob::CompressedData() const { return As<TCompressedBlobData>(FData); }

bool TCompressedBlob::GetCompressed() const { return CompressedData()->IsCompressed(); }

bool TCompressedBlob::SetCompressed(bool value) {
  CheckValid();
  CheckValue();
  return CompressedData()->SetCompressed(value);
}

Cardinal TCompressedBlob::GetCompressedSize() { return CompressedData()->GetCompressedSize(); }
