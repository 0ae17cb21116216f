// Data type mapping and conversion: the conversion statuses and their messages, the database
// type registry, map rules, the converter registry with its two hash tables, and the shared
// routines of the value converters.
//
// A value converter reads one value of an internal data type at `Source` and writes it in
// another at `Dest`. It never raises for a value that does not fit: it returns a
// TConvertStatus. With IgnoreConvertErrors false such a value leaves the destination untouched;
// with it true the converter writes a substitute (cut, clamped or rounded) and still returns
// the status. The caller decides whether to raise (RaiseDataMappingError).
//
// The registries are filled while the libraries start up and are only read afterwards; nothing
// here locks.
#pragma once

#include <array>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "NxMemData.h"
#include "NxTypes.h"
#include "PlBcd.h"
#include "PlCollections.h"
#include "PlDelegate.h"
#include "PlExceptions.h"
#include "PlFormat.h"
#include "PlFormatSettings.h"
#include "PlSqlTimeStamp.h"

// ---- Conversion statuses ----

enum TConvertStatus : Byte {
  csSuccess,
  csBinaryTruncated,
  csStringTruncated,
  csDataTruncated,
  csFractionTruncated,
  csInvalidBinaryValue,
  csInvalidBlobValue,
  csInvalidDataMapping,
  csInvalidValueScale,
  csValueOverflow,
  csValueOutOfRange,
  csInvalidBooleanValue,
  csInvalidGUIDValue,
  csInvalidIntervalValue,
  csInvalidDateTimeValue,
  csInvalidSQLTimeStampValue,
  csInvalidIntegerValue,
  csInvalidNumericValue
};
inline constexpr Integer ConvertStatusCount = csInvalidNumericValue + 1;

// The graver of two statuses: the later one in declaration order (the second when equal).
TConvertStatus Max(TConvertStatus a, TConvertStatus b);

// The message of each status, with one "%s" for the text of the failing value; empty for
// csSuccess. Filled at unit start-up, cleared at shut-down.
extern std::array<String, ConvertStatusCount> ConvertStatusErrors;

// ---- The argument record of every converter ----

// Filled by the caller and reused from call to call. Source, Dest and StringHeap are borrowed
// for one call. Lengths are characters for text and bytes otherwise; for dtBCD and dtFMTBCD
// destinations DestLen is the precision. Variable-length destinations return the length written
// in DestLen.
struct TConvertInfo {
  TStringHeap* StringHeap = nullptr;  // takes and releases the buffers of Ext destinations
  Pointer Source = nullptr;
  Integer SourceOffset = 0;
  Integer SourceLen = 0;
  Integer SourceScale = 0;
  Pointer Dest = nullptr;
  Integer DestOffset = 0;
  Integer DestLen = 0;
  Integer DestScale = 0;
  Boolean IgnoreConvertErrors = false;
  String Format;  // date and time format of the map rule; empty means the default
};

// A converter (a static member of TDataConverters, bound with TConvertProcedure::Function).
using TConvertProcedure = TDelegate<TConvertStatus(TConvertInfo& info)>;
// A length or scale of a mapped field computed from that of the stored field.
using TCalcSizeFunc = TDelegate<Integer(Integer value)>;

// The size functions used in converter registrations.
class TSizeConverters : public TObject {
  PL_CLASS(TSizeConverters, TObject)
public:
  TSizeConverters() = delete;

  static Integer CopySize(Integer value) { return value; }
  static Integer SizeX2(Integer value) { return value * 2; }
  static Integer SizeDiv2(Integer value) { return static_cast<Integer>(static_cast<Cardinal>(value) >> 1); }
  static Integer Size0(Integer) { return 0; }
  static Integer Size20(Integer) { return 20; }
  static Integer Size32(Integer) { return 32; }
  // The length of a GUID's text with braces.
  static Integer GuidSize(Integer) { return 38; }
};

// ---- Exceptions ----

class EDataTypeMappingError : public Exception {
  PL_CLASS(EDataTypeMappingError, Exception)
public:
  // "Unexpected data type mapping error".
  EDataTypeMappingError();
  explicit EDataTypeMappingError(const String& message);
  EDataTypeMappingError(const String& format, std::initializer_list<TVarRec> args);
  EDataTypeMappingError(const EDataTypeMappingError&) = default;
};

PL_EXCEPTION(EInvalidMapRuleExpression, EDataTypeMappingError)
PL_EXCEPTION(EUnsupportedDataTypeMapping, EDataTypeMappingError)
PL_EXCEPTION(EInvalidDBTypeMapping, EDataTypeMappingError)
PL_EXCEPTION(EInvalidFieldTypeMapping, EDataTypeMappingError)
PL_EXCEPTION(EDataMappingError, EDataTypeMappingError)

// Raises EDataMappingError for a field whose value failed to convert: "Field: " + the field's
// name + CR LF + the status's message with the value's text in place of "%s".
[[noreturn]] void RaiseDataMappingError(const String& fieldName, TConvertStatus status, const String& valueText);

// ---- Database type registry ----

// Database type codes are grouped by hundreds: the provider of a code is code div 100 * 100.
// Code 0 means no database type.
class TDBTypeInfo : public TObject {
  PL_CLASS(TDBTypeInfo, TObject)
public:
  TDBTypeInfo(Word dbType, const String& name, bool length, bool scale);

  Word GetDBType() const { return FDBType; }
  Word GetDBProvider() const { return static_cast<Word>(FDBType / 100 * 100); }
  const String& GetName() const { return FName; }
  // Whether rules may bound the type's length / scale.
  bool GetLength() const { return FLength; }
  bool GetScale() const { return FScale; }

private:
  Word FDBType;
  String FName;
  bool FLength;
  bool FScale;
};

class TDBTypeInfos : public TObject {
  PL_CLASS(TDBTypeInfos, TObject)
public:
  TDBTypeInfos();
  ~TDBTypeInfos() override;

  // Registers a type unless its code is registered already (the first registration wins).
  void Add(Word dbType, const String& name, bool length, bool scale);
  void Delete(Integer index);
  void Clear();
  Integer GetCount() const { return FTypeInfos->GetCount(); }
  // In registration order; an index outside the list raises the list's index error.
  TDBTypeInfo* GetTypeInfo(Integer index) const;
  TDBTypeInfo* FindTypeInfo(Word dbType) const;
  // The first type of that name (the argument trimmed, case folded by AnsiUpperCase) and of
  // that provider, any provider for 0; nullptr when none.
  TDBTypeInfo* FindTypeInfo(const String& name, Word dbProvider) const;
  // The first fault of the database part of a rule, or nullptr: an unregistered type, bounds on
  // a type without length or scale, no type where one is required. Never raises.
  std::unique_ptr<EInvalidDBTypeMapping> Check(Word dbType, Integer lengthMin, Integer lengthMax, Integer scaleMin,
                                               Integer scaleMax, bool isDBTypeRequired) const;

private:
  TNxObjectList* FTypeInfos;  // of TDBTypeInfo, owned
};

// The process's registry, created empty at unit start-up; editions register their types.
extern TDBTypeInfos* DBTypeInfos;

// ---- Map rules ----

class TConverterManager;

// A length or scale against the bounds of a rule or fetch converter: inclusive, a -1 bound is
// open, and a value of -1 matches any bounds.
inline bool InDBBounds(Integer value, Integer minValue, Integer maxValue) {
  return value == -1 || ((minValue == -1 || value >= minValue) && (maxValue == -1 || value <= maxValue));
}

// One rule: a field of this name, or a column of this database type within these bounds, is
// presented with this length, scale and format. -1 means unbounded / derived from the column.
class TMapRule : public TCollectionItem {
  PL_CLASS(TMapRule, TCollectionItem)
public:
  explicit TMapRule(TCollection* owner);

  const String& GetFieldName() const { return FFieldName; }
  void SetFieldName(const String& value) { FFieldName = value; }
  Word GetDBType() const { return FDBType; }
  void SetDBType(Word value) { FDBType = value; }
  Word GetDBProvider() const { return static_cast<Word>(FDBType / 100 * 100); }
  Integer GetDBLengthMin() const { return FDBLengthMin; }
  void SetDBLengthMin(Integer value) { FDBLengthMin = value; }
  Integer GetDBLengthMax() const { return FDBLengthMax; }
  void SetDBLengthMax(Integer value) { FDBLengthMax = value; }
  Integer GetDBScaleMin() const { return FDBScaleMin; }
  void SetDBScaleMin(Integer value) { FDBScaleMin = value; }
  Integer GetDBScaleMax() const { return FDBScaleMax; }
  void SetDBScaleMax(Integer value) { FDBScaleMax = value; }
  Integer GetFieldLength() const { return FFieldLength; }
  void SetFieldLength(Integer value) { FFieldLength = value; }
  Integer GetFieldScale() const { return FFieldScale; }
  void SetFieldScale(Integer value) { FFieldScale = value; }
  const String& GetFormat() const { return FFormat; }
  void SetFormat(const String& value) { FFormat = value; }
  bool GetIgnoreErrors() const { return FIgnoreErrors; }
  void SetIgnoreErrors(bool value) { FIgnoreErrors = value; }

protected:
  // Into another rule; any other target is left alone without an error.
  void AssignTo(TPersistent* dest) override;
  // Copies the fields of this class, with no change notification.
  void AssignToRule(TMapRule* dest) const;

  String FFieldName;
  Word FDBType = 0;
  Integer FDBLengthMin = -1;
  Integer FDBLengthMax = -1;
  Integer FDBScaleMin = -1;
  Integer FDBScaleMax = -1;
  Integer FFieldLength = -1;
  Integer FFieldScale = -1;
  String FFormat;
  bool FIgnoreErrors = false;
};

// A rule of the engine: adds the internal data type the field is presented as.
class TNxMapRule : public TMapRule {
  PL_CLASS(TNxMapRule, TMapRule)
public:
  explicit TNxMapRule(TCollection* owner) : TMapRule(owner) {}

  Word GetDataType() const { return FDataType; }
  void SetDataType(Word value) { FDataType = value; }

protected:
  void AssignTo(TPersistent* dest) override;
  using TMapRule::AssignToRule;
  void AssignToRule(TNxMapRule* dest) const;

  Word FDataType = 0;
};

class TMapRules : public TCollection {
  PL_CLASS(TMapRules, TCollection)
public:
  explicit TMapRules(TClassRef<TMapRule> ruleClass);

  TMapRule* GetItem(Integer index) const;
  void SetItem(Integer index, TMapRule* value);
};

// The rule list of the engine. Lookups walk the rules in order; the earlier rule wins.
class TNxMapRules : public TMapRules {
  PL_CLASS(TNxMapRules, TMapRules)
  PL_CONSTRUCTOR(TNxMapRules)
public:
  TNxMapRules();

  // The rule class of the list; a descendant that overrides it passes the same class to the
  // protected constructor (a base constructor cannot call the override).
  virtual TClassRef<TNxMapRule> GetMapRuleClass() const;
  // The manager whose default date and time formats the rules take. This class has none: the
  // call fails an assertion, so every list put to use overrides it.
  virtual TConverterManager* GetConverterManager();

