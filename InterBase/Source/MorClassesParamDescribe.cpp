// TGDSCommand: parameter descriptors typed from the descriptor areas, and the values the server
// wrote into the output area copied back into the output parameters.
#include <algorithm>
#include <cstring>

#include "MorClassesSteps.h"
#include "MorDataTypeMap.h"
#include "PlGuid.h"
#include "PlVarArrays.h"
#include "PlVarCustom.h"

using namespace mor_classes;

namespace {

// Character set id in the low byte of a text entry's sub type. Such columns hold raw bytes, so
// they must not pass through any character conversion.
constexpr Integer kOctets = 1;
constexpr SmallInt kTextBlobSubtype = 1;

// The server gives decimals as a negative exponent, while the descriptors hold a positive count:
// -2 becomes 2.
Integer AbsScale(SmallInt scale) { return scale < 0 ? -scale : scale; }

// The parameters of the output area; input/output ones are bound in the input area.
bool InOutputArea(const TParamDesc* param) {
  return param->GetParamType() == pdOutput || param->GetParamType() == pdResult;
}

Variant ByteArray(const Byte* bytes, Integer count) {
  // A count of 0 gives the bounds 0 to -1, an empty array. There is nothing to lock or copy then.
  Variant result = VarArrayCreate({0, count - 1}, varByte);
  if (count > 0) {
    std::memcpy(VarArrayLock(result), bytes, static_cast<std::size_t>(count));
    VarArrayUnlock(result);
  }
  return result;
}

// The character sets whose text is UTF-8: UNICODE_FSS, UTF8 and InterBase's UTF8.
bool IsUtf8Charset(Integer charsetId) { return charsetId == 3 || charsetId == 4 || charsetId == 59; }

// The byte count of UTF-8 text without the trailing spaces past its first `characters`
// characters.
Integer CutPadding(const Byte* text, Integer length, Integer characters) {
  Integer count = 0;
  // Continuation bytes have the form 10xxxxxx, so only the first byte of each character is
  // counted.
  for (Integer i = 0; i < length; ++i) count += (text[i] & 0xC0) != 0x80;
  // Stops at the first byte that is not a space, so real content is kept even when it is longer
  // than expected. For a CHAR(3) sent as 12 bytes, a two-byte letter and 10 spaces count as 11
  // characters; 8 spaces go and 4 bytes stay.
  while (count > characters && length > 0 && text[length - 1] == ' ') {
    --length;
    --count;
  }
  return length;
}

TDateTime ClientDateTime(void (*convert)(const void*, void*), const void* source) {
  TDateTime value;
  convert(source, &value);
  return value;
}

}  // namespace

// Descriptors are matched by position, inputs first and outputs after them: with 2 inputs, the
// first output is at index 2. When the input is not described, the caller's inputCount tells where
// the outputs start.
void TGDSCommand::DescribeParams(bool describeInput, Integer inputCount) {
  FillSQLDA(describeInput);
  // The descriptor at a position, or a new one of that direction.
  auto paramAt = [this](Integer index, TParamDirection direction) {
    // A descriptor that already exists keeps its own direction; only a new one takes the requested
    // one.
    if (index < FParams->GetCount()) return FParams->GetItem(index);
    TParamDesc* param = AddParam();
    param->SetParamType(direction);
    return param;
  };
  if (describeInput) {
    // The area's own count replaces the caller's, and the output positions below build on it.
    inputCount = FInXSQLDA->GetSqld();
    for (Integer i = 0; i < inputCount; ++i) {
      TParamDesc* param = paramAt(i, pdInput);
      DescribeParam(param->GetName(), param, FInXSQLDA->GetSQLVars(i));
    }
  }
  const Integer outputCount = DescribesOutput() ? FOutXSQLDA->GetSqld() : 0;
  for (Integer i = 0; i < outputCount; ++i) {
    TParamDesc* param = paramAt(inputCount + i, pdOutput);
    // Without an input description, an output parameter that already has a type keeps it, and only
    // untyped ones are filled in.
    if (describeInput || param->GetDataType() == dtUnknown)
      DescribeParam(param->GetName(), param, FOutXSQLDA->GetSQLVars(i));
  }
  // Descriptors beyond the statement's parameters are dropped only when the input was described
  // too. Deleting from the end keeps the remaining indexes valid.
  if (describeInput)
    for (Integer i = FParams->GetCount() - 1; i >= inputCount + outputCount; --i) FParams->Delete(i);
}

