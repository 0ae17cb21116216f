/*
 * Implements query parameters, each a variant value with a data type, a direction, a size and a
 * bound flag, and the collection that holds them. Typed setters go through SetTypedValue, which
 * fixes the data type and passes the value to SetAsVariant, where the bound flag and the data are
 * stored. Getters convert the stored variant on demand. Assign copies from another parameter, a
 * field or a string list. The collection finds parameters by name, and can read or write several
 * at once through a semicolon-separated list of names.
 */
#include "PlParams.h"

#include <cstring>

#include "PlDbConsts.h"
#include "PlStrUtils.h"
#include "PlStringList.h"
#include "PlVarArrays.h"
#include "PlVarCustom.h"

// Gives the data type for a parameter that has none when a value arrives. The result can differ
// from that of a typed setter: a Currency variant maps to ftBCD here, while SetAsCurrency chooses
// ftCurrency.
TFieldType VarTypeToDataType(TVarType varType) {
  switch (varType) {
    case varSmallint: return ftSmallint;
    case varInteger: return ftInteger;
    case varSingle: return ftSingle;
    case varDouble: return ftFloat;
    case varCurrency: return ftBCD;
    case varDate: return ftDateTime;
    case varOleStr: case varUString: return ftWideString;
    case varString: return ftString;
    case varBoolean: return ftBoolean;
    case varShortInt: return ftShortint;
    case varByte: return ftByte;
    case varWord: return ftWord;
    case varLongWord: return ftLongWord;
    case varInt64: return ftLargeint;
    case varArray | varByte: return ftBlob;
    default:
      // These type codes come from function calls at run time, so they cannot be case labels.
      if (varType == VarSQLTimeStamp()) return ftTimeStamp;
      if (varType == VarSQLTimeStampOffset()) return ftTimeStampOffset;
      if (varType == VarFMTBcd()) return ftFMTBcd;
      return ftUnknown;
  }
}

// ---------------------------------------------------------------------------------------------
// TParam

void TParam::DeclarePublished(TPublishedOf<TParam>& p) {
  p.Prop(u"DataType", &TParam::GetDataType, &TParam::SetDataType);
  p.Prop(u"Name", &TParam::GetName, &TParam::SetName);
  p.Prop(u"NumericScale", &TParam::GetNumericScale, &TParam::SetNumericScale).Default(0);
  p.Prop(u"ParamType", &TParam::GetParamType, &TParam::SetParamType);
  p.Prop(u"Precision", &TParam::GetPrecision, &TParam::SetPrecision).Default(0);
  p.Prop(u"Size", &TParam::GetSize, &TParam::SetSize).Default(0);
  p.Prop(u"Value", &TParam::GetAsVariant, &TParam::SetAsVariant).Stored(&TParam::GetBound);
}

TParam::TParam(TCollection* collection) : TCollectionItem(collection) {}

TParam::TParam(TParams* params, TParamType paramType) : TCollectionItem(params), FParamType(paramType) {}

// Chooses the copy by the kind of source. A string list becomes one memo text; nullptr and other
// kinds go to the inherited method.
void TParam::Assign(TPersistent* source) {
  if (source && source->Is<TParam>()) {
    AssignParam(static_cast<TParam*>(source));
  } else if (source && source->Is<TField>()) {
    AssignField(static_cast<TField*>(source));
  } else if (source && source->Is<TStrings>()) {
    SetAsMemo(static_cast<TStrings*>(source)->GetText());
  } else {
    inherited::Assign(source);
  }
}

