// The connection component: settings, connect and disconnect, implicit connects, login, its
// clients, connection strings and form-file handling.
#include <algorithm>

#include "KyAccess.h"
#include "KyMetaData.h"
#include "KySQLMonitor.h"

#include "NxMemUtils.h"
#include "PlFinally.h"

namespace {

// Repeats of the disconnect notice while clients keep failing with a lost connection; the last
// failure is raised after that many.
constexpr Integer MaxDisconnectNotices = 3;

}  // namespace

void TCustomKyConnection::DeclarePublished(TPublishedOf<TCustomKyConnection>& p) {
  using C = TCustomKyConnection;
  p.Prop(u"Username", &C::GetUsername, &C::SetUsername);
  p.Prop(u"Server", &C::GetServer, &C::SetServer);
  // The default only tells the form writer which value it may leave out, so it must agree with
  // what a new connection starts with; otherwise an omitted value would load as something else.
  p.Prop(u"AutoCommit", &C::GetAutoCommit, &C::SetAutoCommit).Default(true);
  p.Prop(u"Connected", &C::GetConnected, &C::SetConnected).Default(false).Stored(&C::IsConnectedStored);
  p.Prop(u"ConnectDialog", &C::GetConnectDialog, &C::SetConnectDialog);
  p.Prop(u"LoginPrompt", &C::GetLoginPrompt, &C::SetLoginPrompt).Default(true);
  p.Prop(u"Debug", &C::GetDebug, &C::SetDebug).Default(false);
  // The string is built from the other settings on each read, so it is not stored beside them.
  p.Prop(u"ConnectString", &C::GetConnectString, &C::SetConnectString).Stored(false);
  p.Prop(u"Pooling", &C::GetPooling, &C::SetPooling).Default(false);
  p.Prop(u"PoolingOptions", &C::GetPoolingOptions, &C::SetPoolingOptions);
  p.Prop(u"Options", &C::GetOptions, &C::SetOptions);
  p.Prop(u"DataTypeMap", &C::GetDataTypeMap, &C::SetDataTypeMap).Stored([](C* c) {
    return c->FDataTypeMap->GetCount() > 0;
  });
  p.Prop(u"OnLogin", &C::GetOnLogin, &C::SetOnLogin);
  p.Prop(u"OnError", &C::GetOnError, &C::SetOnError);
  p.Prop(u"OnConnectionLost", &C::GetOnConnectionLost, &C::SetOnConnectionLost);
}

// ---- Construction ----

TCustomKyConnection::TCustomKyConnection(TComponent* owner)
    : TCustomConnection(owner),
      FTransactions(new TKyTransactions),
      FOptions(new TKyConnectionOptions(this)),
      FPoolingOptions(new TPoolingOptions(this)),
      hRegisterClient(new TCriticalSection),
      FDataTypeMap(new TKyConnectionMapRules(this)) {
  SetLoginPrompt(true);
}

TCustomKyConnection::TCustomKyConnection(TComponent* owner, const String& connectString) : TCustomKyConnection(owner) {
  SetConnectString(connectString);
}

// The internal transaction and the SSL settings come from virtual factories, so they are made on
// first use (GetDefaultTransaction, GetSSLOptions through the edition's constructor).
TKyTransaction* TCustomKyConnection::CreateTransaction() {
  // The transaction has no owner component, so whoever calls this must free it. The internal
  // default transaction is freed in the destructor.
  auto* transaction = new TKyTransaction(nullptr);
  transaction->SetDefaultConnection(this);
  return transaction;
}

TCustomKyDataSet* TCustomKyConnection::CreateDataSet(TComponent* owner) {
  auto* dataSet = new TCustomKyDataSet(owner);
  dataSet->SetConnection(this);
  return dataSet;
}

TCustomKySQL* TCustomKyConnection::CreateSQL() {
  auto* sql = new TCustomKySQL(nullptr);
  sql->SetConnection(this);
  return sql;
}

TKyMetaData* TCustomKyConnection::CreateMetaData() {
  auto* metaData = new TKyMetaData(nullptr);
  metaData->SetConnection(this);
  return metaData;
}

void TCustomKyConnection::CreateSSLOptions() {
  const TKyConnectionSSLOptionsClass sslClass = GetSSLOptionsClass();
  // A null class means that there are no SSL settings here: the SSL, HTTP and proxy objects then
  // all stay null, which the setters and the connection-string methods test for. A second call
  // changes nothing.
  if (!sslClass || FSSLOptions) return;
  FSSLOptions = sslClass.Create(this);
  FHttpOptions = new THttpOptions;
  FProxyOptions = new TProxyOptions;
  FHttpOptions->SetProxyOptions(FProxyOptions);
}