// Maps one server entry to a parameter type. The text cases store their type at once; the others
// only choose `dataType`, which is applied at the end. Name, scale, precision and size are set
// afresh, so nothing of an earlier description lingers in them.
void TGDSCommand::DescribeParam(const String& name, TParamDesc* param, TSQLVARAccessor* entry) {
  auto* desc = As<TMorParamDesc>(param);
  desc->SetName(name.IsEmpty() ? entry->GetAliasName() : name);
  desc->SetScale(0);
  desc->SetPrecision(0);
  desc->StoreSize(0);
  const SmallInt sqlType = entry->GetSqlType();
  const SmallInt subType = entry->GetSqlSubtype();
  const SmallInt sqlScale = entry->GetSqlScale();
  desc->SetDBType(TMorConverterManager::GetDBType(static_cast<Word>(sqlType), subType));

  TGDSConnection* connection = FGDSConnection;
  const bool unicode = connection->GetUseUnicode();
  Word dataType = dtUnknown;
  // A negative size means that the type has none to set; 0 would count as a real size.
  Integer size = -1;
  // Integers: scaled ones (and sub-typed ones with the simple numeric map) become decimals.
  auto numeric = [&](Integer precision, Word integerType) {
    desc->SetPrecision(precision);
    dataType = integerType;
    desc->SetScale(AbsScale(sqlScale));
    // A plain integer keeps its integer type. With the simple numeric map, a sub-typed one goes on
    // to the decimal types even at scale 0.
    if (sqlScale == 0 && !(connection->GetSimpleNumericMap() && subType != 0)) return;
    // BCD is used for at most four decimals. A scale of -2 passes, while -6 falls through to FMT
    // BCD, or to a float in dialect 1 or when FMT BCD is not enabled.
    if (sqlScale >= -4 && (connection->GetEnableBCD() || FEnableBCD))
      dataType = dtBCD;
    else if (connection->GetSQLDialect() != 1 && (connection->GetEnableFMTBCD() || FEnableFMTBCD))
      dataType = dtFMTBCD;
    else
      dataType = dtFloat;
  };
  auto zoned = [&](Word zonedType, Word plainType, Word subDataType) {
    if (connection->GetEnableMorTimeStampTZ()) {
      dataType = zonedType;
    } else {
      // With the time zone types disabled the value appears as a plain time or timestamp, and the
      // sub type still records which zoned type the server has.
      dataType = plainType;
      desc->SetSubDataType(subDataType);
    }
    size = entry->GetSqlLen();
  };
  const Integer precision = IntegerPrecision;
  switch (sqlType) {
    case SQL_VARYING:
    case SQL_TEXT: {
      const bool text = sqlType == SQL_TEXT;
      size = entry->GetSqlLen();
      if ((subType & 0xFF) == kOctets) {
        // The type the bytes stand for (a GUID) becomes the sub type; described again, the
        // parameter keeps it.
        if (text && desc->GetDataType() != dtBytes) desc->SetSubDataType(desc->GetDataType());
        // The old type had to be read before this call overwrites it. `dataType` stays dtUnknown
        // in the text cases, so the SetDataType at the end is skipped for them.
        desc->StoreDataType(text ? dtBytes : dtVarBytes);
      } else if (unicode) {
        // The lower bound of 1 keeps the division below valid when no character length is known.
        const Integer charLength = std::max(connection->GetCharLength(subType & 0xFF, entry->GetSqlName()), 1);
        size = entry->GetSqlLen() / charLength;
        desc->StoreDataType(text ? dtReserved6 : dtWideString);
        // The entry's length is rounded down to whole characters: 10 bytes at 4 per character give
        // a size of 2 and a length of 8.
        entry->SetSqlLen(static_cast<Word>(size * charLength));
      } else {
        desc->StoreDataType(text ? dtReserved5 : dtString);
      }
      break;
    }
    case SQL_DOUBLE:
      dataType = dtFloat;
      // Double and single precision both map to dtFloat; the sub type keeps them apart.
      desc->SetSubDataType(dtFloat);
      break;
    case SQL_FLOAT:
      dataType = dtFloat;
      desc->SetSubDataType(dtSingle);
      break;
    case SQL_LONG: numeric(precision, dtInt32); break;
    case SQL_SHORT: numeric(precision / 2, dtInt16); break;
    case SQL_INT64: numeric(precision * 2, dtInt64); break;
    case SQL_TIMESTAMP: dataType = dtDateTime; break;
    case SQL_BLOB:
    case SQL_QUAD:
      if (connection->GetEnableMemos() && subType == kTextBlobSubtype) {
        const Word charset = connection->GetDBCharsetId();
        // Wide memos need the Unicode option as well as a fitting database character set. Set 59
        // counts only with a client newer than 7.0.
        const bool wide = unicode && (charset == 3 || charset == 4 || charset == 0 ||
                                      (charset == 59 && Client().GetClientVersion().Version > ClientVersionOf(7, 0)));
        dataType = wide ? dtWideMemo : dtMemo;
      } else {
        dataType = dtBlob;
      }
      break;
    case SQL_ARRAY: dataType = dtArray; break;
    case SQL_TYPE_TIME: dataType = dtTime; break;
    case SQL_TYPE_DATE: dataType = dtDate; break;
    case SQL_IB_BOOLEAN:
    case SQL_BOOLEAN:
      dataType = dtBoolean;
      desc->SetSubDataType(dtBoolean);
      break;
    case SQL_TIME_TZ_EX: zoned(dtTimeTZ, dtTime, dtTimeTZEx); break;
    case SQL_TIME_TZ: zoned(dtTimeTZ, dtTime, dtTimeTZ); break;
    case SQL_TIMESTAMP_TZ_EX: zoned(dtTimeStampTZ, dtDateTime, dtTimeStampTZEx); break;
    case SQL_TIMESTAMP_TZ: zoned(dtTimeStampTZ, dtDateTime, dtTimeStampTZ); break;
    case SQL_INT128:
    case SQL_DEC16:
    case SQL_DEC34:
      desc->SetScale(AbsScale(sqlScale));
      desc->SetPrecision(connection->GetEnableFMTBCD() ? 16 : 8);
      dataType = connection->GetEnableFMTBCD() ? dtFMTBCD : dtFloat;
      break;
    default: break;
  }
  // A server type without a case leaves the parameter's present type alone.
  if (dataType != dtUnknown && dataType != desc->GetDataType()) desc->SetDataType(dataType);
  if (size >= 0 && size != desc->GetSize()) desc->SetSize(size);
}

