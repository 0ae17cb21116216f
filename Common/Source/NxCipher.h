// The block and stream ciphers, each a TSymmetricAlgorithm that supplies its sizes, its key
// schedule and its one-block Encode and Decode; modes and IVs come from the base.
//
// | Class               | Block | Keys (bits: min, max, step) | Key schedule (bytes)          |
// |---------------------|-------|-----------------------------|-------------------------------|
// | TCipher_Blowfish    | 8     | 32, 448, 8                  | 4168 (P-array and 4 S-boxes)  |
// | TCipher_BlowfishLE  | 8     | 32, 448, 8                  | 4168                          |
// | TCipher_Rijndael    | 16    | 128, 256, 64                | 480 (encryption, decryption)  |
// | TCipher_1DES        | 8     | 64, 64, 0                   | 256 (encryption, decryption)  |
// | TCipher_3DES        | 8     | 128, 192, 64                | 768 (six schedules)           |
// | TCipher_Cast128     | 8     | 40, 128, 8                  | 128                           |
// | TCipher_RC2         | 8     | 8, 1024, 8                  | 128 (the expanded key)        |
// | TCipher_RC4         | 32    | 40, 2048, 8                 | 512 (state and a saved copy)  |
//
// Byte order: Blowfish, DES, Triple DES and CAST-128 read their blocks as big-endian words, as
// published; BlowfishLE reads each 8-byte block as two little-endian words (the first is the
// left half); RC2 reads four little-endian 16-bit words.
//
// Side channels: AES runs on the processor's AES instructions where it has them, otherwise on a
// constant-time implementation without tables indexed by data or key. Blowfish, DES, Triple
// DES, CAST-128, RC2 and RC4 look up tables with secret indexes by design: they are not
// constant-time, and their timing can leak key and data through the cache.
#pragma once

#include "NxSymmetricAlgorithm.h"

class TCipher_Blowfish : public TSymmetricAlgorithm {
  PL_CLASS(TCipher_Blowfish, TSymmetricAlgorithm)
public:
  TCipher_Blowfish() : TSymmetricAlgorithm(Context()) {}

  void GetContext(Integer& blockSize, Integer& userSize, TKeySizes& keySizes) const override;
  void Encode(Pointer Data, Integer Offset, Integer Count) override;
  void Decode(Pointer Data, Integer Offset, Integer Count) override;
  void Init(const TBytes& Key, const void* IV) override;

  static TCipherContext Context() { return {8, 4168, 32, 448, 8}; }

protected:
  // The P-array and S-boxes in FUser.
  UInt32* P() { return UserWords(); }
  const UInt32* P() const { return UserWords(); }
  const UInt32* S() const { return UserWords() + 18; }
  void LoadInitialTables();
  // XORs the key into P (big-endian words taken cyclically), then replaces P and the S-boxes
  // with the encryptions of a running block from zero; with a salt, the block's halves are
  // XORed with the next two salt words before each encryption.
  void ExpandKey(const Byte* key, std::size_t keyLength, const UInt32* salt, std::size_t saltWords);
  void EncryptWords(UInt32& left, UInt32& right) const;
  void DecryptWords(UInt32& left, UInt32& right) const;
};

class TCipher_BlowfishLE : public TCipher_Blowfish {
  PL_CLASS(TCipher_BlowfishLE, TCipher_Blowfish)
public:
  TCipher_BlowfishLE() = default;

  void Encode(Pointer Data, Integer Offset, Integer Count) override;
  void Decode(Pointer Data, Integer Offset, Integer Count) override;
  void Init(const TBytes& Key, const void* IV) override;
  // One key expansion on the current tables, without reloading them.
  void InitEx(const TBytes& Key);
  // The salted expansion step of the Eksblowfish key schedule; the salt is a non-empty multiple
  // of 4 bytes (big-endian words). An instance not yet keyed loads the initial tables first and
  // is finished without an IV afterwards.
  void InitEx(const TBytes& Key, const TBytes& Salt);
};

class TCipher_Rijndael : public TSymmetricAlgorithm {
  PL_CLASS(TCipher_Rijndael, TSymmetricAlgorithm)
public:
  TCipher_Rijndael() : TSymmetricAlgorithm(Context()) {}

  void GetContext(Integer& blockSize, Integer& userSize, TKeySizes& keySizes) const override;
  void Encode(Pointer Data, Integer Offset, Integer Count) override;
  void Decode(Pointer Data, Integer Offset, Integer Count) override;
  void Init(const TBytes& Key, const void* IV) override;
  void Protect() override;

  Integer GetRounds() const { return FRounds; }
  // Whether the key in use runs on the processor's AES instructions.
  bool GetUsesAesInstructions() const { return FHardware; }

  static TCipherContext Context() { return {16, 480, 128, 256, 64}; }

protected:
  void EncodeECB(Byte* data, std::size_t blocks) override;
  void DecodeECB(Byte* data, std::size_t blocks) override;
  void EncodeCBC(Byte* data, std::size_t blocks, Byte* feedback) override;
  void DecodeCBC(Byte* data, std::size_t blocks, Byte* feedback) override;
  void CryptCounter(Byte* data, std::size_t bytes, Byte* counter, bool low32) override;

private:
  const Byte* EncryptionKeys() const { return User(); }
  const Byte* DecryptionKeys() const { return User() + 240; }

