// Server properties (configuration, attached databases, versions, InterBase aliases) and the
// configuration service (the properties action, and InterBase's SQL settings and journals).
#include "MorAdmin.h"
#include "MorConsts.h"
#include "PlFormat.h"
#include "PlNumText.h"
#include "PlStrUtils.h"
#include "PlSync.h"

namespace {

// InterBase's alias actions and items; the Firebird headers do not name them.
constexpr Byte kActionAddAlias = 13, kActionDeleteAlias = 14, kActionDisplayAliases = 15;
constexpr Byte kSpbAliasName = 20, kSpbAliasPath = 21;
constexpr Byte kInfoAliases = 69;

// The numbers of a version text from its first digit on, split at ".".
std::vector<Int64> VersionNumbers(const String& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] < u'0' || text[i] > u'9')) ++i;
  std::vector<Int64> numbers;
  while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
    Int64 n = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && n < 1000000; ++i) n = n * 10 + (text[i] - u'0');
    numbers.push_back(n);
    if (i < text.size() && text[i] == u'.') ++i;
    else break;
  }
  return numbers;
}

// The number the line ends with; 0 when it ends with no digit.
Integer TrailingNumber(const String& line) {
  std::size_t start = line.size();
  while (start > 0 && line[start - 1] >= u'0' && line[start - 1] <= u'9') --start;
  Integer value = 0;
  TryStrToInt(line.substr(start), value);
  return value;
}

}  // namespace

bool ServerVersionAtLeast(const String& serverVersion, const String& reference) {
  if (serverVersion.IsEmpty()) RaiseMorError(SServerVersionNotRetrieved);
  const std::vector<Int64> server = VersionNumbers(serverVersion);
  if (server.empty()) return false;
  const std::vector<Int64> wanted = VersionNumbers(reference);
  // Invariant: `have` and `need` are the first k numbers of each side, each step times 1000.
  Int64 have = 0, need = 0;
  for (std::size_t k = 0; k < wanted.size(); ++k) {
    have = have * 1000 + (k < server.size() ? server[k] : 0);
    need = need * 1000 + wanted[k];
    if (have < need) return false;
  }
  return true;
}

// ---- TMorServerProperties ----

TMorServerProperties::TMorServerProperties(TComponent* owner)
    : TCustomMorService(owner),
      FConfigParams(new TMorConfigParams),
      FDatabaseInfo(new TMorDatabaseInfo),
      FVersionInfo(new TMorVersionInfo),
      FAliasInfoList(new TNxObjectList) {}

TMorServerProperties::~TMorServerProperties() {
  delete FAliasInfoList;
  delete FVersionInfo;
  delete FDatabaseInfo;
  delete FConfigParams;
}

TMorAliasInfo* TMorServerProperties::GetAliasInfo(Integer index) const {
  return static_cast<TMorAliasInfo*>(FAliasInfoList->Get(index));
}

void TMorServerProperties::Fetch() {
  if (FOptions.Contains(poConfigParameters)) FetchConfigParams();
  if (FOptions.Contains(poDatabase)) FetchDatabaseInfo();
  if (FOptions.Contains(poVersion)) FetchVersionInfo();
  if (FOptions.Contains(poDBAlias)) FetchAliasInfo();
}

void TMorServerProperties::FetchConfigParams() {
  InternalServiceQuery(TBytes{isc_info_svc_get_config, isc_info_svc_get_env, isc_info_svc_get_env_lock,
                              isc_info_svc_get_env_msg, isc_info_svc_user_dbpath});
  ParseConfigParams(GetOutputBuffer(), GetOutputBufferSize());
}

void TMorServerProperties::ParseConfigParams(const Byte* data, std::size_t size) {
  FConfigParams->FConfigFileKey.clear();
  FConfigParams->FConfigFileValue.clear();
  TServiceReplyReader reply(data, size);
  for (Byte tag = reply.ReadByte(); tag != isc_info_end; tag = reply.ReadByte()) {
    switch (tag) {
      case isc_info_svc_get_config:
        for (Byte key = reply.ReadByte(); key != isc_info_flag_end; key = reply.ReadByte()) {
          FConfigParams->FConfigFileKey.push_back(key);
          FConfigParams->FConfigFileValue.push_back(reply.ReadInteger());
        }
        break;
      case isc_info_svc_user_dbpath: FConfigParams->FSecurityDatabaseLocation = reply.ReadString(); break;
      case isc_info_svc_get_env: FConfigParams->FBaseLocation = reply.ReadString(); break;
      case isc_info_svc_get_env_lock: FConfigParams->FLockFileLocation = reply.ReadString(); break;
      case isc_info_svc_get_env_msg: FConfigParams->FMessageFileLocation = reply.ReadString(); break;
      default: RaiseUnexpectedOutput();
    }
  }
}

