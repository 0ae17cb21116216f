// The engine record set's field mapping and encryption: map rules choose a converter that
// presents a stored value as another type (read through its get converter, written back
// through its put converter), and encrypted columns are decrypted in place as rows arrive.
#include <algorithm>
#include <cstring>
#include <vector>

#include "NxAccess.h"
#include "PlCollation.h"
#include "PlNumText.h"

namespace {

// Rounds up to whole bytes: 0 bits need 0 bytes, 8 need 1 and 9 need 2.
Integer BitBytes(Integer bits) { return (bits + 7) / 8; }

bool IsDateType(Word dataType) { return dataType == dtDate || dataType == dtTime || dataType == dtDateTime; }

// Anything other than dtDate and dtTime falls through to dfMSecs, so callers test IsDateType
// first; a non-date type would get a format here too.
TDateFormat DateFormatOf(Word dataType) {
  return dataType == dtDate ? dfDate : dataType == dtTime ? dfTime : dfMSecs;
}

// The comparison ignores case, so a listed name matches a column whatever the case of either.
bool InNameList(const TStringList& names, const String& name) {
  for (Integer i = 0; i < names.GetCount(); ++i)
    if (AnsiSameText(names.GetStrings(i), name)) return true;
  return false;
}

}  // namespace

// ---- Map rules and converters ----

TNxMapRule* TNxRecordSet::GetMapRule(const String& fieldName, Word dbType, Integer dbLength, Integer dbScale) {
  // The search order is name rules before type rules and, within each kind, the record set's own
  // map before the connection's. A connection rule for this field name therefore wins over an own
  // rule that matches only the database type. Without a connection the shared map is null and its
  // steps are skipped.
  TNxMapRules* own = GetDataTypeMap();
  TNxConnection* connection = GetCommand()->GetConnection();
  TNxMapRules* shared = connection ? connection->GetDataTypeMap() : nullptr;
  if (TNxMapRule* rule = own->DetectFieldNameMapRule(fieldName, dbType, dbLength, dbScale)) return rule;
  if (shared)
    if (TNxMapRule* rule = shared->DetectFieldNameMapRule(fieldName, dbType, dbLength, dbScale)) return rule;
  if (TNxMapRule* rule = own->DetectDBTypeMapRule(dbType, dbLength, dbScale)) return rule;
  return shared ? shared->DetectDBTypeMapRule(dbType, dbLength, dbScale) : nullptr;
}

TNxMapRule* TNxRecordSet::GetMapRule(TNxFieldDesc* field) {
  return GetMapRule(field->GetName(), field->FDBType, field->FDBLength, field->FDBScale);
}

TFetchConverter* TNxRecordSet::GetMapFetchConverter(const String& fieldName, Word dbType, Integer dbLength,
                                                    Integer dbScale) {
  // An encrypted column still holds ciphertext while the row is being fetched, and converting that
  // to another type would spoil it before DecryptBuffer gets to it.
  if (FieldIsEncrypted(fieldName)) return nullptr;
  TNxMapRule* rule = GetMapRule(fieldName, dbType, dbLength, dbScale);
  if (!rule) return nullptr;
  return GetDataTypeMap()->GetConverterManager()->DetectFetchConverter(dbType, dbLength, dbScale, rule->GetDataType());
}

TFetchConverter* TNxRecordSet::GetMapFetchConverter(Word dbType, Integer dbLength, Integer dbScale) {
  return GetMapFetchConverter(String(), dbType, dbLength, dbScale);
}

