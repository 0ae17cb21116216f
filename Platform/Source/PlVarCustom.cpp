/*
 * Defines three custom variant kinds as stateless constant objects, which the variant core looks
 * up by type code through FindCustomVariantType. A value is boxed once in a TVarValue, and the
 * type code in the variant says which payload type the box holds. Values come in through one
 * static conversion per kind, shared by Cast, Compare and the public VarTo functions, so mixed
 * operands are brought to the same type first. On the way out CastTo makes a built-in value and
 * lets VarAsType finish the job. Errors are raised with the custom type code, so that messages
 * name the kind the caller used.
 */
#include "PlVarCustom.h"

#include <cfloat>
#include <cmath>

#include "PlFloatText.h"
#include "PlNumText.h"

namespace {

// The payload is const because copies of a variant share one box by reference count; a change
// through one copy would show in the others.
template <class T> class TVarValue final : public TVarCustomData {
public:
  explicit TVarValue(const T& value) : Value(value) {}
  const T Value;
};

// The code and T must belong together, since ValueOf later trusts the code alone. The variant
// takes over the new box and deletes it when the last reference goes.
template <class T> Variant Make(TVarType type, const T& value) {
  return Variant::FromCustom(type, new TVarValue<T>(value));
}

// An unchecked cast: test VType() before calling. For a variant of no custom kind CustomData() is
// nullptr and this would dereference it. The reference lives no longer than the variants sharing
// the box.
template <class T> const T& ValueOf(const Variant& v) {
  return static_cast<const TVarValue<T>*>(v.CustomData())->Value;
}

TVariantRelationship Relation(Integer c) { return c < 0 ? vrLessThan : (c > 0 ? vrGreaterThan : vrEqual); }

bool IsTextType(TVarType t) { return t == varOleStr || t == varUString || t == varString; }

constexpr TVarType kFMTBcd = 0x010F;
constexpr TVarType kSQLTimeStamp = 0x0110;
constexpr TVarType kSQLTimeStampOffset = 0x0111;

class TFMTBcdVariantType final : public TCustomVariantType {
public:
  constexpr TFMTBcdVariantType() : TCustomVariantType(kFMTBcd, u"FMTBcdVariantType") {}

  static TBcd ToBcd(const Variant& v) {
    const TVarType t = v.VType();
    try {
      switch (t) {
        case kFMTBcd: return ValueOf<TBcd>(v);
        case varEmpty: return IntegerToBcd(0);
        case varSmallint:
        case varInteger:
        case varShortInt:
        case varByte:
        case varWord:
        case varLongWord:
        // Decimal text carries all 64 bits over; a detour through Double would turn
        // 9007199254740993 into 9007199254740992.
        case varInt64: return StrToBcd(IntToStr(v.AsInt64()));
        case varUInt64: return StrToBcd(IntToStr(v.AsUInt64()));
        // True counts as -1, the same value NumOf gives it in the variant core.
        case varBoolean: return IntegerToBcd(v.AsBoolean() ? -1 : 0);
        case varSingle:
        case varDouble:
        case varDate: {
          const Double d = v.AsDouble();
          // NaN and the infinities have no decimal form; the break leads to the cast error at the
          // end, not to the overflow error.
          if (!std::isfinite(d)) break;
          return DoubleToBcd(d);
        }
        case varCurrency: {
          TBcd b{};
          CurrToBCD(v.AsCurrency(), b);
          return b;
        }
        case varOleStr:
        case varUString:
        case varString: return StrToBcd(v.AsString());
        default: break;
      }
    } catch (const EBcdOverflowException&) {
      // An overflow in the BCD routines keeps its meaning as a variant overflow. Other conversion
      // errors leave the empty handler below and end in the cast error.
      VarOverflowError(t, kFMTBcd);
    } catch (const EConvertError&) {
    }
    // Also reached by Null, arrays, error codes and the two timestamp kinds, which have no case
    // above.
    VarCastError(t, kFMTBcd);
  }

  Variant Cast(const Variant& source) const override { return Make(kFMTBcd, ToBcd(source)); }

