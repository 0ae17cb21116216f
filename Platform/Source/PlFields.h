// Fields of the dataset layer: the field types, the dataset error, TField and its classes, and
// the TFields list.
//
// A field is a component that reads and writes one column of its dataset's current record. It
// owns no value: GetData and SetData go through the dataset's GetFieldData and SetFieldData, and
// the dataset's state decides which record buffer they reach (the active record, the record being
// filtered, the old values, ...). Each field class keeps its value in a buffer of DataSize bytes
// in the dataset's native format; the classes whose own format differs read and write with
// nativeFormat false and let the dataset convert (DataConvert in PlDataSet.h):
//   ftDate, ftTime          native: Integer, the day number (TTimeStamp.Date) or the
//                           milliseconds of the day; field format: TDateTime
//   ftDateTime              native: Double, TimeStampToMSecs; field format: TDateTime
//   ftBCD                   native: TBcd; field format: Currency
// Every other type has one format: ftString zero-terminated 8-bit (UTF-8) text of at most Size
// bytes, ftWideString zero-terminated UTF-16 of at most Size characters, integers in their width
// (ftBoolean a 16-bit 0/-1), ftFloat/ftCurrency Double, ftSingle Single, ftExtended the Extended
// slot, ftTimeStamp TSQLTimeStamp, ftTimeStampOffset TSQLTimeStampOffset, ftFMTBcd TBcd,
// ftBytes Size bytes, ftVarBytes a Word length and Size bytes, ftVariant a constructed Variant
// object. Blob fields have no buffer: they read and write through the dataset's blob streams. A
// null value is a nullptr buffer on SetData and a false result on GetData. Packed values are
// copied with memcpy, never read through casted pointers.
//
// Fields created by the dataset from its field definitions (CreateFields) are its default fields;
// the dataset frees them when it closes. Fields created by the application (persistent fields)
// stay until they are freed; a dataset with any persistent field creates no default fields.
#pragma once

#include <initializer_list>
#include <string_view>
#include <vector>

#include "PlBcd.h"
#include "PlComponent.h"
#include "PlDelegate.h"
#include "PlFormat.h"
#include "PlGuid.h"
#include "PlSqlTimeStamp.h"
#include "PlStreams.h"
#include "PlTypInfo.h"
#include "PlVariant.h"

class TDataSet;
class TFieldBuffer;
class TFields;
class TObjectField;
class TStrings;

// The framework's field types, at the framework's ordinals. Editions use codes above ftSingle
// for their own types; the enumeration's Byte holds them.
enum TFieldType : Byte {
  ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD, ftDate,
  ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic, ftFmtMemo,
  ftParadoxOle, ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar, ftWideString, ftLargeint, ftADT,
  ftArray, ftReference, ftDataSet, ftOraBlob, ftOraClob, ftVariant, ftInterface, ftIDispatch, ftGuid,
  ftTimeStamp, ftFMTBcd, ftFixedWideChar, ftWideMemo, ftOraTimeStamp, ftOraInterval, ftLongWord,
  ftShortint, ftByte, ftExtended, ftConnection, ftParams, ftStream, ftTimeStampOffset, ftObject,
  ftSingle
};
PL_ENUM_INFO(TFieldType, ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD, ftDate,
             ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftParadoxOle,
             ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar, ftWideString, ftLargeint, ftADT, ftArray, ftReference,
             ftDataSet, ftOraBlob, ftOraClob, ftVariant, ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd,
             ftFixedWideChar, ftWideMemo, ftOraTimeStamp, ftOraInterval, ftLongWord, ftShortint, ftByte, ftExtended,
             ftConnection, ftParams, ftStream, ftTimeStampOffset, ftObject, ftSingle)
static_assert(ftWideString == 24 && ftTimeStamp == 36 && ftWideMemo == 39 && ftSingle == 51);

// "String", "Integer", ... for the framework's types; the decimal code for any other.
String FieldTypeNames(TFieldType type);
// The blob types: ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary,
// ftOraBlob, ftOraClob, ftWideMemo.
bool IsBlobFieldType(TFieldType type);
// ftADT, ftArray, ftReference, ftDataSet.
bool IsObjectFieldType(TFieldType type);

enum TFieldKind : Byte { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };
enum TProviderFlag : Byte { pfInUpdate, pfInWhere, pfInKey, pfHidden, pfRefreshOnInsert, pfRefreshOnUpdate };
using TProviderFlags = TSet<TProviderFlag, pfRefreshOnUpdate>;
enum TAutoRefreshFlag : Byte { arNone, arAutoInc, arDefault };
PL_ENUM_INFO(TAutoRefreshFlag, arNone, arAutoInc, arDefault)
enum TBlobStreamMode : Byte { bmRead, bmWrite, bmReadWrite };

using TValueBuffer = TBytes;

// The error of the dataset layer.
PL_EXCEPTION(EDatabaseError, Exception)

// Raises EDatabaseError with the message, preceded by "<name>: " when the component has a name.
[[noreturn]] void DatabaseError(const String& message, TComponent* component = nullptr);
[[noreturn]] void DatabaseErrorFmt(const String& message, std::initializer_list<TVarRec> args,
                                   TComponent* component = nullptr);

// Whether the dataset's native format of the type differs from the field class's: ftDate,
// ftTime, ftDateTime and ftBCD (see the unit comment). Values of the field class's format are
// 8 bytes (a TDateTime or a Currency).
inline bool HasNativeFormat(TFieldType type) {
  return type == ftDate || type == ftTime || type == ftDateTime || type == ftBCD;
}

