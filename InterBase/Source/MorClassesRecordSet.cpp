// The record set of the edition: construction, its command and connection, the property
// interface, the connection facts it keeps across a disconnect, the record layout and the
// values it holds: 2-byte null indicators, blob objects and the sort options.
#include "MorClassesSteps.h"
#include "MorProps.h"
#include "PlNumText.h"
#include "PlStrUtils.h"

using namespace mor_classes;

namespace {

// A Boolean field over an integer column of a Boolean domain.
bool IsDomainBoolean(TFieldDesc* field) {
  // MarkBooleanDomains saves the integer type in the subtype before it sets dtBoolean, so this
  // pair marks a Boolean whose value arrives as a SMALLINT, INTEGER or BIGINT. A Boolean without
  // such a subtype answers false.
  const Word sub = field->GetSubDataType();
  return field->GetDataType() == dtBoolean && (sub == dtInt16 || sub == dtInt32 || sub == dtInt64);
}

}  // namespace

// ---- Class answers ----

bool TGDSRecordSetClass::IsObjectDataType(Word dataType) const { return dataType == dtArray; }

bool TGDSRecordSetClass::IsSharedObjectDataType(Word dataType) const {
  return TDataClass::IsSharedObjectDataType(dataType) || IsZonedDataType(dataType);
}

const TGDSRecordSetClass& TGDSRecordSet::DataClass() {
  static const TGDSRecordSetClass dataClass(ClassInfo());
  return dataClass;
}

// ---- Construction, command and connection ----

TGDSRecordSet::TGDSRecordSet() { FFetchRows = 25; }

// Close runs here, while FGDSCommand, FConnection and the output area still exist for it. Its
// failure goes to HandleException because an exception leaving a destructor would end the program.
// The output area is deleted last, and a null pointer is harmless there.
TGDSRecordSet::~TGDSRecordSet() {
  try {
    Close();
  } catch (...) {
    HandleException(this, std::current_exception());
  }
  delete FFieldXSQLDA;
}

// The cast is unchecked, so the command has to be a TGDSCommand. A null command clears FGDSCommand
// but leaves FConnection as it was.
void TGDSRecordSet::SetCommand(TNxCommand* value) {
  TNxRecordSet::SetCommand(value);
  FGDSCommand = static_cast<TGDSCommand*>(value);
  if (value) FConnection = dynamic_cast<TGDSConnection*>(value->GetConnection());
}

void TGDSRecordSet::SetConnection(TNxConnection* value) {
  TNxRecordSet::SetConnection(value);
  FConnection = dynamic_cast<TGDSConnection*>(value);
}

// A positive status goes to MorError with the details in FStatusVector, while zero and negative
// ones pass. The end-of-rows answer 100 of isc_dsql_fetch is positive too, so a caller must handle
// it first, as FetchBlock does.
void TGDSRecordSet::Check(ISC_STATUS status) {
  if (status > 0) FConnection->MorError(FStatusVector, true, GetComponent());
}

// ---- Cached connection facts ----
// Each is refreshed while the connection is attached and kept when it is gone.

bool TGDSRecordSet::GetIsFBConnection() {
  // The kind of server is asked while the connection is attached; Disconnect calls this getter
  // beforehand so that the kept answer is current.
  if (FConnection && FConnection->GetConnected()) FIsFBConnection = FConnection->IsFBServer();
  return FIsFBConnection;
}

Integer TGDSRecordSet::GetMajorServerVersion() {
  if (FConnection && FConnection->GetConnected()) FMajorServerVersion = FConnection->GetMajorServerVersion();
  return FMajorServerVersion;
}

Integer TGDSRecordSet::GetMinorServerVersion() {
  if (FConnection && FConnection->GetConnected()) FMinorServerVersion = FConnection->GetMinorServerVersion();
  return FMinorServerVersion;
}

// This getter and the next two need just a connection object, attached or not, since they don't
// test GetConnected.
bool TGDSRecordSet::GetUseUnicode() {
  if (FConnection) FUseUnicode = FConnection->GetUseUnicode();
  return FUseUnicode;
}

Integer TGDSRecordSet::GetCharLength() {
  if (FConnection) FCharLength = FConnection->GetCharLength();
  return FCharLength;
}

Integer TGDSRecordSet::GetSQLDialect() {
  if (FConnection) FSQLDialect = FConnection->GetSQLDialect();
  return FSQLDialect;
}

// ---- Property interface ----

