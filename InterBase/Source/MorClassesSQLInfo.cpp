// The unit's shared dialect object and the unit's start-up.
#include "MorClassesSteps.h"

constinit TMorSQLInfo* MorSQLInfo = nullptr;

void MorClassesInitialization() {
  MorSQLInfo = new TMorSQLInfo(nullptr);
  mor_classes::AlerterInitialization();
}

void MorClassesFinalization() {
  mor_classes::AlerterFinalization();
  FreeAndNil(MorSQLInfo);
}
