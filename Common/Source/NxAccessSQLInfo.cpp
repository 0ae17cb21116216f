// The SQL dialect information: quoting, normalising and splitting names, and the table and
// column lists of SELECT statements.
#include "NxAccess.h"

#include "PlCollation.h"
#include "PlFinally.h"
#include "PlFormat.h"
#include "PlStrUtils.h"

namespace {

constexpr Integer lxComma = 12, lxDot = 14, lxAsterisk = 10;

bool IsLetter(Char ch, TIdentCase identCase) {
  const bool upper = ch >= u'A' && ch <= u'Z';
  const bool lower = ch >= u'a' && ch <= u'z';
  switch (identCase) {
    case icUpper: return upper;
    case icLower: return lower;
    default: return upper || lower;
  }
}

bool IsJoinLexem(Integer code) {
  return code == lxFULL || code == lxINNER || code == lxJOIN || code == lxLEFT || code == lxRIGHT;
}

bool IsNameLexem(Integer code) { return code == lcIdent || code >= 100; }

// Reads up to the ")" that closes a "(" already read; the scanner stands on it (or at the end).
void SkipToClosingBracket(TSQLParser& parser, Integer& code, String& st) {
  // Depth counts the brackets open since the one already read.
  Integer depth = 1;
  while (depth > 0) {
    code = parser.GetNext(st);
    if (code == lcEnd) return;
    if (code == lxLeftBracket) ++depth;
    if (code == lxRightBracket) --depth;
  }
}

// Reads up to the first WITH or SELECT; its code, or 0.
Integer ToFirstSelect(TSQLParser& parser, String& st) {
  Integer code;
  do code = parser.GetNext(st);
  while (code != lcEnd && code != lxWITH && code != lxSELECT);
  return code;
}

}  // namespace

// ---- TNxTableInfo, TNxTablesInfo ----

void TNxTableInfo::SetTableName(const String& value) {
  FTableName = value;
  if (FOwner) FOwner->RebuildNames();
}

void TNxTableInfo::SetTableAlias(const String& value) {
  FTableAlias = value;
  if (FOwner) FOwner->RebuildAliases();
}

TNxTablesInfo::TNxTablesInfo(TTableInfoClass tableInfoClass) : FTableInfoClass(tableInfoClass) {
  FTableNameList.SetDuplicates(dupAccept);
  FTableAliasList.SetDuplicates(dupAccept);
}

TNxTablesInfo::~TNxTablesInfo() {
  for (TNxTableInfo* item : FList) delete item;
}

void TNxTablesInfo::EndUpdate() {
  --FUpdateCount;
  RebuildNames();
  RebuildAliases();
}

TNxTableInfo* TNxTablesInfo::Add() {
  TNxTableInfo* item = FTableInfoClass.Create(this);
  item->FIndex = GetCount();
  FList.push_back(item);
  return item;
}

void TNxTablesInfo::Clear() {
  for (TNxTableInfo* item : FList) delete item;
  FList.clear();
  RebuildNames();
  RebuildAliases();
}

bool TNxTablesInfo::SameName(const String& a, const String& b) const {
  return FCaseSensitive ? a == b : AnsiSameText(a, b);
}

void TNxTablesInfo::RebuildNames() {
  if (FUpdateCount != 0) return;
  FTableNameList.Clear();
  for (TNxTableInfo* item : FList) FTableNameList.AddObject(item->FTableName, item);
  FTableNameList.Sort();
}

void TNxTablesInfo::RebuildAliases() {
  if (FUpdateCount != 0) return;
  FTableAliasList.Clear();
  for (TNxTableInfo* item : FList) FTableAliasList.AddObject(item->FTableAlias, item);
  FTableAliasList.Sort();
}

Integer TNxTablesInfo::IndexIn(const TStringList& index, const String& key, bool byAlias) const {
  if (FUpdateCount > 0) {
    for (const TNxTableInfo* item : FList)
      if (SameName(byAlias ? item->FTableAlias : item->FTableName, key)) return item->FIndex;
    return -1;
  }
  Integer found;
  if (!index.Find(key, found)) return -1;
  return static_cast<TNxTableInfo*>(index.GetObjects(found))->FIndex;
}

Integer TNxTablesInfo::IndexByName(const String& name) const { return IndexIn(FTableNameList, name, false); }

Integer TNxTablesInfo::IndexByAlias(const String& alias) const { return IndexIn(FTableAliasList, alias, true); }

TNxTableInfo* TNxTablesInfo::FindByName(const String& name) const {
  const Integer index = IndexByName(name);
  return index >= 0 ? FList[static_cast<std::size_t>(index)] : nullptr;
}