bool TGDSRecordSet::SetProp(Integer prop, const Variant& value) {
  switch (prop) {
    case piFieldsAsString: FFieldsAsString = value.AsBoolean(); break;
    case piAutoClose: FAutoClose = value.AsBoolean(); break;
    case piQueryRowsAffected: GetCommand()->SetProp(piQueryRowsAffected, value.AsBoolean()); break;
    case piDeferredBlobRead: FDeferredBlobRead = value.AsBoolean(); break;
    case piComplexArrayFields: FComplexArrayFields = value.AsBoolean(); break;
    case piDeferredArrayRead: FDeferredArrayRead = value.AsBoolean(); break;
    case piBooleanDomainFields: FBooleanDomainFields = value.AsBoolean(); break;
    case piSetDomainNames: FSetDomainNames = value.AsBoolean(); break;
    default: return TNxRecordSet::SetProp(prop, value);
  }
  return true;
}

bool TGDSRecordSet::GetProp(Integer prop, Variant& value) {
  value.Clear();
  switch (prop) {
    case piFieldsAsString: value = FFieldsAsString; break;
    case piAutoClose: value = FAutoClose; break;
    case piQueryRowsAffected: return GetCommand()->GetProp(piQueryRowsAffected, value);
    case piCursor: value = String(static_cast<TGDSCommand*>(GetCommand())->GetCursorName()); break;
    case piDeferredBlobRead: value = FDeferredBlobRead; break;
    case piComplexArrayFields: value = FComplexArrayFields; break;
    case piDeferredArrayRead: value = FDeferredArrayRead; break;
    case piBooleanDomainFields: value = FBooleanDomainFields; break;
    case piSetDomainNames: value = FSetDomainNames; break;
    default: return TNxRecordSet::GetProp(prop, value);
  }
  return true;
}

// ---- Record layout ----

Integer TGDSRecordSet::GetBufferSize(Word dataType, Integer length) const {
  // A VARYING value brings a 2-byte length word ahead of its bytes, so 10 bytes of dtVarBytes need
  // 12, and one more is reserved: 13.
  return dataType == dtVarBytes ? length + 3 : TNxRecordSet::GetBufferSize(dataType, length);
}

// The fetch plan holds record offsets, which the base is about to lay out again, so it is dropped
// first. The Boolean sizes are shrunk after the base has placed the fields, because a size of 2
// before that would reserve too little room for a BIGINT.
void TGDSRecordSet::InitRecordSize() {
  ForgetFetchPlan();
  TNxRecordSet::InitRecordSize();
  // The slot keeps the room of the integer the client writes; the Boolean reads its first two
  // bytes.
  for (Integer i = 0; i < FFields->GetCount(); ++i)
    if (IsDomainBoolean(FFields->GetItems(i))) FFields->GetItems(i)->SetSize(2);
}

// Gives the bytes one field takes in one row of the fetch buffer. AllocFetchBuffer, PlanFetch and
// BindFields use these sizes to find the same slots, so the answer for a field must not change
// until the buffer is allocated anew.
Integer TGDSRecordSet::GetComplexFldOffset(TFieldDesc* field) {
  auto* mor = static_cast<TMorFieldDesc*>(field);
  const Word type = field->GetDataType();
  const Word sub = field->GetSubDataType();
  const Integer variable = field->GetFixed() ? 0 : 2;
  if (type == dtExtString || type == dtExtVarBytes || (type == dtMemo && (sub == dtString || sub == dtReserved5))) {
    const Integer charLength = GetCharLength();
    // The length counts characters except for binary values. A varying dtExtString of 20
    // characters at 4 bytes each takes 80 + 1 + 2 = 83 bytes, the same text with a fixed length
    // 81, and a varying dtExtVarBytes of length 20 takes 23.
    const Integer bytes = charLength < 2 || type == dtExtVarBytes ? field->GetLength() : field->GetLength() * charLength;
    return bytes + 1 + variable;
  }
  // Wide text arrives as UTF-8 and is widened later by ConvertValue, so the slot is sized with the
  // field's own bytes per character, not the connection's.
  if (type == dtWideString || type == dtExtWideString ||
      (type == dtWideMemo && (sub == dtWideString || sub == dtReserved6)))
    return field->GetLength() * mor->GetCharLength() + 1 + variable;
  if (type == dtTimeStampTZ || type == dtTimeStampTZEx ||
      (type == dtDateTime && (sub == dtTimeStampTZ || sub == dtTimeStampTZEx)))
    return 12;
  return 8;
}

// ---- Values ----

bool TGDSRecordSet::GetNull(TFieldDesc* field, Pointer recBuf) {
  CheckFetched(recBuf, field);
  const Word type = field->GetDataType();
  // The object itself knows whether an array or zoned value is null, and a slot without an object
  // counts as null; the record's indicator is not asked for these types.
  if (!field->GetHasParent() && (type == dtArray || IsZonedDataType(type))) {
    TSharedObject* object = InternalGetObject(static_cast<Byte*>(recBuf) + field->GetDataOffset());
    if (!object) return true;
    return type == dtArray ? static_cast<TCustomMorArray*>(object)->GetIsNull()
                           : static_cast<TMorTimeStampTZ*>(object)->GetIsNull();
  }
  // The record set's own read would check the fetch again.
  return TMemData::GetNull(field, recBuf);
}