  TNxMapRule* GetItem(Integer index) const;
  void SetItem(Integer index, TNxMapRule* value);
  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool value) { FEnabled = value; }
  bool GetIgnoreInvalidRules() const { return FIgnoreInvalidRules; }
  void SetIgnoreInvalidRules(bool value) { FIgnoreInvalidRules = value; }

  // Appends a rule after checking its database part with DBTypeInfos (a type is required when
  // the field name is empty). An invalid rule raises EInvalidDBTypeMapping, or is dropped with
  // nullptr as the result when IgnoreInvalidRules is set. An empty format takes CheckFormat's
  // default.
  TNxMapRule* AddRule(const String& fieldName, Word dbType, Integer dbLengthMin, Integer dbLengthMax,
                      Integer dbScaleMin, Integer dbScaleMax, Word dataType, Integer fieldLength, Integer fieldScale,
                      bool ignoreErrors, const String& format);
  // The first rule of that field name (AnsiUpperCase folding, no trimming) whose database type is
  // 0 or matches (CheckSQLType); nullptr when none.
  TNxMapRule* DetectFieldNameMapRule(const String& fieldName, Word dbType, Integer dbLength, Integer dbScale) const;
  // The first rule without a field name whose database type matches; a rule that names a field
  // applies to that field only and is found by DetectFieldNameMapRule.
  TNxMapRule* DetectDBTypeMapRule(Word dbType, Integer dbLength, Integer dbScale) const;
  // The rule's type equals dbType and the length and scale lie within its bounds (inclusive;
  // a -1 bound is open, a -1 argument matches any bounds).
  bool CheckSQLType(const TMapRule* rule, Integer dbType, Integer dbLength, Integer dbScale) const;
  // The format itself when not empty; else the manager's default for a date, time or timestamp
  // rule, and empty for every other type.
  String CheckFormat(const TNxMapRule* rule, const String& format);

protected:
  explicit TNxMapRules(TClassRef<TNxMapRule> ruleClass);

private:
  bool FEnabled = true;
  bool FIgnoreInvalidRules = false;
};

// ---- Converter registry ----

// How a column of a database type within these bounds (-1: unbounded) is fetched when a rule
// asks for DestDataType: straight into InternalDataType.
class TFetchConverter : public TObject {
  PL_CLASS(TFetchConverter, TObject)
public:
  TFetchConverter(Word dbType, Integer dbLengthMin, Integer dbLengthMax, Integer dbScaleMin, Integer dbScaleMax,
                  Word destDataType, Word internalDataType, TCalcSizeFunc calcLength, TCalcSizeFunc calcScale);

  Word GetDBType() const { return FDBType; }
  Integer GetDBLengthMin() const { return FDBLengthMin; }
  Integer GetDBLengthMax() const { return FDBLengthMax; }
  Integer GetDBScaleMin() const { return FDBScaleMin; }
  Integer GetDBScaleMax() const { return FDBScaleMax; }
  Word GetDestDataType() const { return FDestDataType; }
  Word GetInternalDataType() const { return FInternalDataType; }
  const TCalcSizeFunc& GetCalcLength() const { return FCalcLength; }
  const TCalcSizeFunc& GetCalcScale() const { return FCalcScale; }

private:
  Word FDBType;
  Integer FDBLengthMin;
  Integer FDBLengthMax;
  Integer FDBScaleMin;
  Integer FDBScaleMax;
  Word FDestDataType;
  Word FInternalDataType;
  TCalcSizeFunc FCalcLength;
  TCalcSizeFunc FCalcScale;
};

// The pair of converters between a stored type and the type presented to the user of a field:
// get reads a stored value, put writes a presented value back.
class TOnDemandConverter : public TObject {
  PL_CLASS(TOnDemandConverter, TObject)
public:
  TOnDemandConverter(Word sourceDataType, Word destDataType, TConvertProcedure getDataConverter,
                     TConvertProcedure putDataConverter, TCalcSizeFunc calcLength, TCalcSizeFunc calcScale);

  // A new converter with the same values, owned by the caller.
  TOnDemandConverter* Clone() const;

  Word GetSourceDataType() const { return FSourceDataType; }
  Word GetDestDataType() const { return FDestDataType; }
  const TConvertProcedure& GetGetDataConverter() const { return FGetDataConverter; }
  const TConvertProcedure& GetPutDataConverter() const { return FPutDataConverter; }
  const TCalcSizeFunc& GetCalcLength() const { return FCalcLength; }
  const TCalcSizeFunc& GetCalcScale() const { return FCalcScale; }

private:
  friend class TOnDemandConverterDictionary;
  Word FSourceDataType;
  Word FDestDataType;
  TConvertProcedure FGetDataConverter;
  TConvertProcedure FPutDataConverter;
  TCalcSizeFunc FCalcLength;
  TCalcSizeFunc FCalcScale;
};

// A bucket: hash code 0 marks an empty one; stored codes are at least 1.
struct TConverterDictionaryItem {
  Integer HashCode = 0;
  TObject* Value = nullptr;
};
using TConverterDictionaryItemArray = std::vector<TConverterDictionaryItem>;

// An owning hash table of converters keyed by two 16-bit codes, with linear probing in a
// power-of-two bucket array kept at most half full.
//
// Encoded bucket index, the result of every probe: 0 or more is the bucket holding the key; a
// negative value is the complement of the empty bucket where the key would go; the lowest
// 32-bit integer means there are no buckets.
class TConverterDictionary : public TObject {
  PL_CLASS(TConverterDictionary, TObject)
public:
  TConverterDictionary() : TConverterDictionary(0) {}
  // A negative capacity raises EDataTypeMappingError "List capacity out of bounds".
  explicit TConverterDictionary(Integer capacity);
  ~TConverterDictionary() override;

  // Frees every converter and drops the buckets.
  void Clear();
  // Room for `value` converters without growing: the least power of two of at least 4 whose
  // three quarters hold them. Below the count raises "List capacity out of bounds"; 0 clears;
  // the current bucket count changes nothing.
  void SetCapacity(Integer value);

  Integer GetCount() const { return FCount; }
  Integer GetGrowThreshold() const { return FGrowThreshold; }
  const TConverterDictionaryItemArray& GetItems() const { return FItems; }

  // ((a xor b xor b shl 3 xor a shl 6 xor b shl 9 xor a shl 12), 42 for two zeros) + 1, in 31
  // bits: never 0.
  static Integer Hash(Word a, Word b);
  // The encoded index of the first empty bucket at or after the code's home bucket.
  Integer GetRehashBucketIndex(Integer hashCode) const;

protected:
  // Rebuilds the table with `newCount` buckets (a power of two). Clusters are walked in probe
  // order, so entries sharing a hash code keep their relative order.
  virtual void Rehash(Integer newCount);
  // Twice the buckets, or 4 when there are none.
  void Grow();
  // Probes from the code's home bucket; `match` compares a stored converter with the key.
  template <class TMatch> Integer Probe(Integer hashCode, TMatch match) const;
  // Grows when half full, refuses an existing key ("List does not allow duplicates") and takes
  // ownership of `value` in the free bucket; `findExact` gives the encoded index of the key.
  template <class TFind> void InternalAdd(Integer hashCode, TObject* value, TFind findExact);

  TConverterDictionaryItemArray FItems;
  Integer FCount = 0;
  Integer FGrowThreshold = 0;
};

class TFetchConverterDictionary : public TConverterDictionary {
  PL_CLASS(TFetchConverterDictionary, TConverterDictionary)
public:
  using TConverterDictionary::TConverterDictionary;

  // Takes ownership, unless the exact key (type, destination and four bounds) is present.
  void Add(TFetchConverter* value);
  // The converter whose bounds admit the length and scale (-1: any), the one added first when
  // several do; nullptr when none.
  TFetchConverter* FindItem(Word dbType, Integer dbLength, Integer dbScale, Word destDataType) const;
  // Exact form: all six key fields equal.
  Integer GetBucketIndex(Word dbType, Integer dbLengthMin, Integer dbLengthMax, Integer dbScaleMin,
                         Integer dbScaleMax, Word destDataType) const;
  // Bounded form: the first converter in probe order whose bounds admit the length and scale.
  Integer GetBucketIndex(Word dbType, Integer dbLength, Integer dbScale, Word destDataType) const;
};

class TOnDemandConverterDictionary : public TConverterDictionary {
  PL_CLASS(TOnDemandConverterDictionary, TConverterDictionary)
public:
  using TConverterDictionary::TConverterDictionary;

  // Takes ownership, unless the pair is present.
  void Add(TOnDemandConverter* value);
  TOnDemandConverter* FindItem(Word sourceDataType, Word destDataType) const;
  Integer GetBucketIndex(Word sourceDataType, Word destDataType) const;
  // Registers a copy of the pair's converter for the source type newDataType.
  void CloneConverter(Word sourceDataType, Word destDataType, Word newDataType);
  // Registers a copy of every converter from sourceDataType for the source type newDataType (in
  // bucket order). A duplicate raises; the copies added before it stay.
  void CloneConverters(Word sourceDataType, Word newDataType);

private:
  // Collects the converters `pick` accepts, then adds a copy of each for newDataType.
  template <class TPick> void CloneWhere(TPick pick, Word newDataType);
};

// The converter registry of an edition: fetch converters (registered by the edition for its
// database types) and on-demand converters between internal data types.
class TConverterManager : public TObject {
  PL_CLASS(TConverterManager, TObject)
public:
  TConverterManager();
  ~TConverterManager() override;

  // Takes ownership of the converter.
  void AddFetchConverter(TFetchConverter* fetchConverter);
  // Unbounded; fetched as the type the rule asks for.
  void AddFetchConverter(Word dbType, Word requiredDataType);
  // Unbounded; a rule asking for requiredDataType is fetched into destDataType.
  void AddFetchConverter(Word dbType, Word requiredDataType, Word destDataType, TCalcSizeFunc calcLength,
                         TCalcSizeFunc calcScale);
  void AddFetchConverter(Word dbType, Integer dbLengthMin, Integer dbLengthMax, Integer dbScaleMin,
                         Integer dbScaleMax, Word requiredDataType);
  void AddFetchConverter(Word dbType, Integer dbLengthMin, Integer dbLengthMax, Integer dbScaleMin,
                         Integer dbScaleMax, Word requiredDataType, Word destDataType, TCalcSizeFunc calcLength,
                         TCalcSizeFunc calcScale);
  void ClearFetchMappers();

  // Takes ownership of the converter.
  void AddOnDemandConverter(TOnDemandConverter* onDemandConverter);
  void AddOnDemandConverter(Word sourceType, Word destType, TConvertProcedure getDataConverter,
                            TConvertProcedure putDataConverter, TCalcSizeFunc calcLength = nullptr,
                            TCalcSizeFunc calcScale = nullptr);
  void ClearOnDemandConverters();
  void CloneOnDemandConverter(Word sourceDataType, Word destDataType, Word newDataType);
  void CloneOnDemandConverters(Word sourceDataType, Word newDataType);

  TFetchConverter* DetectFetchConverter(Word dbType, Integer dbLength, Integer dbScale, Word destDataType) const;
  TOnDemandConverter* DetectOnDemandConverter(Word sourceDataType, Word destDataType) const;

  // Default formats of date, time and timestamp rules without a format; empty here.
  virtual String GetDateFormat();
  virtual String GetTimeFormat();
  virtual String GetDateTimeFormat();
  // The provider number of the database types served; 0 here.
  virtual Word GetDBProvider();

protected:
  TFetchConverterDictionary* FFetchConverters;
  TOnDemandConverterDictionary* FOnDemandConverters;
};

// ---- Shared routines of the converters ----

// BCD units (ten-thousandths) in one unit of the last digit a dtBCD scale of 0 to 3 allows.
inline constexpr Integer DecValue[4] = {10000, 1000, 100, 10};
// The zero TBcd of the converters: precision 8, two decimal places.
inline constexpr TBcd Bcd_0{8, 2, {}};

// Format settings copied from the process-wide ones at unit start-up (short date format, long
// time format, date, time and decimal separators, AM and PM strings), as the template of the
// date parsers; not changed afterwards.
extern TFormatSettings InternalFormatSettings;

class TDataConverters : public TObject {
  PL_CLASS(TDataConverters, TObject)
public:
  TDataConverters() = delete;

  // ==== Date and time values (NxDataTypeMapDateConverters.cpp) ====
  // Date is a day number (day 1 = 0001-01-01, DateDelta = 1899-12-30), Time the milliseconds of
  // the day, DateTime day * MSecsPerDay + milliseconds as a double. A SQL timestamp without an
  // offset is local time. Values that fail a check are replaced by the zero date-time
  // (1899-12-30 00:00:00) when errors are ignored.