// Byte arrays as variants (one dimension, lower bound 0, element type varByte). VarArrayToBytes
// also takes a string (its UTF-8 bytes); any other value raises EVariantTypeCastError.
Variant VarArrayFromBytes(const TBytes& bytes);
TBytes VarArrayToBytes(const Variant& value);

// The next name of a ";"-separated list, trimmed, from the 1-based position `pos`, which moves
// past the separator.
String ExtractFieldName(const String& fields, Integer& pos);

class TField;
using TFieldNotifyEvent = TDelegate<void(TField* Sender)>;
using TFieldGetTextEvent = TDelegate<void(TField* Sender, String& Text, bool DisplayText)>;
using TFieldSetTextEvent = TDelegate<void(TField* Sender, const String& Text)>;

class TField : public TComponent {
  PL_CLASS(TField, TComponent)
public:
  explicit TField(TComponent* owner);
  // Closes an open dataset (the record layout changes) and leaves it.
  ~TField() override;

  // Null clears; another field's value is copied.
  void Assign(TPersistent* source) override;
  // Makes the value null.
  virtual void Clear();
  // Asks the dataset's controls to focus this field (deFocusControl).
  void FocusControl();
  // The value of the dataset's current record; false when it is null. A nullptr buffer only
  // asks whether it is null.
  bool GetData(void* buffer, bool nativeFormat = true);
  bool GetData(TValueBuffer& buffer, bool nativeFormat = true);
  // Writes the value; nullptr makes it null.
  void SetData(const void* buffer, bool nativeFormat = true);
  // Sets the type of a class that serves several (blob fields); others keep their own.
  virtual void SetFieldType(TFieldType value);
  // Runs OnValidate; while it runs the field reads the value being written.
  void Validate(const void* buffer);
  virtual bool IsBlob() const { return false; }

  // --- value access; the classes convert, the base raises SFieldAccessError ---
  virtual String GetAsString();
  virtual void SetAsString(const String& value);
  virtual String GetAsWideString();
  virtual void SetAsWideString(const String& value);
  virtual AnsiString GetAsAnsiString();
  virtual void SetAsAnsiString(const AnsiString& value);
  virtual Integer GetAsInteger();
  virtual void SetAsInteger(Integer value);
  virtual Int64 GetAsLargeInt();
  virtual void SetAsLargeInt(Int64 value);
  virtual LongWord GetAsLongWord();
  virtual void SetAsLongWord(LongWord value);
  virtual Single GetAsSingle();
  virtual void SetAsSingle(Single value);
  virtual Double GetAsFloat();
  virtual void SetAsFloat(Double value);
  virtual Extended GetAsExtended();
  virtual void SetAsExtended(Extended value);
  virtual Currency GetAsCurrency();
  virtual void SetAsCurrency(Currency value);
  virtual TBcd GetAsBCD();
  virtual void SetAsBCD(const TBcd& value);
  virtual Boolean GetAsBoolean();
  virtual void SetAsBoolean(Boolean value);
  virtual TDateTime GetAsDateTime();
  virtual void SetAsDateTime(TDateTime value);
  virtual TSQLTimeStamp GetAsSQLTimeStamp();
  virtual void SetAsSQLTimeStamp(const TSQLTimeStamp& value);
  virtual TSQLTimeStampOffset GetAsSQLTimeStampOffset();
  virtual void SetAsSQLTimeStampOffset(const TSQLTimeStampOffset& value);
  virtual TBytes GetAsBytes();
  virtual void SetAsBytes(const TBytes& value);
  // Null for a null value.
  virtual Variant GetAsVariant();
  // Null and Unassigned clear; anything else goes to SetVarValue.
  void SetAsVariant(const Variant& value);
  Variant GetValue() { return GetAsVariant(); }
  void SetValue(const Variant& value) { SetAsVariant(value); }
  // The value in the old-value, new-value and current-value states of the dataset.
  Variant GetOldValue();
  Variant GetNewValue();
  void SetNewValue(const Variant& value);
  Variant GetCurValue();
  virtual bool GetIsNull();
  // OnGetText, else GetText; the edit text and the display text.
  String GetEditText();
  void SetEditText(const String& value);
  String GetDisplayText();