// The result and mapRule are read together. Both null means no mapping is wanted; a rule with a
// null converter means a rule matched but no converter was found for the pair of types; both set
// means the field can be mapped.
TOnDemandConverter* TNxRecordSet::GetMapOnDemandConverter(const String& fieldName, Word dataType, Word dbType,
                                                          Integer dbLength, Integer dbScale, TNxMapRule*& mapRule) {
  mapRule = GetMapRule(fieldName, dbType, dbLength, dbScale);
  if (!mapRule) return nullptr;
  const Word ruleType = mapRule->GetDataType();
  // The Ext kinds differ from the plain ones in how the value is stored, not in what the rule asks
  // for, so a dtString rule counts as the same type for a dtExtString field.
  const bool sameType = ruleType == dataType || (ruleType == dtString && dataType == dtExtString) ||
                        (ruleType == dtWideString && dataType == dtExtWideString);
  // A rule that asks for what the column already is gets dropped; -1 means the rule leaves that
  // property open. With the same type and a column length of 50, a rule length of 50 or -1 yields
  // no mapping, while 20 goes on to the converter lookup.
  if (sameType && (mapRule->GetFieldLength() == -1 || mapRule->GetFieldLength() == dbLength) &&
      (mapRule->GetFieldScale() == -1 || mapRule->GetFieldScale() == dbScale)) {
    mapRule = nullptr;
    return nullptr;
  }
  // Variable-length binary types are looked up under their fixed counterparts. Only the lookup key
  // changes; the field keeps its own type.
  const Word source = dataType == dtVarBytes ? dtBytes : dataType == dtExtVarBytes ? dtExtBytes : dataType;
  return GetDataTypeMap()->GetConverterManager()->DetectOnDemandConverter(source, ruleType);
}

TOnDemandConverter* TNxRecordSet::GetMapOnDemandConverter(TNxFieldDesc* field, TNxMapRule*& mapRule) {
  return GetMapOnDemandConverter(field->GetName(), field->GetDataType(), field->FDBType, field->FDBLength,
                                 field->FDBScale, mapRule);
}

TOnDemandConverter* TNxRecordSet::GetMapOnDemandConverter(Word dataType, Word dbType, Integer dbLength,
                                                          Integer dbScale, TNxMapRule*& mapRule) {
  return GetMapOnDemandConverter(String(), dataType, dbType, dbLength, dbScale, mapRule);
}

// Tells whether applying the rule would change nothing for the field. Length matters for the
// listed string and binary types, length and scale for the BCD types; for other types an equal
// type is enough. A BCD rule with length 10 and scale -1 fits a field of length 10 and scale 4.
bool TNxRecordSet::IsEqualDataTypes(TNxFieldDesc* field, TNxMapRule* mapRule) {
  if (field->GetDataType() != mapRule->GetDataType()) return false;
  auto fits = [](Integer ruleValue, Integer fieldValue) { return ruleValue == -1 || ruleValue == fieldValue; };
  switch (field->GetDataType()) {
    case dtString:
    case dtExtString:
    case dtWideString:
    case dtExtWideString:
    case dtBytes:
    case dtVarBytes:
    case dtExtVarBytes:
      return fits(mapRule->GetFieldLength(), field->GetLength());
    case dtBCD:
    case dtFMTBCD:
      return fits(mapRule->GetFieldLength(), field->GetLength()) && fits(mapRule->GetFieldScale(), field->GetScale());
    default:
      return true;
  }
}

void TNxRecordSet::InternalInitFieldDescs() {
  // The base call comes first because both passes below walk FFields and store their results in
  // its descriptors.
  TMemData::InternalInitFieldDescs();
  InitMapping();
  InitEncryption();
}

void TNxRecordSet::InitMapping() {
  TNxMapRules* own = GetDataTypeMap();
  TNxConnection* connection = GetCommand()->GetConnection();
  TNxMapRules* shared = connection ? connection->GetDataTypeMap() : nullptr;
  // The record set's own enabled flag governs the shared rules here as well: when it is off, the
  // connection's rules set up no on-demand converters either.
  if (!own->GetEnabled() || (own->GetCount() == 0 && (!shared || shared->GetCount() == 0))) return;
  for (Integer i = 0; i < FFields->GetCount(); ++i) {
    auto* field = static_cast<TNxFieldDesc*>(FFields->GetItems(i));
    // Descriptors can go through this pass again, so an earlier mapping is cleared before the
    // rules are consulted.
    field->FMapRule = nullptr;
    field->FOnDemandConverter = nullptr;
    TNxMapRule* rule = nullptr;
    TOnDemandConverter* converter = GetMapOnDemandConverter(field, rule);
    if (!rule || IsEqualDataTypes(field, rule)) continue;
    // The rule is kept even when no converter was found. Reads and writes test FOnDemandConverter,
    // so such a field still goes through the unconverted path.
    field->FMapRule = rule;
    if (!converter) continue;
    field->FOnDemandConverter = converter;
    field->FMapHasValueLen = GetDataClass().HasValueLen(converter->GetDestDataType());
    // The mapped length comes from the first source that has one: the rule (0 counts as given),
    // then the converter's calculation from the field length, then a default. That default is 20
    // for destination types that carry a value length and the field's own length for the others.
    if (rule->GetFieldLength() >= 0) {
      field->FMapLength = rule->GetFieldLength();
    } else if (converter->GetCalcLength()) {
      field->FMapLength = converter->GetCalcLength()(field->GetLength());
    } else {
      field->FMapLength = field->FMapHasValueLen ? 20 : field->GetLength();
    }
    // Same precedence as for the length, with the field's own scale as the last resort.
    if (rule->GetFieldScale() >= 0) {
      field->FMapScale = rule->GetFieldScale();
    } else if (converter->GetCalcScale()) {
      field->FMapScale = converter->GetCalcScale()(field->GetScale());
    } else {
      field->FMapScale = field->GetScale();
    }
  }
}

