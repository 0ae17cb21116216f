// Parameter binding of the edition's command: the values of the parameter descriptors in the
// client's binary forms, written into their bind slots, and the SQL type, length and scale of
// each descriptor entry.
//
// Slots are unmanaged memory sized by GetBindSlotSize for what is written here; every write
// goes through memcpy-style accessors, and text only through TMorParamDesc::WriteSlotText.
// Parameters of the input area (directions unknown, input and input/output) carry values; the
// output area's parameters only declare what they receive. No client call is made here.
#include <algorithm>
#include <cstring>

#include "KyConsts.h"
#include "MorClasses.h"
#include "MorClassesSteps.h"
#include "MorConsts.h"
#include "MorDataTypeMap.h"
#include "MorError.h"
#include "PlDateFormat.h"
#include "PlFormat.h"
#include "PlNumText.h"
#include "PlVarArrays.h"
#include "PlVarCustom.h"

namespace {

using namespace mor_classes;

// A GUID in binary form.
constexpr Integer kGuidBytes = 16;
// The most digits an INT64 decimal carries; wider FMT BCD values go to a Firebird 4 server as text.
constexpr Integer kInt64Digits = 18;
// The text of a FMT BCD value for a Firebird 4 server.
constexpr Word kFB4DecimalTextLength = 1024;
// A scale the entry keeps.
constexpr Integer kKeepScale = 1000;

template <class T> void WriteValue(void* dest, T value) { std::memcpy(dest, &value, sizeof(value)); }

// The byte count of a value as an entry's 16-bit length.
Word EntryLength(const TMorParamDesc* param, Int64 bytes) {
  if (bytes > 0xFFFF) RaiseError(Format(SParamTooLongForEntry, {param->GetName(), bytes}));
  return static_cast<Word>(bytes);
}

// 8-bit text in UTF-8, which is also the system's 8-bit code page here: both kinds of connection
// take the same bytes.
AnsiString EightBitText(const Variant& value) {
  AnsiString text = value.AsAnsiString();
  if (text.CodePage() != CP_UTF8) text = AnsiString(value.AsString().ToUtf8());
  return text;
}

// The first `units` UTF-16 units of the text, one less when they would end inside a pair.
String WholeUnits(const String& text, Integer units) {
  if (units < 0) units = 0;
  if (static_cast<std::size_t>(units) >= text.size()) return text;
  auto n = static_cast<std::size_t>(units);
  if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  return text.substr(0, n);
}

Integer HexDigit(Char c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The GUID's 32 hexadecimal digits ("{...}" and "-" aside) as 16 bytes in written order.
void WriteGuid(TMorParamDesc* param, const Variant& value, void* slot, TSQLVARAccessor* entry) {
  if (param->GetBindBufferSize() < kGuidBytes)
    RaiseError(Format(SParamSlotTooSmall, {param->GetName(), kGuidBytes, param->GetBindBufferSize()}));
  const String text = value.AsString();
  String digits = !text.empty() && text[0] == u'{' ? String(text.substr(1, 36)) : text;
  std::erase(digits, u'-');
  Byte bytes[kGuidBytes];
  bool valid = digits.size() == 2 * kGuidBytes;
  for (Integer i = 0; valid && i < kGuidBytes; ++i) {
    const Integer high = HexDigit(digits[2 * i]), low = HexDigit(digits[2 * i + 1]);
    valid = high >= 0 && low >= 0;
    bytes[i] = static_cast<Byte>(high << 4 | low);
  }
  if (!valid) throw EConvertError(u"'" + text + u"' is not a valid GUID value");
  std::memcpy(slot, bytes, kGuidBytes);
  entry->SetSqlLen(kGuidBytes);
}

// A FMT BCD value: its digits as a scaled INT64, or as text with "." for a Firebird 4 server
// when they are more than an INT64 carries.
void WriteDecimal(TMorParamDesc* param, const Variant& value, void* slot, TSQLVARAccessor* entry, bool fb4) {
  TBcd bcd = VarToBcd(value);
  if (fb4 && bcd.Precision > kInt64Digits) {
    TFormatSettings settings = FormatSettings;
    settings.DecimalSeparator = u'.';
    const AnsiString text(BcdToStr(bcd, settings).ToUtf8());
    entry->SetSqlLen(EntryLength(param, param->WriteSlotText(slot, text, false)));
    return;
  }
  entry->SetSqlScale(static_cast<SmallInt>(-static_cast<Integer>(BcdScale(bcd))));
  // The places go; the digits and the sign stay.
  bcd.SignSpecialPlaces &= 0xC0;
  WriteValue<Int64>(slot, StrToInt64(BcdToStr(bcd)));
}

// The bytes of a byte-array value; a slot of fixed bytes takes up to the size, a varying one the
// length word and then the bytes.
void WriteBytes(TMorParamDesc* param, const Variant& value, void* slot, TSQLVARAccessor* entry) {
  const Pointer data = TMorParamDesc::GetValuePtr(value);
  const TVarArray* array = value.ArrayData();
  const Integer count = data != nullptr && array != nullptr ? array->ElementCount() : 0;
  const bool varying = param->GetDataType() == dtVarBytes;
  // Never past the slot, whatever size the parameter has now.
  const Integer room = param->GetBindBufferSize() - (varying ? Integer(sizeof(Word)) : 0);
  const Integer length = std::clamp(count, 0, std::max(std::min(param->GetSize(), room), 0));
  entry->SetSqlLen(EntryLength(param, length));
  Byte* dest = static_cast<Byte*>(slot);
  if (varying) {
    WriteValue<Word>(dest, static_cast<Word>(length));
    dest += sizeof(Word);
  }
  if (length > 0) std::memcpy(dest, data, static_cast<std::size_t>(length));
}

// Whether an output parameter's type says what it receives: text and bytes need a size, a
// decimal its scale.
bool HasDefiniteType(TMorParamDesc* param, TNxConnection* connection) {
  const Integer size = param->GetSize();
  switch (param->GetDataType()) {
    case dtUnknown: return false;
    case dtString:
    case dtWideString:
    case dtReserved5:
    case dtReserved6:
    case dtBytes:
    case dtVarBytes: return size != 0 && (connection == nullptr || size != param->GetMaxStringSize(connection));
    case dtFMTBCD: return param->GetScale() != 0;
    default: return true;
  }
}

bool IsObjectType(Word dataType) { return IsBlobType(dataType) || dataType == dtArray; }

// The descriptor as the edition's; one of the edition's own class needs no walk up its class chain.
TMorParamDesc* EditionParam(TParamDesc* desc) {
  if (desc != nullptr && desc->IsExactly<TMorParamDesc>()) return static_cast<TMorParamDesc*>(desc);
  return As<TMorParamDesc>(desc);
}

// The empty string is no value of the numeric, Boolean, date and time types: it is sent as NULL.
bool IsEmptyNumberText(const TMorParamDesc* param, const Variant& value) {
  const Integer dbType = param->GetDBType();
  const bool numeric = (dbType >= mordtBoolean && dbType <= mordtTimeStamp) || (dbType >= mordtInt128 && dbType <= mordtDecFloat34);
  return numeric && VarIsStr(value) && value.AsString().empty();
}

// The SQL type, length and scale of an entry by the parameter's data type at the start of its
// binding; the null flag of the type stays set. Types without a row keep what the entry has.
void DeclareEntryType(TMorParamDesc* param, Word dataType, const Variant& value, bool isNull,
                      TSQLVARAccessor* entry, const TParamBindContext& context) {
  const bool inputArea = InInputArea(param->GetParamType());
  const bool dateDialect = context.DBSQLDialect >= 3;
  Integer type = -1, length = -1, scale = kKeepScale;
  // The zoned and Firebird 4 decimal types first, by the parameter as it is now.
  const auto declare = [&](Integer sqlType, Integer sqlLen) {
    entry->SetSqlType(static_cast<SmallInt>(sqlType + 1));
    entry->SetSqlLen(static_cast<Word>(sqlLen));
  };
  switch (ZonedTypeOf(param)) {
    case dtTimeTZ: return declare(SQL_TIME_TZ, TimeTZSize);
    case dtTimeStampTZ: return declare(SQL_TIMESTAMP_TZ, TimeStampTZSize);
    case dtTimeTZEx: return declare(SQL_TIME_TZ_EX, TimeTZSize);
    case dtTimeStampTZEx: return declare(SQL_TIMESTAMP_TZ_EX, TimeStampTZSize);
    default: break;
  }
  // Only float and FMT BCD parameters have slots of these types.
  switch (dataType == dtFloat || dataType == dtFMTBCD ? param->GetDBType() : -1) {
    case mordtInt128: return declare(SQL_INT128, 16);
    case mordtDecFloat16: return declare(SQL_DEC16, 8);
    case mordtDecFloat34: return declare(SQL_DEC34, 16);
    default: break;
  }
  switch (dataType) {
    case dtUnknown:
      if (!isNull || !inputArea) RaiseError(Format(SUnknownParamDataType, {param->GetName()}));
      type = SQL_TEXT;
      break;
    case dtString: type = inputArea ? SQL_TEXT : SQL_VARYING; break;
    case dtWideString: type = param->GetParamType() == pdOutput ? SQL_VARYING : SQL_TEXT; break;
    case dtReserved5:
    case dtReserved6:
    case dtGuid:
    case dtBytes: type = SQL_TEXT; break;
    case dtVarBytes: type = SQL_VARYING; break;
    case dtInt8:
    case dtInt16:
    case dtUInt8: type = SQL_SHORT, length = 2, scale = 0; break;
    case dtInt32:
    case dtUInt16: type = SQL_LONG, length = 4, scale = 0; break;
    case dtInt64:
    case dtUInt32: type = SQL_INT64, length = 8, scale = 0; break;
    case dtSingle: type = SQL_FLOAT, length = 4, scale = 0; break;
    case dtFloat: type = SQL_DOUBLE, length = 8, scale = 0; break;
    case dtCurrency:
    case dtBCD: type = SQL_INT64, length = 8, scale = -4; break;
    case dtFMTBCD:
      if (context.IsFB4Server && !inputArea)
        type = SQL_VARYING;
      else if (context.IsFB4Server && !isNull && VarToBcd(value).Precision > kInt64Digits)
        type = SQL_TEXT;
      else
        type = SQL_INT64, length = 8;
      break;
    case dtDate:
      if (dateDialect) type = SQL_TYPE_DATE, length = 4; else type = SQL_TIMESTAMP, length = 8;
      break;
    case dtTime:
      if (dateDialect) type = SQL_TYPE_TIME, length = 4; else type = SQL_TIMESTAMP, length = 8;
      break;
    case dtDateTime:
    case dtSQLTimeStamp: type = SQL_TIMESTAMP, length = 8; break;
    case dtBoolean: {
      length = 2, scale = 0;
      const Word subType = param->GetSubDataType();
      if (context.ClientVersion >= ClientVersionOf(7, 0))
        type = SQL_IB_BOOLEAN;
      else if (context.IsFBServer && context.ClientVersion >= ClientVersionOf(3, 0) && (subType == dtBoolean || subType == 0))
        type = SQL_BOOLEAN, length = 1;
      else
        type = SQL_SHORT;
      break;
    }
    case dtBlob:
    case dtMemo:
    case dtWideMemo: type = SQL_BLOB, length = 8, scale = 0; break;
    case dtArray: type = SQL_ARRAY, length = 8; break;
    default: break;
  }
  entry->SetSqlType(static_cast<SmallInt>((type >= 0 ? type : entry->GetSqlType()) + 1));
  if (length >= 0) entry->SetSqlLen(static_cast<Word>(length));
  if (scale != kKeepScale) entry->SetSqlScale(static_cast<SmallInt>(scale));
}

}  // namespace

TParamBindContext TGDSCommand::ReadParamBindContext() {
  TParamBindContext context;
  TGDSConnection* connection = FGDSConnection;
  if (connection == nullptr) return context;
  context.UseUnicode = connection->GetUseUnicode();
  context.CharLength = std::max<Integer>(connection->GetCharLength(), 1);
  context.DBSQLDialect = std::min(connection->GetSQLDialect(), connection->GetDBSQLDialect());
  context.IsFB4Server = GetIsFB4Connection();
  context.IsFBServer = GetIsFBConnection();
  if (connection->GetGDS() != nullptr) context.ClientVersion = connection->GetGDS()->GetClientVersion().Version;
  return context;
}

AnsiString TGDSCommand::ClientText(const AnsiString& utf8, TSQLVARAccessor* entry) {
  if (FBindContext.UseUnicode || !FGDSConnection) return utf8;
  // The text goes in the entry's character set, or in the connection's where the entry names
  // none: then the entry says so, so that the server reads the bytes in it.
  const Integer charset = entry->GetSqlSubtype() & 0xFF;
  if (charset == 1) return utf8;  // OCTETS: bytes as they are
  Encoding* encoding = FGDSConnection->GetTextEncoding(charset);
  if (!encoding) return utf8;
  if (charset == 0) entry->SetSqlSubtype(static_cast<SmallInt>(FGDSConnection->GetCharsetId()));
  const std::string bytes = Utf8ToClientBytes(encoding, utf8);
  return AnsiString(bytes, static_cast<Word>(As<CodePageEncoding>(encoding)->GetCodePage()));
}

void* TGDSCommand::ConvertParamValue(TMorParamDesc* param, const Variant& value, void* slot, TSQLVARAccessor* entry) {
  const TParamBindContext& context = FBindContext;
  const bool writes = InInputArea(param->GetParamType());
  const Word dataType = param->GetDataType();
  if (param->IsTimeStampTZType() && VarType(value) == varByRef)
    return ZonedObjectData(param, ZonedObjectOf(value), slot, writes);
  const bool apiDecimal = IsApiDecimal(param->GetDBType());
  if (writes && (dataType == dtGuid || param->GetSubDataType() == dtGuid)) {
    WriteGuid(param, value, slot, entry);
    return slot;
  }
  // What an output or result parameter declares for its text: its size in bytes.
  const auto declareTextLength = [&] {
    if (param->GetSize() > 0)
      entry->SetSqlLen(EntryLength(
          param, static_cast<Int64>(param->GetSize()) * (context.UseUnicode ? context.CharLength : 1)));
  };
  const bool timeStampDialect = context.DBSQLDialect < 3;
  switch (dataType) {
    case dtString:
    case dtReserved5:
      if (!writes) {
        declareTextLength();
        break;
      }
      entry->SetSqlLen(EntryLength(param, param->WriteSlotText(slot, ClientText(EightBitText(value), entry), CutOffParams)));
      break;
    case dtWideString:
    case dtReserved6:
    case dtGuid: {
      if (!writes) {
        declareTextLength();
        break;
      }
      // The size counts UTF-16 units, so the cut does too.
      const String text = CutOffParams ? WholeUnits(value.AsString(), param->GetSize()) : value.AsString();
      entry->SetSqlLen(EntryLength(param, param->WriteSlotText(slot, ClientText(AnsiString(text.ToUtf8()), entry), false)));
      break;
    }
    case dtInt8:
    case dtInt16:
    case dtUInt8:
      if (writes) WriteValue<SmallInt>(slot, value.AsSmallInt());
      break;
    case dtInt32:
    case dtUInt16:
      if (writes) WriteValue<Integer>(slot, value.AsInteger());
      break;
    case dtInt64:
    case dtUInt32:
    case dtUInt64:
      if (writes) WriteValue<Int64>(slot, value.AsInt64());
      break;
    case dtSingle:
      if (writes) WriteValue<Single>(slot, value.AsSingle());
      break;
    case dtFloat:
    case dtExtended:
      if (writes && apiDecimal)
        WriteApiDecimal(FGDSConnection, param, value, slot, entry);
      else if (writes)
        WriteValue<Double>(slot, value.AsDouble());
      break;
    case dtCurrency:
    case dtBCD:
      if (writes) WriteValue<Int64>(slot, value.AsCurrency().Raw());
      break;
    case dtFMTBCD:
      if (writes && apiDecimal) {
        WriteApiDecimal(FGDSConnection, param, value, slot, entry);
      } else if (writes) {
        WriteDecimal(param, value, slot, entry, context.IsFB4Server);
      } else if (context.IsFB4Server && !apiDecimal) {
        entry->SetSqlLen(kFB4DecimalTextLength);
      } else if (param->GetScale() == 0) {
        param->SetScale(-entry->GetSqlScale());
        param->SetPrecision(entry->GetSqlPrecision());
      } else {
        entry->SetSqlScale(static_cast<SmallInt>(-param->GetScale()));
        entry->SetSqlPrecision(static_cast<SmallInt>(param->GetPrecision()));
      }
      break;
    case dtDate:
      if (!writes) break;
      if (timeStampDialect)
        DateTimeToMorTimeStamp(DateTimeOf(value), slot);
      else
        DateTimeToMorDate(DateTimeOf(value), slot);
      break;
    case dtTime:
    case dtTimeTZ:
    case dtTimeTZEx:
      if (!writes || WriteZonedParam(FGDSConnection, param, value, slot, timeStampDialect)) break;
      if (timeStampDialect)
        DateTimeToMorTimeStamp(DateTimeOf(value), slot);
      else
        DateTimeToMorTime(DateTimeOf(value), slot);
      break;
    case dtDateTime:
    case dtSQLTimeStamp:
    case dtTimeStampTZ:
    case dtTimeStampTZEx:
      if (!writes || WriteZonedParam(FGDSConnection, param, value, slot, timeStampDialect)) break;
      if (VarIsStr(value) || VarIsSQLTimeStamp(value))
        DateTimeToMorTimeStamp(SQLTimeStampToDateTime(VarToSQLTimeStamp(value)), slot);
      else
        DateTimeToMorTimeStamp(value.AsDateTime(), slot);
      break;
    case dtBoolean:
      if (writes) {
        const Byte bytes[2] = {static_cast<Byte>(value.AsBoolean() ? 1 : 0), 0};
        std::memcpy(slot, bytes, sizeof(bytes));
      }
      break;
    case dtBytes:
    case dtVarBytes:
      if (slot == nullptr)
        entry->SetSqlLen(0);
      else if (writes)
        WriteBytes(param, value, slot, entry);
      else if (param->GetSize() > 0)
        entry->SetSqlLen(EntryLength(param, param->GetSize()));
      break;
    case dtBlob:
    case dtMemo:
    case dtWideMemo: return BindBlobParam(param, value, slot, entry, writes);
    case dtArray: return BindArrayParam(param, value, slot, entry, writes);
    default: break;
  }
  return slot;
}

void TGDSCommand::BindParams() {
  FBindContext = ReadParamBindContext();
  // The visits: a batch command's rows of its owner's positions, else the list once.
  const TKyParamsInfo* positions = IsBatchCommand() ? FBatchOwner->GetParamsInfo() : nullptr;
  const Integer perRow = positions != nullptr ? positions->GetCount() : FParams->GetCount();
  Integer visits = positions != nullptr ? perRow * FBatchIters : perRow;
  const auto collectVisits = [&] {
    FBindVisits.resize(static_cast<std::size_t>(visits));
    for (Integer k = 0; k < visits; ++k)
      FBindVisits[static_cast<std::size_t>(k)] =
          EditionParam(positions != nullptr ? positions->GetItem(k % perRow)->ParamRef : FParams->GetItem(k));
  };

  FObjectVisits.clear();
  collectVisits();
  Integer inputs = 0, unbound = 0;
  bool describe = false;
  for (TMorParamDesc* param : FBindVisits) {
    if (InInputArea(param->GetParamType())) {
      ++inputs;
      if (!param->GetIsBound()) ++unbound;
    } else if (!describe) {
      describe = !HasDefiniteType(param, FConnection);
    }
  }
  // A SELECT walked with ExecuteNext needs an output entry for each column.
  if (positions == nullptr && visits == inputs && FSQLType == isc_info_sql_stmt_select && FSelectAsOutput)
    describe = true;
  CheckSQLDA(inputs - unbound, visits - inputs);
  if (describe) {
    DescribeParams(false, inputs);
    if (positions == nullptr) visits = FParams->GetCount();
    // Describing may have replaced and added parameters.
    collectVisits();
  }

  // Entries go by position among the parameters of their area; an unbound input parameter has
  // none, so the bound ones after it keep theirs.
  Integer nextInput = 0, nextOutput = 0;
  for (Integer k = 0; k < visits; ++k) {
    TMorParamDesc* param = FBindVisits[static_cast<std::size_t>(k)];
    const bool inputArea = InInputArea(param->GetParamType());
    if (!param->GetIsBound()) {
      if (!inputArea) ++nextOutput;
      continue;
    }
    PL_ASSERT_MSG(inputArea ? nextInput < FInXSQLDA->GetSqln() : nextOutput < FOutXSQLDA->GetSqln(),
                  "every bound parameter has an entry of its area");
    TSQLVARAccessor* entry = inputArea ? FInXSQLDA->GetSQLVars(nextInput++) : FOutXSQLDA->GetSQLVars(nextOutput++);
    const Word dataType = param->GetDataType();
    const Integer slot = positions != nullptr ? k / perRow : 0;
    const Integer row = slot + FBatchOffset;
    param->AllocBindBuffer(FBatchIters, entry, FBindContext);
    const Variant& value = *param->GetItemPtr(row);
    const bool isNull = param->GetItemNull(row) || IsEmptyNumberText(param, value);
    param->SyncIndicator(slot, isNull);
    const bool isObject = IsObjectType(dataType);
    // A BLOB value that is not a blob travels in a blob of the slot.
    Variant blobValue;
    if (inputArea && !isNull && IsBlobType(dataType))
      if (TMorBlob* blob = param->GetBindBlob(slot, value)) blobValue = blob->ToVariant();
    const Variant& bound = VarIsEmpty(blobValue) ? value : blobValue;
    void* data = isNull && inputArea ? nullptr : ConvertParamValue(param, bound, param->GetInternalValuePtr(slot), entry);
    entry->SetSqlInd(param->GetIndicatorPtr(slot));
    entry->SetSqlPrecision(0);
    DeclareEntryType(param, dataType, value, isNull, entry, FBindContext);
    entry->SetSqlData(data);
    if (isObject)
      FObjectVisits.push_back({param, entry, slot, VarType(bound) == varByRef ? TSharedObject::FromVariant(bound) : nullptr,
                               isNull});
  }
}