void TMorServerProperties::FetchDatabaseInfo() {
  InternalServiceQuery(isc_info_svc_svr_db_info);
  ParseDatabaseInfo(GetOutputBuffer(), GetOutputBufferSize());
}

void TMorServerProperties::ParseDatabaseInfo(const Byte* data, std::size_t size) {
  FDatabaseInfo->FDbName.clear();
  TServiceReplyReader reply(data, size);
  reply.Expect(isc_info_svc_svr_db_info);
  reply.Expect(isc_spb_num_att);
  FDatabaseInfo->FNoOfAttachments = reply.ReadInteger();
  reply.Expect(isc_spb_num_db);
  FDatabaseInfo->FNoOfDatabases = reply.ReadInteger();
  // Each name takes at least three bytes, so the count is bounded by the reply itself.
  for (Integer i = 0; i < FDatabaseInfo->FNoOfDatabases; ++i) {
    reply.Expect(isc_spb_dbname);
    FDatabaseInfo->FDbName.push_back(reply.ReadString());
  }
  reply.Expect(isc_info_flag_end);
}

void TMorServerProperties::FetchVersionInfo() {
  InternalServiceQuery(TBytes{isc_info_svc_version, isc_info_svc_server_version, isc_info_svc_implementation});
  ParseVersionInfo(GetOutputBuffer(), GetOutputBufferSize());
}

void TMorServerProperties::ParseVersionInfo(const Byte* data, std::size_t size) {
  TServiceReplyReader reply(data, size);
  for (int item = 0; item < 3; ++item) {
    switch (reply.ReadByte()) {
      case isc_info_svc_version: FVersionInfo->FServiceVersion = reply.ReadInteger(); break;
      case isc_info_svc_server_version: FVersionInfo->FServerVersion = reply.ReadString(); break;
      case isc_info_svc_implementation: FVersionInfo->FServerImplementation = reply.ReadString(); break;
      default: RaiseUnexpectedOutput();
    }
  }
}

void TMorServerProperties::FetchAliasInfo() {
  try {
    ReadAliases();
  } catch (const EAbort&) {
    throw;
  } catch (const Exception&) {
    ReadAliases();
  }
}

void TMorServerProperties::ReadAliases() {
  FAliasInfoList->Clear();
  if (FVersionInfo->FServerVersion.IsEmpty()) FetchVersionInfo();
  // Aliases came with InterBase 7.5.1.80.
  if (!ServerVersionAtLeast(FVersionInfo->FServerVersion, u"7.5.1.80")) return;
  InitServiceStartParams(kActionDisplayAliases);
  ServiceStart();
  InternalServiceQuery(kInfoAliases);
  ParseAliasInfo(GetOutputBuffer(), GetOutputBufferSize());
}

void TMorServerProperties::ParseAliasInfo(const Byte* data, std::size_t size) {
  FAliasInfoList->Clear();
  TServiceReplyReader reply(data, size);
  reply.Expect(kInfoAliases);
  reply.ReadWord();
  for (Byte tag = reply.ReadByte(); tag != isc_info_end; tag = reply.ReadByte()) {
    if (tag != kSpbAliasName) RaiseUnexpectedOutput();
    auto* alias = new TMorAliasInfo;
    FAliasInfoList->Add(alias);
    alias->FAlias = reply.ReadString();
    reply.Expect(kSpbAliasPath);
    alias->FDBPath = reply.ReadString();
  }
}

void TMorServerProperties::AddAlias(const String& alias, const String& path) {
  InitServiceStartParams(kActionAddAlias);
  AddServiceStartParam(kSpbAliasName, alias, false);
  AddServiceStartParam(kSpbAliasPath, path, false);
  ServiceStart();
}

