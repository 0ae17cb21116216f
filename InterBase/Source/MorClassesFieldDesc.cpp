// Field descriptors of the edition: the fetch flags of a data type and the read-only rule.
#include "MorClasses.h"

bool IsFetchBlockField(const TDataClass& recordSetClass, Word dataType) {
  return recordSetClass.IsComplexDataType(dataType) || dataType == dtWideString;
}

bool IsProcessFieldType(const TDataClass& recordSetClass, Word dataType) {
  switch (dataType) {
    case dtString:
    case dtFMTBCD:
    case dtDate:
    case dtTime:
    case dtDateTime:
    case dtBytes:
    case dtVarBytes: return true;
    default: return IsFetchBlockField(recordSetClass, dataType);
  }
}

void TMorFieldDesc::SetDataType(Word value) {
  TNxFieldDesc::SetDataType(value);
  FIsFetchBlock = IsFetchBlockField(GetRecordSetClass(), value);
  FIsProcess = IsProcessFieldType(GetRecordSetClass(), value);
}

void TMorFieldDesc::SetFieldReadOnly(bool setFieldsReadOnly, TNxTableInfo* updatingTable) {
  if (!FSkipSetReadOnly) TNxFieldDesc::SetFieldReadOnly(setFieldsReadOnly, updatingTable);
}
