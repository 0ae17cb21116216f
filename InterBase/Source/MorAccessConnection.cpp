// The edition's connection component: the unit's connection list and default connection, the
// database string with its server, port and protocol, the engine set-up, connect and disconnect,
// login lines, connection-string settings and the maintenance calls.
#include "MorAccess.h"

#include "KyMetaData.h"
#include "MorConsts.h"
#include "MorProps.h"
#include "MorSQLMonitor.h"
#include "NxFunctions.h"
#include "PlStrUtils.h"

const std::array<const char16_t*, 4> MorProtocolNames = {u"TCP", u"NetBEUI", u"SPX", u"Local"};

TConnectDialogClassProc DefConnectDialogClassProc = nullptr;
TConnectionList* Connections = nullptr;
std::atomic<TMorConnection*> DefConnection{nullptr};
std::atomic<bool> UseDefConnection{true};

TMorConnection* DefaultConnection() { return DefConnection.load(); }

Integer TConnectionList::GetCount() {
  const Integer count = LockList()->GetCount();
  UnlockList();
  return count;
}

TMorConnection* TConnectionList::GetConnection(Integer index) {
  auto* connection = static_cast<TMorConnection*>(LockList()->Get(index));
  UnlockList();
  return connection;
}

void TMorConnection::DeclarePublished(TPublishedOf<TMorConnection>& p) {
  using C = TMorConnection;
  p.Prop(u"Database", &C::GetDatabase, &C::SetDatabase);
  p.Prop(u"ConnectPrompt", &C::GetLoginPrompt, &C::SetLoginPrompt).Stored(false);
  p.Prop(u"Options", &C::GetOptions, &C::SetOptions);
  p.Prop(u"Params", &C::GetParams, &C::SetParams);
  p.Prop(u"DefaultTransaction", &C::GetDefaultTransaction, &C::SetDefaultTransaction).Stored([](C* c) {
    return c->FDefaultTransaction != nullptr;
  });
  p.Prop(u"SQLDialect", &C::GetSQLDialect, &C::SetSQLDialect).Default(3);
  p.Prop(u"ClientLibrary", &C::GetClientLibrary, &C::SetClientLibrary);
  p.Prop(u"Port", &C::GetPort, &C::SetPort);
  p.Prop(u"SSLOptions", &C::GetSSLOptions, &C::SetSSLOptions);
}

// ---- Construction ----

TMorConnection::TMorConnection(TComponent* owner) : TCustomKyConnection(owner), FParams(new TStringList) {
  // The core made options of its own class; the edition's take their place.
  delete FOptions;
  FOptions = new TMorConnectionOptions(this);
  delete FDataTypeMap;
  FDataTypeMap = new TMorConnectionMapRules(this);
  FParams->SetOnChange(TNotifyEvent::Bind(this, &TMorConnection::ParamsChange));
  if (Connections) {
    Connections->LockList();
    if (!DefConnection.load() && IsMainThread()) DefConnection = this;
    Connections->Add(this);
    Connections->UnlockList();
  }
  FMorSSLOptions = new TMorSSLConnectionOptions(this);
}

TMorConnection::TMorConnection(TComponent* owner, const String& connectString) : TMorConnection(owner) {
  SetConnectString(connectString);
}

// The core's destructor disconnects and frees the engine connection; the hooks it reaches on
// the way (SetIConnection, DoDisconnect) are its own by then, so this destructor disconnects
// first while the edition's parts are whole.
TMorConnection::~TMorConnection() {
  Destroying();
  try {
    Disconnect();
  } catch (...) {
    HandleException(this, std::current_exception());
  }
  FreeAndNil(FMorSSLOptions);
  FParams->SetOnChange({});
  FreeAndNil(FParams);
  FGDSConnection = nullptr;
  if (!Connections) {
    if (DefConnection.load() == this) DefConnection = nullptr;
    return;
  }
  TList* list = Connections->LockList();
  list->Remove(this);
  if (DefConnection.load() == this) {
    DefConnection = nullptr;
    if (list->GetCount() > 0 && IsMainThread()) DefConnection = static_cast<TMorConnection*>(list->Get(0));
  }
  Connections->UnlockList();
}

TKyTransaction* TMorConnection::CreateTransaction() {
  auto* transaction = new TMorTransaction(nullptr);
  transaction->SetDefaultConnection(this);
  return transaction;
}