  // The format shortened for a text of `length` characters: one trailing "AM/PM", "AMPM" or
  // "A/P" dropped, or else trailing "z" letters and then one "."; the result is trimmed and may
  // still be longer.
  static String CheckDateTimeFormat(const String& format, Integer length);
  // The text of a stored value with the format (empty: the default text of the process-wide
  // settings). A Date of 0 or less, a negative Time and a DateTime that is no moment after
  // 0001-01-01 give the empty text and csInvalidDateTimeValue. Timestamps are not validated;
  // the offset form appends " +hh:nn" / " -hh:nn" of its own zone.
  static TConvertStatus InternalDateToStr(const void* source, String& text, const String& format);
  static TConvertStatus InternalTimeToStr(const void* source, Integer length, String& text, const String& format);
  static TConvertStatus InternalDateTimeToStr(const void* source, Integer length, String& text,
                                              const String& format);
  static TConvertStatus InternalSQLTimeStampToStr(const void* source, Integer length, String& text,
                                                  const String& format);
  static TConvertStatus InternalSQLTimeStampOffsetToStr(const void* source, Integer length, String& text,
                                                        const String& format);
  // Splits a stored DateTime. A negative day becomes DateDelta and a negative time 0, both with
  // csInvalidDateTimeValue (so does a value that is no number of milliseconds); day 0 passes.
  static TConvertStatus InternalReadTimeStamp(const void* source, TTimeStamp& value);
  // Parses the trimmed text. An empty format takes the process-wide settings; otherwise a copy
  // of InternalFormatSettings takes the format (date-times split at the first blank), the date
  // separator "-" when the format has one (else ".") and the decimal separator ".".
  static bool ConvertStrToDate(const String& text, const String& format, TDateTime& value);
  static bool ConvertStrToTime(const String& text, const String& format, TDateTime& value);
  static bool ConvertStrToDateTime(const String& text, const String& format, TDateTime& value);
  static bool ConvertStrToSQLTimeStamp(const String& text, const String& format, TSQLTimeStamp& value);
  // A text into stored Date, Time, DateTime, SQLTimeStamp or SQLTimeStampOffset storage. A text
  // that does not parse gives csInvalidDateTimeValue: nothing written, or the zero date-time with
  // errors ignored. A Date with a time of day is written with csDataTruncated. The offset form
  // stores zone 00:00.
  static TConvertStatus InternalStrToDate(const String& text, const String& format, void* dest,
                                          bool ignoreConvertErrors);
  static TConvertStatus InternalStrToTime(const String& text, const String& format, void* dest,
                                          bool ignoreConvertErrors);
  static TConvertStatus InternalStrToDateTime(const String& text, const String& format, void* dest,
                                              bool ignoreConvertErrors);
  static TConvertStatus InternalStrToSQLTimeStamp(const String& text, const String& format, void* dest,
                                                  bool ignoreConvertErrors);
  static TConvertStatus InternalStrToSQLTimeStampOffset(const String& text, const String& format, void* dest,
                                                        bool ignoreConvertErrors);
  // A valid time stamp (day 1 or later, time within the day) as a SQL timestamp, unchecked; the
  // offset form tags it with the local offset.
  static void InternalTimeStampToSQLTimeStamp(const TTimeStamp& source, TSQLTimeStamp& dest);
  static void InternalTimeStampToSQLTimeStampOffset(const TTimeStamp& source, TSQLTimeStampOffset& dest);
  // Tags a local timestamp with the local offset (hour truncated toward zero, minute positive);
  // the clock fields are not moved.
  static void InternalSQLTimeStampToSQLTimeStampOffset(const TSQLTimeStamp& source, TSQLTimeStampOffset& dest);
  // Moves a timestamp from its own zone to local time, keeping its fractions. Fields that are no
  // date and time are copied unmoved, for the caller's validation to reject.
  static void InternalSQLTimeStampOffsetToSQLTimeStamp(const TSQLTimeStampOffset& source, TSQLTimeStamp& dest);
  // A validated copy of stored timestamp storage; the source is not changed.
  static TConvertStatus InternalReadSQLTimeStamp(const void* source, TSQLTimeStamp& value);
  static TConvertStatus InternalReadSQLTimeStampOffset(const void* source, TSQLTimeStampOffset& value);
  // A stored timestamp (the offset form moved to local time) as day and milliseconds. An invalid
  // one, or one that is no date-time of 0001..9999, gives DateDelta and 0 with
  // csInvalidSQLTimeStampValue.
  static TConvertStatus InternalSQLTimeStampToTimeStamp(const void* source, TTimeStamp& value);
  static TConvertStatus InternalSQLTimeStampOffsetToTimeStamp(const void* source, TTimeStamp& value);
  // The day / the milliseconds of a stored timestamp, always set; csDataTruncated when a time of
  // day / a day other than 0 and DateDelta is dropped.
  static TConvertStatus InternalSQLTimeStampToDate(const void* source, Integer& value);
  static TConvertStatus InternalSQLTimeStampToTime(const void* source, Integer& value);
  // A timestamp with a date part that is no date, or a time part beyond 23:59:59, becomes the
  // zero date-time with csInvalidSQLTimeStampValue. All-zero date or time parts are valid;
  // fractions are not checked. The offset form also resets a zone minute outside 0..59 to 0.
  static TConvertStatus ValidateSQLTimeStamp(TSQLTimeStamp& value);
  static TConvertStatus ValidateSQLTimeStampOffset(TSQLTimeStampOffset& value);

  // Converters. A failed check writes nothing, or the replacement with errors ignored; texts are
  // cut to the format that fits DestLen and overflow with csValueOverflow; the bytes
  // destinations take the stored bytes unchanged; variants hold the local date-time.
  static TConvertStatus DateToDateTime(TConvertInfo& info), DateToSQLTimeStamp(TConvertInfo& info),
      DateToSQLTimeStampOffset(TConvertInfo& info), DateToAStr(TConvertInfo& info), DateToWStr(TConvertInfo& info),
      DateToExtAStr(TConvertInfo& info), DateToExtWStr(TConvertInfo& info), DateToBytes(TConvertInfo& info),
      DateToVarBytes(TConvertInfo& info), DateToExtBytes(TConvertInfo& info), DateToExtVarBytes(TConvertInfo& info),
      DateToBlob(TConvertInfo& info), DateToVariant(TConvertInfo& info);
  static TConvertStatus TimeToDateTime(TConvertInfo& info), TimeToSQLTimeStamp(TConvertInfo& info),
      TimeToSQLTimeStampOffset(TConvertInfo& info), TimeToAStr(TConvertInfo& info), TimeToWStr(TConvertInfo& info),
      TimeToExtAStr(TConvertInfo& info), TimeToExtWStr(TConvertInfo& info), TimeToBytes(TConvertInfo& info),
      TimeToVarBytes(TConvertInfo& info), TimeToExtBytes(TConvertInfo& info), TimeToExtVarBytes(TConvertInfo& info),
      TimeToBlob(TConvertInfo& info), TimeToVariant(TConvertInfo& info);
  static TConvertStatus DateTimeToDate(TConvertInfo& info), DateTimeToTime(TConvertInfo& info),
      DateTimeToSQLTimeStamp(TConvertInfo& info), DateTimeToSQLTimeStampOffset(TConvertInfo& info),
      DateTimeToAStr(TConvertInfo& info), DateTimeToWStr(TConvertInfo& info), DateTimeToExtAStr(TConvertInfo& info),
      DateTimeToExtWStr(TConvertInfo& info), DateTimeToBytes(TConvertInfo& info),
      DateTimeToVarBytes(TConvertInfo& info), DateTimeToExtBytes(TConvertInfo& info),
      DateTimeToExtVarBytes(TConvertInfo& info), DateTimeToBlob(TConvertInfo& info),
      DateTimeToVariant(TConvertInfo& info);
  static TConvertStatus SQLTimeStampToDate(TConvertInfo& info), SQLTimeStampToTime(TConvertInfo& info),
      SQLTimeStampToDateTime(TConvertInfo& info), SQLTimeStampToSQLTimeStampOffset(TConvertInfo& info),
      SQLTimeStampToAStr(TConvertInfo& info), SQLTimeStampToWStr(TConvertInfo& info),
      SQLTimeStampToExtAStr(TConvertInfo& info), SQLTimeStampToExtWStr(TConvertInfo& info),
      SQLTimeStampToBytes(TConvertInfo& info), SQLTimeStampToVarBytes(TConvertInfo& info),
      SQLTimeStampToExtBytes(TConvertInfo& info), SQLTimeStampToExtVarBytes(TConvertInfo& info),
      SQLTimeStampToBlob(TConvertInfo& info), SQLTimeStampToVariant(TConvertInfo& info);
  static TConvertStatus SQLTimeStampOffsetToDate(TConvertInfo& info), SQLTimeStampOffsetToTime(TConvertInfo& info),
      SQLTimeStampOffsetToDateTime(TConvertInfo& info), SQLTimeStampOffsetToSQLTimeStamp(TConvertInfo& info),
      SQLTimeStampOffsetToAStr(TConvertInfo& info), SQLTimeStampOffsetToWStr(TConvertInfo& info),
      SQLTimeStampOffsetToExtAStr(TConvertInfo& info), SQLTimeStampOffsetToExtWStr(TConvertInfo& info),
      SQLTimeStampOffsetToBytes(TConvertInfo& info), SQLTimeStampOffsetToVarBytes(TConvertInfo& info),
      SQLTimeStampOffsetToExtBytes(TConvertInfo& info), SQLTimeStampOffsetToExtVarBytes(TConvertInfo& info),
      SQLTimeStampOffsetToBlob(TConvertInfo& info), SQLTimeStampOffsetToVariant(TConvertInfo& info);
  // ==== End of date and time values ====

  // ==== Variant and GUID values (NxDataTypeMapVariantConverters.cpp) ====
  // A Variant source is the slot of a TVariantObject; its value is taken as the destination's
  // kind with the framework's variant conversions, whose errors are not caught (except by
  // VariantToBool, which reports a value that is no Boolean as csInvalidBooleanValue). Integers
  // and reals out of the destination's range give csValueOutOfRange; dates with a dropped part
  // csDataTruncated; texts csStringTruncated; the bytes destinations take the value's raw bytes
  // (nothing for Null, Empty or a value without raw bytes: DestLen := DestOffset).
  static TConvertStatus VariantToInt8(TConvertInfo& info), VariantToUInt8(TConvertInfo& info),
      VariantToInt16(TConvertInfo& info), VariantToUInt16(TConvertInfo& info), VariantToInt32(TConvertInfo& info),
      VariantToUInt32(TConvertInfo& info), VariantToInt64(TConvertInfo& info), VariantToUInt64(TConvertInfo& info),
      VariantToSingle(TConvertInfo& info), VariantToFloat(TConvertInfo& info), VariantToExtended(TConvertInfo& info),
      VariantToBCD(TConvertInfo& info), VariantToFMTBCD(TConvertInfo& info), VariantToBool(TConvertInfo& info),
      VariantToDate(TConvertInfo& info), VariantToTime(TConvertInfo& info), VariantToDateTime(TConvertInfo& info),
      VariantToSQLTimeStamp(TConvertInfo& info), VariantToSQLTimeStampOffset(TConvertInfo& info),
      VariantToAStr(TConvertInfo& info), VariantToExtAStr(TConvertInfo& info), VariantToWStr(TConvertInfo& info),
      VariantToExtWStr(TConvertInfo& info), VariantToBytes(TConvertInfo& info), VariantToVarBytes(TConvertInfo& info),
      VariantToExtBytes(TConvertInfo& info), VariantToExtVarBytes(TConvertInfo& info),
      VariantToBlob(TConvertInfo& info);
  // A Guid source is its stored 38-character text (SourceLen -1: up to the terminator). Texts are
  // the stored text; bytes its 16 bytes in text order, csInvalidGUIDValue for text that is no
  // GUID and csBinaryTruncated for a room below 16 (zero-filled with errors ignored).
  static TConvertStatus GuidToAStr(TConvertInfo& info), GuidToExtAStr(TConvertInfo& info),
      GuidToWStr(TConvertInfo& info), GuidToExtWStr(TConvertInfo& info), GuidToBytes(TConvertInfo& info),
      GuidToVarBytes(TConvertInfo& info), GuidToExtBytes(TConvertInfo& info), GuidToExtVarBytes(TConvertInfo& info);
  // ==== End of variant and GUID values ====