TNxTableInfo* TNxTablesInfo::FindByNameAndAlias(const String& name, const String& alias) const {
  for (TNxTableInfo* item : FList)
    if (SameName(item->FTableName, name) && (item->FTableAlias.empty() || SameName(item->FTableAlias, alias)))
      return item;
  return nullptr;
}

Integer TNxTablesInfo::IndexOf(const TNxTableInfo* item) const {
  for (std::size_t i = 0; i < FList.size(); ++i)
    if (FList[i] == item) return static_cast<Integer>(i);
  return -1;
}

TNxTableInfo* TNxTablesInfo::GetItem(Integer index) const {
  if (index < 0 || index >= GetCount()) throw EListError(Format(SListIndexError, {index}));
  return FList[static_cast<std::size_t>(index)];
}

void TNxTablesInfo::SetItem(Integer index, TNxTableInfo* value) {
  if (index >= 0 && index < GetCount()) FList[static_cast<std::size_t>(index)] = value;
}

void TNxTablesInfo::SetCaseSensitive(bool value) {
  FCaseSensitive = value;
  FTableNameList.SetCaseSensitive(value);
  FTableAliasList.SetCaseSensitive(value);
}

// ---- TSQLInfo: names ----

void TSQLInfo::ParseExtColumnName(TSQLParser*, Integer&, String&) {}

void TSQLInfo::ParseExtTableInfo(TSQLParser*, Integer&, String&, String&) {}

bool TSQLInfo::FirstCharQuotesNeed(Char ch, TIdentCase identCase) { return !IsLetter(ch, identCase); }

bool TSQLInfo::NextCharQuotesNeed(Char ch, TIdentCase identCase) {
  return !(ch == u'$' || ch == u'_' || (ch >= u'0' && ch <= u'9') || IsLetter(ch, identCase));
}

String TSQLInfo::Quote(const String& value, Char leftQuote, Char rightQuote) {
  if (IsQuoted(value)) return value;
  String result(1, leftQuote);
  for (Char ch : value) {
    result += ch;
    if (ch == rightQuote) result += ch;
  }
  result += rightQuote;
  return result;
}

String TSQLInfo::UnQuote(const String& value) {
  if (!IsQuoted(value)) return value;
  const Char right = RightQuote();
  String result;
  for (std::size_t i = 1; i + 1 < value.size(); ++i) {
    result += value[i];
    if (value[i] == right) ++i;  // the second of a doubled pair
  }
  return result;
}

bool TSQLInfo::IsQuoted(const String& value) {
  const Char right = RightQuote();
  if (value.size() < 2 || value.front() != LeftQuote() || value.back() != right) return false;
  // Inside, a closing quote character counts only doubled.
  for (std::size_t i = 1; i + 1 < value.size(); ++i) {
    if (value[i] != right) continue;
    if (i + 2 >= value.size() || value[i + 1] != right) return false;
    ++i;
  }
  return true;
}

bool TSQLInfo::QuotesNeeded(const String& value) {
  if (value.empty()) return false;
  const TIdentCase identCase = IdentCase();
  if (FirstCharQuotesNeed(value[0], identCase)) return true;
  for (std::size_t i = 1; i < value.size(); ++i)
    if (NextCharQuotesNeed(value[i], identCase)) return true;
  return false;
}

String TSQLInfo::NormalizeName(const String& value, bool quoteNames, bool unQuoteNames) {
  return NormalizeName(value, LeftQuote(), RightQuote(), quoteNames, unQuoteNames);
}

String TSQLInfo::NormalizeName(const String& value, Char leftQuote, Char rightQuote, bool quoteNames,
                               bool unQuoteNames) {
  if (value.empty()) return String();
  // The separating dot: after the quote that closes a leading quoted part (doubled quotes stay
  // inside it), else the first dot.
  std::size_t dot = String::npos;
  if (value.front() == leftQuote) {
    std::size_t i = 1;
    while (i < value.size()) {
      if (value[i] == rightQuote) {
        if (i + 1 < value.size() && value[i + 1] == rightQuote) {
          i += 2;
          continue;
        }
        if (i + 1 < value.size() && value[i + 1] == u'.') dot = i + 1;
        break;
      }
      ++i;
    }
  } else {
    dot = value.find(u'.');
  }
  if (dot != String::npos)
    return NormalizeName(value.substr(0, dot), leftQuote, rightQuote, quoteNames, unQuoteNames) + u"." +
           NormalizeName(value.substr(dot + 1), leftQuote, rightQuote, quoteNames, unQuoteNames);

  String result = value;
  if (!quoteNames && !IsQuoted(result)) {
    const TIdentCase identCase = IdentCase();
    if (identCase == icUpper) result = AnsiUpperCase(result);
    if (identCase == icLower) result = AnsiLowerCase(result);
  }
  if (!unQuoteNames) {
    if (quoteNames || QuotesNeeded(result)) return Quote(result, leftQuote, rightQuote);
    return UnQuote(result);
  }
  result = UnQuote(result);
  if (quoteNames && QuotesNeeded(result)) result = Quote(result, leftQuote, rightQuote);
  return result;
}

