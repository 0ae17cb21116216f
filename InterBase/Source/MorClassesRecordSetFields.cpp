// The record set's field descriptions: the edition's choice of a field type for a column, the
// description of one column from its entry of the output area (with the entry adjusted to the
// form the record keeps), the map rules restricted by character set, the relation aliases the
// server reports and the table names of the fields.
#include <algorithm>
#include <cstdlib>

#include "KyConsts.h"
#include "MorClassesSteps.h"
#include "MorDataTypeMap.h"
#include "MorParser.h"
#include "PlStrUtils.h"

namespace {

using namespace mor_classes;

// The most bytes a text converted to UTF-8 keeps: its length word's range.
constexpr Integer kMaxConvertedTextLength = 65533;

// The scaled-number replacement of an integer column: BCD while the value fits its four
// decimals and the BCD switches allow it, else FMT BCD by its switches, else a double.
Word ScaledNumberType(const TFieldTypeOptions& o, Integer length, Integer scale) {
  // Under the simple numeric map a length above 14 digits is kept out of BCD: the record holds BCD
  // as a 64-bit integer with four decimals, and 14 digits plus those four make 18, which still
  // fits. Without that map only the scale and the switches decide.
  if (scale <= 4 && (o.ConnectionEnableBCD || o.CommandEnableBCD) && (!o.SimpleNumericMap || length <= 14))
    return dtBCD;
  // The connection's switch counts only when the dialect is not 1, while the command's switch
  // counts in any dialect.
  if ((o.SQLDialect != 1 && o.ConnectionEnableFMTBCD) || o.CommandEnableFMTBCD) return dtFMTBCD;
  return dtFloat;
}

// The integer types by the digits they hold.
struct TIntegerRow {
  Word DataType;
  // Taken under the simple numeric map: the digits that any value of the type can have without
  // overflow, such as 9 for 32 bits, whose top is 2147483647.
  Integer SimpleLength;
  // Taken without the simple numeric map, derived from the global IntegerPrecision.
  Integer Length;
};

// The global is loaded once, so a row is built from a single value even if another thread changes
// it. A setting of 10 gives lengths 5, 10 and 20 for the three types.
TIntegerRow IntegerRow(Word dbType) {
  const Integer precision = IntegerPrecision.load();
  switch (dbType) {
    case mordtSmallInt: return {dtInt16, 4, precision / 2};
    case mordtInteger: return {dtInt32, 9, precision};
    default: return {dtInt64, 18, precision * 2};
  }
}

// The integer type that stores a Decimal or Numeric of that many digits.
Word StorageOfDigits(Integer digits) {
  // Each limit is the largest digit count whose every value fits: 9999 fits 16 bits but 99999 does
  // not. The caller sends only counts below 19, so the last answer holds them as well.
  if (digits <= 4) return mordtSmallInt;
  if (digits <= 9) return mordtInteger;
  return mordtBigInt;
}

// A memo with one of these subtypes stands for a string that was too long for a string field, and
// unlike a real memo it keeps its length.
bool IsTextSubType(Word subDataType) { return subDataType == dtString || subDataType == dtWideString; }

bool IsWideSubType(Word subDataType) { return subDataType == dtWideString || subDataType == dtReserved6; }

}  // namespace

// ---- Field types ----

