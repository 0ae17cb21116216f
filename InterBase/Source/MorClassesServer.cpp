// TGDSConnection: the server's facts (versions, dialect, character sets) and the maintenance
// operations that attach in their own way (create, drop, online dump).
#include "MorClassesSteps.h"

#include <algorithm>

#include "PlDateFormat.h"
#include "PlNumText.h"
#include "PlStrUtils.h"

using namespace mor_classes;

namespace {

bool IsDigit(Char ch) { return ch >= u'0' && ch <= u'9'; }
bool AllDigits(const String& s) { return !s.IsEmpty() && std::all_of(s.begin(), s.end(), IsDigit); }
bool IsIdentChar(Char ch) {
  return (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z') || IsDigit(ch) || ch == u'_' || ch == u'$';
}

// The character sets of the connection (by the requested name, or the database's own) and of
// the database (its default, NONE without one).
constexpr const char16_t* kCharsetQuery =
    u"SELECT CC.RDB$CHARACTER_SET_ID, CC.RDB$BYTES_PER_CHARACTER, DC.RDB$CHARACTER_SET_NAME, "
    u"DC.RDB$BYTES_PER_CHARACTER, DC.RDB$CHARACTER_SET_ID FROM RDB$DATABASE D "
    u"LEFT JOIN RDB$CHARACTER_SETS DC ON DC.RDB$CHARACTER_SET_NAME = COALESCE(D.RDB$CHARACTER_SET_NAME, 'NONE') "
    u"LEFT JOIN RDB$CHARACTER_SETS CC ON CC.RDB$CHARACTER_SET_NAME = "
    u"COALESCE(CAST(? AS VARCHAR(63)), D.RDB$CHARACTER_SET_NAME, 'NONE')";

// Zoned values with their offsets, so that a client that cannot name zones reads them.
constexpr const char16_t* kExtendedTimeZoneBind = u"SET BIND OF TIME ZONE TO EXTENDED";
constexpr const char16_t* kTimeZonesQuery = u"select * from RDB$TIME_ZONES";
// The effective offset of a zone at a moment: the fifth column of the transitions, taken by
// its name since the connection's own queries read numbers and texts only.
constexpr const char16_t* kEffectiveOffsetQuery =
    u"Select RDB$EFFECTIVE_OFFSET From rdb$time_zone_util.transitions(?, ?, ?)";

// A date-time in the zone as the server reads a TIMESTAMP WITH TIME ZONE text.
String ZonedTimeStampText(TDateTime value, const String& zone) {
  TFormatSettings fs = FormatSettings;
  fs.DateSeparator = u'-';
  fs.TimeSeparator = u':';
  return FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", value, fs) + u" " + zone;
}

// ---- CREATE DATABASE clauses ----

// The words, quoted strings and "=" of a clause text.
std::vector<String> ClauseTokens(const String& text) {
  std::vector<String> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    const Char ch = text[i];
    if (ch == u' ' || ch == u'\t' || ch == u'\r' || ch == u'\n') {
      ++i;
    } else if (ch == u'\'' || ch == u'"') {
      // A quoted string or name; a doubled quote stays inside.
      std::size_t end = i + 1;
      for (;; ++end) {
        if (end >= text.size()) RaiseError(Format(SCreateDatabaseValue, {String(u"text"), String(text.substr(i))}));
        if (text[end] != ch) continue;
        if (end + 1 < text.size() && text[end + 1] == ch) {
          ++end;
          continue;
        }
        break;
      }
      tokens.push_back(String(text.substr(i, end - i + 1)));
      i = end + 1;
    } else if (ch == u'=') {
      tokens.push_back(u"=");
      ++i;
    } else {
      std::size_t end = i;
      while (end < text.size() && std::u16string_view(u" \t\r\n='\"").find(text[end]) == std::u16string_view::npos) ++end;
      tokens.push_back(String(text.substr(i, end - i)));
      i = end;
    }
  }
  return tokens;
}

class TClauseReader {
public:
  explicit TClauseReader(std::vector<String> tokens) : FTokens(std::move(tokens)) {}

