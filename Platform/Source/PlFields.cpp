/*
 * Implements the field objects that read and write one column of a dataset's current record as
 * text, numbers, dates, bytes or variants. A typed getter fetches raw bytes through GetData and
 * converts them; a setter checks the value, fills a buffer and passes it to SetData, which hands
 * it to the dataset. While Validate runs the OnValidate handler, GetData serves the pending value
 * in FValueBuffer instead of the stored one. Blob fields read and write their content through
 * streams from the dataset. TFields owns the fields of a dataset or of an object field and keeps
 * their dataset and parent links in step with the list.
 */
#include "PlFields.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iterator>
#include <cstring>
#include <memory>

#include "PlDataSet.h"
#include "PlDateFormat.h"
#include "PlFieldBuffer.h"
#include "PlDbConsts.h"
#include "PlFinally.h"
#include "PlFloatText.h"
#include "PlNumText.h"
#include "PlStrUtils.h"
#include "PlStringList.h"
#include "PlTimeZone.h"
#include "PlVarArrays.h"
#include "PlVarCustom.h"

namespace {

// These four share one shape, text in, value out, false on failure, so that SetNumberText can take
// any of them as its parser.
bool ParseInteger(const String& text, Int64& value) { return TryStrToInt64(text, value); }
bool ParseFloat(const String& text, Extended& value) { return TryStrToFloat(text, value); }
bool ParseCurrency(const String& text, Currency& value) { return TryStrToCurr(text, value); }
bool ParseBcd(const String& text, TBcd& value) { return TryStrToBcd(text, value); }

// Copies bytes instead of casting the pointer, because the buffer need not be aligned for T. T
// must be a type that may be copied bytewise.
template <class T> T ReadValue(const void* buffer) {
  T value;
  std::memcpy(&value, buffer, sizeof(T));
  return value;
}

// The destination must have room for sizeof(T) bytes; the callers size their buffers for that.
template <class T> void WriteValue(void* buffer, const T& value) { std::memcpy(buffer, &value, sizeof(T)); }

// The bytes up to the first zero (or the end).
std::string_view ZeroTerminated(TFieldBuffer& buffer) {
  // The view points into the buffer, so it must be used or copied before the buffer goes away.
  const char* text = reinterpret_cast<const char*>(buffer.Data());
  return std::string_view(text, strnlen(text, buffer.Size()));
}

// A field's value of a fixed-size type T; false when it is null.
template <class T> bool ReadFixed(TField& field, T& value, bool nativeFormat = true) {
  // A null value leaves `value` untouched, which is why callers choose their own result for null.
  // The dataset must not write more than sizeof(T) bytes here.
  Byte buffer[sizeof(T)] = {};
  if (!field.GetData(buffer, nativeFormat)) return false;
  value = ReadValue<T>(buffer);
  return true;
}

// Cuts UTF-8 text to at most `size` bytes without splitting a character.
void CutUtf8(std::string& text, std::size_t size) {
  if (text.size() <= size) return;
  // text[cut] is the first byte to be dropped; while it is a continuation byte (binary 10xxxxxx),
  // the cut moves back. "aé" is 61 C3 A9: with size 2, text[2] is A9, so cut becomes 1, text[1] is
  // C3, and "a" remains.
  std::size_t cut = size;
  while (cut > 0 && (static_cast<Byte>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
}

// Takes the bytes in the machine's order. An odd last byte is dropped: 5 bytes give 2 characters.
String Utf16FromBytes(const TBytes& bytes) {
  String s(bytes.size() / 2, u'\0');
  std::memcpy(s.data(), bytes.data(), s.size() * 2);
  return s;
}

TBytes Utf16ToBytes(const String& s) {
  TBytes bytes(s.size() * 2);
  std::memcpy(bytes.data(), s.data(), bytes.size());
  return bytes;
}

String FloatText(Extended value, Integer precision) { return FloatToStrF(value, ffGeneral, precision, 0); }

// The currency rounded half away from zero to `scale` decimals (0..4).
Currency RoundCurrency(Currency value, Integer scale) {
  // Currency holds four decimals in an integer, so a scale of 4 has nothing to round. For scale 2
  // the factor is 100: 1.2350 is raw 12350, quotient 123, rest 50; twice the rest reaches the
  // factor, so the result is 12400, or 1.24. A raw value of -12350 becomes -12400 in the same way.
  if (scale >= 4) return value;
  Int64 factor = 1;
  for (Integer i = scale; i < 4; ++i) factor *= 10;
  const Int64 raw = value.Raw();
  Int64 quotient = raw / factor;
  const Int64 rest = raw % factor;
  if ((rest < 0 ? -rest : rest) * 2 >= factor) quotient += raw < 0 ? -1 : 1;
  Int64 rounded;
  // Rounding away from zero can leave the range at its ends: the largest raw value at scale 0
  // would become 9223372036854780000, more than an Int64 holds.
  if (__builtin_mul_overflow(quotient, factor, &rounded)) throw EOverflow(u"Floating point overflow");
  return Currency::FromRaw(rounded);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Field types and helpers

String FieldTypeNames(TFieldType type) {
  // Indexed by the enum's ordinal. The assertion below checks the number of names, not their
  // order, so a new type needs its name at the matching place.
  static constexpr const char16_t* kNames[] = {
      u"Unknown",  u"String",        u"SmallInt",     u"Integer",     u"Word",          u"Boolean",
      u"Float",    u"Currency",      u"BCD",          u"Date",        u"Time",          u"DateTime",
      u"Bytes",    u"VarBytes",      u"AutoInc",      u"Blob",        u"Memo",          u"Graphic",
      u"FmtMemo",  u"ParadoxOle",    u"dBaseOle",     u"TypedBinary", u"Cursor",        u"FixedChar",
      u"WideString", u"Largeint",    u"ADT",          u"Array",       u"Reference",     u"DataSet",
      u"OraBlob",  u"OraClob",       u"Variant",      u"Interface",   u"IDispatch",     u"Guid",
      u"TimeStamp", u"FMTBcd",       u"FixedWideChar", u"WideMemo",   u"OraTimeStamp",  u"OraInterval",
      u"LongWord", u"Shortint",      u"Byte",         u"Extended",    u"Connection",    u"Params",
      u"Stream",   u"TimeStampOffset", u"Object",     u"Single"};
  static_assert(std::size(kNames) == ftSingle + 1);
  // A value beyond the table is shown as its number.
  if (type <= ftSingle) return kNames[type];
  return IntToStr(static_cast<Integer>(type));
}

// TBlobField::SetFieldType takes on just the types listed here.
bool IsBlobFieldType(TFieldType type) {
  switch (type) {
    case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo: case ftParadoxOle: case ftDBaseOle:
    case ftTypedBinary: case ftOraBlob: case ftOraClob: case ftWideMemo:
      return true;
    default:
      return false;
  }
}

bool IsObjectFieldType(TFieldType type) {
  return type == ftADT || type == ftArray || type == ftReference || type == ftDataSet;
}

Variant VarArrayFromBytes(const TBytes& bytes) {
  // Empty input gives bounds 0 to -1, an array without elements, and the data is then not locked
  // at all.
  Variant result = VarArrayCreate({0, static_cast<Integer>(bytes.size()) - 1}, varByte);
  if (!bytes.empty()) {
    std::memcpy(VarArrayLock(result), bytes.data(), bytes.size());
    VarArrayUnlock(result);
  }
  return result;
}

TBytes VarArrayToBytes(const Variant& value) {
  // Text is accepted as its UTF-8 bytes. Anything else has to be a one-dimensional array of bytes.
  if (VarIsStr(value)) {
    const std::string text = value.AsString().ToUtf8();
    return TBytes(text.begin(), text.end());
  }
  if (value.VType() != (varArray | varByte) || VarArrayDimCount(value) != 1) VarCastError(value.VType(), varArray | varByte);
  // Counted from both bounds, since the array need not start at 0: bounds 1 to 4 give 4 bytes.
  const Integer count = VarArrayHighBound(value, 1) - VarArrayLowBound(value, 1) + 1;
  TBytes bytes(static_cast<std::size_t>(count));
  if (count > 0) {
    std::memcpy(bytes.data(), VarArrayLock(value), bytes.size());
    VarArrayUnlock(value);
  }
  return bytes;
}

// A named component goes in front of the message, as in "Orders: message"; without a component or
// a name the message stands alone.
void DatabaseError(const String& message, TComponent* component) {
  if (component && !component->GetName().empty()) throw EDatabaseError(component->GetName() + u": " + message);
  throw EDatabaseError(message);
}

void DatabaseErrorFmt(const String& message, std::initializer_list<TVarRec> args, TComponent* component) {
  DatabaseError(Format(message, args), component);
}

// `pos` counts from 1 and moves past the separator. In "Id; Name" the first call returns "Id" and
// sets pos to 4; the second trims " Name" and sets pos to 9, beyond the length of 8, which tells
// the caller to stop.
String ExtractFieldName(const String& fields, Integer& pos) {
  const Integer length = fields.Length();
  Integer i = pos;
  while (i <= length && fields[static_cast<std::size_t>(i - 1)] != u';') ++i;
  String result = Trim(Copy(fields, pos, i - pos));
  if (i <= length) ++i;
  pos = i;
  return result;
}

// ---------------------------------------------------------------------------------------------
// TField

TField::TField(TComponent* owner) : TComponent(owner) {}

// A field released by TFields::Clear has lost its dataset and parent by now, so neither step below
// does anything for it.
TField::~TField() {
  if (FDataSet && FDataSet->GetActive() && !FDataSet->GetComponentState().Contains(csDestroying)) {
    // The record layout changes with the field gone. A destructor cannot report a failing close.
    try {
      FDataSet->Close();
    } catch (...) {
    }
  }
  RemoveFromOwnerList();
}

// The parent comes first: a nested field has a dataset too, but it is listed in its parent's
// TFields.
TFields* TField::OwnerList() const {
  if (FParentField) return FParentField->FFields;
  return FDataSet ? FDataSet->FFields : nullptr;
}

void TField::RemoveFromOwnerList() {
  if (TFields* list = OwnerList()) list->Remove(this);
}

void TField::Assign(TPersistent* source) {
  if (!source) {
    // Assigning nothing clears the field. Another field's value travels as a Variant, so the two
    // may be of different types.
    Clear();
  } else if (source->Is<TField>()) {
    SetAsVariant(static_cast<TField*>(source)->GetAsVariant());
  } else {
    inherited::Assign(source);
  }
}

void TField::Clear() { SetData(nullptr); }

void TField::FocusControl() {
  if (FDataSet && FDataSet->GetActive()) FDataSet->DataEvent(deFocusControl, reinterpret_cast<NativeInt>(this));
}

void TField::DataSetMissing() { DatabaseErrorFmt(SDataSetMissing, {GetDisplayName()}); }

// A null buffer asks just whether there is a value. The result is false for null, and the typed
// getters turn that into their default.
bool TField::GetData(void* buffer, bool nativeFormat) {
  if (!FDataSet || FValidating) [[unlikely]]
    return GetValidatingData(buffer, nativeFormat);
  if (nativeFormat) return FDataSet->GetFieldData(this, buffer);
  return FDataSet->GetFieldData(this, buffer, false);
}

// False means the text cannot be had this way and the caller must use GetData. During validation
// that is required, because the new value is still in FValueBuffer.
bool TField::GetTextInPlace(std::string_view& text, bool& isNull) {
  return FDataSet && !FValidating && FDataSet->GetFieldText(this, text, isNull);
}

// Serves reads while a new value is being validated. An empty FValueBuffer then means that the
// field is being set to null.
bool TField::GetValidatingData(void* buffer, bool nativeFormat) {
  if (!FDataSet) DataSetMissing();
  if (!FValueBuffer) return false;
  if (!buffer) return true;
  // A Variant is assigned, since it may own data that a bytewise copy would share. Other types are
  // copied as they are if they have one format or the wanted one, and are converted by the dataset
  // otherwise. The non-native form takes 8 bytes, as SetAsDateTime and SetAsCurrency write it,
  // even where an ftDate value is stored in 4.
  if (FDataType == ftVariant) {
    *static_cast<Variant*>(buffer) = *static_cast<const Variant*>(FValueBuffer);
  } else if (!HasNativeFormat(FDataType)) {
    std::memcpy(buffer, FValueBuffer, static_cast<std::size_t>(GetDataSize()));
  } else if (nativeFormat != FValueNative) {
    FDataSet->DataConvert(this, FValueBuffer, buffer, nativeFormat);
  } else {
    std::memcpy(buffer, FValueBuffer, static_cast<std::size_t>(nativeFormat ? GetDataSize() : 8));
  }
  return true;
}

// An empty vector is passed as a null buffer, which turns the read into a test for null.
bool TField::GetData(TValueBuffer& buffer, bool nativeFormat) {
  return GetData(buffer.empty() ? nullptr : static_cast<void*>(buffer.data()), nativeFormat);
}

void TField::SetData(const void* buffer, bool nativeFormat) {
  if (!FDataSet) DataSetMissing();
  // Saved because an event handler may set this field again while the outer call is still running.
  // The guard puts the outer value back, also when SetFieldData throws.
  const void* savedBuffer = FValueBuffer;
  const bool savedNative = FValueNative;
  // Borrowed, not copied: the caller's buffer has to live until SetFieldData returns. A null
  // buffer sets the field to null.
  FValueBuffer = buffer;
  FValueNative = nativeFormat;
  auto restore = Finally([&] {
    FValueBuffer = savedBuffer;
    FValueNative = savedNative;
  });
  FDataSet->SetFieldData(this, buffer, nativeFormat);
}

// The base class keeps the type its constructor gave it; TBlobField overrides this.
void TField::SetFieldType(TFieldType) {}

void TField::Validate(const void* buffer) {
  if (!FOnValidate) return;
  // Inside SetData the pending value is already in place. Without one, the argument takes that
  // role and is read in native format.
  if (!FValueBuffer) {
    FValueBuffer = buffer;
    FValueNative = true;
  }
  // From here GetData serves the pending value, so the handler sees what is about to be stored.
  // The guard lowers the flag even when the handler throws to refuse the value.
  FValidating = true;
  auto done = Finally([&] { FValidating = false; });
  FOnValidate(this);
}

// The defaults for all field classes. Some forward to a related accessor, so a class that
// overrides AsString gets the wide and Ansi forms with it; the others raise an access error naming
// the field and the type asked for.
String TField::GetAsString() { return GetClassDesc(); }
void TField::SetAsString(const String&) { AccessError(u"String"); }
String TField::GetAsWideString() { return GetAsString(); }
void TField::SetAsWideString(const String& value) { SetAsString(value); }
AnsiString TField::GetAsAnsiString() { return AnsiString(GetAsString().ToUtf8()); }
void TField::SetAsAnsiString(const AnsiString& value) { SetAsString(Utf8ToString(value)); }
// AccessError must not return: the getters that call it have no return statement of their own.
Integer TField::GetAsInteger() { AccessError(u"Integer"); }
void TField::SetAsInteger(Integer) { AccessError(u"Integer"); }
Int64 TField::GetAsLargeInt() { AccessError(u"LargeInt"); }
void TField::SetAsLargeInt(Int64) { AccessError(u"LargeInt"); }
LongWord TField::GetAsLongWord() { AccessError(u"LongWord"); }
void TField::SetAsLongWord(LongWord) { AccessError(u"LongWord"); }
Single TField::GetAsSingle() { return static_cast<Single>(GetAsFloat()); }
void TField::SetAsSingle(Single value) { SetAsFloat(static_cast<Double>(value)); }
Double TField::GetAsFloat() { AccessError(u"Float"); }
void TField::SetAsFloat(Double) { AccessError(u"Float"); }
// Passes through Double, so digits beyond its precision are lost unless a class overrides the
// pair, as TExtendedField does.
Extended TField::GetAsExtended() { return static_cast<Extended>(GetAsFloat()); }
void TField::SetAsExtended(Extended value) { SetAsFloat(static_cast<Double>(value)); }
Currency TField::GetAsCurrency() { AccessError(u"Currency"); }
void TField::SetAsCurrency(Currency) { AccessError(u"Currency"); }
TBcd TField::GetAsBCD() { AccessError(u"BCD"); }
void TField::SetAsBCD(const TBcd&) { AccessError(u"BCD"); }
Boolean TField::GetAsBoolean() { AccessError(u"Boolean"); }
void TField::SetAsBoolean(Boolean) { AccessError(u"Boolean"); }
TDateTime TField::GetAsDateTime() { AccessError(u"DateTime"); }
void TField::SetAsDateTime(TDateTime) { AccessError(u"DateTime"); }
TSQLTimeStamp TField::GetAsSQLTimeStamp() { AccessError(u"SQLTimeStamp"); }
void TField::SetAsSQLTimeStamp(const TSQLTimeStamp&) { AccessError(u"SQLTimeStamp"); }
TSQLTimeStampOffset TField::GetAsSQLTimeStampOffset() { AccessError(u"SQLTimeStampOffset"); }
void TField::SetAsSQLTimeStampOffset(const TSQLTimeStampOffset&) { AccessError(u"SQLTimeStampOffset"); }
TBytes TField::GetAsBytes() { AccessError(u"Bytes"); }
void TField::SetAsBytes(const TBytes&) { AccessError(u"Bytes"); }
Variant TField::GetAsVariant() { AccessError(u"Variant"); }
void TField::SetVarValue(const Variant&) { AccessError(u"Variant"); }

// Null and Empty both clear the field, so SetVarValue receives only real values from here.
void TField::SetAsVariant(const Variant& value) {
  if (VarIsNull(value) || VarIsEmpty(value)) {
    Clear();
  } else {
    SetVarValue(value);
  }
}

// The three getters give Null for a field without a dataset, whereas SetNewValue raises an error.
Variant TField::GetOldValue() { return FDataSet ? FDataSet->GetStateFieldValue(dsOldValue, this) : Null(); }
Variant TField::GetNewValue() { return FDataSet ? FDataSet->GetStateFieldValue(dsNewValue, this) : Null(); }
Variant TField::GetCurValue() { return FDataSet ? FDataSet->GetStateFieldValue(dsCurValue, this) : Null(); }

void TField::SetNewValue(const Variant& value) {
  if (!FDataSet) DataSetMissing();
  FDataSet->SetStateFieldValue(dsNewValue, this, value);
}

// The null buffer makes GetData answer the question without copying a value.
bool TField::GetIsNull() { return !GetData(nullptr); }

// A handler replaces GetText completely and starts from empty text. The flag tells text for
// editing (false) from text for display (true).
String TField::GetEditText() {
  String text;
  if (FOnGetText) {
    FOnGetText(this, text, false);
  } else {
    GetText(text, false);
  }
  return text;
}

// With a handler, SetText is not called: the handler has to store the value itself.
void TField::SetEditText(const String& value) {
  if (FOnSetText) {
    FOnSetText(this, value);
  } else {
    SetText(value);
  }
}

String TField::GetDisplayText() {
  String text;
  if (FOnGetText) {
    FOnGetText(this, text, true);
  } else {
    GetText(text, true);
  }
  return text;
}

void TField::GetText(String& text, bool) { text = GetAsString(); }
void TField::SetText(const String& text) { SetAsString(text); }

// Builds the placeholder from the class name: TMemoField gives "(Memo)" when null and "(MEMO)"
// when it has a value. The length test leaves a name that is just "Field" whole.
String TField::GetClassDesc() {
  String name = ClassName();
  if (!name.empty() && name[0] == u'T') name.erase(0, 1);
  if (name.size() > 5 && name.compare(name.size() - 5, 5, u"Field") == 0) name.resize(name.size() - 5);
  if (FDataSet && !GetIsNull()) name = UpperCase(name);
  return u"(" + name + u")";
}

void TField::SetDataSet(TDataSet* value) {
  if (value == FDataSet) return;
  // All checks come before the field leaves its old list, so a refusal leaves it where it was.
  // Both datasets must be inactive, since the set of fields shapes the record.
  if (FDataSet) FDataSet->CheckInactive();
  if (value) {
    value->CheckInactive();
    value->CheckFieldName(FFieldName);
  }
  // Leaving the list clears the dataset link, and Add sets it again for the new dataset.
  RemoveFromOwnerList();
  if (value) value->FFields->Add(this);
}

// As with SetDataSet, both sides have to be inactive. The field's own dataset link changes with
// the list: Add takes it from the new parent's.
void TField::SetParentField(TObjectField* value) {
  if (value == FParentField) return;
  if (FDataSet) FDataSet->CheckInactive();
  if (value && value->FDataSet) value->FDataSet->CheckInactive();
  RemoveFromOwnerList();
  if (value) value->FFields->Add(this);
}

void TField::SetFieldName(const String& value) {
  if (value == FFieldName) return;
  // A field outside any list takes any name, even an empty one; TFields::Add checks it on joining.
  if (TFields* list = OwnerList()) {
    CheckInactive();
    if (value.empty()) DatabaseError(SFieldNameMissing, FDataSet);
    TField* other = list->FindField(value);
    // FindField ignores case, so changing "id" to "ID" finds this same field, which is allowed.
    if (other && other != this) DatabaseErrorFmt(SDuplicateFieldName, {value}, FDataSet);
  }
  FFieldName = value;
  if (FDataSet) {
    // Marked out of date before the event goes out, so that a listener asking for the flat list
    // does not get the old names.
    FDataSet->FFieldListValid = false;
    FDataSet->DataEvent(deFieldListChange, 0);
  }
}

String TField::GetFullName() const {
  if (!FParentField) return FFieldName;
  // With a dataset the path is the dataset's to decide; without one it is built from the parents.
  if (FDataSet) return FDataSet->GetFieldFullName(const_cast<TField*>(this));
  return FieldPath(this);
}

// Climbs through the parent's full name: "Address.City" below a structured field, "Phones[0]"
// below an array.
String FieldPath(const TField* field) {
  TObjectField* parentField = field->GetParentField();
  if (!parentField) return field->GetFieldName();
  const String parent = parentField->GetFullName();
  if (parentField->GetDataType() == ftArray) return parent + u"[" + field->GetFieldName() + u"]";
  return parent + u"." + field->GetFieldName();
}

void TField::SetFieldKind(TFieldKind value) {
  if (value == FFieldKind) return;
  CheckInactive();
  FFieldKind = value;
}

void TField::SetSize(Integer value) {
  // Both checks come before the store, so a refused size leaves the old one in place.
  CheckInactive();
  CheckTypeSize(value);
  FSize = value;
}

// The rule for types without a size of their own: nothing but 0. Classes with a size or scale
// override it.
void TField::CheckTypeSize(Integer value) {
  if (value != 0) DatabaseError(SInvalidFieldSize);
}

void TField::SetVisible(bool value) {
  if (value == FVisible) return;
  FVisible = value;
  PropertyChanged(true);
}

void TField::SetDisplayLabel(const String& value) {
  if (value == FDisplayLabel) return;
  FDisplayLabel = value;
  PropertyChanged(true);
}

// Only an active dataset is told. A change that affects the layout, such as the label or the
// visibility, is announced as a layout change, any other as a data change.
void TField::PropertyChanged(bool layoutAffected) {
  if (FDataSet && FDataSet->GetActive()) FDataSet->DataEvent(layoutAffected ? deLayoutChange : deDataSetChange, 0);
}

Integer TField::GetIndex() const {
  const TFields* list = OwnerList();
  return list ? list->IndexOf(const_cast<TField*>(this)) : -1;
}

// A field outside any list ignores the call; GetIndex gives -1 for it.
void TField::SetIndex(Integer value) {
  if (TFields* list = OwnerList()) list->SetFieldIndex(this, value);
}

// Needs all of these: the field is not read-only, is a data or internally calculated field, and
// belongs to a dataset that allows changes itself.
bool TField::GetCanModify() {
  return !FReadOnly && (FFieldKind == fkData || FFieldKind == fkInternalCalc) && FDataSet &&
         FDataSet->GetCanModify();
}

void TField::SetKeyFields(const String& value) {
  CheckInactive();
  FKeyFields = value;
}

void TField::SetLookupDataSet(TDataSet* value) {
  if (value == FLookupDataSet) return;
  CheckInactive();
  // Ends the notification for the old dataset before the new one is asked for its own.
  // Notification then resets the pointer when the lookup dataset is destroyed.
  if (FLookupDataSet) RemoveFreeNotification(FLookupDataSet);
  FLookupDataSet = value;
  if (value) FreeNotification(value);
}

void TField::SetLookupKeyFields(const String& value) {
  CheckInactive();
  FLookupKeyFields = value;
}

void TField::SetLookupResultField(const String& value) {
  CheckInactive();
  FLookupResultField = value;
}

void TField::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  if (operation == opRemove && component == FLookupDataSet) FLookupDataSet = nullptr;
}

void TField::AccessError(const String& typeName) const {
  DatabaseErrorFmt(SFieldAccessError, {GetDisplayName(), typeName});
}

void TField::ConvertError(const String& text) const {
  throw EConvertError(Format(SFieldConvertError, {text, GetDisplayName()}));
}

void TField::RangeError(const String& value, const String& min, const String& max) const {
  DatabaseErrorFmt(SFieldRangeError, {value, GetDisplayName(), min, max});
}

// A field without a dataset passes, which lets CreateField set properties before it attaches the
// field.
void TField::CheckInactive() {
  if (FDataSet) FDataSet->CheckInactive();
}

// Does work only when binding a lookup field, whose settings must all be present by then.
void TField::Bind(bool binding) {
  if (!binding || FFieldKind != fkLookup) return;
  if (!FLookupDataSet || FKeyFields.empty() || FLookupKeyFields.empty() || FLookupResultField.empty())
    DatabaseErrorFmt(SLookupInfoError, {GetDisplayName()}, FDataSet);
  // A field cannot look its value up in the dataset it belongs to.
  if (FLookupDataSet == FDataSet) DatabaseError(SCircularDataLink, FDataSet);
  std::vector<TField*> keys;
  // Looks up the key names; the resulting list is not kept.
  FDataSet->GetFieldList(keys, FKeyFields);
}

void TField::Change() {
  if (FOnChange) FOnChange(this);
}

void TField::CalcLookupValue() {
  // With the lookup dataset missing or closed, the current value stays as it is.
  if (!FLookupDataSet || !FLookupDataSet->GetActive()) return;
  // The values of this dataset's key fields are searched in the lookup dataset's key fields. The
  // result goes through SetAsVariant, so Null clears the field.
  SetAsVariant(FLookupDataSet->Lookup(FLookupKeyFields, FDataSet->GetFieldValues(FKeyFields), FLookupResultField));
}

// ---------------------------------------------------------------------------------------------
// TFields, TFieldList

TFields::TFields(TDataSet* dataSet, TObjectField* parentField) : FDataSet(dataSet), FParentField(parentField) {}

TFields::~TFields() { Clear(); }

// Sets the link on the field, on its child list and on everything below, so that a whole subtree
// changes its dataset at once; null detaches it. A missing child list, as TObjectField's
// destructor leaves it, is passed over.
void TFields::AttachToDataSet(TField* field, TDataSet* dataSet) {
  field->FDataSet = dataSet;
  TFields* children = field->Is<TObjectField>() ? static_cast<TObjectField*>(field)->FFields : nullptr;
  if (children) {
    children->FDataSet = dataSet;
    for (TField* child : children->FList) AttachToDataSet(child, dataSet);
  }
}

void TFields::Add(TField* field) {
  const String& name = field->FFieldName;
  if (name.empty()) DatabaseError(SFieldNameMissing, FDataSet);
  // A top-level name is checked by the dataset, a nested one against its siblings, so two parents
  // may each have a "City".
  if (!FParentField && FDataSet) {
    FDataSet->CheckFieldName(name);
  } else if (FindField(name)) {
    DatabaseErrorFmt(SDuplicateFieldName, {name}, FDataSet);
  }
  FList.push_back(field);
  // The links are set before Changed, so that listeners see the field fully attached.
  field->FParentField = FParentField;
  AttachToDataSet(field, FDataSet);
  Changed();
}

// Detaches without freeing. A field not in the list is ignored.
void TFields::Remove(TField* field) {
  auto it = std::find(FList.begin(), FList.end(), field);
  if (it == FList.end()) return;
  FList.erase(it);
  field->FParentField = nullptr;
  AttachToDataSet(field, nullptr);
  Changed();
}

void TFields::Clear() {
  if (FList.empty()) return;
  while (!FList.empty()) {
    // Taken out of the list and detached before it is freed: the field's destructor then finds no
    // active dataset to close and no list to leave. One notice at the end covers all removals.
    TField* field = FList.back();
    FList.pop_back();
    field->FParentField = nullptr;
    AttachToDataSet(field, nullptr);
    field->Free();
  }
  Changed();
}

void TFields::Changed() {
  if (!FDataSet) return;
  // The flat list is marked out of date even while the dataset is being destroyed; just the event
  // is left out then.
  FDataSet->FFieldListValid = false;
  if (!FDataSet->GetComponentState().Contains(csDestroying)) FDataSet->DataEvent(deFieldListChange, 0);
}

TField* TFields::FindField(const String& fieldName) const {
  for (TField* field : FList)
    if (SameText(field->FFieldName, fieldName)) return field;
  return nullptr;
}

TField* TFields::FieldByName(const String& fieldName) const {
  TField* field = FindField(fieldName);
  if (!field) DatabaseErrorFmt(SDataSetFieldNotFound, {fieldName}, FDataSet);
  return field;
}

// Searches depth first, a field before its children. Numbers start at 1, so 0 or less finds
// nothing.
TField* TFields::FieldByNumber(Integer fieldNo) const {
  if (fieldNo < 1) return nullptr;
  for (TField* field : FList) {
    if (field->FFieldNo == fieldNo) return field;
    if (field->Is<TObjectField>())
      if (TField* child = static_cast<TObjectField*>(field)->FFields->FieldByNumber(fieldNo)) return child;
  }
  return nullptr;
}

void TFields::GetFieldNames(TStrings* list) const {
  list->BeginUpdate();
  auto done = Finally([&] { list->EndUpdate(); });
  list->Clear();
  for (TField* field : FList) list->Add(field->FFieldName);
}

Integer TFields::IndexOf(TField* field) const {
  auto it = std::find(FList.begin(), FList.end(), field);
  return it == FList.end() ? -1 : static_cast<Integer>(it - FList.begin());
}

void TFields::RaiseIndexError() const { DatabaseError(SFieldIndexError, FDataSet); }

void TFields::SetFieldIndex(TField* field, Integer value) {
  const Integer current = IndexOf(field);
  if (current < 0) return;
  // Out-of-range positions move to the nearest end: with 4 fields, 10 becomes 3. The list holds at
  // least this field here, so the upper bound is not negative.
  value = std::clamp(value, 0, GetCount() - 1);
  if (value == current) return;
  // Erasing first makes `value` the final position: moving A to 2 in A, B, C leaves B, C and then
  // gives B, C, A.
  FList.erase(FList.begin() + current);
  FList.insert(FList.begin() + value, field);
  Changed();
}

// The two vectors run in parallel, and the field pointers are borrowed, so the list has to be
// rebuilt after fields are added, renamed or removed.
void TFieldList::Update(const TFields* fields) {
  FFields.clear();
  FNames.clear();
  AddFields(fields);
}

// Lists a field before its children, and the children before the next sibling.
void TFieldList::AddFields(const TFields* fields) {
  for (Integer i = 0; i < fields->GetCount(); ++i) {
    TField* field = fields->GetFields(i);
    FFields.push_back(field);
    FNames.push_back(field->GetFullName());
    if (field->Is<TObjectField>()) AddFields(static_cast<TObjectField*>(field)->GetFields());
  }
}

TField* TFieldList::Find(const String& name) const {
  for (std::size_t i = 0; i < FNames.size(); ++i)
    if (SameText(FNames[i], name)) return FFields[i];
  return nullptr;
}

TField* TFieldList::GetFields(Integer index) const {
  if (index < 0 || index >= GetCount()) DatabaseError(SFieldIndexError);
  return FFields[static_cast<std::size_t>(index)];
}

// ---------------------------------------------------------------------------------------------
// Text fields

TStringField::TStringField(TComponent* owner) : TField(owner) {
  SetDataType(ftString);
  SetSize(20);
}

void TStringField::CheckTypeSize(Integer value) {
  if (value < 0) DatabaseError(SInvalidFieldSize);
}

// Tries first to read the text where the dataset keeps it, without a copy, and falls back to a
// buffer. Null gives R(), so these getters do not tell null from empty text; GetAsVariant does.
template <class R, class Make> R TStringField::FromText(Make make) {
  std::string_view text;
  bool isNull = false;
  if (GetTextInPlace(text, isNull)) {
    if (isNull) return R();
    // The dataset gives the value's own length: a zero character inside is part of it.
    return make(text);
  }
  // The buffer outlives the call to make, which must copy what it needs from the view. Text read
  // this way ends at its first zero byte.
  TFieldBuffer buffer(static_cast<std::size_t>(GetDataSize()));
  return GetData(buffer.Target()) ? make(ZeroTerminated(buffer)) : R();
}

AnsiString TStringField::GetAsAnsiString() {
  return FromText<AnsiString>([](std::string_view text) { return AnsiString(text, CP_UTF8); });
}

void TStringField::SetAsAnsiString(const AnsiString& value) {
  TValueBuffer buffer(static_cast<std::size_t>(GetDataSize()), 0);
  // Copies at most GetSize() bytes into a zeroed buffer, so shorter text is followed by zeros. The
  // cut here counts bytes.
  std::memcpy(buffer.data(), value.data(), std::min<std::size_t>(value.size(), static_cast<std::size_t>(GetSize())));
  SetData(buffer.data());
}

String TStringField::GetAsString() {
  return FromText<String>([](std::string_view text) { return Utf8ToString(text); });
}

void TStringField::SetAsString(const String& value) {
  std::string text = value.ToUtf8();
  // The size counts UTF-8 bytes, so "é" takes two. Cutting here, at a character boundary, leaves
  // SetAsAnsiString nothing more to cut.
  CutUtf8(text, static_cast<std::size_t>(GetSize()));
  SetAsAnsiString(AnsiString(text, CP_UTF8));
}

// A null field reads as empty text, which is not a number, so this raises a conversion error,
// while TIntegerField gives 0.
Integer TStringField::GetAsInteger() {
  const String text = GetAsString();
  Integer value;
  if (!TryStrToInt(text, value)) ConvertError(text);
  return value;
}

void TStringField::SetAsInteger(Integer value) { SetAsString(IntToStr(value)); }

Int64 TStringField::GetAsLargeInt() {
  const String text = GetAsString();
  Int64 value;
  if (!TryStrToInt64(text, value)) ConvertError(text);
  return value;
}

void TStringField::SetAsLargeInt(Int64 value) { SetAsString(IntToStr(value)); }

Double TStringField::GetAsFloat() {
  const String text = GetAsString();
  Extended value;
  if (!TryStrToFloat(text, value)) ConvertError(text);
  return static_cast<Double>(value);
}

void TStringField::SetAsFloat(Double value) { SetAsString(FloatToStr(static_cast<Extended>(value))); }

// Looks at the first character alone: "Yes" and "true" give true; "1", empty text and null give
// false.
Boolean TStringField::GetAsBoolean() {
  const String text = GetAsString();
  return !text.empty() && (text[0] == u'T' || text[0] == u't' || text[0] == u'Y' || text[0] == u'y');
}

void TStringField::SetAsBoolean(Boolean value) { SetAsString(value ? u"T" : u"F"); }

TDateTime TStringField::GetAsDateTime() {
  const String text = GetAsString();
  TDateTime value;
  if (!TryStrToDateTime(text, value)) ConvertError(text);
  return value;
}

void TStringField::SetAsDateTime(TDateTime value) { SetAsString(DateTimeToStr(value)); }

// Reads through a buffer and keeps null apart from empty text: null gives Null, a zero-length
// value an empty string.
Variant TStringField::GetAsVariant() {
  TFieldBuffer buffer(static_cast<std::size_t>(GetDataSize()));
  if (!GetData(buffer.Target())) return Null();
  return Variant(AnsiString(ZeroTerminated(buffer), CP_UTF8));
}

void TStringField::SetVarValue(const Variant& value) { SetAsString(value.AsString()); }

TWideStringField::TWideStringField(TComponent* owner) : TStringField(owner) { SetDataType(ftWideString); }

String TWideStringField::GetAsString() {
  TFieldBuffer buffer(static_cast<std::size_t>(GetDataSize()));
  if (!GetData(buffer.Target())) return String();
  String text;
  // Takes two bytes at a time up to a zero character; an odd last byte is ignored.
  for (std::size_t i = 0; i + 1 < buffer.Size(); i += 2) {
    const Char c = ReadValue<Char>(buffer.Data() + i);
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

void TWideStringField::SetAsString(const String& value) {
  // The size counts UTF-16 units here. "ab" followed by an emoji has 4 units: at size 3 the last
  // unit kept would be the first half of the pair, so the length drops to 2.
  std::size_t length = std::min(value.size(), static_cast<std::size_t>(GetSize()));
  // Never keep half of a surrogate pair.
  if (length < value.size() && length > 0 && value[length - 1] >= 0xD800 && value[length - 1] <= 0xDBFF) --length;
  TValueBuffer buffer(static_cast<std::size_t>(GetDataSize()), 0);
  std::memcpy(buffer.data(), value.data(), length * 2);
  SetData(buffer.data());
}

AnsiString TWideStringField::GetAsAnsiString() { return AnsiString(GetAsString().ToUtf8(), CP_UTF8); }
void TWideStringField::SetAsAnsiString(const AnsiString& value) { SetAsString(Utf8ToString(value)); }

Variant TWideStringField::GetAsVariant() {
  if (GetIsNull()) return Null();
  return Variant(GetAsString());
}

// The size is that of the text form in braces: 32 digits, 4 hyphens and 2 braces. The inherited
// constructor first sets 20, which passes because a virtual call made there does not reach this
// class's CheckTypeSize yet.
TGuidField::TGuidField(TComponent* owner) : TStringField(owner) {
  SetDataType(ftGuid);
  SetSize(38);
}

void TGuidField::CheckTypeSize(Integer value) {
  if (value != 38) DatabaseError(SInvalidFieldSize);
}

TGUID TGuidField::GetAsGuid() {
  // Null gives the all-zero GUID, without trying to parse empty text.
  if (GetIsNull()) return TGUID{};
  return StringToGUID(GetAsString());
}

void TGuidField::SetAsGuid(const TGUID& value) { SetAsString(GUIDToString(value)); }

// ---------------------------------------------------------------------------------------------
// Integer fields

TIntegerField::TIntegerField(TComponent* owner) : TNumericField(owner) { SetDataType(ftInteger); }

// The base constructor runs first with ftInteger; the type and range set here replace its values.
// SetAsInteger checks that range before it narrows the value to 16 bits.
TSmallintField::TSmallintField(TComponent* owner) : TIntegerField(owner) {
  SetDataType(ftSmallint);
  FMinRange = -32768;
  FMaxRange = 32767;
}

TWordField::TWordField(TComponent* owner) : TIntegerField(owner) {
  SetDataType(ftWord);
  FMinRange = 0;
  FMaxRange = 65535;
}

TShortintField::TShortintField(TComponent* owner) : TIntegerField(owner) {
  SetDataType(ftShortint);
  FMinRange = -128;
  FMaxRange = 127;
}

TByteField::TByteField(TComponent* owner) : TIntegerField(owner) {
  SetDataType(ftByte);
  FMinRange = 0;
  FMaxRange = 255;
}

TAutoIncField::TAutoIncField(TComponent* owner) : TIntegerField(owner) {
  SetDataType(ftAutoInc);
  SetAutoGenerateValue(arAutoInc);
}

// GetValue and SetAsInteger choose by the same types; the three must agree on the width of each
// one.
Integer TIntegerField::GetDataSize() {
  switch (GetDataType()) {
    case ftSmallint: case ftWord: return 2;
    case ftShortint: case ftByte: return 1;
    default: return 4;
  }
}

bool TIntegerField::GetValue(Integer& value) {
  // One read into room for the widest type; each type takes the width its GetDataSize gives.
  Byte buffer[sizeof(Integer)] = {};
  if (!GetData(buffer)) return false;
  // The type also decides the sign: the bytes FF FF read as -1 for ftSmallint and as 65535 for
  // ftWord.
  switch (GetDataType()) {
    case ftSmallint: value = ReadValue<SmallInt>(buffer); break;
    case ftWord: value = ReadValue<Word>(buffer); break;
    case ftShortint: value = ReadValue<ShortInt>(buffer); break;
    case ftByte: value = ReadValue<Byte>(buffer); break;
    default: value = ReadValue<Integer>(buffer); break;
  }
  return true;
}

// Null reads as 0; GetAsString gives empty text for it and GetAsVariant gives Null.
Integer TIntegerField::GetAsInteger() {
  Integer value = 0;
  return GetValue(value) ? value : 0;
}

void TIntegerField::SetAsInteger(Integer value) {
  // The type's range always holds; MinValue/MaxValue narrow it when set.
  Integer min = FMinRange, max = FMaxRange;
  // Two zeros mean that no limits are set. Setting just one brings in the other's 0: a maximum of
  // 100 alone allows 0 to 100. For ftSmallint, limits of 0 and 100000 come out as 0 and 32767.
  if (FMinValue != 0 || FMaxValue != 0) {
    min = std::max(min, FMinValue);
    max = std::min(max, FMaxValue);
  }
  if (value < min || value > max) RangeError(IntToStr(value), IntToStr(min), IntToStr(max));
  TValueBuffer buffer(static_cast<std::size_t>(GetDataSize()));
  // The casts lose nothing, because the range above lies within the type.
  switch (GetDataType()) {
    case ftSmallint: WriteValue(buffer.data(), static_cast<SmallInt>(value)); break;
    case ftWord: WriteValue(buffer.data(), static_cast<Word>(value)); break;
    case ftShortint: WriteValue(buffer.data(), static_cast<ShortInt>(value)); break;
    case ftByte: WriteValue(buffer.data(), static_cast<Byte>(value)); break;
    default: WriteValue(buffer.data(), value); break;
  }
  SetData(buffer.data());
}

Int64 TIntegerField::GetAsLargeInt() { return GetAsInteger(); }

void TIntegerField::SetAsLargeInt(Int64 value) {
  // Checked while still 64 bits wide, before the cast could wrap the value; SetAsInteger then
  // applies the user's limits.
  if (value < FMinRange || value > FMaxRange) RangeError(IntToStr(value), IntToStr(FMinRange), IntToStr(FMaxRange));
  SetAsInteger(static_cast<Integer>(value));
}

Double TIntegerField::GetAsFloat() { return GetAsInteger(); }

void TIntegerField::SetAsFloat(Double value) {
  // Under the default rounding mode halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes
  // 4.
  const Double rounded = std::nearbyint(value);
  // Written as a negated test so that NaN, for which both comparisons are false, is refused too.
  if (!(rounded >= FMinRange && rounded <= FMaxRange)) RangeError(FloatToStr(static_cast<Extended>(value)), IntToStr(FMinRange), IntToStr(FMaxRange));
  SetAsInteger(static_cast<Integer>(rounded));
}

String TIntegerField::GetAsString() {
  Integer value;
  return GetValue(value) ? IntToStr(value) : String();
}

// The parsed number goes through SetAsLargeInt, so text is held to the same range as a number.
void TIntegerField::SetAsString(const String& value) {
  SetNumberText<Int64>(value, ParseInteger, [this](Int64 n) { SetAsLargeInt(n); });
}

Variant TIntegerField::GetAsVariant() {
  Integer value;
  return GetValue(value) ? Variant(value) : Null();
}

void TIntegerField::SetVarValue(const Variant& value) { SetAsLargeInt(value.AsInt64()); }

TLongWordField::TLongWordField(TComponent* owner) : TNumericField(owner) { SetDataType(ftLongWord); }

bool TLongWordField::GetValue(LongWord& value) {
  return ReadFixed(*this, value);
}

LongWord TLongWordField::GetAsLongWord() {
  LongWord value = 0;
  return GetValue(value) ? value : 0;
}

void TLongWordField::SetAsLongWord(LongWord value) {
  // As with TIntegerField, two zeros mean no limits. The type's own range needs no test, since the
  // parameter cannot exceed it.
  if ((FMinValue != 0 || FMaxValue != 0) && (value < FMinValue || value > FMaxValue))
    RangeError(IntToStr(value), IntToStr(FMinValue), IntToStr(FMaxValue));
  TValueBuffer buffer(4);
  WriteValue(buffer.data(), value);
  SetData(buffer.data());
}

Int64 TLongWordField::GetAsLargeInt() { return GetAsLongWord(); }

void TLongWordField::SetAsLargeInt(Int64 value) {
  // Refuses negative numbers and anything above 4294967295 before the cast could wrap them.
  if (value < 0 || value > UINT32_MAX) RangeError(IntToStr(value), u"0", IntToStr(Cardinal(UINT32_MAX)));
  SetAsLongWord(static_cast<LongWord>(value));
}

// Narrowed by the Variant's conversion and not by a plain cast, which would wrap values above
// 2147483647.
Integer TLongWordField::GetAsInteger() { return Variant(GetAsLongWord()).AsInteger(); }
void TLongWordField::SetAsInteger(Integer value) { SetAsLargeInt(value); }
Double TLongWordField::GetAsFloat() { return GetAsLongWord(); }

void TLongWordField::SetAsFloat(Double value) {
  const Double rounded = std::nearbyint(value);
  // The negated form refuses NaN as well, so the cast below gets a value it can hold.
  if (!(rounded >= 0 && rounded <= UINT32_MAX)) RangeError(FloatToStr(static_cast<Extended>(value)), u"0", IntToStr(Cardinal(UINT32_MAX)));
  SetAsLongWord(static_cast<LongWord>(rounded));
}

String TLongWordField::GetAsString() {
  LongWord value;
  return GetValue(value) ? IntToStr(value) : String();
}

void TLongWordField::SetAsString(const String& value) {
  SetNumberText<Int64>(value, ParseInteger, [this](Int64 n) { SetAsLargeInt(n); });
}

Variant TLongWordField::GetAsVariant() {
  LongWord value;
  return GetValue(value) ? Variant(value) : Null();
}

void TLongWordField::SetVarValue(const Variant& value) { SetAsLargeInt(value.AsInt64()); }

TLargeintField::TLargeintField(TComponent* owner) : TNumericField(owner) { SetDataType(ftLargeint); }

bool TLargeintField::GetValue(Int64& value) {
  return ReadFixed(*this, value);
}

Int64 TLargeintField::GetAsLargeInt() {
  Int64 value = 0;
  return GetValue(value) ? value : 0;
}

void TLargeintField::SetAsLargeInt(Int64 value) {
  // Limits apply when at least one of them is not 0.
  if ((FMinValue != 0 || FMaxValue != 0) && (value < FMinValue || value > FMaxValue))
    RangeError(IntToStr(value), IntToStr(FMinValue), IntToStr(FMaxValue));
  TValueBuffer buffer(8);
  WriteValue(buffer.data(), value);
  SetData(buffer.data());
}

Integer TLargeintField::GetAsInteger() { return Variant(GetAsLargeInt()).AsInteger(); }
void TLargeintField::SetAsInteger(Integer value) { SetAsLargeInt(value); }
// A Double holds whole numbers exactly only up to 2^53, so larger values may come back rounded.
Double TLargeintField::GetAsFloat() { return static_cast<Double>(GetAsLargeInt()); }

void TLargeintField::SetAsFloat(Double value) {
  // The upper test is a strict "less than" because INT64_MAX has no exact Double: it would turn
  // into 2^63, and a "less or equal" would let 2^63 through to a cast that overflows. NaN fails
  // the test too.
  const Double rounded = std::nearbyint(value);
  // 2^63 is the first double beyond the range.
  if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0))
    RangeError(FloatToStr(static_cast<Extended>(value)), IntToStr(Int64(INT64_MIN)), IntToStr(Int64(INT64_MAX)));
  SetAsLargeInt(static_cast<Int64>(rounded));
}

String TLargeintField::GetAsString() {
  Int64 value;
  return GetValue(value) ? IntToStr(value) : String();
}

void TLargeintField::SetAsString(const String& value) {
  SetNumberText<Int64>(value, ParseInteger, [this](Int64 n) { SetAsLargeInt(n); });
}

Variant TLargeintField::GetAsVariant() {
  Int64 value;
  return GetValue(value) ? Variant(value) : Null();
}

void TLargeintField::SetVarValue(const Variant& value) { SetAsLargeInt(value.AsInt64()); }

// ---------------------------------------------------------------------------------------------
// Floating-point fields

TFloatField::TFloatField(TComponent* owner) : TNumericField(owner) { SetDataType(ftFloat); }

// Differs from TFloatField in its type and currency flag; the value is still stored as an 8-byte
// Double, not as a Currency.
TCurrencyField::TCurrencyField(TComponent* owner) : TFloatField(owner) {
  SetDataType(ftCurrency);
  SetCurrency(true);
}

// Counts the significant digits of the text form; 15 is what a Double carries reliably.
void TFloatField::SetPrecision(Integer value) { FPrecision = std::clamp(value, 2, 15); }

bool TFloatField::GetValue(Double& value) {
  return ReadFixed(*this, value);
}

Double TFloatField::GetAsFloat() {
  Double value = 0;
  return GetValue(value) ? value : 0;
}

void TFloatField::SetAsFloat(Double value) {
  // With limits set, the negated test also refuses NaN; without limits any value passes.
  if ((FMinValue != 0 || FMaxValue != 0) && !(value >= FMinValue && value <= FMaxValue))
    RangeError(FloatToStr(static_cast<Extended>(value)), FloatToStr(static_cast<Extended>(FMinValue)), FloatToStr(static_cast<Extended>(FMaxValue)));
  TValueBuffer buffer(8);
  WriteValue(buffer.data(), value);
  SetData(buffer.data());
}

// Both integer getters convert through a Variant, so its rounding and range rules apply instead of
// a cast's truncation.
Integer TFloatField::GetAsInteger() { return Variant(GetAsFloat()).AsInteger(); }
void TFloatField::SetAsInteger(Integer value) { SetAsFloat(value); }
Int64 TFloatField::GetAsLargeInt() { return Variant(GetAsFloat()).AsInt64(); }
void TFloatField::SetAsLargeInt(Int64 value) { SetAsFloat(static_cast<Double>(value)); }
Single TFloatField::GetAsSingle() { return static_cast<Single>(GetAsFloat()); }
void TFloatField::SetAsSingle(Single value) { SetAsFloat(static_cast<Double>(value)); }
Extended TFloatField::GetAsExtended() { return static_cast<Extended>(GetAsFloat()); }
void TFloatField::SetAsExtended(Extended value) { SetAsFloat(static_cast<Double>(value)); }
Currency TFloatField::GetAsCurrency() { return Currency(GetAsFloat()); }
void TFloatField::SetAsCurrency(Currency value) { SetAsFloat(value.ToDouble()); }

// The text has FPrecision significant digits, so reading it back may not give exactly the stored
// value.
String TFloatField::GetAsString() {
  Double value;
  return GetValue(value) ? FloatText(static_cast<Extended>(value), FPrecision) : String();
}

void TFloatField::SetAsString(const String& value) {
  // Parsed as an Extended and narrowed to Double once, just before SetAsFloat applies the limits.
  SetNumberText<Extended>(value, ParseFloat, [this](Extended n) { SetAsFloat(static_cast<Double>(n)); });
}

Variant TFloatField::GetAsVariant() {
  Double value;
  return GetValue(value) ? Variant(value) : Null();
}

void TFloatField::SetVarValue(const Variant& value) { SetAsFloat(value.AsDouble()); }

TSingleField::TSingleField(TComponent* owner) : TNumericField(owner) { SetDataType(ftSingle); }

// 7 digits are the most a Single's text can usefully show.
void TSingleField::SetPrecision(Integer value) { FPrecision = std::clamp(value, 2, 7); }

bool TSingleField::GetValue(Single& value) {
  return ReadFixed(*this, value);
}

Single TSingleField::GetAsSingle() {
  Single value = 0;
  return GetValue(value) ? value : 0;
}

void TSingleField::SetAsSingle(Single value) {
  TValueBuffer buffer(4);
  WriteValue(buffer.data(), value);
  SetData(buffer.data());
}

Double TSingleField::GetAsFloat() { return static_cast<Double>(GetAsSingle()); }

void TSingleField::SetAsFloat(Double value) {
  // Refuses finite values too large for a Single, since casting them is undefined. Infinities and
  // NaN have Single forms and pass.
  if (std::isfinite(value) && std::fabs(value) > static_cast<Double>(FLT_MAX))
    RangeError(FloatToStr(static_cast<Extended>(value)), FloatToStr(static_cast<Extended>(-static_cast<Double>(FLT_MAX))), FloatToStr(static_cast<Extended>(static_cast<Double>(FLT_MAX))));
  SetAsSingle(static_cast<Single>(value));
}

Integer TSingleField::GetAsInteger() { return Variant(GetAsFloat()).AsInteger(); }
void TSingleField::SetAsInteger(Integer value) { SetAsFloat(value); }
// Widens the Single directly and without loss.
Extended TSingleField::GetAsExtended() { return static_cast<Extended>(GetAsSingle()); }
void TSingleField::SetAsExtended(Extended value) { SetAsFloat(static_cast<Double>(value)); }

String TSingleField::GetAsString() {
  Single value;
  return GetValue(value) ? FloatText(static_cast<Extended>(value), FPrecision) : String();
}

void TSingleField::SetAsString(const String& value) {
  SetNumberText<Extended>(value, ParseFloat, [this](Extended n) { SetAsFloat(static_cast<Double>(n)); });
}

Variant TSingleField::GetAsVariant() {
  Single value;
  return GetValue(value) ? Variant(value) : Null();
}

void TSingleField::SetVarValue(const Variant& value) { SetAsFloat(value.AsDouble()); }

TExtendedField::TExtendedField(TComponent* owner) : TNumericField(owner) { SetDataType(ftExtended); }

void TExtendedField::SetPrecision(Integer value) { FPrecision = std::clamp(value, 2, 18); }

bool TExtendedField::GetValue(Extended& value) {
  // Sized for the whole slot, 16 bytes on x86-64, although ReadExtended takes just the 10 that
  // carry the value.
  TValueBuffer buffer(ExtendedSize);
  if (!GetData(buffer)) return false;
  value = ReadExtended(buffer.data());
  return true;
}

Extended TExtendedField::GetAsExtended() {
  Extended value = 0;
  return GetValue(value) ? value : 0;
}

void TExtendedField::SetAsExtended(Extended value) {
  TValueBuffer buffer(ExtendedSize);
  // Zeroes the slot's padding, so equal values give equal bytes in the record.
  WriteExtended(buffer.data(), value);
  SetData(buffer.data());
}

Double TExtendedField::GetAsFloat() { return static_cast<Double>(GetAsExtended()); }
void TExtendedField::SetAsFloat(Double value) { SetAsExtended(static_cast<Extended>(value)); }
Integer TExtendedField::GetAsInteger() { return Variant(GetAsFloat()).AsInteger(); }
void TExtendedField::SetAsInteger(Integer value) { SetAsExtended(value); }

String TExtendedField::GetAsString() {
  Extended value;
  return GetValue(value) ? FloatText(value, FPrecision) : String();
}

void TExtendedField::SetAsString(const String& value) {
  // Stays an Extended from the parser to the buffer, unlike TFloatField, which narrows to Double.
  SetNumberText<Extended>(value, ParseFloat, [this](Extended n) { SetAsExtended(n); });
}

Variant TExtendedField::GetAsVariant() {
  Extended value;
  return GetValue(value) ? Variant(value) : Null();
}

// The Variant is read as a Double, so no more than a Double's precision arrives this way.
void TExtendedField::SetVarValue(const Variant& value) { SetAsExtended(static_cast<Extended>(value.AsDouble())); }

// ---------------------------------------------------------------------------------------------
// Decimal fields

TBCDField::TBCDField(TComponent* owner) : TNumericField(owner) {
  SetDataType(ftBCD);
  SetSize(4);
}

// The size is the number of decimals, and a Currency has four.
void TBCDField::CheckTypeSize(Integer value) {
  if (value < 0 || value > 4) DatabaseError(SInvalidFieldSize);
}

bool TBCDField::GetValue(Currency& value) {
  Int64 raw = 0;
  // Asks for the non-native form: the dataset hands over the Currency's raw 64-bit integer instead
  // of the stored decimal layout.
  if (!ReadFixed(*this, raw, false)) return false;
  value = Currency::FromRaw(raw);
  return true;
}

Currency TBCDField::GetAsCurrency() {
  Currency value;
  return GetValue(value) ? value : Currency();
}

void TBCDField::SetAsCurrency(Currency value) {
  // Rounds before the limits are tested: with size 0 and a maximum of 10, 10.4 becomes 10 and
  // passes.
  value = RoundCurrency(value, GetSize());
  if ((FMinValue != Currency() || FMaxValue != Currency()) && (value < FMinValue || value > FMaxValue))
    RangeError(CurrToStr(value), CurrToStr(FMinValue), CurrToStr(FMaxValue));
  TValueBuffer buffer(8);
  WriteValue(buffer.data(), value.Raw());
  // The false marks the 8 bytes as a raw Currency, matching what GetValue asks for.
  SetData(buffer.data(), false);
}

// The integer getters go through a Variant, whose conversion rounds the decimals and checks the
// range.
Integer TBCDField::GetAsInteger() { return Variant(GetAsCurrency()).AsInteger(); }
void TBCDField::SetAsInteger(Integer value) { SetAsCurrency(Currency(value)); }
Int64 TBCDField::GetAsLargeInt() { return Variant(GetAsCurrency()).AsInt64(); }
void TBCDField::SetAsLargeInt(Int64 value) { SetAsCurrency(Currency(value)); }
Double TBCDField::GetAsFloat() { return GetAsCurrency().ToDouble(); }
void TBCDField::SetAsFloat(Double value) { SetAsCurrency(Currency(value)); }

TBcd TBCDField::GetAsBCD() {
  Currency value;
  if (!GetValue(value)) return NullBcd;
  TBcd bcd;
  // Four decimals keep all that a Currency can hold.
  CurrToBCD(value, bcd, 32, 4);
  return bcd;
}

void TBCDField::SetAsBCD(const TBcd& value) {
  Currency c;
  // A decimal can lie far outside what a Currency holds and is refused here; one that fits is
  // rounded to the field's scale in SetAsCurrency.
  if (!BCDToCurr(value, c)) RangeError(BcdToStr(value), CurrToStr(MinCurrency), CurrToStr(MaxCurrency));
  SetAsCurrency(c);
}

String TBCDField::GetAsString() {
  Currency value;
  return GetValue(value) ? CurrToStr(value) : String();
}

void TBCDField::SetAsString(const String& value) {
  SetNumberText<Currency>(value, ParseCurrency, [this](Currency n) { SetAsCurrency(n); });
}

Variant TBCDField::GetAsVariant() {
  Currency value;
  return GetValue(value) ? Variant(value) : Null();
}

void TBCDField::SetVarValue(const Variant& value) { SetAsCurrency(value.AsCurrency()); }

TFMTBCDField::TFMTBCDField(TComponent* owner) : TNumericField(owner) {
  SetDataType(ftFMTBcd);
  SetSize(8);
}

void TFMTBCDField::CheckTypeSize(Integer value) {
  if (value < 0 || value > 63) DatabaseError(SInvalidFieldSize);
}

bool TFMTBCDField::GetValue(TBcd& value) {
  // The whole TBcd structure is the stored form, so it is copied bytewise and needs no conversion.
  return ReadFixed(*this, value);
}

TBcd TFMTBCDField::GetAsBCD() {
  TBcd value;
  return GetValue(value) ? value : NullBcd;
}

void TFMTBCDField::SetAsBCD(const TBcd& value) {
  // The limits are text, and empty text means no limit on that side. Each side works alone, so a
  // limit of 0 can be set here, unlike in the integer and float fields.
  if (!FMinValue.empty() || !FMaxValue.empty()) {
    const bool below = !FMinValue.empty() && BcdCompare(value, StrToBcd(FMinValue)) < 0;
    if (below || (!FMaxValue.empty() && BcdCompare(value, StrToBcd(FMaxValue)) > 0))
      RangeError(BcdToStr(value), FMinValue, FMaxValue);
  }
  TValueBuffer buffer(sizeof(TBcd));
  std::memcpy(buffer.data(), &value, sizeof(TBcd));
  SetData(buffer.data());
}

Integer TFMTBCDField::GetAsInteger() { return BcdToInteger(GetAsBCD()); }
void TFMTBCDField::SetAsInteger(Integer value) { SetAsBCD(IntegerToBcd(value)); }
Int64 TFMTBCDField::GetAsLargeInt() { return BcdToInt64(GetAsBCD()); }
// Goes through text, which keeps all digits of a 64-bit number; a Double could not.
void TFMTBCDField::SetAsLargeInt(Int64 value) { SetAsBCD(StrToBcd(IntToStr(value))); }
Double TFMTBCDField::GetAsFloat() { return BcdToDouble(GetAsBCD()); }
void TFMTBCDField::SetAsFloat(Double value) { SetAsBCD(DoubleToBcd(value)); }

Currency TFMTBCDField::GetAsCurrency() {
  const TBcd bcd = GetAsBCD();
  Currency value;
  // A value outside the Currency range raises an error that names the value and that range.
  if (!BCDToCurr(bcd, value)) RangeError(BcdToStr(bcd), CurrToStr(MinCurrency), CurrToStr(MaxCurrency));
  return value;
}

void TFMTBCDField::SetAsCurrency(Currency value) {
  TBcd bcd;
  CurrToBCD(value, bcd, 32, 4);
  SetAsBCD(bcd);
}

String TFMTBCDField::GetAsString() {
  TBcd value;
  return GetValue(value) ? BcdToStr(value) : String();
}

void TFMTBCDField::SetAsString(const String& value) {
  SetNumberText<TBcd>(value, ParseBcd, [this](TBcd n) { SetAsBCD(n); });
}

Variant TFMTBCDField::GetAsVariant() {
  TBcd value;
  return GetValue(value) ? VarFMTBcdCreate(value) : Null();
}

void TFMTBCDField::SetVarValue(const Variant& value) { SetAsBCD(VarToBcd(value)); }

// ---------------------------------------------------------------------------------------------
// TBooleanField

TBooleanField::TBooleanField(TComponent* owner) : TField(owner) { SetDataType(ftBoolean); }

bool TBooleanField::GetValue(Boolean& value) {
  // Stored as a 16-bit word in which anything but 0 counts as true; SetAsBoolean writes all bits
  // set.
  Word raw = 0;
  if (!ReadFixed(*this, raw)) return false;
  value = raw != 0;
  return true;
}

Boolean TBooleanField::GetAsBoolean() {
  Boolean value = false;
  // A null field reads as false.
  return GetValue(value) && value;
}

void TBooleanField::SetAsBoolean(Boolean value) {
  TValueBuffer buffer(2);
  WriteValue(buffer.data(), static_cast<Word>(value ? 0xFFFF : 0));
  SetData(buffer.data());
}

String TBooleanField::GetAsString() {
  Boolean value;
  if (!GetValue(value)) return String();
  return value ? FTextTrue : FTextFalse;
}

void TBooleanField::SetAsString(const String& value) {
  // Empty text clears the field. The display texts are tried first, but "True" and "False" are
  // accepted beside them: with "Yes;No", both "yes" and "true" set the field to true. Other text
  // raises a conversion error.
  if (value.empty()) {
    Clear();
  } else if ((!FTextTrue.empty() && SameText(value, FTextTrue)) || SameText(value, u"True")) {
    SetAsBoolean(true);
  } else if ((!FTextFalse.empty() && SameText(value, FTextFalse)) || SameText(value, u"False")) {
    SetAsBoolean(false);
  } else {
    ConvertError(value);
  }
}

// Splits at the first semicolon: in "Yes;No" it stands at position 4, so characters 1 to 3 are the
// text for true and the rest from 5 the text for false. Without a semicolon the whole value stands
// for true, and false has no text.
void TBooleanField::SetDisplayValues(const String& value) {
  FDisplayValues = value;
  const Integer p = Pos(u";", value);
  FTextTrue = p > 0 ? Copy(value, 1, p - 1) : value;
  FTextFalse = p > 0 ? Copy(value, p + 1, value.Length()) : String();
  PropertyChanged(false);
}

Variant TBooleanField::GetAsVariant() {
  Boolean value;
  return GetValue(value) ? Variant(value) : Null();
}

void TBooleanField::SetVarValue(const Variant& value) { SetAsBoolean(value.AsBoolean()); }

// ---------------------------------------------------------------------------------------------
// Date and time fields

TDateTimeField::TDateTimeField(TComponent* owner) : TField(owner) { SetDataType(ftDateTime); }
TDateField::TDateField(TComponent* owner) : TDateTimeField(owner) { SetDataType(ftDate); }
TTimeField::TTimeField(TComponent* owner) : TDateTimeField(owner) { SetDataType(ftTime); }

// This is the stored size: 4 bytes for a date or a time alone, 8 for both. It does not apply to
// the 8-byte TDateTime that GetValue and SetAsDateTime exchange.
Integer TDateTimeField::GetDataSize() { return GetDataType() == ftDateTime ? 8 : 4; }

bool TDateTimeField::GetValue(TDateTime& value) {
  // The false asks for a TDateTime whatever the stored form is; the dataset does the conversion.
  return ReadFixed(*this, value, false);
}

TDateTime TDateTimeField::GetAsDateTime() {
  TDateTime value = 0;
  return GetValue(value) ? value : 0;
}

void TDateTimeField::SetAsDateTime(TDateTime value) {
  // 8 bytes for all three types, because the value is passed in non-native form.
  TValueBuffer buffer(8);
  WriteValue(buffer.data(), value);
  SetData(buffer.data(), false);
}

Double TDateTimeField::GetAsFloat() { return GetAsDateTime(); }
void TDateTimeField::SetAsFloat(Double value) { SetAsDateTime(value); }

TSQLTimeStamp TDateTimeField::GetAsSQLTimeStamp() {
  TDateTime value;
  return GetValue(value) ? DateTimeToSQLTimeStamp(value) : NullSQLTimeStamp;
}

void TDateTimeField::SetAsSQLTimeStamp(const TSQLTimeStamp& value) { SetAsDateTime(SQLTimeStampToDateTime(value)); }

String TDateTimeField::GetAsString() {
  TDateTime value;
  if (!GetValue(value)) return String();
  // The type decides which part is shown; SetAsString picks its parser by the same types.
  switch (GetDataType()) {
    case ftDate: return DateToStr(value);
    case ftTime: return TimeToStr(value);
    default: return DateTimeToStr(value);
  }
}

void TDateTimeField::SetAsString(const String& value) {
  // Empty text means null, not a conversion error.
  if (value.empty()) {
    Clear();
    return;
  }
  TDateTime dt;
  bool ok;
  switch (GetDataType()) {
    case ftDate: ok = TryStrToDate(value, dt); break;
    case ftTime: ok = TryStrToTime(value, dt); break;
    default: ok = TryStrToDateTime(value, dt); break;
  }
  if (!ok) ConvertError(value);
  SetAsDateTime(dt);
}

Variant TDateTimeField::GetAsVariant() {
  TDateTime value;
  return GetValue(value) ? VarFromDateTime(value) : Null();
}

void TDateTimeField::SetVarValue(const Variant& value) { SetAsDateTime(VarToDateTime(value)); }

TSQLTimeStampField::TSQLTimeStampField(TComponent* owner) : TField(owner) { SetDataType(ftTimeStamp); }

TSQLTimeStamp TSQLTimeStampField::GetAsSQLTimeStamp() {
  TSQLTimeStamp value;
  return ReadFixed(*this, value) ? value : NullSQLTimeStamp;
}

void TSQLTimeStampField::SetAsSQLTimeStamp(const TSQLTimeStamp& value) {
  // Checked before anything is written, so an impossible date does not reach the record.
  CheckSqlTimeStamp(value);
  TValueBuffer buffer(sizeof(TSQLTimeStamp));
  WriteValue(buffer.data(), value);
  SetData(buffer.data());
}

TDateTime TSQLTimeStampField::GetAsDateTime() {
  // Tested first because GetAsSQLTimeStamp gives a null timestamp for null, which is not to be
  // converted as a date.
  if (GetIsNull()) return 0;
  return SQLTimeStampToDateTime(GetAsSQLTimeStamp());
}

void TSQLTimeStampField::SetAsDateTime(TDateTime value) { SetAsSQLTimeStamp(DateTimeToSQLTimeStamp(value)); }

String TSQLTimeStampField::GetAsString() {
  if (GetIsNull()) return String();
  return SQLTimeStampToStr(String(), GetAsSQLTimeStamp());
}

void TSQLTimeStampField::SetAsString(const String& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  TSQLTimeStamp ts;
  if (!TryStrToSQLTimeStamp(value, ts)) ConvertError(value);
  SetAsSQLTimeStamp(ts);
}

Variant TSQLTimeStampField::GetAsVariant() {
  if (GetIsNull()) return Null();
  return VarSQLTimeStampCreate(GetAsSQLTimeStamp());
}

void TSQLTimeStampField::SetVarValue(const Variant& value) { SetAsSQLTimeStamp(VarToSQLTimeStamp(value)); }

TSQLTimeStampOffsetField::TSQLTimeStampOffsetField(TComponent* owner) : TField(owner) {
  SetDataType(ftTimeStampOffset);
}

TSQLTimeStampOffset TSQLTimeStampOffsetField::GetAsSQLTimeStampOffset() {
  TSQLTimeStampOffset value;
  return ReadFixed(*this, value) ? value : NullSQLTimeStampOffset;
}

void TSQLTimeStampOffsetField::SetAsSQLTimeStampOffset(const TSQLTimeStampOffset& value) {
  // The date and time part is checked as a plain timestamp; the offset has its own test below.
  CheckSqlTimeStamp(TSQLTimeStamp{value.Year, value.Month, value.Day, value.Hour, value.Minute, value.Second,
                                  value.Fractions});
  // Hour and minute are tested separately, and the minute may be negative because it carries the
  // sign when the hour is 0.
  if (value.TimeZoneHour < -14 || value.TimeZoneHour > 14 || value.TimeZoneMinute < -59 || value.TimeZoneMinute > 59)
    ConvertError(SQLTimeStampOffsetToStr(String(), value));
  TValueBuffer buffer(sizeof(TSQLTimeStampOffset));
  WriteValue(buffer.data(), value);
  SetData(buffer.data());
}

// Drops the offset without shifting the time: 12:00 at +02:00 comes back as 12:00.
TSQLTimeStamp TSQLTimeStampOffsetField::GetAsSQLTimeStamp() {
  const TSQLTimeStampOffset v = GetAsSQLTimeStampOffset();
  return TSQLTimeStamp{v.Year, v.Month, v.Day, v.Hour, v.Minute, v.Second, v.Fractions};
}

// Stores the timestamp with offset 0, not with the local zone's.
void TSQLTimeStampOffsetField::SetAsSQLTimeStamp(const TSQLTimeStamp& value) {
  SetAsSQLTimeStampOffset(
      TSQLTimeStampOffset{value.Year, value.Month, value.Day, value.Hour, value.Minute, value.Second, value.Fractions, 0, 0});
}

TDateTime TSQLTimeStampOffsetField::GetAsDateTime() {
  if (GetIsNull()) return 0;
  return SQLTimeStampToDateTime(GetAsSQLTimeStamp());
}

void TSQLTimeStampOffsetField::SetAsDateTime(TDateTime value) {
  // The local zone's offset at that moment; the sign lies in the hour unless the hour is 0.
  const Integer offset = TTimeZone::Local().GetUtcOffset(value);
  // Division truncates toward zero: -12600 seconds (3 hours 30 west) gives hour -3 and minute 30,
  // while -1800 gives hour 0 and minute 30, which the line after next turns into -30.
  const auto hour = static_cast<SmallInt>(offset / 3600);
  auto minute = static_cast<SmallInt>((offset < 0 ? -offset : offset) % 3600 / 60);
  if (hour == 0 && offset < 0) minute = static_cast<SmallInt>(-minute);
  SetAsSQLTimeStampOffset(DateTimeToSQLTimeStampOffset(value, hour, minute));
}

String TSQLTimeStampOffsetField::GetAsString() {
  if (GetIsNull()) return String();
  return SQLTimeStampOffsetToStr(String(), GetAsSQLTimeStampOffset());
}

void TSQLTimeStampOffsetField::SetAsString(const String& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  TSQLTimeStampOffset ts;
  if (!TryStrToSQLTimeStampOffset(value, ts)) ConvertError(value);
  SetAsSQLTimeStampOffset(ts);
}

Variant TSQLTimeStampOffsetField::GetAsVariant() {
  if (GetIsNull()) return Null();
  return VarSQLTimeStampOffsetCreate(GetAsSQLTimeStampOffset());
}

void TSQLTimeStampOffsetField::SetVarValue(const Variant& value) {
  SetAsSQLTimeStampOffset(VarToSQLTimeStampOffset(value));
}

// ---------------------------------------------------------------------------------------------
// Binary fields

void TBinaryField::CheckTypeSize(Integer value) {
  if (value < 0) DatabaseError(SInvalidFieldSize);
}

// Treats the bytes as UTF-8 text, and SetAsString writes them the same way.
String TBinaryField::GetAsString() {
  const TBytes bytes = GetAsBytes();
  return Utf8ToString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void TBinaryField::SetAsString(const String& value) {
  const std::string text = value.ToUtf8();
  SetAsBytes(TBytes(text.begin(), text.end()));
}

Variant TBinaryField::GetAsVariant() {
  if (GetIsNull()) return Null();
  return VarArrayFromBytes(GetAsBytes());
}

// Takes a string as its UTF-8 bytes, or a one-dimensional byte array.
void TBinaryField::SetVarValue(const Variant& value) { SetAsBytes(VarArrayToBytes(value)); }

TBytesField::TBytesField(TComponent* owner) : TBinaryField(owner) {
  SetDataType(ftBytes);
  SetSize(16);
}

TBytes TBytesField::GetAsBytes() {
  TValueBuffer buffer(static_cast<std::size_t>(GetDataSize()));
  if (!GetData(buffer)) return TBytes();
  // Gives the full width of the column, padding included, because no length is stored with the
  // value.
  return buffer;
}

void TBytesField::SetAsBytes(const TBytes& value) {
  TValueBuffer buffer(static_cast<std::size_t>(GetDataSize()), 0);
  // Shorter values are padded with zeros and longer ones cut: 3 bytes in a 16-byte column leave 13
  // zeros behind them.
  std::copy_n(value.begin(), std::min(value.size(), buffer.size()), buffer.begin());
  SetData(buffer.data());
}

TVarBytesField::TVarBytesField(TComponent* owner) : TBinaryField(owner) {
  SetDataType(ftVarBytes);
  SetSize(16);
}

TBytes TVarBytesField::GetAsBytes() {
  // The first two bytes hold the length and the data follows. At least 2 bytes are reserved so
  // that the length can be read even for a column of size 0.
  TValueBuffer buffer(std::max<std::size_t>(static_cast<std::size_t>(GetDataSize()), 2));
  if (!GetData(buffer)) return TBytes();
  // A stored length beyond the buffer is cut to what is there. With 18 bytes and a length of 5,
  // bytes 2 to 6 are returned.
  const std::size_t length = std::min<std::size_t>(ReadValue<Word>(buffer.data()), buffer.size() - 2);
  return TBytes(buffer.begin() + 2, buffer.begin() + 2 + static_cast<std::ptrdiff_t>(length));
}

void TVarBytesField::SetAsBytes(const TBytes& value) {
  TValueBuffer buffer(std::max<std::size_t>(static_cast<std::size_t>(GetDataSize()), 2), 0);
  const std::size_t length = std::min(value.size(), buffer.size() - 2);
  // Written after the cut, so the length matches the bytes that follow.
  WriteValue(buffer.data(), static_cast<Word>(length));
  std::copy_n(value.begin(), length, buffer.begin() + 2);
  SetData(buffer.data());
}

// ---------------------------------------------------------------------------------------------
// Blob fields

TBlobField::TBlobField(TComponent* owner) : TField(owner) { SetDataType(ftBlob); }
TMemoField::TMemoField(TComponent* owner) : TBlobField(owner) { SetDataType(ftMemo); }
TWideMemoField::TWideMemoField(TComponent* owner) : TBlobField(owner) { SetDataType(ftWideMemo); }

void TBlobField::CheckTypeSize(Integer value) {
  if (value < 0) DatabaseError(SInvalidFieldSize);
}

void TBlobField::SetFieldType(TFieldType value) {
  // Lets one class serve several blob types; a type that is not a blob is ignored and the current
  // one stays.
  if (IsBlobFieldType(value)) SetDataType(value);
}

// The caller owns the stream and must delete it. A dataset that offers none raises an error, so
// the result is not null.
TStream* TBlobField::CreateStream(TBlobStreamMode mode) {
  if (!GetDataSet()) DataSetMissing();
  TStream* stream = GetDataSet()->CreateBlobStream(this, mode);
  if (!stream) DatabaseErrorFmt(SBlobStreamMissing, {GetDisplayName()}, GetDataSet());
  return stream;
}

TBytes TBlobField::GetAsBytes() {
  std::unique_ptr<TStream> stream(CreateStream(bmRead));
  // The size is read first to allocate the result in one go; the position is then set to the
  // start, wherever the stream opened.
  TBytes bytes(static_cast<std::size_t>(stream->GetSize()));
  stream->SetPosition(0);
  if (!bytes.empty()) stream->ReadBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
  return bytes;
}

void TBlobField::SetAsBytes(const TBytes& value) {
  // Opened even for an empty value, because opening for writing is what removes the old content.
  std::unique_ptr<TStream> stream(CreateStream(bmWrite));
  if (!value.empty()) stream->WriteBuffer(value.data(), static_cast<Int64>(value.size()));
}

String TBlobField::GetAsString() {
  const TBytes bytes = GetAsBytes();
  // A wide memo holds UTF-16 bytes, the other blob types UTF-8; SetAsString encodes by the same
  // test.
  if (GetDataType() == ftWideMemo) return Utf16FromBytes(bytes);
  return Utf8ToString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void TBlobField::SetAsString(const String& value) {
  if (GetDataType() == ftWideMemo) {
    SetAsBytes(Utf16ToBytes(value));
  } else {
    const std::string text = value.ToUtf8();
    SetAsBytes(TBytes(text.begin(), text.end()));
  }
}

AnsiString TBlobField::GetAsAnsiString() {
  if (GetDataType() == ftWideMemo) return AnsiString(GetAsString().ToUtf8(), CP_UTF8);
  const TBytes bytes = GetAsBytes();
  return AnsiString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), CP_UTF8);
}

void TBlobField::SetAsAnsiString(const AnsiString& value) {
  // A wide memo has to be decoded and stored as UTF-16; for the others the bytes go in unchanged.
  if (GetDataType() == ftWideMemo) {
    SetAsString(Utf8ToString(value));
  } else {
    SetAsBytes(TBytes(value.begin(), value.end()));
  }
}

Variant TBlobField::GetAsVariant() {
  if (GetIsNull()) return Null();
  // A plain blob is given as a byte array; the two memo classes override this to give text.
  return VarArrayFromBytes(GetAsBytes());
}

void TBlobField::SetVarValue(const Variant& value) {
  // An array is stored byte by byte; any other value is turned into text and encoded for the
  // field's type.
  if (VarIsArray(value)) {
    SetAsBytes(VarArrayToBytes(value));
  } else {
    SetAsString(value.AsString());
  }
}

Variant TMemoField::GetAsVariant() {
  if (GetIsNull()) return Null();
  return Variant(GetAsAnsiString());
}

Variant TWideMemoField::GetAsVariant() {
  if (GetIsNull()) return Null();
  return Variant(GetAsString());
}

bool TBlobField::GetIsNull() {
  // Once modified, the content is judged by its length, so a blob that was emptied counts as null.
  // Before that the record answers.
  if (!FModified) return TField::GetIsNull();
  std::unique_ptr<TStream> stream(CreateStream(bmRead));
  return stream->GetSize() == 0;
}

// Opening a stream for writing empties the content.
void TBlobField::Clear() { delete CreateStream(bmWrite); }

Integer TBlobField::GetBlobSize() {
  std::unique_ptr<TStream> stream(CreateStream(bmRead));
  return static_cast<Integer>(stream->GetSize());
}

void TBlobField::LoadFromStream(TStream* stream) {
  // The old content is emptied here, before the first byte is copied from the source.
  std::unique_ptr<TStream> blob(CreateStream(bmWrite));
  blob->CopyFrom(stream, 0);
}

void TBlobField::SaveToStream(TStream* stream) {
  std::unique_ptr<TStream> blob(CreateStream(bmRead));
  stream->CopyFrom(blob.get(), 0);
}

void TBlobField::LoadFromFile(const String& fileName) {
  // Others may read the file meanwhile but not write to it.
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&file);
}

void TBlobField::SaveToFile(const String& fileName) {
  TFileStream file(fileName, fmCreate);
  SaveToStream(&file);
}

void TBlobField::Assign(TPersistent* source) {
  if (source && source->Is<TBlobField>()) {
    auto* blob = static_cast<TBlobField*>(source);
    // The null test keeps null as null; otherwise the bytes are copied without passing through
    // text. String lists go through SetAsString, other sources to TField, which copies by Variant.
    if (blob->GetIsNull()) {
      Clear();
    } else {
      SetAsBytes(blob->GetAsBytes());
    }
  } else if (source && source->Is<TStrings>()) {
    SetAsString(static_cast<TStrings*>(source)->GetText());
  } else {
    inherited::Assign(source);
  }
}

// Grids and labels get the short placeholder from GetClassDesc; the full content is given just for
// editing.
void TBlobField::GetText(String& text, bool displayText) { text = displayText ? GetClassDesc() : GetAsString(); }

// ---------------------------------------------------------------------------------------------
// TVariantField

TVariantField::TVariantField(TComponent* owner) : TField(owner) { SetDataType(ftVariant); }

Variant TVariantField::GetAsVariant() {
  Variant value;
  // The buffer is a live Variant, not raw bytes: GetValidatingData assigns to it, so it has to be
  // constructed before the call.
  if (!GetData(&value)) return Null();
  return value;
}

// The dataset may take the value over from the buffer it gets: that is a copy, never the
// caller's variant.
void TVariantField::SetVarValue(const Variant& value) {
  Variant copy(value);
  SetData(&copy);
}

String TVariantField::GetAsString() { return VarToStr(GetAsVariant()); }
// The setters of this class go through SetAsVariant, and conversions between types are left to the
// Variant.
void TVariantField::SetAsString(const String& value) { SetAsVariant(value); }
Integer TVariantField::GetAsInteger() { return GetAsVariant().AsInteger(); }
void TVariantField::SetAsInteger(Integer value) { SetAsVariant(value); }
Int64 TVariantField::GetAsLargeInt() { return GetAsVariant().AsInt64(); }
void TVariantField::SetAsLargeInt(Int64 value) { SetAsVariant(value); }
Double TVariantField::GetAsFloat() { return GetAsVariant().AsDouble(); }
void TVariantField::SetAsFloat(Double value) { SetAsVariant(value); }
Currency TVariantField::GetAsCurrency() { return GetAsVariant().AsCurrency(); }
void TVariantField::SetAsCurrency(Currency value) { SetAsVariant(value); }
Boolean TVariantField::GetAsBoolean() { return GetAsVariant().AsBoolean(); }
void TVariantField::SetAsBoolean(Boolean value) { SetAsVariant(value); }
TDateTime TVariantField::GetAsDateTime() { return VarToDateTime(GetAsVariant()); }
void TVariantField::SetAsDateTime(TDateTime value) { SetAsVariant(VarFromDateTime(value)); }

// ---------------------------------------------------------------------------------------------
// Object fields

TObjectField::TObjectField(TComponent* owner) : TField(owner), FFields(new TFields(nullptr, this)) {}

// Frees the child fields with their list and sets the pointer to null before the base destructor
// runs.
TObjectField::~TObjectField() { FreeAndNil(FFields); }

void TObjectField::CheckTypeSize(Integer value) {
  if (value < 0) DatabaseError(SInvalidFieldSize);
}

// The children's values in field order; a child that is an object field itself gives a nested
// array.
Variant TObjectField::GetAsVariant() {
  std::vector<Variant> values;
  for (Integer i = 0; i < FFields->GetCount(); ++i) values.push_back(FFields->GetFields(i)->GetAsVariant());
  return VarArrayOf(values);
}

void TObjectField::SetVarValue(const Variant& value) {
  if (!VarIsArray(value)) AccessError(u"Variant");
  const Integer low = VarArrayLowBound(value, 1);
  // The shorter side decides: surplus elements are ignored, and children without an element keep
  // their values. Reading starts at the array's own lower bound, so bounds 1 to 2 fill the first
  // two children.
  const Integer count = std::min(FFields->GetCount(), VarArrayHighBound(value, 1) - low + 1);
  for (Integer i = 0; i < count; ++i) FFields->GetFields(i)->SetAsVariant(VarArrayGet(value, {low + i}));
}

// Null when every child is null, and so also when there are no children.
bool TObjectField::GetIsNull() {
  for (Integer i = 0; i < FFields->GetCount(); ++i)
    if (!FFields->GetFields(i)->GetIsNull()) return false;
  return true;
}

TADTField::TADTField(TComponent* owner) : TObjectField(owner) { SetDataType(ftADT); }

TArrayField::TArrayField(TComponent* owner) : TObjectField(owner) {
  SetDataType(ftArray);
  SetSize(10);
}

TDataSetField::TDataSetField(TComponent* owner) : TObjectField(owner) { SetDataType(ftDataSet); }

TDataSetField::~TDataSetField() {
  // The nested dataset is not freed here; it only has to forget this field before the field is
  // gone.
  if (FNestedDataSet) FNestedDataSet->SetDataSetField(nullptr);
}

// ---------------------------------------------------------------------------------------------

TClassRef<TField> DefaultFieldClass(TFieldType type) {
  // The class a type gets when the dataset does not choose one. Types not listed, ftDataSet and
  // ftReference among them, give nullptr, which CreateField reports as an unknown field type.
  switch (type) {
    case ftString: case ftFixedChar: return TClassRef<TField>::Of<TStringField>();
    case ftSmallint: return TClassRef<TField>::Of<TSmallintField>();
    case ftInteger: return TClassRef<TField>::Of<TIntegerField>();
    case ftWord: return TClassRef<TField>::Of<TWordField>();
    case ftBoolean: return TClassRef<TField>::Of<TBooleanField>();
    case ftFloat: return TClassRef<TField>::Of<TFloatField>();
    case ftCurrency: return TClassRef<TField>::Of<TCurrencyField>();
    case ftBCD: return TClassRef<TField>::Of<TBCDField>();
    case ftDate: return TClassRef<TField>::Of<TDateField>();
    case ftTime: return TClassRef<TField>::Of<TTimeField>();
    case ftDateTime: return TClassRef<TField>::Of<TDateTimeField>();
    case ftBytes: return TClassRef<TField>::Of<TBytesField>();
    case ftVarBytes: return TClassRef<TField>::Of<TVarBytesField>();
    case ftAutoInc: return TClassRef<TField>::Of<TAutoIncField>();
    // These types share one class; CreateField restores the exact type afterwards through
    // SetFieldType.
    case ftBlob: case ftGraphic: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: case ftOraBlob:
      return TClassRef<TField>::Of<TBlobField>();
    case ftMemo: case ftFmtMemo: case ftOraClob: return TClassRef<TField>::Of<TMemoField>();
    case ftWideString: case ftFixedWideChar: return TClassRef<TField>::Of<TWideStringField>();
    case ftLargeint: return TClassRef<TField>::Of<TLargeintField>();
    case ftADT: return TClassRef<TField>::Of<TADTField>();
    case ftArray: return TClassRef<TField>::Of<TArrayField>();
    case ftVariant: return TClassRef<TField>::Of<TVariantField>();
    case ftGuid: return TClassRef<TField>::Of<TGuidField>();
    case ftTimeStamp: case ftOraTimeStamp: return TClassRef<TField>::Of<TSQLTimeStampField>();
    case ftFMTBcd: return TClassRef<TField>::Of<TFMTBCDField>();
    case ftWideMemo: return TClassRef<TField>::Of<TWideMemoField>();
    case ftLongWord: return TClassRef<TField>::Of<TLongWordField>();
    case ftShortint: return TClassRef<TField>::Of<TShortintField>();
    case ftByte: return TClassRef<TField>::Of<TByteField>();
    case ftExtended: return TClassRef<TField>::Of<TExtendedField>();
    case ftTimeStampOffset: return TClassRef<TField>::Of<TSQLTimeStampOffsetField>();
    case ftSingle: return TClassRef<TField>::Of<TSingleField>();
    default: return nullptr;
  }
}
