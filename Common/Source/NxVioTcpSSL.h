// TLS over a TCP connection, as a client, with OpenSSL loaded at run time.
//
// The library is never linked: the first TNxVioTcpSSL (or InitSSLLib) opens it by file name,
// once per process, and looks every function it needs up by name into a function pointer of
// namespace NxOpenSSL. SSLLIB names the file; when it is empty the releases the binding knows
// are tried in turn (libssl.so.3, libssl.so.1.1, then the development link libssl.so), and a
// library that opens nowhere raises EOSError naming every file tried with the loader's reason.
// A name the library lacks is tried under its other name (the table in NxVioTcpSSLBinding.cpp)
// and else bound to a stub that raises "SSL function is not linked. You should update SSL
// client library." when called: loading succeeds, and only a use of the missing function fails.
// The crypto functions are reached through the same handle, which searches libcrypto too.
//
// The C signatures bound here are declared by hand, with OpenSSL's own struct tags: they are the
// same in 1.1 and 3, where several names of the older releases exist only as macros.
//
// A TNxVioTcpSSL connects in clear (TNxVioTcp::Connect, through a proxy when one is set); setting
// isSecure to True then runs the handshake on that socket, and from then on ReadNoWait and
// WriteNoWait go through TLS, so the buffered Read and the retrying Write work unchanged. The
// server's certificate must verify against the trusted certificates (the CA file or folder, or
// the system's store when neither is given) and must name the host dialled (not a proxy): the
// name goes out as SNI and is checked with OpenSSL's host check (an IP literal with its address
// check); a mismatch fails the handshake naming both the host and the names the certificate
// holds. A reconnect starts in clear again.
//
// Failures on the data path are recorded as a socket's are (LastError, LastErrorCode) and give
// 0: a reset or a broken pipe with the system's error, a protocol failure with OpenSSL's first
// error line, a socket timeout as a timeout (never retried into a longer wait). The peer's
// close_notify is the end of the data, as a TCP close is: 0 with no error, and every later read
// ends the same way at once.
//
// Threads: loading, unloading and the one-time library initialisation run under one process-wide
// lock. A transport is used by one thread at a time; Close may come from another thread, as for
// TCP (the socket is shut down, which ends a read or handshake in progress).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "NxVioTcp.h"

struct ssl_st;
struct ssl_ctx_st;
struct ssl_method_st;
struct ssl_session_st;
struct x509_st;
struct x509_store_ctx_st;
struct X509_name_st;
struct X509_VERIFY_PARAM_st;
struct evp_md_st;
struct asn1_string_st;
struct bignum_st;
struct dh_st;
struct stack_st;
struct ossl_init_settings_st;

// The file of the OpenSSL library to open; '' tries the known releases. Read at the first load.
extern String SSLLIB;
// Set by the application for OpenSSL 1.1 and later: skips the legacy initialisation calls. A
// library that has OPENSSL_init_ssl (1.1 and later) is treated so whatever it says.
extern bool OpenSSL11_Mode;
// The one-time initialisations have run; set by the first context set-up.
extern bool ssl_algorithms_added;
extern bool ssl_error_strings_loaded;
// The library's handle, for the TLS and the crypto functions alike; nil until loaded.
extern void* hssleay;
extern void* hlibeay;