TCustomKyConnection::~TCustomKyConnection() {
  // This sets csDestroying before anything is closed. DoDisconnect then swallows fatal errors, and
  // SetIOHandler skips its own Disconnect.
  Destroying();
  // An exception leaving a destructor would end the program, so a failed disconnect is reported
  // instead.
  try {
    Disconnect();
  } catch (...) {
    HandleException(this, std::current_exception());
  }
  SetIOHandler(nullptr);
  FreeAndNil(FCommand);
  FreeAndNil(FSSLOptions);
  FreeAndNil(FHttpOptions);
  FreeAndNil(FProxyOptions);
  ClearRefs();
  // The transaction is taken out of the list before it is freed; otherwise the loop below would
  // meet a dangling pointer.
  if (FInternalDefTransaction) {
    DoRemoveTransaction(FInternalDefTransaction);
    FreeAndNil(FInternalDefTransaction);
  }
  while (FTransactions->GetCount() > 0) DoRemoveTransaction(FTransactions->GetItem(FTransactions->GetCount() - 1));
  Monitor([this](const TKySQLMonitorClass& m) { m.ObjectDestroyed(this); });
  FreeIConnection();
  delete FTransactions;
  delete FPoolingOptions;
  delete FOptions;
  delete FDataTypeMap;
  // The lock goes last of all, as NotifyDisconnect enters it during the Disconnect above.
  delete hRegisterClient;
}

// ---- Settings ----

void TCustomKyConnection::SetUsername(const String& value) {
  // An equal value returns early, so assigning the same name does not close an open connection. A
  // changed one closes it first, since the session was opened under the old login. SetPassword and
  // SetServer work the same way.
  if (value == FUsername) return;
  Disconnect();
  FUsername = value;
}

void TCustomKyConnection::SetPassword(const String& value) {
  if (value == FPassword) return;
  Disconnect();
  FPassword = value;
}

void TCustomKyConnection::SetServer(const String& value) {
  if (value == FServer) return;
  Disconnect();
  FServer = value;
}

void TCustomKyConnection::SetPooling(bool value) {
  if (value != FPooling) {
    Disconnect();
    // Besides closing, the inner connection is dropped, so that the next DoConnect obtains one
    // under the new pooling setting.
    FreeIConnection();
  }
  FPooling = value;
}

void TCustomKyConnection::SetAutoCommit(bool value) {
  FAutoCommit = value;
  if (FIConnection) FIConnection->SetProp(piAutoCommit, value);
}

void TCustomKyConnection::SuppressAutoCommit() {
  // Only the inner connection is switched. FAutoCommit keeps the user's setting, from which
  // RestoreAutoCommit puts it back.
  if (FIConnection) FIConnection->SetProp(piAutoCommit, false);
}

void TCustomKyConnection::RestoreAutoCommit() {
  if (FIConnection) FIConnection->SetProp(piAutoCommit, FAutoCommit);
}

void TCustomKyConnection::SetDebug(bool value) {
  FDebug = value;
  if (FCommand) FCommand->SetDebug(value);
}

void TCustomKyConnection::CheckCommand() {
  // The command object is made on first use and then kept. It takes over FDebug here, because
  // SetDebug can reach it only once it exists.
  if (FCommand) return;
  FCommand = CreateSQL();
  FCommand->SetDebug(FDebug);
}

TCustomKySQL* TCustomKyConnection::InternalGetSQL() {
  CheckCommand();
  return FCommand;
}

void TCustomKyConnection::SetConvertEOL(bool value) {
  FConvertEOL = value;
  if (FIConnection) FIConnection->SetProp(piConvertEOL, value);
}

void TCustomKyConnection::SetSSLOptions(TKyConnectionSSLOptions* value) {
  // Null for null is accepted, which lets connections without these settings be assigned to each
  // other. If just one side is null, there is nothing to copy from or to, and an exception is
  // raised. Otherwise the values are copied and the caller keeps its object. The HTTP and proxy
  // setters follow the same rule.
  if (!FSSLOptions && !value) return;
  if (!FSSLOptions || !value) throw Exception(SSslOptionsInvalid);
  FSSLOptions->Assign(value);
}