TConnectDialogClass TMorConnection::ConnectDialogClass() {
  return DefConnectDialogClassProc ? DefConnectDialogClassProc() : TConnectDialogClass();
}

void TMorConnection::ParamsChange(TObject*) { FParamsChanged = true; }

// ---- Engine connection ----

void TMorConnection::Push(Integer prop, const Variant& value) {
  if (FGDSConnection) FGDSConnection->SetProp(prop, value);
}

void TMorConnection::SetIConnection(TNxConnection* value) {
  TGDSConnection* typed = value ? As<TGDSConnection>(value) : nullptr;
  TCustomKyConnection::SetIConnection(value);
  FGDSConnection = typed;
}

void TMorConnection::CheckIConnection() {
  if (!FIConnection) {
    CreateIConnection();
  } else if (FParamsChanged) {
    FGDSConnection->SetParams(FParams);
    FParamsChanged = false;
  }
}

TMorConnectProps TMorConnection::GetConnectProps() const {
  TMorConnectProps props{FServer, FPort, GetOptions()->FProtocol, FDatabase};
  const Integer pos = GetDBNamePos(FDatabase);
  if (GetIsURLConnectionString(FDatabase) || pos <= 0) return props;
  auto protocol = static_cast<_TMorProtocol>(props.Protocol);
  ParseDatabaseName(FDatabase, props.Server, props.Port, protocol, props.FileName, true, pos);
  props.Protocol = static_cast<TMorProtocol>(protocol);
  return props;
}

void TMorConnection::SetBaseConnectionProps(TNxConnection* connection) {
  TCustomKyConnection::SetBaseConnectionProps(connection);
  auto* gds = As<TGDSConnection>(connection);
  const TMorConnectProps props = GetConnectProps();
  if (FParamsChanged) {
    gds->SetParams(FParams);
    FParamsChanged = false;
  }
  const TMorConnectionOptions* options = GetOptions();
  gds->SetProp(piPort, props.Port);
  gds->SetProp(piProtocol, Byte(props.Protocol));
  gds->SetProp(piIPVersion, Byte(options->FIPVersion));
  gds->SetProp(piDatabase, props.FileName);
  gds->SetProp(piCharset, options->FCharset);
  gds->SetProp(piCharLength, Byte(options->FCharLength));
  gds->SetProp(piUseUnicode, options->FUseUnicode);
  gds->SetProp(piClientLibrary, FClientLibrary);
  gds->SetProp(piTrustedAuthentication, options->FTrustedAuthentication);
  gds->SetProp(piNoDBTriggers, options->FNoDBTriggers);
  gds->SetProp(piWireCompression, options->FWireCompression);
  gds->SetProp(piEnableMorTimeStampTZ, options->FEnableMorTimeStampTZ);
  if (!FMorSSLOptions) return;
  TKyPropValues ssl;
  FMorSSLOptions->GetProps(ssl);
  for (const TKyPropValue& p : ssl) gds->SetProp(p.Prop, p.Value);
}

void TMorConnection::SetConnectionProps(TNxConnection* connection) {
  TCustomKyConnection::SetConnectionProps(connection);
  const TMorConnectionOptions* options = GetOptions();
  connection->SetProp(piRole, options->FRole);
  connection->SetProp(piAutoCommit, FAutoCommit);
  connection->SetProp(piEnableMemos, options->FEnableMemos);
  connection->SetProp(piDefaultSortType, Byte(options->GetDefaultSortType()));
}

// ---- Connect and disconnect ----

void TMorConnection::DoConnect() {
  if (FDatabase.IsEmpty()) DatabaseError(SDatabaseNameMissing, this);
  CheckIConnection();
  FGDSConnection->SetProp(piSQLDialect, FSQLDialect);
  TCustomKyConnection::DoConnect();
  // Asked now, so that the engine connection keeps the answers when disconnected mode closes
  // the physical connection.
  if (!FOptions->GetDisconnectedMode()) return;
  Variant readOnly;
  FGDSConnection->GetProp(piReadOnly, readOnly);
  FGDSConnection->IsFBServer();
  FGDSConnection->GetMajorServerVersion();
  FGDSConnection->GetMinorServerVersion();
}