// Pairs the output entries with the output parameters in list order and copies each value back. It
// relies on visiting parameters in the same order as the binding did.
void TGDSCommand::ReadOutParams() {
  if (FOutXSQLDA == nullptr || FOutXSQLDA->GetXSQLDA() == nullptr || FOutXSQLDA->GetSqln() == 0) return;
  // The visits of the binding: a batch command's rows of the owner's positions, else the list.
  const TKyParamsInfo* positions = IsBatchCommand() ? FBatchOwner->GetParamsInfo() : nullptr;
  const Integer perRow = positions != nullptr ? positions->GetCount() : FParams->GetCount();
  // A batch visits all positions once per row: with 3 positions and 2 rows, k = 4 is position 1 of
  // slot 1. Without positions there are no visits, so the remainder below never divides by zero.
  const Integer visits = positions != nullptr ? perRow * FBatchIters : perRow;
  Integer nextEntry = 0;
  for (Integer k = 0; k < visits && nextEntry < FOutXSQLDA->GetSqln(); ++k) {
    TParamDesc* param = positions != nullptr ? positions->GetItem(k % perRow)->ParamRef : FParams->GetItem(k);
    if (param == nullptr || !InOutputArea(param)) continue;
    // The entry is taken before the check for a bind buffer, so a parameter that was left out
    // still uses up its entry and the later ones stay aligned.
    TSQLVARAccessor* entry = FOutXSQLDA->GetSQLVars(nextEntry++);
    auto* desc = As<TMorParamDesc>(param);
    // A parameter the binding left out has no slot to read.
    if (desc->GetBindBuffer() == nullptr) continue;
    const Integer slot = positions != nullptr ? k / perRow : 0;
    // The slot counts within the buffers of this execution, the row within the parameter's values:
    // slot 1 at batch offset 100 is row 101.
    const Integer row = slot + FBatchOffset;
    ReadOutParam(desc, entry, row, slot);
  }
}

