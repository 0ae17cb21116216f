// Text views of blob data: line-break conversion, sizes in the other character width and
// positions translated between the widths.
//
// The 8-bit code page of this platform is UTF-8, which is multi-byte: sizes and positions in
// the other width are always counted by converting the pieces, each piece on its own.
#include <algorithm>

#include "NxMemData.h"
#include "KyConsts.h"
#include "PlExceptions.h"

namespace {

constexpr Word kCR = 13;
constexpr Word kLF = 10;

// Reads the units of a detached chain of pieces, freeing each piece once it is read (and, at
// destruction, those not read).
class TPieceReader {
public:
  TPieceReader(PPieceHeader first, Integer unitSize, Cardinal total)
      : FPiece(first), FUnitSize(unitSize), FRemaining(total) {}
  ~TPieceReader() {
    while (FPiece) DropPiece();
  }
  TPieceReader(const TPieceReader&) = delete;
  TPieceReader& operator=(const TPieceReader&) = delete;

  // The next whole unit, false at the end.
  bool Next(Word& unit) {
    if (FRemaining < static_cast<Cardinal>(FUnitSize)) return false;
    unit = TakeByte();
    if (FUnitSize == 2) unit = static_cast<Word>(unit | TakeByte() << 8);
    return true;
  }
  // A last byte that makes no whole unit.
  bool NextByte(Byte& value) {
    if (FRemaining == 0) return false;
    value = TakeByte();
    return true;
  }
  Cardinal Remaining() const { return FRemaining; }

private:
  Byte TakeByte() {
    while (FPos >= FPiece->GetUsed()) DropPiece();
    --FRemaining;
    return FPiece->Data()[FPos++];
  }
  void DropPiece() {
    PPieceHeader next = FPiece->GetNext();
    Marshal::FreeHGlobal(FPiece);
    FPiece = next;
    FPos = 0;
  }

  PPieceHeader FPiece;
  Integer FPos = 0;
  Integer FUnitSize;
  Cardinal FRemaining;
};

// Appends converted units to a blob data in new pieces. Adding carriage returns, a piece takes
// twice the input still to convert when that is under half a piece, and a new piece starts when
// less than two units remain (a pair is never split); removing them, a piece takes at most the
// input still to convert.
class TPieceWriter {
public:
  TPieceWriter(TNxBlobData* data, Integer unitSize, bool adding)
      : FData(data), FUnitSize(unitSize), FAdding(adding) {}

  // `input`: bytes still to convert, those of these units included.
  void Put(Word unit, Cardinal input) { Put(&unit, 1, input); }
  void PutPair(Cardinal input) {
    const Word pair[2] = {kCR, kLF};
    Put(pair, 2, input);
  }
  void PutRaw(Byte value, Cardinal input) {
    Reserve(1, input);
    PutByte(value);
  }

private:
  void Reserve(Integer bytes, Cardinal input) {
    const Integer room = FAdding ? 2 * FUnitSize : bytes;
    if (FPiece && FPiece->GetSize() - FPiece->GetUsed() >= room) return;
    const Integer pieceSize = FData->GetPieceSize();
    Cardinal size;
    if (FAdding) {
      size = input < static_cast<Cardinal>(pieceSize / 2) ? 2 * input : static_cast<Cardinal>(pieceSize);
    } else {
      size = std::min(input, static_cast<Cardinal>(pieceSize));
    }
    size = std::max(size, static_cast<Cardinal>(room));
    TNxBlobData::AllocPiece(FPiece, static_cast<Integer>(size));
    FData->AppendPiece(FPiece);
  }
  void PutByte(Byte value) {
    FPiece->Data()[FPiece->GetUsed()] = value;
    FPiece->SetUsed(FPiece->GetUsed() + 1);
  }

  TNxBlobData* FData;
  Integer FUnitSize;
  bool FAdding;
  void Put(const Word* units, Integer count, Cardinal input) {
    Reserve(count * FUnitSize, input);
    for (Integer i = 0; i < count; ++i) {
      PutByte(static_cast<Byte>(units[i]));
      if (FUnitSize == 2) PutByte(static_cast<Byte>(units[i] >> 8));
    }
  }