void TCustomKyConnection::SetHttpOptions(THttpOptions* value) {
  if (!FHttpOptions && !value) return;
  if (!FHttpOptions || !value) throw Exception(SHttpOptionsInvalid);
  FHttpOptions->Assign(value);
}

void TCustomKyConnection::SetProxyOptions(TProxyOptions* value) {
  if (!FProxyOptions && !value) return;
  if (!FProxyOptions || !value) throw Exception(SProxyOptionsInvalid);
  FProxyOptions->Assign(value);
}

void TCustomKyConnection::SetIOHandler(TNxIOHandler* value) {
  if (value == FIOHandler) return;
  // The old handler is let go before the disconnect, and the field changes only after it, so
  // closing still finds the old value in FIOHandler. During destruction the destructor has already
  // disconnected.
  if (FIOHandler) {
    TNxIOHandlerUtils::UnRegisterClient(FIOHandler, this);
    RemoveFreeNotification(FIOHandler);
  }
  if (!GetComponentState().Contains(csDestroying)) Disconnect();
  FIOHandler = value;
  if (value) {
    TNxIOHandlerUtils::RegisterClient(value, this);
    FreeNotification(value);
  }
  if (FIConnection) FIConnection->SetIOHandler(value);
}

void TCustomKyConnection::CheckInactive() {
  if (!GetConnected()) return;
  const TComponentState state = GetComponentState();
  // While the component is being designed, loaded or updated, an open connection is simply closed;
  // at run time the caller gets an error.
  if (state.Contains(csDesigning) || state.Contains(csUpdating) || state.Contains(csLoading) ||
      state.Contains(csReading)) {
    Close();
    return;
  }
  DatabaseError(SConnectionOpen, this);
}

// In disconnected mode an open connection may be just a passing implicit one, so it is not written
// to the form as Connected.
bool TCustomKyConnection::IsConnectedStored() { return GetConnected() && !FOptions->GetDisconnectedMode(); }

// ---- Connect and disconnect ----

bool TCustomKyConnection::GetConnected() { return FIConnection && FIConnection->GetConnected(); }

bool TCustomKyConnection::NeedPrompt() {
  const TComponentState state = GetComponentState();
  // No prompt appears in the designer while a form loads or while Loaded reopens a connection that
  // was stored as open.
  return !FLockLoginPrompt && GetLoginPrompt() &&
         !(state.Contains(csDesigning) && (state.Contains(csLoading) || FStreamedConnected));
}

void TCustomKyConnection::SetConnected(bool value) {
  const TComponentState state = GetComponentState();
  const bool loading = state.Contains(csLoading) || state.Contains(csReading);
  // During loading the comparison is skipped: the value must reach FStreamedConnected even if it
  // equals the present state.
  if (!loading && value == GetConnected()) return;
  if (value) {
    if (loading) {
      FStreamedConnected = true;
      return;
    }
    ++FConnectCount;
    // PerformConnect raises the count once more, so it is set back afterwards. From 0: here it
    // becomes 1, PerformConnect makes it 2, and it returns to 1. After a failure it is 0 again,
    // unless the connection did open and a later step threw, such as an AfterConnect handler; then
    // the use still counts.
    const Integer saved = FConnectCount;
    auto connect = [&] {
      try {
        PerformConnect(false);
      } catch (...) {
        FConnectCount = GetConnected() ? saved : saved - 1;
        throw;
      }
      FConnectCount = saved;
    };
    // An OnLogin handler takes the place of the dialog. It edits the list, and the result goes
    // back through the setters before the connect.
    if (GetLoginPrompt() && !state.Contains(csDesigning) && FOnLogin) {
      TStringList list;
      GetLoginParams(&list);
      FOnLogin(this, &list);
      SetLoginParams(&list);
      connect();
    } else if (NeedPrompt() && ConnectDialogClass()) {
      ConnectThroughDialog();
    } else {
      connect();
    }
    return;
  }
  // An explicit close ends all implicit uses at once and lets the next implicit connect prompt
  // again.
  FConnectCount = 0;
  FShouldShowPrompt = true;
  if (loading) {
    FStreamedConnected = false;
    return;
  }
  const TNotifyEvent before = GetBeforeDisconnect();
  auto sequence = [&] {
    // The handler has already been called below, so it is taken off while the sequence runs; a
    // nested disconnect cannot fire it a second time. Finally puts it back even if a step throws.
    SetBeforeDisconnect({});
    auto restore = Finally([&] { SetBeforeDisconnect(before); });
    DoDisconnect();
    if (GetAfterDisconnect()) GetAfterDisconnect()(this);
  };
  try {
    if (before) before(this);
    NotifyDisconnect();
  } catch (...) {
    // An error from the handler or from a client does not keep the connection open: the closing
    // steps still run, and then the error goes on to the caller.
    sequence();
    throw;
  }
  sequence();
}

