// Parameters of SQL statements and stored procedures.
//
// A TParam holds one value as a Variant, with a name, a direction (ParamType), a field type
// (DataType) and a Bound flag. The typed setters store the value as a Variant and set the data
// type that goes with it (AsInteger ftInteger, AsString ftString unless the type is ftFixedChar,
// AsDate ftDate, ...); Value leaves a known data type alone and takes one from the variant's
// type otherwise. The typed getters convert the variant with its rules; a null parameter gives
// 0, False, the empty text or the null record of the type. The accessors are virtual so that the
// component layer's parameter classes can keep values of their own kinds.
//
// TParams is the collection of a statement's parameters, looked up by name ignoring ASCII case.
#pragma once

#include <vector>

#include "PlCollections.h"
#include "PlFields.h"

enum TParamType : Byte { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };
PL_ENUM_INFO(TParamType, ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult)
using TParamTypes = TSet<TParamType, ptResult>;

class TParams;

// Published: DataType, Name, NumericScale, ParamType, Precision, Size (the numbers default 0) and
// Value (stored while Bound).
class TParam : public TCollectionItem {
  PL_CLASS(TParam, TCollectionItem)
  PL_PUBLISHED(TParam)
public:
  explicit TParam(TCollection* collection);
  TParam(TParams* params, TParamType paramType);

  // A parameter: AssignParam; a field: AssignField; a string list: AsMemo; else the inherited
  // assignment.
  void Assign(TPersistent* source) override;
  // The data type, the value (or null), Bound, the name, the sizes, and the direction when
  // this one's is unknown.
  void AssignParam(TParam* param);
  // The field's value and name.
  void AssignField(TField* field);
  // Whether `value` describes the same parameter: name, data type, direction, sizes, Bound and
  // value (of the same variant type; arrays element by element). Form files use it to leave out
  // parameters equal to an ancestor's.
  bool IsEqual(TParam* value);
  // The data type from the field (ftFixedChar/ftFixedWideChar for fixed text, ftString and
  // ftWideString for memos longer than 255), then the value; Null clears. Marks the parameter
  // bound.
  virtual void AssignFieldValue(TField* field, const Variant& value);
  // Makes the value null.
  virtual void Clear();
  // The rest of the stream from its position as the value of a blob type: text for ftMemo,
  // ftFmtMemo and ftOraClob (UTF-8) and ftWideMemo (UTF-16), bytes for the others.
  virtual void LoadFromStream(TStream* stream, TFieldType blobType);
  void LoadFromFile(const String& fileName, TFieldType blobType);
  // AsBlob of `size` bytes copied from `buffer`.
  void SetBlobData(const void* buffer, Integer size);
  String GetDisplayName() override;

  const String& GetName() const { return FName; }
  void SetName(const String& value) { FName = value; }
  virtual TFieldType GetDataType() { return FDataType; }
  // Only the type changes; the value stays as it is.
  virtual void SetDataType(TFieldType value) { FDataType = value; }
  TParamType GetParamType() const { return FParamType; }
  void SetParamType(TParamType value) { FParamType = value; }
  bool GetBound() const { return FBound; }
  void SetBound(bool value) { FBound = value; }
  virtual Integer GetSize() { return FSize; }
  virtual void SetSize(Integer value) { FSize = value; }
  Integer GetPrecision() const { return FPrecision; }
  void SetPrecision(Integer value) { FPrecision = value; }
  Integer GetNumericScale() const { return FNumericScale; }
  void SetNumericScale(Integer value) { FNumericScale = value; }
  // Null or Unassigned.
  virtual bool GetIsNull();

