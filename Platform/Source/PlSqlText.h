// SQL text helpers of the dataset layer: the table a simple statement reads, and the index an
// ORDER BY clause describes, for providers and datasets that only have their SQL text.
//
// The scan looks only at the outermost level of the statement (nothing inside parentheses) and
// passes over comments ("--" to the end of the line, "/* ... */"), string literals ('it''s') and
// quoted identifiers ("A ""B""", [A B], `A B`). Keywords are compared ignoring ASCII case.
#pragma once

#include "PlFieldDefs.h"

class TDataSet;

// The table after the first outermost FROM when it is the statement's only table: empty for a
// statement without FROM, a derived table (FROM (SELECT ...)), a list of tables or a join. An
// alias after the name is allowed. The name is returned as the text writes it, quotes and
// qualifiers included ("S"."T"); callers normalise it with their dialect.
String GetTableNameFromSQL(const String& sql);

// An index definition of the outermost ORDER BY, owned by the caller; nullptr without one or
// when it names no column. Its Fields are the ordering columns joined by ";" (a column as its
// last name part without quotes; a position n as the name of the dataset's n-th field
// definition, left out when there is none), its DescFields those ordered DESC. The first item
// that is an expression ends the list.
TIndexDef* GetIndexForOrderBy(const String& sql, TDataSet* dataSet);
