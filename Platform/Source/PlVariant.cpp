/*
 * Implements the variant's value handling, conversions, comparison and arithmetic over a type code
 * and a payload whose valid member that code selects. Numbers are read by NumOf into a TNum, which
 * keeps integers and currency exact; ToSigned, ToUnsigned and ToExtended then narrow it for the As
 * and Convert methods. Comparisons meet in CompareValues and the binary operators in Arithmetic,
 * and both hand over to a custom type before applying the built-in rules. Text and custom payloads
 * are shared by reference count through Share and Release, whereas an array descriptor is
 * duplicated. An owned array that is locked refuses to be replaced or cleared.
 */
#include "PlVariant.h"

#include <cmath>
#include <limits>
#include <ostream>

#include "PlCollation.h"
#include "PlDateFormat.h"
#include "PlFloatText.h"
#include "PlNumText.h"
#include "PlVarArrays.h"

// Reaches the payload of a variant for the routines of this unit.
class TVariantAccess {
public:
  // Read just the member that matches VType(); the others have no meaning for that value.
  static auto& Data(Variant& v) { return v.FData; }
  static const auto& Data(const Variant& v) { return v.FData; }
  // Changes the code alone: it neither releases the old payload nor sets a new one, so apply it to
  // a fresh variant.
  static void SetType(Variant& v, TVarType t) { v.FType = t; }
  static const String& Text(const Variant& v) { return v.FData.VString->Value; }
  static const AnsiString& Ansi(const Variant& v) { return v.FData.VAnsi->Value; }
  // varOleStr and varUString use the same kind of box, so changing the code is enough.
  static Variant OleStr(String s) {
    Variant v(std::move(s));
    v.FType = varOleStr;
    return v;
  }
};

namespace {

using A = TVariantAccess;

bool IsStrType(TVarType t) { return t == varOleStr || t == varUString || t == varString; }

// Types for which integer arithmetic keeps the result an Integer when it fits.
bool IsSmallOrdinal(TVarType t) {
  // Text counts as small, since what it holds is checked by value later. varLongWord and the
  // 64-bit types are absent: Integer 1 plus LongWord 1 gives an Int64.
  switch (t) {
    case varEmpty:
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varBoolean:
    case varOleStr:
    case varString:
    case varUString:
      return true;
    default:
      return false;
  }
}

// The nullptr result doubles as the test for "not built in" in CustomTypeOf and VarAsType. A
// built-in code without a name here would be looked up as a custom type.
const char16_t* BuiltInName(TVarType t) {
  switch (t) {
    case varEmpty: return u"Empty";
    case varNull: return u"Null";
    case varSmallint: return u"Smallint";
    case varInteger: return u"Integer";
    case varSingle: return u"Single";
    case varDouble: return u"Double";
    case varCurrency: return u"Currency";
    case varDate: return u"Date";
    case varOleStr: return u"OleStr";
    case varError: return u"Error";
    case varBoolean: return u"Boolean";
    case varVariant: return u"Variant";
    case varUnknown: return u"Unknown";
    case varShortInt: return u"ShortInt";
    case varByte: return u"Byte";
    case varWord: return u"Word";
    case varLongWord: return u"Cardinal";
    case varInt64: return u"Int64";
    case varUInt64: return u"UInt64";
    case varString: return u"String";
    case varUString: return u"UnicodeString";
    default: return nullptr;
  }
}

// The custom kind of a value of type `t`, nullptr for every other type.
const TCustomVariantType* CustomTypeOf(TVarType t) {
  // Array and by-reference codes are ruled out first, because their payload is no custom box
  // whatever the element type.
  if ((t & (varArray | varByRef)) != 0 || BuiltInName(t) != nullptr) return nullptr;
  return FindCustomVariantType(t);
}

// A number read from a variant in the form that keeps it exact.
struct TNum {
  // Kind says which field counts. Integers have kinds of their own because where long double is no
  // wider than Double, values above 2^53 would lose digits.
  enum TKind : Byte { nkSigned, nkUnsigned, nkFloat, nkCurrency } Kind = nkSigned;
  Int64 I = 0;  // nkSigned; the raw value for nkCurrency
  UInt64 U = 0;
  Extended F = 0;

