// The framework's Variant: a value of one of the framework's variant types, tagged by its type
// code.
//
// Construction is implicit from every scalar and string (`Variant v = 3; v = u"abc";`): integer
// types map by width and signedness (int8_t ShortInt, uint8_t Byte, int16_t Smallint, uint16_t
// Word, int32_t Integer, uint32_t LongWord, int64_t Int64, uint64_t UInt64), float Single, double
// and long double Double, bool Boolean, Currency Currency, String and character literals
// UnicodeString (258), AnsiString String (256). Dates come from VarFromDateTime, OLE strings and
// errors from VarAsType. Empty (Unassigned), Null and the empty string are three distinct values.
//
// Reading goes through the AsXxx() members (AsInteger, AsString, ...), which convert with the
// framework's rules, and through the framework's free functions (VarType, VarIsNull, VarToStr,
// VarAsType, VarCompareValue ...). Conversions:
//   - Empty converts to 0, False, 0.0 and the empty string; Null converts to nothing (it raises
//     EVariantTypeCastError; VarToStr and VarToStrDef give text for it).
//   - Numbers convert among themselves exactly where they can; floating-point values become
//     integers rounded half to even, as the framework rounds; a value outside the target range
//     raises EVariantOverflowError (the framework's POSIX build truncates silently instead).
//   - True is -1 and False 0 as a number; a number is True when it is not 0.
//   - Text converts with the process-wide format settings: IntToStr, FloatToStr, CurrToStr,
//     DateTimeToStr, "True"/"False"; text into a number tries an integer first, then a float;
//     text that does not convert raises EVariantTypeCastError, "Could not convert variant of
//     type (UnicodeString) into type (Integer)". 8-bit strings hold UTF-8.
// Comparison (operator==, operator<=>, VarCompareValue, VarSameValue) follows the framework:
// numbers compare by value across kinds, strings case-sensitively by the locale (AnsiCompareStr),
// a string and a number by converting the string, Empty as the zero of the other operand, Null
// equal only to Null and ordered before every other value; arrays cannot be compared
// (EVariantInvalidOpError).
//
// A number lives inside the variant and never allocates; strings and custom values (PlVarCustom.h)
// are shared, reference-counted and immutable; arrays (PlVarArrays.h) are owned and copied with
// the variant. A by-reference variant (varByRef alone) carries a pointer that it does not own,
// which is how shared objects are stored in variants.
#pragma once

#include <atomic>
#include <cstdint>
#include <compare>
#include <concepts>
#include <iosfwd>
#include <type_traits>
#include <utility>

#include "PlCurrency.h"
#include "PlDateUtils.h"
#include "PlExceptions.h"
#include "PlString.h"

using TVarType = Word;

inline constexpr TVarType varEmpty = 0x0000;
inline constexpr TVarType varNull = 0x0001;
inline constexpr TVarType varSmallint = 0x0002;
inline constexpr TVarType varInteger = 0x0003;
inline constexpr TVarType varSingle = 0x0004;
inline constexpr TVarType varDouble = 0x0005;
inline constexpr TVarType varCurrency = 0x0006;
inline constexpr TVarType varDate = 0x0007;
inline constexpr TVarType varOleStr = 0x0008;
inline constexpr TVarType varError = 0x000A;
inline constexpr TVarType varBoolean = 0x000B;
inline constexpr TVarType varVariant = 0x000C;  // element type of arrays of variants
inline constexpr TVarType varUnknown = 0x000D;
inline constexpr TVarType varShortInt = 0x0010;
inline constexpr TVarType varByte = 0x0011;
inline constexpr TVarType varWord = 0x0012;
inline constexpr TVarType varLongWord = 0x0013;
inline constexpr TVarType varUInt32 = varLongWord;
inline constexpr TVarType varInt64 = 0x0014;
inline constexpr TVarType varUInt64 = 0x0015;
inline constexpr TVarType varString = 0x0100;   // 8-bit string
inline constexpr TVarType varUString = 0x0102;  // UTF-16 string
inline constexpr TVarType varTypeMask = 0x0FFF;
inline constexpr TVarType varArray = 0x2000;
inline constexpr TVarType varByRef = 0x4000;

enum TVariantRelationship : Byte { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };
enum TVarOp : Byte { opAdd, opSubtract, opMultiply, opDivide };