  bool AtEnd() const { return FPos >= FTokens.size(); }
  String Next(const String& clause) {
    if (AtEnd()) RaiseError(Format(SCreateDatabaseValue, {clause, String(u"(missing)")}));
    return FTokens[FPos++];
  }
  bool NextIs(const char16_t* word) {
    if (AtEnd() || !SameText(FTokens[FPos], word)) return false;
    ++FPos;
    return true;
  }
  void Expect(const char16_t* word, const String& clause) {
    if (!NextIs(word)) RaiseError(Format(SCreateDatabaseClause, {clause + u" " + (AtEnd() ? String() : FTokens[FPos])}));
  }
  // A string literal as written, or a word made into one.
  String Text(const String& clause) {
    const String token = Next(clause);
    if (token.front() == u'"' || token == u"=") RaiseError(Format(SCreateDatabaseValue, {clause, token}));
    return token.front() == u'\'' ? token : QuotedStr(token);
  }
  String Number(const String& clause) {
    NextIs(u"=");
    const String token = Next(clause);
    if (!AllDigits(token)) RaiseError(Format(SCreateDatabaseValue, {clause, token}));
    return token;
  }
  // A plain identifier or a double-quoted name, as written.
  String Name(const String& clause) {
    const String token = Next(clause);
    const bool plain = std::all_of(token.begin(), token.end(), IsIdentChar) && !IsDigit(token.front());
    if (!plain && token.front() != u'"') RaiseError(Format(SCreateDatabaseValue, {clause, token}));
    return token;
  }

private:
  std::vector<String> FTokens;
  std::size_t FPos = 0;
};

}  // namespace

// ---- Server facts ----

void TGDSConnection::FlushProps() {
  FDBSQLDialect = 3;
  FCharsetId = 0;
  FlushServerFacts();
  if (FQueryCharLength) FCharLength = 0;
}

void TGDSConnection::FlushServerFacts() {
  FServerVersion.clear();
  FServerVersionFull.clear();
  FMajorServerVersion = 0;
  FMinorServerVersion = -1;
  FReadOnlyCached = false;
  FIsFBServerCached = false;
}

void TGDSConnection::CheckClientSQLDialect() {
  FDBSQLDialect = static_cast<Integer>(FDatabaseInfo->GetIntDatabaseInfo(isc_info_db_sql_dialect));
  if (FDBSQLDialect < FSQLDialect) FSQLDialect = FDBSQLDialect;
}

bool TGDSConnection::IsFBServer() {
  if (!FIsFBServerCached) {
    FIsFBServer = !FDatabaseInfo->GetVersion(isc_info_firebird_version).IsEmpty();
    FIsFBServerCached = true;
  }
  return FIsFBServer;
}

String TGDSConnection::GetServerVersionFull() {
  if (FServerVersionFull.IsEmpty())
    FServerVersionFull = FDatabaseInfo->GetVersion(IsFBServer() ? isc_info_firebird_version : isc_info_version);
  return FServerVersionFull;
}

bool TGDSConnection::ParseServerVersion(const String& full, String& version, Integer& major, Integer& minor) {
  const Integer length = Integer(full.size());
  if (length < 7) return false;
  // Positions count from 1: d the first ".", e the last character before the first blank.
  const Integer d = Pos(u".", full);
  const Integer blank = Pos(u" ", full);
  const Integer e = blank > 1 ? blank - 1 : length;
  if (d - 1 <= 1 || e < d - 1 || d >= length) return false;
  const Integer start = IsDigit(full[d - 3]) ? d - 2 : d - 1;
  const String majorText = Copy(full, start, d - start);
  const String minorText = Copy(full, d + 1, 1);
  if (!AllDigits(majorText) || !AllDigits(minorText)) return false;
  version = Copy(full, start, e - start + 1);
  major = StrToInt(majorText);
  minor = StrToInt(minorText);
  return true;
}

