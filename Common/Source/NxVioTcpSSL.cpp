// The TLS transport: context set-up, the handshake with its host check, TLS reads and writes.
#include "NxVioTcpSSL.h"

#include <arpa/inet.h>
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstring>

#include "KyConsts.h"
#include "PlFormat.h"
#include "PlStrUtils.h"

using namespace NxOpenSSL;

namespace {

// OpenSSL's constants used here (the same in 1.1 and 3).
constexpr int kVerifyPeer = 1;            // SSL_VERIFY_PEER
constexpr int kFiletypePem = 1;           // SSL_FILETYPE_PEM
constexpr int kErrorSsl = 1;              // SSL_ERROR_SSL
constexpr int kErrorWantRead = 2;         // SSL_ERROR_WANT_READ
constexpr int kErrorWantWrite = 3;        // SSL_ERROR_WANT_WRITE
constexpr int kErrorSyscall = 5;          // SSL_ERROR_SYSCALL
constexpr int kErrorZeroReturn = 6;       // SSL_ERROR_ZERO_RETURN: close_notify received
constexpr int kCtrlSetTlsextHostname = 55;  // SSL_CTRL_SET_TLSEXT_HOSTNAME
constexpr long kNameTypeHostName = 0;     // TLSEXT_NAMETYPE_host_name
constexpr long kVerifyOk = 0;             // X509_V_OK
constexpr long kVerifyHostnameMismatch = 62;  // X509_V_ERR_HOSTNAME_MISMATCH
constexpr long kVerifyIpMismatch = 64;        // X509_V_ERR_IP_ADDRESS_MISMATCH
constexpr int kNidSubjectAltName = 85;    // NID_subject_alt_name
constexpr int kGeneralNameDns = 2;        // GEN_DNS
constexpr int kGeneralNameIp = 7;         // GEN_IPADD

// Calls of SSL_read or SSL_write that may be repeated at once when OpenSSL asks for it.
constexpr int kTlsAttempts = 10;

// The leading part of OpenSSL's GENERAL_NAME, whose layout is public: the kind, then one pointer.
struct TGeneralNameHead {
  int Type;
  void* Value;
};

// The names of a server certificate the verify callback refused, for the handshake's error.
thread_local String* RefusedCertificateNames = nullptr;

// OpenSSL writes to the socket without MSG_NOSIGNAL: a write to a connection the peer reset must
// not end the process. SIGPIPE is blocked on this thread for the call; one it raised (only a
// failed write raises it) is taken back before the mask is restored.
class TSigPipeGuard {
public:
  TSigPipeGuard() {
    sigemptyset(&FSet);
    sigaddset(&FSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &FSet, &FOld);
  }
  ~TSigPipeGuard() {
    if (sigismember(&FOld, SIGPIPE)) return;
    if (FFailed) {
      sigset_t pending;
      if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE)) {
        const timespec none{};
        while (sigtimedwait(&FSet, nullptr, &none) < 0 && errno == EINTR) {
        }
      }
    }
    pthread_sigmask(SIG_SETMASK, &FOld, nullptr);
  }
  TSigPipeGuard(const TSigPipeGuard&) = delete;
  TSigPipeGuard& operator=(const TSigPipeGuard&) = delete;
  // The call failed: a SIGPIPE may be pending.
  void Failed() { FFailed = true; }

private:
  sigset_t FSet;
  sigset_t FOld;
  bool FFailed = false;
};

// OpenSSL's first queued error as text ('' when none); the queue is emptied.
String FirstErrorLine() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return String();
  char text[256] = {};
  ERR_error_string_n(code, text, sizeof(text));
  return String(text);
}