void TCustomKyConnection::ConnectThroughDialog() {
  std::unique_ptr<TCustomConnectDialog> temporary;
  TCustomConnectDialog* dialog = FConnectDialog;
  if (!dialog) {
    temporary.reset(ConnectDialogClass().Create(nullptr));
    dialog = temporary.get();
  }
  // One dialog can be named by several connections, for example after AssignTo, and it points to
  // just one of them. It is therefore aimed at this connection before each use.
  dialog->SetConnection(this);
  // As around the other connects, the dialog's connect leaves the count of uses as it was.
  const Integer saved = FConnectCount;
  bool connected = false;
  try {
    connected = dialog->Execute();
  } catch (...) {
    FConnectCount = saved - 1;
    throw;
  }
  FConnectCount = connected ? saved : saved - 1;
  if (connected) return;
  // A cancelled login must still stop the caller. When loading or designing it is an ordinary
  // error with a message; otherwise Abort raises the silent exception.
  if (FStreamedConnected || GetComponentState().Contains(csDesigning)) DatabaseError(SCannotConnect, this);
  Abort();
}

void TCustomKyConnection::SetConnectDialog(TCustomConnectDialog* value) {
  if (value == FConnectDialog) return;
  if (FConnectDialog) {
    RemoveFreeNotification(FConnectDialog);
    // The old dialog is detached only if it still points here, as another connection may have
    // taken it over. FConnectDialog still names it during this call, so its SetConnection leaves
    // alone the notification link removed above.
    if (FConnectDialog->GetConnection() == this) FConnectDialog->SetConnection(nullptr);
  }
  FConnectDialog = value;
  if (value) {
    FreeNotification(value);
    value->SetConnection(this);
  }
}

// Tells the clients that the connection closes. A client failing with a lost connection is told
// again, at most MaxDisconnectNotices times; then its error is raised.
void TCustomKyConnection::NotifyDisconnect() {
  hRegisterClient->Enter();
  // A client may disconnect again in response to the notice. The flag, tested and set under the
  // lock, makes that inner call return at once instead of starting a second round.
  if (FInProcessDisconnecting) {
    hRegisterClient->Leave();
    return;
  }
  FInProcessDisconnecting = true;
  hRegisterClient->Leave();
  auto done = Finally([this] { FInProcessDisconnecting = false; });
  for (Integer attempt = 1;; ++attempt) {
    try {
      SendConnectEvent(false);
      return;
    } catch (const EKyError& e) {
      // Errors other than a lost connection are raised at once, without another attempt. With a
      // limit of 3, fatal failures of attempts 1 and 2 are passed over and the third is raised
      // with the client's message in its text.
      if (!e.IsFatalError()) throw;
      if (attempt >= MaxDisconnectNotices) {
        EKyError error(e.GetErrorCode(), Format(SDisconnectNotifyFailed, {e.GetMessage()}));
        error.SetComponent(this);
        throw error;
      }
    }
  }
}

void TCustomKyConnection::PerformConnect(bool retry) {
  const TComponentState state = GetComponentState();
  if (state.Contains(csLoading) || state.Contains(csReading)) {
    FStreamedConnected = true;
    return;
  }
  // An open connection returns here without events and without a change to the count, so repeated
  // calls do no harm.
  if (GetConnected()) return;
  // A retry continues a connect whose BeforeConnect has already run, so that event is skipped;
  // AfterConnect is still called.
  if (!retry && GetBeforeConnect()) GetBeforeConnect()(this);
  DoConnect();
  ++FConnectCount;
  hRegisterClient->Enter();
  {
    auto leave = Finally([this] { hRegisterClient->Leave(); });
    SendConnectEvent(true);
  }
  if (GetAfterConnect()) GetAfterConnect()(this);
}