  static TNum Signed(Int64 v) { return {nkSigned, v, 0, 0}; }
  Extended AsExtended() const {
    switch (Kind) {
      case nkSigned: return static_cast<Extended>(I);
      case nkUnsigned: return static_cast<Extended>(U);
      // A raw value of 12345 stands for 1.2345.
      case nkCurrency: return Currency::FromRaw(I).ToExtended();
      case nkFloat: break;
    }
    return F;
  }
};

// The target serves just the error message and does not change how the value is read. Null, error
// codes, arrays, pointers and custom types end in the cast error, so callers must deal with custom
// types first.
TNum NumOf(const Variant& v, TVarType target) {
  const auto& d = A::Data(v);
  switch (v.VType()) {
    case varEmpty: return TNum::Signed(0);
    case varSmallint: return TNum::Signed(d.VSmallInt);
    case varInteger: return TNum::Signed(d.VInteger);
    case varShortInt: return TNum::Signed(d.VShortInt);
    case varByte: return TNum::Signed(d.VByte);
    case varWord: return TNum::Signed(d.VWord);
    case varLongWord: return TNum::Signed(d.VLongWord);
    case varInt64: return TNum::Signed(d.VInt64);
    case varUInt64: return {TNum::nkUnsigned, 0, d.VUInt64, 0};
    // True is -1, so True + 1 gives 0.
    case varBoolean: return TNum::Signed(d.VBoolean ? -1 : 0);
    case varSingle: return {TNum::nkFloat, 0, 0, static_cast<Extended>(d.VSingle)};
    case varDouble: return {TNum::nkFloat, 0, 0, static_cast<Extended>(d.VDouble)};
    case varDate: return {TNum::nkFloat, 0, 0, static_cast<Extended>(d.VDate)};
    case varCurrency: return {TNum::nkCurrency, d.VInt64, 0, 0};
    case varOleStr:
    case varUString:
    case varString: {
      const String s = v.AsString();
      TNum n;
      // Tried from the most exact form to the least: "9223372036854775808" fails as Int64 but
      // stays exact as UInt64, and "1.5" is left for the float.
      if (TryStrToInt64(s, n.I)) return n;
      if (TryStrToUInt64(s, n.U)) return {TNum::nkUnsigned, 0, n.U, 0};
      if (TryStrToFloat(s, n.F)) return {TNum::nkFloat, 0, 0, n.F};
      break;
    }
    default:
      break;
  }
  VarCastError(v.VType(), target);
}

// Rounds half to even; false for values that are not finite or outside [lo, hi].
bool RoundInRange(Extended x, Extended lo, Extended hi, Extended& r) {
  if (!std::isfinite(x)) return false;
  Extended f = std::floor(x);
  const Extended diff = x - f;
  // For 2.5 the floor 2 is even and stays; for 3.5 the floor 3 is odd and becomes 4; for -2.5 the
  // floor -3 is odd and becomes -2.
  if (diff > 0.5L || (diff == 0.5L && std::fmod(f, 2.0L) != 0)) f += 1;
  // The range is tested after rounding, so -0.4 converts to an unsigned 0 instead of failing.
  if (f < lo || f > hi) return false;
  r = f;
  return true;
}

// The currency's raw value divided by 10000, rounded half to even.
Int64 RoundCurrency(Int64 raw) {
  // Division truncates toward zero and the remainder has the sign of raw, so the correction moves
  // away from zero. Raw 25000 (2.5) stays 2; raw -35000 (-3.5) starts at -3, which is odd, and
  // becomes -4.
  Int64 q = raw / Currency::Scale;
  const Int64 r = raw % Currency::Scale;
  const Int64 ar = r < 0 ? -r : r;
  if (ar > Currency::Scale / 2 || (ar == Currency::Scale / 2 && q % 2 != 0)) q += raw < 0 ? -1 : 1;
  return q;
}

Int64 ToSigned(const Variant& v, TVarType target, Int64 lo, Int64 hi) {
  if (const TCustomVariantType* custom = CustomTypeOf(v.VType())) {
    // The custom type converts itself to the target first. The second pass then sees a built-in
    // value, which ends the recursion; a CastTo that returned a custom value would keep it going.
    return ToSigned(custom->CastTo(v, target), target, lo, hi);
  }
  const TNum n = NumOf(v, target);
  Int64 r = 0;
  bool ok = true;
  switch (n.Kind) {
    case TNum::nkSigned: r = n.I; break;
    case TNum::nkUnsigned:
      // Compared while still unsigned: after the cast, 2^64 - 1 would be -1 and pass the range
      // test below.
      ok = n.U <= static_cast<UInt64>(hi);
      r = static_cast<Int64>(n.U);
      break;
    case TNum::nkCurrency: r = RoundCurrency(n.I); break;
    case TNum::nkFloat: {
      Extended f = 0;
      // Where long double is no wider than Double, the upper bound literal rounds up to 2^63. The
      // extra test keeps 2^63 out, whose cast to Int64 would be undefined.
      ok = RoundInRange(n.F, -9223372036854775808.0L, 9223372036854775807.0L, f) && f < 9223372036854775808.0L;
      if (ok) r = static_cast<Int64>(f);
      break;
    }
  }
  if (!ok || r < lo || r > hi) VarOverflowError(v.VType(), target);
  return r;
}

// No lower limit is passed because it is 0; each signed kind has to reject negatives before its
// cast, or -1 would turn into 2^64 - 1.
UInt64 ToUnsigned(const Variant& v, TVarType target, UInt64 hi) {
  if (const TCustomVariantType* custom = CustomTypeOf(v.VType())) {
    return ToUnsigned(custom->CastTo(v, target), target, hi);
  }
  const TNum n = NumOf(v, target);
  UInt64 r = 0;
  bool ok = true;
  switch (n.Kind) {
    case TNum::nkSigned:
      ok = n.I >= 0;
      r = static_cast<UInt64>(n.I);
      break;
    case TNum::nkUnsigned: r = n.U; break;
    case TNum::nkCurrency: {
      // The sign is tested after rounding: -0.5 rounds to 0 and is accepted, -0.6 rounds to -1 and
      // overflows.
      const Int64 q = RoundCurrency(n.I);
      ok = q >= 0;
      r = static_cast<UInt64>(q);
      break;
    }
    case TNum::nkFloat: {
      Extended f = 0;
      // The same guard as in ToSigned, here against a bound that may round up to 2^64.
      ok = RoundInRange(n.F, 0, 18446744073709551615.0L, f) && f < 18446744073709551616.0L;
      if (ok) r = static_cast<UInt64>(f);
      break;
    }
  }
  if (!ok || r > hi) VarOverflowError(v.VType(), target);
  return r;
}

Extended ToExtended(const Variant& v, TVarType target) {
  if (const TCustomVariantType* custom = CustomTypeOf(v.VType())) {
    return ToExtended(custom->CastTo(v, target), target);
  }
  return NumOf(v, target).AsExtended();
}

TVariantRelationship Relate(Integer c) { return c < 0 ? vrLessThan : (c > 0 ? vrGreaterThan : vrEqual); }

// Needs just the < operator. Unordered values such as NaN would come out as equal, so
// CompareNumbers filters them out beforehand.
template <class T> TVariantRelationship RelateValues(const T& a, const T& b) {
  return a < b ? vrLessThan : (b < a ? vrGreaterThan : vrEqual);
}

// An integer (signed or unsigned) against a currency's raw value, exactly.
TVariantRelationship CompareIntegerWithCurrency(const TNum& n, Int64 raw) {
  // A currency's whole part is far below 2^63, so no currency can reach such a value.
  if (n.Kind == TNum::nkUnsigned && n.U > static_cast<UInt64>(std::numeric_limits<Int64>::max())) return vrGreaterThan;
  const Int64 i = n.Kind == TNum::nkUnsigned ? static_cast<Int64>(n.U) : n.I;
  // Compares against the floor, since scaling the integer by 10000 could overflow. Raw -15000
  // (-1.5) gives q = -1 with r = -5000, hence q = -2: then -2 equals q with a remainder and is
  // less, while -1 is greater.
  Int64 q = raw / Currency::Scale;  // floor division
  const Int64 r = raw % Currency::Scale;
  if (r < 0) --q;
  if (i != q) return i < q ? vrLessThan : vrGreaterThan;
  return r != 0 ? vrLessThan : vrEqual;
}

TVariantRelationship Flip(TVariantRelationship r) {
  // Equal and not equal are the same from both sides and pass unchanged.
  return r == vrLessThan ? vrGreaterThan : (r == vrGreaterThan ? vrLessThan : r);
}

TVariantRelationship CompareNumbers(const TNum& a, const TNum& b) {
  if (a.Kind == TNum::nkFloat || b.Kind == TNum::nkFloat) {
    const Extended x = a.AsExtended(), y = b.AsExtended();
    // A NaN has no order, not even against itself; the ordering operator reports this result as
    // unordered.
    if (std::isnan(x) || std::isnan(y)) return vrNotEqual;
    return RelateValues(x, y);
  }
  // Both raw values have the same scale, so they compare directly.
  if (a.Kind == TNum::nkCurrency && b.Kind == TNum::nkCurrency) return RelateValues(a.I, b.I);
  if (b.Kind == TNum::nkCurrency) return CompareIntegerWithCurrency(a, b.I);
  if (a.Kind == TNum::nkCurrency) return Flip(CompareIntegerWithCurrency(b, a.I));
  if (a.Kind == TNum::nkUnsigned && b.Kind == TNum::nkUnsigned) return RelateValues(a.U, b.U);
  // The sign is settled before the cast; otherwise -1 would become the largest UInt64 and compare
  // as greater.
  if (a.Kind == TNum::nkUnsigned) return b.I < 0 ? vrGreaterThan : RelateValues(a.U, static_cast<UInt64>(b.I));
  if (b.Kind == TNum::nkUnsigned) return a.I < 0 ? vrLessThan : RelateValues(static_cast<UInt64>(a.I), b.U);
  return RelateValues(a.I, b.I);
}

// The zero of the other operand's kind, which an Empty operand stands for.
Variant ZeroLike(const Variant& other) {
  // Gives Empty == "", Empty == False and Empty == 0. The result is never Empty itself, so the
  // repeated call in CompareValues ends.
  if (IsStrType(other.VType())) return Variant(String());
  if (other.VType() == varBoolean) return Variant(false);
  return Variant(0);
}

// Compares two values neither of which is Null.
TVariantRelationship CompareValues(const Variant& a, const Variant& b) {
  const TVarType ta = a.VType(), tb = b.VType();
  if (((ta | tb) & varArray) != 0) VarInvalidOp();
  // Bare pointers are equal or not equal, without an order, and differ from a value of any other
  // type.
  if (ta == varByRef || tb == varByRef) return ta == tb && A::Data(a).VPointer == A::Data(b).VPointer ? vrEqual : vrNotEqual;
  // Custom types come before the Empty rules so that the kind itself decides what Empty means:
  // zero for a decimal, the null timestamp for a timestamp.
  if (const TCustomVariantType* custom = CustomTypeOf(ta)) return custom->Compare(a, b);
  if (const TCustomVariantType* custom = CustomTypeOf(tb)) return custom->Compare(a, b);
  if (ta == varEmpty && tb == varEmpty) return vrEqual;
  if (ta == varEmpty) return CompareValues(ZeroLike(b), b);
  if (tb == varEmpty) return CompareValues(a, ZeroLike(a));
  const bool sa = IsStrType(ta), sb = IsStrType(tb);
  // Two texts compare as text even when both look like numbers, so "10" and "9" are not compared
  // by value.
  if (sa && sb) return Relate(AnsiCompareStr(a.AsString(), b.AsString()));
  if (ta == varError || tb == varError) {
    // Error codes compare with each other alone; the message names the other operand's type as the
    // one that failed.
    if (ta != tb) VarCastError(ta == varError ? tb : ta, varError);
    return RelateValues(A::Data(a).VError, A::Data(b).VError);
  }
  // Text is read as a Boolean here. A Boolean against a number is not caught by this test and
  // compares as -1 or 0, so True differs from 1.
  if ((ta == varBoolean && (tb == varBoolean || sb)) || (tb == varBoolean && sa)) {
    return RelateValues(a.AsBoolean(), b.AsBoolean());
  }
  if ((ta == varDate && sb) || (tb == varDate && sa)) {
    const TDateTime x = a.AsDateTime(), y = b.AsDateTime();
    return RelateValues(x, y);
  }
  // What remains is numeric or text against a number. The second argument makes a failed text
  // conversion name the other operand's type.
  return CompareNumbers(NumOf(a, sb ? ta : tb), NumOf(b, sa ? tb : ta));
}

[[noreturn]] void RaiseArithmeticOverflow() { throw EVariantOverflowError(u"Variant overflow"); }
[[noreturn]] void RaiseDivByZero() { throw EZeroDivide(u"Floating point division by zero"); }

Double CheckedDouble(Extended r, Extended x, Extended y) {
  const Double d = static_cast<Double>(r);
  // An infinity that came out of finite operands is an overflow, such as 1e308 * 10; one that was
  // already in an operand passes through.
  if (std::isinf(d) && std::isfinite(x) && std::isfinite(y)) RaiseArithmeticOverflow();
  return d;
}

Extended FloatOp(Extended x, Extended y, TVarOp op) {
  switch (op) {
    case opAdd: return x + y;
    case opSubtract: return x - y;
    case opMultiply: return x * y;
    case opDivide: break;
  }
  // Division by zero raises instead of giving an infinity, and 0 / 0 does so too.
  if (y == 0) RaiseDivByZero();
  return x / y;
}

Currency CurrencyOf(const TNum& n) {
  try {
    switch (n.Kind) {
      case TNum::nkCurrency: return Currency::FromRaw(n.I);
      case TNum::nkSigned: return Currency(n.I);
      case TNum::nkUnsigned:
        // Checked before the cast, which would otherwise make the value negative.
        if (n.U > static_cast<UInt64>(std::numeric_limits<Int64>::max())) RaiseArithmeticOverflow();
        return Currency(static_cast<Int64>(n.U));
      case TNum::nkFloat: break;
    }
    return Currency(static_cast<long double>(n.F));
  } catch (const EMathError&) {
    // This overflow names no types. AsCurrency catches it and raises one that does; arithmetic
    // lets it out as it is.
    RaiseArithmeticOverflow();
  }
}

Variant CurrencyOp(Currency x, Currency y, TVarOp op) {
  try {
    switch (op) {
      case opAdd: return x + y;
      case opSubtract: return x - y;
      case opMultiply: return x * y;
      case opDivide: break;
    }
    return x / y;
  } catch (const EOverflow&) {
    RaiseArithmeticOverflow();
  }
}

// With small operands 2147483647 + 1 becomes the Int64 2147483648 instead of wrapping, while 2 + 3
// stays an Integer.
Variant IntegerResult(Int64 r, bool small) {
  if (small && r >= std::numeric_limits<Integer>::min() && r <= std::numeric_limits<Integer>::max()) {
    return Variant(static_cast<Integer>(r));
  }
  return Variant(r);
}

// Integer arithmetic in 64 bits; an unsigned operand above the signed range keeps the
// arithmetic unsigned.
Variant IntegerOp(const TNum& x, const TNum& y, TVarOp op, bool small) {
  // Unsigned values that fit into Int64 do not count as big; they take the signed path at the end.
  const bool bigX = x.Kind == TNum::nkUnsigned && x.U > static_cast<UInt64>(std::numeric_limits<Int64>::max());
  const bool bigY = y.Kind == TNum::nkUnsigned && y.U > static_cast<UInt64>(std::numeric_limits<Int64>::max());
  if (bigX || bigY) {
    if ((x.Kind == TNum::nkSigned && x.I < 0) || (y.Kind == TNum::nkSigned && y.I < 0)) {
      // A negative operand with a value beyond Int64: only a sum can come back into range.
      if (op != opAdd) RaiseArithmeticOverflow();
      const UInt64 big = bigX ? x.U : y.U;
      const Int64 neg = bigX ? y.I : x.I;
      // Subtracts the magnitude of the negative operand, formed in unsigned arithmetic so that the
      // lowest Int64 works too. The big value is at least 2^63 and the magnitude at most 2^63, so
      // this cannot wrap: 9223372036854775808 + -1 gives 9223372036854775807, as a UInt64.
      return Variant(big - (UInt64{0} - static_cast<UInt64>(neg)));
    }
    const UInt64 a = x.Kind == TNum::nkUnsigned ? x.U : static_cast<UInt64>(x.I);
    const UInt64 b = y.Kind == TNum::nkUnsigned ? y.U : static_cast<UInt64>(y.I);
    UInt64 r = 0;
    bool overflow = false;
    switch (op) {
      case opAdd: overflow = __builtin_add_overflow(a, b, &r); break;
      case opMultiply: overflow = __builtin_mul_overflow(a, b, &r); break;
      case opSubtract:
        if (a >= b) {
          r = a - b;
        } else if (b - a <= (UInt64{1} << 63)) {
          return Variant(static_cast<Int64>(UInt64{0} - (b - a)));
        } else {
          overflow = true;
        }
        break;
      // Not reached, because Arithmetic sends integer division to FloatOp.
      case opDivide: break;
    }
    if (overflow) RaiseArithmeticOverflow();
    return Variant(r);
  }
  const Int64 a = x.Kind == TNum::nkUnsigned ? static_cast<Int64>(x.U) : x.I;
  const Int64 b = y.Kind == TNum::nkUnsigned ? static_cast<Int64>(y.U) : y.I;
  Int64 r = 0;
  bool overflow = false;
  switch (op) {
    // The builtins return true when the exact result does not fit, so no signed overflow, which is
    // undefined, takes place.
    case opAdd: overflow = __builtin_add_overflow(a, b, &r); break;
    case opSubtract: overflow = __builtin_sub_overflow(a, b, &r); break;
    case opMultiply: overflow = __builtin_mul_overflow(a, b, &r); break;
    case opDivide: break;
  }
  if (overflow) RaiseArithmeticOverflow();
  return IntegerResult(r, small);
}

Variant Arithmetic(const Variant& a, const Variant& b, TVarOp op) {
  const TVarType ta = a.VType(), tb = b.VType();
  // Null comes before all other tests: Null plus an array is Null, not an error.
  if (ta == varNull || tb == varNull) return Null();
  if (((ta | tb) & (varArray | varByRef)) != 0 || ta == varError || tb == varError) VarInvalidOp();
  if (const TCustomVariantType* custom = CustomTypeOf(ta)) return custom->BinaryOp(a, b, op);
  if (const TCustomVariantType* custom = CustomTypeOf(tb)) return custom->BinaryOp(a, b, op);
  // Two texts are joined by + but read as numbers by the other operators: "1" + "2" is "12", "1" -
  // "2" is -1.
  if (op == opAdd && IsStrType(ta) && IsStrType(tb)) {
    if (ta == varString && tb == varString) return Variant(AnsiString(A::Ansi(a) + A::Ansi(b)));
    return Variant(a.AsString() + b.AsString());
  }
  // varDouble is here for the error message; the operands keep their exact kinds.
  const TNum x = NumOf(a, varDouble), y = NumOf(b, varDouble);
  if (ta == varDate || tb == varDate) {
    const Extended ex = x.AsExtended(), ey = y.AsExtended();
    const Double r = CheckedDouble(FloatOp(ex, ey, op), ex, ey);
    // A sum with a date is a date, and so is a date minus a number. A date minus a date is a plain
    // number of days, and so are number minus date, products and quotients.
    const bool isDate = op == opAdd || (op == opSubtract && ta == varDate && tb != varDate);
    return isDate ? VarFromDateTime(r) : Variant(r);
  }
  // A float operand outranks currency, so Currency times Double is a Double.
  if (x.Kind == TNum::nkFloat || y.Kind == TNum::nkFloat) {
    return Variant(CheckedDouble(FloatOp(x.AsExtended(), y.AsExtended(), op), x.AsExtended(), y.AsExtended()));
  }
  if (x.Kind == TNum::nkCurrency || y.Kind == TNum::nkCurrency) return CurrencyOp(CurrencyOf(x), CurrencyOf(y), op);
  // Integers divide into a Double, 7 / 2 being 3.5. The operands are finite, hence the zeros
  // passed for the overflow check.
  if (op == opDivide) return Variant(CheckedDouble(FloatOp(x.AsExtended(), y.AsExtended(), op), 0, 0));
  return IntegerOp(x, y, op, IsSmallOrdinal(ta) && IsSmallOrdinal(tb));
}

}  // namespace

