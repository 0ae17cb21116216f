// TGDS: loading the client library, binding its entry points, the unload notifications and the
// decoding of status vectors.
#include <dlfcn.h>

#include <array>
#include <cstdlib>
#include <mutex>

#include "MorCall.h"
#include "MorConsts.h"
#include "PlFormat.h"
#include "PlStrUtils.h"

namespace {

// The library names to try when none is given, indexed by FirebirdDatabaseDetected.
constexpr std::array<const char*, 2> kDefaultLibraries = {"libfbclient.so", "libfbclient.so"};

// The bytes isc_get_client_version may write. The client writes its text without a size;
// the buffer is kept far larger than any version text, and only the first 64 characters count.
constexpr std::size_t kVersionBufferSize = 256;
constexpr std::size_t kVersionTextLength = 64;

// The text buffer for one line of an error text.
constexpr unsigned kErrorLineSize = 4096;

// Raises the clear error of cancelling without fb_cancel_operation.
ISC_STATUS CancelNotSupported(ISC_STATUS*, isc_db_handle*, ISC_USHORT) { RaiseError(SCancelNotSupported); }

// At exit: every connection of every loaded client is told, as when its binding goes.
void EndClientUseAtExit() {
  if (GDSList == nullptr || GDSNotificationSection == nullptr) return;
  TList* list = GDSList->LockList();
  for (Integer i = 0; i < list->GetCount(); ++i) static_cast<TGDS*>(list->Get(i))->NotifyAll();
  GDSList->UnlockList();
}

int EndClientUseAtShutdown(const int, const int, void*) {
  EndClientUseAtExit();
  return 0;
}

bool AtLeast(const Currency& version, Integer whole, Integer tenths) {
  return version >= Currency::FromRaw(static_cast<Int64>(whole) * Currency::Scale + tenths * (Currency::Scale / 10));
}

}  // namespace

TGDS::TGDS(const String& libraryName) : GDSDLL(Trim(libraryName)) {
  try {
    LoadGDS();
  } catch (...) {
    FreeGDS();
    delete FOOApi;
    throw;
  }
}

TGDS::~TGDS() {
  NotifyAll();
  FreeGDS();
  delete FOOApi;
}

// The client shuts itself down at exit, before the libraries' unit shut-down would end the
// attachments still open (the pooled ones among them). The client's shut-down calls back before
// its providers go, and a process exit handler registered after the client loaded runs before
// the client's own: either ends them while the client still works.
void TGDS::WatchClientShutdown() {
  if (Bind(fb_shutdown_callback, "fb_shutdown_callback")) {
    ISC_STATUS_ARRAY status{};
    fb_shutdown_callback(status, &EndClientUseAtShutdown, fb_shut_preproviders, nullptr);
  }
  static std::once_flag exitHandler;
  std::call_once(exitHandler, [] { std::atexit(&EndClientUseAtExit); });
}

void TGDS::NotifyAll() {
  std::lock_guard<TCriticalSection> guard(*GDSNotificationSection);
  // Each notification is called and then removed, last first; a connection's notification
  // disconnects it, which must not stop the others from being told.
  while (!FNotifications.empty()) {
    const TNotification notification = FNotifications.back();
    try {
      notification();
    } catch (...) {
      HandleException(this, std::current_exception());
    }
    UnRegisterNotification(notification);
  }
}

void TGDS::LoadGDS() {
  if (GDSDLL.IsEmpty()) {
    const bool detected = FirebirdDatabaseDetected.load();
    for (const char* name : {kDefaultLibraries[detected ? 1 : 0], kDefaultLibraries[detected ? 0 : 1]}) {
      GDSDLL = name;
      hMorLib = dlopen(name, RTLD_LAZY);
      if (hMorLib != nullptr) break;
    }
    if (hMorLib == nullptr) GDSDLL.clear();
  } else {
    hMorLib = dlopen(GDSDLL.ToUtf8().c_str(), RTLD_LAZY);
  }
  if (hMorLib == nullptr) {
    if (GDSDLL.IsEmpty()) RaiseError(SCannotLoadClientLibrary);
    RaiseError(Format(SCannotLoadClientLibraryName, {GDSDLL}));
  }
  InitFunctions();
  // Thread-safe: versions 2.5 up to 6 (exclusive) and from 9.0, as the client reports them. A
  // client that reports no version at all (5 or 6 taken from its entry points) predates
  // thread-safe clients.
  const Currency& version = FClientVersion.Version;
  IsClientLibraryThreadSafe = FReportsVersion && AtLeast(version, 2, 5) &&
                              (!AtLeast(version, 6, 0) || AtLeast(version, 9, 0));
}

void TGDS::FreeGDS() {
  // Linux never unloads the client library: its threads and atexit handlers may still run.
  hMorLib = nullptr;
  FClientVersion.VersionStr.clear();
  FClientVersion.Version = Currency();
}

Pointer TGDS::GetProc(const char* name) const { return dlsym(hMorLib, name); }