void TMorConnection::DoDisconnect() {
  TCustomKyConnection::DoDisconnect();
  FCharsetsInitialized = false;
}

void TMorConnection::CheckCommand() {
  if (FCommand) return;
  TCustomKyConnection::CheckCommand();
  FCommand->SetAutoCommit(true);
}

// ---- The database string ----

void TMorConnection::SetDatabase(const String& value) {
  const String database = Trim(value);
  if (database == FDatabase) return;
  Disconnect();
  FDatabase = database;
  const Integer pos = GetDBNamePos(database);
  String fileName = database;
  if (!GetIsURLConnectionString(database) && pos > 0) {
    auto protocol = static_cast<_TMorProtocol>(GetOptions()->FProtocol);
    ParseDatabaseName(database, FServer, FPort, protocol, fileName, true, pos);
    GetOptions()->FProtocol = static_cast<TMorProtocol>(protocol);
    Push(piPort, FPort);
    Push(piProtocol, Byte(protocol));
  }
  Push(piDatabase, fileName);
}

void TMorConnection::RebuildDatabase(const String* server, const String* port, const TMorProtocol* protocol) {
  const Integer pos = GetDBNamePos(FDatabase);
  if (GetIsURLConnectionString(FDatabase) || pos <= 0) return;
  TMorConnectProps own = GetConnectProps();
  if (server) own.Server = *server;
  if (port) own.Port = *port;
  if (protocol) own.Protocol = *protocol;
  FDatabase = GetFullDatabaseName(own.Server, own.Port, static_cast<_TMorProtocol>(own.Protocol), own.FileName,
                                  GetIsClientFB3(), GetOptions()->FIPVersion, GetSSLString());
}

void TMorConnection::SetServer(const String& value) {
  if (value == FServer) return;
  TCustomKyConnection::SetServer(value);
  RebuildDatabase(&value, nullptr, nullptr);
}

void TMorConnection::SetPort(const String& value) {
  if (value == FPort) return;
  Disconnect();
  FPort = value;
  RebuildDatabase(nullptr, &value, nullptr);
  Push(piPort, value);
}

Integer TMorConnection::GetSQLDialect() {
  if (!FGDSConnection || !FGDSConnection->GetConnected()) return FSQLDialect;
  Variant value;
  FGDSConnection->GetProp(piSQLDialect, value);
  return value.AsInteger();
}

void TMorConnection::SetSQLDialect(Integer value) {
  if (value == FSQLDialect) return;
  Disconnect();
  FSQLDialect = value;
}

String TMorConnection::GetClientLibrary() {
  if (GetConnected() && FGDSConnection->GetGDS()) return FGDSConnection->GetGDS()->GetGDSDLL();
  return FClientLibrary;
}

void TMorConnection::SetClientLibrary(const String& value) {
  if (value == FClientLibrary) return;
  Disconnect();
  FClientLibrary = value;
  Push(piClientLibrary, value);
}

// ---- State ----

TMorTransaction* TMorConnection::GetDefaultTransaction() const {
  return dynamic_cast<TMorTransaction*>(TCustomKyConnection::GetDefaultTransaction());
}

void TMorConnection::SetDefaultTransaction(TMorTransaction* value) { TCustomKyConnection::SetDefaultTransaction(value); }

TMorTransaction* TMorConnection::GetTransaction(Integer index) const {
  return As<TMorTransaction>(TCustomKyConnection::GetTransaction(index));
}

void TMorConnection::AddTransaction(TMorTransaction* transaction) { DoAddTransaction(transaction); }
void TMorConnection::RemoveTransaction(TMorTransaction* transaction) { DoRemoveTransaction(transaction); }

TGDSDatabaseInfo* TMorConnection::GetDatabaseInfo() {
  CheckIConnection();
  return FGDSConnection->GetDatabaseInfo();
}

void TMorConnection::SetHandle(isc_db_handle value) {
  if (!FIConnection && value != 0) CreateIConnection();
  if (FGDSConnection) FGDSConnection->SetDatabaseHandle(value);
}

void TMorConnection::SetLastError(Integer value) {
  if (FGDSConnection) FGDSConnection->SetLastError(value);
}

bool TMorConnection::GetIsReadOnly() {
  if (!FGDSConnection) return false;
  FGDSConnection->SetComponent(this);
  Variant value;
  FGDSConnection->GetProp(piReadOnly, value);
  return value.AsBoolean();
}

