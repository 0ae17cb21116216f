// The edition's keyword table and clause list, and its scanner.
#include "MorParser.h"

#include <memory>

// Both pointers are null until MorParserInitialization has run, and a parser takes them as they
// are when it is constructed, so start-up must come first.
constinit TLexemList* MorKeywordLexems = nullptr;
constinit TClauseList* MorClauses = nullptr;

namespace {

struct TKeyword {
  const char16_t* Text;
  Integer Code;
};

constexpr TKeyword kKeywords[] = {
    {u"ALTER", lxALTER},         {u"AUTODDL", lxAUTODDL},     {u"BATCH", lxBATCH},
    {u"BLOCK", lxBLOCK},         {u"CONNECT", lxCONNECT},     {u"CREATE", lxCREATE},
    {u"DATABASE", lxDATABASE},   {u"DECLARE", lxDECLARE},     {u"DROP", lxDROP},
    {u"DIALECT", lxDIALECT},     {u"FUNCTION", lxFUNCTION},   {u"GENERATOR", lxGENERATOR},
    {u"GRANT", lxGRANT},         {u"NAMES", lxNAMES},         {u"PLAN", lxPLAN},
    {u"PROCEDURE", lxPROCEDURE}, {u"RECONNECT", lxRECONNECT}, {u"RETAIN", lxRETAIN},
    {u"REVOKE", lxREVOKE},       {u"ROWS", lxROWS},           {u"SCHEMA", lxSCHEMA},
    {u"SQL", lxSQL},             {u"START", lxSTART},         {u"TERM", lxTERM},
    {u"TRIGGER", lxTRIGGER},     {u"TYPE", lxTYPE},           {u"FIRST", lxFIRST},
};

constexpr Integer kClauses[] = {lxWHERE, lxGROUP, lxHAVING, lxUNION, lxPLAN, lxORDER, lxROWS, lxFOR};

}  // namespace

// Each constructor calls InitParser itself, because a virtual call from the base constructor would
// not reach this class's version.
TMorParser::TMorParser(const String& text) : TSQLParser(text) { InitParser(); }

TMorParser::TMorParser(TStream* stream, Int64 size, Encoding* encoding) : TSQLParser(stream, size, encoding) {
  InitParser();
}

TMorParser::TMorParser(TStream* stream, Encoding* encoding) : TSQLParser(stream, encoding) { InitParser(); }

void TMorParser::InitParser() {
  // The core's set-up runs first so that the edition's settings after it have the last word.
  TSQLParser::InitParser();
  SetKeywordLexems(MorKeywordLexems);
  FClauses = MorClauses;
  SetCommentBegin(u"/*");
  SetCommentEnd(u"*/");
}

void MorParserInitialization() {
  auto keywords = std::make_unique<TLexemList>();
  // Works on a copy, which leaves the core's own table without the edition's words. The core's
  // table must already exist here.
  keywords->Assign(*SQLKeywordLexems);
  for (const TKeyword& k : kKeywords) keywords->Add(k.Text, k.Code);
  // Sorted only once all words are in: they are appended after the core's and are not in
  // alphabetical order themselves, DROP standing before DIALECT.
  keywords->Sort();
  MorKeywordLexems = keywords.release();
  MorClauses = new TClauseList;
  for (Integer code : kClauses) MorClauses->Add(code);
}

void MorParserFinalization() {
  FreeAndNil(MorKeywordLexems);
  FreeAndNil(MorClauses);
}