  // ---- Numbers ----
  // Floats truncated toward zero into 64 bits, compared with the bounds in extended precision.
  // Outside them (NaN included) csValueOutOfRange and 0; a dropped fraction gives
  // csFractionTruncated.
  static TConvertStatus InternalSingleToInt64(const void* source, Int64& value);
  static TConvertStatus InternalFloatToInt64(const void* source, Int64& value);
  static TConvertStatus InternalExtendedToInt64(const void* source, Int64& value);
  static TConvertStatus InternalSingleToUInt64(const void* source, UInt64& value);
  static TConvertStatus InternalFloatToUInt64(const void* source, UInt64& value);
  static TConvertStatus InternalExtendedToUInt64(const void* source, UInt64& value);
  // A value into dtBCD storage: beyond +-922337203685477 csValueOutOfRange (the bound with
  // errors ignored); a fraction beyond four decimals (for Currency one above 0.09 BCD units)
  // csFractionTruncated, cut toward zero with errors ignored; then WriteInt64AsBCD.
  static TConvertStatus InternalExtendedToBCD(Extended value, void* dest, Integer destLen, Integer destScale,
                                              bool ignoreConvertErrors);
  static TConvertStatus InternalCurrencyToBCD(Extended value, void* dest, Integer destLen, Integer destScale,
                                              bool ignoreConvertErrors);
  // Writes a value in BCD units. When destLen or destScale is above 0 and the scale is 0..3, a
  // value that is no multiple of DecValue[scale] gives csInvalidValueScale (nothing written, or
  // the value cut toward zero with errors ignored).
  static TConvertStatus WriteInt64AsBCD(Int64 value, void* dest, Integer destLen, Integer destScale,
                                        bool ignoreConvertErrors);
  static TConvertStatus WriteUInt64AsBCD(UInt64 value, void* dest, Integer destLen, Integer destScale,
                                         bool ignoreConvertErrors);
  // The integer part of a dtBCD value; csFractionTruncated when a fraction was dropped.
  static TConvertStatus InternalBCDToInt64(const void* source, Int64& value);
  // The integer part of a TBcd; csFractionTruncated when a fraction was dropped. An integer part
  // outside the result type gives csValueOutOfRange and the bound of the value's side.
  static TConvertStatus InternalFMTBCDToInt64(const void* source, Int64& value);
  static TConvertStatus InternalFMTBCDToUInt64(const void* source, UInt64& value);
  // Writes a TBcd into a dtFMTBCD destination of that precision and scale (either above 0 turns
  // the checks on): more significant decimals than the scale give csInvalidValueScale (cut with
  // errors ignored), more significant digits than the precision csValueOutOfRange (the largest
  // magnitude of the destination with the value's sign). The last status found is returned.
  static TConvertStatus InternalBCDToFMTBCD(const TBcd& value, void* dest, Integer destPrecision, Integer destScale,
                                            bool ignoreConvertErrors);
  // Writes a TBcd into dtBCD storage: more than four decimals give csFractionTruncated (cut with
  // errors ignored); a value beyond 64 bits gives csValueOutOfRange and goes on as the 64-bit
  // bound of its side, written whatever IgnoreConvertErrors says unless the scale test of
  // WriteInt64AsBCD stops it. csValueOutOfRange wins over csFractionTruncated.
  static TConvertStatus InternalFMTBCDToBCDAsInt64(const TBcd& value, void* dest, Integer destLen,
                                                   Integer destScale, bool ignoreConvertErrors);

  // ---- Number texts ----
  // The text of the value (FloatToStr / BcdToStr / the dtBCD text, with FormatSettings) and its
  // fit into `length` characters: csSuccess; csFractionTruncated when only characters after the
  // decimal separator would be cut; else csValueOverflow.
  static TConvertStatus InternalSingleToStr(const void* source, String& text, Integer length);
  static TConvertStatus InternalFloatToStr(const void* source, String& text, Integer length);
  static TConvertStatus InternalExtendedToStr(const void* source, String& text, Integer length);
  static TConvertStatus InternalBCDToStr(const void* source, String& text, Integer length);
  static TConvertStatus InternalFMTBCDToStr(const void* source, String& text, Integer length);
  // "True" for a non-zero dtBoolean word, else "False".
  static String InternalBoolToStr(const void* source);

  // ---- Integer narrowing and integer texts ----
  // A value inside the destination type is written with csSuccess; outside it gives
  // csValueOutOfRange and writes nothing, or with errors ignored the bound on the value's side.
  // An unsigned 64-bit value with bit 63 set counts as negative: it is clamped to 0.
  static TConvertStatus InternalInt32ToInt8(Integer value, void* dest, bool ignoreConvertErrors);
  static TConvertStatus InternalInt32ToUInt8(Integer value, void* dest, bool ignoreConvertErrors);
  static TConvertStatus InternalInt32ToInt16(Integer value, void* dest, bool ignoreConvertErrors);
  static TConvertStatus InternalInt32ToUInt16(Integer value, void* dest, bool ignoreConvertErrors);
  static TConvertStatus InternalInt32ToUInt32(Integer value, void* dest, bool ignoreConvertErrors);
  static TConvertStatus InternalInt32ToUInt64(Integer value, void* dest, bool ignoreConvertErrors);
  static TConvertStatus InternalInt64ToInt8(Int64 value, void* dest, bool ignoreConvertErrors);
  static TConvertStatus InternalInt64ToUInt8(Int64 value, void* dest, bool ignoreConvertErrors);
  static TConvertStatus InternalInt64ToInt16(Int64 value, void* dest, bool ignoreConvertErrors);
  static TConvertStatus InternalInt64ToUInt16(Int64 value, void* dest, bool ignoreConvertErrors);
  static TConvertStatus InternalInt64ToInt32(Int64 value, void* dest, bool ignoreConvertErrors);
  static TConvertStatus InternalInt64ToUInt32(Int64 value, void* dest, bool ignoreConvertErrors);
  static TConvertStatus InternalInt64ToUInt64(Int64 value, void* dest, bool ignoreConvertErrors);
  static TConvertStatus InternalUInt64ToInt8(UInt64 value, void* dest, bool ignoreConvertErrors);
  static TConvertStatus InternalUInt64ToUInt8(UInt64 value, void* dest, bool ignoreConvertErrors);
  static TConvertStatus InternalUInt64ToInt16(UInt64 value, void* dest, bool ignoreConvertErrors);
  static TConvertStatus InternalUInt64ToUInt16(UInt64 value, void* dest, bool ignoreConvertErrors);
  static TConvertStatus InternalUInt64ToInt32(UInt64 value, void* dest, bool ignoreConvertErrors);
  static TConvertStatus InternalUInt64ToUInt32(UInt64 value, void* dest, bool ignoreConvertErrors);
  static TConvertStatus InternalUInt64ToInt64(UInt64 value, void* dest, bool ignoreConvertErrors);
  // The integer part of a dtBCD value of 0 or more; csFractionTruncated when a fraction was
  // dropped. A negative value gives 0 and csValueOutOfRange.
  static TConvertStatus InternalBCDToUInt64(const void* source, UInt64& value);
  // The decimal text of an integer: digits with "-" in front of a negative value.
  static String InternalInt8ToStr(const void* source);
  static String InternalUInt8ToStr(const void* source);
  static String InternalInt16ToStr(const void* source);
  static String InternalUInt16ToStr(const void* source);
  static String InternalInt32ToStr(const void* source);
  static String InternalUInt32ToStr(const void* source);
  static String InternalInt64ToStr(const void* source);
  static String InternalUInt64ToStr(const void* source);

  // ---- Number texts against a precision and scale ----
  // The texts of InternalSingleToStr and the others, judged by CheckNumericStr against a
  // precision and scale.
  static TConvertStatus InternalSingleToStr(const void* source, String& text, Integer precision, Integer scale);
  static TConvertStatus InternalFloatToStr(const void* source, String& text, Integer precision, Integer scale);
  static TConvertStatus InternalExtendedToStr(const void* source, String& text, Integer precision, Integer scale);
  static TConvertStatus InternalBCDToStr(const void* source, String& text, Integer precision, Integer scale);
  static TConvertStatus InternalFMTBCDToStr(const void* source, String& text, Integer precision, Integer scale);
  // Whether a number's text fits `length` characters: csSuccess; csFractionTruncated when only
  // the decimal separator or decimals would be cut; else csValueOverflow.
  static TConvertStatus CheckNumericStr(const String& text, Integer length);
  // Whether it fits a precision and scale: a leading "-" and a leading "0" are not counted as
  // digits; too many integer digits give csValueOverflow, too many decimals csFractionTruncated.
  static TConvertStatus CheckNumericStr(const String& text, Integer precision, Integer scale);
  // Pads the decimals of a number's text with zeros to `scale` places (adding the separator when
  // there is none; longer decimals stay), then checks it against `length`.
  static TConvertStatus ExtendNumericStr(String& text, Integer scale, Integer length);

  // ---- Text parsing ----
  // Texts are trimmed of blanks and control characters and read with the process-wide decimal
  // separator. A text that is no number gives csInvalidIntegerValue for integers and
  // csInvalidNumericValue otherwise, no Boolean csInvalidBooleanValue. Where a parse and a store
  // both report, the graver status is returned. Without errors ignored a failing value is not
  // written (see InternalFMTBCDToBCDAsInt64 for the one exception); with them the substitute is.
  //
  // A whole 64-bit integer; else a float truncated toward zero (csFractionTruncated), 0 and
  // csValueOutOfRange beyond the type's range, 0 and csInvalidIntegerValue for no number.
  static TConvertStatus InternalStrToNumber(const String& text, Int64& value);
  static TConvertStatus InternalStrToUNumber(const String& text, UInt64& value);
  // As InternalStrToNumber, then narrowed into the destination (the bound with errors ignored).
  static TConvertStatus InternalStrToInt8(const String& text, void* dest, bool ignoreConvertErrors);
  static TConvertStatus InternalStrToUInt8(const String& text, void* dest, bool ignoreConvertErrors);
  static TConvertStatus InternalStrToInt16(const String& text, void* dest, bool ignoreConvertErrors);
  static TConvertStatus InternalStrToUInt16(const String& text, void* dest, bool ignoreConvertErrors);
  static TConvertStatus InternalStrToInt32(const String& text, void* dest, bool ignoreConvertErrors);
  static TConvertStatus InternalStrToUInt32(const String& text, void* dest, bool ignoreConvertErrors);
  // With errors ignored a value beyond 64 bits writes 0.
  static TConvertStatus InternalStrToInt64(const String& text, void* dest, bool ignoreConvertErrors);
  static TConvertStatus InternalStrToUInt64(const String& text, void* dest, bool ignoreConvertErrors);
  // dtSingle holds -3.4e38 to 3.4e38 (the bound with errors ignored); dtFloat and dtExtended
  // take any value the parser reads. No number writes 0 with errors ignored.
  static TConvertStatus InternalStrToSingle(const String& text, void* dest, bool ignoreConvertErrors);
  static TConvertStatus InternalStrToFloat(const String& text, void* dest, bool ignoreConvertErrors);
  static TConvertStatus InternalStrToExtended(const String& text, void* dest, bool ignoreConvertErrors);
  // Through InternalFMTBCDToBCDAsInt64; no number writes 0 with errors ignored.
  static TConvertStatus InternalStrToBCD(const String& text, void* dest, Integer destLen, Integer destScale,
                                         bool ignoreConvertErrors);
  // Through InternalBCDToFMTBCD; no number goes on as Bcd_0 with errors ignored.
  static TConvertStatus InternalStrToFMTBCD(const String& text, void* dest, Integer destPrecision,
                                            Integer destScale, bool ignoreConvertErrors);
  // The framework's Boolean texts into a dtBoolean word (all bits set for true); no Boolean
  // writes false with errors ignored.
  static TConvertStatus InternalStrToBool(const String& text, void* dest, bool ignoreConvertErrors);