void TMorServerProperties::DeleteAlias(const String& alias) {
  InitServiceStartParams(kActionDeleteAlias);
  AddServiceStartParam(kSpbAliasName, alias, false);
  ServiceStart();
}

void TMorServerProperties::DoServerChange() {
  FConfigParams->FConfigFileKey.clear();
  FConfigParams->FConfigFileValue.clear();
  FConfigParams->FBaseLocation = FConfigParams->FLockFileLocation = String();
  FConfigParams->FMessageFileLocation = FConfigParams->FSecurityDatabaseLocation = String();
  FDatabaseInfo->FNoOfAttachments = FDatabaseInfo->FNoOfDatabases = 0;
  FDatabaseInfo->FDbName.clear();
  FVersionInfo->FServerVersion = FVersionInfo->FServerImplementation = String();
  FVersionInfo->FServiceVersion = 0;
  FAliasInfoList->Clear();
}

// ---- TMorJournalInformation ----

String TMorJournalInformation::LengthClause() const {
  return FPageLength == 500 ? String() : u" LENGTH " + IntToStr(FPageLength);
}

String TMorJournalInformation::AttributesClause() const {
  return u" CHECKPOINT LENGTH " + IntToStr(FCheckpointLength) + u" CHECKPOINT INTERVAL " + IntToStr(FCheckpointInterval) +
         u" PAGE SIZE " + IntToStr(FPageSize) + u" PAGE CACHE " + IntToStr(FPageCache) +
         (FTimestampName ? u" TIMESTAMP NAME" : u" NO TIMESTAMP NAME");
}

void TMorJournalInformation::ParseStatisticsLines(const std::vector<String>& lines) {
  bool inLog = false;
  for (const String& line : lines) {
    if (!inLog) {
      inLog = Pos(u"VARIABLE LOG DATA", line) > 0;
      continue;
    }
    if (Pos(u"*END*", line) > 0) break;
    if (Pos(u"FILE NAME", line) > 0) {
      const Integer colon = Pos(u":", line);
      const String name = Trim(colon > 0 ? Copy(line, colon + 1, line.Length()) : line);
      FTimestampName = Pos(u"Z", Copy(name, 2, name.Length())) > 0;
    } else if (Pos(u"CHECK POINT LENGTH", line) > 0) {
      FCheckpointLength = TrailingNumber(line);
    } else if (Pos(u"NUMBER OF WAL BUFFERS", line) > 0) {
      FPageCache = TrailingNumber(line);
    } else if (Pos(u"WAL BUFFER SIZE", line) > 0) {
      FPageSize = TrailingNumber(line);
    }
  }
}

// ---- TMorConfigService ----

TMorConfigService::TMorConfigService(TComponent* owner)
    : TCustomMorService(owner), FJournalInformation(new TMorJournalInformation(this)) {}

void TMorConfigService::ServiceStart() { RaiseMorError(SUseSpecificProcedures); }

void TMorConfigService::StartProperties(const std::function<void()>& addItems) {
  CheckActive();
  InitServiceStartParams(isc_action_svc_properties);
  AddServiceStartParam(isc_spb_dbname, FDatabase, false);
  addItems();
  InternalServiceStart();
  WaitForServiceEnd();
}

void TMorConfigService::ActivateShadow() {
  StartProperties([&] { AddServiceStartParam32(isc_spb_options, isc_spb_prp_activate); });
}

void TMorConfigService::BringDatabaseOnline(TMorShutdownOptions options) {
  StartProperties([&] {
    AddServiceStartParam32(isc_spb_options, isc_spb_prp_db_online);
    if (options != soNormal) AddServiceStartParam(isc_spb_prp_online_mode, static_cast<Byte>(options));
  });
}

void TMorConfigService::ShutdownDatabase(TMorShutdownMode mode, Integer wait, TMorShutdownOptions options) {
  static constexpr Byte kModeTags[] = {isc_spb_prp_shutdown_db, isc_spb_prp_deny_new_transactions,
                                       isc_spb_prp_deny_new_attachments};
  StartProperties([&] {
    AddServiceStartParam32(kModeTags[mode], wait);
    if (options != soNormal) AddServiceStartParam(isc_spb_prp_shutdown_mode, static_cast<Byte>(options));
  });
}

