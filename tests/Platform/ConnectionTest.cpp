/*
 * Checks a connection component: the order of its steps and events, how it tells its clients, and
 * how connection and clients survive each other's freeing. A logging connection, a callback client
 * and a dataset client write to one shared log, so the order between them can be compared as a
 * single list. Later tests cover a Connected value that arrives while a form is loading, first by
 * calling the loading steps directly and at the end by reading a real form from text. Logs and
 * clients are generally declared before the connection, because destroying an open connection
 * still logs and still tells its clients.
 */
#include "PlConnection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ArrayDataSet.h"
#include "ExceptionText.h"
#include "FormText.h"
#include "PlFilers.h"
#include "PlFormText.h"
#include "PlTypInfo.h"

namespace {

using TLog = std::vector<std::string>;

// A connection that logs its steps and events; RefuseLogin and FailConnect make a step raise.
class TLogConnection : public TCustomConnection {
  PL_CLASS(TLogConnection, TCustomConnection)
public:
  // Keeps a reference to the log, which must outlive the connection: the destructor can add
  // entries through Close.
  explicit TLogConnection(TComponent* owner, TLog& log) : TCustomConnection(owner), FLog(log) {
    SetBeforeConnect(TNotifyEvent::Bind(this, &TLogConnection::OnBeforeConnect));
    SetAfterConnect(TNotifyEvent::Bind(this, &TLogConnection::OnAfterConnect));
    SetBeforeDisconnect(TNotifyEvent::Bind(this, &TLogConnection::OnBeforeDisconnect));
    SetAfterDisconnect(TNotifyEvent::Bind(this, &TLogConnection::OnAfterDisconnect));
  }
  // Closes here and not in the base class, because once this destructor ends the overrides of
  // GetConnected and DoDisconnect can no longer be reached.
  ~TLogConnection() override {
    Destroying();
    Close();
  }

  bool GetConnected() override { return FConnected; }
  // As the form-file reader does around reading the component.
  void BeginLoading() { IncludeComponentState(csLoading); }
  // Calls the protected Loaded, which ends csLoading and carries out a connect that was asked for
  // in the meantime.
  void EndLoading() { Loaded(); }
  bool RefuseLogin = false;
  bool FailConnect = false;

protected:
  // Logs before raising, so a refused login still shows that the step was reached.
  void DoLogin() override {
    FLog.push_back("login");
    if (RefuseLogin) DatabaseError("Login refused");
  }
  void DoConnect() override {
    FLog.push_back("connect");
    if (FailConnect) DatabaseError("Server not reachable");
    // Set after the possible failure, so a connect that raises leaves the connection closed.
    FConnected = true;
  }
  void DoDisconnect() override {
    FLog.push_back("disconnect");
    FConnected = false;
  }

private:
  void OnBeforeConnect(TObject*) { FLog.push_back("before connect"); }
  void OnAfterConnect(TObject*) { FLog.push_back("after connect"); }
  void OnBeforeDisconnect(TObject*) { FLog.push_back("before disconnect"); }
  void OnAfterDisconnect(TObject*) { FLog.push_back("after disconnect"); }
  TLog& FLog;
  bool FConnected = false;
};

// A client that is no dataset: it only hears through its callback.
class TLogClient : public TObject {
  PL_CLASS(TLogClient, TObject)
public:
  TLogClient(const std::string& name, TLog& log) : FName(name), FLog(log) {}
  // The event is bound to this object, which must therefore live as long as it is registered.
  TConnectChangeEvent Event() { return TConnectChangeEvent::Bind(this, &TLogClient::ConnectChange); }

private:
  void ConnectChange(TObject*, bool connecting) { FLog.push_back(FName + (connecting ? " connecting" : " disconnecting")); }
  std::string FName;
  TLog& FLog;
};

// A dataset client that logs the connect data events and forgets its connection when that is
// freed, as the datasets of a connection do.
class TClientDataSet : public TArrayDataSet {
  PL_CLASS(TClientDataSet, TArrayDataSet)
public:
  TClientDataSet(TComponent* owner, TLog& log) : TArrayDataSet(owner), FLog(log) {}
  // Unregisters while the object is still a complete TClientDataSet. If the connection was freed
  // first, FConnection is already null and nothing happens.
  ~TClientDataSet() override { SetConnection(nullptr); }

