// The statements the edition's generator derives from the dataset's query: the record count and
// the zero-row metadata query.
#include <memory>

#include "MorParser.h"
#include "MorSQLGenerator.h"
#include "PlNumText.h"
#include "PlStrUtils.h"

namespace {

constexpr const char16_t* kBreak = u"\r";
constexpr Integer kStarSymbol = 10;
constexpr Integer kCommaSymbol = 12;
constexpr Integer kDotSymbol = 14;

// What the count statement needs to know of a select list.
struct TSelectListFacts {
  Integer Columns = 1;
  bool Star = false;       // an item "*" or "T.*": its columns are named by their tables
  bool Modified = false;   // FIRST, SKIP or DISTINCT limit or fold its rows
  bool Aggregate = false;  // an aggregate folds the rows into one (or one per group)
};

TSelectListFacts SelectListFacts(const TSQLParserClass& parserClass, const String& list) {
  TSelectListFacts facts;
  std::unique_ptr<TSQLParser> parser(parserClass.Create(list));
  parser->SetOmitBlank(true);
  parser->SetOmitComment(true);
  Integer depth = 0;
  bool itemStart = true;  // the next token starts an item: a "*" there is a star item
  bool limitArgument = false;  // the next token, or group, is the argument of FIRST or SKIP
  String lexem;
  // On every turn `depth` is the nesting of the token in parentheses; the items are separated
  // by the commas at depth 0.
  for (Integer code = parser->GetNext(lexem); code != lcEnd; code = parser->GetNext(lexem)) {
    const bool start = itemStart;
    itemStart = false;
    if (depth == 0 && (code == lxFIRST || SameText(lexem, u"SKIP"))) {
      facts.Modified = true;
      limitArgument = true;
      continue;
    }
    if (depth == 0 && (code == lxDISTINCT || code == lxALL)) {
      facts.Modified = facts.Modified || code == lxDISTINCT;
      itemStart = true;
      continue;
    }
    if (code == lxLeftBracket) ++depth;
    else if (code == lxRightBracket) --depth;
    else if (depth == 0 && code == kCommaSymbol) ++facts.Columns;
    else if (depth == 0 && code == kStarSymbol && start) facts.Star = true;
    else if (SameText(lexem, u"COUNT") || SameText(lexem, u"SUM") || SameText(lexem, u"AVG") ||
             SameText(lexem, u"MIN") || SameText(lexem, u"MAX") || SameText(lexem, u"LIST"))
      facts.Aggregate = true;
    // After a comma, a qualifier's dot or a whole FIRST or SKIP argument an item starts.
    if (depth == 0 && (code == kCommaSymbol || code == kDotSymbol || limitArgument)) {
      itemStart = true;
      limitArgument = false;
    }
  }
  return facts;
}

// " (C1, C2, ...)": names for the derived table's columns, so that unnamed expressions and
// names given twice are columns it accepts.
String ColumnNames(Integer count) {
  String names = u" (";
  for (Integer i = 1; i <= count; ++i) names += (i > 1 ? u", C" : u"C") + IntToStr(i);
  return names + u")";
}

}  // namespace

bool TCustomMorSQLGenerator::PlanNamesOrder(const String& sql) const {
  std::unique_ptr<TSQLParser> parser(GetParserClass().Create(sql));
  parser->SetOmitBlank(true);
  parser->SetOmitComment(true);
  for (Integer code = parser->GetNextToken(); code != lcEnd && code != lxSemicolon; code = parser->GetNextToken()) {
    if (code != lxPLAN) continue;
    parser->GetNextToken();
    Integer depth = 1;
    for (code = parser->GetNextToken(); code != lcEnd && code != lxSemicolon; code = parser->GetNextToken()) {
      if (code == lxORDER) return true;
      if (code == lxLeftBracket) ++depth;
      if (code == lxRightBracket && --depth == 0) break;
    }
    if (code == lcEnd || code == lxSemicolon) return false;
  }
  return false;
}