Integer TMorConnection::GetDBSQLDialect() {
  if (!FGDSConnection) return 3;
  Variant value;
  FGDSConnection->GetProp(piDBSQLDialect, value);
  return value.AsInteger();
}

bool TMorConnection::GetIsFirebirdConnection() { return FGDSConnection && FGDSConnection->IsFBServer(); }
bool TMorConnection::GetIsClientFB3() { return FGDSConnection && FGDSConnection->IsClientFB3(); }
Integer TMorConnection::GetMajorServerVersion() { return FGDSConnection ? FGDSConnection->GetMajorServerVersion() : 0; }
Integer TMorConnection::GetMinorServerVersion() { return FGDSConnection ? FGDSConnection->GetMinorServerVersion() : 0; }

// ---- Maintenance ----

void TMorConnection::PushConnectProps(const TMorConnectProps& props) {
  CheckIConnection();
  FGDSConnection->SetServer(props.Server);
  FGDSConnection->SetProp(piPort, props.Port);
  FGDSConnection->SetProp(piProtocol, Byte(props.Protocol));
  FGDSConnection->SetProp(piIPVersion, Byte(GetOptions()->FIPVersion));
  FGDSConnection->SetProp(piDatabase, props.FileName);
}

void TMorConnection::CreateDatabase() {
  PushConnectProps(GetConnectProps());
  const TMorConnectionOptions* options = GetOptions();
  FGDSConnection->SetProp(piSQLDialect, GetSQLDialect());
  FGDSConnection->SetProp(piUsername, FUsername);
  FGDSConnection->SetProp(piPassword, FPassword);
  FGDSConnection->SetProp(piTrustedAuthentication, options->FTrustedAuthentication);
  FGDSConnection->SetProp(piNoDBTriggers, options->FNoDBTriggers);
  FGDSConnection->SetProp(piWireCompression, options->FWireCompression);
  FGDSConnection->SetProp(piEnableMorTimeStampTZ, options->FEnableMorTimeStampTZ);
  FGDSConnection->CreateDatabase();
}

void TMorConnection::DropDatabase() {
  if (!GetConnected()) DatabaseError(SConnectionClosedOperation, this);
  DisconnectTransaction();
  FGDSConnection->DropDatabase();
}

void TMorConnection::OnlineDump(const String& fileName, bool overwrite, const std::vector<Variant>& additionalFiles) {
  PushConnectProps(GetConnectProps());
  FGDSConnection->SetProp(piUsername, FUsername);
  FGDSConnection->SetProp(piPassword, FPassword);
  FGDSConnection->SetProp(piRole, GetOptions()->GetRole());
  FGDSConnection->SetProp(piTrustedAuthentication, GetOptions()->FTrustedAuthentication);
  FGDSConnection->OnlineDump(fileName, overwrite, additionalFiles);
}

void TMorConnection::GetGeneratorNames(TStrings* list, bool allGenerators) {
  std::unique_ptr<TKyMetaData> metaData(CreateMetaData());
  metaData->SetMetaDataKind(u"Generators");
  if (!allGenerators) metaData->GetRestrictions()->Add(u"SCOPE=LOCAL");
  metaData->Open();
  list->BeginUpdate();
  list->Clear();
  TField* name = metaData->FieldByName(u"GENERATOR_NAME");
  for (; !metaData->GetEof(); metaData->Next()) list->Add(name->GetAsString());
  list->EndUpdate();
}

// ---- Assigning ----

void TMorConnection::AssignTo(TPersistent* dest) {
  TCustomKyConnection::AssignTo(dest);
  auto* d = dynamic_cast<TMorConnection*>(dest);
  if (!d) return;
  d->SetClientLibrary(GetClientLibrary());
  d->SetPort(FPort);
  d->SetDatabase(FDatabase);
  d->SetSQLDialect(GetSQLDialect());
}

void TMorConnection::AssignConnectOptions(TCustomKyConnection* source) {
  TCustomKyConnection::AssignConnectOptions(source);
  if (auto* s = dynamic_cast<TMorConnection*>(source)) SetDatabase(s->FDatabase);
}

// ---- Login lines ----

