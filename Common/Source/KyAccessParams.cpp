// Parameters: single values and DML arrays, their row accessor, and the parameter collection.
#include <algorithm>

#include "KyAccess.h"
#include "PlDateFormat.h"
#include "PlStreams.h"
#include "PlVarArrays.h"
#include "PlVarCustom.h"

namespace {

// Gives a parameter either one value or an array of rows for array DML. A single plain value lives
// in the inherited TParam and a single blob in FParamObject; with more than one row, values and
// object references live in FDataArr. Single-value getters refuse an array, while setters shrink
// it to one value first. TKyParamValue reads and writes one row and falls back to the parameter
// when there is no array. Objects are reference counted, and the data type decides whether they
// are released, so they must go before the type or row count changes.
bool IsDateTimeType(TFieldType type) { return type == ftDate || type == ftTime || type == ftDateTime; }

// Expects one of the three types that IsDateTimeType accepts; anything but ftDate and ftTime is
// written as date and time.
String DateTimeText(TFieldType type, TDateTime value) {
  if (type == ftDate) return DateToStr(value);
  if (type == ftTime) return TimeToStr(value);
  return DateTimeToStr(value);
}

// An array of bytes is one binary value. SetAsVariant needs this test to tell it from an array
// whose elements are rows.
bool IsByteArray(const Variant& value) { return value.VType() == (varArray | varByte); }

// A row's shared object, nil for a row that holds none.
TSharedObject* RowObject(const Variant& row) {
  return row.VType() == varByRef ? TSharedObject::FromVariant(row) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TKyParam

void TKyParam::DeclarePublished(TPublishedOf<TKyParam>& p) {
  // The stored functions decide what goes to the stream; see IsValueStored for the value.
  p.Prop(u"DataType", &TKyParam::GetDataType, &TKyParam::SetDataType).Stored(&TKyParam::IsDataTypeStored);
  p.Prop(u"ParamType", &TKyParam::GetParamType, &TKyParam::SetParamType);
  p.Prop(u"Size", &TKyParam::GetSize, &TKyParam::SetSize).Default(0);
  p.Prop(u"Value", &TKyParam::GetAsVariant, &TKyParam::SetAsVariant).Stored(&TKyParam::IsValueStored);
}

// FDataArr starts with one row although a single value does not live there; ResetValue restores
// the same state.
TKyParam::TKyParam(TCollection* collection) : TParam(collection), FDataArr(1) { SetBound(BoundParams); }

TKyParam::~TKyParam() {
  // Covers the single object; the next line covers the row objects and does nothing when there is
  // no array.
  FreeObject();
  FreeValues(0);
  delete FParamValue;
}

bool TKyParam::IsSharedObjectDataType(TFieldType dataType) { return IsBlobDataType(dataType); }

TFieldType TKyParam::GetVarType(TVarType varType) {
  // A byte array gets no type of its own here and is reported as ftUnknown.
  return varType == (varArray | varByte) ? ftUnknown : VarTypeToDataType(varType);
}

TKyParamValueClass TKyParam::GetParamValueClass() { return TKyParamValueClass::Of<TKyParamValue>(); }

TKyParams* TKyParam::GetKyCollection() { return dynamic_cast<TKyParams*>(GetCollection()); }

// Row arrays are not streamed, nor is a value that was never bound.
bool TKyParam::IsValueStored() { return GetBound() && !VarIsArray(GetAsVariant()); }

void TKyParam::SetDataType(TFieldType value) {
  const TFieldType old = GetDataType();
  if (value == old) return;
  if (FValueCount > 1) {
    // Raises before anything is released, so a type refused for arrays leaves the rows and the old
    // type intact.
    CheckArrayType(value);
    // Row objects make no sense under the new type, so these rows become Empty. Rows with plain
    // values are kept.
    if (IsSharedObjectDataType(old)) FreeValues(0);
  }
  if (IsSharedObjectDataType(old)) FreeObject();
  TParam::SetDataType(value);
  FSubDataType = 0;
  // Just the single value gets its object at once. Array rows get theirs on first use, in
  // AllocValueObject.
  if (IsSharedObjectDataType(value) && FValueCount == 1) FParamObject = CreateObject();
}

// The caller receives the reference that comes with creation and must keep or release it. Null for
// types that carry no object.
TSharedObject* TKyParam::CreateObject() {
  if (!IsSharedObjectDataType(GetDataType())) return nullptr;
  return new TBlob(NeedBlobUnicode());
}

void TKyParam::FreeObject() {
  if (!FParamObject) return;
  FParamObject->Release();
  FParamObject = nullptr;
}

// Releases row objects from fromIndex on. It tests the current type and row count, so call it
// before changing either; afterwards it would return early and the references would leak.
void TKyParam::FreeValues(Integer fromIndex) {
  if (!IsSharedObject() || FValueCount <= 1 || fromIndex >= FValueCount) return;
  for (auto i = static_cast<std::size_t>(std::max(fromIndex, 0)); i < FDataArr.size(); ++i) {
    if (TSharedObject* object = RowObject(FDataArr[i])) object->Release();
    // Emptied so that a second pass finds no pointer that was already released.
    FDataArr[i] = Unassigned();
  }
}

void TKyParam::CheckArrayType(TFieldType dataType) {
  TKyParams* params = GetKyCollection();
  PL_ASSERT_MSG(params, "DML array parameter without collection");
  TCustomKyConnection* connection = params->GetConnection();
  // Without a connection there is no one to ask, so any type is accepted at this point.
  if (!connection) return;
  const Word internalType = connection->GetFieldTypeMapClass().GetDataType(dataType, 0);
  // A command object is created just to answer the question and is freed on return, also when the
  // exception is raised.
  std::unique_ptr<TNxCommand> command(connection->GetICommandClass()->Create());
  if (!command->IsAllowedArrayType(internalType)) throw Exception(SInvalidDmlArrayType);
}

// Values below 1 count as 1. Growing keeps row 0 and adds Empty rows; going back to 1 keeps row 0
// as the single value.
void TKyParam::SetValueCount(Integer value) {
  value = std::max(value, 1);
  if (value == FValueCount) return;
  const auto rows = static_cast<std::size_t>(value);
  if (value > 1) {
    CheckArrayType(GetDataType());
    if (FValueCount == 1) {
      // Read before the storage changes, because the single value sits in the inherited parameter
      // and not in FDataArr. A plain 5 grown to three rows gives 5, Empty, Empty.
      const Variant kept = TParam::GetAsVariant();
      FDataArr.resize(rows);
      FreeObject();
      FValueCount = value;
      FDataArr[0] = kept;
    } else {
      // Must precede the resize, which would drop the pointers unreleased. From 5 rows to 3 it
      // releases rows 3 and 4; when growing it does nothing.
      FreeValues(value);
      FDataArr.resize(rows);
      FValueCount = value;
    }
    return;
  }
  // Back to one value: row 0's object is held across the release of the rows, so that the
  // single value keeps it.
  const Variant kept = FDataArr[0];
  TSharedObject* object = IsSharedObject() ? RowObject(kept) : nullptr;
  // For an object held by the row alone the count goes from 1 to 2 here, to 1 after FreeValues, to
  // 2 in SetParamObject and back to 1 after the last Release.
  if (object) object->AddRef();
  FreeValues(0);
  FDataArr.assign(1, Unassigned());
  // Set before the value is stored: SetAsVariant calls SetValueCount(1), which now returns at once
  // instead of entering this branch again.
  FValueCount = 1;
  if (object) {
    SetParamObject(object);
    object->Release();
  } else {
    SetAsVariant(kept);
  }
}

void TKyParam::CheckIndex(Integer index) {
  // A parameter without an array accepts index 0 alone.
  if (index < 0 || index >= FValueCount) throw ERangeError(SInvalidIndex);
}

void TKyParam::CheckGetValue() {
  // Reading an array as one value is an error, since no row could be chosen for the caller.
  if (FValueCount > 1) throw Exception(SCannotGetSingleValue);
}

void TKyParam::CheckSetValue() {
  // Writing, unlike reading, is allowed on an array: it gives up the rows and leaves one value.
  if (FValueCount > 1) SetValueCount(1);
}

// Hands out one accessor that is reused. After GetParamValue(0) and GetParamValue(1) both pointers
// are the same object and address row 1, so finish with a row before asking for the next.
// ResetValue deletes the accessor.
TKyParamValue* TKyParam::GetParamValue(Integer index) {
  CheckIndex(index);
  if (!FParamValue) FParamValue = GetParamValueClass().Create(this);
  FParamValue->SetIndex(index);
  return FParamValue;
}

TSharedObject* TKyParam::GetParamObject() {
  if (!FParamObject && IsSharedObject()) {
    // Stored before SetAsVariant below, which comes back here through ParamBlob and would
    // otherwise recurse without end. An inherited value present before the object existed is moved
    // into the new blob.
    FParamObject = CreateObject();
    const Variant value = TParam::GetAsVariant();
    if (FParamObject && IsBlob() && !VarIsEmpty(value) && !VarIsNull(value)) SetAsVariant(value);
  }
  return FParamObject;
}

void TKyParam::SetParamObject(TSharedObject* value) {
  // Without this test FreeObject could destroy the very object that is about to be stored.
  if (value == FParamObject) return;
  FreeObject();
  if (!value) return;
  // The parameter takes its own reference; the caller keeps and later releases its own.
  value->AddRef();
  FParamObject = value;
  TParam::SetAsVariant(String(u"Object"));
}

// Creates the blob on first use, so callers may use the result without a null test. Call it just
// for blob types.
TBlob* TKyParam::ParamBlob() {
  auto* blob = dynamic_cast<TBlob*>(GetParamObject());
  PL_ASSERT_MSG(blob, "blob parameter without blob");
  return blob;
}

namespace {

// Runs a framework setter as a single value; a shared object that the new type no longer
// carries is released.
template <class F> void SetScalar(TKyParam* param, F setter) {
  // Runs first because rows can be released properly just while the old type is still set.
  param->CheckSetValue();
  const bool wasShared = param->IsSharedObject();
  setter();
  if (wasShared && !param->IsSharedObject()) param->FreeObject();
}

}  // namespace

String TKyParam::GetAsString() { return GetAsWideString(); }

void TKyParam::SetAsString(const String& value) {
  const TFieldType type = GetDataType();
  // For ANSI types, or for all types when the global switch is on, the text travels as UTF-8 bytes
  // tagged with that code page, so nothing is lost: "é" becomes the two bytes C3 A9.
  if (type == ftString || type == ftFixedChar || ParamStringAsAnsiString) {
    SetAsAnsiString(AnsiString(value.ToUtf8(), CP_UTF8));
  } else {
    SetAsWideString(value);
  }
}

AnsiString TKyParam::GetAsAnsiString() { return AnsiString(GetAsWideString().ToUtf8(), CP_UTF8); }

void TKyParam::SetAsAnsiString(const AnsiString& value) {
  CheckSetValue();
  const TFieldType type = GetDataType();
  if (IsBlob()) {
    ParamBlob()->SetAsAnsiString(value);
    SetBound(true);
  } else if (type == ftWideString || type == ftFixedWideChar) {
    // Wide types keep wide text, even when SetAsString came here because of the global switch.
    SetAsWideString(String(value));
  } else {
    SetScalar(this, [&] { TParam::SetAsAnsiString(value); });
  }
}

String TKyParam::GetAsWideString() {
  CheckGetValue();
  // Tested before the conversions, so a null value gives an empty string instead of a converted
  // zero date.
  if (GetIsNull()) return String();
  if (IsBlob()) return ParamBlob()->GetAsWideString();
  if (IsDateTimeType(GetDataType())) return DateTimeText(GetDataType(), TParam::GetAsDateTime());
  return TParam::GetAsString();
}

void TKyParam::SetAsWideString(const String& value) {
  CheckSetValue();
  if (IsBlob()) {
    ParamBlob()->SetAsWideString(value);
    SetBound(true);
    return;
  }
  // Keeps the fixed-width kind while moving to wide text. The base setter is enough, as neither
  // type owns an object.
  if (GetDataType() == ftFixedChar) TParam::SetDataType(ftFixedWideChar);
  SetScalar(this, [&] { TParam::SetAsWideString(value); });
}

TBytes TKyParam::GetAsBytes() {
  CheckGetValue();
  if (GetIsNull()) return TBytes();
  if (IsBlob()) return ParamBlob()->GetAsBytes();
  return TParam::GetAsBytes();
}

void TKyParam::SetAsBytes(const TBytes& value) {
  CheckSetValue();
  if (IsBlob()) {
    ParamBlob()->SetAsBytes(value);
    SetBound(true);
    return;
  }
  SetScalar(this, [&] { TParam::SetAsBytes(value); });
}

// The numeric and date getters share this pattern: refuse an array, then leave the conversion to
// the framework.
Integer TKyParam::GetAsInteger() {
  CheckGetValue();
  return TParam::GetAsInteger();
}
// Through SetScalar, as the setters below: a parameter with 10 rows is left with a single value,
// and a blob that the new type does not carry is released.
void TKyParam::SetAsInteger(Integer value) { SetScalar(this, [&] { TParam::SetAsInteger(value); }); }
void TKyParam::SetAsSmallInt(Integer value) { SetScalar(this, [&] { TParam::SetAsSmallInt(value); }); }
void TKyParam::SetAsWord(Integer value) { SetScalar(this, [&] { TParam::SetAsWord(value); }); }
void TKyParam::SetAsShortInt(Integer value) { SetScalar(this, [&] { TParam::SetAsShortInt(value); }); }
void TKyParam::SetAsByte(Integer value) { SetScalar(this, [&] { TParam::SetAsByte(value); }); }
void TKyParam::SetAsLongWord(LongWord value) { SetScalar(this, [&] { TParam::SetAsLongWord(value); }); }

Double TKyParam::GetAsFloat() {
  CheckGetValue();
  return TParam::GetAsFloat();
}
void TKyParam::SetAsFloat(Double value) { SetScalar(this, [&] { TParam::SetAsFloat(value); }); }
void TKyParam::SetAsSingle(Single value) { SetScalar(this, [&] { TParam::SetAsSingle(value); }); }

Int64 TKyParam::GetAsLargeInt() {
  CheckGetValue();
  return TParam::GetAsLargeInt();
}
void TKyParam::SetAsLargeInt(Int64 value) { SetScalar(this, [&] { TParam::SetAsLargeInt(value); }); }
void TKyParam::SetAsCurrency(Currency value) { SetScalar(this, [&] { TParam::SetAsCurrency(value); }); }
void TKyParam::SetAsBCD(Currency value) { SetScalar(this, [&] { TParam::SetAsBCD(value); }); }
void TKyParam::SetAsFMTBCD(const TBcd& value) { SetScalar(this, [&] { TParam::SetAsFMTBCD(value); }); }
void TKyParam::SetAsBoolean(Boolean value) { SetScalar(this, [&] { TParam::SetAsBoolean(value); }); }
void TKyParam::SetAsDateTime(TDateTime value) { SetScalar(this, [&] { TParam::SetAsDateTime(value); }); }
void TKyParam::SetAsDate(TDateTime value) { SetScalar(this, [&] { TParam::SetAsDate(value); }); }
void TKyParam::SetAsTime(TDateTime value) { SetScalar(this, [&] { TParam::SetAsTime(value); }); }

TSQLTimeStamp TKyParam::GetAsSQLTimeStamp() {
  CheckGetValue();
  return TParam::GetAsSQLTimeStamp();
}
void TKyParam::SetAsSQLTimeStamp(const TSQLTimeStamp& value) {
  SetScalar(this, [&] { TParam::SetAsSQLTimeStamp(value); });
}
void TKyParam::SetAsSQLTimeStampOffset(const TSQLTimeStampOffset& value) {
  SetScalar(this, [&] { TParam::SetAsSQLTimeStampOffset(value); });
}

void TKyParam::SetAsBlob(const TBytes& value) {
  CheckSetValue();
  // The type comes first, since setting it creates the blob that the next line fills.
  SetDataType(ftBlob);
  ParamBlob()->SetAsBytes(value);
  SetBound(true);
}

void TKyParam::SetAsMemo(const String& value) {
  CheckSetValue();
  SetDataType(ftMemo);
  ParamBlob()->SetAsWideString(value);
  SetBound(true);
}

TBlob* TKyParam::GetAsBlobRef() {
  CheckGetValue();
  // A getter that can change the parameter: an untyped one becomes a blob. With a type that is no
  // blob the result is null.
  if (GetDataType() == ftUnknown) SetDataType(ftBlob);
  return IsBlob() ? dynamic_cast<TBlob*>(GetParamObject()) : nullptr;
}

void TKyParam::SetAsBlobRef(TBlob* value) { SetObjectRef(ftBlob, value); }

TBlob* TKyParam::GetAsMemoRef() {
  CheckGetValue();
  if (GetDataType() == ftUnknown) SetDataType(ftMemo);
  return IsBlob() ? dynamic_cast<TBlob*>(GetParamObject()) : nullptr;
}

// The blob decides the type: ftWideMemo if it holds Unicode, ftMemo otherwise and for null.
void TKyParam::SetAsMemoRef(TBlob* value) { SetObjectRef(value && value->GetIsUnicode() ? ftWideMemo : ftMemo, value); }

TNxCursor* TKyParam::GetAsCursor() {
  CheckGetValue();
  if (GetDataType() == ftUnknown) SetDataType(ftCursor);
  return GetDataType() == ftCursor ? dynamic_cast<TNxCursor*>(GetParamObject()) : nullptr;
}

void TKyParam::SetAsCursor(TNxCursor* value) { SetObjectRef(ftCursor, value); }

void TKyParam::SetObjectRef(TFieldType dataType, TSharedObject* value) {
  // Releases the rows under the old type before the type is replaced.
  CheckSetValue();
  // The base setter skips the override, which would create a fresh object that SetParamObject
  // would discard at once.
  TParam::SetDataType(dataType);
  SetParamObject(value);
}

Variant TKyParam::GetAsVariant() {
  if (FValueCount > 1) return VarArrayOf(FDataArr);
  if (IsBlob()) {
    TBlob* blob = ParamBlob();
    // A blob is returned as text, or Null when it is null; use GetAsBytes to get binary content
    // unchanged.
    return blob->IsNull() ? Null() : Variant(blob->GetAsWideString());
  }
  return TParam::GetAsVariant();
}

void TKyParam::SetAsVariant(const Variant& value) {
  // One value, a byte array included, ends any row array. In a blob parameter Empty and Null clear
  // the blob, bytes are stored as bytes and anything else as text.
  if (!VarIsArray(value) || IsByteArray(value)) {
    SetValueCount(1);
    if (IsBlob()) {
      TBlob* blob = ParamBlob();
      if (VarIsEmpty(value) || VarIsNull(value)) {
        blob->Clear();
      } else if (IsByteArray(value)) {
        blob->Clear();
        blob->SetAsBytes(VarArrayToBytes(value));
      } else {
        blob->SetAsWideString(VarToStr(value));
      }
    } else {
      TParam::SetAsVariant(value);
    }
  } else if ((value.VType() & varByRef) != 0 && value.ArrayData() && value.ArrayData()->Data() == FDataArr.data()) {
    // The value is a reference to this parameter's own rows. Copying would resize and overwrite
    // the very storage being read, so nothing is done.
    PL_ASSERT(value.VType() == (varByRef | varArray | varVariant));
    return;
  } else {
    const Integer low = VarArrayLowBound(value, 1);
    const Integer high = VarArrayHighBound(value, 1);
    // The bounds need not start at 0: an array from 5 to 7 gives 3 rows, and the loop below maps
    // element 5 to row 0.
    SetValueCount(high - low + 1);
    if ((value.VType() & varTypeMask) == varVariant) {
      // Elements of a Variant array carry their own types, so the first one that is neither Empty
      // nor Null sets the type later, in TKyParamValue::SetAsVariant.
      SetDataType(ftUnknown);
    } else {
      TFieldType type = ftUnknown;
      // Stops at the first element that yields a type. If none does, the type stays ftUnknown.
      for (Integer i = low; i <= high && type == ftUnknown; ++i) {
        const Variant element = VarArrayGet(value, {i});
        if (!VarIsEmpty(element) && !VarIsNull(element)) type = GetVarType(element.VType());
      }
      SetDataType(type);
    }
    for (Integer i = low; i <= high; ++i) GetParamValue(i - low)->SetAsVariant(VarArrayGet(value, {i}));
  }
  SetBound(true);
}

void TKyParam::SetText(const String& value) {
  if (IsBlob()) {
    ParamBlob()->SetAsWideString(value);
    return;
  }
  TParam::SetText(value);
}

bool TKyParam::GetIsNull() {
  // An array as a whole is never null; ask the single rows through GetParamValue.
  if (FValueCount > 1) return false;
  if (IsBlob()) return ParamBlob()->IsNull();
  return TParam::GetIsNull();
}

void TKyParam::SetIsNull(bool value) {
  if (FValueCount > 1) {
    if (value) SetValueCount(1);
    return;
  }
  // False means "not null", for which an empty string is stored.
  SetAsVariant(value ? Null() : Variant(String()));
}

void TKyParam::Clear() {
  // The row array is given up first; the data type stays as it is.
  SetValueCount(1);
  if (IsBlob()) {
    ParamBlob()->Clear();
  } else {
    TParam::Clear();
  }
}

void TKyParam::ResetValue() {
  // The objects go while the type and the row count still tell which there are.
  if (FValueCount > 1) FreeValues(0);
  // The single object. FreeValues above deals with rows alone, so both calls are needed.
  FreeObject();
  delete FParamValue;
  FParamValue = nullptr;
  // One Empty row; a single Empty row is kept as it is.
  if (FDataArr.size() != 1 || !VarIsEmpty(FDataArr.front())) FDataArr.assign(1, Variant());
  FValueCount = 1;
  TParam::Clear();
  SetBound(BoundParams);
}

// ResetValue has to come first: it needs the old type to find the objects. After it the base
// setter is enough to clear the type, as there is nothing left to release or check.
void TKyParam::ResetToNew() {
  ResetValue();
  TParam::SetDataType(ftUnknown);
  FSubDataType = 0;
  FNational = false;
  FEncryptor = TEncryptionMethod();
  TParam::SetSize(0);
  SetPrecision(0);
  SetNumericScale(0);
}

void TKyParam::LoadFromStream(TStream* stream, TFieldType blobType) {
  switch (blobType) {
    // The accepted types; others are refused before the current value is touched.
    case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo: case ftOraBlob: case ftOraClob: case ftWideMemo: break;
    default: throw Exception(SDataTypeNotSupported);
  }
  CheckSetValue();
  SetDataType(blobType);
  // Loads from the start wherever the stream stands. Assign relies on this, as its memory stream
  // has just been written to.
  stream->SetPosition(0);
  auto* blob = dynamic_cast<TBlob*>(GetParamObject());
  PL_ASSERT_MSG(blob, "Data type is not supported");
  blob->LoadFromStream(stream);
  SetBound(true);
}

void TKyParam::SetBlobData(const char* buffer) {
  CheckSetValue();
  // Makes this a blob first, so that SetAsAnsiString takes its blob branch.
  SetDataType(ftBlob);
  SetAsAnsiString(AnsiString(std::string(buffer), CP_UTF8));
}

void TKyParam::AssignField(TField* field) {
  if (!field) return;
  AssignFieldValue(field, field->GetAsVariant());
  auto* dataSet = dynamic_cast<TCustomKyDataSet*>(field->GetDataSet());
  // For a dataset of this library the name is normalised under that dataset's quoting option; for
  // other datasets the field name is taken as it is.
  SetName(dataSet ? dataSet->GetSQLInfo()->NormalizeName(field->GetFieldName(), dataSet->GetOptions()->GetQuoteNames(), false)
                  : field->GetFieldName());
}

void TKyParam::AssignParam(TParam* source) {
  if (!source) return;
  // The type is set before the value, so that the value is converted to the source's type, and a
  // blob has its object ready.
  SetDataType(source->GetDataType());
  if (source->GetIsNull()) {
    Clear();
  } else {
    SetAsVariant(source->GetAsVariant());
  }
  SetName(source->GetName());
  // A direction that is already set wins over the source's.
  if (GetParamType() == ptUnknown) SetParamType(source->GetParamType());
}

void TKyParam::Assign(TPersistent* source) {
  if (auto* param = dynamic_cast<TKyParam*>(source)) {
    // A source array of objects is treated apart, because reading it as a Variant array would not
    // share the objects.
    const bool objectRows = param->FValueCount > 1 && param->IsSharedObject();
    if (objectRows) {
      // The rows' objects are shared below; their values are not copied as text.
      SetValueCount(1);
      SetDataType(param->GetDataType());
      SetName(param->GetName());
      if (GetParamType() == ptUnknown) SetParamType(param->GetParamType());
    } else {
      AssignParam(param);
    }
    // In the object case this makes the empty rows that the loop below fills.
    SetValueCount(param->FValueCount);
    // Rows keep the source's type even where their values would suggest another.
    if (param->FValueCount > 1) TParam::SetDataType(param->GetDataType());
    SetSize(param->GetSize());
    SetPrecision(param->GetPrecision());
    if (FValueCount == 1) {
      // Both parameters now hold the same object, so a later change of the blob's content through
      // one is seen through the other.
      SetParamObject(param->FParamObject);
    } else if (objectRows) {
      for (Integer i = 0; i < FValueCount; ++i) {
        TSharedObject* object = RowObject(param->FDataArr[static_cast<std::size_t>(i)]);
        if (object) {
          GetParamValue(i)->SetValueObject(object);
        } else {
          // A source row without an object must still overwrite what the target row may hold.
          GetParamValue(i)->SetIsNull(true);
        }
      }
    }
    SetNational(param->FNational);
    FEncryptor = param->FEncryptor;
  } else if (auto* other = dynamic_cast<TParam*>(source)) {
    AssignParam(other);
  } else if (auto* field = dynamic_cast<TField*>(source)) {
    AssignField(field);
  } else if (auto* strings = dynamic_cast<TStrings*>(source)) {
    // A string list arrives as one memo text, not as rows.
    SetAsMemo(strings->GetText());
  } else if (auto* persist = dynamic_cast<IStreamPersist*>(source)) {
    const TFieldType type = GetDataType();
    // The three binary types are kept, and LoadFromStream accepts each of them; any other type
    // becomes ftBlob.
    if (type != ftBlob && type != ftGraphic && type != ftOraBlob) SetDataType(ftBlob);
    TMemoryStream stream;
    persist->SaveToStream(&stream);
    LoadFromStream(&stream, GetDataType());
  } else {
    TPersistent::Assign(source);
  }
}

void TKyParam::AssignTo(TPersistent* dest) {
  if (auto* field = dynamic_cast<TField*>(dest)) {
    field->SetAsVariant(GetAsVariant());
    return;
  }
  TParam::AssignTo(dest);
}

void TKyParam::DefineProperties(TFiler* filer) {
  TParam::DefineProperties(filer);
  // Types numbered 52 and up are written as a plain integer. Reading goes through SetDataType, so
  // a blob type also gets its object.
  filer->DefineProperty(u"ExtDataType", TReaderProc::Bind(this, &TKyParam::ReadExtDataType),
                        TWriterProc::Bind(this, &TKyParam::WriteExtDataType), GetDataType() >= 52);
}

void TKyParam::ReadExtDataType(TReader* reader) { SetDataType(static_cast<TFieldType>(reader->ReadInteger())); }
void TKyParam::WriteExtDataType(TWriter* writer) { writer->WriteInteger(GetDataType()); }

// ---------------------------------------------------------------------------------------------
// TKyParamValue

void TKyParamValue::CheckDataType(TFieldType dataType, std::initializer_list<TFieldType> alternatives) {
  // The rows share one data type, so a setter may not change a type that is already set.
  // SetAsInteger works on ftInteger, ftLargeint and ftLongWord, raises on ftSmallint, and turns
  // ftUnknown into ftInteger.
  const TFieldType type = FParam->GetDataType();
  if (type == dataType || std::find(alternatives.begin(), alternatives.end(), type) != alternatives.end()) return;
  if (type != ftUnknown) throw Exception(SParameterTypeDiffers);
  FParam->SetDataType(dataType);
}

namespace {
constexpr std::initializer_list<TFieldType> kNoAlternative{};
}

void TKyParamValue::CheckBlobDataType(TFieldType dataType) {
  // Any blob type passes, so SetAsMemo on an ftBlob parameter keeps ftBlob.
  if (!FParam->IsBlobDataType(FParam->GetDataType())) CheckDataType(dataType, kNoAlternative);
}

void TKyParamValue::SetAsSmallInt(Integer value) {
  CheckDataType(ftSmallint, {ftWord, ftInteger, ftLargeint, ftLongWord});
  // Receives the row's value and, as a lambda, the call that sets the parameter itself.
  Put(value, [&] { FParam->SetAsSmallInt(value); });
}

Integer TKyParamValue::GetAsInteger() {
  if (!IsArray()) return FParam->GetAsInteger();
  // A null row reads as zero in the numeric getters and as False in GetAsBoolean, so ask GetIsNull
  // where the difference counts.
  return GetIsNull() ? 0 : Row().AsInteger();
}

void TKyParamValue::SetAsInteger(Integer value) {
  CheckDataType(ftInteger, {ftLargeint, ftLongWord});
  Put(value, [&] { FParam->SetAsInteger(value); });
}

void TKyParamValue::SetAsWord(Integer value) {
  CheckDataType(ftWord, {ftSmallint, ftInteger, ftLargeint, ftLongWord});
  Put(value, [&] { FParam->SetAsWord(value); });
}

Int64 TKyParamValue::GetAsLargeInt() {
  if (!IsArray()) return FParam->GetAsLargeInt();
  return GetIsNull() ? 0 : Row().AsInt64();
}

void TKyParamValue::SetAsLargeInt(Int64 value) {
  CheckDataType(ftLargeint, {ftLongWord});
  Put(value, [&] { FParam->SetAsLargeInt(value); });
}

LongWord TKyParamValue::GetAsLongWord() {
  if (!IsArray()) return FParam->GetAsLongWord();
  return GetIsNull() ? 0 : Row().AsLongWord();
}

void TKyParamValue::SetAsLongWord(LongWord value) {
  CheckDataType(ftLongWord, {ftLargeint});
  Put(value, [&] { FParam->SetAsLongWord(value); });
}

void TKyParamValue::SetAsShortInt(Integer value) {
  CheckDataType(ftShortint, {ftByte, ftWord, ftInteger, ftLargeint, ftLongWord});
  Put(value, [&] { FParam->SetAsShortInt(value); });
}

void TKyParamValue::SetAsByte(Integer value) {
  CheckDataType(ftByte, {ftShortint, ftWord, ftInteger, ftLargeint, ftLongWord});
  Put(value, [&] { FParam->SetAsByte(value); });
}

String TKyParamValue::GetAsString() { return GetAsWideString(); }

void TKyParamValue::SetAsString(const String& value) {
  // Accepts the four text types, unlike the ANSI and wide setters, which each accept their own
  // two. Blobs skip the check.
  if (!FParam->IsBlob()) CheckDataType(ftString, {ftFixedChar, ftWideString, ftFixedWideChar});
  if (!IsArray()) return FParam->SetAsString(value);
  if (FParam->IsBlob()) {
    RowBlob()->SetAsWideString(value);
    return;
  }
  const TFieldType type = FParam->GetDataType();
  if (ParamStringAsAnsiString) {
    // The switch decides how the text is stored, and the shared type must follow it. An untyped
    // array parameter first becomes ftString and, with the switch off, ftWideString below.
    if (type != ftString && type != ftFixedChar) FParam->SetDataType(ftString);
    Row() = AnsiString(value.ToUtf8(), CP_UTF8);
  } else {
    if (type != ftWideString && type != ftFixedWideChar) FParam->SetDataType(ftWideString);
    Row() = value;
  }
}

AnsiString TKyParamValue::GetAsAnsiString() { return AnsiString(GetAsWideString().ToUtf8(), CP_UTF8); }

void TKyParamValue::SetAsAnsiString(const AnsiString& value) {
  // Wide types are refused here; SetAsString accepts either kind.
  if (!FParam->IsBlob()) CheckDataType(ftString, {ftFixedChar});
  if (!IsArray()) return FParam->SetAsAnsiString(value);
  if (FParam->IsBlob()) {
    RowBlob()->SetAsAnsiString(value);
  } else {
    Row() = value;
  }
}

String TKyParamValue::GetAsWideString() {
  if (!IsArray()) return FParam->GetAsWideString();
  const Variant& row = Row();
  // Comes before RowBlob, which would create a blob for an empty row just because it was read.
  if (VarIsEmpty(row) || VarIsNull(row)) return String();
  if (FParam->IsBlob()) {
    TBlob* blob = RowBlob();
    return blob ? blob->GetAsWideString() : String();
  }
  if (IsDateTimeType(FParam->GetDataType())) return DateTimeText(FParam->GetDataType(), VarToDateTime(row));
  return VarToStr(row);
}

void TKyParamValue::SetAsWideString(const String& value) {
  if (!FParam->IsBlob()) CheckDataType(ftWideString, {ftFixedWideChar});
  if (!IsArray()) return FParam->SetAsWideString(value);
  if (FParam->IsBlob()) {
    RowBlob()->SetAsWideString(value);
  } else {
    Row() = value;
  }
}

Currency TKyParamValue::GetAsBCD() { return GetAsCurrency(); }

void TKyParamValue::SetAsBCD(Currency value) {
  CheckDataType(ftBCD, kNoAlternative);
  Put(value, [&] { FParam->SetAsBCD(value); });
}

TBcd TKyParamValue::GetAsFMTBCD() {
  // Tested for both forms, so a null gives the null constant and not a failed conversion.
  if (GetIsNull()) return NullBcd;
  return IsArray() ? VarToBcd(Row()) : FParam->GetAsFMTBCD();
}

void TKyParamValue::SetAsFMTBCD(const TBcd& value) {
  CheckDataType(ftFMTBcd, kNoAlternative);
  Put(VarFMTBcdCreate(value), [&] { FParam->SetAsFMTBCD(value); });
}

TSQLTimeStamp TKyParamValue::GetAsSQLTimeStamp() {
  if (GetIsNull()) return NullSQLTimeStamp;
  return IsArray() ? VarToSQLTimeStamp(Row()) : FParam->GetAsSQLTimeStamp();
}

void TKyParamValue::SetAsSQLTimeStamp(const TSQLTimeStamp& value) {
  CheckDataType(ftTimeStamp, kNoAlternative);
  Put(VarSQLTimeStampCreate(value), [&] { FParam->SetAsSQLTimeStamp(value); });
}

Boolean TKyParamValue::GetAsBoolean() {
  if (!IsArray()) return FParam->GetAsBoolean();
  return !GetIsNull() && Row().AsBoolean();
}

void TKyParamValue::SetAsBoolean(Boolean value) {
  CheckDataType(ftBoolean, kNoAlternative);
  Put(value, [&] { FParam->SetAsBoolean(value); });
}

Currency TKyParamValue::GetAsCurrency() {
  if (GetIsNull()) return Currency();
  return IsArray() ? Row().AsCurrency() : FParam->GetAsCurrency();
}

void TKyParamValue::SetAsCurrency(Currency value) {
  CheckDataType(ftCurrency, kNoAlternative);
  Put(value, [&] { FParam->SetAsCurrency(value); });
}

void TKyParamValue::SetAsDate(TDateTime value) {
  // The three date types accept one another, and CheckDataType leaves an accepted type unchanged.
  CheckDataType(ftDate, {ftTime, ftDateTime});
  Put(VarFromDateTime(value), [&] { FParam->SetAsDate(value); });
}

void TKyParamValue::SetAsTime(TDateTime value) {
  CheckDataType(ftTime, {ftDate, ftDateTime});
  Put(VarFromDateTime(value), [&] { FParam->SetAsTime(value); });
}

TDateTime TKyParamValue::GetAsDateTime() {
  if (!IsArray()) return FParam->GetAsDateTime();
  return GetIsNull() ? 0 : VarToDateTime(Row());
}

void TKyParamValue::SetAsDateTime(TDateTime value) {
  CheckDataType(ftDateTime, {ftDate, ftTime});
  Put(VarFromDateTime(value), [&] { FParam->SetAsDateTime(value); });
}

TSQLTimeStampOffset TKyParamValue::GetAsSQLTimeStampOffset() {
  if (GetIsNull()) return NullSQLTimeStampOffset;
  return IsArray() ? VarToSQLTimeStampOffset(Row()) : FParam->GetAsSQLTimeStampOffset();
}

void TKyParamValue::SetAsSQLTimeStampOffset(const TSQLTimeStampOffset& value) {
  CheckDataType(ftTimeStampOffset, kNoAlternative);
  Put(VarSQLTimeStampOffsetCreate(value), [&] { FParam->SetAsSQLTimeStampOffset(value); });
}

Single TKyParamValue::GetAsSingle() {
  if (!IsArray()) return FParam->GetAsSingle();
  return GetIsNull() ? 0 : Row().AsSingle();
}

void TKyParamValue::SetAsSingle(Single value) {
  CheckDataType(ftSingle, {ftFloat});
  Put(value, [&] { FParam->SetAsSingle(value); });
}

Double TKyParamValue::GetAsFloat() {
  if (!IsArray()) return FParam->GetAsFloat();
  return GetIsNull() ? 0 : Row().AsDouble();
}

void TKyParamValue::SetAsFloat(Double value) {
  // An ftSingle parameter is refused here, while SetAsSingle accepts ftFloat: a value may go into
  // the wider type but not the reverse.
  CheckDataType(ftFloat, kNoAlternative);
  Put(value, [&] { FParam->SetAsFloat(value); });
}

void TKyParamValue::SetAsMemo(const String& value) {
  CheckBlobDataType(ftMemo);
  if (!IsArray()) return FParam->SetAsMemo(value);
  if (TBlob* blob = RowBlob()) blob->SetAsWideString(value);
}

TBytes TKyParamValue::GetAsBytes() {
  // Reading also runs the type check, so an untyped parameter becomes ftBytes, and a text or
  // number type raises.
  if (!FParam->IsBlob()) CheckDataType(ftBytes, {ftVarBytes});
  if (!IsArray()) return FParam->GetAsBytes();
  if (GetIsNull()) return TBytes();
  if (FParam->IsBlob()) return RowBlob()->GetAsBytes();
  return VarArrayToBytes(Row());
}

void TKyParamValue::SetAsBytes(const TBytes& value) {
  if (!FParam->IsBlob()) CheckDataType(ftBytes, {ftVarBytes});
  if (!IsArray()) return FParam->SetAsBytes(value);
  if (FParam->IsBlob()) {
    RowBlob()->SetAsBytes(value);
  } else {
    Row() = VarArrayFromBytes(value);
  }
}

void TKyParamValue::SetAsBlob(const TBytes& value) {
  CheckBlobDataType(ftBlob);
  if (!IsArray()) return FParam->SetAsBlob(value);
  if (TBlob* blob = RowBlob()) blob->SetAsBytes(value);
}

TBlob* TKyParamValue::GetAsBlobRef() {
  CheckBlobDataType(ftBlob);
  if (!IsArray()) return FParam->GetAsBlobRef();
  // Creates the row's blob if it has none, so reading the reference can change the row.
  return dynamic_cast<TBlob*>(AllocValueObject());
}

void TKyParamValue::SetAsBlobRef(TBlob* value) {
  CheckBlobDataType(ftBlob);
  if (!IsArray()) return FParam->SetAsBlobRef(value);
  SetValueObject(value);
}

Variant TKyParamValue::GetAsVariant() { return IsArray() ? Row() : FParam->GetAsVariant(); }

void TKyParamValue::SetAsVariant(const Variant& value) {
  // A null value does not settle the type: an untyped parameter stays untyped until the first real
  // value.
  if (VarIsEmpty(value) || VarIsNull(value)) return SetIsNull(true);
  if (FParam->GetDataType() == ftUnknown) FParam->SetDataType(TKyParam::GetVarType(value.VType()));
  // Chooses the setter by the parameter's type and not by the value's, so 5 stored in an
  // ftWideString parameter becomes the text "5" instead of raising in CheckDataType.
  switch (FParam->GetDataType()) {
    case ftUnknown: return SetAsString(VarToStr(value));
    case ftString: case ftFixedChar: return SetAsAnsiString(value.AsAnsiString());
    case ftWideString: case ftFixedWideChar: return SetAsWideString(value.AsString());
    case ftSmallint: return SetAsSmallInt(value.AsInteger());
    case ftInteger: return SetAsInteger(value.AsInteger());
    case ftWord: return SetAsWord(value.AsInteger());
    case ftShortint: return SetAsShortInt(value.AsInteger());
    case ftByte: return SetAsByte(value.AsInteger());
    case ftLongWord: return SetAsLongWord(value.AsLongWord());
    case ftLargeint: return SetAsLargeInt(value.AsInt64());
    case ftBoolean: return SetAsBoolean(value.AsBoolean());
    case ftFloat: return SetAsFloat(value.AsDouble());
    case ftSingle: return SetAsSingle(value.AsSingle());
    case ftCurrency: return SetAsCurrency(value.AsCurrency());
    case ftBCD: return SetAsBCD(value.AsCurrency());
    case ftDate: return SetAsDate(VarToDateTime(value));
    case ftTime: return SetAsTime(VarToDateTime(value));
    case ftDateTime: return SetAsDateTime(VarToDateTime(value));
    case ftTimeStamp: return SetAsSQLTimeStamp(VarToSQLTimeStamp(value));
    case ftFMTBcd: return SetAsFMTBCD(VarToBcd(value));
    case ftTimeStampOffset: return SetAsSQLTimeStampOffset(VarToSQLTimeStampOffset(value));
    case ftBytes: case ftVarBytes: return SetAsBytes(VarArrayToBytes(value));
    case ftBlob: case ftOraBlob:
    case ftMemo: case ftOraClob: case ftWideMemo: {
      // The value carries an object itself: the row shares it and no content is copied.
      if (value.VType() == varByRef) return SetValueObject(TSharedObject::FromVariant(value));
      auto* blob = dynamic_cast<TBlob*>(AllocValueObject());
      if (!blob) break;
      const TFieldType type = FParam->GetDataType();
      // Bytes go in unchanged for the binary types; for memo types the value is stored as text.
      if ((type == ftBlob || type == ftOraBlob) && IsByteArray(value)) {
        blob->SetAsBytes(VarArrayToBytes(value));
      } else {
        blob->SetAsWideString(VarToStr(value));
      }
      return;
    }
    default: break;
  }
  // Reached for types without a case of their own; the value is stored without conversion here.
  Put(value, [&] { FParam->SetAsVariant(value); });
}

bool TKyParamValue::GetIsNull() {
  if (!IsArray()) return FParam->GetIsNull();
  const Variant& row = Row();
  // Both states count as null: SetIsNull leaves Empty, FreeValueObject leaves Null.
  if (VarIsEmpty(row) || VarIsNull(row)) return true;
  if (FParam->IsSharedObject()) {
    TSharedObject* object = RowObject(row);
    auto* blob = dynamic_cast<TBlob*>(object);
    // A row can hold a blob and still be null, as after SetIsNull, which clears the blob and keeps
    // it.
    return !object || (blob && blob->IsNull());
  }
  return false;
}

void TKyParamValue::SetIsNull(bool value) {
  // There is no value to invent for "not null", so False changes nothing.
  if (!value) return;
  if (!IsArray()) return FParam->SetIsNull(true);
  if (FParam->IsBlob()) {
    if (TBlob* blob = RowBlob()) {
      // The blob stays in the row and is just cleared, so references already handed out remain
      // valid.
      blob->Clear();
      return;
    }
  }
  if (FParam->IsSharedObject())
    if (TSharedObject* object = RowObject(Row())) object->Release();
  // Written after the release, because the row holds the pointer that is being released.
  Row() = Unassigned();
}

TSharedObject* TKyParamValue::CreateValueObject() {
  if (!IsArray()) return FParam->GetParamObject();
  TSharedObject* object = FParam->CreateObject();
  // No AddRef: the row takes over the reference from creation. The row must hold no object at this
  // point, as an old one would not be released; AllocValueObject makes sure of that.
  if (object) Row() = object->ToVariant();
  return object;
}

void TKyParamValue::FreeValueObject() {
  if (!IsArray()) return FParam->FreeObject();
  // Released before the row is overwritten, since the pointer is kept nowhere else here.
  if (TSharedObject* object = RowObject(Row())) object->Release();
  Row() = Null();
}

TSharedObject* TKyParamValue::GetValueObject() { return IsArray() ? RowObject(Row()) : FParam->GetParamObject(); }

void TKyParamValue::SetValueObject(TSharedObject* value) {
  if (!IsArray()) return FParam->SetParamObject(value);
  TSharedObject* old = RowObject(Row());
  // Releasing an object and then taking it again could destroy it in between, so an unchanged
  // object returns early.
  if (old == value) return;
  if (old) old->Release();
  if (value) {
    // The caller keeps its own reference, so the row needs one too, unlike in CreateValueObject.
    value->AddRef();
    Row() = value->ToVariant();
  } else {
    Row() = Unassigned();
  }
}

TSharedObject* TKyParamValue::AllocValueObject() {
  TSharedObject* object = GetValueObject();
  // Creates at most once per row; types that carry no object give null.
  if (!object && FParam->IsSharedObject()) object = CreateValueObject();
  return object;
}

// Null when the parameter's type yields no blob, so test the type or the result first.
TBlob* TKyParamValue::RowBlob() { return dynamic_cast<TBlob*>(AllocValueObject()); }

// ---------------------------------------------------------------------------------------------
// TKyParams

TKyParams::TKyParams(TPersistent* owner) : TParams(owner, TClassRef<TCollectionItem>::Of<TKyParam>()) {}

TKyParam* TKyParams::CreateParam(TFieldType dataType, const String& name, TParamType paramType) {
  // Created untyped and typed afterwards, so that TKyParam::SetDataType runs and creates the
  // object a blob type needs.
  auto* param = static_cast<TKyParam*>(TParams::CreateParam(ftUnknown, name, paramType));
  param->SetDataType(dataType);
  return param;
}

// The first parameter speaks for the collection, as SetValueCount gives each one the same number
// of rows. An empty collection counts as one row.
Integer TKyParams::GetValueCount() const { return GetCount() == 0 ? 1 : GetItems(0)->GetValueCount(); }

void TKyParams::SetValueCount(Integer value) {
  for (Integer i = 0; i < GetCount(); ++i) GetItems(i)->SetValueCount(value);
}

TCustomKyConnection* TKyParams::GetConnection() {
  TPersistent* owner = GetOwner();
  if (!owner) return nullptr;
  // The connection is found through the owner, a SQL object or a dataset; any other owner fails
  // the assertion. With no owner the result is null and CheckArrayType skips its test.
  if (auto* sql = dynamic_cast<TCustomKySQL*>(owner)) return sql->UsedConnection();
  if (auto* dataSet = dynamic_cast<TCustomKyDataSet*>(owner)) return dataSet->UsedConnection();
  ::AssertionFailed(owner->ClassName().ToUtf8().c_str(), __FILE__, __LINE__);
}

void TKyParams::Update(TCollectionItem* item) {
  // Any change after the check takes the state back to ctUsers, so that changed parameters no
  // longer pass as checked.
  if (FParamsChangeType == ctUserChecked) FParamsChangeType = ctUsers;
  // The flag holds back just the inherited notice; the state above is updated either way.
  if (FNeedsUpdateItem) TParams::Update(item);
}

void TKyParams::Disconnect() {
  for (Integer i = 0; i < GetCount(); ++i) {
    TKyParam* param = GetItems(i);
    if (!param->IsSharedObject()) continue;
    if (param->GetValueCount() == 1) {
      // Reads the field and not GetParamObject, which would create a blob merely to disconnect it.
      // Objects are detached but stay referenced.
      if (TSharedObject* object = param->FParamObject) object->Disconnect();
      continue;
    }
    for (const Variant& row : param->GetDataArr())
      if (TSharedObject* object = RowObject(row)) object->Disconnect();
  }
}