  // The variant itself. Setting it marks the parameter bound unless the value is Unassigned.
  virtual Variant GetAsVariant();
  virtual void SetAsVariant(const Variant& value);
  Variant GetValue() { return GetAsVariant(); }
  void SetValue(const Variant& value) { SetAsVariant(value); }
  virtual String GetAsString();
  virtual void SetAsString(const String& value);
  virtual String GetAsWideString();
  virtual void SetAsWideString(const String& value);
  virtual AnsiString GetAsAnsiString();
  virtual void SetAsAnsiString(const AnsiString& value);
  virtual Integer GetAsInteger();
  virtual void SetAsInteger(Integer value);
  Integer GetAsSmallInt() { return GetAsInteger(); }
  virtual void SetAsSmallInt(Integer value);
  Integer GetAsWord() { return GetAsInteger(); }
  virtual void SetAsWord(Integer value);
  Integer GetAsShortInt() { return GetAsInteger(); }
  virtual void SetAsShortInt(Integer value);
  Integer GetAsByte() { return GetAsInteger(); }
  virtual void SetAsByte(Integer value);
  virtual LongWord GetAsLongWord();
  virtual void SetAsLongWord(LongWord value);
  virtual Int64 GetAsLargeInt();
  virtual void SetAsLargeInt(Int64 value);
  virtual Double GetAsFloat();
  virtual void SetAsFloat(Double value);
  virtual Single GetAsSingle();
  virtual void SetAsSingle(Single value);
  virtual Extended GetAsExtended();
  virtual void SetAsExtended(Extended value);
  virtual Currency GetAsCurrency();
  virtual void SetAsCurrency(Currency value);
  // ftBCD: a Currency value.
  virtual Currency GetAsBCD();
  virtual void SetAsBCD(Currency value);
  virtual TBcd GetAsFMTBCD();
  virtual void SetAsFMTBCD(const TBcd& value);
  virtual Boolean GetAsBoolean();
  virtual void SetAsBoolean(Boolean value);
  virtual TDateTime GetAsDateTime();
  virtual void SetAsDateTime(TDateTime value);
  TDateTime GetAsDate() { return GetAsDateTime(); }
  virtual void SetAsDate(TDateTime value);
  TDateTime GetAsTime() { return GetAsDateTime(); }
  virtual void SetAsTime(TDateTime value);
  virtual TSQLTimeStamp GetAsSQLTimeStamp();
  virtual void SetAsSQLTimeStamp(const TSQLTimeStamp& value);
  virtual TSQLTimeStampOffset GetAsSQLTimeStampOffset();
  virtual void SetAsSQLTimeStampOffset(const TSQLTimeStampOffset& value);
  // A byte array; text gives its UTF-8 bytes.
  virtual TBytes GetAsBytes();
  virtual void SetAsBytes(const TBytes& value);
  TBytes GetAsBlob() { return GetAsBytes(); }
  virtual void SetAsBlob(const TBytes& value);
  String GetAsMemo() { return GetAsString(); }
  virtual void SetAsMemo(const String& value);
  String GetText() { return GetAsString(); }
  // The text as Value.
  virtual void SetText(const String& value);

protected:
  void AssignTo(TPersistent* dest) override;
  // Stores the value with the data type.
  void SetTypedValue(TFieldType dataType, const Variant& value);

private:
  String FName;
  TFieldType FDataType = ftUnknown;
  TParamType FParamType = ptUnknown;
  bool FBound = false;
  Integer FSize = 0;
  Integer FPrecision = 0;
  Integer FNumericScale = 0;
  Variant FData;
};

// The data type a variant's type stands for: ftSmallint, ftInteger, ftSingle, ftFloat, ftBCD
// (currency), ftDateTime, ftWideString (UTF-16 text), ftString (8-bit text), ftBoolean,
// ftShortint, ftByte, ftWord, ftLongWord, ftLargeint, ftTimeStamp, ftTimeStampOffset, ftFMTBcd,
// ftBlob (a byte array); ftUnknown for any other.
TFieldType VarTypeToDataType(TVarType varType);

class TParams : public TCollection {
  PL_CLASS(TParams, TCollection)
public:
  explicit TParams(TPersistent* owner = nullptr);
  // Parameters of a class derived from TParam.
  TParams(TPersistent* owner, TClassRef<TCollectionItem> itemClass);

  // Assigns every parameter of `value` to the parameter of the same name here, if any.
  void AssignValues(TParams* value);
  // Moves the parameter into this collection / out of it (without freeing it).
  void AddParam(TParam* value);
  void RemoveParam(TParam* value);
  TParam* CreateParam(TFieldType fieldType, const String& paramName, TParamType paramType);
  // By name, ignoring ASCII case; nullptr when absent. ParamByName raises SParameterNotFound.
  TParam* FindParam(const String& value) const;
  TParam* ParamByName(const String& value) const;
  // The parameters named in a ";" list (SParameterNotFound for a name that is none).
  void GetParamList(std::vector<TParam*>& list, const String& paramNames) const;
  // As many parameters, pairwise equal (TParam::IsEqual) in the same order.
  bool IsEqual(TParams* value);

  TParam* GetItems(Integer index) const { return static_cast<TParam*>(TCollection::GetItems(index)); }
  TParam* operator[](Integer index) const { return GetItems(index); }
  // The value of one parameter, or a variant array for several names separated by ";".
  Variant GetParamValues(const String& paramNames) const;
  void SetParamValues(const String& paramNames, const Variant& value);
  TPersistent* GetOwner() override { return FOwner; }

private:
  TPersistent* FOwner;
};