TDetectedFieldType DetectFieldTypeOf(const TFieldTypeOptions& o, Word dbType, Integer dbLength, Integer dbScale, bool isDbKey,
                             Integer charsetId, Integer charLength, bool hasTableInfo,
                             const TFetchConverter* converter) {
  TDetectedFieldType t;
  t.Length = dbLength;
  // Two lengths are tracked: t.Length counts the digits of a number, while w is the width the
  // value needs as text or bytes. The last switch copies w into t.Length for string and byte
  // types, so a case that sets only w has no effect on the length unless the field ends as one of
  // those.
  Integer w = dbLength;
  // A map rule's converter decides the type alone: the type switch, FieldsAsString and the long
  // string limit below are all skipped, and w stays the database length.
  if (converter) {
    t.DataType = converter->GetInternalDataType();
    t.SubDataType = converter->GetDBType();
    if (t.DataType == dtBlob || t.DataType == dtMemo || t.DataType == dtWideMemo) t.Length = 0;
  } else {
    t.Length = 0;
    const bool decimal = dbType == mordtDecimal || dbType == mordtNumeric;
    // 19 digits need a 128-bit column as the wider ones do, so they map alike.
    const bool wideDecimal = decimal && dbLength >= 19;
    bool integerRow = false;
    Word integerType = dbType;
    // A Numeric is treated as the integer that stores its digits, so Numeric(9,2) takes the 32-bit
    // row. This relies on dbLength being digits, not bytes, which DescribeField sees to.
    if (decimal && !wideDecimal) integerType = StorageOfDigits(dbLength);
    switch (wideDecimal ? mordtInt128 : dbType) {
      case mordtInt128:
      case mordtDecFloat16:
      case mordtDecFloat34:
        // Only the connection's FMT BCD switch is asked here, unlike in ScaledNumberType.
        t.DataType = o.ConnectionEnableFMTBCD ? dtFMTBCD : dtFloat;
        t.Length = o.ConnectionEnableFMTBCD ? 41 : 8;
        break;
      case mordtBoolean:
        t.DataType = dtBoolean;
        w = 1;
        break;
      case mordtSmallInt:
      case mordtInteger:
      case mordtBigInt:
      case mordtDecimal:
      case mordtNumeric: {
        const TIntegerRow row = IntegerRow(integerType);
        t.DataType = row.DataType;
        // A Decimal or Numeric keeps its own precision.
        t.Length = decimal ? dbLength : o.SimpleNumericMap ? row.SimpleLength : row.Length;
        w = t.Length + 1;
        integerRow = true;
        break;
      }
      case mordtFloat:
      case mordtDouble:
        t.DataType = dtFloat;
        // The subtype keeps the difference between single and double, since both share one data
        // type.
        t.SubDataType = dbType == mordtFloat ? dtSingle : dtFloat;
        w = FloatPrecision.load() + 1;
        break;
      case mordtDate:
        t.DataType = dtDate;
        w = 11;
        break;
      case mordtTime:
        t.DataType = dtTime;
        w = 13;
        break;
      case mordtTimeStamp:
        t.DataType = dtDateTime;
        w = 25;
        break;
      case mordtChar:
      case mordtVarchar: t.DataType = isDbKey ? dtBytes : o.UseUnicode ? dtWideString : dtString; break;
      case mordtBinary: t.DataType = dtBytes; break;
      case mordtVarbinary: t.DataType = isDbKey ? dtBytes : dtVarBytes; break;
      case mordtBlob: t.DataType = dtBlob; break;
      case mordtText:
        if (!o.EnableMemos) {
          t.DataType = dtBlob;
        } else if (!o.UseUnicode) {
          t.DataType = dtMemo;
        } else {
          // The character set comes from ReadBlobCharset. It is 0 when nothing was looked up, for
          // instance for a computed column without a relation, and such a text is taken as wide.
          const bool wide = charsetId == 3 || charsetId == 4 || charsetId == 0 ||
                            (o.ClientVersion > ClientVersionOf(7, 0) && o.DBCharsetId == 59);
          t.DataType = wide ? dtWideMemo : dtMemo;
        }
        break;
      case mordtArray: t.DataType = dtArray; break;
      case mordtTimeTZ:
      case mordtTimeStampTZ:
      case mordtTimeTZEx:
      case mordtTimeStampTZEx: {
        const bool time = dbType == mordtTimeTZ || dbType == mordtTimeTZEx;
        const Word zoned = dbType == mordtTimeTZ     ? dtTimeTZ
                           : dbType == mordtTimeStampTZ ? dtTimeStampTZ
                           : dbType == mordtTimeTZEx    ? dtTimeTZEx
                                                        : dtTimeStampTZEx;
        // With the time zone types switched off the field becomes a plain time or date-time, and
        // the subtype remembers which zoned type the column has.
        t.DataType = o.EnableMorTimeStampTZ ? zoned : time ? dtTime : dtDateTime;
        if (!o.EnableMorTimeStampTZ) t.SubDataType = zoned;
        break;
      }
      default: RaiseError(SDataTypeNotSupported);
    }
    // Any scale makes the integer types unfit. Under the simple numeric map a Decimal or Numeric
    // is replaced even at scale 0, so Numeric(9,0) becomes a scaled type there but stays dtInt32
    // otherwise.
    if (integerRow && (dbScale != 0 || (o.SimpleNumericMap && decimal)))
      t.DataType = ScaledNumberType(o, t.Length, dbScale);
    if (t.DataType == dtBlob || t.DataType == dtMemo || t.DataType == dtWideMemo) t.Length = 0;
    if (o.FieldsAsString && t.DataType != dtBlob && t.DataType != dtMemo && t.DataType != dtWideMemo &&
        t.DataType != dtArray) {
      // Byte columns become plain strings even with Unicode on. The subtype takes the type the
      // field would have had, replacing any subtype set above.
      const bool bytes = t.DataType == dtBytes || t.DataType == dtVarBytes;
      t.SubDataType = t.DataType;
      t.DataType = o.UseUnicode && !bytes ? dtWideString : dtString;
    }
    // The limit is tested on bytes, before the division by the character length below. A CHAR of
    // 64 characters at four bytes each has w = 256 and turns into a memo, while 63 characters give
    // 252 and stay a string.
    if (!o.LongStrings && w >= 256) {
      if (t.DataType == dtString) {
        t.DataType = dtMemo;
        t.SubDataType = dtString;
      } else if (t.DataType == dtWideString) {
        t.DataType = dtWideMemo;
        t.SubDataType = dtWideString;
      }
    }
  }
  // Wide text is measured in characters, so the byte width is divided by the bytes of one
  // character: 256 bytes at four each give 64. DescribeField multiplies again when it tells the
  // client the length. A charLength of 0 would divide by zero and is left out.
  if ((t.DataType == dtWideString || IsWideSubType(t.SubDataType)) && (hasTableInfo || o.IsFBConnection) &&
      charLength > 0)
    w /= charLength;
  switch (t.DataType) {
    case dtFloat:
    case dtBCD:
    case dtFMTBCD: t.Scale = dbScale; break;
    case dtString:
    case dtExtString:
    case dtWideString:
    case dtExtWideString:
    case dtBytes:
    case dtVarBytes:
    case dtExtVarBytes: t.Length = w; break;
    case dtBlob:
    case dtMemo:
    case dtWideMemo:
      // Only a memo standing for a long string gets a length here; a real blob or memo keeps the 0
      // set above.
      if (IsTextSubType(t.SubDataType)) t.Length = w;
      break;
    default: break;
  }
  t.Fixed = dbType == mordtChar || dbType == mordtBinary;
  return t;
}