namespace NxOpenSSL {

using verify_callback = int (*)(int preverify_ok, x509_store_ctx_st* ctx);

// X(pointer, type, name, other name or nullptr), in binding order. The first group is the one
// the transport calls; the certificate, digest and object-name functions after it are there for
// other code.
#define NX_OPENSSL_FUNCTIONS(X)                                                                             \
  X(SSL_write, int (*)(ssl_st*, const void*, int), "SSL_write", nullptr)                                  \
  X(SSL_read, int (*)(ssl_st*, void*, int), "SSL_read", nullptr)                                          \
  X(SSL_get_error, int (*)(const ssl_st*, int), "SSL_get_error", nullptr)                                 \
  X(SSL_free, void (*)(ssl_st*), "SSL_free", nullptr)                                                      \
  X(SSL_load_error_strings, void (*)(), "SSL_load_error_strings", nullptr)                                 \
  X(TLS_method, const ssl_method_st* (*)(), "TLS_client_method", "SSLv23_client_method")                   \
  X(SSL_library_init, int (*)(), "SSL_library_init", nullptr)                                              \
  X(OPENSSL_init_ssl, int (*)(uint64_t, const ossl_init_settings_st*), "OPENSSL_init_ssl", nullptr)        \
  X(SSL_CTX_new, ssl_ctx_st* (*)(const ssl_method_st*), "SSL_CTX_new", nullptr)                            \
  X(SSL_CTX_set_cipher_list, int (*)(ssl_ctx_st*, const char*), "SSL_CTX_set_cipher_list", nullptr)        \
  X(SSL_CTX_free, void (*)(ssl_ctx_st*), "SSL_CTX_free", nullptr)                                          \
  X(SSL_new, ssl_st* (*)(ssl_ctx_st*), "SSL_new", nullptr)                                                 \
  X(SSL_clear, int (*)(ssl_st*), "SSL_clear", nullptr)                                                     \
  X(SSL_SESSION_set_timeout, long (*)(ssl_session_st*, long), "SSL_SESSION_set_timeout", nullptr)          \
  X(SSL_get_session, ssl_session_st* (*)(const ssl_st*), "SSL_get_session", nullptr)                      \
  X(SSL_set_fd, int (*)(ssl_st*, int), "SSL_set_fd", nullptr)                                              \
  X(SSL_set_connect_state, void (*)(ssl_st*), "SSL_set_connect_state", nullptr)                            \
  X(SSL_do_handshake, int (*)(ssl_st*), "SSL_do_handshake", nullptr)                                       \
  X(SSL_get_peer_certificate, x509_st* (*)(const ssl_st*), "SSL_get_peer_certificate",                    \
    "SSL_get1_peer_certificate")                                                                           \
  X(SSL_CTX_set_verify, void (*)(ssl_ctx_st*, int, NxOpenSSL::verify_callback), "SSL_CTX_set_verify", nullptr)       \
  X(SSL_CTX_load_verify_locations, int (*)(ssl_ctx_st*, const char*, const char*),                        \
    "SSL_CTX_load_verify_locations", nullptr)                                                              \
  X(SSL_CTX_set_default_verify_paths, int (*)(ssl_ctx_st*), "SSL_CTX_set_default_verify_paths", nullptr)  \
  X(SSL_CTX_use_certificate_file, int (*)(ssl_ctx_st*, const char*, int), "SSL_CTX_use_certificate_file", \
    nullptr)                                                                                               \
  X(SSL_CTX_use_PrivateKey_file, int (*)(ssl_ctx_st*, const char*, int), "SSL_CTX_use_PrivateKey_file",   \
    nullptr)                                                                                               \
  X(SSL_CTX_check_private_key, int (*)(const ssl_ctx_st*), "SSL_CTX_check_private_key", nullptr)          \
  X(SSL_CTX_ctrl, long (*)(ssl_ctx_st*, int, long, void*), "SSL_CTX_ctrl", nullptr)                       \
  X(SSL_ctrl, long (*)(ssl_st*, int, long, void*), "SSL_ctrl", nullptr)                                   \
  X(SSL_pending, int (*)(const ssl_st*), "SSL_pending", nullptr)                                           \
  X(SSL_get0_param, X509_VERIFY_PARAM_st* (*)(ssl_st*), "SSL_get0_param", nullptr)                        \
  X(SSL_get_verify_result, long (*)(const ssl_st*), "SSL_get_verify_result", nullptr)                     \
  X(DH_new, dh_st* (*)(), "DH_new", nullptr)                                                               \
  X(DH_free, void (*)(dh_st*), "DH_free", nullptr)                                                         \
  X(OPENSSL_add_all_algorithms_noconf, void (*)(), "OPENSSL_add_all_algorithms_noconf",                    \
    "OpenSSL_add_all_algorithms")                                                                          \
  X(X509_VERIFY_PARAM_set1_host, int (*)(X509_VERIFY_PARAM_st*, const char*, std::size_t),                \
    "X509_VERIFY_PARAM_set1_host", nullptr)                                                                \
  X(X509_VERIFY_PARAM_set1_ip_asc, int (*)(X509_VERIFY_PARAM_st*, const char*),                            \
    "X509_VERIFY_PARAM_set1_ip_asc", nullptr)                                                              \
  X(X509_verify_cert_error_string, const char* (*)(long), "X509_verify_cert_error_string", nullptr)       \
  X(ERR_get_error, unsigned long (*)(), "ERR_get_error", nullptr)                                          \
  X(ERR_error_string_n, void (*)(unsigned long, char*, std::size_t), "ERR_error_string_n", nullptr)        \
  X(ERR_clear_error, void (*)(), "ERR_clear_error", nullptr)                                               \
  X(X509_get_ext_d2i, void* (*)(const x509_st*, int, int*, int*), "X509_get_ext_d2i", nullptr)            \
  X(OPENSSL_sk_num, int (*)(const stack_st*), "OPENSSL_sk_num", "sk_num")                                  \
  X(OPENSSL_sk_value, void* (*)(const stack_st*, int), "OPENSSL_sk_value", "sk_value")                    \
  X(GENERAL_NAMES_free, void (*)(stack_st*), "GENERAL_NAMES_free", nullptr)                                \
  X(ASN1_STRING_get0_data, const unsigned char* (*)(const asn1_string_st*), "ASN1_STRING_get0_data",       \
    "ASN1_STRING_data")                                                                                    \
  X(ASN1_STRING_length, int (*)(const asn1_string_st*), "ASN1_STRING_length", nullptr)                    \
  X(BN_bin2bn, bignum_st* (*)(const unsigned char*, int, bignum_st*), "BN_bin2bn", nullptr)               \
  X(X509_get_subject_name, X509_name_st* (*)(const x509_st*), "X509_get_subject_name", nullptr)           \
  X(X509_NAME_oneline, char* (*)(const X509_name_st*, char*, int), "X509_NAME_oneline", nullptr)          \
  X(X509_STORE_CTX_get_error_depth, int (*)(const x509_store_ctx_st*), "X509_STORE_CTX_get_error_depth",  \
    nullptr)                                                                                               \
  X(X509_STORE_CTX_get_error, int (*)(const x509_store_ctx_st*), "X509_STORE_CTX_get_error", nullptr)     \
  X(X509_STORE_CTX_get_current_cert, x509_st* (*)(const x509_store_ctx_st*),                               \
    "X509_STORE_CTX_get_current_cert", nullptr)                                                            \
  X(X509_get_issuer_name, X509_name_st* (*)(const x509_st*), "X509_get_issuer_name", nullptr)             \
  X(X509_free, void (*)(x509_st*), "X509_free", nullptr)                                                   \
  X(X509_digest, int (*)(const x509_st*, const evp_md_st*, unsigned char*, unsigned int*), "X509_digest", \
    nullptr)                                                                                               \
  X(X509_get_signature_nid, int (*)(const x509_st*), "X509_get_signature_nid", nullptr)                   \
  X(OBJ_find_sigid_algs, int (*)(int, int*, int*), "OBJ_find_sigid_algs", nullptr)                        \
  X(OBJ_nid2sn, const char* (*)(int), "OBJ_nid2sn", nullptr)                                               \
  X(EVP_get_digestbyname, const evp_md_st* (*)(const char*), "EVP_get_digestbyname", nullptr)

#define NX_OPENSSL_DECLARE(pointer, type, name, other) extern std::type_identity_t<type> pointer;
NX_OPENSSL_FUNCTIONS(NX_OPENSSL_DECLARE)
#undef NX_OPENSSL_DECLARE

// Whether the pointer at `slot` (&NxOpenSSL::SSL_read) holds the library's function rather than
// the stub, and the name it was found under ("" for the stub): its own name or the other one.
bool IsBound(const void* slot);
const char* BoundName(const void* slot);

}  // namespace NxOpenSSL