  // --- properties ---
  TDataSet* GetDataSet() const { return FDataSet; }
  virtual void SetDataSet(TDataSet* value);
  const String& GetFieldName() const { return FFieldName; }
  void SetFieldName(const String& value);
  // The field name, or for a child field the dataset's GetFieldFullName (by default the parent
  // names, "." (or "[i]" in an array) and the field name).
  String GetFullName() const;
  Integer GetFieldNo() const { return FFieldNo; }
  TFieldKind GetFieldKind() const { return FFieldKind; }
  void SetFieldKind(TFieldKind value);
  bool GetCalculated() const { return FFieldKind == fkCalculated; }
  bool GetLookup() const { return FFieldKind == fkLookup; }
  TFieldType GetDataType() const { return FDataType; }
  virtual Integer GetSize() { return FSize; }
  // Checked by CheckTypeSize; the dataset must be closed.
  virtual void SetSize(Integer value);
  // Bytes of the value buffer in the native format.
  virtual Integer GetDataSize() { return 0; }
  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value) { FReadOnly = value; }
  bool GetRequired() const { return FRequired; }
  void SetRequired(bool value) { FRequired = value; }
  bool GetVisible() const { return FVisible; }
  void SetVisible(bool value);
  const String& GetDisplayLabel() const { return FDisplayLabel; }
  void SetDisplayLabel(const String& value);
  // The display label, else the field name.
  String GetDisplayName() const { return FDisplayLabel.empty() ? FFieldName : FDisplayLabel; }
  // The position among the fields of the dataset (or of the parent field).
  Integer GetIndex() const;
  void SetIndex(Integer value);
  // Offset of the value in the calculated-field area of a record buffer (calculated and lookup
  // fields): a byte that is 1 when a value is present, then DataSize bytes.
  Integer GetOffset() const { return FOffset; }
  virtual bool GetCanModify();
  TObjectField* GetParentField() const { return FParentField; }
  void SetParentField(TObjectField* value);
  const String& GetDefaultExpression() const { return FDefaultExpression; }
  void SetDefaultExpression(const String& value) { FDefaultExpression = value; }
  const String& GetCustomConstraint() const { return FCustomConstraint; }
  void SetCustomConstraint(const String& value) { FCustomConstraint = value; }
  const String& GetConstraintErrorMessage() const { return FConstraintErrorMessage; }
  void SetConstraintErrorMessage(const String& value) { FConstraintErrorMessage = value; }
  const String& GetImportedConstraint() const { return FImportedConstraint; }
  void SetImportedConstraint(const String& value) { FImportedConstraint = value; }
  // Where the value comes from, as "TABLE.COLUMN" or "COLUMN"; set by the dataset, shown by tools.
  const String& GetOrigin() const { return FOrigin; }
  void SetOrigin(const String& value) { FOrigin = value; }
  TProviderFlags GetProviderFlags() const { return FProviderFlags; }
  void SetProviderFlags(TProviderFlags value) { FProviderFlags = value; }
  TAutoRefreshFlag GetAutoGenerateValue() const { return FAutoGenerateValue; }
  void SetAutoGenerateValue(TAutoRefreshFlag value) { FAutoGenerateValue = value; }
  // Lookup fields: KeyFields of this dataset are looked up as LookupKeyFields in LookupDataSet,
  // whose LookupResultField gives the value.
  const String& GetKeyFields() const { return FKeyFields; }
  void SetKeyFields(const String& value);
  TDataSet* GetLookupDataSet() const { return FLookupDataSet; }
  void SetLookupDataSet(TDataSet* value);
  const String& GetLookupKeyFields() const { return FLookupKeyFields; }
  void SetLookupKeyFields(const String& value);
  const String& GetLookupResultField() const { return FLookupResultField; }
  void SetLookupResultField(const String& value);

  TFieldNotifyEvent GetOnChange() const { return FOnChange; }
  void SetOnChange(TFieldNotifyEvent handler) { FOnChange = handler; }
  TFieldNotifyEvent GetOnValidate() const { return FOnValidate; }
  void SetOnValidate(TFieldNotifyEvent handler) { FOnValidate = handler; }
  TFieldGetTextEvent GetOnGetText() const { return FOnGetText; }
  void SetOnGetText(TFieldGetTextEvent handler) { FOnGetText = handler; }
  TFieldSetTextEvent GetOnSetText() const { return FOnSetText; }
  void SetOnSetText(TFieldSetTextEvent handler) { FOnSetText = handler; }

protected:
  friend class TDataSet;
  friend class TFields;
  friend class TObjectField;
  friend class TFieldDef;

  void Notification(TComponent* component, TOperation operation) override;
  // Raises SFieldAccessError naming the type the value was asked as.
  [[noreturn]] void AccessError(const String& typeName) const;
  // Raises EConvertError SFieldConvertError for a text that is no value of this field.
  [[noreturn]] void ConvertError(const String& text) const;
  // Raises EDatabaseError SFieldRangeError.
  [[noreturn]] void RangeError(const String& value, const String& min, const String& max) const;
  // Raises SDataSetOpen when the field's dataset is open.
  void CheckInactive();
  // The base accepts only 0 (blob fields any size of 0 or more).
  virtual void CheckTypeSize(Integer value);
  // Called by the dataset's BindFields; lookup fields check their lookup settings.
  virtual void Bind(bool binding);
  // Called after a post or cancel: drops what the field kept of the record.
  virtual void FreeBuffers() {}
  // Runs OnChange.
  virtual void Change();
  // Writes a variant value that is not null.
  virtual void SetVarValue(const Variant& value);
  // The value as text (AsString unless overridden); displayText asks for the text to show.
  virtual void GetText(String& text, bool displayText);
  virtual void SetText(const String& text);
  // "(Name)" from the class name without "T" and "Field"; upper case when not null.
  String GetClassDesc();
  // The value of a lookup field, from the lookup dataset.
  void CalcLookupValue();
  void SetDataType(TFieldType value) { FDataType = value; }
  // Tells an open dataset that the field's presentation changed.
  void PropertyChanged(bool layoutAffected);
  // Raises the error of a field used without a dataset.
  [[noreturn]] void DataSetMissing();
  // The value as the dataset's UTF-8 text in place (TDataSet::GetFieldText); false when it comes
  // through GetData only.
  bool GetTextInPlace(std::string_view& text, bool& isNull);