TFieldTypeOptions TGDSRecordSet::GetFieldTypeOptions() {
  // Without a command or a connection, the options that depend on it keep the defaults of the
  // structure.
  TFieldTypeOptions o;
  TGDSCommand* command = FGDSCommand;
  if (command) {
    o.CommandEnableBCD = command->GetEnableBCD();
    o.CommandEnableFMTBCD = command->GetEnableFMTBCD();
  }
  o.UseUnicode = GetUseUnicode();
  o.SQLDialect = GetSQLDialect();
  o.IsFBConnection = GetIsFBConnection();
  o.FieldsAsString = FFieldsAsString;
  o.LongStrings = FLongStrings;
  if (FConnection) {
    o.SimpleNumericMap = FConnection->GetSimpleNumericMap();
    o.EnableMemos = FConnection->GetEnableMemos();
    o.EnableMorTimeStampTZ = FConnection->GetEnableMorTimeStampTZ();
    o.ConnectionEnableBCD = FConnection->GetEnableBCD();
    o.ConnectionEnableFMTBCD = FConnection->GetEnableFMTBCD();
    o.DBCharsetId = FConnection->GetDBCharsetId();
    // The client version is filled only when the connection has its client library object.
    // DescribeField and ReadBlobCharset take the version from here too.
    if (TGDS* gds = FConnection->GetGDS()) o.ClientVersion = gds->GetClientVersion().Version;
  }
  return o;
}

TDetectedFieldType TGDSRecordSet::DetectFieldType(const String& fieldName, Word dbType, Integer dbLength, Integer dbScale,
                                          bool isDbKey, Integer charsetId, Integer charLength, bool hasTableInfo) {
  // The map rules are asked first, because a converter found here overrides the built-in choice of
  // type.
  const TFetchConverter* converter = GetMapFetchConverter(fieldName, dbType, dbLength, dbScale, charsetId);
  return DetectFieldTypeOf(GetFieldTypeOptions(), dbType, dbLength, dbScale, isDbKey, charsetId, charLength,
                           hasTableInfo, converter);
}

Integer TGDSRecordSet::GetCharLength(Integer charsetId, const String& name) {
  return FConnection ? FConnection->GetCharLength(charsetId, name) : 1;
}

// ---- One column ----