void TGDSConnection::ReadServerVersion() {
  ParseServerVersion(GetServerVersionFull(), FServerVersion, FMajorServerVersion, FMinorServerVersion);
}

String TGDSConnection::GetServerVersion() {
  if (FServerVersion.IsEmpty()) ReadServerVersion();
  return FServerVersion;
}

Integer TGDSConnection::GetMajorServerVersion() {
  if (FServerVersion.IsEmpty()) ReadServerVersion();
  return FMajorServerVersion;
}

Integer TGDSConnection::GetMinorServerVersion() {
  if (FServerVersion.IsEmpty()) ReadServerVersion();
  return FMinorServerVersion;
}

bool TGDSConnection::IsFB4Server() { return IsFBServer() && GetMajorServerVersion() >= 4; }

bool TGDSConnection::IsClientFB3() {
  return FGDS != nullptr && FGDS->GetClientVersion().IsFirebird && FGDS->GetClientVersion().Version >= ClientVersionOf(3, 0);
}

String TGDSConnection::GetClientVersion() {
  PL_ASSERT_MSG(FGDS != nullptr, "the connection is bound to a client library");
  return FGDS->GetClientVersion().VersionStr;
}

Integer TGDSConnection::GetMaxSQLLength() { return IsFBServer() && GetMajorServerVersion() > 2 ? 262144 : 65536; }

Integer TGDSConnection::GetCharLength(Integer charsetId, const String& name) {
  switch (charsetId) {
    case 3: {
      const Integer major = GetMajorServerVersion();
      return name.starts_with(u"RDB$") && (major <= 1 || major >= 8) ? 1 : 3;
    }
    case 4:
    case 59: return 4;
    case 5:
    case 6:
    case 8:
    case 44:
    case 56:
    case 57:
    case 64: return 2;
    default: return 1;
  }
}

void TGDSConnection::GetDatabaseParameters() {
  if (!FConnected) return;
  const String requested = RequestedCharset();
  auto* transaction = static_cast<TGDSTransaction*>(GetInternalTransaction());
  std::vector<std::vector<Variant>> rows;
  InTransaction(transaction, [&] {
    rows = SelectRows(this, transaction, kCharsetQuery,
                      {requested.IsEmpty() ? Variant() : Variant(UpperCase(requested))});
  });
  FCharsetId = 0;
  FCharLength = 1;
  PL_ASSERT_MSG(rows.size() <= 1, "GetDatabaseParameters: one row of character sets");
  if (rows.empty()) return;
  const std::vector<Variant>& row = rows.front();
  auto word = [](const Variant& v) { return VarIsNull(v) ? Word(0) : static_cast<Word>(v.AsInteger()); };
  if (FQueryCharLength) FCharLength = word(row[1]);
  if (!requested.IsEmpty()) FCharsetId = word(row[0]);
  if (VarIsNull(row[2])) {
    FDBCharsetId = 0;
    FDBCharLength = 1;
  } else {
    FDBCharLength = word(row[3]);
    FDBCharsetId = word(row[4]);
  }
  TOOApi* api = FGDS->GetOOApi();
  TTimeZoneUtils* utils = api != nullptr ? api->GetTimeZoneUtils() : nullptr;
  if (utils != nullptr && !utils->GetHasLocalTimeZone() && IsFB4Server()) PrepareTimeZones(utils);
}

void TGDSConnection::PrepareTimeZones(TTimeZoneUtils* utils) {
  auto* transaction = static_cast<TGDSTransaction*>(GetInternalTransaction());
  InTransaction(transaction, [&] { transaction->ExecuteImmediate(kExtendedTimeZoneBind); });
  if (!utils->GetTimeZoneNamesInitialized()) {
    TStringList names;
    GetTimeZoneNamesList(&names);
    utils->SetTimeZoneNames(&names);
  }
  if (FServedTimeZoneUtils != nullptr && FServedTimeZoneUtils != utils)
    FServedTimeZoneUtils->ForgetConnectionForTimeZone(this);
  FServedTimeZoneUtils = utils;
  utils->SetConnectionForTimeZone(this);
}