// Loads the library unless it is loaded, under the process-wide lock. `silent`: a library that
// cannot be opened is not reported (a later call tries again).
void InitSSLLib(bool silent);
void LoadSSLLib(bool silent);
// The library's initialisation before a context is made: SSL_library_init (or OPENSSL_init_ssl)
// unless OpenSSL11_Mode, then, once per process, the legacy algorithm and error-string tables
// unless OpenSSL11_Mode or the library is 1.1 or later. Under the process-wide lock.
void SSLLibraryInit();
// The unit's shut-down: closes the library, clears SSLLIB and puts every pointer back to its stub.
void NxVioTcpSSLFinalization();

// The OpenSSL context of a transport and the method it was made from.
struct st_VioSSLConnectorFd {
  ssl_ctx_st* ssl_context_ = nullptr;
  const ssl_method_st* ssl_method_ = nullptr;
};

// The verify callback: keeps OpenSSL's verdict, and notes the names of a server certificate it
// refuses for the handshake's error.
int vio_verify_callback(int ok, x509_store_ctx_st* ctx);
// The client certificate and key into the context: 1, or 0 when either fails to load or they do
// not match. An empty certificate file means no client certificate; an empty key file that the
// certificate file holds the key.
int vio_set_cert_stuff(ssl_ctx_st* ctx, const String& certFile, const String& keyFile);

