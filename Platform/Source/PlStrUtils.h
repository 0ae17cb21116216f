// String routines of the framework that do not depend on locale or format settings.
#pragma once

#include "PlString.h"

// ASCII-only case mapping: only 'a'..'z' and 'A'..'Z' change.
String UpperCase(const String& s);
String LowerCase(const String& s);

// Ordinal comparisons of UTF-16 code units: < 0, 0 or > 0.
Integer CompareStr(const String& a, const String& b);
bool SameStr(const String& a, const String& b);
// As CompareStr after folding ASCII letters to upper case; other letters compare as they are.
Integer CompareText(const String& a, const String& b);
bool SameText(const String& a, const String& b);