String TCustomMorSQLGenerator::GenerateRecCountSQL(bool useBaseSQL) {
  Clear();
  String sql = useBaseSQL ? FService->BaseSQL() : FService->FinalSQL();
  if (!PlanNamesOrder(sql)) sql = SQLSetOrderBy(sql, String());

  std::unique_ptr<TSQLParser> parser(GetParserClass().Create(sql));
  std::size_t selectEnd = 0, fromStart = 0;
  if (!FindSelectList(*parser, selectEnd, fromStart)) return String();

  auto part = [&sql](std::size_t from, std::size_t count = String::npos) { return String(sql.substr(from, count)); };
  String statement;
  const TMorServerFacts server = ServerFacts();
  if (server.FirebirdFrom2()) {
    bool grouped = false;
    Integer code = parser->GetNextToken();
    for (; code != lcEnd && code != lxSemicolon; code = parser->GetNextToken())
      grouped = grouped || code == lxUNION || code == lxORDER || code == lxGROUP;
    const std::size_t end = code == lxSemicolon ? static_cast<std::size_t>(parser->PrevPos()) : sql.size();
    // The select list gives way to "1" only where it changes no row count; otherwise the
    // whole query is counted as a derived table whose columns get names of their own.
    const TSelectListFacts list = SelectListFacts(GetParserClass(), part(selectEnd, fromStart - selectEnd));
    if (!grouped && !list.Modified && !list.Aggregate)
      statement = u"SELECT COUNT(*) FROM (" + String(kBreak) + part(0, selectEnd) + u" 1 AS C " +
                  part(fromStart, end - fromStart) + kBreak + u") q" + part(end);
    else
      statement = part(0, selectEnd) + u" COUNT(*) FROM (SELECT " + part(selectEnd, end - selectEnd) + u") q" +
                  (list.Star ? String() : ColumnNames(list.Columns)) + part(end);
  } else {
    statement = part(0, selectEnd) + u" COUNT(*)" + part(fromStart);
  }
  FHeaderSB->Append(statement);
  return statement;
}

namespace {

// A scanner of the statement's tokens without blanks and comments.
std::unique_ptr<TSQLParser> Scanner(const TSQLParserClass& parserClass, const String& sql) {
  std::unique_ptr<TSQLParser> parser(parserClass.Create(sql));
  parser->SetOmitBlank(true);
  parser->SetOmitComment(true);
  return parser;
}

// Moves to the next token at nesting level 0 that `wanted` takes; false at the end.
template <class TWanted>
bool ToTopLevel(TSQLParser& parser, TWanted wanted) {
  Integer depth = 0;
  for (Integer code = parser.GetNextToken(); code != lcEnd; code = parser.GetNextToken()) {
    if (code == lxLeftBracket) ++depth;
    if (code == lxRightBracket) --depth;
    if (depth == 0 && wanted(code)) return true;
  }
  return false;
}

// A limit's value: one token, or a parenthesised expression; the scan ends after it.
void SkipLimitValue(TSQLParser& parser) {
  Integer code = parser.GetNextToken();
  for (Integer depth = code == lxLeftBracket ? 1 : 0; depth > 0 && code != lcEnd;) {
    code = parser.GetNextToken();
    if (code == lxLeftBracket) ++depth;
    if (code == lxRightBracket) --depth;
  }
}

bool IsWord(TSQLParser& parser, const char16_t* word) { return SameText(parser.GetLexem(), word); }

// The FIRST and SKIP clauses right after the first SELECT: [begin, end) of `sql`, empty when
// there are none.
void FindFirstSkip(const TSQLParserClass& parserClass, const String& sql, std::size_t& begin, std::size_t& end) {
  begin = end = 0;
  std::unique_ptr<TSQLParser> parser = Scanner(parserClass, sql);
  if (parser->ToLexem(lxSELECT) != lxSELECT) return;
  begin = end = static_cast<std::size_t>(parser->CurrPos());
  for (Integer code = parser->GetNextToken(); code == lxFIRST || IsWord(*parser, u"SKIP");
       code = parser->GetNextToken()) {
    SkipLimitValue(*parser);
    end = static_cast<std::size_t>(parser->CurrPos());
  }
}

// The ROWS clause of the text at nesting level 0: [begin, end), empty when there is none.
void FindRows(const TSQLParserClass& parserClass, const String& sql, std::size_t& begin, std::size_t& end) {
  begin = end = 0;
  std::unique_ptr<TSQLParser> parser = Scanner(parserClass, sql);
  if (!ToTopLevel(*parser, [](Integer code) { return code == lxROWS; })) return;
  begin = static_cast<std::size_t>(parser->CurrPos()) - parser->GetLexem().size();
  SkipLimitValue(*parser);
  end = static_cast<std::size_t>(parser->CurrPos());
  if (parser->GetNextToken() == lxTO) {
    SkipLimitValue(*parser);
    end = static_cast<std::size_t>(parser->CurrPos());
  }
}

// Whether the statement limits its rows with ROWS or OFFSET/FETCH at nesting level 0.
bool HasRowsLimit(const TSQLParserClass& parserClass, const String& sql) {
  std::unique_ptr<TSQLParser> parser = Scanner(parserClass, sql);
  return ToTopLevel(*parser, [&](Integer code) {
    return code == lxROWS || IsWord(*parser, u"OFFSET") || IsWord(*parser, u"FETCH");
  });
}

// Whether a parameter occurrence of the builder lies in [begin, end] of its text (positions of
// either base).
bool HasParamIn(TKyParamsInfo* paramsInfo, WideStringBuilder* sb, std::size_t begin, std::size_t end) {
  for (Integer i = 0; i < paramsInfo->GetCount(); ++i) {
    TKyParamInfo* item = paramsInfo->GetItem(i);
    const auto at = static_cast<std::size_t>(item->StartPosition);
    if (item->SB == sb && at >= begin && at <= end) return true;
  }
  return false;
}

// Cuts [begin, end) from the text of the builder's occurrences; those after it move back.
void CutLimit(String& text, TKyParamsInfo* paramsInfo, WideStringBuilder* sb, std::size_t begin, std::size_t end) {
  text.erase(begin, end - begin);
  const auto length = static_cast<Integer>(end - begin);
  for (Integer i = 0; i < paramsInfo->GetCount(); ++i) {
    TKyParamInfo* item = paramsInfo->GetItem(i);
    if (item->SB != sb || static_cast<std::size_t>(item->StartPosition) < end) continue;
    item->StartPosition -= length;
    item->EndPosition -= length;
  }
}

}  // namespace

