// The engine alerter: event names, the two callbacks and the property interface, through an
// alerter whose "server" delivers every event it is sent for a name it listens to.
#include <gtest/gtest.h>

#include <vector>

#include "EngineTestSupport.h"
#include "NxAlerter.h"
#include "ScriptedEngine.h"

namespace {

class TLoopbackAlerter : public TNxAlerter {
  PL_CLASS(TLoopbackAlerter, TNxAlerter)
public:
  void Start() override { FActive = true; }
  void Stop() override { FActive = false; }
  void SendEvent(const String& eventName, const String& message) override {
    if (!FActive || FEventNames->IndexOf(eventName) < 0) return;
    if (eventName == u"BROKEN") {
      Exception error(u"listening failed");
      if (FOnError) FOnError(&error);
      return;
    }
    if (FOnEvent) FOnEvent(eventName, message);
  }
};

struct TReceiver {
  void OnEvent(const String& name, const String& message) { Received.push_back(name + u":" + message); }
  void OnError(Exception* e) { Received.push_back(u"error " + e->GetMessage()); }
  std::vector<String> Received;
};

TEST(NxAlerter, NamesCallbacksAndState) {
  TScriptedServer server;
  TScriptedConnection conn(&server);
  TScriptedTransaction tr;
  TLoopbackAlerter alerter;
  EXPECT_FALSE(alerter.IsActive());
  EXPECT_EQ(alerter.GetEventNames()->GetCount(), 0);

  TStringList names;
  names.AddStrings(std::vector<String>{u"ORDER_ADDED", u"BROKEN"});
  alerter.SetEventNames(&names);
  names.Clear();
  EXPECT_EQ(alerter.GetEventNames()->GetCount(), 2) << "the alerter keeps its own copy";
  alerter.SetConnection(&conn);
  alerter.SetTransaction(&tr);
  EXPECT_EQ(alerter.GetConnection(), &conn);
  EXPECT_EQ(alerter.GetTransaction(), &tr);

  TReceiver receiver;
  alerter.SetOnEvent(TNxAlerterEventCallback::Bind(&receiver, &TReceiver::OnEvent));
  alerter.SetOnError(TNxAlerterErrorCallback::Bind(&receiver, &TReceiver::OnError));
  alerter.SendEvent(u"ORDER_ADDED", u"before start");
  alerter.Start();
  EXPECT_TRUE(alerter.IsActive());
  alerter.SendEvent(u"ORDER_ADDED", u"42");
  alerter.SendEvent(u"OTHER", u"not listened to");
  alerter.SendEvent(u"BROKEN", u"");
  alerter.Stop();
  EXPECT_FALSE(alerter.IsActive());
  alerter.SendEvent(u"ORDER_ADDED", u"after stop");
  EXPECT_EQ(receiver.Received, (std::vector<String>{u"ORDER_ADDED:42", u"error listening failed"}));
}

TEST(NxAlerter, PropertyTable) {
  TLoopbackAlerter alerter;
  CheckPropTable(alerter, {{piAutoCommit, paSetOnly, true, Variant()}, {piAutoCommit, paSetOnly, false, Variant()}});
  CheckUnknownIds([&](Integer id, Variant& v) { return alerter.GetProp(id, v); },
                  [&](Integer id, const Variant& v) { return alerter.SetProp(id, v); },
                  {piUsername, piQuoteNames, piUseBlankValues, 1001});
}

}  // namespace
