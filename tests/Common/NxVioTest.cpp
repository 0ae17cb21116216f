// The transport base on a scripted transport, the option objects in form files, and the
// transport that forwards to an I/O handler.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EchoIOHandler.h"
#include "ExceptionMessage.h"
#include "FormText.h"
#include "NxVio.h"
#include "PlExceptions.h"
#include "PlTypInfo.h"

namespace {

// A transport whose ReadNoWait hands out scripted pieces and whose WriteNoWait accepts scripted
// counts; a negative count records an error.
class TScriptedVio : public TNxVio {
  PL_CLASS(TScriptedVio, TNxVio)
public:
  // Starts out connected, so each test can read and write at once. Connect is itself built on
  // TryConnect, so the base's TryConnect must not call Connect, or the two would recurse without
  // end.
  TScriptedVio() { TryConnect(); }
  // Closing has to happen here and not in the base's destructor: by then this part of the object
  // is gone, and a virtual call would no longer reach the InternalClose below.
  ~TScriptedVio() override { CloseForDestroy(); }

  void Connect() override { TryConnect(); }
  Integer ReadNoWait(Byte* buffer, Integer offset, Integer count) override {
    ++Reads;
    // Keeps the size asked for, which tells a read-ahead (32768) from a read straight into the
    // caller's buffer (the caller's own count).
    ReadSizes.push_back(count);
    // An empty script plays the end of data: 0 bytes and error code 0.
    if (Pieces.empty()) return Fail();
    std::string piece = Pieces.front();
    Pieces.pop_front();
    // The piece "!" is a marker and never delivered as data. It plays a failing read with code 5.
    if (piece == "!") return Fail(5);
    const auto n = std::min<std::size_t>(piece.size(), static_cast<std::size_t>(count));
    std::memcpy(buffer + offset, piece.data(), n);
    // What did not fit goes back to the front, as a socket keeps unread bytes: "abcde" read with a
    // count of 2 gives "ab" and leaves "cde" for the next call.
    if (n < piece.size()) Pieces.push_front(piece.substr(n));
    // A successful read must wipe an older error, or callers that check the code after a short
    // read would see a failure that is past.
    ClearLastError();
    return static_cast<Integer>(n);
  }
  Integer WriteNoWait(const Byte* buffer, Integer offset, Integer count) override {
    ++Writes;
    // When the script runs out, a write takes nothing and records no error, just like a scripted
    // 0, so it counts as a stall.
    if (Accepts.empty()) return Fail();
    const Integer accept = Accepts.front();
    Accepts.pop_front();
    if (accept < 0) return Fail(32);
    // A scripted count larger than the rest is cut down, so Written never gets bytes beyond the
    // caller's data.
    const Integer n = std::min(accept, count);
    Written.append(reinterpret_cast<const char*>(buffer + offset), static_cast<std::size_t>(n));
    ClearLastError();
    return n;
  }
  bool WaitForData(Integer) override { return !Pieces.empty(); }
  void InternalClose() override { ++InternalCloses; }

