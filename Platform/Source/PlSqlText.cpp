/*
 * Reads just enough SQL to find a table name or a list of ordering columns, without building a
 * syntax tree. A small scanner turns the text into tokens that carry their parenthesis depth, and
 * both public functions first move it past a keyword at depth 0, then read token by token from
 * there. Look-ahead is done by copying the scanner: the copy reads on, and it is assigned back
 * when what it read belongs to the construct. Text the functions do not understand gives an empty
 * or shortened result, not an exception.
 */
#include "PlSqlText.h"

#include <memory>

#include "PlDataSet.h"
#include "PlStrUtils.h"

namespace {

// skName is a bare word, keywords included, while skQuotedName is never compared with keywords.
// That lets "ORDER" in quotes serve as a column name.
enum TSqlTokenKind : Byte { skEnd, skName, skQuotedName, skNumber, skText, skSymbol };

struct TSqlToken {
  TSqlTokenKind Kind = skEnd;
  String Text;
  // Both parentheses of a pair carry the depth outside them: in `f(x)` the tokens f, ( and ) have
  // depth 0 and x has 1.
  Integer Depth = 0;  // parentheses open around the token

  bool IsName() const { return Kind == skName || Kind == skQuotedName; }
  bool IsKeyword(const char16_t* word) const { return Kind == skName && SameText(Text, word); }
  bool IsSymbol(char16_t c) const { return Kind == skSymbol && Text.size() == 1 && Text[0] == c; }
};

// Code units from 0x80 up count as letters, so accented names and both halves of a surrogate pair
// stay within one token.
bool IsNameStart(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c >= 0x80;
}
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsNameChar(char16_t c) { return IsNameStart(c) || IsDigit(c) || c == u'$'; }

// Splits SQL text into tokens, passing over blanks and comments. Copies are cheap, which gives
// the parsers their look-ahead.
class TSqlScanner {
public:
  // Keeps a pointer to the text, not a copy, so the string must outlive the scanner and its
  // copies.
  explicit TSqlScanner(const String& sql) : FSql(&sql) {}

  // Returns skEnd at the end of the text and goes on doing so on further calls, so callers may
  // read ahead without checking. Otherwise at least one character is consumed, which makes loops
  // over it finite.
  TSqlToken Next() {
    SkipBlanksAndComments();
    TSqlToken token;
    const String& s = *FSql;
    if (FPos >= s.size()) {
      token.Depth = FDepth;
      return token;
    }
    const std::size_t start = FPos;
    const char16_t c = s[FPos];
    if (IsNameStart(c)) {
      while (FPos < s.size() && IsNameChar(s[FPos])) ++FPos;
      token.Kind = skName;
    } else if (IsDigit(c)) {
      while (FPos < s.size() && (IsDigit(s[FPos]) || s[FPos] == u'.')) ++FPos;
      token.Kind = skNumber;
    } else if (c == u'\'') {
      SkipQuoted(u'\'');
      token.Kind = skText;
    } else if (c == u'"' || c == u'`') {
      SkipQuoted(c);
      token.Kind = skQuotedName;
    } else if (c == u'[') {
      SkipQuoted(u']');
      token.Kind = skQuotedName;
    } else {
      ++FPos;
      token.Kind = skSymbol;
    }
    token.Text = s.substr(start, FPos - start);
    // Closing lowers the depth before it is stored and opening raises it afterwards, which gives
    // both parentheses the outer depth. A stray ")" leaves the depth at 0.
    if (token.IsSymbol(u')') && FDepth > 0) --FDepth;
    token.Depth = FDepth;
    if (token.IsSymbol(u'(')) ++FDepth;
    return token;
  }

private:
  void SkipBlanksAndComments() {
    const String& s = *FSql;
    while (FPos < s.size()) {
      if (s[FPos] <= u' ') {
        ++FPos;
      } else if (s.compare(FPos, 2, u"--") == 0) {
        while (FPos < s.size() && s[FPos] != u'\n') ++FPos;
      } else if (s.compare(FPos, 2, u"/*") == 0) {
        const std::size_t end = s.find(u"*/", FPos + 2);
        FPos = end == String::npos ? s.size() : end + 2;
      } else {
        return;
      }
    }
  }