void TGDSRecordSet::DescribeField(TMorFieldDesc* field, TSQLVARAccessor* var, Integer n, const TColumnNames* names) {
  // When `names` is given, its alias, column and relation replace those of the output area. The
  // relation alias is still read from the area.
  String name = names ? names->Alias : var->GetAliasName();
  String actualName = names ? names->Field : var->GetSqlName();
  // An expression column has no column name of its own, so the character length is then looked up
  // by its alias.
  const String lookupName = actualName.IsEmpty() ? name : actualName;
  // `n` counts from 1, the field number from 0.
  field->SetActualFieldNo(n - 1);
  const String relName = names ? names->Relation : var->GetRelName();
  if (relName.IsEmpty()) field->SetReadOnly(true);
  // These defaults must come before the switch below, which fills them only for some types. The
  // subtype 0 also means "not set yet" when the detected subtype is stored later.
  field->SetCharsetID(0);
  field->SetCharLength(1);
  field->SetLength(0);
  field->SetScale(0);
  field->SetSubDataType(0);

  TSQLInfo* sqlInfo = GetCommand()->GetSQLInfo();
  const String table = relName.IsEmpty() ? String() : sqlInfo->QuoteIfNeed(relName);
  const String alias = var->GetRelAliasName().IsEmpty() ? String() : sqlInfo->QuoteIfNeed(var->GetRelAliasName());
  TNxTableInfo* tableInfo = nullptr;
  // Columns of one table share one table entry. The first column that names the table adds it, and
  // with an alias the search uses both, so a table joined to itself under two aliases gets two
  // entries.
  if (!table.IsEmpty()) {
    TNxTablesInfo* tables = GetTablesInfo();
    tableInfo = alias.IsEmpty() ? tables->FindByName(table) : tables->FindByNameAndAlias(table, alias);
    if (!tableInfo) {
      tableInfo = tables->Add();
      tableInfo->SetTableName(table);
      tableInfo->SetTableAlias(alias);
    }
  }
  field->SetTableInfo(tableInfo);

  // This is the type as the server described it. The entry is rewritten further down, so the later
  // tests on `sqlType` still mean the column's own type, and those that need the delivered type
  // read the entry again.
  const SmallInt sqlType = var->GetSqlType();
  field->SetDBType(TMorConverterManager::GetDBType(Word(sqlType), var->GetSqlSubtype()));
  field->SetDBLength(var->GetSqlLen());
  // The server gives decimals as a negative power of ten, so -2 is stored as 2.
  field->SetDBScale(std::abs(var->GetSqlScale()));
  field->SetSQLSubType(var->GetSqlSubtype());

  switch (sqlType) {
    case SQL_VARYING:
    case SQL_TEXT:
      // Both spellings are brought to one name, and the subtype set here marks the key for every
      // later step, which keeps it as bytes and never as text.
      if (actualName == u"DB_KEY" || actualName == u"RDB$DB_KEY") {
        name = actualName = u"RDB$DB_KEY";
        field->SetSubDataType(DbKeySubDataType);
        field->SetReadOnly(true);
      }
      // The low byte of a text's subtype is its character set and the high byte its collation: 260
      // gives character set 4.
      field->SetCharsetID(var->GetSqlSubtype() & 0xFF);
      field->SetCharLength(GetCharLength(field->GetCharsetID(), lookupName));
      break;
    case SQL_LONG:
    case SQL_SHORT:
    case SQL_INT64:
    case SQL_INT128:
      // A subtype of 1 or more marks a Numeric or Decimal. Its length becomes digits instead of
      // bytes, because the type detection chooses by digits: a 32-bit entry of 4 bytes would
      // otherwise look like a four-digit number. With no precision reported, the most the storage
      // holds is used.
      if (field->GetSQLSubType() >= 1) {
        Integer precision = var->GetSqlPrecision();
        if (precision == 0) precision = sqlType == SQL_LONG ? 9 : sqlType == SQL_SHORT ? 4 : sqlType == SQL_INT64 ? 18 : 41;
        field->SetDBLength(precision);
      }
      break;
    case SQL_BLOB:
    case SQL_QUAD:
      if (GetUseUnicode() && !table.IsEmpty()) ReadBlobCharset(field, relName, actualName);
      break;
    default: break;
  }
  // The names are stored only now because the switch may have replaced them for a database key.
  field->SetName(name);
  field->SetActualName(actualName);
  const bool isDbKey = field->GetSubDataType() == DbKeySubDataType;

  const TDetectedFieldType detected = DetectFieldType(name, field->GetDBType(), field->GetDBLength(), field->GetDBScale(),
                                              isDbKey, field->GetCharsetID(), field->GetCharLength(), tableInfo);
  const Word d = detected.DataType;
  Integer length = detected.Length;
  field->SetDataType(d);
  // The database key mark must survive, so the detected subtype is stored only where none was set.
  if (field->GetSubDataType() == 0) field->SetSubDataType(detected.SubDataType);
  const Word s = field->GetSubDataType();
  // A reported precision wins for the field's length, but `length` keeps the detected value, which
  // the buffer size and the text lengths below are based on.
  field->SetLength(Word(var->GetSqlPrecision() != 0 ? var->GetSqlPrecision() : length));
  field->SetScale(Word(detected.Scale));

  const SmallInt nullFlag = var->GetIsNullable() ? 1 : 0;
  // Fields held as text are asked from the client as text. The types in this switch get a fixed
  // text length; the others use the detected one. The low bit of an SQL type says that a null
  // indicator is present, so `nullFlag` is added each time the type is rewritten.
  if (FFieldsAsString || d == dtString || d == dtWideString) {
    Integer textLength = 0;
    switch (sqlType) {
      case SQL_INT128: textLength = 41; break;
      case SQL_DEC16:
      case SQL_DEC34: textLength = 1024; break;
      case SQL_TIME_TZ: textLength = 80; break;
      case SQL_TIMESTAMP_TZ: textLength = 100; break;
      default: break;
    }
    if (textLength != 0) {
      field->SetDBLength(textLength);
      length = textLength;
      field->SetLength(Word(textLength));
      var->SetSqlType(SmallInt(SQL_TEXT + nullFlag));
      var->SetSqlLen(Word(textLength));
    } else {
      if (FFieldsAsString && d >= dtString && d <= dtReserved6) {
        var->SetSqlType(SmallInt(SQL_TEXT + nullFlag));
        var->SetSqlLen(Word(length));
      }
      // The entry counts bytes while `length` counts characters for wide text, so 64 characters at
      // four bytes ask for 256.
      if (d == dtWideString || IsWideSubType(s)) var->SetSqlLen(Word(length * field->GetCharLength()));
    }
  }

  // 8-bit text of another code page than the system's is held as UTF-8: up to three bytes a
  // character. A fixed text of a multi-byte character set is cut to its characters.
  field->SetTextEncoding(nullptr);
  if ((sqlType == SQL_TEXT || sqlType == SQL_VARYING) && !isDbKey && !GetUseUnicode() && FConnection &&
      (d == dtString || (IsStringMemo(field) && d == dtMemo))) {
    field->SetTextEncoding(FConnection->GetTextEncoding(field->GetCharsetID()));
    if (field->GetTextEncoding() && d == dtString) {
      // Only the record's length grows; the entry still asks for the bytes of the original
      // character set. A length of 20 becomes 60, 21844 becomes 65532, and from 21845 on the cap
      // applies.
      length = std::min<Integer>(length * 3, kMaxConvertedTextLength);
      field->SetLength(Word(length));
    }
  }

  // Values the client cannot deliver in the record's form need the object API's conversions.
  const SmallInt deliveredType = var->GetSqlType();
  // The entry is read again after the text step, so a zoned or wide value already turned into text
  // does not count here.
  const bool zoned = deliveredType == SQL_TIME_TZ || deliveredType == SQL_TIMESTAMP_TZ ||
                     deliveredType == SQL_TIME_TZ_EX || deliveredType == SQL_TIMESTAMP_TZ_EX;
  const bool wideNumber = deliveredType == SQL_INT128 || deliveredType == SQL_DEC16 || deliveredType == SQL_DEC34;
  // A wide number held as a double needs no object API, since its entry is changed to SQL_DOUBLE
  // below.
  if ((zoned || (wideNumber && d == dtFMTBCD)) && !OffersFb4Values(FConnection, zoned))
    RaiseError(Format(SFirebird4ValueNotSupported, {name}));

  if (!FFlatBuffers && (field->GetLength() >= 32 || (d == dtWideString && field->GetLength() + 2 > 32767))) {
    if (d == dtString) field->SetDataType(dtExtString);
    if (d == dtWideString) field->SetDataType(dtExtWideString);
    if ((d == dtBytes || d == dtVarBytes) && !isDbKey) field->SetDataType(dtExtVarBytes);
  }
  // From here on `finalType` is the type after the change to the Ext types, while `d` is still the
  // one before it; buffer size and delivery depend on the former.
  const Word finalType = field->GetDataType();
  const SmallInt wireType = var->GetSqlType();
  field->SetSize(finalType == dtDateTime && (wireType == SQL_TIMESTAMP_TZ || wireType == SQL_TIMESTAMP_TZ_EX)
                     ? 12
                     : GetBufferSize(finalType, finalType == dtWideString && field->GetCharLength() >= 4
                                                    ? 2 * length  // room for surrogate pairs
                                                    : length));

  // The entry is changed so that the client delivers values in the form the record holds. This
  // must follow the size calculation, which looks at the type as it was before.
  switch (finalType) {
    case dtBCD:
      // BCD arrives as a 64-bit integer with four decimals: 12.34 comes as 123400.
      var->SetSqlType(SmallInt(SQL_INT64 + nullFlag));
      var->SetSqlScale(-4);
      var->SetSqlLen(8);
      break;
    case dtFloat:
      // A single precision value is left as it is; every other number held as a double is
      // converted by the client.
      if (wireType != SQL_FLOAT) {
        var->SetSqlType(SmallInt(SQL_DOUBLE + nullFlag));
        var->SetSqlScale(0);
        var->SetSqlLen(8);
      }
      break;
    case dtBoolean: {
      const Currency client = GetFieldTypeOptions().ClientVersion;
      // The boolean is asked for as a 16-bit integer from an older client. A version of 7.0 or
      // later keeps the boolean, and so does one of 3.0 or later on a Firebird connection.
      if (client < ClientVersionOf(7, 0) && (!GetIsFBConnection() || client < ClientVersionOf(3, 0))) {
        var->SetSqlType(SmallInt(SQL_SHORT + nullFlag));
        var->SetSqlLen(2);
      }
      break;
    }
    case dtExtVarBytes: var->SetSqlType(SmallInt(SQL_VARYING + nullFlag)); break;
    case dtArray: {
      auto* arrayType = new TMorArrayType(FConnection, static_cast<TGDSTransaction*>(GetCommand()->GetTransaction()),
                                          Trim(relName), actualName, true);
      field->SetObjectType(arrayType);
      arrayType->Release();  // the field holds the type
      break;
    }
    default: break;
  }
  // The delivered type decides, not the column's, so a number fetched as SQL_TEXT is fixed as
  // well.
  field->SetFixed(var->GetSqlType() == SQL_TEXT);
  // An expression column is never required, even when the server reports it as not nullable,
  // because it belongs to no table.
  field->SetRequired(!var->GetIsNullable() && !table.IsEmpty() && !isDbKey);
  if (finalType == dtWideString) FHasFlatUnicodeFields = true;
}