// ---- Reading and writing mapped values ----

bool TNxRecordSet::ReadDateTemporary(TNxFieldDesc* field, Pointer data, Byte* temp) {
  // Dates are unpacked from the record into the caller's 8-byte buffer, because their stored form
  // also depends on whether the field has a parent. A false result tells the caller to give the
  // converter the record bytes directly.
  if (!IsDateType(field->GetDataType())) return false;
  GetDateFromBuf(data, temp, field->GetHasParent(), DateFormatOf(field->GetDataType()));
  return true;
}

// The reverse step, with no type check of its own: call it only for date types.
void TNxRecordSet::WriteDateTemporary(TNxFieldDesc* field, Pointer data, Byte* temp) {
  PutDateToBuf(data, temp, field->GetHasParent(), DateFormatOf(field->GetDataType()));
}

// Fills the part that is the same for reading and writing. FConvertInfo is shared by all
// conversions, so the caller must then set source, destination, lengths and scales, or values of
// the previous conversion remain. It needs a map rule, which InitMapping guarantees for each field
// it gives a converter.
void TNxRecordSet::FillConvertInfo(TNxFieldDesc* field) {
  FConvertInfo.StringHeap = FStringHeap;
  FConvertInfo.SourceOffset = 0;
  FConvertInfo.DestOffset = 0;
  FConvertInfo.IgnoreConvertErrors = field->FMapRule->GetIgnoreErrors();
  FConvertInfo.Format = field->FMapRule->GetFormat();
}

void TNxRecordSet::RaiseMappingError(TNxFieldDesc* field, Pointer value, Word valueLen, Word valueType,
                                     TConvertStatus status) {
  String text;
  // The timestamp is copied out first because the value may sit at an address not aligned for the
  // structure. It is then formatted with the rule's format; other types are turned into text
  // through a variant.
  if (valueType == dtSQLTimeStamp) {
    TSQLTimeStamp ts;
    std::memcpy(&ts, value, sizeof ts);
    text = SQLTimeStampToStr(field->FMapRule->GetFormat(), ts);
  } else {
    Variant v;
    GetDataAsVariant(value, valueLen, valueType, field->GetSubDataType(), field->GetHasParent(), field->GetFixed(), v,
                     false);
    text = v.AsString();
  }
  RaiseDataMappingError(field->GetName(), status, text);
}

void TNxRecordSet::InitFields() {
  TMemData::InitFields();
  // FPlainReads caches a walk over all fields, so it has to be recomputed whenever its inputs
  // change: here, in BindData and in SetSmartFetchState.
  FPlainReads = ReadsPlainly();
}

void TNxRecordSet::BindData(TData* source) {
  TMemData::BindData(source);
  FPlainReads = ReadsPlainly();
}

// One field with an on-demand converter, an active smart fetch state or a missing indicator size
// is enough to rule out plain reads for the entire record set.
bool TNxRecordSet::ReadsPlainly() const {
  if (FSmartFetchState != sfNone || FIndicatorItemSize <= 0) return false;
  for (Integer i = 0; i < FFields->GetCount(); ++i)
    if (static_cast<TNxFieldDesc*>(FFields->GetItems(i))->FOnDemandConverter) return false;
  return true;
}