// The DNS names and addresses a certificate holds, quoted and joined; the subject without them.
String CertificateNames(const x509_st* cert) {
  String names;
  auto add = [&](const String& name) {
    if (!names.empty()) names += u", ";
    names += u"'" + name + u"'";
  };
  if (auto* list = static_cast<stack_st*>(X509_get_ext_d2i(cert, kNidSubjectAltName, nullptr, nullptr))) {
    const int count = OPENSSL_sk_num(list);
    for (int i = 0; i < count; ++i) {
      const void* item = OPENSSL_sk_value(list, i);
      if (!item) continue;
      TGeneralNameHead head;
      std::memcpy(&head, item, sizeof(head));
      const auto* value = static_cast<const asn1_string_st*>(head.Value);
      if (!value) continue;
      const unsigned char* data = ASN1_STRING_get0_data(value);
      const int length = ASN1_STRING_length(value);
      if (!data || length <= 0) continue;
      if (head.Type == kGeneralNameDns) {
        add(String(std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length))));
      } else if (head.Type == kGeneralNameIp && (length == 4 || length == 16)) {
        char text[INET6_ADDRSTRLEN] = {};
        inet_ntop(length == 4 ? AF_INET : AF_INET6, data, text, sizeof(text));
        add(String(text));
      }
    }
    GENERAL_NAMES_free(list);
  }
  if (names.empty()) {
    char subject[512] = {};
    if (const X509_name_st* name = X509_get_subject_name(cert)) X509_NAME_oneline(name, subject, sizeof(subject));
    names = u"subject '" + String(subject) + u"'";
  }
  return names;
}

// The host as it goes into SNI and the name check: lower case, without a trailing dot or the
// brackets of an IPv6 literal.
std::string CheckedHostName(const String& host, bool& isAddress) {
  std::string name = LowerCase(host).ToUtf8();
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  while (!name.empty() && name.back() == '.') name.pop_back();
  unsigned char address[16];
  isAddress = inet_pton(AF_INET, name.c_str(), address) == 1 || inet_pton(AF_INET6, name.c_str(), address) == 1;
  return name;
}

}  // namespace

// ---- Unit functions ----

int vio_verify_callback(int ok, x509_store_ctx_st* ctx) {
  // Runs inside OpenSSL: nothing may leave it by an exception.
  try {
    if (!ok && RefusedCertificateNames && X509_STORE_CTX_get_error_depth(ctx) == 0) {
      if (const x509_st* cert = X509_STORE_CTX_get_current_cert(ctx)) *RefusedCertificateNames = CertificateNames(cert);
    }
  } catch (...) {
    // The names only explain a refusal; the verdict stands without them.
  }
  return ok;
}

int vio_set_cert_stuff(ssl_ctx_st* ctx, const String& certFile, const String& keyFile) {
  if (certFile.empty()) return 1;
  if (SSL_CTX_use_certificate_file(ctx, certFile.ToUtf8().c_str(), kFiletypePem) <= 0) return 0;
  const String& key = keyFile.empty() ? certFile : keyFile;
  if (SSL_CTX_use_PrivateKey_file(ctx, key.ToUtf8().c_str(), kFiletypePem) <= 0) return 0;
  return SSL_CTX_check_private_key(ctx) == 1 ? 1 : 0;
}

// ---- TNxVioTcpSSL ----

TNxVioTcpSSL::TNxVioTcpSSL(const String& hostname, Integer port, const String& SSL_key, const String& SSL_cert,
                           const String& SSL_ca, const String& SSL_capath, const String& SSL_cipher,
                           TIPVersion ipVersion)
    : TNxVioTcp(hostname, port, ipVersion),
      FSSL_key(SSL_key),
      FSSL_cert(SSL_cert),
      FSSL_ca(SSL_ca),
      FSSL_capath(SSL_capath),
      FSSL_cipher(SSL_cipher) {
  InitSSLLib(false);
}

TNxVioTcpSSL::~TNxVioTcpSSL() {
  CloseForDestroy();
  FreeSSL();
}

void TNxVioTcpSSL::FreeSSL() {
  FisSecure = false;
  FPeerClosed = false;
  if (Fssl_arg) SSL_free(std::exchange(Fssl_arg, nullptr));
  if (Fnewcon.ssl_context_) SSL_CTX_free(std::exchange(Fnewcon.ssl_context_, nullptr));
  Fnewcon.ssl_method_ = nullptr;
}

bool TNxVioTcpSSL::TryConnect() {
  FreeSSL();
  return TNxVioTcp::TryConnect();
}