void TSQLInfo::SplitObjectName(const String& name, TSQLObjectInfo& info) {
  info.Name.clear();
  info.Schema.clear();
  info.Catalog.clear();
  info.DBLink.clear();
  const Char left = LeftQuote(), right = RightQuote();
  bool inQuotes = false;
  Integer part = 0;
  std::size_t end = name.size();  // the part being walked ends before `end`
  auto take = [&](std::size_t start) {
    const String text = name.substr(start, end - start);
    if (part == 0) info.Name = text;
    if (part == 1) info.Schema = text;
    if (part == 2) info.Catalog = text;
    ++part;
  };
  for (std::size_t i = name.size(); i-- > 0;) {
    const Char ch = name[i];
    // Walking backwards, a closing quote opens a quoted stretch and an opening one ends it.
    if (inQuotes ? ch == left : ch == right) {
      inQuotes = !inQuotes;
    } else if (ch == u'.' && !inQuotes) {
      take(i + 1);
      end = i;
    }
  }
  take(0);
}

String TSQLInfo::ToStringConst(const String& value) { return QuotedStr(value); }

String TSQLInfo::NamesFromList(TStrings* list, bool normalizedName, const String& delimiter) {
  String result;
  for (Integer i = 0; i < list->GetCount(); ++i) {
    if (i > 0) result += delimiter;
    result += normalizedName ? NormalizeName(list->GetStrings(i), false, false) : list->GetStrings(i);
  }
  return result;
}

void TSQLInfo::NamesToList(const String& value, TStrings* list, bool normalizedName) {
  const String text = Trim(value);
  list->Clear();
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t stop = text.find_first_of(u",;", start);
    if (stop == String::npos) stop = text.size();
    String part = Trim(text.substr(start, stop - start));
    if (normalizedName) part = NormalizeName(part, false, true);
    if (!part.empty()) list->Add(part);
    start = stop + 1;
  }
}

// ---- TSQLInfo: statement parsing ----

std::unique_ptr<TSQLParser> TSQLInfo::CreateParser(const String& sql) {
  PL_ASSERT_MSG(FParserClass, "the dialect has a parser class");
  return std::unique_ptr<TSQLParser>(static_cast<TSQLParser*>(FParserClass.Create(sql)));
}

void TSQLInfo::ParseTablesInfo(const String& sql, TNxTablesInfo* tablesInfo) {
  std::unique_ptr<TSQLParser> parser = CreateParser(sql);
  parser->SetOmitBlank(true);
  parser->SetOmitComment(true);
  tablesInfo->BeginUpdate();
  auto done = Finally([tablesInfo] { tablesInfo->EndUpdate(); });
  String st;
  Integer code = ToFirstSelect(*parser, st);
  if (code == lxWITH) code = parser->ToLexem(lxSELECT, true);
  if (code != lxSELECT) return;
  if (parser->ToLexem(lxFROM, true) != lxFROM) return;
  code = parser->GetNext(st);
  ParseTableList(*parser, code, st, tablesInfo, false);
}

void TSQLInfo::ParseTableList(TSQLParser& parser, Integer& code, String& st, TNxTablesInfo* tablesInfo,
                              bool inBrackets) {
  while (code != lcEnd) {
    if (code == lxRightBracket || (!inBrackets && parser.IsClauseLexem(code))) return;
    if (IsJoinLexem(code) || code == lxOUTER || code == lxComma) {
      code = parser.GetNext(st);
      continue;
    }
    if (code == lxLeftBracket) {
      code = parser.GetNext(st);
      if (code == lxSELECT || code == lxWITH)
        SkipToClosingBracket(parser, code, st);  // a derived table names no table
      else
        ParseTableList(parser, code, st, tablesInfo, true);
      if (code == lxRightBracket) code = parser.GetNext(st);
    } else {
      ParseTableReference(parser, code, st, tablesInfo);
    }
    // The rest of the reference (join conditions and the like) up to the next one.
    while (code != lcEnd) {
      if (code == lxRightBracket || (!inBrackets && parser.IsClauseLexem(code))) return;
      if (IsJoinLexem(code) || code == lxComma) {
        code = parser.GetNext(st);
        break;
      }
      if (code == lxLeftBracket) SkipToClosingBracket(parser, code, st);
      if (code != lcEnd) code = parser.GetNext(st);
    }
  }
}

