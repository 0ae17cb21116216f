// The unit's shared dialect object and the unit's start-up.
#include "MorClasses.h"

constinit TMorSQLInfo* MorSQLInfo = nullptr;

void MorClassesInitialization() { MorSQLInfo = new TMorSQLInfo(nullptr); }

void MorClassesFinalization() { FreeAndNil(MorSQLInfo); }
