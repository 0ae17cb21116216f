// Steps the implementation files of NxMemDS share: its assertions, which name the unit whatever
// file they sit in, and the message texts.
#pragma once

#include "KyConsts.h"
#include "PlExceptions.h"

// A consistency check of the unit NxMemDS.
#define NXMEMDS_ASSERT(cond, message) \
  ((cond) ? static_cast<void>(0) : ::AssertionFailed(message, "NxMemDS", __LINE__))
