// AES on the processor's AES instructions (NxCipherRijndaelNi.cpp, built for AES-NI on these
// functions only). Only the cipher units include this; call only when UseAesInstructions().
// `keys` are rounds + 1 round keys of 16 bytes: the encryption keys, or for the Decrypt forms
// the decryption keys of the equivalent inverse cipher (InvMixColumns applied to the inner ones).
#pragma once

#include <cstddef>

#include "PlTypes.h"

void AesNiEncrypt(const Byte* keys, Integer rounds, Byte* data, std::size_t blocks);
void AesNiDecrypt(const Byte* keys, Integer rounds, Byte* data, std::size_t blocks);
void AesNiEncryptCBC(const Byte* keys, Integer rounds, Byte* data, std::size_t blocks, Byte* feedback);
void AesNiDecryptCBC(const Byte* keys, Integer rounds, Byte* data, std::size_t blocks, Byte* feedback);
// XORs `bytes` of data with E(counter), E(counter + 1), ...; the counter is left past the last
// block used. `low32`: only its last 32 bits count (GCM), else all 128.
void AesNiCounter(const Byte* keys, Integer rounds, Byte* data, std::size_t bytes, Byte* counter, bool low32);