void TGDSRecordSet::ReadBlobCharset(TMorFieldDesc* field, const String& relName, const String& columnName) {
  const Currency client = GetFieldTypeOptions().ClientVersion;
  // With such a client no server call is made: the character set is 4 if the connection uses 4,
  // else 3.
  if (FirebirdClientFrom(client, 2, 1)) {
    const Integer charsetId = FConnection && FConnection->GetCharsetId() == 4 ? 4 : 3;
    field->SetCharsetID(charsetId);
    field->SetCharLength(GetCharLength(charsetId, columnName));
    return;
  }
  // Leaving early keeps character set 0 and character length 1, which DescribeField set before the
  // call.
  if (!FConnection || !FGDSCommand) return;
  TGDS* gds = FConnection->GetGDS();
  auto* transaction = static_cast<TGDSTransaction*>(FGDSCommand->GetTransaction());
  if (!gds || !transaction) return;
  ISC_BLOB_DESC desc{};
  const std::string table = ClientText(relName);
  const std::string column = ClientText(columnName);
  ISC_STATUS result;
  {
    // The lock covers the client call alone and is released before the status is checked, which
    // may raise an error.
    TGDS::TCallLock lock(*gds);
    result = gds->isc_blob_lookup_desc(FStatusVector, FConnection->GetDatabaseHandleCell(),
                                       transaction->GetTransactionHandleCell(),
                                       reinterpret_cast<const ISC_UCHAR*>(table.c_str()),
                                       reinterpret_cast<const ISC_UCHAR*>(column.c_str()), &desc, nullptr);
  }
  // A column that the server does not know in that relation is no error here; the field keeps its
  // defaults. Any other failure goes to Check.
  if (result == isc_fldnotdef) return;
  Check(result);
  field->SetCharsetID(desc.blob_desc_charset);
  field->SetCharLength(GetCharLength(desc.blob_desc_charset, columnName));
}

