// The script's INSERT statements with their literals bound: the reading of an INSERT of literal
// values, and the prepared statement of its shape that runs it.
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "MorClasses.h"
#include "MorScript.h"
#include "PlBcd.h"

namespace {

// Character sets whose text is UTF-8: UNICODE_FSS, UTF8.
bool IsUtf8Charset(Integer charsetId) { return charsetId == 3 || charsetId == 4; }
constexpr Integer kOctets = 1;
// The longest text bound, in UTF-16 units: below what the server takes as one literal in any
// character set, so that a text it would refuse as a literal is never bound.
constexpr std::size_t kLongestText = 8191;
// The smallest magnitude of a float bound: below it the server does not read every literal.
constexpr Double kSmallestFloat = 1e-290;

bool IsBlank(Char c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
bool IsDigit(Char c) { return c >= u'0' && c <= u'9'; }
bool IsLetter(Char c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool IsNameChar(Char c) { return IsLetter(c) || IsDigit(c) || c == u'_' || c == u'$'; }

Integer HexValue(Char c) {
  if (IsDigit(c)) return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// Reads the text from `p` to `end`.
class TLiteralReader {
public:
  TLiteralReader(const Char* p, const Char* end) : P(p), End(end) {}

  void SkipBlanks() {
    while (P < End && IsBlank(*P)) ++P;
  }
  // A keyword, letters compared without case, followed by no name character.
  bool Keyword(const char* word) {
    const Char* q = P;
    for (; *word; ++word, ++q) {
      if (q == End) return false;
      Char c = *q;
      if (c >= u'a' && c <= u'z') c = static_cast<Char>(c - 32);
      if (c != static_cast<Char>(*word)) return false;
    }
    if (q < End && IsNameChar(*q)) return false;
    P = q;
    return true;
  }
  bool Blanks() {
    if (P == End || !IsBlank(*P)) return false;
    SkipBlanks();
    return true;
  }
  bool Char_(Char c) {
    if (P == End || *P != c) return false;
    ++P;
    return true;
  }
  // A name: unquoted, or in double quotes with doubled quotes inside.
  bool Name() {
    if (P == End) return false;
    if (*P == u'"') {
      for (++P; P < End; ++P) {
        if (*P != u'"') continue;
        if (P + 1 < End && P[1] == u'"') {
          ++P;
          continue;
        }
        ++P;
        return true;
      }
      return false;
    }
    if (!IsLetter(*P)) return false;
    while (P < End && IsNameChar(*P)) ++P;
    return true;
  }
  bool Literal(TInsertLiteral& value);

  const Char* P;
  const Char* End;

private:
  bool Quoted(String& text);
  bool Hex(TBytes& bytes);
  bool Number(TInsertLiteral& value);
};

bool TLiteralReader::Quoted(String& text) {
  text.clear();
  for (++P; P < End; ++P) {
    const Char c = *P;
    if (c == u'\'') {
      if (P + 1 < End && P[1] == u'\'') {
        text += u'\'';
        ++P;
        continue;
      }
      ++P;
      return true;
    }
    text += c;
  }
  return false;
}

bool TLiteralReader::Hex(TBytes& bytes) {
  bytes.clear();
  for (P += 2; P < End; P += 2) {
    if (*P == u'\'') {
      ++P;
      return true;
    }
    if (P + 1 == End) return false;
    const Integer high = HexValue(P[0]), low = HexValue(P[1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<Byte>(high * 16 + low));
  }
  return false;
}

// [-]digits[.digits][(e|E)[+|-]digits], ended by a blank, a comma or a parenthesis.
bool TLiteralReader::Number(TInsertLiteral& value) {
  const Char* start = P;
  const bool negative = *P == u'-';
  if (negative) ++P;
  const Char* digits = P;
  while (P < End && IsDigit(*P)) ++P;
  const Char* intEnd = P;
  if (intEnd == digits) return false;
  const Char* fraction = nullptr;
  const Char* fractionEnd = nullptr;
  if (P < End && *P == u'.') {
    fraction = ++P;
    while (P < End && IsDigit(*P)) ++P;
    fractionEnd = P;
    if (fractionEnd == fraction) return false;
  }
  bool exponent = false;
  if (P < End && (*P == u'e' || *P == u'E')) {
    exponent = true;
    ++P;
    if (P < End && (*P == u'+' || *P == u'-')) ++P;
    const Char* expDigits = P;
    while (P < End && IsDigit(*P)) ++P;
    if (P == expDigits || P - expDigits > 4) return false;
  }
  if (P < End && !IsBlank(*P) && *P != u',' && *P != u')') return false;

  if (exponent) {
    // The server reads a float's digits as a whole number of 64 bits first: more digits than
    // that holds it refuses.
    if ((intEnd - digits) + (fraction ? fractionEnd - fraction : 0) > 18) return false;
    std::string ascii;
    ascii.reserve(static_cast<std::size_t>(P - start));
    for (const Char* q = start; q < P; ++q) ascii += static_cast<char>(*q);
    Double d = 0;
    const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), d);
    if (error != std::errc() || end != ascii.data() + ascii.size() || !std::isfinite(d)) return false;
    // Zero only as plain zero; below the smallest magnitude the server reads, not at all.
    if (d == 0 ? std::signbit(d) : std::fabs(d) < kSmallestFloat) return false;
    value.Kind = ilFloat;
    value.Float = d;
    value.Text.assign(start, P);
    return true;
  }
  // The digits as a whole number of 64 bits (the most negative one too), as the server reads
  // an exact literal; more digits than that hold are read otherwise.
  unsigned long long whole = 0;
  // The most negative whole number the server reads as one; a decimal of its digits it reads
  // otherwise.
  const unsigned long long limit = negative && !fraction ? 9223372036854775808ull : 9223372036854775807ull;
  auto accumulate = [&](const Char* from, const Char* to) {
    for (const Char* q = from; q < to; ++q) {
      const unsigned digit = static_cast<unsigned>(*q - u'0');
      if (whole > (limit - digit) / 10) return false;
      whole = whole * 10 + digit;
    }
    return true;
  };
  const std::ptrdiff_t count = (intEnd - digits) + (fraction ? fractionEnd - fraction : 0);
  // Leading zeros make no digits of the value, but the server counts them: a literal of more
  // digits than 18 is bound only when it has none.
  if (count > 18 && *digits == u'0') return false;
  if (!accumulate(digits, intEnd) || (fraction && !accumulate(fraction, fractionEnd))) return false;
  value.Whole = negative ? static_cast<Int64>(0 - whole) : static_cast<Int64>(whole);
  if (!fraction) {
    value.Kind = ilInteger;
    return true;
  }
  value.Kind = ilDecimal;
  value.Scale = static_cast<Integer>(fractionEnd - fraction);
  value.Text.assign(start, P);
  return true;
}

bool TLiteralReader::Literal(TInsertLiteral& value) {
  if (P == End) return false;
  const Char c = *P;
  if (c == u'\'') {
    value.Kind = ilText;
    return Quoted(value.Text);
  }
  if ((c == u'x' || c == u'X') && P + 1 < End && P[1] == u'\'') {
    value.Kind = ilBytes;
    return Hex(value.Bytes);
  }
  if (c == u'-' || IsDigit(c)) return Number(value);
  if (Keyword("NULL")) {
    value.Kind = ilNull;
    return true;
  }
  const bool isTrue = Keyword("TRUE");
  if (isTrue || Keyword("FALSE")) {
    value.Kind = ilBoolean;
    value.Whole = isTrue ? 1 : 0;
    return true;
  }
  return false;
}

// The text a dump writes for a date, a time or a time stamp: yyyy-mm-dd, hh:nn:ss with up to
// four decimals, or the date, one blank and the time.
bool MatchesPattern(const String& text, const char* pattern, std::size_t& at) {
  for (; *pattern; ++pattern, ++at) {
    if (at >= text.size()) return false;
    if (*pattern == '9' ? !IsDigit(text[at]) : text[at] != static_cast<Char>(*pattern)) return false;
  }
  return true;
}

bool IsDumpTime(const String& text, std::size_t at) {
  if (!MatchesPattern(text, "99:99:99", at)) return false;
  if (at == text.size()) return true;
  if (text[at] != u'.') return false;
  const std::size_t digits = text.size() - at - 1;
  if (digits < 1 || digits > 4) return false;
  for (++at; at < text.size(); ++at)
    if (!IsDigit(text[at])) return false;
  return true;
}

bool IsDumpDateTime(const String& text, Integer sqlType) {
  std::size_t at = 0;
  switch (sqlType) {
    case SQL_TYPE_DATE: return MatchesPattern(text, "9999-99-99", at) && at == text.size();
    case SQL_TYPE_TIME: return IsDumpTime(text, 0);
    case SQL_TIMESTAMP:
      if (!MatchesPattern(text, "9999-99-99", at)) return false;
      return at == text.size() || (text[at] == u' ' && IsDumpTime(text, at + 1));
    default: return false;
  }
}

bool IsAscii(const String& text) {
  for (const Char c : text)
    if (c >= 0x80) return false;
  return true;
}

// Whether the text has a half of a surrogate pair without its other half.
bool HasLoneSurrogate(const String& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Char c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return true;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return true;
    }
  }
  return false;
}

}  // namespace

