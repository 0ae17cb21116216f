// The edition's connect dialogs: options, label sets, Execute, and the connect history with the
// stored login values.
#include "FenwaQt.h"

#include "MorConnectForm.h"
#include "PlStrUtils.h"
#include "VekQt.h"

namespace {

// Keeps the connect history in the registry and supplies the connect dialog with its options,
// captions and stored login values. The history is a row of numbered subkeys, Server 1, Server 2
// and so on, each holding a server name, a protocol ordinal and numbered database values, with the
// latest server first. The public Get functions read it, each through a registry object of its
// own, and SaveServerListToRegistry reorders it. The dialog class adds six options to those of its
// base class and copies their values between the connection and the registry, while Execute puts
// the connection back when the dialog does not succeed. FenwaQtInitialization registers the
// classes.
const char16_t* const HistoryKey = u"\\SOFTWARE\\Tarvel\\FENWA\\Connect";

// Gives names such as Database 2, with one blank before the number. Reading and writing both go
// through it, so the two cannot drift apart.
String Numbered(const String& name, Integer number) { return name + u" " + String(std::to_string(number)); }

String ServerKey(Integer number) { return Numbered(u"Server", number); }

// The readers work on a store object of the caller's, so that a routine that writes sees its own
// changes; each public routine makes its own.
void ReadServerList(TRegistry& registry, TStrings* list, bool includeEmpty) {
  // Without a history the list is left as it was; it is cleared only once the key has been opened.
  if (!registry.OpenKey(HistoryKey, false)) return;
  list->Clear();
  for (Integer n = 1;; ++n) {
    // The path starts with a backslash and is therefore taken from the root key, so it does not
    // matter that the previous round left another server's key open. The first missing number ends
    // the list, which is why the numbering must have no gaps.
    if (!registry.OpenKey(String(HistoryKey) + u"\\" + ServerKey(n), false)) break;
    const String server = registry.ReadString(u"Server");
    // When empty names are left out, a position in the list no longer tells the entry number.
    if (!server.empty() || includeEmpty) list->Add(server);
  }
}

void ReadDatabaseList(TRegistry& registry, Integer serverNumber, TStrings* list) {
  if (!registry.OpenKey(String(HistoryKey) + u"\\" + ServerKey(serverNumber), false)) return;
  list->Clear();
  // Databases are numbered from 1, and the first missing number ends the list.
  for (Integer n = 1; registry.ValueExists(Numbered(u"Database", n)); ++n)
    list->Add(registry.ReadString(Numbered(u"Database", n)));
}

// Returns the entry number, counted from 1, or -1 when there is no match. The comparison is
// case-sensitive, and if a name occurs twice the higher number is returned.
Integer ReadServerIndex(TRegistry& registry, const String& server) {
  if (!registry.OpenKey(HistoryKey, false)) return -1;
  Integer found = -1;
  for (Integer n = 1; registry.OpenKey(String(HistoryKey) + u"\\" + ServerKey(n), false); ++n)
    if (registry.ReadString(u"Server") == server) found = n;
  return found;
}

}  // namespace

void GetMorServerList(TStrings* list, bool includeEmpty) {
  TRegistry registry;
  ReadServerList(registry, list, includeEmpty);
}

void GetMorDatabaseList(Integer serverNumber, TStrings* list) {
  TRegistry registry;
  ReadDatabaseList(registry, serverNumber, list);
}

void GetMorDatabaseList(const String& server, TStrings* list) {
  TRegistry registry;
  const Integer number = ReadServerIndex(registry, server);
  // For an unknown server the list keeps its contents.
  if (number > 0) ReadDatabaseList(registry, number, list);
}

Integer GetMorServerIndex(const String& server) {
  TRegistry registry;
  return ReadServerIndex(registry, server);
}

Integer GetMorProtocol(const String& server) {
  TRegistry registry;
  const Integer number = ReadServerIndex(registry, server);
  if (number <= 0 || !registry.OpenKey(String(HistoryKey) + u"\\" + ServerKey(number), false)) return -1;
  // The type is checked first because ReadInteger raises an error on a value of another type. The
  // history stores the protocol as an ordinal, whereas SaveInfoToRegistry stores it as a name.
  return registry.GetDataType(u"Protocol") == rdInteger ? registry.ReadInteger(u"Protocol") : -1;
}

// ---- Dialog ----

