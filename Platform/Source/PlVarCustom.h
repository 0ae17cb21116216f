// The framework's custom variant kinds: packed decimals (FMTBcd), SQL timestamps and SQL
// timestamps with offset.
//
// The framework hands out custom type codes from 0x010F upwards in the order the kinds are
// registered; this layer registers its three kinds in a fixed order, so their codes are fixed:
//   0x010F  FMTBcd               VarFMTBcd()               TBcd value
//   0x0110  SQLTimeStamp         VarSQLTimeStamp()         TSQLTimeStamp value
//   0x0111  SQLTimeStampOffset   VarSQLTimeStampOffset()   TSQLTimeStampOffset value
// Code should nevertheless ask the functions, as it would ask the framework.
//
// Conversions and comparisons:
//   - FMTBcd: numbers and text convert exactly into a TBcd (floating-point values through their
//     15 significant digits, text with StrToBcd and the process-wide settings); out of it, text is
//     BcdToStr, floating-point values BcdToDouble, integers and Currency the value rounded half
//     away from zero (EVariantOverflowError out of range). Comparison and arithmetic
//     (+ - * /) with any number or numeric text are exact decimal operations (BcdCompare,
//     BcdAdd ...) and give FMTBcd.
//   - SQLTimeStamp: dates and numbers convert through DateTimeToSQLTimeStamp, text through
//     StrToSQLTimeStamp; out of it, text is SQLTimeStampToStr with the process-wide
//     ShortDateFormat + " " + LongTimeFormat (the time is written at midnight too) and every
//     other type goes through the date SQLTimeStampToDateTime gives. Empty is the null
//     timestamp. Comparison is field by field.
//   - SQLTimeStampOffset: as SQLTimeStamp, with the offset; text converts through
//     TryStrToSQLTimeStampOffset (the offset is required) and is written by
//     SQLTimeStampOffsetToStr with the same format. A value without an offset converts with
//     offset 0, and converting to a date or a SQLTimeStamp keeps the clock fields and drops the
//     offset. Comparison is of the UTC moments.
// Text that does not convert raises EVariantTypeCastError.
#pragma once

#include "PlBcd.h"
#include "PlSqlTimeStamp.h"
#include "PlVariant.h"

TVarType VarFMTBcd();
Variant VarFMTBcdCreate(const TBcd& value);
bool VarIsFMTBcd(const Variant& v);
// The value of any variant as a TBcd (see above); Null raises EVariantTypeCastError.
TBcd VarToBcd(const Variant& v);

TVarType VarSQLTimeStamp();
Variant VarSQLTimeStampCreate(const TSQLTimeStamp& value);
bool VarIsSQLTimeStamp(const Variant& v);
TSQLTimeStamp VarToSQLTimeStamp(const Variant& v);

TVarType VarSQLTimeStampOffset();
Variant VarSQLTimeStampOffsetCreate(const TSQLTimeStampOffset& value);
bool VarIsSQLTimeStampOffset(const Variant& v);
TSQLTimeStampOffset VarToSQLTimeStampOffset(const Variant& v);
