// The fixed-size exact numeric structure DB_NUMERIC (the layout OLE DB providers use) to and
// from text, the framework's TBcd and double.
//
// Layout, 19 packed bytes: precision (1 byte, decimal digits), scale (1 byte, digits after the
// point), sign (1 byte: 0 negative, any other value positive; writers store 1), Val (16 bytes:
// the magnitude, unsigned little-endian; also read as ValLow, bytes 3-10, and ValHigh, bytes
// 11-18). Val is reached through the accessors below, never through a cast pointer.
//
// A zero magnitude has no sign: it converts to "0" (with its scale's zeros) and to a BCD zero
// that keeps the scale. Conversions to DB_NUMERIC raise "Numeric overflow" for a magnitude
// above 16 bytes; a DB_NUMERIC whose digits do not fit its precision (or a TBcd) raises the same
// when converted to BCD rather than losing its leading digits.
#pragma once

#include "PlBcd.h"
#include "PlTypes.h"

#pragma pack(push, 1)
struct DB_NUMERIC {
  Byte precision;
  Byte scale;
  Byte sign;
  Byte Val[16];
};
#pragma pack(pop)
static_assert(sizeof(DB_NUMERIC) == 19, "DB_NUMERIC keeps its 19-byte layout");
using PDBNumeric = DB_NUMERIC*;

UInt64 GetValLow(const DB_NUMERIC& numeric);
UInt64 GetValHigh(const DB_NUMERIC& numeric);
void SetValLow(DB_NUMERIC& numeric, UInt64 value);
void SetValHigh(DB_NUMERIC& numeric, UInt64 value);

// The decimal separator is the current format settings'.
String DBNumericToStr(const DB_NUMERIC& numeric);
TBcd DBNumericToBCD(const DB_NUMERIC& numeric);
// The nearest double to the exact value.
Double DBNumericToDouble(const DB_NUMERIC& numeric);
DB_NUMERIC BcdToDBNumeric(const TBcd& bcd);
// The value as text with `scale` decimals ("%.<scale>f") when precision or scale is given,
// else the default float text, then through TBcd; the result's precision is the BCD's.
DB_NUMERIC DoubleToDBNumeric(Double value, Integer precision, Integer scale);