private:
  void RemoveFromOwnerList();
  TFields* OwnerList() const;
  // GetData without a dataset (raises) or while OnValidate runs: the value being written.
  bool GetValidatingData(void* buffer, bool nativeFormat);

  TDataSet* FDataSet = nullptr;
  TObjectField* FParentField = nullptr;
  String FFieldName;
  String FDisplayLabel;
  Integer FFieldNo = 0;
  Integer FOffset = 0;
  TFieldKind FFieldKind = fkData;
  TFieldType FDataType = ftUnknown;
  Integer FSize = 0;
  bool FReadOnly = false;
  bool FRequired = false;
  bool FVisible = true;
  bool FAutoCreated = false;  // made by the dataset's CreateFields
  bool FValidating = false;
  const void* FValueBuffer = nullptr;  // the value being written, for OnValidate
  bool FValueNative = true;            // ... and whether it is in the native format
  String FDefaultExpression;
  String FCustomConstraint;
  String FConstraintErrorMessage;
  String FImportedConstraint;
  String FOrigin;
  TProviderFlags FProviderFlags{pfInUpdate, pfInWhere};
  TAutoRefreshFlag FAutoGenerateValue = arNone;
  String FKeyFields;
  TDataSet* FLookupDataSet = nullptr;
  String FLookupKeyFields;
  String FLookupResultField;
  TFieldNotifyEvent FOnChange;
  TFieldNotifyEvent FOnValidate;
  TFieldGetTextEvent FOnGetText;
  TFieldSetTextEvent FOnSetText;
};

// The fields of a dataset, or the child fields of an object field. The list frees its fields
// when it is cleared or freed.
class TFields : public TObject {
  PL_CLASS(TFields, TObject)
public:
  explicit TFields(TDataSet* dataSet, TObjectField* parentField = nullptr);
  ~TFields() override;

  // Takes the field in; its name must be set and unique (ignoring ASCII case) in the dataset.
  void Add(TField* field);
  void Remove(TField* field);
  // Frees every field, the last first.
  void Clear();
  // By name, ignoring ASCII case; nullptr when absent.
  TField* FindField(const String& fieldName) const;
  // Raises SDataSetFieldNotFound.
  TField* FieldByName(const String& fieldName) const;
  // The field with that field number, here or among child fields; nullptr when absent.
  TField* FieldByNumber(Integer fieldNo) const;
  void GetFieldNames(TStrings* list) const;
  Integer IndexOf(TField* field) const;

  Integer GetCount() const { return static_cast<Integer>(FList.size()); }
  // Raises SFieldIndexError for a bad index.
  TField* GetFields(Integer index) const {
    if (index < 0 || index >= GetCount()) RaiseIndexError();
    return FList[static_cast<std::size_t>(index)];
  }
  TField* operator[](Integer index) const { return GetFields(index); }
  TDataSet* GetDataSet() const { return FDataSet; }

private:
  friend class TField;
  friend class TObjectField;
  // Tells the dataset that its field list changed (deFieldListChange).
  void Changed();
  // The field, and its child fields, belong to the dataset now (nullptr: to none).
  static void AttachToDataSet(TField* field, TDataSet* dataSet);
  void SetFieldIndex(TField* field, Integer value);
  [[noreturn]] void RaiseIndexError() const;

  TDataSet* FDataSet;
  TObjectField* FParentField;
  std::vector<TField*> FList;
};

// Every field of a dataset, child fields included, under its full name.
class TFieldList : public TObject {
  PL_CLASS(TFieldList, TObject)
public:
  // Rebuilds the list from the dataset's fields.
  void Update(const TFields* fields);
  // By full name, ignoring ASCII case; nullptr when absent.
  TField* Find(const String& name) const;
  Integer GetCount() const { return static_cast<Integer>(FFields.size()); }
  TField* GetFields(Integer index) const;

private:
  void AddFields(const TFields* fields);
  std::vector<TField*> FFields;
  std::vector<String> FNames;
};

// --- field classes ---

class TStringField : public TField {
  PL_CLASS(TStringField, TField)
public:
  explicit TStringField(TComponent* owner);

  String GetAsString() override;
  void SetAsString(const String& value) override;
  String GetAsWideString() override { return GetAsString(); }
  void SetAsWideString(const String& value) override { SetAsString(value); }
  AnsiString GetAsAnsiString() override;
  void SetAsAnsiString(const AnsiString& value) override;
  Integer GetAsInteger() override;
  void SetAsInteger(Integer value) override;
  Int64 GetAsLargeInt() override;
  void SetAsLargeInt(Int64 value) override;
  Double GetAsFloat() override;
  void SetAsFloat(Double value) override;
  Boolean GetAsBoolean() override;
  void SetAsBoolean(Boolean value) override;
  TDateTime GetAsDateTime() override;
  void SetAsDateTime(TDateTime value) override;
  Variant GetAsVariant() override;
  // Size + 1 bytes: the text and its terminating zero.
  Integer GetDataSize() override { return GetSize() + 1; }
  // Fixed-length column (CHAR rather than VARCHAR).
  bool GetFixedChar() const { return FFixedChar; }
  void SetFixedChar(bool value) { FFixedChar = value; }

protected:
  void CheckTypeSize(Integer value) override;
  void SetVarValue(const Variant& value) override;

private:
  // What `make` makes of the value's text, cut at a zero byte: in place where the dataset holds
  // it so, else read into a buffer; R() when null. The buffer is made only when needed, so the
  // in-place read clears no room for it.
  template <class R, class Make> R FromText(Make make);

  bool FFixedChar = false;
};

class TWideStringField : public TStringField {
  PL_CLASS(TWideStringField, TStringField)
public:
  explicit TWideStringField(TComponent* owner);

  String GetAsString() override;
  void SetAsString(const String& value) override;
  AnsiString GetAsAnsiString() override;
  void SetAsAnsiString(const AnsiString& value) override;
  Variant GetAsVariant() override;
  // (Size + 1) UTF-16 code units.
  Integer GetDataSize() override { return (GetSize() + 1) * 2; }
};

class TGuidField : public TStringField {
  PL_CLASS(TGuidField, TStringField)
public:
  explicit TGuidField(TComponent* owner);

