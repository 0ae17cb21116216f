// The component unit's start-up and shut-down (the connection list, the default-connection
// switch, the character-set table and the field classes) and its field helpers.
#include "MorAccessSteps.h"
#include "MorConnectionPool.h"
#include "PlUnits.h"

void MorAccessInitialization() {
  DefConnection = nullptr;
  UseDefConnection = true;
  Connections = new TConnectionList;
  if (!IsLibrary) Mor::RegisterFieldClasses();
  mor_access::CharsetsInitialization();
}

// A failing disconnect does not stop the others. The pooled connections have gone back to the
// edition's pool by the time it is cleared; the pool unit, started before this one, frees the
// manager after it.
void MorAccessFinalization() {
  if (Connections) {
    TList* list = Connections->LockList();
    for (Integer i = 0; i < list->GetCount(); ++i) {
      try {
        static_cast<TMorConnection*>(list->Get(i))->Disconnect();
      } catch (...) {
      }
    }
    Connections->UnlockList();
    try {
      MorConnectionPoolManagerClass().Clear();
    } catch (...) {
    }
    FreeAndNil(Connections);
  }
  mor_access::CharsetsFinalization();
}

void Mor::RegisterFieldClasses() {
  for (const TMetaClass* meta : {&TMorArrayField::ClassInfo(), &TMorDbKeyField::ClassInfo(), &TMorTimeTZField::ClassInfo(),
                                 &TMorTimeStampTZField::ClassInfo(), &TMorTimeTZExField::ClassInfo(),
                                 &TMorTimeStampTZExField::ClassInfo()})
    if (!GetClass(meta->ClassName())) RegisterClass(*meta);
}

// Memo fields are blob fields of the framework.
bool Mor::IsLargeDataTypeUsed(TField* field) { return dynamic_cast<TBlobField*>(field) != nullptr; }