void TNxRecordSet::GetField(TFieldDesc* field, Pointer recBuf, Pointer dest, Word& destLen, bool needConvert,
                            bool& isBlank) {
  auto* f = static_cast<TNxFieldDesc*>(field);
  if (!ReadsSlotDirectly(f, needConvert)) {
    TMemData::GetField(field, recBuf, dest, destLen, needConvert, isBlank);
    return;
  }
  // Set before the early return, so the length is 0 for a null value and also when the caller
  // passes no destination and only wants to know whether the value is null.
  destLen = 0;
  isBlank = IndicatorIsNull(static_cast<const Byte*>(recBuf) + IndicatorOffset(field, FIndicatorItemSize),
                            FIndicatorItemSize);
  if (!dest || isBlank) return;
  // The length word and the data have separate offsets: the length is read at GetOffset, the value
  // at GetDataOffset.
  if (f->GetHasValueLen()) destLen = Marshal::ReadUInt16(recBuf, f->GetOffset());
  // The qualified call goes straight to the base class, past the converter test in this class's
  // GetFieldData.
  TMemData::GetFieldData(field, static_cast<Byte*>(recBuf) + f->GetDataOffset(), destLen, dest, needConvert);
}

void TNxRecordSet::GetFieldData(TFieldDesc* field, Pointer data, Word& dataLen, Pointer dest, bool needConvert) {
  auto* f = static_cast<TNxFieldDesc*>(field);
  // With needConvert false the caller gets the value in its stored type, even when the field is
  // mapped.
  if (!needConvert || !f->FOnDemandConverter) {
    TMemData::GetFieldData(field, data, dataLen, dest, needConvert);
  } else {
    GetConvertedFieldData(f, data, dataLen, dest);
  }
}

void TNxRecordSet::GetConvertedFieldData(TNxFieldDesc* f, Pointer data, Word& dataLen, Pointer dest) {
  Byte temp[8] = {};
  const bool viaTemp = ReadDateTemporary(f, data, temp);
  FillConvertInfo(f);
  FConvertInfo.Source = viaTemp ? temp : data;
  // Fields with a value length pass the actual length of this value, others their declared length.
  FConvertInfo.SourceLen = f->GetHasValueLen() ? dataLen : f->GetLength();
  FConvertInfo.SourceScale = f->GetScale();
  FConvertInfo.Dest = dest;
  // DestLen works both ways: it goes in as the mapped length and is read back below as the length
  // of the converted value.
  FConvertInfo.DestLen = f->GetMapLength();
  FConvertInfo.DestScale = f->FMapScale;
  const TConvertStatus status = f->FOnDemandConverter->GetGetDataConverter()(FConvertInfo);
  // When the rule ignores errors, a failed conversion is treated like a success and the
  // destination keeps whatever the converter left there.
  if (status == csSuccess || FConvertInfo.IgnoreConvertErrors) {
    dataLen = f->FMapHasValueLen ? Word(FConvertInfo.DestLen) : Word(0);
    return;
  }
  // The length is saved before dataLen is cleared: the error text needs it to read the value,
  // while a caller that catches the exception must see 0.
  const Word storedLen = dataLen;
  dataLen = 0;
  RaiseMappingError(f, data, storedLen, f->GetDataType(), status);
}

void TNxRecordSet::PutFieldData(TFieldDesc* field, Pointer data, Pointer dataLenPtr, Pointer valuePtr, Word valueLen,
                                bool needConvert, bool noRounding) {
  auto* f = static_cast<TNxFieldDesc*>(field);
  if (!needConvert || !f->FOnDemandConverter) {
    TMemData::PutFieldData(field, data, dataLenPtr, valuePtr, valueLen, needConvert, noRounding);
    return;
  }
  Byte temp[8] = {};
  // The roles are swapped compared with reading. The mapped value is the source, and for a stored
  // date type the converter writes into temp, which is packed into the record only after the
  // status check.
  const bool viaTemp = IsDateType(f->GetDataType());
  FillConvertInfo(f);
  FConvertInfo.Source = valuePtr;
  FConvertInfo.SourceLen = f->FMapHasValueLen ? valueLen : f->GetMapLength();
  FConvertInfo.SourceScale = f->FMapScale;
  FConvertInfo.Dest = viaTemp ? temp : data;
  FConvertInfo.DestLen = f->GetLength();
  FConvertInfo.DestScale = f->GetScale();
  const TConvertStatus status = f->FOnDemandConverter->GetPutDataConverter()(FConvertInfo);
  if (status != csSuccess && !FConvertInfo.IgnoreConvertErrors) {
    // The length word is zeroed before raising, so the record does not keep the old length for a
    // value that could not be written.
    if (dataLenPtr) Marshal::WriteUInt16(dataLenPtr, 0);
    RaiseMappingError(f, valuePtr, valueLen, f->GetMapDataType(), status);
  }
  if (dataLenPtr && f->GetHasValueLen()) Marshal::WriteUInt16(dataLenPtr, Word(FConvertInfo.DestLen));
  if (viaTemp) WriteDateTemporary(f, data, temp);
}

