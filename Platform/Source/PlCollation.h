// Locale-aware string comparison and case mapping: the framework's Ansi... and Wide... routines.
//
// One fixed back-end serves them whatever locale the process has set, so that results are the
// same on every machine: glibc's C.UTF-8 locale. Case mapping is its Unicode simple case mapping
// (towupper_l/towlower_l), one code point for one, so a text keeps its length (characters
// without a single-character mapping, such as "ß", stay as they are). Comparison orders by code
// point, as that locale's collation does; it is computed here, so embedded zero characters
// count and surrogate pairs sort after U+FFFF. The case-insensitive forms compare the
// upper-case forms. The 8-bit forms read UTF-8, the system code page.
#pragma once

#include "PlString.h"

String AnsiUpperCase(const String& s);
String AnsiLowerCase(const String& s);
// < 0, 0 or > 0 (always -1, 0 or 1).
Integer AnsiCompareStr(const String& a, const String& b);
Integer AnsiCompareText(const String& a, const String& b);
bool AnsiSameStr(const String& a, const String& b);
bool AnsiSameText(const String& a, const String& b);
// Zero-terminated 8-bit texts.
Integer AnsiStrComp(const AnsiChar* a, const AnsiChar* b);
Integer AnsiStrIComp(const AnsiChar* a, const AnsiChar* b);

// The UTF-16 forms; the same back-end.
String WideUpperCase(const String& s);
String WideLowerCase(const String& s);
Integer WideCompareStr(const String& a, const String& b);
Integer WideCompareText(const String& a, const String& b);
bool WideSameText(const String& a, const String& b);