  Variant CastTo(const Variant& source, TVarType varType) const override {
    const TBcd& b = ValueOf<TBcd>(source);
    switch (varType) {
      case varOleStr:
      case varUString:
      case varString: return VarAsType(Variant(BcdToStr(b)), varType);
      case varSingle:
      case varDouble:
      case varDate: {
        const Double d = BcdToDouble(b);
        // Tested here so that the error names FMTBcd as the source; VarAsType would see just the
        // intermediate Double.
        if (varType == varSingle && std::fabs(d) > static_cast<Double>(FLT_MAX)) VarOverflowError(kFMTBcd, varType);
        return VarAsType(Variant(d), varType);
      }
      case varCurrency: {
        Currency c;
        if (!BCDToCurr(b, c)) VarOverflowError(kFMTBcd, varType);
        return Variant(c);
      }
      case varBoolean: return Variant(BcdCompare(b, NullBcd) != 0);
      case varSmallint:
      case varInteger:
      case varShortInt:
      case varByte:
      case varWord:
      case varLongWord:
      case varInt64:
      case varUInt64: return RoundedInteger(b, varType);
      default: break;
    }
    VarCastError(kFMTBcd, varType);
  }

  TVariantRelationship Compare(const Variant& left, const Variant& right) const override {
    // Non-finite floats are settled before ToBcd, which would raise for them.
    for (const Variant* v : {&left, &right}) {
      const TVarType t = v->VType();
      if ((t == varSingle || t == varDouble || t == varDate) && !std::isfinite(v->AsDouble())) {
        const Double d = v->AsDouble();
        if (std::isnan(d)) return vrNotEqual;
        // The side decides the sign: +infinity on the left gives greater, +infinity on the right
        // gives less, and -infinity the reverse.
        return (d > 0) == (v == &left) ? vrGreaterThan : vrLessThan;
      }
    }
    return Relation(BcdCompare(ToBcd(left), ToBcd(right)));
  }

  Variant BinaryOp(const Variant& left, const Variant& right, TVarOp op) const override {
    // One of the operands may be a built-in number or text; both become TBcd before the operation,
    // so 0.1 given as text enters as exactly 0.1.
    const TBcd a = ToBcd(left), b = ToBcd(right);
    TBcd r{};
    switch (op) {
      case opAdd: BcdAdd(a, b, r); break;
      case opSubtract: BcdSubtract(a, b, r); break;
      case opMultiply: BcdMultiply(a, b, r); break;
      case opDivide: BcdDivide(a, b, r); break;
    }
    return Make(kFMTBcd, r);
  }

