// Locale-aware string comparison and case mapping (the framework's Ansi... routines).
#pragma once

#include "PlString.h"

String AnsiUpperCase(const String& s);
String AnsiLowerCase(const String& s);
// < 0, 0 or > 0.
Integer AnsiCompareStr(const String& a, const String& b);
Integer AnsiCompareText(const String& a, const String& b);
bool AnsiSameStr(const String& a, const String& b);
bool AnsiSameText(const String& a, const String& b);