void TCustomKyConnection::DoConnect() {
  Integer messageID = 0;
  Monitor([&](const TKySQLMonitorClass& m) { m.DBConnect(this, messageID, true); });
  if (FIConnection) SetHttpConnectionProps(FIConnection);
  CreateIConnection();
  // The operation and the wait state are undone in reverse order by Finally, also when the connect
  // throws. The login is handed to the inner connection before Connect, which uses it.
  PushOperation(clConnect, true);
  StartWait();
  {
    auto done = Finally([this] {
      StopWait();
      PopOperation();
    });
    FDataTypeMap->WriteTo(FIConnection->GetDataTypeMap());
    GetDefaultTransaction()->CheckITransaction();
    FIConnection->SetUsername(FUsername);
    FIConnection->SetPassword(FPassword);
    FIConnection->SetServer(InternalGetServer());
    FIConnection->Connect(String());
  }
  Monitor([&](const TKySQLMonitorClass& m) { m.DBConnect(this, messageID, false); });
}

void TCustomKyConnection::DoDisconnect() {
  auto body = [this] {
    // Declared before the transactions are closed, this part runs after them even if they throw,
    // so the session is not left open by a failing transaction.
    auto rest = Finally([this] {
      if (!GetConnected()) return;
      Integer messageID = 0;
      Monitor([&](const TKySQLMonitorClass& m) { m.DBDisconnect(this, messageID, true); });
      if (FIConnection->GetPool() && FIConnection->GetIsValid()) {
        TNxConnection* connection = FIConnection;
        // The connection leaves this object before it goes back to the pool, so the pool cannot
        // lend it out while it is still referenced here. The local pointer keeps it reachable, and
        // Finally returns it even if the detaching throws.
        auto back = Finally([connection] { connection->ReturnToPool(); });
        SetIConnection(nullptr);
      } else {
        FIConnection->Disconnect();
      }
      Monitor([&](const TKySQLMonitorClass& m) { m.DBDisconnect(this, messageID, false); });
    });
    DisconnectTransaction();
  };
  try {
    body();
  } catch (const EKyError& e) {
    // A lost connection does not matter to an object that is being destroyed, as there is nothing
    // left to close; any other error is passed on.
    if (!(GetComponentState().Contains(csDestroying) && e.IsFatalError())) throw;
  }
}

void TCustomKyConnection::InternalConnect() {
  // Counts one implicit use, to be ended by InternalDisconnect. Connect may change the count on
  // its way, so it is set back to the saved value: with one use running, the second makes it 2 and
  // it stays 2. A failure that leaves the connection closed takes this use off again.
  ++FConnectCount;
  const Integer savedCount = FConnectCount;
  const bool savedPrompt = GetLoginPrompt();
  // The prompt is held back for this connect unless FShouldShowPrompt is set, so that implicit
  // reconnects do not ask for the login each time.
  SetLoginPrompt(savedPrompt && FShouldShowPrompt);
  auto restore = Finally([&] { SetLoginPrompt(savedPrompt); });
  try {
    Connect();
    FConnectCount = savedCount;
  } catch (const EFailOver&) {
    FConnectCount = savedCount;
  } catch (...) {
    FConnectCount = GetConnected() ? savedCount : savedCount - 1;
    FShouldShowPrompt = !GetConnected();
    throw;
  }
  FShouldShowPrompt = !GetConnected();
}

void TCustomKyConnection::InternalDisconnect() {
  if (FConnectCount > 0) --FConnectCount;
  // The last use closes the connection, but only in disconnected mode and with no transaction
  // open, since closing would end it. With two uses, the first call goes from 2 to 1 and keeps it
  // open; the second reaches 0.
  if (FConnectCount == 0 && FOptions->GetDisconnectedMode() && !GetInTransaction()) Disconnect();
  // This must follow Disconnect, which sets the flag to true: the login was already given, so the
  // next implicit connect should not prompt.
  FShouldShowPrompt = false;
}

void TCustomKyConnection::Loaded() {
  TComponent::Loaded();
  const bool streamed = FStreamedConnected;
  // The flag stays up during the connect below, because NeedPrompt and ConnectThroughDialog test
  // it, and is cleared on every way out.
  auto clear = Finally([this] { FStreamedConnected = false; });
  if (!streamed || !(FOptions->GetKeepDesignConnected() || GetComponentState().Contains(csDesigning))) return;
  try {
    SetConnected(true);
  } catch (...) {
    // In the designer a failed connect is only reported, so that the form can still be opened; at
    // run time it is raised.
    if (!GetComponentState().Contains(csDesigning)) throw;
    HandleException(this, std::current_exception());
  }
}