  // From an opening quote to past its closing one; a doubled closing quote stands for itself.
  // An unterminated one runs to the end.
  void SkipQuoted(char16_t close) {
    const String& s = *FSql;
    ++FPos;
    while (FPos < s.size()) {
      if (s[FPos++] != close) continue;
      // Brackets have no doubling here: the first "]" ends the name.
      if (FPos < s.size() && s[FPos] == close && close != u']') {
        ++FPos;
      } else {
        return;
      }
    }
  }

  const String* FSql;
  std::size_t FPos = 0;
  Integer FDepth = 0;
};

// Moves the scanner past the next outermost token that is `word` (and `second` after it, when
// given); false at the end of the text.
bool SkipToKeyword(TSqlScanner& scanner, const char16_t* word, const char16_t* second = nullptr) {
  for (TSqlToken t = scanner.Next(); t.Kind != skEnd; t = scanner.Next()) {
    if (t.Depth != 0 || !t.IsKeyword(word)) continue;
    if (!second) return true;
    // When `second` does not follow, the scanner stays just after `word`, so the next turn still
    // examines the token that was looked at.
    TSqlScanner ahead = scanner;
    if (ahead.Next().IsKeyword(second)) {
      scanner = ahead;
      return true;
    }
  }
  return false;
}

// A name with its qualifiers ("S"."T"), starting at `first`, as the parts of the text.
std::vector<String> ReadQualifiedName(TSqlScanner& scanner, const TSqlToken& first) {
  std::vector<String> parts{first.Text};
  for (;;) {
    // The scanner moves on only once a dot and a name have both been read. For `S.` followed by
    // something else, the dot is left for the caller.
    TSqlScanner ahead = scanner;
    if (!ahead.Next().IsSymbol(u'.')) return parts;
    const TSqlToken part = ahead.Next();
    if (!part.IsName()) return parts;
    parts.push_back(part.Text);
    scanner = ahead;
  }
}

// Blanks and comments between the parts are lost here: `S . T` becomes `S.T`, with the quotes of
// each part kept.
String JoinParts(const std::vector<String>& parts) {
  String result;
  for (const String& part : parts) {
    if (!result.empty()) result += u'.';
    result += part;
  }
  return result;
}

// The name without its quotes; a doubled quote inside stands for one.
String Unquote(const String& name) {
  if (name.size() < 2) return name;
  const char16_t open = name.front();
  const char16_t close = open == u'[' ? u']' : open;
  if ((open != u'"' && open != u'`' && open != u'[') || name.back() != close) return name;
  String result;
  for (std::size_t i = 1; i + 1 < name.size(); ++i) {
    result += name[i];
    // Skips the second of a doubled pair; the bound on i keeps the closing quote from being taken
    // as that second one. `"A""B"` gives A"B.
    if (name[i] == close && close != u']' && i + 2 < name.size() && name[i + 1] == close) ++i;
  }
  return result;
}

// Words that follow a table in FROM without being its alias.
bool EndsTableReference(const TSqlToken& t) {
  static constexpr const char16_t* words[] = {u"WHERE", u"GROUP", u"ORDER", u"HAVING", u"UNION", u"EXCEPT",
                                              u"INTERSECT", u"PLAN", u"ROWS", u"FOR", u"LIMIT", u"OFFSET",
                                              u"FETCH", u"WINDOW", u"RETURNING", u"WITH"};
  for (const char16_t* word : words)
    if (t.IsKeyword(word)) return true;
  return false;
}

bool JoinsAnotherTable(const TSqlToken& t) {
  static constexpr const char16_t* words[] = {u"JOIN", u"INNER", u"LEFT", u"RIGHT", u"FULL", u"CROSS", u"NATURAL", u"OUTER"};
  if (t.IsSymbol(u',')) return true;
  for (const char16_t* word : words)
    if (t.IsKeyword(word)) return true;
  return false;
}

}  // namespace

