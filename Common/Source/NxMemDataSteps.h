// Steps that the value readers and the comparisons of record sets share.
#pragma once

// Raises EConvertError "Cannot convert type".
[[noreturn]] void CannotConvertType();

// The lexem tables of the expression language, built and freed by the unit's start-up and
// shut-down.
void CreateFilterLexems();
void FreeFilterLexems();