// The server type says how the bytes are laid out, and the parameter's data type says which value
// is made of them. A pair without a case leaves the row's value as it is.
void TGDSCommand::ReadOutParam(TMorParamDesc* param, TSQLVARAccessor* entry, Integer row, Integer slot) {
  const bool isNull = *param->GetIndicatorPtr(slot) == -1;
  if (param->GetArraySize() >= 2)
    param->SetItemNull(row, isNull);
  else
    param->SetNull(isNull);
  // A null has no data to decode, and a BLOB or ARRAY object is not touched either.
  if (isNull) return;

  const auto* data = static_cast<const Byte*>(param->GetInternalValuePtr(slot));
  const Integer slotSize = param->GetBindBufferSize();
  // A reference into the parameter's own row, so the assignments below store the result directly.
  Variant& value = *param->GetItemPtr(row);
  const Word dataType = param->GetDataType();
  switch (entry->GetSqlType()) {
    case SQL_TEXT:
    case SQL_VARYING: {
      Integer length;
      if (entry->GetSqlType() == SQL_TEXT) {
        length = entry->GetSqlLen();
      } else {
        // Varying text starts with a two-byte length, which the data pointer must then skip.
        length = ReadValue<Word>(data);
        data += sizeof(Word);
      }
      // Never past the slot, whatever length the area claims.
      length = std::clamp(length, 0, slotSize - (entry->GetSqlType() == SQL_TEXT ? 0 : Integer(sizeof(Word))));
      if ((dataType == dtReserved5 || dataType == dtReserved6) && FTrimFixedChar) TrimBuffer(data, length);
      const Integer charset = entry->GetSqlSubtype() & 0xFF;
      // Octets are kept out of the Unicode path, so GUIDs and byte arrays are built from the raw
      // bytes.
      const bool unicode = FGDSConnection->GetUseUnicode() && charset != kOctets;
      // The server pads fixed-length text to its length in bytes: the padding past its length in
      // characters goes, the parameter's size in Unicode and the entry's characters in 8-bit UTF-8.
      if (entry->GetSqlType() == SQL_TEXT) {
        if (unicode) {
          length = CutPadding(data, length, param->GetSize());
        } else if (IsUtf8Charset(charset)) {
          const Integer charLength = FGDSConnection->GetCharLength(charset, entry->GetSqlName());
          // The entry's length is in bytes: 40 bytes at 4 per character leave room for 10
          // characters.
          if (charLength > 1) length = CutPadding(data, length, entry->GetSqlLen() / charLength);
        }
      }
      const std::string_view bytes(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
      if (unicode) {
        const String text(bytes);
        // The 8-bit string types receive the text as UTF-8, the others as a wide string.
        value = dataType == dtString || dataType == dtReserved5 ? Variant(AnsiString(text.ToUtf8())) : Variant(text);
      } else if (dataType == dtGuid || param->GetSubDataType() == dtGuid) {
        // The bytes in the order the binding writes them and the server's UUID text shows them.
        Byte b[sizeof(TGUID)] = {};
        // At most 16 bytes are copied, and a shorter value leaves the rest of the GUID zero.
        std::memcpy(b, bytes.data(), std::min(bytes.size(), sizeof b));
        // The numeric fields are built with the highest byte first: 00 11 22 33 becomes 0x00112233
        // whatever the machine's byte order.
        TGUID guid{Cardinal(b[0]) << 24 | Cardinal(b[1]) << 16 | Cardinal(b[2]) << 8 | b[3],
                   static_cast<Word>(b[4] << 8 | b[5]), static_cast<Word>(b[6] << 8 | b[7]),
                   {b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]}};
        value = GUIDToString(guid);
      } else if (dataType == dtBytes || dataType == dtVarBytes || dataType == dtExtVarBytes) {
        value = ByteArray(data, length);
      } else {
        value = AnsiString(bytes);
      }
      // A Firebird 4 server sends FMT BCD values as text.
      if (dataType == dtFMTBCD && GetIsFB4Connection()) value = DecimalTextValue(value.AsAnsiString(), dataType);
      break;
    }
    case SQL_DOUBLE: value = ReadValue<Double>(data); break;
    case SQL_FLOAT: value = Double(ReadValue<Single>(data)); break;
    case SQL_LONG:
      if (dataType == dtInt32) value = ReadValue<Integer>(data);
      if (dataType == dtUInt16) value = ReadValue<Word>(data);
      break;
    case SQL_SHORT:
      if (dataType == dtInt8) value = ReadValue<ShortInt>(data);
      if (dataType == dtInt16) value = ReadValue<SmallInt>(data);
      if (dataType == dtUInt8) value = ReadValue<Byte>(data);
      if (dataType == dtBoolean) value = data[0] != 0;
      break;
    case SQL_TIMESTAMP: value = VarFromDateTime(ClientDateTime(MorTimeStampToDateTime, data)); break;
    case SQL_TYPE_TIME: value = VarFromDateTime(ClientDateTime(MorTimeToDateTime, data)); break;
    case SQL_TYPE_DATE: value = VarFromDateTime(ClientDateTime(MorDateToDateTime, data)); break;
    case SQL_INT64: {
      const Int64 raw = ReadValue<Int64>(data);
      switch (dataType) {
        case dtInt64: value = raw; break;
        case dtUInt32: value = static_cast<Cardinal>(raw); break;
        // The same 64 bits are read as unsigned, so a raw -1 becomes 18446744073709551615.
        case dtUInt64: value = static_cast<UInt64>(raw); break;
        case dtCurrency:
        // The raw integer counts ten-thousandths, so 125000 reads as 12.5. The entry's scale is
        // not consulted here.
        case dtBCD: value = Currency::FromRaw(raw); break;
        // The scale changes sign to become a count of decimals: raw 12345 at scale -3 is 12.345.
        case dtFMTBCD: value = VarFMTBcdCreate(MorDecimalToBcd(raw, -entry->GetSqlScale())); break;
        default: break;
      }
      break;
    }
    case SQL_IB_BOOLEAN:
    case SQL_BOOLEAN: value = data[0] != 0; break;
    case SQL_TIME_TZ_EX:
    case SQL_TIME_TZ:
    case SQL_TIMESTAMP_TZ_EX:
    case SQL_TIMESTAMP_TZ: ReadZonedOutParam(FGDSConnection, param, row, entry->GetSqlType(), data); break;
    case SQL_INT128:
    case SQL_DEC16:
    case SQL_DEC34:
      if (dataType == dtFloat || dataType == dtFMTBCD)
        value = DecimalTextValue(ReadApiDecimalText(FGDSConnection, entry->GetSqlType(), entry->GetSqlScale(), data),
                                 dataType);
      break;
    default: break;
  }
  // The server wrote the id where the entry points: the slot, or the cell of the row's object.
  switch (dataType) {
    case dtBlob:
    case dtMemo:
    case dtWideMemo:
    // The id is read through the entry's own pointer, not `data`, because the binding may have
    // pointed the entry at an object's id cell instead of the slot.
    case dtArray: ReadOutParamObject(param, entry, row, entry->GetSqlData()); break;
    default: break;
  }
}