void TNxVioTcpSSL::NewConnectorFd() {
  Fnewcon = st_VioSSLConnectorFd();
  SSLLibraryInit();
  Fnewcon.ssl_method_ = TLS_method();
  Fnewcon.ssl_context_ = SSL_CTX_new(Fnewcon.ssl_method_);
  PL_ASSERT_MSG(Fnewcon.ssl_context_ != nullptr, SSSLContextFailure);
  ssl_ctx_st* ctx = Fnewcon.ssl_context_;
  // The list goes as given; a list OpenSSL cannot use leaves its defaults.
  if (!Trim(FSSL_cipher).empty()) SSL_CTX_set_cipher_list(ctx, FSSL_cipher.ToUtf8().c_str());
  SSL_CTX_set_verify(ctx, kVerifyPeer, vio_verify_callback);
  if (vio_set_cert_stuff(ctx, FSSL_cert, FSSL_key) == 0) {
    throw Exception(Format(SSSLClientCertNotLoaded, {FSSL_cert, FSSL_key.empty() ? FSSL_cert : FSSL_key, FirstErrorLine()}));
  }
  // Trusted certificates named by the caller must load: falling back to the system's store would
  // trust every authority it holds in place of the one the caller chose.
  if (!FSSL_ca.empty() || !FSSL_capath.empty()) {
    const std::string ca = FSSL_ca.ToUtf8(), capath = FSSL_capath.ToUtf8();
    if (SSL_CTX_load_verify_locations(ctx, ca.empty() ? nullptr : ca.c_str(), capath.empty() ? nullptr : capath.c_str()) != 1) {
      String where = FSSL_ca.empty() ? String() : u"'" + FSSL_ca + u"'";
      if (!FSSL_capath.empty()) where += (where.empty() ? u"'" : u" and '") + FSSL_capath + u"'";
      throw Exception(Format(SSSLTrustNotLoaded, {where, FirstErrorLine()}));
    }
  } else if (SSL_CTX_set_default_verify_paths(ctx) != 1) {
    throw Exception(Format(SSSLTrustNotLoaded, {String(u"the system's store"), FirstErrorLine()}));
  }
}

void TNxVioTcpSSL::SetisSecure(bool value) {
  PL_ASSERT(value);
  PL_ASSERT(FSd != -1);
  FreeSSL();
  try {
    NewConnectorFd();
    Fssl_arg = SSL_new(Fnewcon.ssl_context_);
    PL_ASSERT_MSG(Fssl_arg != nullptr, SSSLNewFailure);
    SSL_clear(Fssl_arg);
    if (ssl_session_st* session = SSL_get_session(Fssl_arg)) SSL_SESSION_set_timeout(session, GetTimeout());

    // The host dialled (never the proxy) goes out as SNI and must be named by the certificate.
    bool isAddress = false;
    const std::string host = CheckedHostName(FHostName.empty() ? String(LocalHostName) : FHostName, isAddress);
    X509_VERIFY_PARAM_st* param = SSL_get0_param(Fssl_arg);
    const bool named = isAddress ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1
                                 : SSL_ctrl(Fssl_arg, kCtrlSetTlsextHostname, kNameTypeHostName,
                                            const_cast<char*>(host.c_str())) == 1 &&
                                       X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1;
    if (!named) {
      throw Exception(Format(SSSLHandshakeCause, {PeerText(), u"the host name '" + String(host) + u"' cannot be checked"}));
    }

    const TSocketUse use(*this);
    if (use.Sd == -1) throw SocketException(SSocketNotConnected);
    SSL_set_fd(Fssl_arg, use.Sd);
    SSL_set_connect_state(Fssl_arg);
    ERR_clear_error();
    String refused;
    RefusedCertificateNames = &refused;
    int result, error, sysError;
    {
      TSigPipeGuard guard;
      errno = 0;
      result = SSL_do_handshake(Fssl_arg);
      sysError = errno;
      error = SSL_get_error(Fssl_arg, result);
      if (result != 1) guard.Failed();
    }
    RefusedCertificateNames = nullptr;
    if (result != 1) {
      const long verdict = SSL_get_verify_result(Fssl_arg);
      String cause;
      if (verdict == kVerifyHostnameMismatch || verdict == kVerifyIpMismatch) {
        cause = Format(SSSLHostMismatch, {PeerText(), refused.empty() ? String(u"another host") : refused, String(host)});
      } else if (verdict != kVerifyOk) {
        cause = Format(SSSLCertificateRefused, {PeerText(), String(X509_verify_cert_error_string(verdict))});
      } else if (const String line = FirstErrorLine(); !line.empty()) {
        cause = Format(SSSLHandshakeCause, {PeerText(), line});
      } else if (sysError == EAGAIN || sysError == EWOULDBLOCK) {
        cause = Format(SSSLHandshakeCause, {PeerText(), Format(SReceiveTimedOut, {FReceiveTimeout, SysErrorMessage(sysError)})});
      } else if (sysError != 0) {
        cause = Format(SSSLHandshakeCause, {PeerText(), SysErrorMessage(sysError)});
      } else {
        cause = Format(SSSLHandshakeCause, {PeerText(), String(SSSLPeerClosedAbruptly)});
      }
      throw Exception(Format(SSSLHandshake, {result, error, result}) + u"\r\n" + cause);
    }
  } catch (...) {
    RefusedCertificateNames = nullptr;
    FreeSSL();
    throw;
  }
  FisSecure = true;
}

