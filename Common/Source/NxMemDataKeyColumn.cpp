// TMemData: a compact copy of one integer column of the visible items, for scans that look a
// key up again and again (an unindexed Locate). Walking a million items scattered over their
// blocks costs tens of times what a contiguous array of the same keys does.
#include "NxMemData.h"

#include <algorithm>
#include <cstring>

namespace {

template <class T> Int64 ReadAs(const Byte* slot) {
  T value;
  std::memcpy(&value, slot, sizeof value);
  return static_cast<Int64>(value);
}

}  // namespace

Int64 TMemData::ReadIntegerSlot(Word dataType, const void* slot) {
  const auto* bytes = static_cast<const Byte*>(slot);
  switch (dataType) {
    case dtInt8: return ReadAs<int8_t>(bytes);
    case dtInt16: return ReadAs<int16_t>(bytes);
    case dtInt32: return ReadAs<int32_t>(bytes);
    case dtInt64: return ReadAs<int64_t>(bytes);
    case dtUInt8: return ReadAs<uint8_t>(bytes);
    case dtUInt16: return ReadAs<uint16_t>(bytes);
    case dtUInt32: return ReadAs<uint32_t>(bytes);
    default: return ReadAs<uint64_t>(bytes);
  }
}

void TMemData::ClearRecordNoCache() {
  FRecordNoCache.clear();
  ClearKeyColumn();
}

void TMemData::ClearKeyColumn() {
  FKeyColumn.Field = nullptr;
  FKeyColumn.Keys.clear();
  FKeyColumn.Nulls.clear();
  FKeyColumn.Items.clear();
}

// The copy answers exactly as the scan of the records would: stored integer columns read as
// they are, every item visible without a filter to run again, and no other store that could
// change the shared items behind this one's back.
bool TMemData::KeyColumnServes(TFieldDesc* field) {
  return IsIntegerType(field->GetDataType()) && field->GetMapDataType() == field->GetDataType() &&
         field->GetFieldDescKind() == fdkData && !field->GetIsComplex() && !field->GetHasParent() && !Filtered() &&
         !FFilterRangeFunc && !FRecordSearch && !GetCloned() && GetClonedDataCount() == 0 && CanKeepKeyColumn();
}

void TMemData::BuildKeyColumn(TFieldDesc* field) {
  ClearKeyColumn();
  for (PItemHeader item = FirstItem; item; item = item->GetNext()) {
    if (OmitRecord(item)) continue;
    const Byte* rec = item->Record();
    const bool null = GetNull(field, const_cast<Byte*>(rec));
    FKeyColumn.Items.push_back(item);
    FKeyColumn.Nulls.push_back(null);
    FKeyColumn.Keys.push_back(null ? 0 : ReadIntegerSlot(field->GetDataType(), rec + field->GetDataOffset()));
  }
  FKeyColumn.Field = field;
  FKeyColumn.RecordWrites = BlockMan->GetRecordWrites();
}

PItemHeader TMemData::FindInKeyColumn(TFieldDesc* field, Int64 key, bool& served) {
  served = KeyColumnServes(field);
  if (!served) return nullptr;
  if (FKeyColumn.Field != field || FKeyColumn.RecordWrites != BlockMan->GetRecordWrites()) BuildKeyColumn(field);
  const std::vector<Int64>& keys = FKeyColumn.Keys;
  for (auto at = keys.begin(); (at = std::find(at, keys.end(), key)) != keys.end(); ++at) {
    const size_t i = size_t(at - keys.begin());
    if (!FKeyColumn.Nulls[i]) return FKeyColumn.Items[i];
  }
  return nullptr;
}