  // ---- Converters from text sources ----
  // AStr and WStr hold the text in the record, ExtAStr and ExtWStr in the string-heap buffer
  // their slot points at (none: the empty text). All but the text converters of one character
  // width and the bytes destinations read exactly SourceLen units (none when negative) and
  // parse or store them with the text parsing and copy helpers; 8-bit text and UTF-16 are
  // converted through the default 8-bit code page. SourceOffset applies to text, memo, blob
  // and bytes destinations only. A converted text cut to its room with errors ignored is cut
  // before a character that would not fit whole (a UTF-8 sequence, a surrogate pair).
  static TConvertStatus AStrToInt8(TConvertInfo& info), AStrToUInt8(TConvertInfo& info),
      AStrToInt16(TConvertInfo& info), AStrToUInt16(TConvertInfo& info), AStrToInt32(TConvertInfo& info),
      AStrToUInt32(TConvertInfo& info), AStrToInt64(TConvertInfo& info), AStrToUInt64(TConvertInfo& info),
      AStrToSingle(TConvertInfo& info), AStrToFloat(TConvertInfo& info), AStrToExtended(TConvertInfo& info),
      AStrToBCD(TConvertInfo& info), AStrToFMTBCD(TConvertInfo& info), AStrToBool(TConvertInfo& info),
      AStrToDate(TConvertInfo& info), AStrToTime(TConvertInfo& info), AStrToDateTime(TConvertInfo& info),
      AStrToSQLTimeStamp(TConvertInfo& info), AStrToSQLTimeStampOffset(TConvertInfo& info),
      AStrToAStr(TConvertInfo& info), AStrToExtAStr(TConvertInfo& info), AStrToWStr(TConvertInfo& info),
      AStrToExtWStr(TConvertInfo& info), AStrToMemo(TConvertInfo& info), AStrToWideMemo(TConvertInfo& info),
      AStrToBytes(TConvertInfo& info), AStrToVarBytes(TConvertInfo& info), AStrToExtBytes(TConvertInfo& info),
      AStrToExtVarBytes(TConvertInfo& info), AStrToVariant(TConvertInfo& info), AStrToGuid(TConvertInfo& info);
  static TConvertStatus ExtAStrToInt8(TConvertInfo& info), ExtAStrToUInt8(TConvertInfo& info),
      ExtAStrToInt16(TConvertInfo& info), ExtAStrToUInt16(TConvertInfo& info), ExtAStrToInt32(TConvertInfo& info),
      ExtAStrToUInt32(TConvertInfo& info), ExtAStrToInt64(TConvertInfo& info), ExtAStrToUInt64(TConvertInfo& info),
      ExtAStrToSingle(TConvertInfo& info), ExtAStrToFloat(TConvertInfo& info), ExtAStrToExtended(TConvertInfo& info),
      ExtAStrToBCD(TConvertInfo& info), ExtAStrToFMTBCD(TConvertInfo& info), ExtAStrToBool(TConvertInfo& info),
      ExtAStrToDate(TConvertInfo& info), ExtAStrToTime(TConvertInfo& info), ExtAStrToDateTime(TConvertInfo& info),
      ExtAStrToSQLTimeStamp(TConvertInfo& info), ExtAStrToSQLTimeStampOffset(TConvertInfo& info),
      ExtAStrToAStr(TConvertInfo& info), ExtAStrToExtAStr(TConvertInfo& info), ExtAStrToWStr(TConvertInfo& info),
      ExtAStrToExtWStr(TConvertInfo& info), ExtAStrToMemo(TConvertInfo& info), ExtAStrToWideMemo(TConvertInfo& info),
      ExtAStrToBytes(TConvertInfo& info), ExtAStrToVarBytes(TConvertInfo& info),
      ExtAStrToExtBytes(TConvertInfo& info), ExtAStrToExtVarBytes(TConvertInfo& info),
      ExtAStrToVariant(TConvertInfo& info), ExtAStrToGuid(TConvertInfo& info);
  static TConvertStatus WStrToInt8(TConvertInfo& info), WStrToUInt8(TConvertInfo& info),
      WStrToInt16(TConvertInfo& info), WStrToUInt16(TConvertInfo& info), WStrToInt32(TConvertInfo& info),
      WStrToUInt32(TConvertInfo& info), WStrToInt64(TConvertInfo& info), WStrToUInt64(TConvertInfo& info),
      WStrToSingle(TConvertInfo& info), WStrToFloat(TConvertInfo& info), WStrToExtended(TConvertInfo& info),
      WStrToBCD(TConvertInfo& info), WStrToFMTBCD(TConvertInfo& info), WStrToBool(TConvertInfo& info),
      WStrToDate(TConvertInfo& info), WStrToTime(TConvertInfo& info), WStrToDateTime(TConvertInfo& info),
      WStrToSQLTimeStamp(TConvertInfo& info), WStrToSQLTimeStampOffset(TConvertInfo& info),
      WStrToAStr(TConvertInfo& info), WStrToExtAStr(TConvertInfo& info), WStrToWStr(TConvertInfo& info),
      WStrToExtWStr(TConvertInfo& info), WStrToMemo(TConvertInfo& info), WStrToWideMemo(TConvertInfo& info),
      WStrToBytes(TConvertInfo& info), WStrToVarBytes(TConvertInfo& info), WStrToExtBytes(TConvertInfo& info),
      WStrToExtVarBytes(TConvertInfo& info), WStrToVariant(TConvertInfo& info), WStrToGuid(TConvertInfo& info),
      WStrToBlob(TConvertInfo& info);
  static TConvertStatus ExtWStrToInt8(TConvertInfo& info), ExtWStrToUInt8(TConvertInfo& info),
      ExtWStrToInt16(TConvertInfo& info), ExtWStrToUInt16(TConvertInfo& info), ExtWStrToInt32(TConvertInfo& info),
      ExtWStrToUInt32(TConvertInfo& info), ExtWStrToInt64(TConvertInfo& info), ExtWStrToUInt64(TConvertInfo& info),
      ExtWStrToSingle(TConvertInfo& info), ExtWStrToFloat(TConvertInfo& info), ExtWStrToExtended(TConvertInfo& info),
      ExtWStrToBCD(TConvertInfo& info), ExtWStrToFMTBCD(TConvertInfo& info), ExtWStrToBool(TConvertInfo& info),
      ExtWStrToDate(TConvertInfo& info), ExtWStrToTime(TConvertInfo& info), ExtWStrToDateTime(TConvertInfo& info),
      ExtWStrToSQLTimeStamp(TConvertInfo& info), ExtWStrToSQLTimeStampOffset(TConvertInfo& info),
      ExtWStrToAStr(TConvertInfo& info), ExtWStrToExtAStr(TConvertInfo& info), ExtWStrToWStr(TConvertInfo& info),
      ExtWStrToExtWStr(TConvertInfo& info), ExtWStrToMemo(TConvertInfo& info), ExtWStrToWideMemo(TConvertInfo& info),
      ExtWStrToBytes(TConvertInfo& info), ExtWStrToVarBytes(TConvertInfo& info),
      ExtWStrToExtBytes(TConvertInfo& info), ExtWStrToExtVarBytes(TConvertInfo& info),
      ExtWStrToVariant(TConvertInfo& info), ExtWStrToGuid(TConvertInfo& info), ExtWStrToBlob(TConvertInfo& info);

  // ---- Writers of formed values ----
  // Text into AStr / WStr storage and into an Ext slot (a string-heap buffer address or null).
  // The text length (a negative one reads up to the terminator) is reduced by the text offset,
  // the capacity by the destination offset. A text longer than that room gives
  // csStringTruncated: nothing is written, or the room is written with errors ignored. The
  // characters go to the destination offset with a terminator behind them; an Ext slot gets a
  // new buffer keeping the first destOffset characters of the old one (zeros for those its text
  // does not hold), which is released. destLen becomes destOffset + the count written.
  static TConvertStatus InternalWritePAChar(const void* text, Integer textOffset, Integer& textLen, void* dest,
                                            Integer destOffset, Integer& destLen, bool ignoreConvertErrors);
  static TConvertStatus InternalWritePWChar(const void* text, Integer textOffset, Integer& textLen, void* dest,
                                            Integer destOffset, Integer& destLen, bool ignoreConvertErrors);
  static TConvertStatus InternalWriteExtPAChar(TStringHeap* stringHeap, const void* text, Integer textOffset,
                                               Integer& textLen, void* dest, Integer destOffset, Integer& destLen,
                                               bool ignoreConvertErrors);
  static TConvertStatus InternalWriteExtPWChar(TStringHeap* stringHeap, const void* text, Integer textOffset,
                                               Integer& textLen, void* dest, Integer destOffset, Integer& destLen,
                                               bool ignoreConvertErrors);
  // Bytes into Bytes, VarBytes (16-bit length, then the bytes), an ExtBytes or ExtVarBytes slot
  // and a Blob slot, under the rule of the text writers with csBinaryTruncated; a source offset
  // past the end copies nothing. The rest of a Bytes destination stays as it was. A blob
  // capacity of 0 or less means no limit; the blob is cleared first when destOffset is 0.
  static TConvertStatus InternalCopyToBytes(const void* source, Integer sourceOffset, Integer& sourceLen, void* dest,
                                            Integer destOffset, Integer& destLen, bool ignoreConvertErrors);
  static TConvertStatus InternalCopyToVarBytes(const void* source, Integer sourceOffset, Integer& sourceLen,
                                               void* dest, Integer destOffset, Integer& destLen,
                                               bool ignoreConvertErrors);
  static TConvertStatus InternalCopyToExtBytes(TStringHeap* stringHeap, const void* source, Integer sourceOffset,
                                               Integer& sourceLen, void* dest, Integer destOffset, Integer& destLen,
                                               bool ignoreConvertErrors);
  static TConvertStatus InternalCopyToExtVarBytes(TStringHeap* stringHeap, const void* source, Integer sourceOffset,
                                                  Integer& sourceLen, void* dest, Integer destOffset,
                                                  Integer& destLen, bool ignoreConvertErrors);
  static TConvertStatus InternalCopyToBlob(const void* source, Integer sourceOffset, Integer& sourceLen, void* dest,
                                           Integer destOffset, Integer& destLen, bool ignoreConvertErrors);
  // The copies with both offsets 0 that leave the caller's lengths alone, except the ExtBytes
  // form, whose capacity receives the count written.
  static TConvertStatus InternalExactCopyToBytes(const void* source, Integer sourceLen, void* dest, Integer destLen,
                                                 bool ignoreConvertErrors);
  static TConvertStatus InternalExactCopyToVarBytes(const void* source, Integer sourceLen, void* dest,
                                                    Integer destLen, bool ignoreConvertErrors);
  static TConvertStatus InternalExactCopyToExtBytes(TStringHeap* stringHeap, const void* source, Integer sourceLen,
                                                    void* dest, Integer& destLen, bool ignoreConvertErrors);
  static TConvertStatus InternalExactCopyToExtVarBytes(TStringHeap* stringHeap, const void* source,
                                                       Integer sourceLen, void* dest, Integer destLen,
                                                       bool ignoreConvertErrors);
  static TConvertStatus InternalExactCopyToBlob(const void* source, Integer sourceLen, void* dest, Integer destLen,
                                                bool ignoreConvertErrors);

  // ---- Copy helpers of the blob, memo, byte array, GUID and variant forms ----
  // `source` and `dest` are the storage of a value, or the slot of a blob or string-heap
  // buffer (NxDataTypeMapWriters.cpp, NxDataTypeMapReaders.cpp, NxDataTypeMapRawValues.cpp).
  // A blob slot without a blob fails an assertion.