void TCustomKyConnection::RegisterClient(TObject* client, TConnectChangeEvent event) {
  TCustomConnection::RegisterClient(client, event);
  auto* sql = dynamic_cast<TCustomKySQL*>(client);
  // A command is listed once even if it registers repeatedly, and one already being destroyed is
  // not added, as its pointer would soon dangle.
  if (sql && !sql->GetComponentState().Contains(csDestroying) && std::find(FSQLs.begin(), FSQLs.end(), sql) == FSQLs.end())
    FSQLs.push_back(sql);
}

void TCustomKyConnection::UnRegisterClient(TObject* client) {
  TCustomConnection::UnRegisterClient(client);
  std::erase_if(FSQLs, [client](TCustomKySQL* sql) { return static_cast<TObject*>(sql) == client; });
}

void TCustomKyConnection::Notification(TComponent* component, TOperation operation) {
  TCustomConnection::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == FDefaultTransaction) SetDefaultTransaction(nullptr);
  if (component == FConnectDialog) FConnectDialog = nullptr;
  // The removal notice also comes when a component merely leaves its owner. It is then still a
  // client, so only one being destroyed is dropped from the list.
  if (component->GetComponentState().Contains(csDestroying)) std::erase(FSQLs, component);
  if (component == FIOHandler) {
    // The handler is being freed: nothing to unregister from any more.
    FIOHandler = nullptr;
    if (!GetComponentState().Contains(csDestroying)) Disconnect();
    if (FIConnection) FIConnection->SetIOHandler(nullptr);
  }
}

// ---- Login ----

void TCustomKyConnection::GetLoginParams(TStrings* list) {
  list->Add(String(SLoginParameterServer) + u"=" + FServer);
  list->Add(String(SLoginParameterUsername) + u"=" + FUsername);
  list->Add(String(SLoginParameterPassword) + u"=" + FPassword);
}

void TCustomKyConnection::SetLoginParams(TStrings* list) {
  // Values are looked up by name, so a handler may reorder the lines; a line it removes reads as
  // an empty value. A changed value disconnects through its setter.
  SetServer(list->GetValues(SLoginParameterServer));
  SetUsername(list->GetValues(SLoginParameterUsername));
  SetPassword(list->GetValues(SLoginParameterPassword));
}

// ---- Connection strings ----

std::unique_ptr<TConnectionStringBuilder> TCustomKyConnection::CreateConnectionStringBuilder() {
  return std::make_unique<TNxConnectionStringBuilder>(
      TGetConnectionStringParamMethod::Bind(this, &TCustomKyConnection::GetConnectionStringParam),
      TSetConnectionStringParamMethod::Bind(this, &TCustomKyConnection::SetConnectionStringParam));
}

// A builder per use: one made while a constructor runs would keep that class's keywords.
String TCustomKyConnection::GetConnectString() { return CreateConnectionStringBuilder()->GetConnectionString(); }

void TCustomKyConnection::SetConnectString(const String& value) {
  CreateConnectionStringBuilder()->SetConnectionString(value);
}

Variant TCustomKyConnection::GetConnectionStringParam(Integer code) {
  switch (code) {
    case cpLoginPrompt: return GetLoginPrompt();
    case cpPooling: return FPooling;
    case cpPoolId: return FPoolingOptions->FPoolId;
    case cpMinPoolSize: return FPoolingOptions->FMinPoolSize;
    case cpMaxPoolSize: return FPoolingOptions->FMaxPoolSize;
    case cpConnectionLifeTime: return FPoolingOptions->FConnectionLifetime;
    case cpValidateConnection: return FPoolingOptions->FValidate;
    default: break;
  }
  // The range tests need the codes of each group to be consecutive, and the default branch stands
  // for the last code of the group. If the settings object is null, its codes fall through to the
  // exception at the end.
  if (FHttpOptions && code >= piUseHttp && code <= piHttpTrustServerCertificate) {
    switch (code) {
      case piUseHttp: return FHttpOptions->Enabled;
      case piHttpUrl: return FHttpOptions->Url;
      case piHttpUsername: return FHttpOptions->Username;
      case piHttpPassword: return FHttpOptions->Password;
      default: return FHttpOptions->TrustServerCertificate;
    }
  }
  if (FProxyOptions && code >= piProxyHostname && code <= piProxyResolveDNS) {
    switch (code) {
      case piProxyHostname: return FProxyOptions->Hostname;
      case piProxyPort: return FProxyOptions->Port;
      case piProxyUsername: return FProxyOptions->Username;
      case piProxyPassword: return FProxyOptions->Password;
      case piProxySocksVersion: return static_cast<Integer>(FProxyOptions->SocksVersion);
      default: return FProxyOptions->ResolveDNS;
    }
  }
  if (FSSLOptions && code >= piSSLCA && code <= piSSLCipher) {
    switch (code) {
      case piSSLCA: return FSSLOptions->GetCACert();
      case piSSLCert: return FSSLOptions->GetCert();
      case piSSLKey: return FSSLOptions->GetKey();
      default: return FSSLOptions->GetCipherList();
    }
  }
  throw Exception(SConnectionParameterUnknown);
}

