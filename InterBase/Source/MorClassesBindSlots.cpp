// The size of a parameter's bind slot.
#include <algorithm>
#include <limits>

#include "KyConsts.h"
#include "MorClasses.h"
#include "MorConsts.h"
#include "MorDataTypeMap.h"
#include "MorError.h"
#include "PlFormat.h"

namespace {

// Room for the length word of a VARCHAR (2 bytes) and for a terminator the writers may add.
constexpr Int64 kTextOverhead = 4;
// The length word of a byte slot.
constexpr Int64 kBytesOverhead = 2;
// A GUID sent in binary form.
constexpr Int64 kGuidBytes = 16;
// The text of a FMT BCD value sent to a Firebird 4 server.
constexpr Integer kFB4DecimalTextSize = 1024;

// Callers do the arithmetic in Int64, so an oversized product is caught here before narrowing
// instead of wrapping. The error quotes the declared size, not the byte count.
Integer CheckedSlot(Int64 bytes, Integer size) {
  if (bytes > std::numeric_limits<Integer>::max()) RaiseError(Format(SBindSlotSizeOutOfRange, {size}));
  return static_cast<Integer>(bytes);
}

}  // namespace

// Returns the slot size in bytes. The tests ahead of the switch take precedence over it, and
// `size` is rewritten only for FMT BCD on a Firebird 4 server.
Integer GetBindSlotSize(Word dataType, Word subDataType, Integer dbType, bool outputLike, Integer& size,
                        const TBindSlotContext& context) {
  if (size < 0) RaiseError(Format(SBindSlotSizeOutOfRange, {size}));
  if (dataType == dtFloat || dataType == dtFMTBCD) {
    if (dbType == mordtInt128 || dbType == mordtDecFloat34) return 16;
    if (dbType == mordtDecFloat16) return 8;
  }
  // Either type may carry the zone, so a dtDateTime with a zoned subtype takes 12 bytes, not 8.
  if (IsZonedDataType(dataType) || IsZonedDataType(subDataType)) {
    const auto isZoned = [&](Word type) { return dataType == type || subDataType == type; };
    return isZoned(dtTimeTZ) || isZoned(dtTimeTZEx) ? 8 : 12;
  }
  const Int64 n = size;
  const Int64 charLength = context.UseUnicode ? context.CharLength : 1;
  switch (dataType) {
    case dtUnknown:
      return 0;
    case dtString:
    case dtReserved5:
      // Size 10 with a CharLength of 4 gives 44 bytes, or 14 without Unicode.
      return CheckedSlot(n * charLength + kTextOverhead, size);
    case dtWideString:
    case dtReserved6:
      // Without Unicode a wide character still gets 4 bytes.
      return CheckedSlot(n * (context.UseUnicode ? context.CharLength : 4) + kTextOverhead, size);
    case dtInt8:
    case dtInt16:
    case dtUInt8:
    case dtBoolean:
      return 2;
    case dtInt32:
    // Unsigned values up to 65535 overflow a signed 16-bit slot, hence the wider one.
    case dtUInt16:
    case dtSingle:
      return 4;
    case dtInt64:
    case dtUInt32:
    case dtUInt64:
    case dtFloat:
    case dtCurrency:
    case dtBCD:
      return 8;
    case dtFMTBCD:
      if (!context.IsFB4Server) return 8;
      // The caller gets 1024 back as the new size; at 4 bytes per character the slot is 4100.
      size = kFB4DecimalTextSize;
      return CheckedSlot(kFB4DecimalTextSize * charLength + kTextOverhead, size);
    case dtDate:
    case dtTime:
      // Dialect 1 has only the 8-byte timestamp form of DATE.
      return context.DBSQLDialect >= 3 ? 4 : 8;
    case dtDateTime:
    case dtSQLTimeStamp:
      return 8;
    case dtBytes:
    case dtVarBytes:
      return CheckedSlot(n + kBytesOverhead, size);
    case dtBlob:
    case dtMemo:
    case dtWideMemo:
    case dtArray:
      // The slot holds the 8-byte blob or array id, not the data.
      return 8;
    case dtGuid:
      if (outputLike) return CheckedSlot(n * charLength + kBytesOverhead, size);
      // Size 0 still yields 18 bytes, and 38 yields 40.
      return CheckedSlot(std::max(n, kGuidBytes) + kBytesOverhead, size);
    default:
      RaiseError(SUnknownDataType);
  }
}