  std::deque<std::string> Pieces;
  std::deque<Integer> Accepts;
  std::string Written;
  std::vector<Integer> ReadSizes;
  int Reads = 0, Writes = 0, InternalCloses = 0;

private:
  // Always returns 0, so the result alone cannot tell an end or a stall from an error. That lies
  // in the code: 0 for the first two, anything else for a failure.
  Integer Fail(Integer code = 0) {
    SetLastError(code ? u"failed" : u"", code);
    return 0;
  }
};

// Counts the events it is bound to.
struct TEventCounter {
  int Fired = 0;
  TObject* Sender = nullptr;
  void Handle(TObject* sender) {
    ++Fired;
    // Kept so that a test can check which object the event names as its source.
    Sender = sender;
  }
  TNotifyEvent Event() { return TNotifyEvent::Bind(this, &TEventCounter::Handle); }
};

std::string Text(const std::vector<Byte>& bytes, Integer count) {
  // The count must not be negative or exceed the vector's size: the range is not checked.
  return std::string(bytes.begin(), bytes.begin() + count);
}

TEST(NxVio, ReadFillsThroughTheReadAheadBufferAndStopsAtTheEnd) {
  {
    SCOPED_TRACE("a count of 0 reads nothing");
    TScriptedVio vio;
    std::vector<Byte> buffer(4);
    EXPECT_EQ(vio.Read(buffer.data(), 0, 0), 0);
    EXPECT_EQ(vio.Reads, 0);
  }
  {
    SCOPED_TRACE("small reads come from one read-ahead of 32768 bytes");
    TScriptedVio vio;
    vio.Pieces = {"headerbody"};
    std::vector<Byte> buffer(16);
    // The first call fetches all 10 bytes at once and hands out 6. The other 4 stay in the buffer,
    // and the next Read takes them without calling ReadNoWait, so Reads stays at 1.
    EXPECT_EQ(vio.Read(buffer.data(), 0, 6), 6);
    EXPECT_EQ(Text(buffer, 6), "header");
    // The offset of 2 shows that buffered bytes land where the caller asked and not at the start
    // of its buffer.
    EXPECT_EQ(vio.Read(buffer.data(), 2, 4), 4);
    EXPECT_EQ(std::string(buffer.begin() + 2, buffer.begin() + 6), "body");
    EXPECT_EQ(vio.Reads, 1);
    EXPECT_EQ(vio.ReadSizes, std::vector<Integer>{32768});
  }
  {
    SCOPED_TRACE("10 bytes asked, 5 delivered and then the end: 5");
    TScriptedVio vio;
    vio.Pieces = {"abcde"};
    std::vector<Byte> buffer(10);
    // After the 5 bytes the refill finds the script empty and returns 0 with code 0. Read takes
    // that as the end and returns the short count.
    EXPECT_EQ(vio.Read(buffer.data(), 0, 10), 5);
    EXPECT_EQ(vio.GetLastErrorCode(), 0);
  }
  {
    SCOPED_TRACE("an error after an empty refill returns what was copied before");
    TScriptedVio vio;
    vio.Pieces = {"ab", "!"};
    std::vector<Byte> buffer(10);
    // Asks for 1 byte, but the refill brings in "ab", which leaves "b" buffered for the next call.
    EXPECT_EQ(vio.Read(buffer.data(), 0, 1), 1);
    EXPECT_EQ(vio.Read(buffer.data(), 0, 4), 1);  // "b" buffered, then the failing refill
    // The count of 1 and the code 5 arrive together: the delivered byte is not lost, and the error
    // is still there to be seen.
    EXPECT_EQ(vio.GetLastErrorCode(), 5);
    EXPECT_EQ(vio.Reads, 2);
  }
  {
    SCOPED_TRACE("large reads go straight into the caller's buffer until it is full");
    TScriptedVio vio;
    const std::string first(3000, 'x'), second(1000, 'y');
    vio.Pieces = {first, second};
    std::vector<Byte> buffer(4000);
    EXPECT_EQ(vio.Read(buffer.data(), 0, 4000), 4000);
    // The first request is for all 4000 bytes and the second for the 1000 still open after 3000
    // arrived. No 32768 appears, so the read-ahead buffer was passed by.
    EXPECT_EQ(vio.ReadSizes, (std::vector<Integer>{4000, 1000}));
    EXPECT_EQ(Text(buffer, 4000), first + second);
  }
}

TEST(NxVio, WriteRetriesAStallThreeTimesAndStopsAtAnError) {
  struct Case {
    const char* name;
    std::deque<Integer> accepts;
    Integer expected;
    int writes;
  };
  // In the third case two stalls are followed by 4 accepted bytes, which clears the count. Two
  // more stalls are then allowed before 8 completes the 12, six calls in all. In the second case
  // the 5 is never reached, because the third stall in a row ends the write. In the last, 2 bytes
  // were taken before the error, and 2 is the result.
  for (const Case& c : std::vector<Case>{
           {"short writes go on until all is written", {3, 4, 5}, 12, 3},
           {"a stall with no error: three attempts", {0, 0, 0, 5}, 0, 3},
           {"progress starts the count again", {0, 0, 4, 0, 0, 8}, 12, 6},
           {"an error stops at once", {2, -1, 5}, 2, 2},
       }) {
    SCOPED_TRACE(c.name);
    TScriptedVio vio;
    vio.Accepts = c.accepts;
    const std::string data(12, 'd');
    const UInt64 start = GetTickCount64();
    EXPECT_EQ(vio.Write(reinterpret_cast<const Byte*>(data.data()), 0, 12), c.expected);
    EXPECT_EQ(vio.Writes, c.writes);
    // Picks out the stall case alone. Three attempts have two pauses between them, 2 * 10 ms = 20
    // ms, and none after the last.
    if (c.expected == 0 && c.writes == 3) {
      EXPECT_GE(GetTickCount64() - start, 20u) << "two pauses of 10 ms";
    }
  }
}

TEST(NxVio, CloseRunsOnceAndFiresOnCloseOnce) {
  TScriptedVio vio;
  TEventCounter closed, late;
  vio.SetOnClose(closed.Event());
  EXPECT_TRUE(vio.GetConnected());
  vio.Close();
  // The second call must find the transport already closed and do nothing: neither OnClose nor
  // InternalClose may run again.
  vio.Close();
  EXPECT_EQ(closed.Fired, 1);
  EXPECT_EQ(closed.Sender, &vio);
  EXPECT_EQ(vio.InternalCloses, 1);
  EXPECT_FALSE(vio.GetConnected());
  vio.SetOnClose(late.Event());
  vio.Close();
  EXPECT_EQ(late.Fired, 0) << "an OnClose assigned after the close never fires";
  // Clears the closed state, so the object can be used again after a close.
  vio.Connect();
  EXPECT_TRUE(vio.GetConnected()) << "a new connect starts over";
}

TEST(NxVio, BaseTimeoutsAndAvailable) {
  TScriptedVio vio;
  vio.SetTimeout(7);
  EXPECT_EQ(vio.GetTimeout(), 0) << "the base keeps no timeouts";
  // With an empty script there is nothing to read and the result is 0. One waiting byte makes it
  // 1.
  EXPECT_EQ(vio.GetAvailable(), 0);
  vio.Pieces = {"x"};
  EXPECT_EQ(vio.GetAvailable(), 1);
}

TEST(NxVio, ReceiveRequestsArePairedOrRefused) {
  TScriptedVio vio;
  // Ending a receive that was never begun throws and does not wait for data.
  EXPECT_EQ(MessageOf([&] { vio.EndReceive(nullptr); }), u"Input/Output error");
}

// ---- Option objects ----

TEST(NxVioOptions, DefaultsAndPublishedProperties) {
  TProxyOptions proxy;
  EXPECT_TRUE(proxy.ResolveDNS);
  EXPECT_EQ(proxy.SocksVersion, svNoSocks);
  // Reads the property by name through the type information, as the form files do, and gets the
  // enum's name and not its number.
  EXPECT_EQ(GetEnumProp(&proxy, u"SocksVersion"), u"svNoSocks");
  SetEnumProp(&proxy, u"SocksVersion", u"svSocks5");
  EXPECT_EQ(proxy.SocksVersion, svSocks5);
  EXPECT_NE(GetPropInfo(&proxy, u"ResolveDNS"), nullptr);

  THttpOptions http;
  // GetPropInfo finds published properties only, so null shows that form files will not carry this
  // one.
  EXPECT_EQ(GetPropInfo(&http, u"Enabled"), nullptr) << "Enabled is public, not published";
  TSSLOptions ssl;
  EXPECT_NE(GetPropInfo(&ssl, u"Enabled"), nullptr);
  EXPECT_EQ(GetPropInfo(&ssl, u"ServerCertDN"), nullptr);
  TSSHOptions ssh;
  // Every name here is part of the form format: one that is no longer published could not be read
  // from a stored form.
  for (const char16_t* name : {u"Enabled", u"Hostname", u"Port", u"Username", u"Password", u"ClientKey",
                               u"ClientKeyPassword", u"ServerKey", u"Path"}) {
    EXPECT_NE(GetPropInfo(&ssh, name), nullptr) << String(name).ToUtf8();
  }
}

TEST(NxVioOptions, SshOptionsCopyByClassNameOnly) {
  TSSHOptions a, b;
  a.Enabled = true;
  a.Hostname = u"gate";
  a.Port = 22;
  a.ClientKeyPassword = u"k";
  a.Path = u"/p";
  b.Assign(&a);
  EXPECT_TRUE(b.Enabled);
  EXPECT_EQ(b.Hostname, u"gate");
  EXPECT_EQ(b.Port, 22);
  EXPECT_EQ(b.ClientKeyPassword, u"k");
  EXPECT_EQ(b.Path, u"/p");
  TProxyOptions proxy;
  // An object of an unrelated class is refused with an exception, not copied as far as the names
  // happen to match.
  EXPECT_THROW(proxy.Assign(&a), EConvertError);
}

// A component that publishes the options as a connection does.
class TOptionsHolder : public TComponent {
  PL_CLASS(TOptionsHolder, TComponent)
  PL_PUBLISHED(TOptionsHolder)
public:
  // Http gets a pointer to the holder's own Proxy and no copy, so whatever is loaded through
  // HttpOptions.ProxyOptions ends up in Proxy.
  explicit TOptionsHolder(TComponent* owner = nullptr) : TComponent(owner) { Http.SetProxyOptions(&Proxy); }
  TProxyOptions* GetProxy() { return &Proxy; }
  // The setters copy the values and keep their own object. The pointer Http holds to Proxy
  // therefore stays valid, and the caller keeps what it passed in.
  void SetProxy(TProxyOptions* value) { Proxy.Assign(value); }
  THttpOptions* GetHttp() { return &Http; }
  void SetHttp(THttpOptions* value) { Http.Assign(value); }
  TSSHOptions* GetSsh() { return &Ssh; }
  void SetSsh(TSSHOptions* value) { Ssh.Assign(value); }