String GetTableNameFromSQL(const String& sql) {
  TSqlScanner scanner(sql);
  // Depth keeps the FROM in `EXTRACT(YEAR FROM D)` from being taken for the clause.
  if (!SkipToKeyword(scanner, u"FROM")) return String();
  const TSqlToken first = scanner.Next();
  if (!first.IsName() || EndsTableReference(first) || JoinsAnotherTable(first)) return String();
  const String table = JoinParts(ReadQualifiedName(scanner, first));
  TSqlToken t = scanner.Next();
  if (t.IsKeyword(u"AS")) {
    t = scanner.Next();  // the alias
    if (t.IsName()) t = scanner.Next();
  } else if (t.IsName() && !EndsTableReference(t) && !JoinsAnotherTable(t)) {
    t = scanner.Next();  // an alias without AS
  }
  return JoinsAnotherTable(t) ? String() : table;
}

// `ORDER BY S.A DESC, "B"` gives Fields "A;B" and DescFields "A". An item is added only after the
// token behind it has shown that it is a plain column.
TIndexDef* GetIndexForOrderBy(const String& sql, TDataSet* dataSet) {
  TSqlScanner scanner(sql);
  if (!SkipToKeyword(scanner, u"ORDER", u"BY")) return nullptr;
  String fields;
  String descFields;
  auto add = [](String& list, const String& name) {
    if (!list.empty()) list += u';';
    list += name;
  };
  // Each turn reads one ordering item; the list ends at the first token that continues none.
  for (;;) {
    const TSqlToken item = scanner.Next();
    String name;
    bool known = true;
    if (item.Kind == skNumber) {
      Integer position = 0;
      for (char16_t c : item.Text) {
        // The limit is tested before multiplying, so the value stays below about a million and
        // cannot overflow. A number with a decimal point ends as position 0, which is no column.
        if (!IsDigit(c) || position > 100000) {
          position = 0;
          break;
        }
        position = position * 10 + (c - u'0');
      }
      TFieldDefs* defs = dataSet ? dataSet->GetFieldDefs() : nullptr;
      // An unknown position is left out but does not end the list: reading continues with the item
      // after the comma.
      known = defs && position >= 1 && position <= defs->GetCount();
      if (known) name = defs->GetItems(position - 1)->GetName();
    } else if (item.IsName() && !item.IsKeyword(u"CASE")) {
      name = Unquote(ReadQualifiedName(scanner, item).back());
    } else {
      break;
    }
    TSqlToken t = scanner.Next();
    if (t.IsSymbol(u'(')) break;  // a function call: an expression
    bool descending = false;
    if (t.IsKeyword(u"COLLATE")) {
      // Passes over the one token that names the collation; the NULLS branch below does the same
      // for FIRST or LAST.
      scanner.Next();
      t = scanner.Next();
    }
    if (t.IsKeyword(u"ASC") || t.IsKeyword(u"ASCENDING") || t.IsKeyword(u"DESC") || t.IsKeyword(u"DESCENDING")) {
      descending = t.IsKeyword(u"DESC") || t.IsKeyword(u"DESCENDING");
      t = scanner.Next();
    }
    if (t.IsKeyword(u"NULLS")) {
      scanner.Next();
      t = scanner.Next();
    }
    // An operator after the column makes the item an expression.
    const bool plain = t.Kind == skEnd || t.Kind == skName || t.IsSymbol(u',') || t.IsSymbol(u';') || t.IsSymbol(u')');
    if (!plain) break;
    if (known) {
      add(fields, name);
      if (descending) add(descFields, name);
    }
    if (!t.IsSymbol(u',')) break;
  }
  if (fields.empty()) return nullptr;
  // Held by a unique_ptr until both field lists are set, so an exception on the way does not leak
  // it.
  auto index = std::make_unique<TIndexDef>(nullptr);
  index->SetFields(fields);
  index->SetDescFields(descFields);
  return index.release();
}