void TMorConfigService::SetDBSqlDialect(Integer value) {
  StartProperties([&] { AddServiceStartParam32(isc_spb_prp_set_sql_dialect, value); });
}

void TMorConfigService::SetPageBuffers(Integer value) {
  StartProperties([&] { AddServiceStartParam32(isc_spb_prp_page_buffers, value); });
}

void TMorConfigService::SetSweepInterval(Integer value) {
  StartProperties([&] { AddServiceStartParam32(isc_spb_prp_sweep_interval, value); });
}

void TMorConfigService::SetAsyncMode(bool value) {
  StartProperties([&] {
    AddServiceStartParam(isc_spb_prp_write_mode, Byte(value ? isc_spb_prp_wm_async : isc_spb_prp_wm_sync));
  });
}

void TMorConfigService::SetReadOnly(bool value) {
  StartProperties([&] {
    AddServiceStartParam(isc_spb_prp_access_mode, Byte(value ? isc_spb_prp_am_readonly : isc_spb_prp_am_readwrite));
  });
}

void TMorConfigService::SetReserveSpace(bool value) {
  StartProperties([&] {
    AddServiceStartParam(isc_spb_prp_reserve_space, Byte(value ? isc_spb_prp_res : isc_spb_prp_res_use_full));
  });
}

double ODSVersion(TGDSConnection* connection) {
  TGDSDatabaseInfo* info = connection->GetDatabaseInfo();
  double minor = static_cast<double>(info->GetODSMinorVersion());
  while (minor >= 1) minor /= 10;
  return static_cast<double>(info->GetODSMajorVersion()) + minor;
}

void TMorConfigService::ExecuteSQL(const String& sql) {
  CheckActive();
  TGDSConnection* made = FConnection == nullptr ? CreateConnection(FDatabase) : nullptr;
  TGDSConnection* connection = FConnection != nullptr ? FConnection : made;
  TGDSTransaction* ownTransaction = nullptr;
  try {
    TGDSTransaction* transaction = FTransaction;
    if (transaction == nullptr) {
      ownTransaction = new TGDSTransaction;
      TStringList lines;
      lines.Add(u"read_committed");
      lines.Add(u"rec_version");
      lines.Add(u"nowait");
      ownTransaction->SetParams(&lines);
      ownTransaction->AddConnection(connection);
      transaction = ownTransaction;
    }
    if (!connection->GetDatabaseInfo()->GetFBVersion().IsEmpty()) RaiseMorError(SNotSupportedInFirebird);
    // ODS 11.2 is InterBase 7.5's.
    if (ODSVersion(connection) < 11.2) RaiseMorError(SInterBase75Required);
    // The transaction is committed after the statement, also one the caller had started.
    if (!transaction->GetInTransaction()) transaction->StartTransaction();
    transaction->ExecuteImmediate(sql);
    transaction->Commit();
  } catch (...) {
    delete ownTransaction;
    delete made;
    throw;
  }
  delete ownTransaction;
  delete made;
}

void TMorConfigService::SweepDatabase() { ExecuteSQL(u"UPDATE TMP$DATABASE SET TMP$STATE = 'SWEEP'"); }
void TMorConfigService::FlushDatabase() { ExecuteSQL(u"UPDATE TMP$DATABASE SET TMP$STATE = 'FLUSH'"); }
void TMorConfigService::ReclaimMemory() { ExecuteSQL(u"UPDATE TMP$DATABASE SET TMP$STATE = 'RECLAIM'"); }

void TMorConfigService::SetGroupCommit(bool value) {
  ExecuteSQL(value ? u"ALTER DATABASE SET GROUP COMMIT" : u"ALTER DATABASE SET NO GROUP COMMIT");
}

void TMorConfigService::SetLingerInterval(Integer value) {
  ExecuteSQL(Format(u"ALTER DATABASE SET LINGER INTERVAL %d", {value}));
}

void TMorConfigService::SetFlushInterval(Integer value) {
  ExecuteSQL(Format(u"ALTER DATABASE SET FLUSH INTERVAL %d", {value}));
}

String TMorConfigService::ReclaimIntervalSQL(Integer value) {
  return value > 0 ? Format(u"ALTER DATABASE SET RECLAIM INTERVAL %d", {value})
                   : String(u"ALTER DATABASE SET NO RECLAIM INTERVAL");
}

