// The field encryptor's routines as the engine calls them.
//
// An encryption method takes the bytes of one value and the internal data type code they are
// given as, returns the encrypted value and sets `Length` to the number of bytes it produced;
// 0 means that it did not encrypt.
#pragma once

#include "PlDelegate.h"
#include "PlTypes.h"
#include "PlVariant.h"

using TEncryptionMethod = TDelegate<Variant(const Byte* Data, Word DataType, Cardinal& Length)>;