  // Exactly `length` units copied from a buffer (from the one an Ext slot points at; an empty
  // slot gives an empty string); no terminator is looked for.
  static AnsiString InternalReadAStr(const void* buffer, Integer length);
  static String InternalReadWStr(const void* buffer, Integer length);
  static AnsiString InternalReadExtAStr(const void* slot, Integer length);
  static String InternalReadExtWStr(const void* slot, Integer length);

  // A fixed-size destination of `destSize` bytes from a byte source of exactly that length
  // (the given length, the 16-bit length word, the blob's size): csSuccess. An empty blob
  // zero-fills the destination with csSuccess. Any other length gives csInvalidBinaryValue
  // (csInvalidBlobValue from a blob): nothing written, or with errors ignored the bytes both
  // hold copied to the start of the destination.
  static TConvertStatus InternalExactCopyFromBytes(const void* source, Integer sourceLen, void* dest,
                                                   Integer destSize, bool ignoreConvertErrors);
  static TConvertStatus InternalExactCopyFromVarBytes(const void* source, void* dest, Integer destSize,
                                                      bool ignoreConvertErrors);
  static TConvertStatus InternalExactCopyFromBlob(const void* source, void* dest, Integer destSize,
                                                  bool ignoreConvertErrors);

  // The blob's content from sourceOffset into the byte array forms under the rule of the byte
  // writers; sourceLen becomes the blob's size less the offset. The ExtBytes buffer has no
  // spare byte.
  static TConvertStatus InternalCopyFromBlobToBytes(const void* source, Integer sourceOffset, Integer& sourceLen,
                                                    void* dest, Integer destOffset, Integer& destLen,
                                                    bool ignoreConvertErrors);
  static TConvertStatus InternalCopyFromBlobToVarBytes(const void* source, Integer sourceOffset, Integer& sourceLen,
                                                       void* dest, Integer destOffset, Integer& destLen,
                                                       bool ignoreConvertErrors);
  static TConvertStatus InternalCopyFromBlobToExtBytes(TStringHeap* stringHeap, const void* source,
                                                       Integer sourceOffset, Integer& sourceLen, void* dest,
                                                       Integer destOffset, Integer& destLen, bool ignoreConvertErrors);
  static TConvertStatus InternalCopyFromBlobToExtVarBytes(TStringHeap* stringHeap, const void* source,
                                                          Integer sourceOffset, Integer& sourceLen, void* dest,
                                                          Integer destOffset, Integer& destLen,
                                                          bool ignoreConvertErrors);

  // Text into a memo slot under the rule of the blob writer, with csStringTruncated; sourceLen
  // is the text's length less the offset. 8-bit text marks an empty blob as not Unicode and
  // asserts that a blob with content is not; UTF-16 text counts characters and, with
  // markUnicode, marks an empty blob as Unicode and asserts it of one with content.
  static TConvertStatus InternalAStrToMemo(std::string_view value, Integer sourceOffset, Integer& sourceLen,
                                           void* dest, Integer destOffset, Integer& destLen, bool ignoreConvertErrors);
  static TConvertStatus InternalWStrToWideMemo(std::u16string_view value, Integer sourceOffset, Integer& sourceLen,
                                               void* dest, Integer destOffset, Integer& destLen,
                                               bool ignoreConvertErrors, bool markUnicode);

  // The text of a memo slot from sourceOffset, as much as fits the room destLen - destOffset:
  // csStringTruncated when the blob holds more. sourceOffset becomes 0; sourceLen the remaining
  // length of the blob (in characters of the result for the converting readers). The 8-bit
  // readers assert a blob that is not Unicode; the wide readers, with checkUnicode, a Unicode
  // one. InternalMemoToWStr reads up to three bytes a character of the room and converts them
  // (`unused` plays no part); InternalWideMemoToAStr converts the characters read.
  static TConvertStatus InternalMemoToAStr(const void* source, Integer& sourceOffset, Integer& sourceLen,
                                           Integer destOffset, Integer destLen, AnsiString& value);
  static TConvertStatus InternalMemoToWStr(const void* source, Integer& sourceOffset, Integer& sourceLen,
                                           Integer destOffset, Integer destLen, String& value, bool unused);
  static TConvertStatus InternalWideMemoToAStr(const void* source, Integer& sourceOffset, Integer& sourceLen,
                                               Integer destOffset, Integer destLen, AnsiString& value,
                                               bool checkUnicode);
  static TConvertStatus InternalWideMemoToWStr(const void* source, Integer& sourceOffset, Integer& sourceLen,
                                               Integer destOffset, Integer destLen, String& value,
                                               bool checkUnicode);

  // Byte arrays as text; sourceLen becomes the length of the result. Bytes drop their trailing
  // zero bytes (UTF-16: trailing zero characters; an odd length whose last byte is not zero
  // keeps every byte, the last character's high byte zero). VarBytes keep all prefix bytes.
  static void InternalBytesToAStr(const void* source, Integer& sourceLen, AnsiString& value);
  static void InternalBytesToWStr(const void* source, Integer& sourceLen, String& value);
  static void InternalVarBytesToAStr(const void* source, AnsiString& value, Integer& sourceLen);
  static void InternalVarBytesToWStr(const void* source, String& value, Integer& sourceLen);

  // GUID text: trimmed, braced when more than one character remains, then checked for the form
  // {8-4-4-4-12 hexadecimal digits}; text that is no GUID gives csInvalidGUIDValue, with errors
  // ignored after storing the null GUID. The 38 8-bit characters and a zero byte are written;
  // sourceLen becomes the text's length, destLen 38.
  static TConvertStatus InternalStrToGuid(const String& value, Integer& sourceLen, void* dest, Integer& destLen,
                                          bool ignoreConvertErrors);
  // 16 bytes as the upper-case GUID text of the bytes in stored order; any other length gives
  // csInvalidGUIDValue (the null GUID stored with errors ignored).
  static TConvertStatus InternalBytesToGuid(const void* source, Integer& sourceLen, void* dest, Integer& destLen,
                                            bool ignoreConvertErrors);
  // Stored GUID text (a negative sourceLen reads up to the terminator) as its 16 bytes in text
  // order. Text whose digits are not the 32 of a GUID gives csInvalidGUIDValue (16 zero bytes
  // with errors ignored); a destination below 16 bytes csBinaryTruncated (zero-filled with
  // errors ignored).
  static TConvertStatus InternalGuidToBytes(const void* source, Integer sourceLen, void* dest, Integer destLen,
                                            bool ignoreConvertErrors);

  // The raw bytes of a variant's value: `buffer` points into the data of an array variant and
  // into `scratch` for every other value, and stays valid while both are unchanged. Empty and
  // Null have none (size 0); numbers their own width (Boolean one byte, 1 for true); strings
  // their characters and terminator; an array of numbers, dates or Booleans all its elements'
  // bytes. Other types (references, errors, arrays of strings or variants) give size 0 and
  // csInvalidDataMapping.
  static TConvertStatus InternalVariantToBytes(const Variant& value, TBytes& scratch, const void*& buffer,
                                               Integer& size);

  // ---- Converters from blob sources (NxDataTypeMapBlobConverters.cpp) ----
  // Source is the slot of the blob. Fixed-size destinations need a blob of exactly their size
  // (csInvalidBlobValue; with errors ignored the bytes both hold) or an empty one (zero), then
  // are checked as those of the byte array sources. Memo text is read as far as the room allows
  // (csStringTruncated when the blob holds more) and written with the text fit rule; Memo
  // converters assert a blob that is not Unicode, WideMemo ones a Unicode blob; BlobToWStr reads
  // any blob as UTF-16. Byte arrays copy from SourceOffset; the variant is a byte array.
  static TConvertStatus BlobToInt8(TConvertInfo& info), BlobToUInt8(TConvertInfo& info),
      BlobToInt16(TConvertInfo& info), BlobToUInt16(TConvertInfo& info), BlobToInt32(TConvertInfo& info),
      BlobToUInt32(TConvertInfo& info), BlobToInt64(TConvertInfo& info), BlobToUInt64(TConvertInfo& info),
      BlobToSingle(TConvertInfo& info), BlobToFloat(TConvertInfo& info), BlobToExtended(TConvertInfo& info),
      BlobToBCD(TConvertInfo& info), BlobToFMTBCD(TConvertInfo& info), BlobToBool(TConvertInfo& info),
      BlobToDate(TConvertInfo& info), BlobToTime(TConvertInfo& info), BlobToDateTime(TConvertInfo& info),
      BlobToSQLTimeStamp(TConvertInfo& info), BlobToSQLTimeStampOffset(TConvertInfo& info),
      BlobToWStr(TConvertInfo& info), BlobToExtWStr(TConvertInfo& info), BlobToBytes(TConvertInfo& info),
      BlobToVarBytes(TConvertInfo& info), BlobToExtBytes(TConvertInfo& info),
      BlobToExtVarBytes(TConvertInfo& info), BlobToVariant(TConvertInfo& info);
  static TConvertStatus MemoToAStr(TConvertInfo& info), MemoToExtAStr(TConvertInfo& info),
      MemoToWStr(TConvertInfo& info), MemoToExtWStr(TConvertInfo& info), WideMemoToAStr(TConvertInfo& info),
      WideMemoToExtAStr(TConvertInfo& info), WideMemoToWStr(TConvertInfo& info),
      WideMemoToExtWStr(TConvertInfo& info);

