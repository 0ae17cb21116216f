// The SQL scanner of the InterBase/Firebird dialect: the core's SQL scanner with a keyword table
// extended by the words the edition's statements and scripts need, and a clause list of its own.
//
// MorKeywordLexems is a copy of the core's SQL keywords (100-161) with the edition's words from
// 1000 on; DECLARE takes 107, which the core's table leaves free. MorClauses gives the order in
// which clauses follow one another in a statement: WHERE, GROUP, HAVING, UNION, PLAN, ORDER,
// ROWS, FOR. Both tables are built at unit start-up, freed at shut-down, shared by every
// TMorParser and only read in between.
#pragma once

#include "NxParser.h"

// Keyword codes of the edition.
inline constexpr Integer lxALTER = 1000, lxAUTODDL = 1001, lxBATCH = 1002, lxBLOCK = 1003, lxCONNECT = 1004,
                         lxCREATE = 1005, lxDATABASE = 1006, lxDIALECT = 1007, lxDROP = 1008, lxFUNCTION = 1009,
                         lxGENERATOR = 1010, lxGRANT = 1011, lxNAMES = 1012, lxPLAN = 1013, lxPROCEDURE = 1014,
                         lxRECONNECT = 1015, lxRETAIN = 1016, lxREVOKE = 1017, lxROWS = 1018, lxSCHEMA = 1019,
                         lxSQL = 1020, lxSTART = 1021, lxTERM = 1022, lxTRIGGER = 1023, lxTYPE = 1024,
                         lxFIRST = 1025, lxDECLARE = 107;

extern TLexemList* MorKeywordLexems;
extern TClauseList* MorClauses;

class TMorParser : public TSQLParser {
  PL_CLASS(TMorParser, TSQLParser)
public:
  explicit TMorParser(const String& text);
  TMorParser(TStream* stream, Int64 size, Encoding* encoding);
  TMorParser(TStream* stream, Encoding* encoding);

  // The core's set-up, then the edition's keywords and clauses.
  void InitParser() override;
};

void MorParserInitialization();
void MorParserFinalization();