void TSQLInfo::ParseTableReference(TSQLParser& parser, Integer& code, String& st, TNxTablesInfo* tablesInfo) {
  if (HasOnlyLexem() && code >= 100 && SameText(st, u"ONLY")) code = parser.GetNext(st);
  String name;
  while (IsNameLexem(code)) {
    name += st;
    Int64 end = parser.CurrPos();
    code = parser.GetNext(st);
    // The scanner ends a quoted name at its first inner quote, so "a""b" comes as two lexems
    // that touch: they are one name.
    while (code == lcIdent && !st.empty() && st[0] == LeftQuote() &&
           parser.CurrPos() - static_cast<Int64>(st.size()) == end) {
      name += st;
      end = parser.CurrPos();
      code = parser.GetNext(st);
    }
    if (code != lxDot) break;
    name += u".";
    code = parser.GetNext(st);
  }
  if (name.empty()) return;
  if (HasAsLexem() && code == lxAS) code = parser.GetNext(st);
  ParseExtTableInfo(&parser, code, st, name);
  String alias;
  if (code == lcIdent ||
      (code >= 100 && !IsJoinLexem(code) && code != lxON && !parser.IsClauseLexem(code))) {
    alias = st;
    code = parser.GetNext(st);
  }
  if (code == lxLeftBracket) return;  // a procedure call
  name = NormalizeName(name, false, false);
  alias = NormalizeName(alias, false, false);
  if (tablesInfo->FindByNameAndAlias(name, alias)) return;
  TNxTableInfo* item = tablesInfo->Add();
  item->SetTableName(name);
  item->SetTableAlias(alias);
}

void TSQLInfo::ParseColumnsInfo(const String& sql, TNxColumnsInfo* columnsInfo) {
  std::unique_ptr<TSQLParser> parser = CreateParser(sql);
  parser->SetQuotedString(true);
  parser->SetOmitComment(true);
  String st;
  Integer code = ToFirstSelect(*parser, st);
  if (code == lxSELECT) parser->Back();
  if (code == lcEnd || parser->ToLexem(lxSELECT, true) != lxSELECT) return;

  code = parser->GetNext(st);
  if (code == lcEnd) return;  // an empty select list
  for (;;) {
    while (code != lcEnd && parser->IsSelectModifier(code)) code = parser->GetNext(st);
    String name, table, alias, expr;
    bool isExpr = false;
    Integer prev = code;
    if (code == lcIdent || code == lxAsterisk || (code >= 100 && code != lxFROM)) {
      name = st;
      prev = code;
      code = parser->GetNext(st);
      for (Integer dots = 0; dots < 3 && code == lxDot; ++dots) {
        code = parser->GetNext(st);
        if (!(code == lcIdent || code == lxAsterisk || code >= 100)) break;
        table = table.empty() ? name : table + u"." + name;
        name = st;
        prev = code;
        code = parser->GetNext(st);
      }
      ParseExtColumnName(parser.get(), code, st);
      if (code == lxAS) code = parser->GetNext(st);
      if (code == lcIdent || (code >= 100 && code != lxFROM)) {
        alias = st;
        prev = code;
        code = parser->GetNext(st);
      }
    }
    // Anything more before "," or FROM at depth 0 makes the item an expression; its text keeps
    // the lexems at depth 0, and a name after a value is the alias candidate.
    Integer depth = 0;
    String candidate;
    while (code != lcEnd && !(depth == 0 && (code == lxComma || code == lxFROM))) {
      if (!isExpr) {
        isExpr = true;
        expr = table.empty() ? name : table + u"." + name;
        alias.clear();
      }
      if (code == lxLeftBracket) ++depth;
      if (code == lxRightBracket) --depth;
      if (depth == 0 && code != lxAS) {
        const bool afterValue = prev == lcIdent || prev == lcNumber || prev == lcString ||
                                prev == lxRightBracket || prev >= 100;
        if (IsNameLexem(code) && afterValue) {
          expr += candidate;
          candidate = st;
        } else {
          expr += candidate;
          candidate.clear();
          expr += st;
        }
      }
      prev = code;
      code = parser->GetNext(st);
    }
    if (isExpr) alias = candidate;
    if (!isExpr && table.empty() && !name.empty() && parser->IsFunctionOrConst(name)) {
      isExpr = true;
      expr = name;
    }
    auto* column = new TNxColumnInfo;
    columnsInfo->Add(column);
    if (isExpr) {
      column->Expr = expr;
    } else {
      column->Name = NormalizeName(name, false, true);
      column->Table = NormalizeName(table, false, true);
    }
    column->TableIndex = -1;
    column->Alias = NormalizeName(alias, false, true);
    if (code != lxComma) return;
    code = parser->GetNext(st);
  }
}