void TCustomMorConnectDialog::DeclarePublished(TPublishedOf<TCustomMorConnectDialog>& p) {
  using D = TCustomMorConnectDialog;
  p.Prop(u"Retries", &D::GetRetries, &D::SetRetries).Default(Word(3));
  p.Prop(u"SavePassword", &D::GetSavePassword, &D::SetSavePassword).Default(false);
  p.Prop(u"DialogClass", &D::GetDialogClass, &D::SetDialogClass);
  p.Prop(u"Caption", &D::GetCaption, &D::SetCaption);
  p.Prop(u"ConnectButton", &D::GetConnectButton, &D::SetConnectButton);
  p.Prop(u"CancelButton", &D::GetCancelButton, &D::SetCancelButton);
  p.Prop(u"Server", &D::GetServer, &D::SetServer);
  p.Prop(u"UserName", &D::GetUserName, &D::SetUserName);
  p.Prop(u"Password", [](D* d) { return d->TCustomConnectDialog::GetPassword(); },
         [](D* d, TConnectDialogOption* v) { d->TCustomConnectDialog::SetPassword(v); });
  p.Prop(u"Database", &D::GetDatabase, &D::SetDatabase);
  p.Prop(u"Protocol", &D::GetProtocol, &D::SetProtocol);
  p.Prop(u"Port", &D::GetPort, &D::SetPort);
  p.Prop(u"Role", &D::GetRole, &D::SetRole);
  p.Prop(u"ClientLibrary", &D::GetClientLibrary, &D::SetClientLibrary);
  p.Prop(u"TrustedAuthentication", &D::GetTrustedAuthentication, &D::SetTrustedAuthentication);
  // Default only tells the streaming system which value need not be written; it sets nothing. The
  // constructor has to establish the same value, which it does with SetLabelSet(lsEnglish).
  p.Prop(u"LabelSet", &D::GetLabelSet, &D::SetLabelSet).Default(lsEnglish);
  p.Prop(u"StoreLogInfo", &D::GetStoreLogInfo, &D::SetStoreLogInfo).Default(true);
}

TCustomMorConnectDialog::TCustomMorConnectDialog(TComponent* owner) : TCustomConnectDialog(owner) {
  // The order numbers of all nine options run from 0 to 8 without a repeat: server, port,
  // database, user name, password, role, client library, protocol, authentication. A new option
  // needs a number of its own.
  FServerOption->SetOrder(0);
  FUserNameOption->SetOrder(3);
  FPasswordOption->SetOrder(4);
  FDatabaseOption = new TConnectDialogOption(this, okDatabase, 2, true);
  FProtocolOption = new TConnectDialogOption(this, okProtocol, 7, true);
  FPortOption = new TConnectDialogOption(this, okPort, 1, false);
  FRoleOption = new TConnectDialogOption(this, okRole, 5, false);
  FClientLibraryOption = new TConnectDialogOption(this, okClientLibrary, 6, false);
  FTrustedAuthenticationOption = new TConnectDialogOption(this, okAuthentication, 8, false);
  // Comes last because SetLabelSet writes captions through the option pointers created above.
  SetLabelSet(lsEnglish);
}

TCustomMorConnectDialog::~TCustomMorConnectDialog() {
  // Only the six options created by this class are released here; the server, user name and
  // password options came from the base constructor.
  delete FDatabaseOption;
  delete FProtocolOption;
  delete FPortOption;
  delete FRoleOption;
  delete FClientLibraryOption;
  delete FTrustedAuthenticationOption;
}

void TCustomMorConnectDialog::DefineProperties(TFiler* filer) {
  TCustomConnectDialog::DefineProperties(filer);
  using D = TCustomMorConnectDialog;
  // With a reader, no writer and false for having data, these two names are accepted when a form
  // is loaded but never written back.
  filer->DefineProperty(u"DatabaseLabel", TReaderProc::Bind(this, &D::ReadDatabaseLabel), {}, false);
  filer->DefineProperty(u"ProtocolLabel", TReaderProc::Bind(this, &D::ReadProtocolLabel), {}, false);
}

TClassRef<TNxServerEnumerator> TCustomMorConnectDialog::GetServerEnumeratorClass() {
  return TClassRef<TNxServerEnumerator>::Of<TMorServerEnumerator>();
}

void TCustomMorConnectDialog::GetOptions(TConnectDialogOptionArray& options, bool ordered) {
  // The array is filled before the base call, which receives it together with the ordered flag. An
  // option missing from this list would not be handed on.
  options = {FUserNameOption, FPasswordOption,     FServerOption,        FDatabaseOption,
             FProtocolOption, FPortOption,         FRoleOption,          FClientLibraryOption,
             FTrustedAuthenticationOption};
  TCustomConnectDialog::GetOptions(options, ordered);
}

