// Steps that the value readers and the comparisons of record sets share.
#pragma once

#include "NxMemData.h"

// Raises EConvertError "Cannot convert type".
[[noreturn]] void CannotConvertType();

// The lexem tables of the expression language, built and freed by the unit's start-up and
// shut-down.
void CreateFilterLexems();
void FreeFilterLexems();

// Values of one type compared in place, straight from their slots in record form, with the
// answers of TData::InternalCompareFieldValue: integers, floats, BCD, Booleans and, without
// the partial options, inline 8-bit and UTF-16 texts. trim is the trim switch of the field.
bool ComparesInPlace(Word dataType, const TCompareOptions& options);
// What CompareInPlace answers when a text needs the general comparison: a character outside
// ASCII (outside the basic plane below the surrogates for case-sensitive UTF-16) decides.
constexpr Integer CompareInGeneral = 2;
Integer CompareInPlace(Word dataType, const void* value1, Word len1, const void* value2, Word len2, bool trim,
                       const TCompareOptions& options);