void TGDSConnection::GetTimeZoneNamesList(TStrings* list) {
  if (!FConnected) return;
  auto* transaction = static_cast<TGDSTransaction*>(GetInternalTransaction());
  std::vector<std::vector<Variant>> rows;
  InTransaction(transaction, [&] { rows = SelectRows(this, transaction, kTimeZonesQuery, {}); });
  for (const std::vector<Variant>& row : rows) {
    if (row.size() < 2 || VarIsNull(row[0]) || VarIsNull(row[1])) continue;
    list->Add(Trim(VarToStr(row[0])) + u"=" + Trim(VarToStr(row[1])));
  }
  if (auto* sorted = dynamic_cast<TStringList*>(list)) sorted->Sort();
}

Integer TGDSConnection::GetEffectiveOffset(const String& zone, TDateTime value) {
  if (!FConnected) return 0;
  auto* transaction = static_cast<TGDSTransaction*>(GetInternalTransaction());
  const String moment = ZonedTimeStampText(value, zone);
  std::vector<std::vector<Variant>> rows;
  InTransaction(transaction, [&] { rows = SelectRows(this, transaction, kEffectiveOffsetQuery, {zone, moment, moment}); });
  Integer offset = 0;
  for (const std::vector<Variant>& row : rows) {
    if (!row.empty() && !VarIsNull(row[0])) offset = row[0].AsInteger();
  }
  return offset;
}

// ---- Maintenance ----

String TGDSConnection::CreateDatabaseSQL(const String& databaseName, const TStrings* clauses, const String& username,
                                         const String& password) {
  String sql;
  bool hasUser = false, hasPassword = false;
  for (Integer i = 0; i < clauses->GetCount(); ++i) {
    TClauseReader reader(ClauseTokens(clauses->GetStrings(i)));
    // Each turn reads one whole clause and appends it, checked, to the statement.
    while (!reader.AtEnd()) {
      const String word = UpperCase(reader.Next(u"clause"));
      if (word == u"USER" || word == u"PASSWORD") {
        (word == u"USER" ? hasUser : hasPassword) = true;
        sql += u" " + word + u" " + reader.Text(word);
      } else if (word == u"ROLE") {
        sql += u" ROLE " + reader.Name(word);
      } else if (word == u"PAGE_SIZE") {
        sql += u" PAGE_SIZE " + reader.Number(word);
      } else if (word == u"LENGTH") {
        sql += u" LENGTH " + reader.Number(word);
        if (reader.NextIs(u"PAGES") || reader.NextIs(u"PAGE")) sql += u" PAGES";
      } else if (word == u"SET") {
        reader.Expect(u"NAMES", word);
        sql += u" SET NAMES " + reader.Text(u"SET NAMES");
      } else if (word == u"DEFAULT") {
        reader.Expect(u"CHARACTER", word);
        reader.Expect(u"SET", u"DEFAULT CHARACTER");
        sql += u" DEFAULT CHARACTER SET " + reader.Name(u"DEFAULT CHARACTER SET");
      } else if (word == u"COLLATION") {
        sql += u" COLLATION " + reader.Name(word);
      } else {
        RaiseError(Format(SCreateDatabaseClause, {word}));
      }
    }
  }
  // The connection's login serves where the clauses name none; the server takes it first.
  String login;
  if (!hasUser && !username.IsEmpty()) login += u" USER " + QuotedStr(username);
  if (!hasPassword && !password.IsEmpty()) login += u" PASSWORD " + QuotedStr(password);
  return u"CREATE DATABASE " + QuotedStr(databaseName) + login + sql;
}