// ---- Reading ----

bool TInsertStatement::Parse(const String& sql, TInsertStatement& statement) {
  TLiteralReader r(sql.data(), sql.data() + sql.size());
  if (!r.Keyword("INSERT") || !r.Blanks() || !r.Keyword("INTO") || !r.Blanks() || !r.Name()) return false;
  r.SkipBlanks();
  if (r.Char_(u'(')) {
    do {
      r.SkipBlanks();
      if (!r.Name()) return false;
      r.SkipBlanks();
    } while (r.Char_(u','));
    if (!r.Char_(u')')) return false;
    r.SkipBlanks();
  }
  if (!r.Keyword("VALUES")) return false;
  r.SkipBlanks();
  if (!r.Char_(u'(')) return false;
  const std::size_t shapeLength = static_cast<std::size_t>(r.P - sql.data());
  if (statement.Shape.size() != shapeLength || sql.compare(0, shapeLength, statement.Shape) != 0)
    statement.Shape.assign(sql, 0, shapeLength);
  std::size_t count = 0;
  for (;;) {
    r.SkipBlanks();
    if (count == statement.Values.size()) statement.Values.emplace_back();
    if (!r.Literal(statement.Values[count++])) return false;
    r.SkipBlanks();
    if (r.Char_(u')')) break;
    if (!r.Char_(u',')) return false;
  }
  r.SkipBlanks();
  if (r.P != r.End) return false;
  statement.Values.resize(count);
  return true;
}

