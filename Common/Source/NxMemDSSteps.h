// Steps the implementation files of NxMemDS share: its assertions, which name the unit whatever
// file they sit in, and the texts of its messages.
#pragma once

#include "PlExceptions.h"

// A consistency check of the unit NxMemDS.
#define NXMEMDS_ASSERT(cond, message) \
  ((cond) ? static_cast<void>(0) : ::AssertionFailed(message, "NxMemDS", __LINE__))

namespace nx_memds {

inline constexpr const char* SUnknownDataType = "Unknown data type";
inline constexpr const char16_t* SDataSetIsNotPrepared = u"DataSet is not prepared";
inline constexpr const char16_t* SDataTypeNotSupported = u"Data type is not supported";
inline constexpr const char16_t* SFieldNotFound = u"Field %s not found";

}  // namespace nx_memds
