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

// Cached updates, locate, master/detail links and blobs.
inline constexpr const char16_t* SNotCachedUpdate = u"Not in cached update mode";
inline constexpr const char16_t* SCustomUpdateFailed = u"Update failed";
inline constexpr const char16_t* SUpdateRetryLimit = u"Update failed: retried %d times";
inline constexpr const char16_t* SCannotConvertType = u"Cannot convert type";
inline constexpr const char16_t* SMDIsNotMemDataSet = u"Master dataset must be inherited from TMemDataSet";
inline constexpr const char16_t* SNeedBlobType = u"Field is not BLOB";

}  // namespace nx_memds