void TGDSRecordSet::SetNull(TFieldDesc* field, Pointer recBuf, bool value) {
  TNxRecordSet::SetNull(field, recBuf, value);
  // GetNull asks the zoned object rather than the indicator, so the object must be told as well or
  // the field could still read as not null.
  if (value && !field->GetHasParent() && IsZonedDataType(field->GetDataType()))
    if (auto* zoned = static_cast<TMorTimeStampTZ*>(InternalGetObject(static_cast<Byte*>(recBuf) + field->GetDataOffset())))
      zoned->SetIsNull(true);
}

void TGDSRecordSet::CreateComplexField(Pointer recBuf, TFieldDesc* field) {
  auto* mor = static_cast<TMorFieldDesc*>(field);
  Byte* slot = static_cast<Byte*>(recBuf) + field->GetDataOffset();
  // Arrays and blobs made while detached get a null connection and transaction; a zoned value
  // takes FConnection as it stands.
  const bool connected = FConnection && FConnection->GetConnected();
  auto* transaction = connected ? static_cast<TGDSTransaction*>(GetCommand()->GetTransaction()) : nullptr;
  const Word type = field->GetDataType();
  if (type == dtArray) {
    auto* array = new TCustomMorArray(connected ? FConnection : nullptr, transaction, ArrayTableName(field),
                                      field->GetActualName());
    array->SetCached(FGDSCommand->GetCacheArrays());
    array->SetArrayType(static_cast<TMorArrayType*>(field->GetObjectType()));
    InternalSetObject(slot, array);
    return;
  }
  if (IsZonedDataType(type)) {
    InternalSetObject(slot, new TMorTimeStampTZ(FConnection, type));
    return;
  }
  // A string memo is text sent with the row, not a server blob, so the base's object serves and
  // ConvertValue appends the text to it. A blob object made this way is marked Unicode in Unicode
  // mode unless its character set id is 1.
  if (!field->GetIsBlob() || IsStringMemo(field)) {
    TNxRecordSet::CreateComplexField(recBuf, field);
    if (field->GetIsBlob())
      static_cast<TBlob*>(InternalGetObject(slot))->SetIsUnicode(GetUseUnicode() && mor->GetCharsetID() != 1);
    return;
  }
  auto* blob = new TMorBlob(connected ? FConnection : nullptr, transaction, type == dtWideMemo);
  blob->SetCharsetID(mor->GetCharsetID());
  blob->SetCached(FGDSCommand->GetCacheBlobs());
  blob->SetStreamed(FGDSCommand->GetStreamedBlobs());
  blob->SetSubType(mor->GetSQLSubType());
  // Edited in the store as the store's own blobs are.
  blob->EnableRollback();
  SetBlob(field, recBuf, blob);
}

void TGDSRecordSet::FreeComplexField(Pointer recBuf, TFieldDesc* field) {
  if (field->GetDataType() != dtArray && !IsZonedDataType(field->GetDataType())) {
    TNxRecordSet::FreeComplexField(recBuf, field);
    return;
  }
  Byte* slot = static_cast<Byte*>(recBuf) + field->GetDataOffset();
  if (TSharedObject* object = InternalGetObject(slot)) {
    object->Release();
    // The pointer is cleared after the release, so freeing the same field again finds no object
    // and does nothing.
    Marshal::WriteIntPtr(slot, nullptr);
  }
}

void TGDSRecordSet::CopyComplexField(Pointer source, Pointer dest, TFieldDesc* field) {
  const Word type = field->GetDataType();
  if (IsZonedDataType(type)) {
    auto* from = static_cast<TMorTimeStampTZ*>(InternalGetObject(static_cast<Byte*>(source) + field->GetDataOffset()));
    auto* to = static_cast<TMorTimeStampTZ*>(InternalGetObject(static_cast<Byte*>(dest) + field->GetDataOffset()));
    // Both records must already have had CreateComplexField run: the value is assigned to the
    // destination's own object, so the two records don't end up sharing one pointer that each
    // would release.
    PL_ASSERT(from && to);
    to->Assign(from);
    return;
  }
  if (type != dtArray) {
    TNxRecordSet::CopyComplexField(source, dest, field);
    return;
  }
  auto* from = static_cast<TCustomMorArray*>(InternalGetObject(static_cast<Byte*>(source) + field->GetDataOffset()));
  auto* to = static_cast<TCustomMorArray*>(InternalGetObject(static_cast<Byte*>(dest) + field->GetDataOffset()));
  PL_ASSERT(from && to);
  to->Assign(from);
}