// --- TCustomVariantType ---------------------------------------------------------------------------

Variant TCustomVariantType::BinaryOp(const Variant&, const Variant&, TVarOp) const { VarInvalidOp(); }
// The default for custom kinds that do not override negation.
Variant TCustomVariantType::Negate(const Variant&) const { VarInvalidOp(); }

// --- Variant ---------------------------------------------------------------------------------------

Variant::Variant(const String& value) : FType(varUString) { FData.VString = new TStringBox(value); }
Variant::Variant(String&& value) : FType(varUString) { FData.VString = new TStringBox(std::move(value)); }
Variant::Variant(const AnsiString& value) : FType(varString) { FData.VAnsi = new TAnsiBox(value); }

Variant& Variant::Assign(const Variant& other) {
  if (this == &other) return *this;
  // A lock means someone holds a pointer to the element storage, which replacing the value would
  // free.
  if ((FType & varArray) != 0) CheckUnlocked();
  // Copying before the swap leaves this variant intact if the copy throws, and works when `other`
  // is an element of the array held here. The old value goes with the local copy.
  Variant copy(other);
  std::swap(FType, copy.FType);
  std::swap(FData, copy.FData);
  return *this;
}

Variant& Variant::MoveAssign(Variant& other) {
  if (this == &other) return *this;
  if ((FType & varArray) != 0) CheckUnlocked();
  // Take the value before releasing the old one: `other` may be an element of this array.
  const TVarType type = other.FType;
  const auto data = other.FData;
  // Emptied before the release: if `other` lies inside the old array, its destruction would
  // otherwise release the payload just taken.
  other.FType = varEmpty;
  if (!IsInline(FType)) Release();
  FType = type;
  FData = data;
  return *this;
}