namespace {

// Same variant type and the same value; arrays (which do not compare as variants) by their
// bounds and elements.
bool SameVariant(const Variant& a, const Variant& b);

// Walks all elements by recursion, one level per dimension, with `index` as the shared position.
// `dim` counts from 1; once it passes the last dimension the index is complete and one pair of
// elements is compared. For bounds 0..1 by 0..1 the order is [0,0], [0,1], [1,0], [1,1]. Elements
// go back through SameVariant, so an array held inside an array is compared in depth too.
bool SameElements(const Variant& a, const Variant& b, std::vector<Integer>& index, Integer dim) {
  const Integer dims = VarArrayDimCount(a);
  if (dim > dims) return SameVariant(VarArrayGet(a, index), VarArrayGet(b, index));
  for (Integer i = VarArrayLowBound(a, dim); i <= VarArrayHighBound(a, dim); ++i) {
    index[static_cast<std::size_t>(dim - 1)] = i;
    if (!SameElements(a, b, index, dim + 1)) return false;
  }
  return true;
}

bool SameVariant(const Variant& a, const Variant& b) {
  // Types must match first, so an Integer 1 and a Double 1 count as different.
  if (VarType(a) != VarType(b)) return false;
  if (!VarIsArray(a)) return VarSameValue(a, b);
  const Integer dims = VarArrayDimCount(a);
  if (dims != VarArrayDimCount(b)) return false;
  // The bounds must agree before the elements are visited, because SameElements takes its indexes
  // from `a` alone and uses them on `b` as well.
  for (Integer dim = 1; dim <= dims; ++dim)
    if (VarArrayLowBound(a, dim) != VarArrayLowBound(b, dim) || VarArrayHighBound(a, dim) != VarArrayHighBound(b, dim))
      return false;
  std::vector<Integer> index(static_cast<std::size_t>(dims));
  return SameElements(a, b, index, 1);
}

}  // namespace

bool TParam::IsEqual(TParam* value) {
  if (value == this) return true;
  return value && FName == value->FName && GetDataType() == value->GetDataType() && FParamType == value->FParamType &&
         FBound == value->FBound && GetSize() == value->GetSize() && FPrecision == value->FPrecision &&
         FNumericScale == value->FNumericScale && SameVariant(GetAsVariant(), value->GetAsVariant());
}

void TParam::AssignTo(TPersistent* dest) {
  if (dest && dest->Is<TField>()) {
    static_cast<TField*>(dest)->SetAsVariant(GetAsVariant());
  } else {
    inherited::AssignTo(dest);
  }
}

void TParam::AssignParam(TParam* param) {
  if (!param) return;
  // Set before the value, since SetAsVariant would derive a type for a parameter that is still
  // ftUnknown.
  FDataType = param->GetDataType();
  if (param->GetIsNull()) {
    Clear();
  } else {
    SetAsVariant(param->GetAsVariant());
  }
  // Copied after the value because SetAsVariant sets the flag itself and Clear leaves it alone;
  // earlier, the source's flag could be overwritten.
  FBound = param->FBound;
  FName = param->FName;
  // A direction already chosen here is kept; only an unknown one is taken from the source.
  if (FParamType == ptUnknown) FParamType = param->FParamType;
  FSize = param->GetSize();
  FPrecision = param->FPrecision;
  FNumericScale = param->FNumericScale;
}

void TParam::AssignField(TField* field) {
  if (!field) return;
  AssignFieldValue(field, field->GetAsVariant());
  FName = field->GetFieldName();
}

// Takes the type from the field but the value from the caller, so the two may come from different
// places. Fixed-length string fields get the fixed character types, and a memo field with a size
// above 255 is treated as a string: ftMemo with size 300 becomes ftString, with size 200 it stays
// ftMemo.
void TParam::AssignFieldValue(TField* field, const Variant& value) {
  if (!field) return;
  TFieldType type = field->GetDataType();
  const bool fixed = field->Is<TStringField>() && static_cast<TStringField*>(field)->GetFixedChar();
  if (type == ftString && fixed) {
    type = ftFixedChar;
  } else if (type == ftWideString && fixed) {
    type = ftFixedWideChar;
  } else if (type == ftMemo && field->GetSize() > 255) {
    type = ftString;
  } else if (type == ftWideMemo && field->GetSize() > 255) {
    type = ftWideString;
  }
  SetDataType(type);
  if (VarIsNull(value)) {
    Clear();
  } else {
    SetAsVariant(value);
  }
  // Binds the parameter even for a null field: Clear does not touch the flag, and an Empty value
  // makes SetAsVariant reset it.
  FBound = true;
}

// Drops only the value; name, data type, direction and bound flag stay as they are.
void TParam::Clear() { FData.Clear(); }

