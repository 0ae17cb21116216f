// The statements the edition's generator derives from the dataset's query: the record count and
// the zero-row metadata query.
#include <memory>

#include "MorParser.h"
#include "MorSQLGenerator.h"

namespace {

constexpr const char16_t* kBreak = u"\r";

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
    if (!grouped)
      statement = u"SELECT COUNT(*) FROM (" + String(kBreak) + part(0, selectEnd) + u" 1 AS C " +
                  part(fromStart, end - fromStart) + kBreak + u") q" + part(end);
    else
      statement = part(0, selectEnd) + u" COUNT(*) FROM (SELECT " + part(selectEnd, end - selectEnd) + u") q" +
                  part(end);
  } else {
    statement = part(0, selectEnd) + u" COUNT(*)" + part(fromStart);
  }
  FHeaderSB->Append(statement);
  return statement;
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
      if (ServerFacts().Firebird) return String(sql.substr(0, selectEnd)) + u" FIRST 0" + String(sql.substr(selectEnd));
      return sql + u" ROWS 0";
    }
  }
  return sql;
}
