// String routines of the framework that do not depend on locale or format settings (except
// StringReplace with rfIgnoreCase, which folds case as AnsiUpperCase does).
#pragma once

#include "PlSets.h"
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

// Without the blanks and control characters (code units up to U+0020) at both ends, the start
// or the end.
String Trim(const String& s);
String TrimLeft(const String& s);
String TrimRight(const String& s);

// The text between quote characters, each quote inside doubled: QuotedStr("O'Hara") is
// "'O''Hara'".
String QuotedStr(const String& s);
String AnsiQuotedStr(const String& s, Char quote);
// The reverse of AnsiQuotedStr: the text between the opening quote and the quote that closes it,
// doubled quotes made single; what follows the closing quote is dropped ("'a'b" gives "a").
// A text that does not start with the quote, and one that starts with it but neither ends with
// it nor holds a closed quoted text ("'ab", "''b"), is returned unchanged.
String AnsiDequotedStr(const String& s, Char quote);

// Character positions count from 1.
// Position of the first `sub` in `s` that starts at or after `offset`; 0 when there is none,
// when `sub` is empty and when `offset` is below 1.
Integer Pos(const String& sub, const String& s, Integer offset = 1);
// At most `count` characters from `index`; an index below 1 counts as 1, the result is cut at
// the end of the text.
String Copy(const String& s, Integer index, Integer count);
// Removes at most `count` characters from `index`; nothing when the index lies outside the text.
void Delete(String& s, Integer index, Integer count);
// Inserts `source` before position `index`, clamped to 1..length + 1.
void Insert(const String& source, String& s, Integer index);

enum TReplaceFlag : Byte { rfReplaceAll, rfIgnoreCase };
using TReplaceFlags = TSet<TReplaceFlag, rfIgnoreCase>;
// Replaces the first occurrence of `oldPattern` (every one with rfReplaceAll), matching with
// case folded by AnsiUpperCase with rfIgnoreCase. An empty pattern replaces nothing.
String StringReplace(const String& s, const String& oldPattern, const String& newPattern, TReplaceFlags flags);

// `count` copies of `c`; empty for a count below 1.
String StringOfChar(Char c, Integer count);