  // The null GUID for a null value.
  TGUID GetAsGuid();
  void SetAsGuid(const TGUID& value);

protected:
  void CheckTypeSize(Integer value) override;
};

// The base of the numeric fields.
class TNumericField : public TField {
  PL_CLASS(TNumericField, TField)
public:
  using TField::TField;

protected:
  // SetAsString of the number fields: empty text clears the field, other text is parsed by
  // `parse` (false: no number, the conversion error) and stored by `store`.
  template <class T, class TParse, class TStore>
  void SetNumberText(const String& value, TParse parse, TStore store) {
    if (value.empty()) {
      Clear();
      return;
    }
    T number;
    if (!parse(value, number)) ConvertError(value);
    store(number);
  }
};

// ftInteger and, through its descendants, the narrower integer types. MinValue and MaxValue
// restrict the values that may be written (both 0: the type's range).
class TIntegerField : public TNumericField {
  PL_CLASS(TIntegerField, TNumericField)
public:
  explicit TIntegerField(TComponent* owner);

  String GetAsString() override;
  void SetAsString(const String& value) override;
  Integer GetAsInteger() override;
  void SetAsInteger(Integer value) override;
  Int64 GetAsLargeInt() override;
  void SetAsLargeInt(Int64 value) override;
  Double GetAsFloat() override;
  void SetAsFloat(Double value) override;
  Variant GetAsVariant() override;
  Integer GetDataSize() override;
  Integer GetMinValue() const { return FMinValue; }
  void SetMinValue(Integer value) { FMinValue = value; }
  Integer GetMaxValue() const { return FMaxValue; }
  void SetMaxValue(Integer value) { FMaxValue = value; }

protected:
  void SetVarValue(const Variant& value) override;
  bool GetValue(Integer& value);
  // The range of the type.
  Integer FMinRange = INT32_MIN;
  Integer FMaxRange = INT32_MAX;

private:
  Integer FMinValue = 0;
  Integer FMaxValue = 0;
};

class TSmallintField : public TIntegerField {
  PL_CLASS(TSmallintField, TIntegerField)
public:
  explicit TSmallintField(TComponent* owner);
};

class TWordField : public TIntegerField {
  PL_CLASS(TWordField, TIntegerField)
public:
  explicit TWordField(TComponent* owner);
};

class TShortintField : public TIntegerField {
  PL_CLASS(TShortintField, TIntegerField)
public:
  explicit TShortintField(TComponent* owner);
};

class TByteField : public TIntegerField {
  PL_CLASS(TByteField, TIntegerField)
public:
  explicit TByteField(TComponent* owner);
};

class TAutoIncField : public TIntegerField {
  PL_CLASS(TAutoIncField, TIntegerField)
public:
  explicit TAutoIncField(TComponent* owner);
};

class TLongWordField : public TNumericField {
  PL_CLASS(TLongWordField, TNumericField)
public:
  explicit TLongWordField(TComponent* owner);

  String GetAsString() override;
  void SetAsString(const String& value) override;
  Integer GetAsInteger() override;
  void SetAsInteger(Integer value) override;
  Int64 GetAsLargeInt() override;
  void SetAsLargeInt(Int64 value) override;
  LongWord GetAsLongWord() override;
  void SetAsLongWord(LongWord value) override;
  Double GetAsFloat() override;
  void SetAsFloat(Double value) override;
  Variant GetAsVariant() override;
  Integer GetDataSize() override { return 4; }
  LongWord GetMinValue() const { return FMinValue; }
  void SetMinValue(LongWord value) { FMinValue = value; }
  LongWord GetMaxValue() const { return FMaxValue; }
  void SetMaxValue(LongWord value) { FMaxValue = value; }

protected:
  void SetVarValue(const Variant& value) override;

private:
  bool GetValue(LongWord& value);
  LongWord FMinValue = 0;
  LongWord FMaxValue = 0;
};

class TLargeintField : public TNumericField {
  PL_CLASS(TLargeintField, TNumericField)
public:
  explicit TLargeintField(TComponent* owner);

  String GetAsString() override;
  void SetAsString(const String& value) override;
  Integer GetAsInteger() override;
  void SetAsInteger(Integer value) override;
  Int64 GetAsLargeInt() override;
  void SetAsLargeInt(Int64 value) override;
  Double GetAsFloat() override;
  void SetAsFloat(Double value) override;
  Variant GetAsVariant() override;
  Integer GetDataSize() override { return 8; }
  Int64 GetMinValue() const { return FMinValue; }
  void SetMinValue(Int64 value) { FMinValue = value; }
  Int64 GetMaxValue() const { return FMaxValue; }
  void SetMaxValue(Int64 value) { FMaxValue = value; }

protected:
  void SetVarValue(const Variant& value) override;

private:
  bool GetValue(Int64& value);
  Int64 FMinValue = 0;
  Int64 FMaxValue = 0;
};

// ftFloat (a Double); MinValue and MaxValue restrict the values written unless both are 0.
class TFloatField : public TNumericField {
  PL_CLASS(TFloatField, TNumericField)
public:
  explicit TFloatField(TComponent* owner);