void Variant::Clear() {
  if ((FType & varArray) != 0) CheckUnlocked();
  if (!IsInline(FType)) Release();
  FType = varEmpty;
  FData.VInt64 = 0;
}

void Variant::CheckUnlocked() const {
  // By-reference arrays are exempt, since the variant does not own their elements.
  if ((FType & varByRef) == 0 && FData.VArray && FData.VArray->LockCount() > 0) {
    throw EVariantArrayLockedError(u"Variant or safe array is locked");
  }
}

// Gives a bitwise copy of another variant its own hold on the payload. Call it for non-inline
// types only, as the last branch takes the payload for a custom box.
void Variant::Share() {
  if (FType == varOleStr || FType == varUString) {
    // Relaxed order suffices for adding a reference, because the source variant keeps the box
    // alive meanwhile.
    FData.VString->RefCount.fetch_add(1, std::memory_order_relaxed);
  } else if (FType == varString) {
    FData.VAnsi->RefCount.fetch_add(1, std::memory_order_relaxed);
  } else if ((FType & varArray) != 0) {
    // Arrays are not counted but duplicated, so a write to one copy leaves the other alone; a
    // by-reference array still points at the caller's elements.
    if (FData.VArray) FData.VArray = new TVarArray(*FData.VArray);
  } else {
    FData.VCustom->FRefCount.fetch_add(1, std::memory_order_relaxed);
  }
}