PL_EXCEPTION(EVariantError, Exception)
PL_EXCEPTION(EVariantInvalidOpError, EVariantError)
PL_EXCEPTION(EVariantTypeCastError, EVariantError)
PL_EXCEPTION(EVariantOverflowError, EVariantError)
PL_EXCEPTION(EVariantInvalidArgError, EVariantError)
PL_EXCEPTION(EVariantBadVarTypeError, EVariantError)
PL_EXCEPTION(EVariantBadIndexError, EVariantError)
PL_EXCEPTION(EVariantArrayLockedError, EVariantError)
PL_EXCEPTION(EVariantArrayCreateError, EVariantError)

class TVarArray;
class Variant;

// The payload of a custom variant value: reference-counted, immutable once made.
class TVarCustomData {
public:
  TVarCustomData() = default;
  TVarCustomData(const TVarCustomData&) = delete;
  TVarCustomData& operator=(const TVarCustomData&) = delete;
  virtual ~TVarCustomData() = default;

private:
  friend class Variant;
  std::atomic<Integer> FRefCount{1};
};

// A custom variant kind (PlVarCustom.h). Every operation receives at least one value of this
// kind; the other operand may be of any type and is converted by the kind itself.
class TCustomVariantType {
public:
  TCustomVariantType(const TCustomVariantType&) = delete;
  TCustomVariantType& operator=(const TCustomVariantType&) = delete;

  TVarType VarType() const { return FVarType; }
  // The kind's name as VarTypeAsText shows it.
  String Name() const { return FName; }

  // A value of this kind from `source`, which may be of any type.
  virtual Variant Cast(const Variant& source) const = 0;
  // A value of this kind converted into the built-in type `varType`.
  virtual Variant CastTo(const Variant& source, TVarType varType) const = 0;
  virtual TVariantRelationship Compare(const Variant& left, const Variant& right) const = 0;
  // Arithmetic; the kinds that have none raise EVariantInvalidOpError.
  virtual Variant BinaryOp(const Variant& left, const Variant& right, TVarOp op) const;
  virtual Variant Negate(const Variant& value) const;

protected:
  constexpr TCustomVariantType(TVarType varType, const char16_t* name) : FVarType(varType), FName(name) {}
  ~TCustomVariantType() = default;

private:
  TVarType FVarType;
  const char16_t* FName;
};

// The custom kind registered under `varType`, or nullptr (PlVarCustom.cpp holds the registry).
const TCustomVariantType* FindCustomVariantType(TVarType varType);

namespace pl_detail {

template <class T>
concept VarIntegral = std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
                      !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char8_t> &&
                      !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t>;

template <class T> struct TVarBox {
  explicit TVarBox(T value) : Value(std::move(value)) {}
  std::atomic<Integer> RefCount{1};
  T Value;
};

}  // namespace pl_detail

class Variant {
public:
  Variant() noexcept { FData.VInt64 = 0; }
  Variant(const Variant& other) : FType(other.FType), FData(other.FData) {
    if (!IsInline(FType)) Share();
  }
  Variant(Variant&& other) noexcept : FType(other.FType), FData(other.FData) { other.FType = varEmpty; }
  Variant& operator=(const Variant& other) {
    if (IsInline(FType) && IsInline(other.FType)) {
      FType = other.FType;
      FData = other.FData;
      return *this;
    }
    return Assign(other);
  }
  Variant& operator=(Variant&& other) {
    if (!IsInline(FType)) return MoveAssign(other);
    // Nothing to release; a value moved onto itself stays as it was.
    const TVarType type = other.FType;
    other.FType = varEmpty;
    FType = type;
    FData = other.FData;
    return *this;
  }
  ~Variant() {
    if (!IsInline(FType)) Release();
  }

  template <pl_detail::VarIntegral T> Variant(T value) noexcept {
    if constexpr (sizeof(T) == 1) {
      Set(std::is_signed_v<T> ? varShortInt : varByte, static_cast<Int64>(value));
    } else if constexpr (sizeof(T) == 2) {
      Set(std::is_signed_v<T> ? varSmallint : varWord, static_cast<Int64>(value));
    } else if constexpr (sizeof(T) == 4) {
      Set(std::is_signed_v<T> ? varInteger : varLongWord, static_cast<Int64>(value));
    } else if constexpr (std::is_signed_v<T>) {
      FType = varInt64;
      FData.VInt64 = value;
    } else {
      FType = varUInt64;
      FData.VUInt64 = value;
    }
  }
  template <std::same_as<bool> B> Variant(B value) noexcept : FType(varBoolean) {
    FData.VInt64 = 0;
    FData.VBoolean = value;
  }
  Variant(Single value) noexcept : FType(varSingle) {
    FData.VInt64 = 0;
    FData.VSingle = value;
  }
  Variant(Double value) noexcept : FType(varDouble) { FData.VDouble = value; }
  Variant(long double value) noexcept : Variant(static_cast<Double>(value)) {}
  Variant(Currency value) noexcept : FType(varCurrency) { FData.VInt64 = value.Raw(); }
  Variant(const String& value);
  Variant(String&& value);
  Variant(const Char* value) : Variant(String(value)) {}
  Variant(const char* utf8) : Variant(String(utf8)) {}
  Variant(const AnsiString& value);