  TProxyOptions Proxy;
  THttpOptions Http;
  TSSHOptions Ssh;
};

void TOptionsHolder::DeclarePublished(TPublishedOf<TOptionsHolder>& p) {
  // These names are the ones written to and looked up in form text, so changing one cuts off the
  // forms that already use it.
  p.Prop(u"ProxyOptions", &TOptionsHolder::GetProxy, &TOptionsHolder::SetProxy);
  p.Prop(u"HttpOptions", &TOptionsHolder::GetHttp, &TOptionsHolder::SetHttp);
  p.Prop(u"SSHOptions", &TOptionsHolder::GetSsh, &TOptionsHolder::SetSsh);
}

TEST(NxVioOptions, FormFilesKeepSettingsButNoPasswords) {
  TOptionsHolder holder;
  holder.Proxy.Hostname = u"proxy";
  // All four passwords contain "secret", so a single search of the saved text covers every one of
  // them.
  holder.Proxy.Password = u"proxy-secret";
  holder.Proxy.ResolveDNS = false;
  holder.Http.Url = u"http://h/t.php";
  holder.Http.Password = u"http-secret";
  holder.Ssh.Port = 22;
  holder.Ssh.Password = u"ssh-secret";
  holder.Ssh.ClientKeyPassword = u"key-secret";
  const std::string text = SaveForm(&holder);
  EXPECT_NE(text.find("ProxyOptions.Hostname = 'proxy'"), std::string::npos) << text;
  EXPECT_NE(text.find("ProxyOptions.ResolveDNS = False"), std::string::npos) << text;
  EXPECT_EQ(text.find("SocksVersion"), std::string::npos) << "a default is not written: " << text;
  // False is the value an untouched SSH object has, yet it is written, unlike SocksVersion above.
  EXPECT_NE(text.find("SSHOptions.Enabled = False"), std::string::npos) << "always stored: " << text;
  EXPECT_NE(text.find("SSHOptions.Port = 22"), std::string::npos) << text;
  EXPECT_EQ(text.find("secret"), std::string::npos) << text;

  // Registered by name before loading, since the form text names its class. It is taken out again
  // at the end, so that other tests do not depend on it.
  RegisterClass(TOptionsHolder::ClassInfo());
  TOptionsHolder read;
  LoadForm(text, &read);
  EXPECT_EQ(read.Proxy.Hostname, u"proxy");
  EXPECT_FALSE(read.Proxy.ResolveDNS);
  EXPECT_EQ(read.Proxy.SocksVersion, svNoSocks) << "a form without it leaves the default";
  EXPECT_EQ(read.Http.Url, u"http://h/t.php");
  {
    SCOPED_TRACE("an older form's passwords are still read");
    TOptionsHolder older;
    // Passwords are left out only when saving. Loading must still accept them, or stored forms
    // that contain them would lose their settings.
    LoadForm("object TOptionsHolder\n  ProxyOptions.Password = 'p1'\n  SSHOptions.Password = 'p2'\nend\n", &older);
    EXPECT_EQ(older.Proxy.Password, u"p1");
    EXPECT_EQ(older.Ssh.Password, u"p2");
  }
  UnRegisterClass(TOptionsHolder::ClassInfo());
}

TEST(NxVioOptions, OlderNestedProxyPropertiesFillTheProxyOptionsWhenSet) {
  RegisterClass(TOptionsHolder::ClassInfo());
  // The older layout keeps the proxy settings nested under HttpOptions. Url comes last on purpose:
  // it shows that reading goes on properly after the nested lines.
  const std::string form =
      "object TOptionsHolder\n"
      "  HttpOptions.ProxyOptions.Hostname = 'old-proxy'\n"
      "  HttpOptions.ProxyOptions.Port = 8080\n"
      "  HttpOptions.ProxyOptions.Username = 'u'\n"
      "  HttpOptions.ProxyOptions.Password = 'p'\n"
      "  HttpOptions.Url = 'x'\n"
      "end\n";
  {
    TOptionsHolder holder;
    LoadForm(form, &holder);
    // The nested values arrive in the holder's own Proxy, through the pointer its constructor gave
    // to Http.
    EXPECT_EQ(holder.Proxy.Hostname, u"old-proxy");
    EXPECT_EQ(holder.Proxy.Port, 8080);
    EXPECT_EQ(holder.Proxy.Username, u"u");
    EXPECT_EQ(holder.Proxy.Password, u"p");
    EXPECT_EQ(holder.Http.Url, u"x");
    EXPECT_EQ(SaveForm(&holder).find("HttpOptions.ProxyOptions"), std::string::npos) << "never written";
  }
  {
    TOptionsHolder holder;
    // Without a target the nested properties must still be recognised and skipped. Were they
    // treated as unknown, the load could fail before it reached Url.
    holder.Http.SetProxyOptions(nullptr);
    LoadForm(form, &holder);  // read and dropped
    EXPECT_EQ(holder.Proxy.Port, 0);
    EXPECT_EQ(holder.Http.Url, u"x");
  }
  UnRegisterClass(TOptionsHolder::ClassInfo());
}

// ---- The handler transport ----

TEST(NxVioHandler, ForwardsToTheHandlerWithItsOwnCopiesOfTheOptions) {
  TEchoIOHandler handler;
  TProxyOptions proxy;
  proxy.Hostname = u"proxy";
  TSSLOptions ssl;
  ssl.CA = u"ca.pem";
  auto vio = std::make_unique<TNxVioHandler>(u"db", 3050, &handler, nullptr, &proxy, &ssl, nullptr, ivIPv6);
  // Changed after the construction but before Connect. If the transport had kept the pointer, the
  // handler would be given "changed".
  proxy.Hostname = u"changed";
  EXPECT_EQ(vio->GetHost(), u"db");
  EXPECT_EQ(vio->GetPort(), 3050);
  EXPECT_EQ(vio->ReadNoWait(nullptr, 0, 1), 0) << "nothing without a handle";
  EXPECT_FALSE(vio->WaitForData(0));
  // There is no handle yet to take the timeout, so the transport must remember it and pass it on
  // when Connect creates one.
  vio->SetTimeout(9);
  EXPECT_EQ(vio->GetTimeout(), 9);
  vio->Connect();
  EXPECT_EQ(handler.Server, u"db");
  EXPECT_EQ(handler.Port, 3050);
  EXPECT_EQ(handler.IPVersion, ivIPv6);
  EXPECT_EQ(handler.ProxyHost, u"proxy") << "the copy made at construction";
  EXPECT_EQ(handler.SslCA, u"ca.pem");
  EXPECT_EQ(vio->GetReceiveTimeout(), 9) << "the timeout reached the handle";

  const std::string message = "hello handler";
  EXPECT_EQ(vio->Write(reinterpret_cast<const Byte*>(message.data()), 0, 13), 13);
  EXPECT_TRUE(vio->WaitForData(0));
  std::vector<Byte> buffer(13);
  // The handler gives back what was written, so the 13 bytes of "hello handler" make the full way
  // out and back through it.
  EXPECT_EQ(vio->Read(buffer.data(), 0, 13), 13);
  EXPECT_EQ(Text(buffer, 13), message);
  vio->SetIsSecure(true);
  EXPECT_TRUE(vio->GetIsSecure());

  TEventCounter closed;
  vio->SetOnClose(closed.Event());
  vio->Close();
  // The handle is read after Close, so Close must leave it in place and only disconnect it through
  // the handler.
  EXPECT_TRUE(static_cast<TEchoIOHandler::THandle*>(vio->GetHandle())->Disconnected);
  EXPECT_EQ(closed.Fired, 0) << "a handler's close fires no OnClose";
  EXPECT_TRUE(vio->GetConnected()) << "and leaves Connected as it was";
  // Asynchronous receiving is refused on this transport although GetConnected is still true. An
  // EndReceive then has no request to end and fails in the same way.
  EXPECT_EQ(MessageOf([&] { vio->BeginReceive(buffer.data(), 0, 1, AsyncCallback(), nullptr); }),
            u"Input/Output error");
  EXPECT_EQ(MessageOf([&] { vio->EndReceive(nullptr); }), u"Input/Output error");
  // Destroyed by hand here because closed was declared later and would otherwise be gone first,
  // leaving no counter to check.
  vio.reset();
  EXPECT_EQ(closed.Fired, 0) << "nor does its destruction";
}

TEST(NxVioHandler, TheBaseHandlerAssertsWhatAConcreteOneMustOverride) {
  TEchoIOHandler handler;
  TNxIOHandler& base = handler;
  // An ordinary virtual call, so the echo handler answers. The calls below name the class, which
  // switches virtual dispatch off and runs the base's own code.
  EXPECT_EQ(base.GetHandlerType(), u"echo");
  // The base's own defaults, reached past the echo handler's overrides.
  EXPECT_FALSE(base.TNxIOHandler::GetIsSecure(nullptr));
  // Only has to return: the base accepts the call, even with a null handle, and throws nothing.
  base.TNxIOHandler::SetIsSecure(nullptr, true);
  EXPECT_EQ(base.TNxIOHandler::GetHandlerType(), u"");
  // Null handles and buffers will do, because each base method fails its assertion instead of
  // working with them.
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { base.TNxIOHandler::Renegotiate(nullptr); },
           [&] { base.TNxIOHandler::Disconnect(nullptr); },
           [&] { base.TNxIOHandler::ReadNoWait(nullptr, nullptr, 0, 0); },
           [&] { base.TNxIOHandler::Read(nullptr, nullptr, 0, 0); },
           [&] { base.TNxIOHandler::Write(nullptr, nullptr, 0, 0); },
           [&] { base.TNxIOHandler::WaitForData(nullptr, 0); },
           [&] { base.TNxIOHandler::GetTimeout(nullptr); },
           [&] { base.TNxIOHandler::SetTimeout(nullptr, 1); }}) {
    // Looks for the text anywhere in the message, so that anything else an assertion adds around
    // it does not matter.
    EXPECT_NE(MessageOf(call).find(u"Not overriden in an inherited class"), String::npos);
  }
  // A transport without a handler cannot do anything, so the constructor itself refuses the null
  // and no object comes into being.
  EXPECT_THROW(TNxVioHandler(u"h", 1, nullptr, nullptr, nullptr, nullptr, nullptr, ivIPv4), EAssertionFailed);
}

}  // namespace
