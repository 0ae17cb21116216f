// Steps of the cipher base that live in files built for a processor feature. Only
// NxSymmetricAlgorithm*.cpp include this.
#pragma once

#include <cstddef>

#include "PlTypes.h"

// GHASH on carry-less multiplication (PCLMULQDQ); call only when UseAesInstructions().
// `powers` receives H, H^2, ..., H^8 in the form ClmulGhash takes.
void ClmulGhashInit(const Byte* h, Byte (*powers)[16]);
// Absorbs `bytes` of data into `state` (16 bytes, as GHASH's standard byte order); a partial
// last block is zero-padded.
void ClmulGhash(Byte* state, const Byte (*powers)[16], const Byte* data, std::size_t bytes);
