// Loading OpenSSL at run time and binding its functions.
#include <dlfcn.h>

#include <array>
#include <cstring>
#include <mutex>

#include "KyConsts.h"
#include "NxVioTcpSSL.h"
#include "PlExceptions.h"

String SSLLIB;
bool OpenSSL11_Mode = false;
bool ssl_algorithms_added = false;
bool ssl_error_strings_loaded = false;
void* hssleay = nullptr;
void* hlibeay = nullptr;

namespace {

// The files tried when SSLLIB is empty: the releases the binding supports, newest first, then
// the link that only the development package installs.
constexpr std::array<const char*, 3> kDefaultLibraries = {"libssl.so.3", "libssl.so.1.1", "libssl.so"};

// Guards loading, unloading and the one-time initialisations of the library.
std::mutex& SSLLock() {
  static std::mutex lock;
  return lock;
}

// The loaded library (nil until loaded).
void* SSLHandle = nullptr;

template <class F> struct TNotLinked;
template <class R, class... A> struct TNotLinked<R (*)(A...)> {
  static R Call(A...) { throw Exception(SSSLNotLinked); }
};

struct TBindingEntry {
  void* Slot;       // the pointer variable
  void* Stub;       // its stub
  const char* Name;
  const char* Other;
  const char* Bound;  // the name found, or nullptr
};

// Every pointer starts at its stub.
#define NX_OPENSSL_ENTRY(pointer, type, name, other)                                             \
  {reinterpret_cast<void*>(&NxOpenSSL::pointer), reinterpret_cast<void*>(TNotLinked<type>::Call), \
   name, other, nullptr},
TBindingEntry Entries[] = {NX_OPENSSL_FUNCTIONS(NX_OPENSSL_ENTRY)};
#undef NX_OPENSSL_ENTRY

TBindingEntry* FindEntry(const void* slot) {
  for (TBindingEntry& entry : Entries) {
    if (entry.Slot == slot) return &entry;
  }
  return nullptr;
}

void SetSlot(TBindingEntry& entry, void* address) {
  // Every slot is a function pointer, of the size of an object pointer on the supported systems.
  static_assert(sizeof(void (*)()) == sizeof(void*));
  std::memcpy(entry.Slot, &address, sizeof(address));
}

void BindAll(void* handle) {
  for (TBindingEntry& entry : Entries) {
    void* address = dlsym(handle, entry.Name);
    entry.Bound = address ? entry.Name : nullptr;
    if (!address && entry.Other) {
      address = dlsym(handle, entry.Other);
      if (address) entry.Bound = entry.Other;
    }
    SetSlot(entry, address ? address : entry.Stub);
  }
}

void UnbindAll() {
  for (TBindingEntry& entry : Entries) {
    entry.Bound = nullptr;
    SetSlot(entry, entry.Stub);
  }
}

}  // namespace

namespace NxOpenSSL {

#define NX_OPENSSL_DEFINE(pointer, type, name, other) std::type_identity_t<type> pointer = TNotLinked<type>::Call;
NX_OPENSSL_FUNCTIONS(NX_OPENSSL_DEFINE)
#undef NX_OPENSSL_DEFINE

bool IsBound(const void* slot) {
  std::lock_guard guard(SSLLock());
  const TBindingEntry* entry = FindEntry(slot);
  return entry && entry->Bound;
}

const char* BoundName(const void* slot) {
  std::lock_guard guard(SSLLock());
  const TBindingEntry* entry = FindEntry(slot);
  return entry && entry->Bound ? entry->Bound : "";
}

}  // namespace NxOpenSSL

namespace {

void LoadLocked(bool silent) {
  if (SSLHandle) return;
  String reasons;
  auto tryOpen = [&](const String& name) {
    dlerror();
    SSLHandle = dlopen(name.ToUtf8().c_str(), RTLD_LAZY);
    if (!SSLHandle) {
      const char* reason = dlerror();
      reasons += u"\r\n" + String(reason ? reason : name.ToUtf8().c_str());
    }
    return SSLHandle != nullptr;
  };
  if (!SSLLIB.empty()) {
    tryOpen(SSLLIB);
  } else {
    for (const char* name : kDefaultLibraries) {
      if (tryOpen(String(name))) {
        SSLLIB = String(name);
        break;
      }
    }
  }
  if (!SSLHandle) {
    if (silent) return;
    throw EOSError(String(SSSLLibNotLoaded) + reasons);
  }
  hssleay = SSLHandle;
  hlibeay = SSLHandle;
  BindAll(SSLHandle);
}

}  // namespace

void LoadSSLLib(bool silent) {
  std::lock_guard guard(SSLLock());
  LoadLocked(silent);
}

void InitSSLLib(bool silent) { LoadSSLLib(silent); }

void NxVioTcpSSLFinalization() {
  std::lock_guard guard(SSLLock());
  UnbindAll();
  if (SSLHandle) dlclose(SSLHandle);
  SSLHandle = nullptr;
  hssleay = nullptr;
  hlibeay = nullptr;
  SSLLIB.clear();
  ssl_algorithms_added = false;
  ssl_error_strings_loaded = false;
}

void SSLLibraryInit() {
  std::lock_guard guard(SSLLock());
  if (!OpenSSL11_Mode) {
    const TBindingEntry* legacy = FindEntry(&NxOpenSSL::SSL_library_init);
    const int result = legacy && legacy->Bound ? NxOpenSSL::SSL_library_init() : NxOpenSSL::OPENSSL_init_ssl(0, nullptr);
    if (result == 0) throw Exception(SSSLInitFailed);
  }
  // OpenSSL 1.1 and later (which have OPENSSL_init_ssl) initialise themselves and no longer
  // export the legacy calls: they are skipped there as in OpenSSL 1.1 mode.
  const TBindingEntry* modern = FindEntry(&NxOpenSSL::OPENSSL_init_ssl);
  const bool skipLegacy = OpenSSL11_Mode || (modern && modern->Bound);
  if (!ssl_algorithms_added) {
    if (!skipLegacy) NxOpenSSL::OPENSSL_add_all_algorithms_noconf();
    ssl_algorithms_added = true;
  }
  if (!ssl_error_strings_loaded) {
    if (!skipLegacy) NxOpenSSL::SSL_load_error_strings();
    ssl_error_strings_loaded = true;
  }
}