void TCustomKyConnection::SetConnectionStringParam(Integer code, const Variant& value) {
  switch (code) {
    case cpLoginPrompt: SetLoginPrompt(value.AsBoolean()); return;
    // This goes through the setter, which closes and drops the inner connection on a change. The
    // pool figures below are written straight to their fields.
    case cpPooling: SetPooling(value.AsBoolean()); return;
    case cpPoolId: FPoolingOptions->FPoolId = value.AsInteger(); return;
    case cpMinPoolSize: FPoolingOptions->FMinPoolSize = value.AsInteger(); return;
    case cpMaxPoolSize: FPoolingOptions->FMaxPoolSize = value.AsInteger(); return;
    case cpConnectionLifeTime: FPoolingOptions->FConnectionLifetime = value.AsInteger(); return;
    case cpValidateConnection: FPoolingOptions->FValidate = value.AsBoolean(); return;
    default: break;
  }
  if (FHttpOptions && code >= piUseHttp && code <= piHttpTrustServerCertificate) {
    switch (code) {
      case piUseHttp: FHttpOptions->Enabled = value.AsBoolean(); return;
      case piHttpUrl: FHttpOptions->Url = value.AsString(); return;
      case piHttpUsername: FHttpOptions->Username = value.AsString(); return;
      case piHttpPassword: FHttpOptions->Password = value.AsString(); return;
      default: FHttpOptions->TrustServerCertificate = value.AsBoolean(); return;
    }
  }
  if (FProxyOptions && code >= piProxyHostname && code <= piProxyResolveDNS) {
    switch (code) {
      case piProxyHostname: FProxyOptions->Hostname = value.AsString(); return;
      case piProxyPort: FProxyOptions->Port = value.AsInteger(); return;
      case piProxyUsername: FProxyOptions->Username = value.AsString(); return;
      case piProxyPassword: FProxyOptions->Password = value.AsString(); return;
      case piProxySocksVersion:
        FProxyOptions->SocksVersion = static_cast<TNxSocksVersion>(static_cast<Byte>(value.AsInteger()));
        return;
      default: FProxyOptions->ResolveDNS = value.AsBoolean(); return;
    }
  }
  if (FSSLOptions && code >= piSSLCA && code <= piSSLCipher) {
    switch (code) {
      case piSSLCA: FSSLOptions->SetCACert(value.AsString()); return;
      case piSSLCert: FSSLOptions->SetCert(value.AsString()); return;
      case piSSLKey: FSSLOptions->SetKey(value.AsString()); return;
      default: FSSLOptions->SetCipherList(value.AsString()); return;
    }
  }
  throw Exception(SConnectionParameterUnknown);
}

// ---- Assigning ----

void TCustomKyConnection::AssignTo(TPersistent* dest) {
  auto* d = dynamic_cast<TCustomKyConnection*>(dest);
  if (!d) return TCustomConnection::AssignTo(dest);
  d->SetUsername(FUsername);
  d->SetPassword(FPassword);
  d->SetServer(FServer);
  d->SetLoginPrompt(GetLoginPrompt());
  d->FPoolingOptions->Assign(FPoolingOptions);
  d->SetPooling(FPooling);
  // The setter also points the shared dialog at the target; ConnectThroughDialog turns it back
  // when the source next needs it.
  d->SetConnectDialog(FConnectDialog);
  d->FOnError = FOnError;
  d->SetConvertEOL(FConvertEOL);
  d->FOptions->Assign(FOptions);
  d->SetAutoCommit(FAutoCommit);
  d->FDataTypeMap->Assign(FDataTypeMap);
  d->SetAfterConnect(GetAfterConnect());
  d->SetBeforeConnect(GetBeforeConnect());
  d->SetAfterDisconnect(GetAfterDisconnect());
  d->SetBeforeDisconnect(GetBeforeDisconnect());
  d->FOnLogin = FOnLogin;
  d->SetIOHandler(FIOHandler);
  // Each group is copied only if both sides have it. The public setters would raise an exception
  // when one side is missing.
  if (d->FSSLOptions && FSSLOptions) d->FSSLOptions->Assign(FSSLOptions);
  if (d->FHttpOptions && FHttpOptions) d->FHttpOptions->Assign(FHttpOptions);
  if (d->FProxyOptions && FProxyOptions) d->FProxyOptions->Assign(FProxyOptions);
}