  String GetAsString() override;
  void SetAsString(const String& value) override;
  Integer GetAsInteger() override;
  void SetAsInteger(Integer value) override;
  Int64 GetAsLargeInt() override;
  void SetAsLargeInt(Int64 value) override;
  Single GetAsSingle() override;
  void SetAsSingle(Single value) override;
  Double GetAsFloat() override;
  void SetAsFloat(Double value) override;
  Extended GetAsExtended() override;
  void SetAsExtended(Extended value) override;
  Currency GetAsCurrency() override;
  void SetAsCurrency(Currency value) override;
  Variant GetAsVariant() override;
  Integer GetDataSize() override { return 8; }
  // Significant digits of the text (2..15).
  Integer GetPrecision() const { return FPrecision; }
  void SetPrecision(Integer value);
  bool GetCurrency() const { return FCurrency; }
  void SetCurrency(bool value) { FCurrency = value; }
  Double GetMinValue() const { return FMinValue; }
  void SetMinValue(Double value) { FMinValue = value; }
  Double GetMaxValue() const { return FMaxValue; }
  void SetMaxValue(Double value) { FMaxValue = value; }

protected:
  void SetVarValue(const Variant& value) override;

private:
  bool GetValue(Double& value);
  Integer FPrecision = 15;
  bool FCurrency = false;
  Double FMinValue = 0;
  Double FMaxValue = 0;
};

class TCurrencyField : public TFloatField {
  PL_CLASS(TCurrencyField, TFloatField)
public:
  explicit TCurrencyField(TComponent* owner);
};

class TSingleField : public TNumericField {
  PL_CLASS(TSingleField, TNumericField)
public:
  explicit TSingleField(TComponent* owner);

  String GetAsString() override;
  void SetAsString(const String& value) override;
  Integer GetAsInteger() override;
  void SetAsInteger(Integer value) override;
  Single GetAsSingle() override;
  void SetAsSingle(Single value) override;
  Double GetAsFloat() override;
  void SetAsFloat(Double value) override;
  Extended GetAsExtended() override;
  void SetAsExtended(Extended value) override;
  Variant GetAsVariant() override;
  Integer GetDataSize() override { return 4; }
  Integer GetPrecision() const { return FPrecision; }
  void SetPrecision(Integer value);

protected:
  void SetVarValue(const Variant& value) override;

private:
  bool GetValue(Single& value);
  Integer FPrecision = 7;
};

class TExtendedField : public TNumericField {
  PL_CLASS(TExtendedField, TNumericField)
public:
  explicit TExtendedField(TComponent* owner);

  String GetAsString() override;
  void SetAsString(const String& value) override;
  Integer GetAsInteger() override;
  void SetAsInteger(Integer value) override;
  Double GetAsFloat() override;
  void SetAsFloat(Double value) override;
  Extended GetAsExtended() override;
  void SetAsExtended(Extended value) override;
  Variant GetAsVariant() override;
  Integer GetDataSize() override { return static_cast<Integer>(ExtendedSize); }
  Integer GetPrecision() const { return FPrecision; }
  void SetPrecision(Integer value);

protected:
  void SetVarValue(const Variant& value) override;

private:
  bool GetValue(Extended& value);
  Integer FPrecision = 18;
};

// ftBCD: a Currency value, TBcd in the native format. Size is the scale (0..4); values written
// are rounded to it.
class TBCDField : public TNumericField {
  PL_CLASS(TBCDField, TNumericField)
public:
  explicit TBCDField(TComponent* owner);

  String GetAsString() override;
  void SetAsString(const String& value) override;
  Integer GetAsInteger() override;
  void SetAsInteger(Integer value) override;
  Int64 GetAsLargeInt() override;
  void SetAsLargeInt(Int64 value) override;
  Double GetAsFloat() override;
  void SetAsFloat(Double value) override;
  Currency GetAsCurrency() override;
  void SetAsCurrency(Currency value) override;
  TBcd GetAsBCD() override;
  void SetAsBCD(const TBcd& value) override;
  Variant GetAsVariant() override;
  Integer GetDataSize() override { return static_cast<Integer>(sizeof(TBcd)); }
  Integer GetPrecision() const { return FPrecision; }
  void SetPrecision(Integer value) { FPrecision = value; }
  bool GetCurrency() const { return FCurrency; }
  void SetCurrency(bool value) { FCurrency = value; }
  Currency GetMinValue() const { return FMinValue; }
  void SetMinValue(Currency value) { FMinValue = value; }
  Currency GetMaxValue() const { return FMaxValue; }
  void SetMaxValue(Currency value) { FMaxValue = value; }

protected:
  void CheckTypeSize(Integer value) override;
  void SetVarValue(const Variant& value) override;

private:
  bool GetValue(Currency& value);
  Integer FPrecision = 0;
  bool FCurrency = false;
  Currency FMinValue;
  Currency FMaxValue;
};

// ftFMTBcd: a TBcd of Precision digits with Size decimals. MinValue and MaxValue are decimal
// texts (the format settings' separator); while either is set, values written outside them
// raise the range error.
class TFMTBCDField : public TNumericField {
  PL_CLASS(TFMTBCDField, TNumericField)
public:
  explicit TFMTBCDField(TComponent* owner);

  String GetAsString() override;
  void SetAsString(const String& value) override;
  Integer GetAsInteger() override;
  void SetAsInteger(Integer value) override;
  Int64 GetAsLargeInt() override;
  void SetAsLargeInt(Int64 value) override;
  Double GetAsFloat() override;
  void SetAsFloat(Double value) override;
  Currency GetAsCurrency() override;
  void SetAsCurrency(Currency value) override;
  TBcd GetAsBCD() override;
  void SetAsBCD(const TBcd& value) override;
  Variant GetAsVariant() override;
  Integer GetDataSize() override { return static_cast<Integer>(sizeof(TBcd)); }
  Integer GetPrecision() const { return FPrecision; }
  void SetPrecision(Integer value) { FPrecision = value; }
  const String& GetMinValue() const { return FMinValue; }
  void SetMinValue(const String& value) { FMinValue = value; }
  const String& GetMaxValue() const { return FMaxValue; }
  void SetMaxValue(const String& value) { FMaxValue = value; }

protected:
  void CheckTypeSize(Integer value) override;
  void SetVarValue(const Variant& value) override;

private:
  bool GetValue(TBcd& value);
  Integer FPrecision = 15;
  String FMinValue;
  String FMaxValue;
};