void TNxVioTcpSSL::RecordTlsError(int error, int sysError, bool sending) {
  const char16_t* text = sending ? SWriteError : SReadError;
  if ((error == kErrorSyscall && sysError != 0) ||
      ((error == kErrorWantRead || error == kErrorWantWrite) && (sysError == EAGAIN || sysError == EWOULDBLOCK))) {
    RecordError(text, sysError, sending);
    return;
  }
  // A protocol failure, or an end of the connection without close_notify.
  String line = FirstErrorLine();
  if (line.empty()) line = error == kErrorSsl ? String(u"TLS protocol failure") : String(SSSLPeerClosedAbruptly);
  SetLastError(Format(text, {PeerText() + u": " + Format(SSSLProtocolError, {line}), EPROTO, EPROTO}), EPROTO);
}

Integer TNxVioTcpSSL::TlsTransfer(Byte* buffer, Integer count, bool sending) {
  const TSocketUse use(*this);
  if (use.Sd == -1) throw SocketException(SSocketNotConnected);
  ClearLastError();
  if (count <= 0 || (!sending && FPeerClosed)) return 0;
  const int want = sending ? kErrorWantWrite : kErrorWantRead;
  TSigPipeGuard guard;
  for (int attempt = 0; attempt < kTlsAttempts; ++attempt) {
    ERR_clear_error();
    errno = 0;
    const int n = sending ? SSL_write(Fssl_arg, buffer, count) : SSL_read(Fssl_arg, buffer, count);
    if (n > 0) return n;
    guard.Failed();
    const int sysError = errno;
    const int error = SSL_get_error(Fssl_arg, n);
    if (!sending && error == kErrorZeroReturn) {
      FPeerClosed = true;
      return 0;
    }
    // A socket timeout also reads as a wish to be called again: it is reported, not waited for
    // again.
    if (error == want && sysError != EAGAIN && sysError != EWOULDBLOCK) continue;
    RecordTlsError(error, sysError, sending);
    return 0;
  }
  return 0;
}

Integer TNxVioTcpSSL::ReadNoWait(Byte* buffer, Integer offset, Integer count) {
  if (!FisSecure) return TNxVioTcp::ReadNoWait(buffer, offset, count);
  return TlsTransfer(buffer + offset, count, false);
}

Integer TNxVioTcpSSL::WriteNoWait(const Byte* buffer, Integer offset, Integer count) {
  if (!FisSecure) return TNxVioTcp::WriteNoWait(buffer, offset, count);
  // SSL_write only reads the buffer.
  return TlsTransfer(const_cast<Byte*>(buffer + offset), count, true);
}

bool TNxVioTcpSSL::WaitForData(Integer millisecondsTimeout) {
  if (FisSecure && FSd != -1 && (FPeerClosed || SSL_pending(Fssl_arg) > 0)) return true;
  return TNxVioTcp::WaitForData(millisecondsTimeout);
}

x509_st* TNxVioTcpSSL::GetPeerCertificate() {
  PL_ASSERT_MSG(Fssl_arg != nullptr && FisSecure, SSSLPeerCertFailure);
  return SSL_get_peer_certificate(Fssl_arg);
}