  Variant Negate(const Variant& value) const override {
    TBcd r = ToBcd(value);
    // Flips the sign bit. Zero is left alone so that no negative zero arises.
    if (BcdCompare(r, NullBcd) != 0) r.SignSpecialPlaces ^= 0x80;
    return Make(kFMTBcd, r);
  }

private:
  // The value rounded half away from zero into an integer type.
  static Variant RoundedInteger(const TBcd& b, TVarType varType) {
    // Rounding happens in decimal text with no decimals, so 2.5 gives 3 and -2.5 gives -3, while
    // the built-in floating-point path rounds half to even. No digits are lost on the way, as they
    // would be in a Double.
    const String text = BcdToStrF(b, ffFixed, 64, 0);
    Int64 i = 0;
    UInt64 u = 0;
    Variant whole;
    // Int64 is tried first and takes negative values; UInt64 then covers 2^63 to 2^64 - 1.
    // Anything larger overflows whatever the target.
    if (TryStrToInt64(text, i)) {
      whole = i;
    } else if (TryStrToUInt64(text, u)) {
      whole = u;
    } else {
      VarOverflowError(kFMTBcd, varType);
    }
    try {
      // VarAsType checks the range of the narrower target. Its error would name Int64 or UInt64 as
      // the source, so it is raised again for FMTBcd: 300 into a Byte reports FMTBcdVariantType
      // into Byte.
      return VarAsType(whole, varType);
    } catch (const EVariantOverflowError&) {
      VarOverflowError(kFMTBcd, varType);
    }
  }
};

// The seven clock fields shared by both timestamp records.
TSQLTimeStamp ClockOf(const TSQLTimeStampOffset& t) {
  // Filled by position, so this and WithOffset depend on the order in which the records declare
  // their fields.
  return {t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second, t.Fractions};
}

// Attaches the offset without moving the clock fields.
TSQLTimeStampOffset WithOffset(const TSQLTimeStamp& t, SmallInt hour, SmallInt minute) {
  return {t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second, t.Fractions, hour, minute};
}

Integer CompareClock(const TSQLTimeStamp& a, const TSQLTimeStamp& b) {
  const UInt64 x[] = {a.Year, a.Month, a.Day, a.Hour, a.Minute, a.Second, a.Fractions};
  const UInt64 y[] = {b.Year, b.Month, b.Day, b.Hour, b.Minute, b.Second, b.Fractions};
  // The fields run from most to least significant and the first difference decides: March 1
  // against February 29 of one year is settled by the month, before the day is looked at.
  for (int i = 0; i < 7; ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return 0;
}

// The text form of both timestamp kinds: date and time, midnight included.
String TimeStampFormat() { return FormatSettings.ShortDateFormat + u" " + FormatSettings.LongTimeFormat; }

// A timestamp from a value of another type: text through `fromText`, everything else through
// its date. Failures become the variant conversion error.
template <class FromDate, class FromText>
auto TimeStampFrom(const Variant& v, TVarType kind, FromDate fromDate, FromText fromText) {
  const TVarType t = v.VType();
  // Rejected up front so that the error names the timestamp kind; AsDateTime would report a failed
  // conversion to Date.
  if (t == varNull || (t & (varArray | varByRef)) != 0 || t == varError) VarCastError(t, kind);
  try {
    if (IsTextType(t)) return fromText(v.AsString());
    // Numbers are taken as day counts here, and an FMTBcd value reaches its date through its own
    // CastTo.
    return fromDate(v.AsDateTime());
  } catch (const EConvertError&) {
    VarCastError(t, kind);
  }
}

class TSQLTimeStampVariantType final : public TCustomVariantType {
public:
  // BinaryOp and Negate are not overridden, so arithmetic that is handed to this kind ends in the
  // base class's invalid operation error.
  constexpr TSQLTimeStampVariantType() : TCustomVariantType(kSQLTimeStamp, u"SQLTimeStampVariantType") {}

  static TSQLTimeStamp ToTimeStamp(const Variant& v) {
    // The two timestamp kinds copy their fields directly and are spared the trip through a
    // TDateTime.
    switch (v.VType()) {
      case kSQLTimeStamp: return ValueOf<TSQLTimeStamp>(v);
      case kSQLTimeStampOffset: return ClockOf(ValueOf<TSQLTimeStampOffset>(v));
      case varEmpty: return NullSQLTimeStamp;
      default: break;
    }
    return TimeStampFrom(
        v, kSQLTimeStamp, [](TDateTime d) { return DateTimeToSQLTimeStamp(d); },
        [](const String& s) { return StrToSQLTimeStamp(s); });
  }

  Variant Cast(const Variant& source) const override { return Make(kSQLTimeStamp, ToTimeStamp(source)); }

  Variant CastTo(const Variant& source, TVarType varType) const override {
    const TSQLTimeStamp& ts = ValueOf<TSQLTimeStamp>(source);
    if (IsTextType(varType)) return VarAsType(Variant(SQLTimeStampToStr(TimeStampFormat(), ts)), varType);
    // The date variant is then converted like any other: as an Integer it gives the day number
    // rounded half to even, so noon of day 2 (2.5) gives 2.
    return VarAsType(VarFromDateTime(SQLTimeStampToDateTime(ts)), varType);
  }

  TVariantRelationship Compare(const Variant& left, const Variant& right) const override {
    // When both timestamp kinds meet, the core asks the left operand's kind. With this kind on the
    // left, an offset on the right is dropped.
    return Relation(CompareClock(ToTimeStamp(left), ToTimeStamp(right)));
  }
};

// The offset in minutes east of UTC; the sign lies in the hour.
Integer OffsetMinutes(const TSQLTimeStampOffset& t) {
  // An offset of -5 hours 30 minutes gives -300 - 30 = -330. With hour 0 the minute counts as it
  // stands.
  return t.TimeZoneHour * 60 + (t.TimeZoneHour >= 0 ? t.TimeZoneMinute : -t.TimeZoneMinute);
}

// The UTC moment in milliseconds since 0001-01-01.
Int64 UtcMSecs(const TSQLTimeStampOffset& t) {
  const TTimeStamp local = DateTimeToTimeStamp(SQLTimeStampToDateTime(ClockOf(t)));
  // Local time minus offset is UTC: 12:00 at +02:00 is 720 - 120 = 600 minutes, the same moment as
  // 10:00 at offset 0. The day count is widened first because the milliseconds exceed 32 bits.
  return Int64{local.Date} * MSecsPerDay + local.Time - Int64{OffsetMinutes(t)} * 60000;
}

class TSQLTimeStampOffsetVariantType final : public TCustomVariantType {
public:
  constexpr TSQLTimeStampOffsetVariantType()
      : TCustomVariantType(kSQLTimeStampOffset, u"SQLTimeStampOffsetVariantType") {}

  static TSQLTimeStampOffset ToTimeStampOffset(const Variant& v) {
    switch (v.VType()) {
      case kSQLTimeStampOffset: return ValueOf<TSQLTimeStampOffset>(v);
      case kSQLTimeStamp: return WithOffset(ValueOf<TSQLTimeStamp>(v), 0, 0);
      case varEmpty: return NullSQLTimeStampOffset;
      default: break;
    }
    return TimeStampFrom(
        v, kSQLTimeStampOffset, [](TDateTime d) { return DateTimeToSQLTimeStampOffset(d, 0, 0); },
        [&](const String& s) {
          TSQLTimeStampOffset ts;
          // The parser reports failure by its result, not by an exception, so the cast error is
          // raised here.
          if (!TryStrToSQLTimeStampOffset(s, ts)) VarCastError(v.VType(), kSQLTimeStampOffset);
          return ts;
        });
  }

  Variant Cast(const Variant& source) const override {
    return Make(kSQLTimeStampOffset, ToTimeStampOffset(source));
  }

  Variant CastTo(const Variant& source, TVarType varType) const override {
    const TSQLTimeStampOffset& ts = ValueOf<TSQLTimeStampOffset>(source);
    if (IsTextType(varType)) return VarAsType(Variant(SQLTimeStampOffsetToStr(TimeStampFormat(), ts)), varType);
    // The clock is not shifted to UTC: 12:00 at +02:00 becomes a date at 12:00.
    return VarAsType(VarFromDateTime(SQLTimeStampToDateTime(ClockOf(ts))), varType);
  }

  TVariantRelationship Compare(const Variant& left, const Variant& right) const override {
    // Values with different clock fields compare equal when they denote the same moment.
    const Int64 a = UtcMSecs(ToTimeStampOffset(left)), b = UtcMSecs(ToTimeStampOffset(right));
    return a < b ? vrLessThan : (a > b ? vrGreaterThan : vrEqual);
  }
};

// Constant initialization makes the three objects ready before any dynamic initializer runs, so
// variants in other units' globals can use them.
constinit const TFMTBcdVariantType FMTBcdType;
constinit const TSQLTimeStampVariantType SQLTimeStampType;
constinit const TSQLTimeStampOffsetVariantType SQLTimeStampOffsetType;

// The registry, in the order of the codes.
constexpr const TCustomVariantType* kCustomTypes[] = {&FMTBcdType, &SQLTimeStampType, &SQLTimeStampOffsetType};

}  // namespace

// The nullptr for an unregistered code matters: the core reads it as "no custom type", and
// VarAsType turns it into the invalid variant type error.
const TCustomVariantType* FindCustomVariantType(TVarType varType) {
  for (const TCustomVariantType* type : kCustomTypes) {
    if (type->VarType() == varType) return type;
  }
  return nullptr;
}

TVarType VarFMTBcd() { return kFMTBcd; }
Variant VarFMTBcdCreate(const TBcd& value) { return Make(kFMTBcd, value); }
bool VarIsFMTBcd(const Variant& v) { return v.VType() == kFMTBcd; }
TBcd VarToBcd(const Variant& v) { return TFMTBcdVariantType::ToBcd(v); }

TVarType VarSQLTimeStamp() { return kSQLTimeStamp; }
Variant VarSQLTimeStampCreate(const TSQLTimeStamp& value) { return Make(kSQLTimeStamp, value); }
bool VarIsSQLTimeStamp(const Variant& v) { return v.VType() == kSQLTimeStamp; }
// Empty gives NullSQLTimeStamp, while Null raises the cast error.
TSQLTimeStamp VarToSQLTimeStamp(const Variant& v) { return TSQLTimeStampVariantType::ToTimeStamp(v); }

TVarType VarSQLTimeStampOffset() { return kSQLTimeStampOffset; }
Variant VarSQLTimeStampOffsetCreate(const TSQLTimeStampOffset& value) { return Make(kSQLTimeStampOffset, value); }
bool VarIsSQLTimeStampOffset(const Variant& v) { return v.VType() == kSQLTimeStampOffset; }
TSQLTimeStampOffset VarToSQLTimeStampOffset(const Variant& v) {
  return TSQLTimeStampOffsetVariantType::ToTimeStampOffset(v);
}