// ftBoolean. DisplayValues is "true text;false text" ("True;False" by default); AsString gives
// that text and reads either part back (or "True"/"False"), ignoring ASCII case.
class TBooleanField : public TField {
  PL_CLASS(TBooleanField, TField)
public:
  explicit TBooleanField(TComponent* owner);

  String GetAsString() override;
  void SetAsString(const String& value) override;
  Boolean GetAsBoolean() override;
  void SetAsBoolean(Boolean value) override;
  Variant GetAsVariant() override;
  Integer GetDataSize() override { return 2; }
  const String& GetDisplayValues() const { return FDisplayValues; }
  void SetDisplayValues(const String& value);

protected:
  void SetVarValue(const Variant& value) override;

private:
  bool GetValue(Boolean& value);
  String FDisplayValues = u"True;False";
  String FTextTrue = u"True";
  String FTextFalse = u"False";
};

// ftDateTime, and through its descendants ftDate and ftTime.
class TDateTimeField : public TField {
  PL_CLASS(TDateTimeField, TField)
public:
  explicit TDateTimeField(TComponent* owner);

  String GetAsString() override;
  void SetAsString(const String& value) override;
  Double GetAsFloat() override;
  void SetAsFloat(Double value) override;
  TDateTime GetAsDateTime() override;
  void SetAsDateTime(TDateTime value) override;
  TSQLTimeStamp GetAsSQLTimeStamp() override;
  void SetAsSQLTimeStamp(const TSQLTimeStamp& value) override;
  Variant GetAsVariant() override;
  Integer GetDataSize() override;

protected:
  void SetVarValue(const Variant& value) override;

private:
  bool GetValue(TDateTime& value);
};

class TDateField : public TDateTimeField {
  PL_CLASS(TDateField, TDateTimeField)
public:
  explicit TDateField(TComponent* owner);
};

class TTimeField : public TDateTimeField {
  PL_CLASS(TTimeField, TDateTimeField)
public:
  explicit TTimeField(TComponent* owner);
};

class TSQLTimeStampField : public TField {
  PL_CLASS(TSQLTimeStampField, TField)
public:
  explicit TSQLTimeStampField(TComponent* owner);

  String GetAsString() override;
  void SetAsString(const String& value) override;
  TDateTime GetAsDateTime() override;
  void SetAsDateTime(TDateTime value) override;
  TSQLTimeStamp GetAsSQLTimeStamp() override;
  void SetAsSQLTimeStamp(const TSQLTimeStamp& value) override;
  Variant GetAsVariant() override;
  Integer GetDataSize() override { return static_cast<Integer>(sizeof(TSQLTimeStamp)); }

protected:
  void SetVarValue(const Variant& value) override;
};

// ftTimeStampOffset: a timestamp with its distance from UTC. A TDateTime written is taken as
// local time, with the local zone's offset at that moment.
class TSQLTimeStampOffsetField : public TField {
  PL_CLASS(TSQLTimeStampOffsetField, TField)
public:
  explicit TSQLTimeStampOffsetField(TComponent* owner);

  String GetAsString() override;
  void SetAsString(const String& value) override;
  TDateTime GetAsDateTime() override;
  void SetAsDateTime(TDateTime value) override;
  TSQLTimeStamp GetAsSQLTimeStamp() override;
  void SetAsSQLTimeStamp(const TSQLTimeStamp& value) override;
  TSQLTimeStampOffset GetAsSQLTimeStampOffset() override;
  void SetAsSQLTimeStampOffset(const TSQLTimeStampOffset& value) override;
  Variant GetAsVariant() override;
  Integer GetDataSize() override { return static_cast<Integer>(sizeof(TSQLTimeStampOffset)); }

protected:
  void SetVarValue(const Variant& value) override;
};

// The base of ftBytes and ftVarBytes. Text is the bytes read as 8-bit (UTF-8) text; the variant
// value is a byte array.
class TBinaryField : public TField {
  PL_CLASS(TBinaryField, TField)
public:
  using TField::TField;

  String GetAsString() override;
  void SetAsString(const String& value) override;
  Variant GetAsVariant() override;

protected:
  void CheckTypeSize(Integer value) override;
  void SetVarValue(const Variant& value) override;
};

// ftBytes: exactly Size bytes; shorter values are padded with zeros, longer ones cut to Size.
class TBytesField : public TBinaryField {
  PL_CLASS(TBytesField, TBinaryField)
public:
  explicit TBytesField(TComponent* owner);

  TBytes GetAsBytes() override;
  void SetAsBytes(const TBytes& value) override;
  Integer GetDataSize() override { return GetSize(); }
};

// ftVarBytes: up to Size bytes behind a Word length; longer values are cut to Size.
class TVarBytesField : public TBinaryField {
  PL_CLASS(TVarBytesField, TBinaryField)
public:
  explicit TVarBytesField(TComponent* owner);

  TBytes GetAsBytes() override;
  void SetAsBytes(const TBytes& value) override;
  Integer GetDataSize() override { return GetSize() + 2; }
};