void Variant::Release() noexcept {
  if (FType == varOleStr || FType == varUString) {
    // The previous count of 1 marks the last owner. Acquire-release order makes the other threads'
    // use of the box happen before its deletion.
    if (FData.VString->RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete FData.VString;
  } else if (FType == varString) {
    if (FData.VAnsi->RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete FData.VAnsi;
  } else if ((FType & varArray) != 0) {
    delete FData.VArray;
  } else if (FData.VCustom->FRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete FData.VCustom;
  }
  // Marks the payload as gone, so that a later clear or destruction does not release it again.
  FType = varEmpty;
}

// Takes ownership of the array. The type must carry the varArray bit, or Release would treat the
// pointer as another kind of payload.
Variant Variant::FromArray(TVarType type, TVarArray* array) noexcept {
  Variant v;
  v.FType = type;
  v.FData.VArray = array;
  return v;
}

// Takes over the caller's reference without adding one. The code must be a registered custom type,
// or CustomData() returns nullptr for the value.
Variant Variant::FromCustom(TVarType type, TVarCustomData* data) noexcept {
  Variant v;
  v.FType = type;
  v.FData.VCustom = data;
  return v;
}

const TVarCustomData* Variant::CustomData() const { return CustomTypeOf(FType) ? FData.VCustom : nullptr; }

SmallInt Variant::AsSmallInt() const {
  // A matching type skips the conversion; everything else is rounded and range-checked, so 40000
  // overflows here.
  return FType == varSmallint ? FData.VSmallInt : static_cast<SmallInt>(ToSigned(*this, varSmallint, INT16_MIN, INT16_MAX));
}
Integer Variant::ConvertToInteger() const {
  return static_cast<Integer>(ToSigned(*this, varInteger, INT32_MIN, INT32_MAX));
}
ShortInt Variant::AsShortInt() const { return static_cast<ShortInt>(ToSigned(*this, varShortInt, INT8_MIN, INT8_MAX)); }
Byte Variant::AsByte() const { return static_cast<Byte>(ToUnsigned(*this, varByte, UINT8_MAX)); }
Word Variant::AsWord() const { return static_cast<Word>(ToUnsigned(*this, varWord, UINT16_MAX)); }
LongWord Variant::AsLongWord() const { return static_cast<LongWord>(ToUnsigned(*this, varLongWord, UINT32_MAX)); }
Int64 Variant::ConvertToInt64() const { return ToSigned(*this, varInt64, INT64_MIN, INT64_MAX); }
UInt64 Variant::AsUInt64() const { return ToUnsigned(*this, varUInt64, UINT64_MAX); }

Single Variant::AsSingle() const {
  if (FType == varSingle) return FData.VSingle;
  const Extended x = ToExtended(*this, varSingle);
  const Single r = static_cast<Single>(x);
  // A finite value too large for Single raises, 1e39 for example, while infinities and NaN pass
  // through. Loss of precision is no error.
  if (std::isinf(r) && std::isfinite(x)) VarOverflowError(FType, varSingle);
  return r;
}

Double Variant::ConvertToDouble() const {
  const Extended x = ToExtended(*this, varDouble);
  const Double r = static_cast<Double>(x);
  if (std::isinf(r) && std::isfinite(x)) VarOverflowError(FType, varDouble);
  return r;
}

Currency Variant::AsCurrency() const {
  if (FType == varCurrency) return Currency::FromRaw(FData.VInt64);
  // CurrencyOf works on a TNum, which NumOf cannot build from a custom type, so the kind converts
  // itself.
  if (const TCustomVariantType* custom = CustomTypeOf(FType)) return custom->CastTo(*this, varCurrency).AsCurrency();
  try {
    return CurrencyOf(NumOf(*this, varCurrency));
  } catch (const EVariantOverflowError&) {
    VarOverflowError(FType, varCurrency);
  }
}

TDateTime Variant::AsDateTime() const {
  if (FType == varDate) return FData.VDate;
  if (IsStrType(FType)) {
    TDateTime d = 0;
    // Text is parsed as a date, not as a day count.
    if (!TryStrToDateTime(AsString(), d)) VarCastError(FType, varDate);
    return d;
  }
  const Extended x = ToExtended(*this, varDate);
  // Stricter than ConvertToDouble: NaN and infinities raise as well, since they denote no date.
  if (!std::isfinite(x) || std::fabs(x) > static_cast<Extended>(std::numeric_limits<Double>::max())) VarOverflowError(FType, varDate);
  return static_cast<TDateTime>(x);
}

Boolean Variant::ConvertToBoolean() const {
  switch (FType) {
    case varOleStr:
    case varUString:
    case varString: {
      bool b = false;
      if (!TryStrToBool(AsString(), b)) VarCastError(FType, varBoolean);
      return b;
    }
    default: break;
  }
  // Must come before NumOf, which raises the cast error for custom types.
  if (const TCustomVariantType* custom = CustomTypeOf(FType)) return custom->CastTo(*this, varBoolean).AsBoolean();
  const TNum n = NumOf(*this, varBoolean);
  switch (n.Kind) {
    case TNum::nkSigned:
    // The raw currency value is tested, so 0.0001 (raw 1) is True; nothing is rounded to zero
    // first.
    case TNum::nkCurrency: return n.I != 0;
    case TNum::nkUnsigned: return n.U != 0;
    case TNum::nkFloat: break;
  }
  return n.F != 0;
}

String Variant::AsString() const {
  switch (FType) {
    case varEmpty: return String();
    case varSmallint: return IntToStr(static_cast<Integer>(FData.VSmallInt));
    case varInteger: return IntToStr(FData.VInteger);
    case varShortInt: return IntToStr(static_cast<Integer>(FData.VShortInt));
    case varByte: return IntToStr(static_cast<Integer>(FData.VByte));
    case varWord: return IntToStr(static_cast<Integer>(FData.VWord));
    // Converted as unsigned, so values from 2^31 up do not turn negative.
    case varLongWord: return IntToStr(static_cast<Cardinal>(FData.VLongWord));
    case varInt64: return IntToStr(FData.VInt64);
    case varUInt64: return IntToStr(FData.VUInt64);
    // The second argument asks for the words instead of the numeric form.
    case varBoolean: return BoolToStr(FData.VBoolean, true);
    case varSingle: return FloatToStr(static_cast<Extended>(FData.VSingle));
    case varDouble: return FloatToStr(static_cast<Extended>(FData.VDouble));
    case varCurrency: return CurrToStr(Currency::FromRaw(FData.VInt64));
    case varDate: return DateTimeToStr(FData.VDate);
    case varOleStr:
    case varUString: return FData.VString->Value;
    // The bytes are read as UTF-8, which is also what AsAnsiString writes, so text survives both
    // directions.
    case varString: return Utf8ToString(FData.VAnsi->Value);
    default: break;
  }
  if (const TCustomVariantType* custom = CustomTypeOf(FType)) return custom->CastTo(*this, varUString).AsString();
  // Null lands here and raises; VarToStr and VarToStrDef handle it before they call.
  VarCastError(FType, varUString);
}

AnsiString Variant::AsAnsiString() const {
  if (FType == varString) return FData.VAnsi->Value;
  return AnsiString(AsString().ToUtf8());
}

bool operator==(const Variant& a, const Variant& b) { return VarEquals(a, b); }

std::partial_ordering operator<=>(const Variant& a, const Variant& b) {
  // Null equals Null and sorts before everything else. Answering here also keeps Null against an
  // array from raising.
  if (a.VType() == varNull || b.VType() == varNull) {
    if (a.VType() == b.VType()) return std::partial_ordering::equivalent;
    return a.VType() == varNull ? std::partial_ordering::less : std::partial_ordering::greater;
  }
  switch (CompareValues(a, b)) {
    case vrEqual: return std::partial_ordering::equivalent;
    case vrLessThan: return std::partial_ordering::less;
    case vrGreaterThan: return std::partial_ordering::greater;
    case vrNotEqual: break;
  }
  return std::partial_ordering::unordered;
}

// --- Free functions --------------------------------------------------------------------------------

Variant Null() noexcept {
  Variant v;
  A::SetType(v, varNull);
  return v;
}

bool VarIsStr(const Variant& v) { return IsStrType(v.VType()); }

bool VarIsOrdinal(const Variant& v) {
  switch (v.VType()) {
    case varSmallint:
    case varInteger:
    // Boolean counts as an ordinal, and through this as numeric.
    case varBoolean:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64:
      return true;
    default:
      return false;
  }
}

bool VarIsFloat(const Variant& v) {
  const TVarType t = v.VType();
  // Currency counts as a float here although its arithmetic is exact; a date does not.
  return t == varSingle || t == varDouble || t == varCurrency;
}

bool VarIsNumeric(const Variant& v) { return VarIsOrdinal(v) || VarIsFloat(v); }

String VarTypeAsText(TVarType varType) {
  // The bare pointer code has no element type, so the flag is the whole name.
  if (varType == varByRef) return u"ByRef";
  String text;
  if ((varType & varByRef) != 0) text += u"ByRef ";
  if ((varType & varArray) != 0) text += u"Array ";
  // With the flags written, the rest names the element: 0x2011 gives "Array Byte". An unregistered
  // code appears in hex, 0x0112 as "$0112".
  const TVarType base = varType & varTypeMask;
  if (const char16_t* name = BuiltInName(base)) {
    text += name;
  } else if (const TCustomVariantType* custom = FindCustomVariantType(base)) {
    text += custom->Name();
  } else {
    text += u"$" + IntToHex(static_cast<Integer>(base), 4);
  }
  return text;
}

String VarToStrDef(const Variant& v, const String& defaultValue) {
  // The default replaces Null alone; Empty gives an empty text.
  return VarIsNull(v) ? defaultValue : v.AsString();
}

String VarToStr(const Variant& v) { return VarToStrDef(v, String()); }

TDateTime VarToDateTime(const Variant& v) { return v.AsDateTime(); }

Variant VarFromDateTime(TDateTime value) {
  Variant v;
  A::SetType(v, varDate);
  A::Data(v).VDate = value;
  return v;
}

Variant VarAsError(Integer code) {
  Variant v;
  A::SetType(v, varError);
  A::Data(v).VError = code;
  return v;
}

Variant VarAsType(const Variant& v, TVarType varType) {
  const TVarType source = v.VType();
  // The test for equal types comes first, so an array or Null converts to its own type without an
  // error. Conversion to Empty or Null then drops the value, even when the source is Null.
  if (varType == source) return v;
  if (varType == varEmpty) return Variant();
  if (varType == varNull) return Null();
  if (source == varNull) VarCastError(source, varType);
  if (((source | varType) & (varArray | varByRef)) != 0) VarCastError(source, varType);
  // A custom target is asked before a custom source, so between two custom kinds the target's Cast
  // decides.
  if (BuiltInName(varType) == nullptr) {
    const TCustomVariantType* target = FindCustomVariantType(varType);
    if (!target) throw EVariantBadVarTypeError(u"Invalid variant type");
    return target->Cast(v);
  }
  if (const TCustomVariantType* custom = CustomTypeOf(source)) return custom->CastTo(v, varType);
  switch (varType) {
    case varSmallint: return Variant(v.AsSmallInt());
    case varInteger: return Variant(v.AsInteger());
    case varSingle: return Variant(v.AsSingle());
    case varDouble: return Variant(v.AsDouble());
    case varCurrency: return Variant(v.AsCurrency());
    case varDate: return VarFromDateTime(v.AsDateTime());
    case varOleStr: return A::OleStr(v.AsString());
    case varBoolean: return Variant(v.AsBoolean());
    case varShortInt: return Variant(v.AsShortInt());
    case varByte: return Variant(v.AsByte());
    case varWord: return Variant(v.AsWord());
    case varLongWord: return Variant(v.AsLongWord());
    case varInt64: return Variant(v.AsInt64());
    case varUInt64: return Variant(v.AsUInt64());
    case varString: return Variant(v.AsAnsiString());
    case varUString: return Variant(v.AsString());
    case varError:
      // An error code can be made from the integer types alone; Boolean is an ordinal too and has
      // to be excluded by name.
      if (VarIsOrdinal(v) && source != varBoolean) return VarAsError(v.AsInteger());
      VarCastError(source, varType);
    default: break;
  }
  // Reached by codes that have a name but no conversion, such as varVariant and varUnknown.
  throw EVariantBadVarTypeError(u"Invalid variant type");
}

Variant VarFromPointer(Pointer p) {
  Variant v;
  A::SetType(v, varByRef);
  // Stores the address alone; the variant does not own what it points to.
  A::Data(v).VPointer = p;
  return v;
}

Pointer VarToPointer(const Variant& v) {
  // An exact match: a by-reference array carries the flag too but is no bare pointer.
  if (v.VType() != varByRef) VarCastError(v.VType(), varByRef);
  return A::Data(v).VPointer;
}

TVariantRelationship VarCompareValue(const Variant& a, const Variant& b) {
  const TVarType ta = a.VType(), tb = b.VType();
  // Stricter than ==: Empty matches Empty alone, so Empty against 0 is not equal here although
  // Empty == 0 holds.
  if (ta == varEmpty) return tb == varEmpty ? vrEqual : vrNotEqual;
  if (ta == varNull) return tb == varNull ? vrEqual : vrNotEqual;
  if (tb == varEmpty || tb == varNull) return vrNotEqual;
  return CompareValues(a, b);
}

// Follows the same strict rule for Empty and Null as VarCompareValue.
bool VarSameValue(const Variant& a, const Variant& b) {
  const TVarType ta = a.VType(), tb = b.VType();
  if (ta == varEmpty) return tb == varEmpty;
  if (ta == varNull) return tb == varNull;
  if (tb == varEmpty || tb == varNull) return false;
  return VarEquals(a, b);
}

bool VarEquals(const Variant& a, const Variant& b) {
  // Null must be settled here, because CompareValues expects operands that are not Null.
  if (a.VType() == varNull || b.VType() == varNull) return a.VType() == b.VType();
  return CompareValues(a, b) == vrEqual;
}

Variant operator+(const Variant& a, const Variant& b) { return Arithmetic(a, b, opAdd); }
Variant operator-(const Variant& a, const Variant& b) { return Arithmetic(a, b, opSubtract); }
Variant operator*(const Variant& a, const Variant& b) { return Arithmetic(a, b, opMultiply); }
Variant operator/(const Variant& a, const Variant& b) { return Arithmetic(a, b, opDivide); }

Variant operator-(const Variant& a) {
  const TVarType t = a.VType();
  if (t == varNull) return Null();
  if ((t & (varArray | varByRef)) != 0 || t == varError) VarInvalidOp();
  if (const TCustomVariantType* custom = CustomTypeOf(t)) return custom->Negate(a);
  const TNum n = NumOf(a, varDouble);
  switch (n.Kind) {
    // A negated date stays a date; a Single, Double or fractional text becomes a Double.
    case TNum::nkFloat: return t == varDate ? VarFromDateTime(-A::Data(a).VDate) : Variant(-static_cast<Double>(n.F));
    // Subtracting from zero uses the overflow handling of CurrencyOp.
    case TNum::nkCurrency: return CurrencyOp(Currency(), Currency::FromRaw(n.I), opSubtract);
    case TNum::nkUnsigned:
      // 2^63 is the largest magnitude that fits when negated: it becomes the lowest Int64.
      if (n.U > (UInt64{1} << 63)) RaiseArithmeticOverflow();
      return Variant(static_cast<Int64>(UInt64{0} - n.U));
    case TNum::nkSigned: break;
  }
  // The lowest Int64 has no positive counterpart. For small types the result stays an Integer:
  // -True is 1.
  if (n.I == std::numeric_limits<Int64>::min()) RaiseArithmeticOverflow();
  return IntegerResult(-n.I, IsSmallOrdinal(t));
}

void VarCastError(TVarType sourceType, TVarType destType) {
  throw EVariantTypeCastError(u"Could not convert variant of type (" + VarTypeAsText(sourceType) + u") into type (" +
                              VarTypeAsText(destType) + u")");
}

void VarOverflowError(TVarType sourceType, TVarType destType) {
  throw EVariantOverflowError(u"Overflow while converting variant of type (" + VarTypeAsText(sourceType) +
                              u") into type (" + VarTypeAsText(destType) + u")");
}

void VarInvalidOp() { throw EVariantInvalidOpError(u"Invalid variant operation"); }

std::ostream& operator<<(std::ostream& os, const Variant& v) {
  os << VarTypeAsText(v.VType()).ToUtf8();
  // Arrays, Null and bare pointers have no text form and show their type name alone, while an
  // Integer 5 prints as Integer(5).
  if (!VarIsArray(v) && v.VType() != varNull && v.VType() != varByRef) {
    try {
      os << '(' << v.AsString().ToUtf8() << ')';
    } catch (const Exception&) {
    }
  }
  return os;
}