void TCustomMorConnectDialog::SetLabelSet(TLabelSet value) {
  // The core writes its English texts for every set; a custom set keeps the captions it has.
  if (value != lsCustom) TCustomConnectDialog::SetLabelSet(value);
  // The flag is true only while the captions below are assigned, and it is lowered on both ways
  // out, so a failing caption setter cannot leave it raised.
  InSetLabelSet = true;
  try {
    if (value != lsCustom) {
      FDatabaseOption->SetCaption(u"Database");
      FProtocolOption->SetCaption(u"Protocol");
      FPortOption->SetCaption(u"Port");
    }
    FRoleOption->SetCaption(u"Role");
    FClientLibraryOption->SetCaption(u"Client Library");
    FTrustedAuthenticationOption->SetCaption(u"Authentication");
  } catch (...) {
    InSetLabelSet = false;
    throw;
  }
  InSetLabelSet = false;
  FLabelSet = value;
}

bool TCustomMorConnectDialog::Execute() {
  // DatabaseError raises, so the connection is known to exist from here on.
  if (!FConnection) DatabaseError(SConnectionNotDefined);
  TMorConnection* connection = GetConnection();
  TMorConnectionOptions* options = connection->GetOptions();
  // A snapshot of the six settings this class adds, taken before the dialog can change the
  // connection. The server, user name and password are not part of it.
  const String database = connection->GetDatabase();
  const TMorProtocol protocol = options->GetProtocol();
  const String port = connection->GetPort();
  const String role = options->GetRole();
  const String clientLibrary = connection->GetClientLibrary();
  const bool trusted = options->GetTrustedAuthentication();
  auto restore = [&] {
    connection->SetDatabase(database);
    options->SetProtocol(protocol);
    connection->SetPort(port);
    options->SetRole(role);
    connection->SetClientLibrary(clientLibrary);
    options->SetTrustedAuthentication(trusted);
  };
  bool result = false;
  try {
    result = TCustomConnectDialog::Execute();
  } catch (...) {
    restore();
    throw;
  }
  // A cancelled or failed dialog leaves the old settings in place, just as an exception does;
  // after a success the new ones stay.
  if (!result) restore();
  return result;
}

// ---- Stored values ----

namespace {

// Deleting the value of a hidden option keeps an earlier session's entry from being loaded once
// the option is shown again.
void StoreOrDelete(TRegistry* registry, const String& name, bool store, const String& value) {
  if (store) registry->WriteString(name, value);
  else registry->DeleteValue(name);
}

}  // namespace

void TCustomMorConnectDialog::SaveInfoToRegistry(TRegistry* registry) {
  TCustomConnectDialog::SaveInfoToRegistry(registry);
  TMorConnection* connection = GetConnection();
  TMorConnectionOptions* options = connection->GetOptions();
  StoreOrDelete(registry, u"Database", FDatabaseOption->GetVisible(), connection->GetDatabase());
  StoreOrDelete(registry, u"Protocol", FProtocolOption->GetVisible(), MorProtocolNames[options->GetProtocol()]);
  StoreOrDelete(registry, u"Port", FPortOption->GetVisible(), connection->GetPort());
  StoreOrDelete(registry, u"Role", FRoleOption->GetVisible(), options->GetRole());
  StoreOrDelete(registry, u"ClientLibrary", FClientLibraryOption->GetVisible(), connection->GetClientLibrary());
  if (FTrustedAuthenticationOption->GetVisible())
    registry->WriteBool(u"TrustedAuthentication", options->GetTrustedAuthentication());
  else
    registry->DeleteValue(u"TrustedAuthentication");
}