// ---- Map rules ----

TNxMapRule* TGDSRecordSet::GetMapRule(const String& fieldName, Word dbType, Integer dbLength, Integer dbScale,
                                      Integer charsetId) {
  auto* own = static_cast<TMorMapRules*>(GetDataTypeMap());
  TNxConnection* connection = GetCommand()->GetConnection();
  auto* shared = connection ? dynamic_cast<TMorMapRules*>(connection->GetDataTypeMap()) : nullptr;
  // Rules by field name come before rules by type, and within each kind the record set's own come
  // before the connection's. A name rule of the connection therefore beats a type rule of the
  // record set. Character set limits are passed on only for the type rules.
  if (TNxMapRule* rule = own->DetectFieldNameMapRule(fieldName, dbType, dbLength, dbScale)) return rule;
  if (shared)
    if (TNxMapRule* rule = shared->DetectFieldNameMapRule(fieldName, dbType, dbLength, dbScale)) return rule;
  if (TNxMapRule* rule = own->DetectDBTypeMapRule(dbType, dbLength, dbScale, charsetId)) return rule;
  return shared ? shared->DetectDBTypeMapRule(dbType, dbLength, dbScale, charsetId) : nullptr;
}

TFetchConverter* TGDSRecordSet::GetMapFetchConverter(const String& fieldName, Word dbType, Integer dbLength,
                                                     Integer dbScale, Integer charsetId) {
  // An encrypted field gets no converter, whatever the rules say.
  if (FieldIsEncrypted(fieldName)) return nullptr;
  TNxMapRule* rule = GetMapRule(fieldName, dbType, dbLength, dbScale, charsetId);
  if (!rule) return nullptr;
  return GetDataTypeMap()->GetConverterManager()->DetectFetchConverter(dbType, dbLength, dbScale, rule->GetDataType());
}

