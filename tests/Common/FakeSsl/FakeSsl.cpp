// A stand-in for the OpenSSL library that lacks some of its names, for the binding tests. It
// forwards each function it exports to the installed libssl.so.3, which it opens privately: a
// module that linked libssl would expose every name of it through its own handle.
//
// FENWA_FAKE_SSL_NO_PEER_CERT: OpenSSL 3 without SSL_get1_peer_certificate (nor the older name).
// FENWA_FAKE_SSL_OLD: a release before 1.1 in its names: SSLv23_client_method instead of
// TLS_client_method, SSL_library_init instead of OPENSSL_init_ssl, and neither of the
// algorithm-table calls nor SSL_load_error_strings.
#include <dlfcn.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdlib>

namespace {
void* Real(const char* name) {
  static void* library = dlopen("libssl.so.3", RTLD_NOW | RTLD_LOCAL);
  void* address = library ? dlsym(library, name) : nullptr;
  if (!address) std::abort();
  return address;
}
}  // namespace

#define FORWARD(ret, name, params, args)                                   \
  extern "C" ret name params {                                             \
    static const auto real = reinterpret_cast<ret(*) params>(Real(#name)); \
    return real args;                                                      \
  }

FORWARD(int, SSL_write, (SSL * s, const void* b, int n), (s, b, n))
FORWARD(int, SSL_read, (SSL * s, void* b, int n), (s, b, n))
FORWARD(int, SSL_get_error, (const SSL* s, int r), (s, r))
FORWARD(void, SSL_free, (SSL * s), (s))
FORWARD(SSL_CTX*, SSL_CTX_new, (const SSL_METHOD* m), (m))
FORWARD(int, SSL_CTX_set_cipher_list, (SSL_CTX * c, const char* l), (c, l))
FORWARD(void, SSL_CTX_free, (SSL_CTX * c), (c))
FORWARD(SSL*, SSL_new, (SSL_CTX * c), (c))
FORWARD(int, SSL_clear, (SSL * s), (s))
FORWARD(long, SSL_SESSION_set_timeout, (SSL_SESSION * s, long t), (s, t))
FORWARD(SSL_SESSION*, SSL_get_session, (const SSL* s), (s))
FORWARD(int, SSL_set_fd, (SSL * s, int fd), (s, fd))
FORWARD(void, SSL_set_connect_state, (SSL * s), (s))
FORWARD(int, SSL_do_handshake, (SSL * s), (s))
FORWARD(void, SSL_CTX_set_verify, (SSL_CTX * c, int m, SSL_verify_cb cb), (c, m, cb))
FORWARD(int, SSL_CTX_load_verify_locations, (SSL_CTX * c, const char* f, const char* p), (c, f, p))
FORWARD(int, SSL_CTX_set_default_verify_paths, (SSL_CTX * c), (c))
FORWARD(int, SSL_CTX_use_certificate_file, (SSL_CTX * c, const char* f, int t), (c, f, t))
FORWARD(int, SSL_CTX_use_PrivateKey_file, (SSL_CTX * c, const char* f, int t), (c, f, t))
FORWARD(int, SSL_CTX_check_private_key, (const SSL_CTX* c), (c))
FORWARD(long, SSL_ctrl, (SSL * s, int cmd, long l, void* p), (s, cmd, l, p))
FORWARD(int, SSL_pending, (const SSL* s), (s))
FORWARD(X509_VERIFY_PARAM*, SSL_get0_param, (SSL * s), (s))
FORWARD(long, SSL_get_verify_result, (const SSL* s), (s))
FORWARD(int, X509_VERIFY_PARAM_set1_host, (X509_VERIFY_PARAM * p, const char* n, size_t l), (p, n, l))
FORWARD(int, X509_VERIFY_PARAM_set1_ip_asc, (X509_VERIFY_PARAM * p, const char* a), (p, a))
FORWARD(const char*, X509_verify_cert_error_string, (long e), (e))
FORWARD(unsigned long, ERR_get_error, (void), ())
FORWARD(void, ERR_error_string_n, (unsigned long e, char* b, size_t l), (e, b, l))
FORWARD(void, ERR_clear_error, (void), ())
FORWARD(int, X509_STORE_CTX_get_error_depth, (const X509_STORE_CTX* c), (c))
FORWARD(int, X509_STORE_CTX_get_error, (const X509_STORE_CTX* c), (c))
FORWARD(X509*, X509_STORE_CTX_get_current_cert, (const X509_STORE_CTX* c), (c))
FORWARD(void*, X509_get_ext_d2i, (const X509* x, int n, int* c, int* i), (x, n, c, i))
FORWARD(int, OPENSSL_sk_num, (const OPENSSL_STACK* s), (s))
FORWARD(void*, OPENSSL_sk_value, (const OPENSSL_STACK* s, int i), (s, i))
FORWARD(void, GENERAL_NAMES_free, (GENERAL_NAMES * n), (n))
FORWARD(const unsigned char*, ASN1_STRING_get0_data, (const ASN1_STRING* s), (s))
FORWARD(int, ASN1_STRING_length, (const ASN1_STRING* s), (s))
FORWARD(X509_NAME*, X509_get_subject_name, (const X509* x), (x))
FORWARD(char*, X509_NAME_oneline, (const X509_NAME* n, char* b, int l), (n, b, l))
FORWARD(void, X509_free, (X509 * x), (x))

#if defined(FENWA_FAKE_SSL_OLD)
// The headers make both names macros over their successors.
#undef SSLv23_client_method
#undef SSL_library_init
extern "C" const SSL_METHOD* SSLv23_client_method() {
  static const auto real = reinterpret_cast<const SSL_METHOD* (*)()>(Real("TLS_client_method"));
  return real();
}
extern "C" int SSL_library_init() {
  static const auto real = reinterpret_cast<int (*)(uint64_t, const OPENSSL_INIT_SETTINGS*)>(Real("OPENSSL_init_ssl"));
  return real(0, nullptr);
}
FORWARD(X509*, SSL_get1_peer_certificate, (const SSL* s), (s))
#else
FORWARD(const SSL_METHOD*, TLS_client_method, (void), ())
FORWARD(int, OPENSSL_init_ssl, (uint64_t o, const OPENSSL_INIT_SETTINGS* s), (o, s))
#endif
