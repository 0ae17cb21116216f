// The connection base of the dataset layer: a component that connects to a database and keeps
// the list of the clients (datasets and other objects) that use it.
//
// Connecting (Connected := true, Open) runs, in this order: BeforeConnect, the login step
// (DoLogin, only while LoginPrompt is on and the component is not being designed), DoConnect,
// the clients' connect notices (SendConnectEvent(true)), AfterConnect. Disconnecting runs
// BeforeDisconnect, SendConnectEvent(false), DoDisconnect, AfterDisconnect. Setting the value the
// connection already has does nothing. An exception of a step ends the sequence there.
//
// Clients register with RegisterClient, optionally with a callback that SendConnectEvent calls;
// datasets are listed in DataSets as well and receive the data event deConnectChange (its info
// is 1 when connecting). A client that is a component is linked to the connection by free
// notification both ways: a client freed without unregistering leaves the lists, and a client
// hears of the connection going through its own Notification. The lists keep registration order.
// Between components of one owner the owner's notices do this instead; a client that leaves the
// connection's owner for another stays registered but unlinked, and unregisters itself before
// either is freed (as the datasets of a connection do in their destructors).
//
// While the component is read from a form file, Connected only remembers the value
// (StreamedConnected); Loaded connects then. A failure of that connect propagates, except while
// designing, where it goes to HandleException and loading goes on.
//
// Destruction: the C++ destructor cannot reach a descendant's DoDisconnect; a descendant that
// connects calls Destroying() and Close() in its own destructor.
#pragma once

#include <vector>

#include "PlComponent.h"
#include "PlDelegate.h"
#include "PlTypInfo.h"

class TDataSet;

using TConnectChangeEvent = TDelegate<void(TObject* Sender, bool Connecting)>;
using TLoginEvent = TDelegate<void(TObject* Sender, const String& Username, const String& Password)>;

// Published: Connected and LoginPrompt (both default false), the four connect events and OnLogin.
class TCustomConnection : public TComponent {
  PL_CLASS(TCustomConnection, TComponent)
  PL_PUBLISHED(TCustomConnection)
public:
  explicit TCustomConnection(TComponent* owner);
  ~TCustomConnection() override;

  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }
  // False here; descendants report their link's state.
  virtual bool GetConnected();
  // The connect and disconnect sequences (see the unit comment); while reading, only remembered.
  virtual void SetConnected(bool value);

  // Registers `client`, or replaces its callback when it is registered already. A component that
  // is being destroyed is not registered.
  virtual void RegisterClient(TObject* client, TConnectChangeEvent event = {});
  // Nothing for a client that is not registered.
  virtual void UnRegisterClient(TObject* client);

  // The registered datasets, in registration order; GetDataSets raises EListError for a bad index.
  Integer GetDataSetCount() const { return static_cast<Integer>(FDataSets.size()); }
  TDataSet* GetDataSets(Integer index) const;

  bool GetLoginPrompt() const { return FLoginPrompt; }
  void SetLoginPrompt(bool value) { FLoginPrompt = value; }

  TNotifyEvent GetAfterConnect() const { return FAfterConnect; }
  void SetAfterConnect(TNotifyEvent e) { FAfterConnect = e; }
  TNotifyEvent GetBeforeConnect() const { return FBeforeConnect; }
  void SetBeforeConnect(TNotifyEvent e) { FBeforeConnect = e; }
  TNotifyEvent GetAfterDisconnect() const { return FAfterDisconnect; }
  void SetAfterDisconnect(TNotifyEvent e) { FAfterDisconnect = e; }
  TNotifyEvent GetBeforeDisconnect() const { return FBeforeDisconnect; }
  void SetBeforeDisconnect(TNotifyEvent e) { FBeforeDisconnect = e; }
  // Kept for descendants whose login step reports the user name and password.
  TLoginEvent GetOnLogin() const { return FOnLogin; }
  void SetOnLogin(TLoginEvent e) { FOnLogin = e; }

protected:
  // The work of connecting and disconnecting; nothing here.
  virtual void DoConnect() {}
  virtual void DoDisconnect() {}
  // The login step of the connect sequence; nothing here. A descendant asks for the login
  // (OnLogin, a dialog) and raises to refuse the connect.
  virtual void DoLogin() {}
  // Calls every client's callback, in registration order, and sends deConnectChange to every
  // registered dataset. A client that unregisters meanwhile is skipped from then on.
  void SendConnectEvent(bool connecting);
  // Connected as read from a form file, applied by Loaded.
  bool GetStreamedConnected() const { return FStreamedConnected; }
  void SetStreamedConnected(bool value) { FStreamedConnected = value; }
  void Loaded() override;
  // A registered client being freed leaves the lists (one that only changes its owner stays).
  void Notification(TComponent* component, TOperation operation) override;

private:
  struct TClient {
    TObject* Client;
    TConnectChangeEvent Event;
  };
  Integer IndexOfClient(const TObject* client) const;
  void RemoveClient(const TObject* client);

  std::vector<TClient> FClients;
  std::vector<TDataSet*> FDataSets;
  bool FLoginPrompt = false;
  bool FStreamedConnected = false;
  TNotifyEvent FAfterConnect, FBeforeConnect, FAfterDisconnect, FBeforeDisconnect;
  TLoginEvent FOnLogin;
};