// ---- Binding ----

TMorInsertBinder::~TMorInsertBinder() { delete FCommand; }

void TMorInsertBinder::Forget() {
  FreeAndNil(FCommand);
  FShape.clear();
  FRefused = false;
  FColumns.clear();
}

bool TMorInsertBinder::Prepare(TMorConnection* connection) {
  FreeAndNil(FCommand);
  FShape = FStatement.Shape;
  FRefused = true;
  FColumns.clear();
  // Parameters are named in the text; a name of the shape that holds a colon could read as one.
  if (FShape.find(u':') != String::npos) return false;
  String text = FShape;
  for (std::size_t i = 0; i < FStatement.Values.size(); ++i) {
    if (i > 0) text += u", ";
    text += u":P" + IntToStr(static_cast<Integer>(i + 1));
  }
  text += u")";
  auto command = std::make_unique<TMorSQL>(nullptr);
  command->SetConnection(connection);
  command->SetDescribeParams(true);
  command->GetSQL()->SetText(text);
  try {
    TCustomKySQL* scriptCommand = FScript->GetCommand();
    command->SetAutoCommit(scriptCommand->GetAutoCommit());
    TKyAccessUtils::SetTransaction(command.get(), TKyAccessUtils::GetFTransaction(scriptCommand));
    command->Prepare();
  } catch (Exception&) {
    // The statement runs as its text, which reports what the server says of it.
    return false;
  }
  TGDSCommand* engine = command->GetGDSCommand();
  TSQLDA* area = engine ? engine->GetInXSQLDA() : nullptr;
  const Integer count = area && area->GetXSQLDA() ? area->GetSqld() : 0;
  if (count != static_cast<Integer>(FStatement.Values.size()) || command->GetParams()->GetCount() != count) return false;
  for (Integer i = 0; i < count; ++i) {
    TSQLVARAccessor* entry = area->GetSQLVars(i);
    FColumns.push_back({entry->GetSqlType() & ~1, entry->GetSqlSubtype(), entry->GetSqlScale(), entry->GetSqlLen()});
  }
  TGDSConnection* gds = connection->GetGDSConnection();
  FCharsetId = gds ? gds->GetCharsetId() : 0;
  FUtf8 = IsUtf8Charset(FCharsetId);
  FDecimalsIntoFloats = gds && !gds->IsFB4Server();
  FCommand = command.release();
  FRefused = false;
  return true;
}