// For an unmapped field this returns data itself and leaves the output parameters alone. For a
// mapped one it returns a newly allocated buffer that the caller must release with FreeHGlobal, so
// the caller has to compare the result with data to know whether there is something to free.
Pointer TNxRecordSet::GetMappedDataBuf(TFieldDesc* field, Pointer data, Word& dataLen, Word& dataType, bool& hasParent,
                                       bool& isFixed, bool& nativeBuffer) {
  auto* f = static_cast<TNxFieldDesc*>(field);
  if (!f->FOnDemandConverter) return data;
  dataType = f->GetMapDataType();
  Pointer buf = Marshal::AllocHGlobal(GetBufferSize(dataType, f->GetMapLength()));
  try {
    // The converter delivers a date in unpacked form, so it goes through temp and is packed into
    // the buffer as a value without a parent.
    if (IsDateType(dataType)) {
      Byte temp[8] = {};
      GetFieldData(field, data, dataLen, temp, true);
      PutDateToBuf(buf, temp, false, DateFormatOf(dataType));
    } else {
      GetFieldData(field, data, dataLen, buf, true);
    }
  } catch (...) {
    // A failed conversion raises from GetFieldData, and the caller never receives the pointer, so
    // the buffer has to be freed here.
    Marshal::FreeHGlobal(buf);
    throw;
  }
  // These now describe the new buffer and no longer the record slot the value came from.
  hasParent = false;
  isFixed = false;
  nativeBuffer = false;
  return buf;
}

// ---- Encryption ----

bool TNxRecordSet::IsEncryptableDataType(Word dataType) {
  // The listed types can all record a changed length, in the length word or in the blob object,
  // which DecryptField relies on when the plain value is shorter than the stored one.
  switch (dataType) {
    case dtString:
    case dtExtString:
    case dtWideString:
    case dtExtWideString:
    case dtVarBytes:
    case dtExtVarBytes:
    case dtBlob:
    case dtMemo:
    case dtWideMemo:
      return true;
    default:
      return false;
  }
}

String TNxRecordSet::GetDataTypeName(TNxFieldDesc* field) {
  // Without a matching type entry, the error message shows the number of the data type instead.
  if (TDBTypeInfo* info = DBTypeInfos ? DBTypeInfos->FindTypeInfo(field->FDBType) : nullptr) return info->GetName();
  return IntToStr(Integer(field->GetDataType()));
}

// Works from the name alone, so it needs no field descriptor. The name list is parsed again on
// each call.
bool TNxRecordSet::FieldIsEncrypted(const String& fieldName) {
  if (!FEncryptor || FEncryptedFields.empty()) return false;
  TStringList names;
  GetCommand()->GetSQLInfo()->NamesToList(FEncryptedFields, &names, true);
  return InNameList(names, fieldName);
}