void TCustomMorConnectDialog::LoadInfoFromRegistry(TRegistry* registry) {
  TCustomConnectDialog::LoadInfoFromRegistry(registry);
  TMorConnection* connection = GetConnection();
  TMorConnectionOptions* options = connection->GetOptions();
  // A value is taken only if its option is visible and the registry has it; otherwise the
  // connection keeps what it already holds.
  auto present = [&](TConnectDialogOption* option, const char16_t* name) {
    return option->GetVisible() && registry->ValueExists(name);
  };
  if (present(FDatabaseOption, u"Database")) connection->SetDatabase(registry->ReadString(u"Database"));
  if (present(FProtocolOption, u"Protocol")) {
    // A name, or the ordinal older versions stored; anything else is no protocol and is skipped.
    Integer ordinal = -1;
    // ReadString raises ERegistryException when the value is stored as a number, and the handler
    // then reads it as an ordinal.
    try {
      const String name = registry->ReadString(u"Protocol");
      for (std::size_t i = 0; i < MorProtocolNames.size(); ++i)
        if (SameText(name, MorProtocolNames[i])) ordinal = Integer(i);
    } catch (const ERegistryException&) {
      ordinal = registry->ReadInteger(u"Protocol");
    }
    // The range is checked before the cast, since a stored number can be anything. A name that
    // matches no protocol leaves ordinal at -1 and is dropped here too.
    if (ordinal >= 0 && ordinal < Integer(MorProtocolNames.size())) options->SetProtocol(TMorProtocol(ordinal));
  }
  if (present(FPortOption, u"Port")) connection->SetPort(registry->ReadString(u"Port"));
  if (present(FRoleOption, u"Role")) options->SetRole(registry->ReadString(u"Role"));
  if (present(FClientLibraryOption, u"ClientLibrary"))
    connection->SetClientLibrary(registry->ReadString(u"ClientLibrary"));
  if (present(FTrustedAuthenticationOption, u"TrustedAuthentication"))
    options->SetTrustedAuthentication(registry->ReadBool(u"TrustedAuthentication"));
}

// The connection's server goes to the top of the history with its protocol, its database first
// in its list; the entries above its old place move down by one, those below keep their numbers.
void TCustomMorConnectDialog::SaveServerListToRegistry() {
  TMorConnection* connection = GetConnection();
  const String listKey = GetServerListKeyPath();
  TRegistry registry;
  if (!registry.OpenKey(listKey, true)) return;
  TStringList servers;
  // Empty names are included so that list index i always stands for entry i + 1; leaving them out
  // would make place point to the wrong subkey.
  ReadServerList(registry, &servers, true);
  Integer place = servers.GetCount() + 1;  // the entry number the server leaves free
  for (Integer i = 0; i < servers.GetCount(); ++i)
    if (SameText(servers[i], connection->GetServer())) {
      place = i + 1;
      break;
    }
  // ReadServerList has moved the registry object to another key, and the names given to MoveKey
  // are relative to the open one.
  registry.OpenKey(listKey, false);
  // A known server is parked as entry 0, which keeps its databases and frees its number. For a new
  // server place is one past the end and nothing moves.
  if (place <= servers.GetCount()) registry.MoveKey(ServerKey(place), ServerKey(0));

  // Opens the parked entry, or creates an empty one for a new server.
  registry.OpenKey(listKey + u"\\" + ServerKey(0), true);
  registry.WriteString(u"Server", connection->GetServer());
  registry.WriteInteger(u"Protocol", Integer(connection->GetOptions()->GetProtocol()));
  TStringList databases;
  // The old databases must be read before Database 1 is overwritten below, or the first of them
  // would be lost.
  ReadDatabaseList(registry, 0, &databases);
  const String database = connection->GetDatabase();
  registry.WriteString(Numbered(u"Database", 1), database);
  Integer counter = 2;
  // The current database is skipped regardless of case, so it is not listed twice: X, Y, Z with Y
  // in use becomes Y, X, Z.
  for (Integer i = 0; i < databases.GetCount(); ++i)
    if (!SameText(databases[i], database)) registry.WriteString(Numbered(u"Database", counter++), databases[i]);

  registry.OpenKey(listKey, false);
  // Runs downwards so that each target number is already free. With A, B, C and B in use, place is
  // 2: entry 1 moves to 2, then entry 0 to 1, giving B, A, C. A new D has place 4 and gives D, A,
  // B, C.
  for (Integer k = place - 1; k >= 0; --k)
    if (registry.KeyExists(ServerKey(k))) registry.MoveKey(ServerKey(k), ServerKey(k + 1));
  registry.CloseKey();
}

// ---- Start-up ----

namespace {

TConnectDialogClass DefaultDialogClass() { return TConnectDialogClass::Of<TMorConnectDialog>(); }
TConnectDialogClass DefaultDialogClassFmx() { return TConnectDialogClass::Of<TMorConnectDialogFmx>(); }

}  // namespace

void FenwaQtInitialization() {
  DefConnectDialogClassProc = &DefaultDialogClass;
  if (!DefConnectDialogClassProc) DefConnectDialogClassProc = &DefaultDialogClassFmx;
  // Registered classes can be found by name when a form containing the dialog is loaded from a
  // stream.
  RegisterClass(TMorConnectDialog::ClassInfo());
  RegisterClass(TMorConnectDialogFmx::ClassInfo());
  // The form is registered under a name with a function that creates a new instance on each call.
  VekQt::RegisterFormClass(u"TMorConnectForm", [] { return static_cast<QDialog*>(new TMorConnectForm); });
}