  // ---- Converters from byte array sources (NxDataTypeMapBytesConverters.cpp) ----
  // Bytes and ExtBytes take SourceLen as their length, VarBytes and ExtVarBytes their length
  // word (into SourceLen for the text, byte array, blob, variant and GUID destinations).
  // Fixed-size destinations need a source of exactly their size (csInvalidBinaryValue; with
  // errors ignored the bytes both hold), then Bool is true for any non-zero bit, Date and Time
  // must not be negative, DateTime must split into a day and a time that are not, and SQL
  // timestamps must pass their validation. Texts are the bytes (Bytes without trailing zeros)
  // written from SourceOffset; byte arrays and blobs copy from SourceOffset; the variant is a
  // byte array; Guid takes exactly 16 bytes.
  static TConvertStatus BytesToInt8(TConvertInfo& info), BytesToUInt8(TConvertInfo& info),
      BytesToInt16(TConvertInfo& info), BytesToUInt16(TConvertInfo& info), BytesToInt32(TConvertInfo& info),
      BytesToUInt32(TConvertInfo& info), BytesToInt64(TConvertInfo& info), BytesToUInt64(TConvertInfo& info),
      BytesToSingle(TConvertInfo& info), BytesToFloat(TConvertInfo& info), BytesToExtended(TConvertInfo& info),
      BytesToBCD(TConvertInfo& info), BytesToFMTBCD(TConvertInfo& info), BytesToBool(TConvertInfo& info),
      BytesToDate(TConvertInfo& info), BytesToTime(TConvertInfo& info), BytesToDateTime(TConvertInfo& info),
      BytesToSQLTimeStamp(TConvertInfo& info), BytesToSQLTimeStampOffset(TConvertInfo& info),
      BytesToAStr(TConvertInfo& info), BytesToExtAStr(TConvertInfo& info), BytesToWStr(TConvertInfo& info),
      BytesToExtWStr(TConvertInfo& info), BytesToBytes(TConvertInfo& info), BytesToVarBytes(TConvertInfo& info),
      BytesToExtBytes(TConvertInfo& info), BytesToExtVarBytes(TConvertInfo& info),
      BytesToVariant(TConvertInfo& info), BytesToBlob(TConvertInfo& info), BytesToGuid(TConvertInfo& info);
  static TConvertStatus VarBytesToInt8(TConvertInfo& info), VarBytesToUInt8(TConvertInfo& info),
      VarBytesToInt16(TConvertInfo& info), VarBytesToUInt16(TConvertInfo& info), VarBytesToInt32(TConvertInfo& info),
      VarBytesToUInt32(TConvertInfo& info), VarBytesToInt64(TConvertInfo& info),
      VarBytesToUInt64(TConvertInfo& info), VarBytesToSingle(TConvertInfo& info),
      VarBytesToFloat(TConvertInfo& info), VarBytesToExtended(TConvertInfo& info), VarBytesToBCD(TConvertInfo& info),
      VarBytesToFMTBCD(TConvertInfo& info), VarBytesToBool(TConvertInfo& info), VarBytesToDate(TConvertInfo& info),
      VarBytesToTime(TConvertInfo& info), VarBytesToDateTime(TConvertInfo& info),
      VarBytesToSQLTimeStamp(TConvertInfo& info), VarBytesToSQLTimeStampOffset(TConvertInfo& info),
      VarBytesToAStr(TConvertInfo& info), VarBytesToExtAStr(TConvertInfo& info), VarBytesToWStr(TConvertInfo& info),
      VarBytesToExtWStr(TConvertInfo& info), VarBytesToBytes(TConvertInfo& info),
      VarBytesToVarBytes(TConvertInfo& info), VarBytesToExtBytes(TConvertInfo& info),
      VarBytesToExtVarBytes(TConvertInfo& info), VarBytesToVariant(TConvertInfo& info),
      VarBytesToBlob(TConvertInfo& info), VarBytesToGuid(TConvertInfo& info);
  static TConvertStatus ExtBytesToInt8(TConvertInfo& info), ExtBytesToUInt8(TConvertInfo& info),
      ExtBytesToInt16(TConvertInfo& info), ExtBytesToUInt16(TConvertInfo& info), ExtBytesToInt32(TConvertInfo& info),
      ExtBytesToUInt32(TConvertInfo& info), ExtBytesToInt64(TConvertInfo& info),
      ExtBytesToUInt64(TConvertInfo& info), ExtBytesToSingle(TConvertInfo& info),
      ExtBytesToFloat(TConvertInfo& info), ExtBytesToExtended(TConvertInfo& info), ExtBytesToBCD(TConvertInfo& info),
      ExtBytesToFMTBCD(TConvertInfo& info), ExtBytesToBool(TConvertInfo& info), ExtBytesToDate(TConvertInfo& info),
      ExtBytesToTime(TConvertInfo& info), ExtBytesToDateTime(TConvertInfo& info),
      ExtBytesToSQLTimeStamp(TConvertInfo& info), ExtBytesToSQLTimeStampOffset(TConvertInfo& info),
      ExtBytesToAStr(TConvertInfo& info), ExtBytesToExtAStr(TConvertInfo& info), ExtBytesToWStr(TConvertInfo& info),
      ExtBytesToExtWStr(TConvertInfo& info), ExtBytesToBytes(TConvertInfo& info),
      ExtBytesToVarBytes(TConvertInfo& info), ExtBytesToExtBytes(TConvertInfo& info),
      ExtBytesToExtVarBytes(TConvertInfo& info), ExtBytesToVariant(TConvertInfo& info),
      ExtBytesToBlob(TConvertInfo& info), ExtBytesToGuid(TConvertInfo& info);
  static TConvertStatus ExtVarBytesToInt8(TConvertInfo& info), ExtVarBytesToUInt8(TConvertInfo& info),
      ExtVarBytesToInt16(TConvertInfo& info), ExtVarBytesToUInt16(TConvertInfo& info),
      ExtVarBytesToInt32(TConvertInfo& info), ExtVarBytesToUInt32(TConvertInfo& info),
      ExtVarBytesToInt64(TConvertInfo& info), ExtVarBytesToUInt64(TConvertInfo& info),
      ExtVarBytesToSingle(TConvertInfo& info), ExtVarBytesToFloat(TConvertInfo& info),
      ExtVarBytesToExtended(TConvertInfo& info), ExtVarBytesToBCD(TConvertInfo& info),
      ExtVarBytesToFMTBCD(TConvertInfo& info), ExtVarBytesToBool(TConvertInfo& info),
      ExtVarBytesToDate(TConvertInfo& info), ExtVarBytesToTime(TConvertInfo& info),
      ExtVarBytesToDateTime(TConvertInfo& info), ExtVarBytesToSQLTimeStamp(TConvertInfo& info),
      ExtVarBytesToSQLTimeStampOffset(TConvertInfo& info), ExtVarBytesToAStr(TConvertInfo& info),
      ExtVarBytesToExtAStr(TConvertInfo& info), ExtVarBytesToWStr(TConvertInfo& info),
      ExtVarBytesToExtWStr(TConvertInfo& info), ExtVarBytesToBytes(TConvertInfo& info),
      ExtVarBytesToVarBytes(TConvertInfo& info), ExtVarBytesToExtBytes(TConvertInfo& info),
      ExtVarBytesToExtVarBytes(TConvertInfo& info), ExtVarBytesToVariant(TConvertInfo& info),
      ExtVarBytesToBlob(TConvertInfo& info), ExtVarBytesToGuid(TConvertInfo& info);

  // ---- Converters from integer sources ----
  // Integers clamp to the destination's minimum or maximum; 64-bit sources beyond
  // +-922337203685477 are out of dtBCD range; a text that does not fit gives csValueOverflow;
  // the bytes destinations take the value's native bytes. SourceLen receives the text length
  // or the type's size.
  static TConvertStatus Int8ToUInt8(TConvertInfo& info), Int8ToInt16(TConvertInfo& info),
      Int8ToUInt16(TConvertInfo& info), Int8ToInt32(TConvertInfo& info), Int8ToUInt32(TConvertInfo& info),
      Int8ToInt64(TConvertInfo& info), Int8ToUInt64(TConvertInfo& info), Int8ToSingle(TConvertInfo& info),
      Int8ToFloat(TConvertInfo& info), Int8ToExtended(TConvertInfo& info), Int8ToBCD(TConvertInfo& info),
      Int8ToFMTBCD(TConvertInfo& info), Int8ToBool(TConvertInfo& info), Int8ToAStr(TConvertInfo& info),
      Int8ToWStr(TConvertInfo& info), Int8ToExtAStr(TConvertInfo& info), Int8ToExtWStr(TConvertInfo& info),
      Int8ToBytes(TConvertInfo& info), Int8ToVarBytes(TConvertInfo& info), Int8ToExtBytes(TConvertInfo& info),
      Int8ToExtVarBytes(TConvertInfo& info), Int8ToVariant(TConvertInfo& info), Int8ToBlob(TConvertInfo& info);
  static TConvertStatus UInt8ToInt8(TConvertInfo& info), UInt8ToInt16(TConvertInfo& info),
      UInt8ToUInt16(TConvertInfo& info), UInt8ToInt32(TConvertInfo& info), UInt8ToUInt32(TConvertInfo& info),
      UInt8ToInt64(TConvertInfo& info), UInt8ToUInt64(TConvertInfo& info), UInt8ToSingle(TConvertInfo& info),
      UInt8ToFloat(TConvertInfo& info), UInt8ToExtended(TConvertInfo& info), UInt8ToBCD(TConvertInfo& info),
      UInt8ToFMTBCD(TConvertInfo& info), UInt8ToBool(TConvertInfo& info), UInt8ToAStr(TConvertInfo& info),
      UInt8ToWStr(TConvertInfo& info), UInt8ToExtAStr(TConvertInfo& info), UInt8ToExtWStr(TConvertInfo& info),
      UInt8ToBytes(TConvertInfo& info), UInt8ToVarBytes(TConvertInfo& info), UInt8ToExtBytes(TConvertInfo& info),
      UInt8ToExtVarBytes(TConvertInfo& info), UInt8ToVariant(TConvertInfo& info), UInt8ToBlob(TConvertInfo& info);
  static TConvertStatus Int16ToInt8(TConvertInfo& info), Int16ToUInt8(TConvertInfo& info),
      Int16ToUInt16(TConvertInfo& info), Int16ToInt32(TConvertInfo& info), Int16ToUInt32(TConvertInfo& info),
      Int16ToInt64(TConvertInfo& info), Int16ToUInt64(TConvertInfo& info), Int16ToSingle(TConvertInfo& info),
      Int16ToFloat(TConvertInfo& info), Int16ToExtended(TConvertInfo& info), Int16ToBCD(TConvertInfo& info),
      Int16ToFMTBCD(TConvertInfo& info), Int16ToBool(TConvertInfo& info), Int16ToAStr(TConvertInfo& info),
      Int16ToWStr(TConvertInfo& info), Int16ToExtAStr(TConvertInfo& info), Int16ToExtWStr(TConvertInfo& info),
      Int16ToBytes(TConvertInfo& info), Int16ToVarBytes(TConvertInfo& info), Int16ToExtBytes(TConvertInfo& info),
      Int16ToExtVarBytes(TConvertInfo& info), Int16ToVariant(TConvertInfo& info), Int16ToBlob(TConvertInfo& info);
  static TConvertStatus UInt16ToInt8(TConvertInfo& info), UInt16ToUInt8(TConvertInfo& info),
      UInt16ToInt16(TConvertInfo& info), UInt16ToInt32(TConvertInfo& info), UInt16ToUInt32(TConvertInfo& info),
      UInt16ToInt64(TConvertInfo& info), UInt16ToUInt64(TConvertInfo& info), UInt16ToSingle(TConvertInfo& info),
      UInt16ToFloat(TConvertInfo& info), UInt16ToExtended(TConvertInfo& info), UInt16ToBCD(TConvertInfo& info),
      UInt16ToFMTBCD(TConvertInfo& info), UInt16ToBool(TConvertInfo& info), UInt16ToAStr(TConvertInfo& info),
      UInt16ToWStr(TConvertInfo& info), UInt16ToExtAStr(TConvertInfo& info), UInt16ToExtWStr(TConvertInfo& info),
      UInt16ToBytes(TConvertInfo& info), UInt16ToVarBytes(TConvertInfo& info), UInt16ToExtBytes(TConvertInfo& info),
      UInt16ToExtVarBytes(TConvertInfo& info), UInt16ToVariant(TConvertInfo& info), UInt16ToBlob(TConvertInfo& info);
  static TConvertStatus Int32ToInt8(TConvertInfo& info), Int32ToUInt8(TConvertInfo& info),
      Int32ToInt16(TConvertInfo& info), Int32ToUInt16(TConvertInfo& info), Int32ToUInt32(TConvertInfo& info),
      Int32ToInt64(TConvertInfo& info), Int32ToUInt64(TConvertInfo& info), Int32ToSingle(TConvertInfo& info),
      Int32ToFloat(TConvertInfo& info), Int32ToExtended(TConvertInfo& info), Int32ToBCD(TConvertInfo& info),
      Int32ToFMTBCD(TConvertInfo& info), Int32ToBool(TConvertInfo& info), Int32ToAStr(TConvertInfo& info),
      Int32ToWStr(TConvertInfo& info), Int32ToExtAStr(TConvertInfo& info), Int32ToExtWStr(TConvertInfo& info),
      Int32ToBytes(TConvertInfo& info), Int32ToVarBytes(TConvertInfo& info), Int32ToExtBytes(TConvertInfo& info),
      Int32ToExtVarBytes(TConvertInfo& info), Int32ToVariant(TConvertInfo& info), Int32ToBlob(TConvertInfo& info);
  static TConvertStatus UInt32ToInt8(TConvertInfo& info), UInt32ToUInt8(TConvertInfo& info),
      UInt32ToInt16(TConvertInfo& info), UInt32ToUInt16(TConvertInfo& info), UInt32ToInt32(TConvertInfo& info),
      UInt32ToInt64(TConvertInfo& info), UInt32ToUInt64(TConvertInfo& info), UInt32ToSingle(TConvertInfo& info),
      UInt32ToFloat(TConvertInfo& info), UInt32ToExtended(TConvertInfo& info), UInt32ToBCD(TConvertInfo& info),
      UInt32ToFMTBCD(TConvertInfo& info), UInt32ToBool(TConvertInfo& info), UInt32ToAStr(TConvertInfo& info),
      UInt32ToWStr(TConvertInfo& info), UInt32ToExtAStr(TConvertInfo& info), UInt32ToExtWStr(TConvertInfo& info),
      UInt32ToBytes(TConvertInfo& info), UInt32ToVarBytes(TConvertInfo& info), UInt32ToExtBytes(TConvertInfo& info),
      UInt32ToExtVarBytes(TConvertInfo& info), UInt32ToVariant(TConvertInfo& info), UInt32ToBlob(TConvertInfo& info);
  static TConvertStatus Int64ToInt8(TConvertInfo& info), Int64ToUInt8(TConvertInfo& info),
      Int64ToInt16(TConvertInfo& info), Int64ToUInt16(TConvertInfo& info), Int64ToInt32(TConvertInfo& info),
      Int64ToUInt32(TConvertInfo& info), Int64ToUInt64(TConvertInfo& info), Int64ToSingle(TConvertInfo& info),
      Int64ToFloat(TConvertInfo& info), Int64ToExtended(TConvertInfo& info), Int64ToBCD(TConvertInfo& info),
      Int64ToFMTBCD(TConvertInfo& info), Int64ToBool(TConvertInfo& info), Int64ToAStr(TConvertInfo& info),
      Int64ToWStr(TConvertInfo& info), Int64ToExtAStr(TConvertInfo& info), Int64ToExtWStr(TConvertInfo& info),
      Int64ToBytes(TConvertInfo& info), Int64ToVarBytes(TConvertInfo& info), Int64ToExtBytes(TConvertInfo& info),
      Int64ToExtVarBytes(TConvertInfo& info), Int64ToVariant(TConvertInfo& info), Int64ToBlob(TConvertInfo& info);
  static TConvertStatus UInt64ToInt8(TConvertInfo& info), UInt64ToUInt8(TConvertInfo& info),
      UInt64ToInt16(TConvertInfo& info), UInt64ToUInt16(TConvertInfo& info), UInt64ToInt32(TConvertInfo& info),
      UInt64ToUInt32(TConvertInfo& info), UInt64ToInt64(TConvertInfo& info), UInt64ToSingle(TConvertInfo& info),
      UInt64ToFloat(TConvertInfo& info), UInt64ToExtended(TConvertInfo& info), UInt64ToBCD(TConvertInfo& info),
      UInt64ToFMTBCD(TConvertInfo& info), UInt64ToBool(TConvertInfo& info), UInt64ToAStr(TConvertInfo& info),
      UInt64ToWStr(TConvertInfo& info), UInt64ToExtAStr(TConvertInfo& info), UInt64ToExtWStr(TConvertInfo& info),
      UInt64ToBytes(TConvertInfo& info), UInt64ToVarBytes(TConvertInfo& info), UInt64ToExtBytes(TConvertInfo& info),
      UInt64ToExtVarBytes(TConvertInfo& info), UInt64ToVariant(TConvertInfo& info), UInt64ToBlob(TConvertInfo& info);

