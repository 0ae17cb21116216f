/*
 * Runs the connect and disconnect sequences and keeps the client lists they walk. SetConnected
 * calls the event handlers, the overridable DoLogin, DoConnect and DoDisconnect, and
 * SendConnectEvent in a fixed order. FDataSets holds those clients that are datasets, so
 * RegisterClient and RemoveClient keep both lists in step. Loaded replays a Connected value stored
 * during reading, and Notification drops clients that are being destroyed.
 */
#include "PlConnection.h"

#include <algorithm>

#include "PlDataSet.h"
#include "PlExceptions.h"
#include "PlLists.h"

void TCustomConnection::DeclarePublished(TPublishedOf<TCustomConnection>& p) {
  p.Prop(u"Connected", &TCustomConnection::GetConnected, &TCustomConnection::SetConnected).Default(false);
  p.Prop(u"LoginPrompt", &TCustomConnection::GetLoginPrompt, &TCustomConnection::SetLoginPrompt).Default(false);
  p.Prop(u"AfterConnect", &TCustomConnection::GetAfterConnect, &TCustomConnection::SetAfterConnect);
  p.Prop(u"BeforeConnect", &TCustomConnection::GetBeforeConnect, &TCustomConnection::SetBeforeConnect);
  p.Prop(u"AfterDisconnect", &TCustomConnection::GetAfterDisconnect, &TCustomConnection::SetAfterDisconnect);
  p.Prop(u"BeforeDisconnect", &TCustomConnection::GetBeforeDisconnect, &TCustomConnection::SetBeforeDisconnect);
  p.Prop(u"OnLogin", &TCustomConnection::GetOnLogin, &TCustomConnection::SetOnLogin);
}

TCustomConnection::TCustomConnection(TComponent* owner) : TComponent(owner) {}

TCustomConnection::~TCustomConnection() = default;

bool TCustomConnection::GetConnected() { return false; }

void TCustomConnection::SetConnected(bool value) {
  const TComponentState state = GetComponentState();
  if (state.Contains(csReading) || state.Contains(csLoading)) {
    FStreamedConnected = value;
    return;
  }
  // GetConnected is virtual and false here, so without an override each SetConnected(true) runs
  // the whole sequence and SetConnected(false) returns at this line.
  if (value == GetConnected()) return;
  if (value) {
    if (FBeforeConnect) FBeforeConnect(this);
    if (FLoginPrompt && !state.Contains(csDesigning)) DoLogin();
    DoConnect();
    SendConnectEvent(true);
    if (FAfterConnect) FAfterConnect(this);
  } else {
    if (FBeforeDisconnect) FBeforeDisconnect(this);
    // Clients are told before DoDisconnect, so they can react before the link is taken down; when
    // connecting, they are told only after DoConnect has returned.
    SendConnectEvent(false);
    DoDisconnect();
    if (FAfterDisconnect) FAfterDisconnect(this);
  }
}

Integer TCustomConnection::IndexOfClient(const TObject* client) const {
  const auto it =
      std::find_if(FClients.begin(), FClients.end(), [client](const TClient& c) { return c.Client == client; });
  return it == FClients.end() ? -1 : static_cast<Integer>(it - FClients.begin());
}

void TCustomConnection::RegisterClient(TObject* client, TConnectChangeEvent event) {
  PL_ASSERT_MSG(client, "client to register");
  const Integer index = IndexOfClient(client);
  // A second registration changes only the callback: the client keeps its place and gets no second
  // entry in FDataSets.
  if (index >= 0) {
    FClients[static_cast<std::size_t>(index)].Event = event;
    return;
  }
  // A component on its way out would stay listed after it is gone: its free notices are sent.
  auto* component = dynamic_cast<TComponent*>(client);
  if (component && component->GetComponentState().Contains(csDestroying)) return;
  FClients.push_back(TClient{client, event});
  if (auto* dataSet = dynamic_cast<TDataSet*>(client)) FDataSets.push_back(dataSet);
  if (component && !GetComponentState().Contains(csDestroying)) FreeNotification(component);
}

void TCustomConnection::UnRegisterClient(TObject* client) { RemoveClient(client); }

// Compares addresses only: the client may be half destroyed when its free notice arrives.
void TCustomConnection::RemoveClient(const TObject* client) {
  const Integer index = IndexOfClient(client);
  // Notification comes here for any dying component it is told of, client or not, so an unknown
  // address is a normal case.
  if (index < 0) return;
  FClients.erase(FClients.begin() + index);
  const auto it = std::find_if(FDataSets.begin(), FDataSets.end(),
                               [client](TDataSet* dataSet) { return static_cast<TObject*>(dataSet) == client; });
  if (it != FDataSets.end()) FDataSets.erase(it);
}

TDataSet* TCustomConnection::GetDataSets(Integer index) const {
  // Tested while still signed: -1 cast to size_t would become a huge index.
  if (index < 0 || index >= GetDataSetCount()) RaiseListIndexError(index);
  return FDataSets[static_cast<std::size_t>(index)];
}

void TCustomConnection::SendConnectEvent(bool connecting) {
  // A callback may unregister clients (itself or others): walk a copy and skip those gone.
  const std::vector<TClient> clients = FClients;
  // Clients registered during the walk are not told in this round, and a callback replaced
  // meanwhile is still called in its copied form.
  for (const TClient& client : clients) {
    if (IndexOfClient(client.Client) < 0) continue;
    if (client.Event) client.Event(this, connecting);
    // The callback may have unregistered or freed its own client, so the address is looked up
    // again before dynamic_cast reads the object.
    if (IndexOfClient(client.Client) < 0) continue;
    if (auto* dataSet = dynamic_cast<TDataSet*>(client.Client)) dataSet->DataEvent(deConnectChange, connecting ? 1 : 0);
  }
}

void TCustomConnection::Loaded() {
  // The inherited call clears csLoading and must come first; otherwise SetConnected(true) would
  // merely store the value again.
  inherited::Loaded();
  const bool streamed = FStreamedConnected;
  // Cleared before connecting, so a failed connect leaves no remembered value behind.
  FStreamedConnected = false;
  try {
    if (streamed) SetConnected(true);
  } catch (...) {
    if (!GetComponentState().Contains(csDesigning)) throw;
    HandleException(this, std::current_exception());
  }
}

void TCustomConnection::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  // Only a client being freed leaves: a component that merely changes its owner is told of its
  // removal from the old owner too, and stays registered.
  if (operation == opRemove && component->GetComponentState().Contains(csDestroying)) RemoveClient(component);
}