// Reads from the stream's current position to its end, not from the start: with size 100 and
// position 40 it takes 60 bytes. The blob type then decides how the bytes are read: as UTF-8 text,
// as 16-bit characters, or as a plain byte array. It also becomes the parameter's data type.
void TParam::LoadFromStream(TStream* stream, TFieldType blobType) {
  TBytes bytes(static_cast<std::size_t>(stream->GetSize() - stream->GetPosition()));
  if (!bytes.empty()) stream->ReadBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
  switch (blobType) {
    case ftMemo: case ftFmtMemo: case ftOraClob:
      SetTypedValue(blobType, Utf8ToString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
      break;
    case ftWideMemo: {
      // Counts whole 16-bit characters, so an odd last byte is left out: 7 bytes give 3
      // characters.
      String text(bytes.size() / 2, u'\0');
      std::memcpy(text.data(), bytes.data(), text.size() * 2);
      SetTypedValue(blobType, text);
      break;
    }
    default:
      SetTypedValue(blobType, VarArrayFromBytes(bytes));
      break;
  }
}

void TParam::LoadFromFile(const String& fileName, TFieldType blobType) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&file, blobType);
}

// Copies the bytes, so the caller keeps its buffer. `size` must not be negative, and the buffer
// must hold at least that many bytes.
void TParam::SetBlobData(const void* buffer, Integer size) {
  const auto* bytes = static_cast<const Byte*>(buffer);
  SetAsBlob(TBytes(bytes, bytes + size));
}

String TParam::GetDisplayName() { return FName.empty() ? inherited::GetDisplayName() : FName; }

// Null and Empty both count as null here, although SetAsVariant treats them differently for the
// bound flag.
bool TParam::GetIsNull() { return VarIsNull(FData) || VarIsEmpty(FData); }

Variant TParam::GetAsVariant() { return FData; }

void TParam::SetAsVariant(const Variant& value) {
  // Null is a real value and binds the parameter; Empty means no value and unbinds it.
  FBound = !VarIsEmpty(value);
  // Derives the type once only. An Integer given to an ftUnknown parameter makes it ftInteger, and
  // a text value given later leaves it ftInteger.
  if (FDataType == ftUnknown && !VarIsNull(value) && !VarIsEmpty(value)) FDataType = VarTypeToDataType(value.VType());
  FData = value;
}

// The type is set first, so the derivation in SetAsVariant applies only if `dataType` is itself
// ftUnknown.
void TParam::SetTypedValue(TFieldType dataType, const Variant& value) {
  FDataType = dataType;
  SetAsVariant(value);
}

String TParam::GetAsString() { return GetIsNull() ? String() : VarToStr(FData); }

// A parameter already marked as fixed-length keeps that type; any other type is replaced by
// ftString.
void TParam::SetAsString(const String& value) { SetTypedValue(FDataType == ftFixedChar ? ftFixedChar : ftString, value); }

String TParam::GetAsWideString() { return GetAsString(); }

void TParam::SetAsWideString(const String& value) {
  SetTypedValue(FDataType == ftFixedWideChar ? ftFixedWideChar : ftWideString, value);
}

// The result holds UTF-8 bytes and is tagged with that code page.
AnsiString TParam::GetAsAnsiString() { return AnsiString(GetAsString().ToUtf8(), CP_UTF8); }

void TParam::SetAsAnsiString(const AnsiString& value) {
  SetTypedValue(FDataType == ftFixedChar ? ftFixedChar : ftString, value);
}