  TCustomConnection* GetConnection() const { return FConnection; }
  // Leaves the old connection before joining the new one, so the dataset is registered with one at
  // a time. Null just leaves.
  void SetConnection(TCustomConnection* value) {
    if (FConnection) FConnection->UnRegisterClient(this);
    FConnection = value;
    if (FConnection) FConnection->RegisterClient(this);
  }

protected:
  void DataEvent(TDataEvent event, NativeInt info) override {
    // For this event a nonzero info means connecting and zero means disconnecting.
    if (event == deConnectChange) FLog.push_back(info ? "dataset connecting" : "dataset disconnecting");
    TArrayDataSet::DataEvent(event, info);
  }
  void Notification(TComponent* component, TOperation operation) override {
    TArrayDataSet::Notification(component, operation);
    // The connection is going away, so the pointer is dropped without unregistering. Otherwise the
    // destructor would call into a freed object.
    if (operation == opRemove && component == FConnection) FConnection = nullptr;
  }

private:
  TCustomConnection* FConnection = nullptr;
  TLog& FLog;
};

TEST(Connection, ConnectAndDisconnectRunTheirStepsInOrder) {
  TLog log;
  TLogClient client("client", log);
  TClientDataSet dataSet(nullptr, log);
  TLogConnection connection(nullptr, log);
  // Clients are told in the order they registered, so "client" comes before "dataset" in both
  // lists below.
  connection.RegisterClient(&client, client.Event());
  dataSet.SetConnection(&connection);

  connection.Open();
  EXPECT_TRUE(connection.GetConnected());
  // On opening, the clients hear of it after the connect step, when the connection is usable.
  EXPECT_EQ(log, (TLog{"before connect", "connect", "client connecting", "dataset connecting", "after connect"}));

  log.clear();
  connection.SetConnected(true);
  EXPECT_TRUE(log.empty()) << "connecting a connected connection does nothing";

  connection.Close();
  EXPECT_FALSE(connection.GetConnected());
  // On closing, they hear of it before the disconnect step, while the connection is still open.
  EXPECT_EQ(log, (TLog{"before disconnect", "client disconnecting", "dataset disconnecting", "disconnect",
                       "after disconnect"}));

  log.clear();
  connection.Close();
  EXPECT_TRUE(log.empty()) << "disconnecting a closed connection does nothing";
}

TEST(Connection, LoginStepRunsOnlyWithLoginPromptOutsideTheDesigner) {
  struct Case {
    const char* name;
    bool loginPrompt;
    bool designing;
    bool refuse;
    bool failConnect;
    TLog expected;
    bool connected;
  };
  // The four flags are loginPrompt, designing, refuse and failConnect. The "designing" row has a
  // login prompt too, yet no "login" entry, since design mode skips that step.
  const std::vector<Case> cases = {
      {"prompt", true, false, false, false, {"before connect", "login", "connect", "client connecting", "after connect"}, true},
      {"no prompt", false, false, false, false, {"before connect", "connect", "client connecting", "after connect"}, true},
      {"designing", true, true, false, false, {"before connect", "connect", "client connecting", "after connect"}, true},
      {"login refused", true, false, true, false, {"before connect", "login"}, false},
      {"connect fails", false, false, false, true, {"before connect", "connect"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLog log;
    TLogClient client("client", log);  // outlives the connection, which disconnects when freed
    TLogConnection connection(nullptr, log);
    connection.RegisterClient(&client, client.Event());
    connection.SetLoginPrompt(c.loginPrompt);
    connection.SetDesigning(c.designing);
    connection.RefuseLogin = c.refuse;
    connection.FailConnect = c.failConnect;
    if (c.connected) {
      connection.Open();
    } else {
      EXPECT_THROW(connection.Open(), EDatabaseError);
    }
    // Compared while the connection still exists; its destructor adds closing entries for the
    // cases that connected.
    EXPECT_EQ(log, c.expected) << "a refused login or a failed connect tells no client and fires no AfterConnect";
    EXPECT_EQ(connection.GetConnected(), c.connected);
  }
}

TEST(Connection, DataSetListFollowsRegistrationAndFreeing) {
  TLog log;
  // Held by pointer so that the test can free it before the second dataset.
  auto connection = std::make_unique<TLogConnection>(nullptr, log);
  auto* first = new TClientDataSet(nullptr, log);
  auto* second = new TClientDataSet(nullptr, log);
  TLogClient client("client", log);
  first->SetConnection(connection.get());
  connection->RegisterClient(&client, client.Event());
  second->SetConnection(connection.get());
  connection->RegisterClient(first);  // a second registration replaces, it does not add
  ASSERT_EQ(connection->GetDataSetCount(), 2);
  EXPECT_EQ(connection->GetDataSets(0), first);
  // The callback client registered between the two datasets is not counted, so the third client
  // registered is dataset 1.
  EXPECT_EQ(connection->GetDataSets(1), second);
  EXPECT_EQ(MessageOf([&] { connection->GetDataSets(2); }), "List index out of bounds (2)");

  // Its destructor unregisters it, and second moves from index 1 to 0.
  delete first;
  ASSERT_EQ(connection->GetDataSetCount(), 1);
  EXPECT_EQ(connection->GetDataSets(0), second);

  // The connection freed first: the dataset hears of it and holds no dangling pointer.
  connection.reset();
  EXPECT_EQ(second->GetConnection(), nullptr);
  delete second;
}

TEST(Connection, ClientFreedWithoutUnregisteringIsDropped) {
  TLog log;
  TLogConnection connection(nullptr, log);
  // A plain TArrayDataSet knows nothing of the connection and never unregisters.
  auto* dataSet = new TArrayDataSet(nullptr);
  // No callback is passed: a dataset is told through its data event instead.
  connection.RegisterClient(dataSet);
  ASSERT_EQ(connection.GetDataSetCount(), 1);
  delete dataSet;
  EXPECT_EQ(connection.GetDataSetCount(), 0);
  connection.Open();  // would reach the freed dataset otherwise
  EXPECT_TRUE(connection.GetConnected());

  // A dataset on its way out (registering from its destructor) is not taken in.
  auto* dying = new TArrayDataSet(nullptr);
  // Marks the dataset as being destroyed without freeing it yet, the state a destructor would be
  // in.
  dying->Destroying();
  connection.RegisterClient(dying);
  EXPECT_EQ(connection.GetDataSetCount(), 0);
  delete dying;
}

TEST(Connection, OwnerFreesConnectionAndDataSetsInEitherOrder) {
  for (const bool connectionFirst : {true, false}) {
    SCOPED_TRACE(connectionFirst ? "connection created first" : "datasets created first");
    // Declared before the owner, so the entries written while the owner frees its components still
    // have a place to go.
    TLog log;
    auto owner = std::make_unique<TComponent>(nullptr);
    TLogConnection* connection = nullptr;
    // An owner frees its last component first. Created first, the connection goes last, after both
    // datasets have unregistered; created last, it goes first and the datasets must drop their
    // pointers.
    if (connectionFirst) connection = new TLogConnection(owner.get(), log);
    auto* a = new TClientDataSet(owner.get(), log);
    auto* b = new TClientDataSet(owner.get(), log);
    if (!connectionFirst) connection = new TLogConnection(owner.get(), log);
    a->SetConnection(connection);
    b->SetConnection(connection);
    connection->Open();
    owner.reset();  // ASan reports any use of a freed client or connection
    // Holds in both orders: the connection closes itself when freed, and the datasets add nothing
    // after that.
    EXPECT_EQ(log.back(), "after disconnect");
  }
}

TEST(Connection, DataSetChangingOwnerStaysRegistered) {
  TLog log;
  TComponent oldOwner(nullptr);
  TComponent newOwner(nullptr);
  // Owned, but also a local variable. It is destroyed before oldOwner, being declared later, and
  // so leaves the list before the owner would try to free it.
  TLogConnection connection(&oldOwner, log);
  auto* dataSet = new TClientDataSet(&oldOwner, log);
  dataSet->SetConnection(&connection);
  // The dataset leaves oldOwner while it lives on, so leaving an owner must not be taken for being
  // freed.
  newOwner.InsertComponent(dataSet);
  EXPECT_EQ(connection.GetDataSetCount(), 1);
  connection.Open();
  // Entries 0 and 1 are "before connect" and "connect".
  EXPECT_EQ(log[2], "dataset connecting");
  delete dataSet;
  EXPECT_EQ(connection.GetDataSetCount(), 0);
}

TEST(Connection, ClientUnregisteredByAnotherDuringNoticeIsSkipped) {
  TLog log;
  TLogClient late("late", log);
  // The first client's callback unregisters the second one.
  struct TRemover : TObject {
    TCustomConnection* Connection;
    TObject* Victim;
    // Called again when the connection closes in its destructor. Victim is no longer registered
    // then, so unregistering a second time must do no harm.
    void ConnectChange(TObject*, bool) { Connection->UnRegisterClient(Victim); }
  } remover;
  TLogConnection connection(nullptr, log);
  remover.Connection = &connection;
  remover.Victim = &late;
  // Registered first so that it runs before late gets its turn.
  connection.RegisterClient(&remover, TConnectChangeEvent::Bind(&remover, &TRemover::ConnectChange));
  connection.RegisterClient(&late, late.Event());
  connection.Open();
  // No "late connecting": the list of clients is checked again during the notice, not just at its
  // start.
  EXPECT_EQ(log, (TLog{"before connect", "connect", "after connect"}));
}

TEST(Connection, StreamedConnectedConnectsOnlyWhenLoaded) {
  TLog log;
  TLogConnection connection(nullptr, log);
  connection.BeginLoading();
  // While csLoading is set the value is remembered and no step runs.
  connection.SetConnected(true);
  EXPECT_FALSE(connection.GetConnected());
  EXPECT_TRUE(log.empty());
  connection.EndLoading();
  EXPECT_TRUE(connection.GetConnected());
  EXPECT_EQ(log, (TLog{"before connect", "connect", "after connect"}));

  // Loading again with Connected = false leaves it as it is.
  log.clear();
  // Shares the log with the first connection, which stays open and silent during this part.
  TLogConnection closed(nullptr, log);
  closed.BeginLoading();
  closed.SetConnected(false);
  closed.EndLoading();
  EXPECT_FALSE(closed.GetConnected());
  EXPECT_TRUE(log.empty());
}

TEST(Connection, PublishedConnectedIsOnlyRememberedWhileReading) {
  std::vector<std::string> names;
  // Inherited properties come first, then those of TCustomConnection.
  for (const TPropInfo* p : GetPropList(TCustomConnection::ClassInfo())) names.push_back(p->Name().ToUtf8());
  EXPECT_EQ(names, (std::vector<std::string>{"Name", "Tag", "Connected", "LoginPrompt", "AfterConnect", "BeforeConnect",
                                             "AfterDisconnect", "BeforeDisconnect", "OnLogin"}));

  // What the form-file reader does with the property: set it by name, then Loaded.
  TLog log;
  TLogConnection connection(nullptr, log);
  const TPropInfo* connected = &FindPropInfo(&connection, "Connected");
  EXPECT_EQ(connected->Default(), 0) << "a closed connection writes no Connected";
  connection.BeginLoading();
  // Sets the property by its type information; the ordinal 1 stands for True.
  SetOrdProp(&connection, *connected, 1);
  // Reading gives the actual state, not the remembered request, so it is still 0.
  EXPECT_EQ(GetOrdProp(&connection, *connected), 0);
  EXPECT_TRUE(log.empty());
  connection.EndLoading();
  EXPECT_EQ(GetOrdProp(&connection, *connected), 1);
  EXPECT_EQ(log, (TLog{"before connect", "connect", "after connect"}));
}

// Global because the handler below is a plain function with no object to hold its results.
std::vector<std::string> HandledErrors;
// Rethrows the exception being handled to get at its message, so it must be called from within a
// catch block; with no exception active, throw ends the program.
void RecordHandledError(TObject*) {
  try {
    throw;
  } catch (const Exception& e) {
    HandledErrors.push_back(e.GetMessage().ToUtf8());
  }
}

TEST(Connection, StreamedConnectFailureRaisesAtRunTimeAndIsShownWhileDesigning) {
  TLog log;
  TLogConnection running(nullptr, log);
  running.FailConnect = true;
  running.BeginLoading();
  running.SetConnected(true);
  // At run time the failure leaves Loaded as an exception and reaches the caller.
  EXPECT_EQ(MessageOf([&] { running.EndLoading(); }), "Server not reachable");
  EXPECT_FALSE(running.GetConnected());

  HandledErrors.clear();
  // Installs a handler for the whole program. It is reset below, before the checks, so that later
  // tests do not run with it.
  ApplicationHandleException = TNotifyEvent::Function(&RecordHandledError);
  TLogConnection designed(nullptr, log);
  designed.SetDesigning(true);
  designed.FailConnect = true;
  designed.BeginLoading();
  designed.SetConnected(true);
  // In design mode the same failure goes to the handler instead, so loading can go on.
  EXPECT_NO_THROW(designed.EndLoading());
  ApplicationHandleException = TNotifyEvent();
  EXPECT_EQ(HandledErrors, (std::vector<std::string>{"Server not reachable"}));
  EXPECT_FALSE(designed.GetConnected());
}

// Components of a form: a connection and a client that names it, logging to FormLog.
TLog FormLog;

class TFormConnection : public TCustomConnection {
  PL_CLASS(TFormConnection, TCustomConnection)
public:
  using TCustomConnection::TCustomConnection;
  // Closes before the overrides of this class are gone, as TLogConnection does.
  ~TFormConnection() override {
    Destroying();
    Close();
  }
  bool GetConnected() override { return FConnected; }

protected:
  void DoConnect() override {
    // The clients of the form are no datasets, so GetDataSetCount gives 0 for them and
    // FClientsSeen supplies the number. The ", loading" suffix would show a connect that came too
    // early.
    FormLog.push_back("connect, clients " + std::to_string(GetDataSetCount() + FClientsSeen) +
                      (GetComponentState().Contains(csLoading) ? ", loading" : ""));
    FConnected = true;
  }
  void DoDisconnect() override { FConnected = false; }
  void Loaded() override {
    // Logged before the base method, because that is where the connect takes place.
    FormLog.push_back("loaded " + GetName().ToUtf8());
    TCustomConnection::Loaded();
  }

public:
  Integer FClientsSeen = 0;

private:
  bool FConnected = false;
};

class TFormClient : public TComponent {
  PL_CLASS(TFormClient, TComponent)
  PL_PUBLISHED(TFormClient)
public:
  using TComponent::TComponent;
  ~TFormClient() override { SetConnection(nullptr); }
  TFormConnection* GetConnection() const { return FConnection; }
  // Keeps the registration and the counter of the connection in step: both are undone on the old
  // connection and then done on the new one.
  void SetConnection(TFormConnection* value) {
    if (FConnection) {
      FConnection->UnRegisterClient(this);
      --FConnection->FClientsSeen;
    }
    FConnection = value;
    if (FConnection) {
      FConnection->RegisterClient(this, TConnectChangeEvent::Bind(this, &TFormClient::ConnectChange));
      ++FConnection->FClientsSeen;
    }
  }

protected:
  void Loaded() override {
    FormLog.push_back("loaded " + GetName().ToUtf8());
    TComponent::Loaded();
  }
  void Notification(TComponent* component, TOperation operation) override {
    TComponent::Notification(component, operation);
    // Skips the setter, so neither the client list nor the counter of the connection being freed
    // is touched.
    if (operation == opRemove && component == FConnection) FConnection = nullptr;
  }

private:
  void ConnectChange(TObject*, bool connecting) { FormLog.push_back(connecting ? "client told" : "client told closing"); }
  TFormConnection* FConnection = nullptr;
};

void TFormClient::DeclarePublished(TPublishedOf<TFormClient>& p) {
  // Publishes the reference under this name, so the reader can set it from a line such as
  // "Connection = Connection1" and the writer can save it.
  p.Prop(u"Connection", &TFormClient::GetConnection, &TFormClient::SetConnection);
}

// Converts the form text to the binary format and reads the components from that. The caller owns
// the root, which owns the rest.
std::unique_ptr<TComponent> LoadForm(const std::string& text) {
  TBytesStream textStream(TBytes(text.begin(), text.end()));
  TMemoryStream binary;
  ObjectTextToBinary(&textStream, &binary);
  // Writing left the position at the end; without going back the reader would find no data.
  binary.SetPosition(0);
  return std::unique_ptr<TComponent>(ReadComponentFromStream(&binary, nullptr));
}

TEST(Connection, FormConnectsAfterTheWholeFormIsLoaded) {
  // The reader finds classes by the names in the text, so they must be registered before LoadForm.
  // The loop at the end takes them out again for the tests that follow.
  for (const TMetaClass* c : {&TFormConnection::ClassInfo(), &TFormClient::ClassInfo(), &TFormRoot::ClassInfo()})
    RegisterClass(*c);
  FormLog.clear();
  // The client comes after the connection in the form and names it.
  auto root = LoadForm(
      "object Root1: TFormRoot\r\n"
      "  object Connection1: TFormConnection\r\n    Connected = True\r\n  end\r\n"
      "  object Client1: TFormClient\r\n    Connection = Connection1\r\n  end\r\n"
      "end\r\n");
  // The count of 1 shows that Client1 had set its reference before the connect ran, although it
  // follows the connection in the text. Connection1 is loaded first, so the client is told before
  // its own Loaded.
  EXPECT_EQ(FormLog, (TLog{"loaded Connection1", "connect, clients 1", "client told", "loaded Client1"}))
      << "the connect waits for Loaded, when the later client has its reference";
  auto* connection = static_cast<TFormConnection*>(root->FindComponent(u"Connection1"));
  // Stops the test here on null, since the pointer is used below.
  ASSERT_NE(connection, nullptr);
  EXPECT_TRUE(connection->GetConnected());

  // Written back: Connected = True while connected, nothing once closed.
  EXPECT_NE(SaveForm(root.get()).find("Connected = True"), std::string::npos);
  connection->Close();
  // Searching for "Connected" does not hit the names Connection1 or TFormConnection, which differ
  // after "Connect".
  EXPECT_EQ(SaveForm(root.get()).find("Connected"), std::string::npos);
  root.reset();
  for (const TMetaClass* c : {&TFormConnection::ClassInfo(), &TFormClient::ClassInfo(), &TFormRoot::ClassInfo()})
    UnRegisterClass(*c);
}

}  // namespace