void TGDSRecordSet::GetDataAsVariant(Pointer data, Word dataLen, Word dataType, Word subDataType, bool hasParent,
                                     bool isFixed, Variant& value, bool useRollback) {
  // `data` points at the record slot that holds the object pointer, not at the value's bytes. A
  // missing object and a null value both give Null().
  if (IsZonedDataType(dataType)) {
    auto* zoned = static_cast<TMorTimeStampTZ*>(InternalGetObject(data));
    value = zoned && !zoned->GetIsNull() ? Variant(zoned->GetAsString()) : Null();
    return;
  }
  if (dataType != dtArray) {
    // A text blob read as a blob (memos off) gives its text; a binary one keeps its bytes.
    Word asType = dataType;
    if (dataType == dtBlob)
      if (auto* blob = dynamic_cast<TMorBlob*>(InternalGetObject(data)); blob && blob->GetSubType() == isc_blob_text)
        asType = dtMemo;
    TNxRecordSet::GetDataAsVariant(data, dataLen, asType, subDataType, hasParent, isFixed, value, useRollback);
    return;
  }
  auto* array = static_cast<TCustomMorArray*>(InternalGetObject(data));
  value = array && !array->GetIsNull() ? array->GetItems() : Null();
}

String TGDSRecordSet::GetArrayFieldName(TObjectType* objType, Integer itemIndex) {
  // The index counts from zero and the low bound shifts it: with a low bound of 5, item 2 is named
  // "[7]".
  return u"[" + IntToStr(static_cast<TMorArrayType*>(objType)->GetLowBound() + itemIndex) + u"]";
}

String TGDSRecordSet::ArrayTableName(TFieldDesc* field) {
  TNxTableInfo* table = static_cast<TNxFieldDesc*>(field)->GetTableInfo();
  return table ? GetCommand()->GetSQLInfo()->UnQuote(Trim(table->GetTableName())) : String();
}

TCompareOptions TGDSRecordSet::GetSortOptions(TSortColumn* sortColumn) {
  TCompareOptions options = TNxRecordSet::GetSortOptions(sortColumn);
  // Firebird 2 and later keep the base's options. For other servers an ascending sort gets
  // inverted null order: Firebird 1.5 has major version 1, so it falls in that group, while a
  // descending sort is left as it is.
  if (!(GetIsFBConnection() && GetMajorServerVersion() > 1) && !sortColumn->DescendingOrder)
    options.Include(coInvertNullOrder);
  return options;
}

Integer TGDSRecordSet::InternalCompareFieldValue(Pointer value1, Word valueLen1, Word valueType1, Pointer value2,
                                                 Word valueLen2, Word valueType2, bool hasParent, bool isFixed,
                                                 const TCompareOptions& options) {
  if (!IsZonedDataType(valueType2))
    return TNxRecordSet::InternalCompareFieldValue(value1, valueLen1, valueType1, value2, valueLen2, valueType2,
                                                   hasParent, isFixed, options);
  auto* field = static_cast<TMorTimeStampTZ*>(InternalGetObject(value2));
  PL_ASSERT(field);
  if (IsZonedDataType(valueType1)) {
    auto* value = static_cast<TMorTimeStampTZ*>(InternalGetObject(value1));
    PL_ASSERT(value);
    return CompareZonedValues(value->GetAsLocalDateTime(), value->GetTimeZoneID(), field->GetAsLocalDateTime(),
                              field->GetTimeZoneID());
  }
  // A text or a date-time is read as a value of the field's kind first.
  const bool text = valueType1 == dtString || valueType1 == dtExtString || valueType1 == dtWideString ||
                    valueType1 == dtExtWideString;
  PL_ASSERT_MSG(text || valueType1 == dtDateTime, "Assertion failure");
  Variant plain;
  TNxRecordSet::GetDataAsVariant(value1, valueLen1, valueType1, 0, hasParent, isFixed, plain, false);
  // The probe has the field's own zoned type, so a text is read in the same form as the field's
  // values. It lives just for this comparison.
  TMorTimeStampTZ probe(FConnection, valueType2);
  if (text)
    probe.SetAsString(plain.AsString());
  else
    probe.SetAsLocalDateTime(plain.AsDateTime());
  return CompareZonedValues(probe.GetAsLocalDateTime(), probe.GetTimeZoneID(), field->GetAsLocalDateTime(),
                            field->GetTimeZoneID());
}

// Times closer than DateTimeValueDelta count as equal, and the zone ids then decide: equal times
// in zones 3 and 7 give -1. Zero needs equal times and equal zones.
Integer CompareZonedValues(TDateTime localTime1, Integer zoneId1, TDateTime localTime2, Integer zoneId2) {
  const Double delta = localTime1 - localTime2;
  if (delta < -DateTimeValueDelta) return -1;
  if (delta > DateTimeValueDelta) return 1;
  return zoneId1 < zoneId2 ? -1 : zoneId1 > zoneId2 ? 1 : 0;
}