TOnDemandConverter* TGDSRecordSet::GetMapOnDemandConverter(TNxFieldDesc* field, TNxMapRule*& mapRule) {
  auto* mor = static_cast<TMorFieldDesc*>(field);
  mapRule = GetMapRule(field->GetName(), field->GetDBType(), field->GetDBLength(), field->GetDBScale(),
                       mor->GetCharsetID());
  // `mapRule` is also an output: the caller may get a rule together with a null converter.
  if (!mapRule) return nullptr;
  const Word ruleType = mapRule->GetDataType();
  const Word type = field->GetDataType();
  // The Ext types count as their plain forms, since DescribeField switches to them by length only.
  const bool sameType = ruleType == type || (ruleType == dtString && type == dtExtString) ||
                        (ruleType == dtWideString && type == dtExtWideString);
  const auto* morRule = dynamic_cast<const TMorMapRule*>(mapRule);
  const bool restricted = morRule && morRule->GetCharsetID() != -1;
  // A rule limited to a character set asks for nothing when the field already has its type and the
  // rule's length and scale, where -1 fits any value, agree. The rule is cleared too, so the
  // caller sees the field as unmapped.
  if (sameType && restricted && (mapRule->GetFieldLength() == -1 || mapRule->GetFieldLength() == field->GetDBLength()) &&
      (mapRule->GetFieldScale() == -1 || mapRule->GetFieldScale() == field->GetDBScale())) {
    mapRule = nullptr;
    return nullptr;
  }
  return GetDataTypeMap()->GetConverterManager()->DetectOnDemandConverter(type, ruleType);
}

// ---- Tables and relation aliases ----

String TGDSRecordSet::GetTableNames(bool integerFieldsOnly) {
  std::vector<String> names;
  for (Integer i = 0; i < FFields->GetCount(); ++i) {
    auto* field = static_cast<TNxFieldDesc*>(FFields->GetItems(i));
    // Fields nested in another field are left out, as are those without a table.
    if (field->GetHasParent() || !field->GetTableInfo()) continue;
    const Word type = field->GetDataType();
    if (integerFieldsOnly && type != dtInt16 && type != dtInt32 && type != dtInt64) continue;
    names.push_back(field->GetTableInfo()->GetTableName());
  }
  // std::unique drops only neighbouring duplicates, so the sort must come first: B, A, B becomes
  // A, B.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  String result;
  for (const String& name : names) {
    if (!result.IsEmpty()) result += u", ";
    result += TSQLInfo::ToStringConst(name);
  }
  return result;
}

