// Stand-ins for client libraries that lack entry points, loaded by the binding tests.
//   FENWA_FAKE_V5: a client of the version-5 era: no isc_rollback_retaining, no
//     isc_get_client_version, no fb_cancel_operation, no object-oriented API.
//   FENWA_FAKE_IB71: an InterBase 7.1 client: a version text without "firebird", the major and
//     minor version calls, the version-2 array calls, and a master interface that is nil.
#include <firebird/Interface.h>
#include <ibase.h>

#include <cstring>

// The value each array call answers, so a test can see which one was bound.
constexpr ISC_STATUS kClassicArrayCall = 1;
constexpr ISC_STATUS kVersion2ArrayCall = 72;

extern "C" {

ISC_LONG isc_sqlcode(const ISC_STATUS*) { return -999; }

#ifdef FENWA_FAKE_IB71
ISC_STATUS isc_rollback_retaining(ISC_STATUS*, isc_tr_handle*) { return 0; }
void isc_get_client_version(ISC_SCHAR* buffer) { std::strcpy(buffer, "WI-V7.1.0.131 InterBase"); }
int isc_get_client_major_version() { return 7; }
int isc_get_client_minor_version() { return 1; }
ISC_STATUS isc_array_gen_sdl(ISC_STATUS*, const ISC_ARRAY_DESC*, ISC_SHORT*, ISC_UCHAR*, ISC_SHORT*) {
  return kClassicArrayCall;
}
ISC_STATUS isc_array_gen_sdl2(ISC_STATUS*, const ISC_ARRAY_DESC*, ISC_SHORT*, ISC_UCHAR*, ISC_SHORT*) {
  return kVersion2ArrayCall;
}
#endif

}  // extern "C"

#ifdef FENWA_FAKE_IB71
Firebird::IMaster* Firebird::fb_get_master_interface() { return nullptr; }
#endif