  PPieceHeader FPiece = nullptr;
};

// The content's units in the default 8-bit code page, or its bytes as UTF-16 bytes.
Cardinal AnsiLength(PPieceHeader piece, Integer units) {
  return static_cast<Cardinal>(Encoding::Default()->GetBytes(Marshal::PtrToStringUni(piece->Data(), units)).size());
}

Cardinal UniLength(PPieceHeader piece, Integer bytes) {
  const TBytes text(piece->Data(), piece->Data() + bytes);
  return 2 * static_cast<Cardinal>(Encoding::Default()->GetWideString(text).size());
}

// The offset of `position` in the data: `count(piece, n)` gives the converted length of a
// piece's first n of `units(piece)` units, each `unitSize` bytes. Inside a piece the converted
// length only grows with n, so the largest n whose length does not pass the position is
// searched; it must meet the position exactly.
template <class Count, class Units>
Cardinal TranslatePosition(PPieceHeader first, Cardinal position, Integer unitSize, Count count, Units units) {
  Cardinal sum = 0;
  Cardinal bytes = 0;
  for (PPieceHeader piece = first; piece; piece = piece->GetNext()) {
    const Integer all = units(piece);
    const Cardinal length = count(piece, all);
    if (sum + length == position) return bytes + static_cast<Cardinal>(piece->GetUsed());
    if (sum + length > position) {
      Integer low = 0;
      Integer high = all;
      while (low < high) {
        const Integer mid = low + (high - low + 1) / 2;
        if (sum + count(piece, mid) <= position) {
          low = mid;
        } else {
          high = mid - 1;
        }
      }
      if (sum + count(piece, low) != position) break;
      return bytes + static_cast<Cardinal>(low * unitSize);
    }
    sum += length;
    bytes += static_cast<Cardinal>(piece->GetUsed());
  }
  throw Exception(SInvalidBlobPosition);
}

Integer UnitsOfUtf16(PPieceHeader piece) { return piece->GetUsed() / 2; }
Integer UnitsOfBytes(PPieceHeader piece) { return piece->GetUsed(); }

}  // namespace

void TNxBlobData::AddCarriageReturnsString() { ConvertLineBreaks(true, 1); }
void TNxBlobData::AddCarriageReturnsUnicode() { ConvertLineBreaks(true, 2); }
void TNxBlobData::RemoveCarriageReturnsString() { ConvertLineBreaks(false, 1); }
void TNxBlobData::RemoveCarriageReturnsUnicode() { ConvertLineBreaks(false, 2); }

void TNxBlobData::ConvertLineBreaks(bool add, Integer unitSize) {
  TPieceReader reader(FFirstPiece, unitSize, GetDataSize());
  FFirstPiece = nullptr;
  TPieceWriter writer(this, unitSize, add);
  bool pending = false;  // a unit read ahead after a carriage return
  Word ahead = 0;
  auto next = [&](Word& unit) {
    if (!pending) return reader.Next(unit);
    unit = ahead;
    pending = false;
    return true;
  };
  // Bytes still to convert, the unit in hand included.
  auto input = [&](Integer unitsInHand) {
    return reader.Remaining() + static_cast<Cardinal>((unitsInHand + (pending ? 1 : 0)) * unitSize);
  };
  Word unit;
  while (next(unit)) {
    if (unit == kCR) {
      Word after;
      if (next(after)) {
        if (after == kLF) {
          if (add) {
            writer.PutPair(input(2));
          } else {
            writer.Put(kLF, input(2));
          }
          continue;
        }
        ahead = after;
        pending = true;
      } else if (add && unitSize == 1) {
        writer.PutPair(input(1));
        continue;
      }
      writer.Put(kCR, input(1));
    } else if (unit == kLF && add) {
      writer.PutPair(input(1));
    } else {
      writer.Put(unit, input(1));
    }
  }
  for (Byte rest; reader.NextByte(rest);) writer.PutRaw(rest, reader.Remaining() + 1);
}

Cardinal TNxBlobData::GetSizeAnsi() {
  Cardinal size = 0;
  for (PPieceHeader piece = FFirstPiece; piece; piece = piece->GetNext()) size += AnsiLength(piece, UnitsOfUtf16(piece));
  return size;
}

Cardinal TNxBlobData::GetSizeUni() {
  Cardinal size = 0;
  for (PPieceHeader piece = FFirstPiece; piece; piece = piece->GetNext()) size += UniLength(piece, UnitsOfBytes(piece));
  return size;
}

Cardinal TNxBlobData::TranslatePositionToAnsi(Cardinal position) {
  if (position == 0) return 0;
  return TranslatePosition(FFirstPiece, position, 2, AnsiLength, UnitsOfUtf16);
}

Cardinal TNxBlobData::TranslatePositionToUni(Cardinal position) {
  if (position == 0) return 0;
  return TranslatePosition(FFirstPiece, position, 1, UniLength, UnitsOfBytes);
}