void TNxRecordSet::InitEncryption() {
  FEncryptedFieldCount = 0;
  for (Integer i = 0; i < FFields->GetCount(); ++i) {
    auto* field = static_cast<TNxFieldDesc*>(FFields->GetItems(i));
    // Every field is reset before the early return below, so removing the encryptor or the field
    // list leaves no stale encryption state. A state of -1 marks a field that is not encrypted.
    field->FEncryptor = nullptr;
    field->FDecryptor = nullptr;
    field->FEncryptState = -1;
  }
  if (!FEncryptor || FEncryptedFields.empty()) return;
  TStringList names;
  GetCommand()->GetSQLInfo()->NamesToList(FEncryptedFields, &names, true);
  for (Integer i = 0; i < FFields->GetCount(); ++i) {
    auto* field = static_cast<TNxFieldDesc*>(FFields->GetItems(i));
    // Both names are tried, so a column that the query renames is found under either of them.
    if (!InNameList(names, field->GetName()) && !InNameList(names, field->GetActualName())) continue;
    // A listed field that cannot be encrypted stops the open with an error, so it is not silently
    // handled as plain data.
    if (field->GetFieldDescKind() == fdkCalculated || field->GetParentField() ||
        !IsEncryptableDataType(field->GetDataType()))
      throw Exception(Format(SEncryptionNotSupported, {GetDataTypeName(field)}));
    field->FEncryptor = TNxEncryptorUtils::Encryptor(FEncryptor);
    field->FDecryptor = TNxEncryptorUtils::Decryptor(FEncryptor);
    const Integer n = FEncryptedFieldCount++;
    // Packs the position of the field's state bit into one number: byte index times 256 plus bit
    // mask. Encrypted field 0 gives 1, field 7 gives 128 and field 10 gives 256 + 4 = 260, which
    // unpacks as byte 1, mask 4. The mask never exceeds 128, so it cannot run into the byte index.
    field->FEncryptState = (n / 8) * 256 + (1 << (n % 8));
  }
}

bool TNxRecordSet::GetEncrypted(TNxFieldDesc* field, Pointer recBuf) {
  if (field->FEncryptState < 0) return false;
  return (Marshal::ReadByte(recBuf, FEncryptStateOffset + field->FEncryptState / 256) & (field->FEncryptState % 256)) !=
         0;
}

void TNxRecordSet::SetEncrypted(TNxFieldDesc* field, Pointer recBuf, bool value) {
  // Fields that are not encrypted have no bit, and a negative state would address a byte outside
  // the state area.
  if (field->FEncryptState < 0) return;
  const Integer offset = FEncryptStateOffset + field->FEncryptState / 256;
  const Byte mask = Byte(field->FEncryptState % 256);
  const Byte old = Marshal::ReadByte(recBuf, offset);
  // Up to eight fields share the byte, so only this field's bit may change.
  Marshal::WriteByte(recBuf, offset, value ? Byte(old | mask) : Byte(old & ~mask));
}

void TNxRecordSet::SetNull(TFieldDesc* field, Pointer recBuf, bool value) {
  TMemData::SetNull(field, recBuf, value);
  // A field that becomes null loses its bit and one that gets a value has it set; SetEncrypted
  // skips unencrypted fields.
  if (FEncryptedFieldCount > 0) SetEncrypted(static_cast<TNxFieldDesc*>(field), recBuf, !value);
}

void TNxRecordSet::DecryptBuffer(PItemHeader item) {
  PL_ASSERT_MSG(FEncryptor, "the record set has an encryptor");
  Byte* rec = item->Record();
  // All bits start clear because DecryptField only ever sets them; a bit left from earlier
  // contents of the record would otherwise mark a plain or null value as encrypted. Ten encrypted
  // fields take 2 bytes.
  std::memset(rec + FEncryptStateOffset, 0, size_t(BitBytes(FEncryptedFieldCount)));
  for (Integer i = 0; i < FFields->GetCount(); ++i) {
    auto* field = static_cast<TNxFieldDesc*>(FFields->GetItems(i));
    // The key-only step of smart fetch brings only the prefetched fields.
    if (FSmartFetchState == sfKeyOnly && !IsFieldPrefetched(field)) continue;
    if (field->FDecryptor && !GetNull(field, rec)) DecryptField(field, rec);
  }
}

