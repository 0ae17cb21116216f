// Steps the source files of the component unit share; nothing outside the unit includes this.
#pragma once

#include "MorAccess.h"

namespace mor_access {

// The character-set table and its lock: made by the unit's start-up with the 48 names the
// edition knows, freed by its shut-down.
void CharsetsInitialization();
void CharsetsFinalization();
// The id of a name as the table holds it, under the table's lock; false when it is absent.
bool FindCharsetID(const String& name, Integer& id);

// The framework's filter and the record store's index as published properties of a dataset.
using memds_published::FilterProps;

}  // namespace mor_access