void TGDS::InitFunctions() {
#define MOR_GDS_BIND(name) Bind(name, #name);
  MOR_GDS_ALWAYS_BOUND(MOR_GDS_BIND)

  // Without fb_cancel_operation there is no way to cancel a running statement: its stub says so.
  if (!Bind(fb_cancel_operation, "fb_cancel_operation")) fb_cancel_operation = CancelNotSupported;
  Bind(fb_shutdown, "fb_shutdown");

  if (Bind(isc_rollback_retaining, "isc_rollback_retaining")) {
    FClientVersion.Version = Currency(6);
    FClientVersion.VersionStr = u"6";
    MOR_GDS_SQL_DATES(MOR_GDS_BIND)
  } else {
    FClientVersion.Version = Currency(5);
    FClientVersion.VersionStr = u"5";
  }

  FReportsVersion = Bind(isc_get_client_version, "isc_get_client_version");
  if (FReportsVersion) {
    Bind(isc_get_client_major_version, "isc_get_client_major_version");
    Bind(isc_get_client_minor_version, "isc_get_client_minor_version");
    std::array<char, kVersionBufferSize> buffer{};
    isc_get_client_version(buffer.data());
    // All 64 characters, the zero bytes behind the text included.
    String text;
    for (std::size_t i = 0; i < kVersionTextLength; ++i) text += static_cast<Char>(static_cast<Byte>(buffer[i]));
    FClientVersion = GetClientVersion(LowerCase(text), isc_get_client_major_version, isc_get_client_minor_version);
  }

  // InterBase 7 and later: the array calls of the version-2 descriptor layout.
  if (AtLeast(FClientVersion.Version, 7, 0)) {
    Bind(isc_array_gen_sdl, "isc_array_gen_sdl2");
    Bind(isc_array_get_slice, "isc_array_get_slice2");
    Bind(isc_array_lookup_bounds, "isc_array_lookup_bounds2");
    Bind(isc_array_lookup_desc, "isc_array_lookup_desc2");
    Bind(isc_array_set_desc, "isc_array_set_desc2");
    Bind(isc_array_put_slice, "isc_array_put_slice2");
  }

  if (AtLeast(FClientVersion.Version, 9, 0)) Bind(isc_dsql_batch_execute_immed, "isc_dsql_batch_execute_immed");

  MOR_GDS_SERVICES(MOR_GDS_BIND)
  Bind(isc_vax_integer, "isc_vax_integer");
#undef MOR_GDS_BIND

  if (Bind(fb_get_master_interface, "fb_get_master_interface")) {
    const bool hasStatementInterface = Bind(fb_get_statement_interface, "fb_get_statement_interface");
    FOOApi = new TOOApi(this, hasStatementInterface ? ooVer4 : ooVer3);
    if (!FOOApi->Init()) FreeAndNil(FOOApi);
    if (FOOApi != nullptr) FOOApi->CreateTimeZoneUtils();
  }
}

void TGDS::RegisterNotification(const TNotification& notification) {
  std::lock_guard<TCriticalSection> guard(*GDSNotificationSection);
  for (const TNotification& registered : FNotifications) {
    if (registered.Data() == notification.Data()) return;
  }
  FNotifications.push_back(notification);
}

void TGDS::UnRegisterNotification(const TNotification& notification) {
  std::lock_guard<TCriticalSection> guard(*GDSNotificationSection);
  for (auto it = FNotifications.begin(); it != FNotifications.end(); ++it) {
    if (it->Data() == notification.Data()) {
      FNotifications.erase(it);
      return;
    }
  }
}

void TGDS::GetIBError(Integer sqlCode, bool unicode, const ISC_STATUS* statusVector, Integer& errorNumber,
                      String& message, String& sqlMessage) {
  // The first error code: the low half of the vector's second word.
  errorNumber = static_cast<Integer>(statusVector[1]);
  std::array<char, kErrorLineSize> buffer{};
  TCallLock lock(*this);
  isc_sql_interprete(static_cast<short>(sqlCode), buffer.data(), static_cast<short>(buffer.size()));
  sqlMessage = PtrToStringGDS(buffer.data(), unicode);
  // Each call writes the next line of the error text and moves the cursor past its error;
  // at the end of the vector it returns 0.
  message.clear();
  buffer[0] = '\0';
  const ISC_STATUS* cursor = statusVector;
  while (fb_interpret(buffer.data(), kErrorLineSize, &cursor) > 0) {
    if (!message.IsEmpty()) message += u'\r';
    message += PtrToStringGDS(buffer.data(), unicode);
  }
}

EMorError TGDS::CreateMorError(const ISC_STATUS* statusVector) {
  Integer sqlCode;
  {
    TCallLock lock(*this);
    sqlCode = isc_sqlcode(statusVector);
  }
  Integer errorNumber = 0;
  String message;
  String sqlMessage;
  GetIBError(sqlCode, false, statusVector, errorNumber, message, sqlMessage);
  return EMorError(sqlCode, errorNumber, message, sqlMessage);
}

void TGDS::CheckStatus(ISC_STATUS result, const ISC_STATUS* statusVector) {
  if (result > 0) throw CreateMorError(statusVector);
}
