// The field type map.
#include <array>

#include "NxMemDS.h"
#include "NxMemDSSteps.h"

namespace {

// Translates between the dataset's own data type codes and the framework's field types, using one
// table per direction indexed by the code or type. Order is therefore meaning: an entry must stand
// at the position of its code. The two tables are not inverses, since several types share one
// counterpart, so a type sent there and back may come out different.
constexpr TFieldType kFieldTypes[] = {
    ftUnknown,    ftString,   ftString,   ftWideString, ftWideString, ftUnknown,   ftUnknown,     ftShortint,
    ftSmallint,   ftInteger,  ftLargeint, ftByte,       ftWord,       ftLongWord,  ftLargeint,    ftSingle,
    ftFloat,      ftExtended, ftCurrency, ftBCD,        ftFMTBcd,     ftDate,      ftTime,        ftDateTime,
    ftTimeStamp,  ftSQLTimeStampOffset,   ftBoolean,    ftBytes,      ftVarBytes,  ftUnknown,     ftVarBytes,
    ftBlob,       ftMemo,     ftWideMemo, ftVariant,    ftADT,        ftReference, ftArray,       ftDataSet,
    ftGuid,       ftCursor};
// Proves only the number of entries, not their order; a new code needs its entry at the matching
// position.
static_assert(std::size(kFieldTypes) == dtCursor + 1);

// Indexed by the framework's field types, ftUnknown .. ftSingle.
constexpr Word kDataTypes[] = {
    dtUnknown,    dtString,   dtInt16,   dtInt32,     dtUInt16,  dtBoolean,  dtFloat,   dtCurrency,  // ftUnknown..
    dtBCD,        dtDate,     dtTime,    dtDateTime,  dtBytes,   dtVarBytes, dtInt32,   dtBlob,      // ftBCD..
    dtMemo,       dtBlob,     dtMemo,    dtUnknown,   dtUnknown, dtUnknown,  dtCursor,  dtString,    // ftMemo..
    dtWideString, dtInt64,    dtObject,  dtArray,     dtReference, dtTable,  dtUnknown, dtUnknown,   // ftWideString..
    dtVariant,    dtUnknown,  dtUnknown, dtGuid,      dtSQLTimeStamp, dtFMTBCD, dtWideString, dtWideMemo,  // ftVariant..
    dtUnknown,    dtUnknown,  dtUInt32,  dtInt8,      dtUInt8,   dtExtended, dtUnknown, dtUnknown,   // ftOraTimeStamp..
    dtUnknown,    dtSQLTimeStampOffset,  dtUnknown,   dtSingle};                                    // ftStream..
static_assert(std::size(kDataTypes) == ftSingle + 1);

// These codes lie inside the table's range but are refused by GetFieldType.
bool IsUnusedCode(Word dataType) {
  return dataType == dtReserved5 || dataType == dtReserved6 || dataType == dtExtBytes;
}

}  // namespace

const TFieldTypeMap& TFieldTypeMap::ClassInfo() {
  static const TFieldTypeMap instance;
  return instance;
}

TFieldType TFieldTypeMap::GetFieldType(Word dataType) const {
  bool known = dataType <= dtCursor && !IsUnusedCode(dataType);
  // Checked before the table is indexed, so an unknown code is reported first.
  NXMEMDS_ASSERT(known, SUnknownDataType);
  return kFieldTypes[dataType];
}

Word TFieldTypeMap::GetDataType(TFieldType fieldType, Word subDataType) const {
  if (fieldType == ftSQLTimeStampOffset) return dtSQLTimeStampOffset;
  // Keeps the index inside the table; larger types have no entry.
  if (fieldType > ftSingle) return dtUnknown;
  Word result = kDataTypes[fieldType];
  bool refinable = result == dtInt16 || result == dtInt64 || result == dtFloat;
  bool refinement = subDataType == dtInt8 || subDataType == dtUInt8 || subDataType == dtUInt32 ||
                    subDataType == dtSingle;
  // The subtype narrows only three results. A dtInt16 result with subtype dtInt8 becomes dtInt8,
  // while dtInt32 with the same subtype stays dtInt32.
  return refinable && refinement ? subDataType : result;
}