  Integer FRounds = 0;
  bool FHardware = false;
};

class TCipher_1DES : public TSymmetricAlgorithm {
  PL_CLASS(TCipher_1DES, TSymmetricAlgorithm)
public:
  TCipher_1DES() : TSymmetricAlgorithm(Context()) {}

  void GetContext(Integer& blockSize, Integer& userSize, TKeySizes& keySizes) const override;
  void Encode(Pointer Data, Integer Offset, Integer Count) override;
  void Decode(Pointer Data, Integer Offset, Integer Count) override;
  void Init(const TBytes& Key, const void* IV) override;

  static TCipherContext Context() { return {8, 256, 64, 64, 0}; }

protected:
  explicit TCipher_1DES(const TCipherContext& context) : TSymmetricAlgorithm(context) {}
  // The 16 subkeys (two 32-bit words each) of an 8-byte key, in encryption order.
  static void MakeSchedule(const Byte* key, UInt32* schedule);
  static void ReverseSchedule(const UInt32* schedule, UInt32* reversed);
  static void Crypt(UInt32& left, UInt32& right, const UInt32* schedule);
  static void InitialPermutation(UInt32& left, UInt32& right);
  static void FinalPermutation(UInt32& left, UInt32& right);
  UInt32* Schedule(Integer index) { return UserWords() + 32 * index; }
};

// Encrypt-decrypt-encrypt with K1, K2, K3 (bytes 0-7, 8-15, 16-23; a 16-byte key has K3 = K1).
class TCipher_3DES : public TCipher_1DES {
  PL_CLASS(TCipher_3DES, TCipher_1DES)
public:
  TCipher_3DES() : TCipher_1DES(Context()) {}

  void GetContext(Integer& blockSize, Integer& userSize, TKeySizes& keySizes) const override;
  void Encode(Pointer Data, Integer Offset, Integer Count) override;
  void Decode(Pointer Data, Integer Offset, Integer Count) override;
  void Init(const TBytes& Key, const void* IV) override;

  static TCipherContext Context() { return {8, 768, 128, 192, 64}; }
};

class TCipher_Cast128 : public TSymmetricAlgorithm {
  PL_CLASS(TCipher_Cast128, TSymmetricAlgorithm)
public:
  TCipher_Cast128() : TSymmetricAlgorithm(Context()) {}

  void GetContext(Integer& blockSize, Integer& userSize, TKeySizes& keySizes) const override;
  void Encode(Pointer Data, Integer Offset, Integer Count) override;
  void Decode(Pointer Data, Integer Offset, Integer Count) override;
  void Init(const TBytes& Key, const void* IV) override;

  Integer GetRounds() const { return FRounds; }

  static TCipherContext Context() { return {8, 128, 40, 128, 8}; }

private:
  // 16 masking subkeys, then 16 rotation subkeys (5 bits each), in FUser.
  const UInt32* Km() const { return UserWords(); }
  const UInt32* Kr() const { return Km() + 16; }

  Integer FRounds = 16;
};

class TCipher_RC2 : public TSymmetricAlgorithm {
  PL_CLASS(TCipher_RC2, TSymmetricAlgorithm)
public:
  TCipher_RC2() : TSymmetricAlgorithm(Context()) {}

  void GetContext(Integer& blockSize, Integer& userSize, TKeySizes& keySizes) const override;
  void Encode(Pointer Data, Integer Offset, Integer Count) override;
  void Decode(Pointer Data, Integer Offset, Integer Count) override;
  void Init(const TBytes& Key, const void* IV) override;

  // Effective key bits; 0 takes the first key's length in bits and keeps it for later keys.
  Integer GetEffectiveKeySize() const { return FEffectiveKeySize; }
  void SetEffectiveKeySize(Integer value) { FEffectiveKeySize = value; }

  static TCipherContext Context() { return {8, 128, 8, 1024, 8}; }

private:
  Word K(Integer i) const { return static_cast<Word>(User()[2 * i] | (User()[2 * i + 1] << 8)); }

  Integer FEffectiveKeySize = 0;
};

// RC4 on 32-byte units: Encode XORs Count bytes (0: a whole unit) with the keystream. The
// keystream restarts from the key at every Done (so at every CodeBuffer) and every new key.
class TCipher_RC4 : public TSymmetricAlgorithm {
  PL_CLASS(TCipher_RC4, TSymmetricAlgorithm)
public:
  TCipher_RC4() : TSymmetricAlgorithm(Context()) {}
  ~TCipher_RC4() override;

  void GetContext(Integer& blockSize, Integer& userSize, TKeySizes& keySizes) const override;
  void Encode(Pointer Data, Integer Offset, Integer Count) override;
  void Decode(Pointer Data, Integer Offset, Integer Count) override;
  void Init(const TBytes& Key, const void* IV) override;
  void Done() override;
  void Protect() override;
  Integer Get_OutputBlockSize() override { return 1; }

  static TCipherContext Context() { return {32, 512, 40, 2048, 8}; }

protected:
  void EncodeECB(Byte* data, std::size_t blocks) override;
  void DecodeECB(Byte* data, std::size_t blocks) override;

private:
  void Crypt(Byte* data, std::size_t count);

  Byte FI = 0, FJ = 0, FSavedI = 0, FSavedJ = 0;
};