// ftBlob and the other blob types, read and written through the dataset's blob streams. Text is
// the content as 8-bit (UTF-8) text, for ftWideMemo as UTF-16.
class TBlobField : public TField {
  PL_CLASS(TBlobField, TField)
public:
  explicit TBlobField(TComponent* owner);

  // Another blob field's content, a string list's text, or the inherited copy.
  void Assign(TPersistent* source) override;
  // Empties the content.
  void Clear() override;
  bool IsBlob() const override { return true; }
  // Accepts the blob types.
  void SetFieldType(TFieldType value) override;
  void LoadFromStream(TStream* stream);
  void SaveToStream(TStream* stream);
  void LoadFromFile(const String& fileName);
  void SaveToFile(const String& fileName);

  String GetAsString() override;
  void SetAsString(const String& value) override;
  String GetAsWideString() override { return GetAsString(); }
  void SetAsWideString(const String& value) override { SetAsString(value); }
  AnsiString GetAsAnsiString() override;
  void SetAsAnsiString(const AnsiString& value) override;
  TBytes GetAsBytes() override;
  void SetAsBytes(const TBytes& value) override;
  // The bytes as a byte array.
  Variant GetAsVariant() override;
  // While modified, the content decides (empty is null).
  bool GetIsNull() override;

  TFieldType GetBlobType() const { return GetDataType(); }
  void SetBlobType(TFieldType value) { SetFieldType(value); }
  Integer GetBlobSize();
  // The content was written in this edit.
  bool GetModified() const { return FModified; }
  void SetModified(bool value) { FModified = value; }

protected:
  void CheckTypeSize(Integer value) override;
  void FreeBuffers() override { FModified = false; }
  void SetVarValue(const Variant& value) override;
  // The class description for the display text, the content as edit text.
  void GetText(String& text, bool displayText) override;
  // A stream of the dataset over this field; raises SBlobStreamMissing when it has none.
  TStream* CreateStream(TBlobStreamMode mode);

private:
  bool FModified = false;
};

class TMemoField : public TBlobField {
  PL_CLASS(TMemoField, TBlobField)
public:
  explicit TMemoField(TComponent* owner);
  // The text as a string.
  Variant GetAsVariant() override;
};

class TWideMemoField : public TBlobField {
  PL_CLASS(TWideMemoField, TBlobField)
public:
  explicit TWideMemoField(TComponent* owner);
  Variant GetAsVariant() override;
};

// ftVariant: the value is a Variant.
class TVariantField : public TField {
  PL_CLASS(TVariantField, TField)
public:
  explicit TVariantField(TComponent* owner);

  String GetAsString() override;
  void SetAsString(const String& value) override;
  Integer GetAsInteger() override;
  void SetAsInteger(Integer value) override;
  Int64 GetAsLargeInt() override;
  void SetAsLargeInt(Int64 value) override;
  Double GetAsFloat() override;
  void SetAsFloat(Double value) override;
  Currency GetAsCurrency() override;
  void SetAsCurrency(Currency value) override;
  Boolean GetAsBoolean() override;
  void SetAsBoolean(Boolean value) override;
  TDateTime GetAsDateTime() override;
  void SetAsDateTime(TDateTime value) override;
  Variant GetAsVariant() override;
  Integer GetDataSize() override { return static_cast<Integer>(sizeof(Variant)); }

protected:
  void SetVarValue(const Variant& value) override;
};

// The base of structured fields: their values are child fields.
class TObjectField : public TField {
  PL_CLASS(TObjectField, TField)
  friend class TField;
  friend class TFields;

public:
  explicit TObjectField(TComponent* owner);
  // Frees the child fields.
  ~TObjectField() override;

  // A variant array of the children's values.
  Variant GetAsVariant() override;
  // Null when every child is null.
  bool GetIsNull() override;
  TFields* GetFields() const { return FFields; }
  Integer GetFieldCount() const { return FFields->GetCount(); }
  Variant GetFieldValues(Integer index) { return FFields->GetFields(index)->GetAsVariant(); }
  void SetFieldValues(Integer index, const Variant& value) { FFields->GetFields(index)->SetAsVariant(value); }
  const String& GetObjectType() const { return FObjectType; }
  void SetObjectType(const String& value) { FObjectType = value; }

protected:
  // A variant array assigns one element per child.
  void SetVarValue(const Variant& value) override;
  void CheckTypeSize(Integer value) override;

private:
  TFields* FFields;
  String FObjectType;
};

class TADTField : public TObjectField {
  PL_CLASS(TADTField, TObjectField)
public:
  explicit TADTField(TComponent* owner);
};

// Size is the number of elements.
class TArrayField : public TObjectField {
  PL_CLASS(TArrayField, TObjectField)
public:
  explicit TArrayField(TComponent* owner);
};

// The field of a parent dataset that a nested dataset stands for; the nested dataset joins
// through its SetDataSetField. Freeing the field lets the nested dataset go.
class TDataSetField : public TObjectField {
  PL_CLASS(TDataSetField, TObjectField)
public:
  explicit TDataSetField(TComponent* owner);
  ~TDataSetField() override;

  TDataSet* GetNestedDataSet() const { return FNestedDataSet; }

private:
  friend class TDataSet;
  TDataSet* FNestedDataSet = nullptr;
};

// The parent's full name, "." (or "[i]" in an array) and the field name; the field name alone
// for a field without parent.
String FieldPath(const TField* field);

// The field class the framework gives each field type; nullptr where it has none (ftUnknown,
// ftCursor, ftReference, ftDataSet, ftInterface and the other non-value types, and codes above
// ftSingle).
TClassRef<TField> DefaultFieldClass(TFieldType type);
