// Steps that the in-memory record set's source files share.
#pragma once

#include "PlTypes.h"

// The next refresh generation of the process (unique across record sets).
Integer NextRefreshIteration();
void ResetRefreshIterations();