// Finds the value's bytes and length for the storage kind, lets the decryptor work on them, then
// stores the new length. The caller has already excluded nulls.
void TNxRecordSet::DecryptField(TNxFieldDesc* field, Byte* rec) {
  const Word dataType = GetDecryptDataType(field->GetDataType());
  Byte* slot = rec + field->GetDataOffset();
  const Word valueLen = field->GetHasValueLen() ? Marshal::ReadUInt16(rec, field->GetOffset()) : Word(0);
  Pointer value = nullptr;
  Cardinal length = 0;
  Word passedType = dataType;
  std::vector<Byte> memo;
  TBlob* blob = nullptr;
  switch (dataType) {
    case dtString:
    case dtExtString:
      // The Ext kinds keep a pointer in the slot instead of the characters, so the bytes to
      // decrypt lie outside the record.
      value = dataType == dtString ? slot : Marshal::ReadIntPtr(slot);
      length = valueLen;
      passedType = dtString;
      break;
    case dtWideString:
    case dtExtWideString:
      value = dataType == dtWideString ? slot : Marshal::ReadIntPtr(slot);
      // The stored length counts characters and the decryptor takes bytes: 12 characters are
      // passed as 24.
      length = Cardinal(valueLen) * 2;
      passedType = dtWideString;
      break;
    case dtVarBytes:
    case dtExtVarBytes:
      value = dataType == dtVarBytes ? slot : Marshal::ReadIntPtr(slot);
      length = valueLen;
      passedType = dtBytes;
      break;
    case dtBlob:
      blob = static_cast<TBlob*>(InternalGetObject(slot));
      // The decryptor gets the blob object itself, not a copy of its bytes, so there is nothing to
      // copy back afterwards.
      value = blob;
      length = blob ? blob->GetSize() : 0;
      break;
    case dtMemo:
    case dtWideMemo:
      blob = static_cast<TBlob*>(InternalGetObject(slot));
      if (blob) {
        // Memos are decrypted in a separate copy, and the blob is rewritten from it only after the
        // result has been checked.
        memo.resize(blob->GetSize());
        blob->Read(0, Cardinal(memo.size()), memo.data());
      }
      value = memo.data();
      length = blob && blob->GetIsUnicode() ? Cardinal(memo.size() / 2) : Cardinal(memo.size());
      passedType = blob && blob->GetIsUnicode() ? dtWideMemo : dtMemo;
      break;
    default:
      throw Exception(Format(SEncryptionNotSupported, {GetDataTypeName(field)}));
  }
  // Empty values and missing blobs hold nothing to decrypt; their state bit stays clear.
  if (length == 0 || !value) return;
  // In-place decryption never grows a value; more plain bytes than were stored is a damaged value.
  const Cardinal capacity = length;
  TNxDecryptedDataType result = ddtError;
  field->FDecryptor(value, passedType, length, result);
  // A plain value of a column that mixes plain and encrypted values stays as it is, its state
  // bit clear (the encryptor's strict mode refuses it instead). One that does not decrypt would
  // be shown, and later written back, as a null: refused.
  if (result == ddtNonEncrypted) return;
  // Blobs are exempt from the size check because the decryptor works on the object and not on a
  // fixed stretch of bytes.
  if (result == ddtError || (dataType != dtBlob && length > capacity))
    throw Exception(Format(SValueNotDecrypted, {field->GetName()}));
  switch (dataType) {
    case dtString:
    case dtExtString:
      // The plain value is usually shorter than the stored one, so length and terminator both
      // move: 24 stored bytes that decrypt to 9 give a length of 9 and a zero at index 9.
      Marshal::WriteUInt16(rec, field->GetOffset(), Word(length));
      static_cast<Byte*>(value)[length] = 0;
      break;
    case dtWideString:
    case dtExtWideString:
      // Back from bytes to characters: 10 bytes give a length of 5 and a two-byte terminator at
      // byte offset 10. Halving and doubling keeps that offset even.
      Marshal::WriteUInt16(rec, field->GetOffset(), Word(length / 2));
      Marshal::WriteUInt16(value, Integer(length / 2) * 2, 0);
      break;
    case dtVarBytes:
    case dtExtVarBytes:
      // Binary values have no terminator; the length word alone marks their end.
      Marshal::WriteUInt16(rec, field->GetOffset(), Word(length));
      break;
    case dtBlob:
      if (length == 0) blob->EnableRollback();
      break;
    default:
      // The plain text replaces the whole memo, not only its first bytes.
      blob->Clear();
      // The decryptor gives the plain text's length in bytes for both memo kinds.
      if (length > 0) blob->Write(0, length, memo.data());
      blob->EnableRollback();
      break;
  }
  // Reached only after a successful decryption, so the bit tells a value that arrived encrypted
  // from one that was plain already.
  SetEncrypted(field, rec, true);
}