  // Copy 1, 2, 4, 8 bytes or a pointer unchanged.
  static TConvertStatus CopyByte(TConvertInfo& info), CopyInt16(TConvertInfo& info), CopyInt32(TConvertInfo& info),
      CopyInt64(TConvertInfo& info), CopyPtr(TConvertInfo& info);
  // Replaces the first "," or "." of the text by the separator (by default the process-wide one).
  static void ChangeDecimalSeparator(String& text, Char separator);
  static void ChangeDecimalSeparator(String& text);

  // ---- Converters from floating-point sources ----
  // Truncated toward zero into integers (the truncation status first, then the narrowing);
  // dtSingle holds up to +-3.4e38; dtBCD by InternalExtendedToBCD (CurrencyToBCD by
  // InternalCurrencyToBCD); texts are FloatToStr judged against DestLen; the bytes destinations
  // take the raw source storage; variants are 64-bit floats. dtCurrency uses the Float members.
  static TConvertStatus SingleToInt8(TConvertInfo& info), SingleToUInt8(TConvertInfo& info),
      SingleToInt16(TConvertInfo& info), SingleToUInt16(TConvertInfo& info), SingleToInt32(TConvertInfo& info),
      SingleToUInt32(TConvertInfo& info), SingleToInt64(TConvertInfo& info), SingleToUInt64(TConvertInfo& info),
      SingleToFloat(TConvertInfo& info), SingleToExtended(TConvertInfo& info), SingleToBool(TConvertInfo& info),
      SingleToBCD(TConvertInfo& info), SingleToFMTBCD(TConvertInfo& info), SingleToAStr(TConvertInfo& info),
      SingleToExtAStr(TConvertInfo& info), SingleToWStr(TConvertInfo& info), SingleToExtWStr(TConvertInfo& info),
      SingleToBytes(TConvertInfo& info), SingleToVarBytes(TConvertInfo& info), SingleToExtBytes(TConvertInfo& info),
      SingleToExtVarBytes(TConvertInfo& info), SingleToBlob(TConvertInfo& info), SingleToVariant(TConvertInfo& info);
  static TConvertStatus FloatToInt8(TConvertInfo& info), FloatToUInt8(TConvertInfo& info),
      FloatToInt16(TConvertInfo& info), FloatToUInt16(TConvertInfo& info), FloatToInt32(TConvertInfo& info),
      FloatToUInt32(TConvertInfo& info), FloatToInt64(TConvertInfo& info), FloatToUInt64(TConvertInfo& info),
      FloatToSingle(TConvertInfo& info), FloatToExtended(TConvertInfo& info), FloatToBool(TConvertInfo& info),
      FloatToBCD(TConvertInfo& info), FloatToFMTBCD(TConvertInfo& info), FloatToAStr(TConvertInfo& info),
      FloatToExtAStr(TConvertInfo& info), FloatToWStr(TConvertInfo& info), FloatToExtWStr(TConvertInfo& info),
      FloatToBytes(TConvertInfo& info), FloatToVarBytes(TConvertInfo& info), FloatToExtBytes(TConvertInfo& info),
      FloatToExtVarBytes(TConvertInfo& info), FloatToBlob(TConvertInfo& info), FloatToVariant(TConvertInfo& info);
  static TConvertStatus ExtendedToInt8(TConvertInfo& info), ExtendedToUInt8(TConvertInfo& info),
      ExtendedToInt16(TConvertInfo& info), ExtendedToUInt16(TConvertInfo& info), ExtendedToInt32(TConvertInfo& info),
      ExtendedToUInt32(TConvertInfo& info), ExtendedToInt64(TConvertInfo& info),
      ExtendedToUInt64(TConvertInfo& info), ExtendedToSingle(TConvertInfo& info),
      ExtendedToFloat(TConvertInfo& info), ExtendedToBool(TConvertInfo& info), ExtendedToBCD(TConvertInfo& info),
      ExtendedToFMTBCD(TConvertInfo& info), ExtendedToAStr(TConvertInfo& info),
      ExtendedToExtAStr(TConvertInfo& info), ExtendedToWStr(TConvertInfo& info),
      ExtendedToExtWStr(TConvertInfo& info), ExtendedToBytes(TConvertInfo& info),
      ExtendedToVarBytes(TConvertInfo& info), ExtendedToExtBytes(TConvertInfo& info),
      ExtendedToExtVarBytes(TConvertInfo& info), ExtendedToBlob(TConvertInfo& info),
      ExtendedToVariant(TConvertInfo& info);
  static TConvertStatus CurrencyToBCD(TConvertInfo& info);

  // ---- Converters from dtBCD and dtFMTBCD sources ----
  // The whole part into integers (csFractionTruncated first, then the narrowing; Bool is false
  // for a whole part of 0); floats from v / 10000 or BcdToDouble; BCDToBCD and FMTBCDToFMTBCD
  // apply the destination's scale and precision; texts are InternalBCDToStr / BcdToStr judged
  // against DestLen; the bytes destinations take the raw 8 or 34 bytes; variants are 64-bit floats.
  static TConvertStatus BCDToInt8(TConvertInfo& info), BCDToUInt8(TConvertInfo& info),
      BCDToInt16(TConvertInfo& info), BCDToUInt16(TConvertInfo& info), BCDToInt32(TConvertInfo& info),
      BCDToUInt32(TConvertInfo& info), BCDToInt64(TConvertInfo& info), BCDToUInt64(TConvertInfo& info),
      BCDToSingle(TConvertInfo& info), BCDToFloat(TConvertInfo& info), BCDToExtended(TConvertInfo& info),
      BCDToBool(TConvertInfo& info), BCDToBCD(TConvertInfo& info), BCDToFMTBCD(TConvertInfo& info),
      BCDToAStr(TConvertInfo& info), BCDToExtAStr(TConvertInfo& info), BCDToWStr(TConvertInfo& info),
      BCDToExtWStr(TConvertInfo& info), BCDToBytes(TConvertInfo& info), BCDToVarBytes(TConvertInfo& info),
      BCDToExtBytes(TConvertInfo& info), BCDToExtVarBytes(TConvertInfo& info), BCDToBlob(TConvertInfo& info),
      BCDToVariant(TConvertInfo& info);
  static TConvertStatus FMTBCDToInt8(TConvertInfo& info), FMTBCDToUInt8(TConvertInfo& info),
      FMTBCDToInt16(TConvertInfo& info), FMTBCDToUInt16(TConvertInfo& info), FMTBCDToInt32(TConvertInfo& info),
      FMTBCDToUInt32(TConvertInfo& info), FMTBCDToInt64(TConvertInfo& info), FMTBCDToUInt64(TConvertInfo& info),
      FMTBCDToSingle(TConvertInfo& info), FMTBCDToFloat(TConvertInfo& info), FMTBCDToExtended(TConvertInfo& info),
      FMTBCDToBool(TConvertInfo& info), FMTBCDToBCD(TConvertInfo& info), FMTBCDToFMTBCD(TConvertInfo& info),
      FMTBCDToAStr(TConvertInfo& info), FMTBCDToExtAStr(TConvertInfo& info), FMTBCDToWStr(TConvertInfo& info),
      FMTBCDToExtWStr(TConvertInfo& info), FMTBCDToBytes(TConvertInfo& info), FMTBCDToVarBytes(TConvertInfo& info),
      FMTBCDToExtBytes(TConvertInfo& info), FMTBCDToExtVarBytes(TConvertInfo& info),
      FMTBCDToBlob(TConvertInfo& info), FMTBCDToVariant(TConvertInfo& info);

  // ---- Converters from dtBoolean sources ----
  // 1 or 0 (dtBCD 10000 or 0), "True" or "False" (csValueOverflow when it does not fit), the
  // two bytes of a 16-bit 1 or 0, a Boolean variant.
  static TConvertStatus BoolToInt8(TConvertInfo& info), BoolToUInt8(TConvertInfo& info),
      BoolToInt16(TConvertInfo& info), BoolToUInt16(TConvertInfo& info), BoolToInt32(TConvertInfo& info),
      BoolToUInt32(TConvertInfo& info), BoolToInt64(TConvertInfo& info), BoolToUInt64(TConvertInfo& info),
      BoolToSingle(TConvertInfo& info), BoolToFloat(TConvertInfo& info), BoolToExtended(TConvertInfo& info),
      BoolToBCD(TConvertInfo& info), BoolToFMTBCD(TConvertInfo& info), BoolToAStr(TConvertInfo& info),
      BoolToExtAStr(TConvertInfo& info), BoolToWStr(TConvertInfo& info), BoolToExtWStr(TConvertInfo& info),
      BoolToBytes(TConvertInfo& info), BoolToVarBytes(TConvertInfo& info), BoolToExtBytes(TConvertInfo& info),
      BoolToExtVarBytes(TConvertInfo& info), BoolToBlob(TConvertInfo& info), BoolToVariant(TConvertInfo& info);
};

void NxDataTypeMapInitialization();
void NxDataTypeMapFinalization();