// The numeric getters read a null parameter as zero and otherwise leave the conversion to the
// variant.
Integer TParam::GetAsInteger() { return GetIsNull() ? 0 : FData.AsInteger(); }
void TParam::SetAsInteger(Integer value) { SetTypedValue(ftInteger, value); }
// This setter and the narrow ones below pass the value on as an Integer; the narrower width is
// recorded only in the data type.
void TParam::SetAsSmallInt(Integer value) { SetTypedValue(ftSmallint, value); }
void TParam::SetAsWord(Integer value) { SetTypedValue(ftWord, value); }
void TParam::SetAsShortInt(Integer value) { SetTypedValue(ftShortint, value); }
void TParam::SetAsByte(Integer value) { SetTypedValue(ftByte, value); }
LongWord TParam::GetAsLongWord() { return GetIsNull() ? 0 : FData.AsLongWord(); }
void TParam::SetAsLongWord(LongWord value) { SetTypedValue(ftLongWord, value); }
Int64 TParam::GetAsLargeInt() { return GetIsNull() ? 0 : FData.AsInt64(); }
void TParam::SetAsLargeInt(Int64 value) { SetTypedValue(ftLargeint, value); }
Double TParam::GetAsFloat() { return GetIsNull() ? 0 : FData.AsDouble(); }
void TParam::SetAsFloat(Double value) { SetTypedValue(ftFloat, value); }
Single TParam::GetAsSingle() { return GetIsNull() ? 0 : FData.AsSingle(); }
void TParam::SetAsSingle(Single value) { SetTypedValue(ftSingle, value); }
Extended TParam::GetAsExtended() { return static_cast<Extended>(GetAsFloat()); }
// The value passes through Double in both directions, so digits beyond that precision are not
// kept.
void TParam::SetAsExtended(Extended value) { SetTypedValue(ftExtended, static_cast<Double>(value)); }
Currency TParam::GetAsCurrency() { return GetIsNull() ? Currency() : FData.AsCurrency(); }
void TParam::SetAsCurrency(Currency value) { SetTypedValue(ftCurrency, value); }
Currency TParam::GetAsBCD() { return GetAsCurrency(); }
void TParam::SetAsBCD(Currency value) { SetTypedValue(ftBCD, value); }
TBcd TParam::GetAsFMTBCD() { return GetIsNull() ? NullBcd : VarToBcd(FData); }
void TParam::SetAsFMTBCD(const TBcd& value) { SetTypedValue(ftFMTBcd, VarFMTBcdCreate(value)); }
Boolean TParam::GetAsBoolean() { return !GetIsNull() && FData.AsBoolean(); }
void TParam::SetAsBoolean(Boolean value) { SetTypedValue(ftBoolean, value); }
TDateTime TParam::GetAsDateTime() { return GetIsNull() ? 0 : VarToDateTime(FData); }
void TParam::SetAsDateTime(TDateTime value) { SetTypedValue(ftDateTime, VarFromDateTime(value)); }
// The whole date and time value is stored; ftDate and ftTime differ from ftDateTime only in the
// recorded type.
void TParam::SetAsDate(TDateTime value) { SetTypedValue(ftDate, VarFromDateTime(value)); }
void TParam::SetAsTime(TDateTime value) { SetTypedValue(ftTime, VarFromDateTime(value)); }
TSQLTimeStamp TParam::GetAsSQLTimeStamp() { return GetIsNull() ? NullSQLTimeStamp : VarToSQLTimeStamp(FData); }

void TParam::SetAsSQLTimeStamp(const TSQLTimeStamp& value) {
  SetTypedValue(ftTimeStamp, VarSQLTimeStampCreate(value));
}

TSQLTimeStampOffset TParam::GetAsSQLTimeStampOffset() {
  return GetIsNull() ? NullSQLTimeStampOffset : VarToSQLTimeStampOffset(FData);
}

void TParam::SetAsSQLTimeStampOffset(const TSQLTimeStampOffset& value) {
  SetTypedValue(ftTimeStampOffset, VarSQLTimeStampOffsetCreate(value));
}

TBytes TParam::GetAsBytes() { return GetIsNull() ? TBytes() : VarArrayToBytes(FData); }

void TParam::SetAsBytes(const TBytes& value) {
  // Keeps ftVarBytes when already set, as the string setters do for fixed-length types.
  SetTypedValue(FDataType == ftVarBytes ? ftVarBytes : ftBytes, VarArrayFromBytes(value));
}

void TParam::SetAsBlob(const TBytes& value) { SetTypedValue(ftBlob, VarArrayFromBytes(value)); }
void TParam::SetAsMemo(const String& value) { SetTypedValue(ftMemo, value); }
// Unlike SetAsString this keeps a data type that is already known, so text can be given to a
// parameter of another type.
void TParam::SetText(const String& value) { SetAsVariant(value); }

// ---------------------------------------------------------------------------------------------
// TParams

TParams::TParams(TPersistent* owner) : TParams(owner, TClassRef<TCollectionItem>::Of<TParam>()) {}