void TMorConnection::GetLoginParams(TStrings* list) {
  TCustomKyConnection::GetLoginParams(list);
  list->Add(u"PROTOCOL=" + String(MorProtocolNames[GetOptions()->FProtocol]));
  list->Add(u"DATABASE=" + FDatabase);
}

void TMorConnection::SetLoginParams(TStrings* list) {
  TCustomKyConnection::SetLoginParams(list);
  SetDatabase(list->GetValues(u"DATABASE"));
  const String protocol = list->GetValues(u"PROTOCOL");
  for (std::size_t i = 0; i < MorProtocolNames.size(); ++i)
    if (!protocol.IsEmpty() && SameText(protocol, MorProtocolNames[i]))
      GetOptions()->SetProtocol(static_cast<TMorProtocol>(i));
}

// ---- Connection-string settings ----

Variant TMorConnection::GetConnectionStringParam(Integer code) {
  TMorConnectionOptions* options = GetOptions();
  switch (code) {
    case piUsername: return FUsername;
    case piPassword: return FPassword;
    case piServer: return FServer;
    case piDatabase: return FDatabase;
    case piPort: return FPort;
    case piUseSSL: return FMorSSLOptions->FEnabled;
    case piIPVersion: return Integer(options->FIPVersion);
    case piUseUnicode: return options->FUseUnicode;
    case piCharset: return options->GetCharset();
    case piRole: return options->GetRole();
    case piSQLDialect: return GetSQLDialect();
    case piClientLibrary: return GetClientLibrary();
    case piProtocol: return Integer(options->FProtocol);
    case piWireCompression: return options->FWireCompression;
    case piSSLServerPublicFile: return FMorSSLOptions->FServerPublicFile;
    case piSSLServerPublicPath: return FMorSSLOptions->FServerPublicPath;
    case piSSLClientCertFile: return FMorSSLOptions->FClientCertFile;
    case piSSLClientPassPhraseFile: return FMorSSLOptions->FClientPassPhraseFile;
    case piSSLClientPassPhrase: return FMorSSLOptions->FClientPassPhrase;
    case piEnableMorTimeStampTZ: return options->FEnableMorTimeStampTZ;
    default: return TCustomKyConnection::GetConnectionStringParam(code);
  }
}

void TMorConnection::SetConnectionStringParam(Integer code, const Variant& value) {
  TMorConnectionOptions* options = GetOptions();
  switch (code) {
    case piUsername: SetUsername(value.AsString()); return;
    case piPassword: SetPassword(value.AsString()); return;
    case piServer: SetServer(value.AsString()); return;
    case piDatabase: SetDatabase(value.AsString()); return;
    case piPort: SetPort(value.AsString()); return;
    case piUseSSL: FMorSSLOptions->SetEnabled(value.AsBoolean()); return;
    case piIPVersion: options->SetIPVersion(static_cast<TIPVersion>(value.AsInteger())); return;
    case piUseUnicode: options->SetUseUnicode(value.AsBoolean()); return;
    case piCharset: options->SetCharset(value.AsString()); return;
    case piRole: options->SetRole(value.AsString()); return;
    case piSQLDialect: SetSQLDialect(value.AsInteger()); return;
    case piClientLibrary: SetClientLibrary(value.AsString()); return;
    case piProtocol: options->SetProtocol(static_cast<TMorProtocol>(value.AsInteger())); return;
    case piWireCompression: options->SetWireCompression(value.AsBoolean()); return;
    // Straight into the settings: they take effect at the next engine set-up.
    case piSSLServerPublicFile: FMorSSLOptions->FServerPublicFile = value.AsString(); return;
    case piSSLServerPublicPath: FMorSSLOptions->FServerPublicPath = value.AsString(); return;
    case piSSLClientCertFile: FMorSSLOptions->FClientCertFile = value.AsString(); return;
    case piSSLClientPassPhraseFile: FMorSSLOptions->FClientPassPhraseFile = value.AsString(); return;
    case piSSLClientPassPhrase: FMorSSLOptions->FClientPassPhrase = value.AsString(); return;
    case piEnableMorTimeStampTZ: options->SetEnableMorTimeStampTZ(value.AsBoolean()); return;
    default: TCustomKyConnection::SetConnectionStringParam(code, value);
  }
}

const TKySQLMonitorClass* TMorConnection::SQLMonitorClass() { return TMorSQLMonitor::Hooks(); }