  TVarType VType() const { return FType; }
  // Makes the variant Empty.
  void Clear();

  SmallInt AsSmallInt() const;
  Integer AsInteger() const {
    switch (FType) {
      case varInteger: return FData.VInteger;
      case varSmallint: return FData.VSmallInt;
      case varShortInt: return FData.VShortInt;
      case varByte: return FData.VByte;
      case varWord: return FData.VWord;
      case varInt64:
        if (FData.VInt64 >= INT32_MIN && FData.VInt64 <= INT32_MAX) return static_cast<Integer>(FData.VInt64);
        break;
      default: break;
    }
    return ConvertToInteger();
  }
  ShortInt AsShortInt() const;
  Byte AsByte() const;
  Word AsWord() const;
  LongWord AsLongWord() const;
  Int64 AsInt64() const {
    switch (FType) {
      case varInt64: return FData.VInt64;
      case varInteger: return FData.VInteger;
      case varSmallint: return FData.VSmallInt;
      case varShortInt: return FData.VShortInt;
      case varByte: return FData.VByte;
      case varWord: return FData.VWord;
      case varLongWord: return FData.VLongWord;
      default: return ConvertToInt64();
    }
  }
  UInt64 AsUInt64() const;
  Single AsSingle() const;
  Double AsDouble() const {
    switch (FType) {
      case varDouble: return FData.VDouble;
      case varDate: return FData.VDate;
      case varSingle: return static_cast<Double>(FData.VSingle);
      case varInteger: return FData.VInteger;
      case varSmallint: return FData.VSmallInt;
      case varShortInt: return FData.VShortInt;
      case varByte: return FData.VByte;
      case varWord: return FData.VWord;
      case varLongWord: return FData.VLongWord;
      case varInt64: return static_cast<Double>(FData.VInt64);
      case varUInt64: return static_cast<Double>(FData.VUInt64);
      default: return ConvertToDouble();
    }
  }
  Currency AsCurrency() const;
  TDateTime AsDateTime() const;
  Boolean AsBoolean() const { return FType == varBoolean ? FData.VBoolean : ConvertToBoolean(); }
  String AsString() const;
  AnsiString AsAnsiString() const;

  // The framework's equality and ordering; an unordered result (vrNotEqual: an array, a NaN,
  // two different pointers) compares neither less, equal nor greater.
  friend bool operator==(const Variant& a, const Variant& b);
  friend std::partial_ordering operator<=>(const Variant& a, const Variant& b);

  // Low-level access for the variant units of this layer (PlVarArrays, PlVarCustom).
  // Adopts `array` (by value, or by reference when `type` has varByRef) of type varArray | element.
  // A nullptr array gives an array variant without data: it copies, assigns and clears like any
  // other, has no dimensions, and the array routines raise EVariantInvalidArgError for it.
  static Variant FromArray(TVarType type, TVarArray* array) noexcept;
  TVarArray* ArrayData() const { return (FType & varArray) != 0 ? FData.VArray : nullptr; }
  // Adopts one reference of `data` as a value of the custom kind `type`.
  static Variant FromCustom(TVarType type, TVarCustomData* data) noexcept;
  const TVarCustomData* CustomData() const;

private:
  using TStringBox = pl_detail::TVarBox<String>;
  using TAnsiBox = pl_detail::TVarBox<AnsiString>;

  // Types whose value lies wholly inside the variant: copied bit for bit, nothing to release.
  static constexpr bool IsInline(TVarType t) { return (t <= varUInt64 && t != varOleStr) || t == varByRef; }

  void Set(TVarType t, Int64 v) noexcept {
    FType = t;
    FData.VInt64 = 0;
    switch (t) {
      case varShortInt: FData.VShortInt = static_cast<ShortInt>(v); break;
      case varByte: FData.VByte = static_cast<Byte>(v); break;
      case varSmallint: FData.VSmallInt = static_cast<SmallInt>(v); break;
      case varWord: FData.VWord = static_cast<Word>(v); break;
      case varInteger: FData.VInteger = static_cast<Integer>(v); break;
      default: FData.VLongWord = static_cast<LongWord>(v); break;
    }
  }
  void Share();
  void Release() noexcept;
  void CheckUnlocked() const;
  Variant& Assign(const Variant& other);
  Variant& MoveAssign(Variant& other);
  // The conversions of every other type, with the framework's rules and errors.
  Integer ConvertToInteger() const;
  Int64 ConvertToInt64() const;
  Double ConvertToDouble() const;
  Boolean ConvertToBoolean() const;