void TCustomKyConnection::AssignConnectOptions(TCustomKyConnection* source) {
  SetUsername(source->FUsername);
  SetPassword(source->FPassword);
  SetServer(source->FServer);
}

void TCustomKyConnection::AssignConnect(TCustomKyConnection* source) {
  if (source == this) return;
  Disconnect();
  // A connection from a pool goes back to it on closing, so it cannot be shared. The test follows
  // Disconnect: this connection is closed even when the exception is raised.
  if (FPooling || (source && source->FPooling)) throw Exception(SCannotPerformIfPooling);
  if (!source) {
    if (FIConnection) FIConnection->AssignConnect(nullptr);
    return;
  }
  AssignConnectOptions(source);
  // The inner connection is made or freed so that it exists here exactly when the source has one;
  // only then is there a session to take over.
  if (source->FIConnection && !FIConnection) CreateIConnection();
  if (!source->FIConnection && FIConnection) FreeIConnection();
  if (source->FIConnection && FIConnection) {
    FDataTypeMap->Assign(source->FDataTypeMap);
    FIConnection->AssignConnect(source->FIConnection);
    // The session taken over may already be inside a transaction, so the default transaction is
    // prepared to match it.
    if (FIConnection->GetInternalTransaction()->GetInTransaction()) GetDefaultTransaction()->PrepareTransaction(false);
  }
}

// ---- Form files ----

// Older forms held the password in plain text ("Password") or obfuscated ("EncryptedPassword",
// which despite its name is no encryption: anyone can turn it back). Both are read; nothing is
// written, so a password never reaches a form file.
void TCustomKyConnection::DefineProperties(TFiler* filer) {
  TCustomConnection::DefineProperties(filer);
  filer->DefineProperty(u"Password", TReaderProc::Bind(this, &TCustomKyConnection::ReadPassword), {}, false);
  filer->DefineProperty(u"EncryptedPassword", TReaderProc::Bind(this, &TCustomKyConnection::ReadObfuscatedPassword),
                        {}, false);
}

// Going through the setter means that a changed password also disconnects, as in code.
void TCustomKyConnection::ReadPassword(TReader* reader) { SetPassword(reader->ReadString()); }

void TCustomKyConnection::ReadObfuscatedPassword(TReader* reader) {
  SetPassword(DeobfuscateFromHex(reader->ReadString()));
}

// Hexadecimal pairs, either case (decoding stops at the first pair that is none, an odd last
// character is ignored), bytes complemented by DeobfuscateBytes, read as UTF-16 little-endian
// text (an odd last byte is ignored).
String TCustomKyConnection::DeobfuscateFromHex(const String& text) {
  // Example: "BEFF" gives the bytes BE FF, complemented 41 00, which is the character 0041, "A".
  // "BEF" gives the single byte BE, too few for a character, so the result is empty, as it is for
  // empty text.
  TBytes bytes(text.size() / 2);
  const Integer count = HexToBinW(reinterpret_cast<const WideChar*>(text.c_str()), bytes.data(),
                                  static_cast<Integer>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(count));
  bytes = DeobfuscateBytes(bytes);
  String password;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    password.push_back(static_cast<Char>(bytes[i] | (bytes[i + 1] << 8)));
  return password;
}

TBytes TCustomKyConnection::DeobfuscateBytes(const TBytes& value) {
  TBytes result(value);
  // The complement is its own inverse, so the same step works in both directions: BE becomes 41
  // and 41 becomes BE. The cast is needed because ~ works on an int.
  for (Byte& b : result) b = static_cast<Byte>(~b);
  return result;
}

const TKySQLMonitorClass* TCustomKyConnection::SQLMonitorClass() {
  return TKySQLMonitorHooks<TCustomKySQLMonitor>::Class();
}
