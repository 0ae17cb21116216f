/*
 * Keeps the process-wide list of client library bindings. A request finds or creates its binding
 * under the list's lock, then sets up the shutdown watch after releasing it. Start-up must run
 * before the first request.
 */
#include "MorCall.h"

#include "MorConsts.h"
#include "PlStrUtils.h"

std::atomic<bool> ThreadSafetyClientLibrary{true};
std::atomic<bool> ForceThreadSafety{false};
std::atomic<bool> ForceUnloadClientLibrary{false};
std::atomic<bool> FirebirdDatabaseDetected{false};

TGDSList* GDSList = nullptr;
TCriticalSection* GDSNotificationSection = nullptr;

void RaiseNotLinked() { RaiseError(SGDSNotLinked); }

TGDSList::~TGDSList() { Clear(); }

TGDS* TGDSList::GetGDS(const String& libraryName) {
  TList* list = LockList();
  TGDS* gds = nullptr;
  bool made = false;
  try {
    // The lock stays held from lookup to insertion, so two threads cannot both load one library;
    // FindGDS re-enters it.
    gds = FindGDS(libraryName);
    made = gds == nullptr;
    if (made) {
      gds = new TGDS(libraryName);
      list->Add(gds);
    }
  } catch (...) {
    UnlockList();
    throw;
  }
  UnlockList();
  if (made) gds->WatchClientShutdown();
  return gds;
}

TGDS* TGDSList::FindGDS(const String& libraryName) {
  const String name = Trim(libraryName);
  TList* list = LockList();
  TGDS* found = nullptr;
  for (Integer i = 0; i < list->GetCount() && found == nullptr; ++i) {
    TGDS* gds = static_cast<TGDS*>(list->Get(i));
    // Compares with the loaded file name, so a binding requested with an empty name also matches
    // "libfbclient.so" if that was loaded.
    if (name.IsEmpty() || SameText(gds->GetGDSDLL(), name)) found = gds;
  }
  UnlockList();
  return found;
}

void TGDSList::Clear() {
  TList* list = LockList();
  for (Integer i = 0; i < list->GetCount(); ++i) delete static_cast<TGDS*>(list->Get(i));
  // Drops the freed pointers before another thread can look them up.
  list->Clear();
  UnlockList();
}

void MorCallInitialization() {
  GDSNotificationSection = new TCriticalSection();
  GDSList = new TGDSList();
}

void MorCallFinalization() {
  // Every binding tells its connections first, under the section, so it goes last.
  FreeAndNil(GDSList);
  FreeAndNil(GDSNotificationSection);
}