  friend class TVariantAccess;

  TVarType FType = varEmpty;
  union {
    SmallInt VSmallInt;
    Integer VInteger;
    Single VSingle;
    Double VDouble;
    Double VDate;
    bool VBoolean;
    ShortInt VShortInt;
    Byte VByte;
    Word VWord;
    LongWord VLongWord;
    Int64 VInt64;  // also the currency's raw value
    UInt64 VUInt64;
    Integer VError;
    Pointer VPointer;
    TStringBox* VString;  // varOleStr, varUString
    TAnsiBox* VAnsi;      // varString
    TVarArray* VArray;
    TVarCustomData* VCustom;
  } FData;
};
static_assert(sizeof(Variant) == 16, "a variant is a type word and an 8-byte payload");

inline TVarType VarType(const Variant& v) { return v.VType(); }
Variant Null() noexcept;
inline Variant Unassigned() noexcept { return Variant(); }

inline bool VarIsEmpty(const Variant& v) { return v.VType() == varEmpty; }
inline bool VarIsNull(const Variant& v) { return v.VType() == varNull; }
// Empty; the custom kinds of this layer are never clear.
inline bool VarIsClear(const Variant& v) { return v.VType() == varEmpty; }
inline bool VarIsArray(const Variant& v) { return (v.VType() & varArray) != 0; }
bool VarIsStr(const Variant& v);      // varOleStr, varString, varUString
bool VarIsOrdinal(const Variant& v);  // the integer types and varBoolean
bool VarIsFloat(const Variant& v);    // varSingle, varDouble, varCurrency
bool VarIsNumeric(const Variant& v);  // ordinal or float

// "Integer", "UnicodeString", "Array Byte", "ByRef", a custom kind's name, or "$XXXX".
String VarTypeAsText(TVarType varType);

// The text of the value; Null gives the empty string (VarToStr) or `defaultValue`.
String VarToStr(const Variant& v);
String VarToStrDef(const Variant& v, const String& defaultValue);
TDateTime VarToDateTime(const Variant& v);
Variant VarFromDateTime(TDateTime value);
// A varError variant holding the error code.
Variant VarAsError(Integer code);
// The value converted into `varType` (a built-in type other than varVariant, or a custom kind).
Variant VarAsType(const Variant& v, TVarType varType);

// A by-reference variant (varByRef) carrying `p`, which it does not own; VarToPointer reads it
// back and raises EVariantTypeCastError for any other type.
Variant VarFromPointer(Pointer p);
Pointer VarToPointer(const Variant& v);

// Empty equals only Empty and Null only Null (vrNotEqual against anything else); otherwise the
// variants' own comparison.
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b);
// Empty is the same only as Empty, Null only as Null; otherwise a == b.
bool VarSameValue(const Variant& a, const Variant& b);
// The framework's = operator: Null equals Null and nothing else, Empty equals the zero of the
// other operand (Unassigned = 0 and Unassigned = '' hold).
bool VarEquals(const Variant& a, const Variant& b);

// Arithmetic with the framework's rules: Null in, Null out; Empty counts as 0; integers stay
// integers (Integer when the operands and the result fit, else Int64) and raise
// EVariantOverflowError beyond 64 bits; Currency stays Currency; any floating-point operand and
// "/" between integers give Double; a date plus or minus a number stays a Date, other results
// with a date are Double; strings are numbers except that "+" of two strings concatenates.
// Division by zero raises EZeroDivide.
Variant operator+(const Variant& a, const Variant& b);
Variant operator-(const Variant& a, const Variant& b);
Variant operator*(const Variant& a, const Variant& b);
Variant operator/(const Variant& a, const Variant& b);
Variant operator-(const Variant& a);

// Raise EVariantTypeCastError "Could not convert variant of type (%s) into type (%s)",
// EVariantOverflowError "Overflow while converting variant of type (%s) into type (%s)" and
// EVariantInvalidOpError "Invalid variant operation".
[[noreturn]] void VarCastError(TVarType sourceType, TVarType destType);
[[noreturn]] void VarOverflowError(TVarType sourceType, TVarType destType);
[[noreturn]] void VarInvalidOp();

// Printing for test diagnostics: the type and the text of the value.
std::ostream& operator<<(std::ostream& os, const Variant& v);