void TMorConfigService::SetReclaimInterval(Integer value) { ExecuteSQL(ReclaimIntervalSQL(value)); }

String TMorConfigService::DisableFlushSQL() { return u"ALTER DATABASE SET NO FLUSH INTERVAL"; }

void TMorConfigService::DisableFlush() { ExecuteSQL(DisableFlushSQL()); }

String TMorConfigService::CreateJournalSQL() const {
  return u"CREATE JOURNAL " + QuotedStr(FJournalInformation->FDirectory) + FJournalInformation->LengthClause() +
         FJournalInformation->AttributesClause();
}

String TMorConfigService::AlterJournalSQL() const { return u"ALTER JOURNAL SET" + FJournalInformation->AttributesClause(); }

void TMorConfigService::CreateJournal() {
  ExecuteSQL(CreateJournalSQL());
  FJournalInformation->FHasJournal = true;
}

void TMorConfigService::AlterJournal() { ExecuteSQL(AlterJournalSQL()); }

void TMorConfigService::DropJournal() {
  ExecuteSQL(u"DROP JOURNAL ");
  FJournalInformation->FHasJournal = false;
}

void TMorConfigService::CreateJournalArchive(const String& directory) {
  ExecuteSQL(u"CREATE JOURNAL ARCHIVE " + QuotedStr(directory));
  FJournalInformation->FHasArchive = true;
}

void TMorConfigService::DropJournalArchive() {
  ExecuteSQL(u"DROP JOURNAL ARCHIVE");
  FJournalInformation->FHasArchive = false;
}

void TMorConfigService::GetJournalInformation() {
  CheckActive();
  TMorJournalInformation& journal = *FJournalInformation;
  {
    std::unique_ptr<TGDSConnection> connection(CreateConnection(FDatabase));
    journal.FPageSize = static_cast<Integer>(connection->GetDatabaseInfo()->GetPageSize() * 2);
  }
  std::vector<String> lines;
  {
    std::unique_ptr<TMorStatisticalService> stats(new TMorStatisticalService(nullptr));
    stats->SetServer(FServer);
    stats->SetProtocol(FProtocol);
    stats->SetIPVersion(FIPVersion);
    stats->SetPort(FPort);
    stats->SetUsername(FUsername);
    stats->SetPassword(FPassword);
    stats->SetRole(FRole);
    stats->SetClientLibrary(FClientLibrary);
    stats->SetParams(FParams);
    stats->SetDatabase(FDatabase);
    stats->SetLoginPrompt(false);
    stats->SetOptions({soDbLog});
    stats->Attach();
    stats->ServiceStart();
    Sleep(100);
    while (!stats->GetEof()) {
      const String line = UpperCase(Trim(stats->GetNextLine()));
      if (!line.IsEmpty()) lines.push_back(line);
    }
    stats->Detach();
  }
  journal.ParseStatisticsLines(lines);

  std::unique_ptr<TGDSConnection> connection(CreateConnection(FDatabase));
  TGDSTransaction transaction;
  TStringList params;
  params.Add(u"read_committed");
  params.Add(u"rec_version");
  params.Add(u"nowait");
  transaction.SetParams(&params);
  transaction.AddConnection(connection.get());
  static const String kLogFiles =
      u"SELECT RDB$FILE_NAME, RDB$FILE_LENGTH FROM RDB$LOG_FILES WHERE RDB$FILE_FLAGS = ?";
  InTransaction(&transaction, [&] {
    const auto rows = SelectRows(connection.get(), &transaction, kLogFiles, {Variant(Integer(1))});
    if (rows.empty()) {
      journal.FHasJournal = false;
      journal.FDirectory = String();
      journal.FPageLength = 500;
      return;
    }
    journal.FHasJournal = true;
    journal.FDirectory = TrimRight(VarToStr(rows[0][0]));
    const Integer length = VarIsNull(rows[0][1]) ? 0 : rows[0][1].AsInteger();
    journal.FPageLength = length > 0 ? length : 500;
    const auto archive = SelectRows(connection.get(), &transaction, kLogFiles, {Variant(Integer(24))});
    journal.FHasArchive = !archive.empty() && !VarIsNull(archive[0][0]);
  });
  transaction.RemoveConnection(connection.get());
}