class TNxVioTcpSSL : public TNxVioTcp {
  PL_CLASS(TNxVioTcpSSL, TNxVioTcp)
public:
  // Loads the library (InitSSLLib(False)), so a missing library raises here.
  TNxVioTcpSSL(const String& hostname, Integer port, const String& SSL_key, const String& SSL_cert,
               const String& SSL_ca, const String& SSL_capath, const String& SSL_cipher,
               TIPVersion ipVersion = ivIPv4);
  // Frees the connection object and the context; sends no close_notify.
  ~TNxVioTcpSSL() override;

  bool GetisSecure() const { return FisSecure; }
  // Only True: sets up the context and runs the handshake on the open socket. A failure raises
  // and leaves the socket open in clear.
  void SetisSecure(bool value);

  // A new connection starts in clear.
  bool TryConnect() override;
  Integer ReadNoWait(Byte* buffer, Integer offset, Integer count) override;
  Integer WriteNoWait(const Byte* buffer, Integer offset, Integer count) override;
  // Bytes OpenSSL has already decrypted count as waiting data.
  bool WaitForData(Integer millisecondsTimeout) override;

  // The server's certificate, which the caller frees with X509_free.
  x509_st* GetPeerCertificate();

private:
  // Context set-up (new_VioSSLConnectorFd).
  void NewConnectorFd();
  void FreeSSL();
  // The handshake's exception: the result, the error, the host and the cause.
  [[noreturn]] void RaiseHandshakeError(int result, int error);
  // One SSL_read or SSL_write, repeated while OpenSSL asks for it (up to 10 calls).
  Integer TlsTransfer(Byte* buffer, Integer count, bool sending);
  // Records a TLS failure of a read or write; `sending` for writes.
  void RecordTlsError(int error, int sysError, bool sending);

  bool FisSecure = false;
  String FSSL_key;
  String FSSL_cert;
  String FSSL_ca;
  String FSSL_capath;
  String FSSL_cipher;
  st_VioSSLConnectorFd Fnewcon;
  ssl_st* Fssl_arg = nullptr;
  bool FPeerClosed = false;  // close_notify received
};