String TCustomMorSQLGenerator::GenerateSmartFetchKeyOnlySQL(const TFieldDescArray& prefetchedFields) {
  const String result = TKySQLGenerator::GenerateSmartFetchKeyOnlySQL(prefetchedFields);
  const String& sql = FIRecordSet->GetOriginalSQL();
  std::size_t begin = 0, end = 0;
  FindFirstSkip(GetParserClass(), sql, begin, end);
  if (result.empty() || begin == end) return result;
  // The core's text starts with the statement up to SELECT and a blank.
  return String(sql.substr(0, end)) + String(result.substr(begin));
}

void TCustomMorSQLGenerator::PrepareSmartFetchDataByKeySQL(const String& sql, TSmartFetchInfo* smartFetchInfo) {
  TKySQLGenerator::PrepareSmartFetchDataByKeySQL(sql, smartFetchInfo);
  TKyParamsInfo* paramsInfo = smartFetchInfo->GetParamsInfo();
  std::size_t begin = 0, end = 0;
  // The text before the condition keeps the statement's positions up to the condition.
  FindFirstSkip(GetParserClass(), smartFetchInfo->SqlBeforeWhere, begin, end);
  if (begin != end && !HasParamIn(paramsInfo, nullptr, begin, end))
    CutLimit(smartFetchInfo->SqlBeforeWhere, paramsInfo, nullptr, begin, end);
  FindRows(GetParserClass(), smartFetchInfo->SqlAfterWhere, begin, end);
  if (begin != end && !HasParamIn(paramsInfo, FFooterSB, begin, end))
    CutLimit(smartFetchInfo->SqlAfterWhere, paramsInfo, FFooterSB, begin, end);
}

String TCustomMorSQLGenerator::GenerateSmartFetchMetaInfoSQL() {
  String sql = FIRecordSet->GetOriginalSQL();
  std::unique_ptr<TSQLParser> parser(GetParserClass().Create(sql));
  parser->SetOmitBlank(true);
  parser->SetOmitComment(true);
  if (parser->ToLexem(lxSELECT) != lxSELECT) return sql;
  const auto selectEnd = static_cast<std::size_t>(parser->CurrPos());
  // FIRST and FROM of this SELECT, not of a subquery in its select list.
  Integer depth = 0;
  for (Integer code = parser->GetNextToken(); code != lcEnd; code = parser->GetNextToken()) {
    if (code == lxLeftBracket) ++depth;
    if (code == lxRightBracket) --depth;
    if (depth != 0) continue;
    if (code == lxFIRST) {
      code = parser->GetNextToken();
      // The lexem's own start: a scan begins at the blanks it skips.
      const auto start = static_cast<std::size_t>(parser->CurrPos()) - parser->GetLexem().size();
      for (Integer inner = code == lxLeftBracket ? 1 : 0; inner > 0 && code != lcEnd;) {
        code = parser->GetNextToken();
        if (code == lxLeftBracket) ++inner;
        if (code == lxRightBracket) --inner;
      }
      const auto end = static_cast<std::size_t>(parser->CurrPos());
      return String(sql.substr(0, start)) + u"0" + String(sql.substr(end));
    }
    if (code == lxFROM) {
      // The statement is only prepared: a limit of its own, which FIRST or a second ROWS may
      // not join, can stay.
      if (HasRowsLimit(GetParserClass(), sql)) return sql;
      if (ServerFacts().Firebird) return String(sql.substr(0, selectEnd)) + u" FIRST 0" + String(sql.substr(selectEnd));
      return sql + u" ROWS 0";
    }
  }
  return sql;
}