// `itemClass` must be TParam or a descendant, because CreateParam casts new items to TParam
// without a check.
TParams::TParams(TPersistent* owner, TClassRef<TCollectionItem> itemClass) : TCollection(itemClass), FOwner(owner) {}

// Matches by name, not position, and skips names that have no counterpart here. Assign copies the
// type and sizes along with the value. If the source holds a name twice, the later one wins.
void TParams::AssignValues(TParams* value) {
  for (Integer i = 0; i < value->GetCount(); ++i) {
    TParam* source = value->GetItems(i);
    if (TParam* param = FindParam(source->GetName())) param->Assign(source);
  }
}

void TParams::AddParam(TParam* value) { value->SetCollection(this); }

void TParams::RemoveParam(TParam* value) {
  // A parameter that belongs to another collection is left where it is.
  if (value->GetCollection() == this) value->SetCollection(nullptr);
}

TParam* TParams::CreateParam(TFieldType fieldType, const String& paramName, TParamType paramType) {
  auto* param = static_cast<TParam*>(Add());
  param->SetParamType(paramType);
  param->SetName(paramName);
  param->SetDataType(fieldType);
  return param;
}

// Searches in order, so among duplicate names the first is found.
TParam* TParams::FindParam(const String& value) const {
  for (Integer i = 0; i < GetCount(); ++i)
    if (SameText(GetItems(i)->GetName(), value)) return GetItems(i);
  return nullptr;
}

TParam* TParams::ParamByName(const String& value) const {
  TParam* param = FindParam(value);
  if (!param) {
    // The owner is named in the error only when it is a component; otherwise the error carries
    // none.
    auto* component = FOwner && FOwner->Is<TComponent>() ? static_cast<TComponent*>(FOwner) : nullptr;
    DatabaseErrorFmt(SParameterNotFound, {value}, component);
  }
  return param;
}

bool TParams::IsEqual(TParams* value) {
  if (value == this) return true;
  if (!value || value->GetCount() != GetCount()) return false;
  // Compares position by position, so the same parameters in another order are not equal.
  for (Integer i = 0; i < GetCount(); ++i)
    if (!GetItems(i)->IsEqual(value->GetItems(i))) return false;
  return true;
}

// Appends to `list` without clearing it, in the order of the names, and a repeated name is listed
// again. `pos` is 1-based and ExtractFieldName moves it on past each name. An unknown name raises,
// with the earlier ones already in the list.
void TParams::GetParamList(std::vector<TParam*>& list, const String& paramNames) const {
  Integer pos = 1;
  while (pos <= paramNames.Length()) list.push_back(ParamByName(ExtractFieldName(paramNames, pos)));
}

Variant TParams::GetParamValues(const String& paramNames) const {
  // One name returns the plain value; with a semicolon the result is an array, so "A;B" gives two
  // elements.
  if (paramNames.find(u';') == String::npos) return ParamByName(paramNames)->GetAsVariant();
  std::vector<TParam*> params;
  GetParamList(params, paramNames);
  std::vector<Variant> values;
  for (TParam* param : params) values.push_back(param->GetAsVariant());
  return VarArrayOf(values);
}

// With one name the value is assigned as it is, even if it is an array. With several it must be an
// array with one element per name.
void TParams::SetParamValues(const String& paramNames, const Variant& value) {
  if (paramNames.find(u';') == String::npos) {
    ParamByName(paramNames)->SetAsVariant(value);
    return;
  }
  std::vector<TParam*> params;
  GetParamList(params, paramNames);
  // The array need not start at 0: for "A;B" and bounds 1..2, 2 - 1 + 1 matches the two names, A
  // takes element 1 and B element 2. The count is checked before the first assignment, so a
  // mismatch changes no parameter.
  const Integer low = VarArrayLowBound(value, 1);
  if (VarArrayHighBound(value, 1) - low + 1 != static_cast<Integer>(params.size()))
    throw EVariantBadIndexError(u"Variant or safe array index out of bounds");
  for (std::size_t i = 0; i < params.size(); ++i)
    params[i]->SetAsVariant(VarArrayGet(value, {low + static_cast<Integer>(i)}));
}
