// The TLS transport against real servers on loopback: `openssl s_server` with a test CA (trust,
// host names, client certificates, protocol versions, cipher lists), and an in-process libssl
// server for the endings of a session (close_notify, a reset, silence, a close from another
// thread). The binding is tested against the installed library and against stand-ins that lack
// some names. Each test runs in a process of its own (ctest), so the stand-ins do not meet the
// real library's binding. Threads are involved: these tests run under ThreadSanitizer.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "ExceptionMessage.h"
#include "KyConsts.h"
#include "NetPeers.h"
#include "NxVioTcpSSL.h"

using fenwa::test::EchoServer;
using fenwa::test::LoopbackListener;
using fenwa::test::OpenSslServerSettings;
using fenwa::test::ScratchDir;
using fenwa::test::SharedTestCertificates;
using fenwa::test::StartOpenSslServer;
using fenwa::test::TestCertificates;
using fenwa::test::TlsPeer;
using Ending = fenwa::test::TlsPeer::Ending;

namespace {

using Clock = std::chrono::steady_clock;

long Elapsed(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

bool Contains(const String& text, const std::string& part) { return text.ToUtf8().find(part) != std::string::npos; }

struct ClientSettings {
  std::string ca{};
  std::string cert{};
  std::string key{};
  std::string cipher{};
  std::string host = "localhost";
};

std::unique_ptr<TNxVioTcpSSL> MakeClient(int port, const ClientSettings& c) {
  return std::make_unique<TNxVioTcpSSL>(String(c.host), port, String(c.key), String(c.cert), String(c.ca), String(),
                                        String(c.cipher), ivIPv4);
}

void WriteText(TNxVio& vio, const std::string& text) {
  ASSERT_EQ(vio.Write(reinterpret_cast<const Byte*>(text.data()), 0, static_cast<Integer>(text.size())),
            static_cast<Integer>(text.size()))
      << vio.GetLastError().ToUtf8();
}

std::string ReadText(TNxVio& vio, int count) {
  std::string text(static_cast<std::size_t>(count), '\0');
  const Integer n = vio.Read(reinterpret_cast<Byte*>(text.data()), 0, count);
  text.resize(static_cast<std::size_t>(std::max<Integer>(n, 0)));
  return text;
}

// Connects, runs the handshake and one line through s_server -rev: "" on success, else the
// handshake's message or the read's error.
std::string Exchange(int port, const ClientSettings& client) {
  try {
    auto vio = MakeClient(port, client);
    vio->SetReceiveTimeout(5);
    vio->Connect();
    vio->SetisSecure(true);
    EXPECT_TRUE(vio->GetisSecure());
    WriteText(*vio, "hello\n");
    const std::string reply = ReadText(*vio, 6);
    if (reply == "olleh\n") return "";
    return "reply '" + reply + "': " + vio->GetLastError().ToUtf8();
  } catch (const Exception& e) {
    return e.GetMessage().ToUtf8();
  }
}

// ---- The binding ----

TEST(NxVioTcpSSLTest, BindsTheInstalledLibraryUnderItsCurrentNames) {
  InitSSLLib(false);
  EXPECT_EQ(SSLLIB, String(u"libssl.so.3"));
  EXPECT_NE(hssleay, nullptr);
  EXPECT_EQ(hssleay, hlibeay);
  // Every function the transport calls reached the library, under the name OpenSSL 3 exports.
  struct Case {
    const void* slot;
    const char* name;
  };
  const Case cases[] = {
      {&NxOpenSSL::SSL_read, "SSL_read"},
      {&NxOpenSSL::SSL_write, "SSL_write"},
      {&NxOpenSSL::TLS_method, "TLS_client_method"},
      {&NxOpenSSL::OPENSSL_init_ssl, "OPENSSL_init_ssl"},
      {&NxOpenSSL::SSL_get_peer_certificate, "SSL_get1_peer_certificate"},
      {&NxOpenSSL::SSL_ctrl, "SSL_ctrl"},
      {&NxOpenSSL::SSL_pending, "SSL_pending"},
      {&NxOpenSSL::SSL_get0_param, "SSL_get0_param"},
      {&NxOpenSSL::X509_VERIFY_PARAM_set1_host, "X509_VERIFY_PARAM_set1_host"},
      {&NxOpenSSL::X509_VERIFY_PARAM_set1_ip_asc, "X509_VERIFY_PARAM_set1_ip_asc"},
      {&NxOpenSSL::OPENSSL_sk_num, "OPENSSL_sk_num"},
      {&NxOpenSSL::ASN1_STRING_get0_data, "ASN1_STRING_get0_data"},
      {&NxOpenSSL::X509_free, "X509_free"},
      {&NxOpenSSL::EVP_get_digestbyname, "EVP_get_digestbyname"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(NxOpenSSL::IsBound(c.slot));
    EXPECT_STREQ(NxOpenSSL::BoundName(c.slot), c.name);
  }
  // Names that exist only as macros in OpenSSL 3 stay at their stubs, which raise when called.
  EXPECT_FALSE(NxOpenSSL::IsBound(&NxOpenSSL::SSL_library_init));
  EXPECT_FALSE(NxOpenSSL::IsBound(&NxOpenSSL::OPENSSL_add_all_algorithms_noconf));
  EXPECT_EQ(MessageOf([] { NxOpenSSL::SSL_library_init(); }), SSSLNotLinked);
}

TEST(NxVioTcpSSLTest, MissingLibraryNamesEveryFileTried) {
  NxVioTcpSSLFinalization();
  SSLLIB = u"/nonexistent/libssl-fenwa.so";
  InitSSLLib(true);  // silent: nothing raised, nothing loaded
  EXPECT_EQ(hssleay, nullptr);
  const String message = MessageOf([] { TNxVioTcpSSL vio(u"localhost", 1, u"", u"", u"", u"", u"", ivIPv4); });
  EXPECT_TRUE(Contains(message, "OpenSSL client library couldn't be loaded.")) << message.ToUtf8();
  EXPECT_TRUE(Contains(message, "/nonexistent/libssl-fenwa.so")) << message.ToUtf8();
  try {
    TNxVioTcpSSL vio(u"localhost", 1, u"", u"", u"", u"", u"", ivIPv4);
  } catch (const EOSError&) {
    SUCCEED();
  }
  NxVioTcpSSLFinalization();
  // With no name the known releases are tried again.
  InitSSLLib(false);
  EXPECT_EQ(SSLLIB, String(u"libssl.so.3"));
}

#ifdef FENWA_FAKE_SSL_NO_PEER_CERT
TEST(NxVioTcpSSLTest, MissingFunctionFailsOnlyWhenCalled) {
  FENWA_REQUIRE_PROGRAM("openssl");
  NxVioTcpSSLFinalization();
  SSLLIB = String(FENWA_FAKE_SSL_NO_PEER_CERT);
  const TestCertificates& certs = SharedTestCertificates();
  ScratchDir dir("fenwa-tls");
  const auto server = StartOpenSslServer(dir, {certs.serverCert, certs.serverKey});
  auto vio = MakeClient(server->port(), {certs.caFile});
  EXPECT_FALSE(NxOpenSSL::IsBound(&NxOpenSSL::SSL_get_peer_certificate));
  // Loading, the handshake, reads and writes work without it.
  vio->Connect();
  vio->SetisSecure(true);
  WriteText(*vio, "abc\n");
  EXPECT_EQ(ReadText(*vio, 4), "cba\n");
  EXPECT_EQ(MessageOf([&] { vio->GetPeerCertificate(); }), SSSLNotLinked);
  vio.reset();
  NxVioTcpSSLFinalization();
}
#endif

#ifdef FENWA_FAKE_SSL_OLD
TEST(NxVioTcpSSLTest, OlderNamesAndTheLegacyInitialisation) {
  FENWA_REQUIRE_PROGRAM("openssl");
  const TestCertificates& certs = SharedTestCertificates();
  ScratchDir dir("fenwa-tls");
  const auto server = StartOpenSslServer(dir, {certs.serverCert, certs.serverKey});
  NxVioTcpSSLFinalization();
  SSLLIB = String(FENWA_FAKE_SSL_OLD);
  InitSSLLib(false);
  // The client method comes under its older name.
  EXPECT_STREQ(NxOpenSSL::BoundName(&NxOpenSSL::TLS_method), "SSLv23_client_method");
  EXPECT_STREQ(NxOpenSSL::BoundName(&NxOpenSSL::SSL_library_init), "SSL_library_init");
  // A library of that age without the algorithm-table calls cannot be initialised the old way...
  OpenSSL11_Mode = false;
  {
    auto vio = MakeClient(server->port(), {certs.caFile});
    vio->Connect();
    EXPECT_EQ(MessageOf([&] { vio->SetisSecure(true); }), SSSLNotLinked);
    EXPECT_FALSE(vio->GetisSecure());
  }
  // ...while in OpenSSL 1.1 mode those calls are skipped and the handshake proceeds.
  OpenSSL11_Mode = true;
  EXPECT_EQ(Exchange(server->port(), {certs.caFile}), "");
  OpenSSL11_Mode = false;
  NxVioTcpSSLFinalization();
}
#endif

// ---- Handshakes against s_server ----

TEST(NxVioTcpSSLTest, HandshakeTrustAndNames) {
  FENWA_REQUIRE_PROGRAM("openssl");
  const TestCertificates& certs = SharedTestCertificates();
  ScratchDir dir("fenwa-tls");
  const auto server = StartOpenSslServer(dir, {certs.serverCert, certs.serverKey});
  ScratchDir otherDir("fenwa-tls");
  const auto other = StartOpenSslServer(otherDir, {certs.otherCert, certs.otherKey});
  struct Case {
    const char* name;
    int port;
    ClientSettings client;
    const char* expected;  // "" for success, else a part of the error
  };
  const Case cases[] = {
      {"the test CA", server->port(), {certs.caFile}, ""},
      {"an IPv4 literal named by the certificate", server->port(), {certs.caFile, "", "", "", "127.0.0.1"}, ""},
      {"the system's store only", server->port(), {}, "unable to get local issuer certificate"},
      {"another CA", server->port(), {certs.strangerCaFile}, "the server's certificate was refused"},
      {"a certificate for another host", other->port(), {certs.caFile},
       "the server's certificate is for 'other.test', not for the host 'localhost'"},
      {"an address the certificate does not name", other->port(), {certs.caFile, "", "", "", "127.0.0.1"},
       "not for the host '127.0.0.1'"},
      {"a CA file that is not there", server->port(), {"/nonexistent/ca.pem"},
       "Cannot load the trusted certificates from '/nonexistent/ca.pem'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string error = Exchange(c.port, c.client);
    if (*c.expected == '\0') {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
  }
  // The handshake's error keeps its numbers and names the peer.
  const std::string error = Exchange(other->port(), {certs.caFile});
  EXPECT_EQ(error.rfind("SSL_do_handshake = -1\r\nSSL_get_error(..., r2) = 1\r\nr2 = -1\r\n", 0), 0u) << error;
  EXPECT_NE(error.find("127.0.0.1:" + std::to_string(other->port())), std::string::npos) << error;
}

TEST(NxVioTcpSSLTest, ClientCertificates) {
  FENWA_REQUIRE_PROGRAM("openssl");
  const TestCertificates& certs = SharedTestCertificates();
  struct Case {
    const char* name;
    const char* protocol;
    ClientSettings client;
    const char* expected;
  };
  const Case cases[] = {
      {"certificate and key", "", {certs.caFile, certs.clientCert, certs.clientKey}, ""},
      {"both in one file", "", {certs.caFile, certs.clientCombined, ""}, ""},
      {"TLS 1.2 without one", "-tls1_2", {certs.caFile}, "SSL_do_handshake = -1"},
      // TLS 1.3 finishes the client's side first: the server's refusal ends the first read.
      {"TLS 1.3 without one", "-tls1_3", {certs.caFile}, "certificate required"},
      {"a key of another certificate", "", {certs.caFile, certs.clientCert, certs.serverKey},
       "Cannot load the client certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("fenwa-tls");
    OpenSslServerSettings settings{certs.serverCert, certs.serverKey, certs.caFile, c.protocol};
    const auto server = StartOpenSslServer(dir, settings);
    const std::string error = Exchange(server->port(), c.client);
    if (*c.expected == '\0') {
      EXPECT_EQ(error, "") << server->log();
    } else {
      EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
  }
}

TEST(NxVioTcpSSLTest, ProtocolVersionsAndCipherLists) {
  FENWA_REQUIRE_PROGRAM("openssl");
  const TestCertificates& certs = SharedTestCertificates();
  struct Case {
    const char* name;
    const char* protocol;
    const char* serverCipher;
    const char* clientCipher;
    bool succeeds;
  };
  const Case cases[] = {
      {"TLS 1.2", "-tls1_2", "", "", true},
      {"TLS 1.3", "-tls1_3", "", "", true},
      {"a shared TLS 1.2 cipher", "-tls1_2", "ECDHE-ECDSA-AES128-GCM-SHA256", "ECDHE-ECDSA-AES128-GCM-SHA256", true},
      {"no shared TLS 1.2 cipher", "-tls1_2", "ECDHE-ECDSA-AES128-GCM-SHA256", "ECDHE-ECDSA-AES256-GCM-SHA384", false},
      {"a list of several", "-tls1_2", "ECDHE-ECDSA-CHACHA20-POLY1305",
       "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("fenwa-tls");
    const auto server = StartOpenSslServer(dir, {certs.serverCert, certs.serverKey, "", c.protocol, c.serverCipher});
    ClientSettings client{certs.caFile};
    client.cipher = c.clientCipher;
    const std::string error = Exchange(server->port(), client);
    if (c.succeeds) {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_NE(error.find("SSL_do_handshake = -1"), std::string::npos) << error;
    }
  }
}

TEST(NxVioTcpSSLTest, DecryptedBytesCountAsWaitingData) {
  FENWA_REQUIRE_PROGRAM("openssl");
  const TestCertificates& certs = SharedTestCertificates();
  ScratchDir dir("fenwa-tls");
  const auto server = StartOpenSslServer(dir, {certs.serverCert, certs.serverKey});
  auto vio = MakeClient(server->port(), {certs.caFile});
  vio->Connect();
  vio->SetisSecure(true);
  WriteText(*vio, "hello world\n");
  // The reply is one record; a short read leaves the rest inside OpenSSL, not in the socket.
  Byte part[3];
  ASSERT_TRUE(vio->WaitForData(5000));
  ASSERT_EQ(vio->ReadNoWait(part, 0, 3), 3);
  EXPECT_TRUE(vio->WaitForData(0));
  EXPECT_EQ(vio->GetAvailable(), 1);
  EXPECT_EQ(ReadText(*vio, 9), "ow olleh\n");
  EXPECT_FALSE(vio->WaitForData(0));
}

// ---- Before the handshake ----

TEST(NxVioTcpSSLTest, ClearUntilSecureAndTheAssertions) {
  EchoServer echo;
  TNxVioTcpSSL vio(u"127.0.0.1", echo.port(), u"", u"", u"", u"", u"", ivIPv4);
  // Not connected: no socket to secure.
  EXPECT_THROW(vio.SetisSecure(true), EAssertionFailed);
  vio.Connect();
  EXPECT_FALSE(vio.GetisSecure());
  WriteText(vio, "plain");
  EXPECT_EQ(ReadText(vio, 5), "plain");
  EXPECT_THROW(vio.SetisSecure(false), EAssertionFailed);
  EXPECT_THROW(vio.GetPeerCertificate(), EAssertionFailed);
}

// ---- The endings of a session, against an in-process libssl server ----

std::unique_ptr<TNxVioTcpSSL> SecureClient(int port) {
  auto vio = MakeClient(port, {SharedTestCertificates().caFile});
  vio->Connect();
  vio->SetisSecure(true);
  return vio;
}

TEST(NxVioTcpSSLTest, CloseNotifyEndsTheDataAtOnce) {
  FENWA_REQUIRE_PROGRAM("openssl");
  TlsPeer peer(SharedTestCertificates(), Ending::CloseNotify);
  auto vio = SecureClient(peer.port());
  WriteText(*vio, "ping\n");
  EXPECT_EQ(ReadText(*vio, 5), "pong\n");
  // The TCP connection stays open: the end of the data must not wait for it.
  const auto start = Clock::now();
  Byte buffer[16];
  EXPECT_EQ(vio->ReadNoWait(buffer, 0, sizeof(buffer)), 0);
  EXPECT_EQ(vio->GetLastError(), String());
  EXPECT_TRUE(vio->WaitForData(5000));
  EXPECT_EQ(vio->Read(buffer, 0, sizeof(buffer)), 0);
  EXPECT_LT(Elapsed(start), 1000);
}

TEST(NxVioTcpSSLTest, ResetIsAnErrorOnReadAndWrite) {
  FENWA_REQUIRE_PROGRAM("openssl");
  TlsPeer peer(SharedTestCertificates(), Ending::Reset);
  auto vio = SecureClient(peer.port());
  WriteText(*vio, "ping\n");
  EXPECT_EQ(ReadText(*vio, 5), "pong\n");
  WriteText(*vio, "!");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Byte buffer[16];
  EXPECT_EQ(vio->ReadNoWait(buffer, 0, sizeof(buffer)), 0);
  EXPECT_EQ(vio->GetLastErrorCode(), ECONNRESET) << vio->GetLastError().ToUtf8();
  EXPECT_TRUE(Contains(vio->GetLastError(), "Error on data reading from the connection")) << vio->GetLastError().ToUtf8();
  // A write on the reset connection fails with an error (and SIGPIPE does not end the process).
  std::vector<Byte> block(1 << 20, 0x41);
  const Integer written = vio->Write(block.data(), 0, static_cast<Integer>(block.size()));
  EXPECT_LT(written, static_cast<Integer>(block.size()));
  EXPECT_NE(vio->GetLastErrorCode(), 0);
  EXPECT_TRUE(Contains(vio->GetLastError(), "Error on data writing to the connection")) << vio->GetLastError().ToUtf8();
}

TEST(NxVioTcpSSLTest, SilentPeerTimesOutOnceAndCloseEndsAWaitingRead) {
  FENWA_REQUIRE_PROGRAM("openssl");
  {
    TlsPeer peer(SharedTestCertificates(), Ending::Silent);
    auto vio = SecureClient(peer.port());
    vio->SetReceiveTimeout(1);
    const auto start = Clock::now();
    Byte buffer[16];
    EXPECT_EQ(vio->ReadNoWait(buffer, 0, sizeof(buffer)), 0);
    // One receive timeout, not one per repeated call.
    EXPECT_LT(Elapsed(start), 3000);
    EXPECT_GE(Elapsed(start), 900);
    EXPECT_EQ(vio->GetLastErrorCode(), EAGAIN);
    EXPECT_TRUE(Contains(vio->GetLastError(), "Receive timed out after 1 s")) << vio->GetLastError().ToUtf8();
  }
  {
    TlsPeer peer(SharedTestCertificates(), Ending::Silent);
    auto vio = SecureClient(peer.port());
    std::atomic<long> took = -1;
    std::thread reader([&] {
      const auto start = Clock::now();
      Byte buffer[16];
      try {
        vio->ReadNoWait(buffer, 0, sizeof(buffer));
      } catch (const SocketException&) {
        // Closed before the read began.
      }
      took = Elapsed(start);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    vio->Close();
    reader.join();
    EXPECT_GE(took, 0);
    EXPECT_LT(took, 3000);
    EXPECT_FALSE(vio->GetConnected());
  }
}

}  // namespace