// Walks the server's answer to a describe request, a run of item bytes each followed by a 16-bit
// length and its value, the end marks excepted. The result has one entry for each column up to
// MaxSQLVarCount, empty where no alias came. On a truncated answer the aliases read so far are
// still returned.
std::vector<String> ReadRelationAliases(const Byte* answer, std::size_t size, bool& truncated) {
  std::vector<String> aliases;
  truncated = false;
  // A 16-bit length at `pos` and the value after it, both inside the answer.
  auto lengthAt = [&](std::size_t pos, std::size_t& length) {
    // The two length bytes are checked before they are read, then the value's end; both must hold
    // before numberAt or the text copy touches the value.
    if (pos + 2 > size) return false;
    length = Marshal::ReadUInt16(answer, Integer(pos));
    return pos + 2 + length <= size;
  };
  auto numberAt = [&](std::size_t pos, std::size_t length) {
    Int64 value = 0;
    // The low byte comes first: the bytes 44 and 1 give 44 + 256 = 300. Stopping at eight bytes
    // keeps the shift within 64 bits.
    for (std::size_t i = 0; i < length && i < 8; ++i) value |= Int64(answer[pos + i]) << (8 * i);
    return value;
  };
  if (size < 2 || answer[0] != isc_info_sql_select || answer[1] != isc_info_sql_describe_vars) return aliases;
  std::size_t pos = 2, length = 0;
  if (!lengthAt(pos, length)) return aliases;
  const Int64 count = numberAt(pos + 2, length);
  pos += 2 + length;
  if (count <= 0) return aliases;
  // The count comes from the answer, so it is capped before memory is taken for it.
  aliases.resize(std::size_t(std::min<Int64>(count, MaxSQLVarCount)));
  Int64 column = 0;
  Int64 read = 0;
  // On each turn `pos` is at an item byte inside the answer, every item before it was walked by
  // its own length, and `read` aliases were stored.
  while (read < count && pos < size) {
    const Byte item = answer[pos++];
    if (item == isc_info_end) break;
    // This mark has no length after it; reading one would throw the walk out of step.
    if (item == isc_info_sql_describe_end) continue;
    if (item == isc_info_truncated || !lengthAt(pos, length)) {
      truncated = true;
      break;
    }
    const std::size_t value = pos + 2;
    // The position moves past the value before the item is looked at, so items of no interest are
    // skipped without further code.
    pos = value + length;
    if (item == isc_info_sql_sqlda_seq) {
      column = numberAt(value, length);
    } else if (item == isc_info_sql_relation_alias) {
      // Columns are numbered from 1. A number of 0, as before the first sequence item, or one
      // above the capped size is not stored, yet it still counts as read so that the loop can end.
      if (column >= 1 && std::size_t(column) <= aliases.size())
        aliases[std::size_t(column - 1)] = PtrToStringGDS(reinterpret_cast<const AnsiChar*>(answer + value),
                                                          Integer(length), false);
      ++read;
    }
  }
  return aliases;
}

// ---- Tables from the statement text ----

void ParseTablesFromSQL(const String& sql, TSQLInfo* sqlInfo, TNxTablesInfo* tables) {
  constexpr Integer kOpen = 8, kClose = 9, kComma = 12;
  TMorParser parser(sql);
  // Blanks must be reported, because a blank is what separates a table name from its alias.
  parser.SetOmitBlank(false);
  parser.SetOmitComment(true);
  Integer code = parser.ToLexem(TIntArr{lxSELECT, lxWITH}, false);
  if (code == lxWITH) code = parser.ToLexem(TIntArr{lxSELECT}, false);
  // Without a SELECT and a FROM after it, the table list is left as it was.
  if (code != lxSELECT || parser.ToLexem(TIntArr{lxFROM}, false) != lxFROM) return;
  String lexem;
  auto nextSolid = [&] {
    do code = parser.GetNext(lexem);
    while (code == lcBlank);
  };
  // Each turn reads one item of the list; the scanner stands after the token that ended the
  // item before, which was ",".
  for (;;) {
    nextSolid();
    String name;
    // A name may consist of several tokens, such as a quoted or qualified one; they are joined
    // until a blank, a bracket, a comma or the end of the text, which is code 0.
    while (code != 0 && code != lcBlank && code != kOpen && code != kClose && code != kComma) {
      name += lexem;
      code = parser.GetNext(lexem);
    }
    String alias;
    if (code == lcBlank) {
      nextSolid();
      if (code == lxAS) nextSolid();
      // Only an identifier is taken as an alias. In "FROM T1 A, T2 WHERE" the first item gives T1
      // with alias A and stops at the comma; the second gives T2, and WHERE, being a keyword, is
      // no alias and ends the list.
      if (code == lcIdent) {
        alias = lexem;
        nextSolid();
      }
    }
    // A text the server prepared has no empty item; any other text ends the list here.
    if (name.IsEmpty()) return;
    const String normalized = sqlInfo->NormalizeName(name, false, false);
    const String normalizedAlias = alias.IsEmpty() ? String() : sqlInfo->NormalizeName(alias, false, false);
    auto find = [&](const String& tableName) {
      return normalizedAlias.IsEmpty() ? tables->FindByName(tableName)
                                       : tables->FindByNameAndAlias(tableName, normalizedAlias);
    };
    TNxTableInfo* table = find(normalized);
    // The table may already be listed under its unquoted name, so both forms are tried before a
    // new entry is added.
    if (!table) table = find(sqlInfo->UnQuote(normalized));
    if (!table) {
      table = tables->Add();
      table->SetTableName(normalized);
    }
    if (!normalizedAlias.IsEmpty()) table->SetTableAlias(normalizedAlias);
    if (code != kComma) return;
  }
}