void TGDSConnection::CreateDatabase() {
  CheckInactive();
  if (FGDS == nullptr) BindGDS();
  const String name = GetFullDatabaseName(FServer, FPort, FProtocol, FDatabase, IsClientFB3(), FIPVersion,
                                          FGDSSSLOptions->GetSSLString());
  TStringList clauses;
  for (Integer i = 0; i < FParams->GetCount(); ++i)
    if (!SameText(Trim(FParams->GetStrings(i)), u"utf8_filename")) clauses.Add(FParams->GetStrings(i));
  const std::string text = ClientText(
      CreateDatabaseSQL(name, &clauses, FTrustedAuthentication ? String() : GetUsername(),
                        FTrustedAuthentication ? String() : GetPassword()));
  // An empty descriptor area: the statement has no output.
  XSQLDA noOutput{};
  noOutput.version = SQLDA_VERSION1;
  isc_tr_handle transaction = 0;
  ISC_STATUS result;
  {
    TGDS::TCallLock lock(*FGDS);
    result = FGDS->isc_dsql_execute_immediate(FStatusVector, &FDatabaseHandle, &transaction, 0, text.c_str(),
                                              static_cast<unsigned short>(FSQLDialect), &noOutput);
  }
  Check(result);
  FConnected = true;
  FDBSQLDialect = static_cast<Integer>(FDatabaseInfo->GetIntDatabaseInfo(isc_info_db_sql_dialect));
}

void TGDSConnection::DropDatabase() {
  if (!FConnected) RaiseError(SConnectionIsClosed);
  ISC_STATUS result;
  {
    TGDS::TCallLock lock(*FGDS);
    result = FGDS->isc_drop_database(FStatusVector, &FDatabaseHandle);
  }
  // A drop the server refuses (the database is in use) leaves this attachment open: it is kept.
  if (result <= 0 || EMorError::IsFatalError(static_cast<Integer>(FStatusVector[1]))) {
    ForgetKeptStatement(false);
    FDatabaseHandle = 0;
    FNativeConnection = true;
    FConnected = false;
  }
  Check(result);
}

void TGDSConnection::OnlineDump(const String& fileName, bool overwrite, const std::vector<Variant>& additionalFiles) {
  CheckInactive();
  if (FGDS == nullptr) BindGDS();
  TStringList saved;
  saved.Assign(FParams);
  try {
    FParams->BeginUpdate();
    FParams->Clear();
    FParams->Add(u"online_dump=1");
    FParams->Add(overwrite ? u"old_overwrite=1" : u"old_overwrite=0");
    FParams->Add(u"old_file_name=" + fileName);
    // Either names only, or each name followed by its size.
    auto isInteger = [](const Variant& v) { return VarIsOrdinal(v) && v.VType() != varBoolean; };
    const bool withSizes = additionalFiles.size() > 1 && isInteger(additionalFiles[1]);
    const std::size_t step = withSizes ? 2 : 1;
    for (std::size_t i = 0; i < additionalFiles.size(); i += step) {
      if (!VarIsStr(additionalFiles[i])) RaiseError(Format(SInvalidArgument, {String(u"AdditionalDumpFiles")}));
      FParams->Add(u"old_file_name=" + additionalFiles[i].AsString());
      if (!withSizes) continue;
      if (i + 1 >= additionalFiles.size() || !isInteger(additionalFiles[i + 1]))
        RaiseError(Format(SInvalidArgument, {String(u"AdditionalDumpFiles")}));
      FParams->Add(u"old_file_size=" + IntToStr(additionalFiles[i + 1].AsInt64()));
    }
    FParams->EndUpdate();
    const AnsiString attach = PrepareAttach();
    CreateDPB();
    isc_db_handle dump = 0;
    Check(Attach(attach, &dump));
    ISC_STATUS result;
    // The dump runs while attached; this attachment is of no further use.
    {
      TGDS::TCallLock lock(*FGDS);
      result = FGDS->isc_detach_database(FStatusVector, &dump);
    }
    Check(result);
  } catch (...) {
    if (FParams->GetUpdateCount() > 0) FParams->EndUpdate();
    FParams->Assign(&saved);
    FParamsChanged = true;
    throw;
  }
  FParams->Assign(&saved);
  FParamsChanged = true;
}