bool TMorInsertBinder::CanBind(const TInsertLiteral& value, const TColumn& column) const {
  const Integer type = column.SqlType;
  const bool numeric = type == SQL_SHORT || type == SQL_LONG || type == SQL_INT64 || type == SQL_FLOAT ||
                       type == SQL_DOUBLE;
  const bool text = type == SQL_TEXT || type == SQL_VARYING;
  switch (value.Kind) {
    case ilNull: return true;
    case ilBoolean: return type == SQL_BOOLEAN;
    case ilInteger: return numeric;
    case ilDecimal: return numeric && (FDecimalsIntoFloats || (type != SQL_FLOAT && type != SQL_DOUBLE));
    case ilFloat: return type == SQL_FLOAT || type == SQL_DOUBLE;
    case ilText:
      if (value.Text.size() > kLongestText) return false;
      if (text) {
        if ((column.SubType & 0xFF) != FCharsetId) return false;
        return FUtf8 ? !HasLoneSurrogate(value.Text) : IsAscii(value.Text);
      }
      return IsDumpDateTime(value.Text, type);
    case ilBytes:
      return text && (column.SubType & 0xFF) == kOctets && value.Bytes.size() <= static_cast<std::size_t>(column.Length);
  }
  return false;
}

bool TMorInsertBinder::Execute(const String& sql, Integer& rows) {
  if (CutOffParams) return false;
  if (!TInsertStatement::Parse(sql, FStatement)) {
    // Another kind of statement may change what a shape's statement is (DDL): it is made anew.
    if (FCommand && !(sql.size() >= 6 && TLiteralReader(sql.data(), sql.data() + 6).Keyword("INSERT"))) Forget();
    return false;
  }
  auto* connection = dynamic_cast<TMorConnection*>(TKyScriptUtils::UsedConnection(FScript));
  if (!connection) return false;
  TCustomKySQL* scriptCommand = FScript->GetCommand();
  const bool sameShape = FStatement.Shape == FShape;
  if (sameShape && FRefused) return false;
  // A connection that went away (or changed its character set) took the prepared statement.
  if (!sameShape || !FCommand || FCommand->GetConnection() != connection || !FCommand->GetPrepared()) {
    if (!Prepare(connection)) return false;
  }
  if (FStatement.Values.size() != FColumns.size()) return false;
  for (std::size_t i = 0; i < FColumns.size(); ++i)
    if (!CanBind(FStatement.Values[i], FColumns[i])) return false;
  // The statement runs in the script command's transaction, committing as it would.
  TKyTransaction* transaction = TKyAccessUtils::GetFTransaction(scriptCommand);
  if (TKyAccessUtils::GetFTransaction(FCommand) != transaction) TKyAccessUtils::SetTransaction(FCommand, transaction);
  if (FCommand->GetAutoCommit() != scriptCommand->GetAutoCommit()) FCommand->SetAutoCommit(scriptCommand->GetAutoCommit());

  TMorParams* params = FCommand->GetParams();
  for (std::size_t i = 0; i < FColumns.size(); ++i) {
    TMorParam* param = params->GetItems(static_cast<Integer>(i));
    const TInsertLiteral& value = FStatement.Values[i];
    switch (value.Kind) {
      case ilNull: param->Clear(); break;
      case ilBoolean: param->SetAsBoolean(value.Whole != 0); break;
      case ilInteger: param->SetAsLargeInt(value.Whole); break;
      case ilDecimal: {
        TBcd bcd;
        TFormatSettings settings = FormatSettings;
        settings.DecimalSeparator = u'.';
        if (!TryStrToBcd(value.Text, bcd, settings) || BcdScale(bcd) != static_cast<Word>(value.Scale)) return false;
        param->SetAsFMTBCD(bcd);
        break;
      }
      // The server's reading of a float's text is its own (not always the nearest double):
      // it reads the text here as it reads the literal.
      case ilFloat: param->SetAsString(value.Text); break;
      case ilText: param->SetAsString(value.Text); break;
      case ilBytes:
        param->SetAsBytes(value.Bytes);
        param->SetSize(static_cast<Integer>(value.Bytes.size()));
        break;
    }
  }
  FCommand->Execute();
  rows = FCommand->GetRowsAffected();
  ++FBoundCount;
  return true;
}

// ---- The script ----

TMorScript::~TMorScript() { delete FInserts; }

bool TMorScript::BindInsert(const String& sql) {
  if (GetDebug()) return false;
  if (!FInserts) FInserts = new TMorInsertBinder(this);
  Integer rows = 0;
  if (!FInserts->Execute(sql, rows)) return false;
  FRowsAffected += rows;
  return true;
}
