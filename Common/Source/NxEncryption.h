// The field encryptor: the component that encrypts and decrypts single column and parameter
// values, its routines as the engine calls them, and the layout of an encrypted value.
//
// Stored layout of a tagged value (DataHeader ehTagAndHash or ehTag). n is the data length, h
// the hash length (20 for SHA-1, 16 for MD5 with ehTagAndHash; 0 with ehTag), B the cipher's
// block size (8 for Triple DES, Blowfish and CAST-128, 16 for AES, 32 for RC4) and
// R = (floor((n + h + 8) / B) + 1) * B; the value has 24 + R bytes:
//
// | Offset      | Size          | Content                                         | Encrypted |
// |-------------|---------------|-------------------------------------------------|-----------|
// | 0           | 16            | tag C5 44 E5 29 2C 9C 42 A5 B9 4F E2 79 12 70 29 01 | no    |
// | 16          | 8             | random IV                                       | no        |
// | 24          | 4             | marker 0xBAADF00D, little-endian (never checked) | yes      |
// | 28          | 4             | n, little-endian                                | yes       |
// | 32          | n             | the data                                        | yes       |
// | 32 + n      | R - n - h - 8 | random filler                                   | yes       |
// | 24 + R - h  | h             | SHA-1 or MD5 of the n data bytes                | no        |
//
// The encrypted region (R - h bytes from offset 24) is one CBC pass whose IV register holds the
// 8 IV bytes followed by zeros; a region that ends in a partial block takes the cipher's CBC
// tail rule. With ehNone the value is the CBC output of the data alone under an all-zero IV.
// Strings, wide strings and memos travel as upper-case hexadecimal text of the stored bytes.
//
// What each form reveals, because values written by every earlier writer must keep reading and
// the layout and key rule therefore stay as they are:
// - ehTagAndHash: the hash is an unkeyed digest of the plain value, stored in clear, so equal
//   plain values show as equal (and a guessed value can be confirmed) to whoever reads the
//   column; the length of a value shows to within a block.
// - ehTag: no hash; equal values encrypt differently (random IV). Damage that leaves the
//   length field readable goes unnoticed.
// - ehNone: no IV and no tag: equal values encrypt equally, and such values cannot be told from
//   plain ones.
// - The key is SHA-1 followed by MD5 of the password's UTF-16LE bytes, unsalted, one round: a
//   weak password falls to a dictionary. Use a long random password, or hand in a random key
//   with SetKey.
// - RC4 restarts its keystream for every value, so two RC4 values XORed give the XOR of their
//   plain values: RC4 values are read, never written (EncryptBytes refuses eaRC4).
// - A value without the tag is taken as a plain value of a column that mixes both; whoever can
//   write the table can put a plain value there. StrictMode makes an untagged value an error.
//
// Damage: the defaults (ihFail, IgnoreInvalidHashLength off) raise on a value that does not
// decrypt whole; ihSkipData, ihIgnoreError and the 2-byte hash switch are the caller's choice.
//
// Threads: an encryptor has no lock (its cipher, digests and scratch block serve every call):
// one thread at a time. The shared random generator of all encryptors locks itself. The
// encryptor owns its cipher, its two digests and its key material and wipes them when they go.
#pragma once

#include <memory>

#include "PlComponent.h"
#include "PlDelegate.h"
#include "PlExceptions.h"
#include "PlTypInfo.h"
#include "PlTypes.h"
#include "PlVariant.h"

class TSymmetricAlgorithm;
class THashAlgorithm;
class TBlob;
class TScRandomLFSR;

using TEncryptionMethod = TDelegate<Variant(const Byte* Data, Word DataType, Cardinal& Length)>;
using TBytesEncryptionMethod = TDelegate<TBytes(const Byte* Data, Cardinal& Length)>;

// What a decryption method found: a value it decrypted, a value that was stored plain, or one it
// could not decrypt.
enum TNxDecryptedDataType : Byte { ddtDecrypted, ddtNonEncrypted, ddtError };

// Decrypts one value in place: `Length` is the byte count on entry and the plain text's on
// return (a wide memo's entry count is in UTF-16 characters). For a blob (dtBlob) `Data` is the
// blob object and the method works on the blob.
using TDecryptionMethod =
    TDelegate<void(Pointer Data, Word DataType, Cardinal& Length, TNxDecryptedDataType& DecryptedDataType)>;

enum TNxEncryptionAlgorithm : Byte { eaTripleDES, eaBlowfish, eaAES128, eaAES192, eaAES256, eaCast128, eaRC4 };
PL_ENUM_INFO(TNxEncryptionAlgorithm, eaTripleDES, eaBlowfish, eaAES128, eaAES192, eaAES256, eaCast128, eaRC4)
enum TNxHashAlgorithm : Byte { haSHA1, haMD5 };
PL_ENUM_INFO(TNxHashAlgorithm, haSHA1, haMD5)
enum TNxEncDataHeader : Byte { ehTagAndHash, ehTag, ehNone };
PL_ENUM_INFO(TNxEncDataHeader, ehTagAndHash, ehTag, ehNone)
enum TNxInvalidHashAction : Byte { ihFail, ihSkipData, ihIgnoreError };
PL_ENUM_INFO(TNxInvalidHashAction, ihFail, ihSkipData, ihIgnoreError)

PL_EXCEPTION(EInvalidHash, Exception)
PL_EXCEPTION(EInvalidEncData, Exception)

// When true, a tagged value whose trailing hash was cut to its first 2 bytes still decrypts
// (older writers of short columns did that). Off by default: a short value is then an error.
extern bool IgnoreInvalidHashLength;

class TNxEncryptor : public TComponent {
  PL_CLASS(TNxEncryptor, TComponent)
  PL_PUBLISHED(TNxEncryptor)
public:
  explicit TNxEncryptor(TComponent* owner);
  ~TNxEncryptor() override;

  TNxEncDataHeader GetDataHeader() const { return FDataHeader; }
  void SetDataHeader(TNxEncDataHeader value) { FDataHeader = value; }
  TNxEncryptionAlgorithm GetEncryptionAlgorithm() const { return FEncryptionAlgorithm; }
  // A new algorithm drops the cipher; the key is set again at the next operation.
  void SetEncryptionAlgorithm(TNxEncryptionAlgorithm value);
  TNxHashAlgorithm GetHashAlgorithm() const { return FHashAlgorithm; }
  void SetHashAlgorithm(TNxHashAlgorithm value) { FHashAlgorithm = value; }
  TNxInvalidHashAction GetInvalidHashAction() const { return FInvalidHashAction; }
  void SetInvalidHashAction(TNxInvalidHashAction value) { FInvalidHashAction = value; }
  // An untagged value is an error instead of a plain value (tagged headers only).
  bool GetStrictMode() const { return FStrictMode; }
  void SetStrictMode(bool value) { FStrictMode = value; }
  // Whether a form file keeps the password (as "EncryptedPassword", which is only obfuscated):
  // off by default, so a password reaches a form file only when asked for.
  bool GetStorePassword() const { return FStorePassword; }
  void SetStorePassword(bool value) { FStorePassword = value; }
  const String& GetPassword() const { return FPassword; }
  // Nothing when unchanged; otherwise the key is derived from the password and the cipher keyed
  // at once (an empty password without a key raises).
  void SetPassword(const String& value);
  // The key bytes themselves (the password is forgotten); the cipher is keyed at once, so a
  // length it refuses raises here.
  void SetKey(const TBytes& Key, Integer Count);
  void SetKey(const TBytes& Key, Integer Offset, Integer Count);

  // The stored layout of the `Length` bytes at Data; Length becomes the stored length.
  TBytes EncryptBytes(const Byte* Data, Cardinal& Length);
  // EncryptBytes in the value's stored form (hexadecimal text for strings and memos).
  Variant Encrypt(const Byte* Data, Word DataType, Cardinal& Length);
  // Decrypts in place; a value that is not recognised as encrypted is left as it is.
  void Decrypt(Pointer Data, Word DataType, Cardinal& Length, TNxDecryptedDataType& DecryptedDataType);

  // The password's form-file obfuscation: every byte complemented. Not encryption.
  virtual TBytes EncryptPassword(const TBytes& Value);
  virtual TBytes DecryptPassword(const TBytes& Value);
  String EncryptToHex(const String& Text);
  String DecryptFromHex(const String& Text);

protected:
  void DefineProperties(TFiler* Filer) override;

private:
  void CheckEncryptor();
  void DropCipher();
  void Password2Key();
  Integer HashSize() const;
  // The tagged layout at `buf` (Length bytes, hexadecimal text already turned into bytes).
  void DecryptTagged(Byte* buf, Cardinal& Length, bool bytes, TNxDecryptedDataType& result);
  void DecryptBlob(TBlob* blob, Cardinal& Length, TNxDecryptedDataType& result);
  // Turns the first `chars` characters of hexadecimal text in place into bytes (their count).
  static Cardinal HexInPlace(Pointer data, Cardinal chars, bool wide);
  static bool HasTag(const void* data, Cardinal chars, Integer form);
  void HashMismatch(Cardinal& Length, TNxDecryptedDataType& result);
  void ReadPassword(TReader* Reader);
  void ReadEncryptedPassword(TReader* Reader);
  void WriteEncryptedPassword(TWriter* Writer);

  TNxEncDataHeader FDataHeader = ehTagAndHash;
  TNxEncryptionAlgorithm FEncryptionAlgorithm = eaBlowfish;
  TNxHashAlgorithm FHashAlgorithm = haSHA1;
  TNxInvalidHashAction FInvalidHashAction = ihFail;
  bool FStrictMode = false;
  bool FStorePassword = false;
  std::unique_ptr<TSymmetricAlgorithm> FEncryptor;
  std::unique_ptr<THashAlgorithm> FHashSHA1, FHashMD5;
  THashAlgorithm* FHash = nullptr;
  String FPassword;
  TBytes FKeyFromPassword;
  TBytes FKey;
  // A decrypted first block and other short-lived secret bytes; wiped after each use.
  Byte FTmpBuffer[32] = {};
};

// The random generator of every encryptor's IVs and filler; made when the unit starts.
TScRandomLFSR* _GetRandomGenerator();
void NxEncryptionInitialization();
void NxEncryptionFinalization();

// The routines of one encryptor as the methods that record sets and parameters store. A test
// may install binders of its own; without them the encryptor's own routines are bound.
class TNxEncryptorUtils {
public:
  using TEncryptorBinder = TEncryptionMethod (*)(TNxEncryptor* encryptor);
  using TDecryptorBinder = TDecryptionMethod (*)(TNxEncryptor* encryptor);

  static TBytesEncryptionMethod BytesEncryptor(TNxEncryptor* encryptor) {
    return encryptor ? TBytesEncryptionMethod::Bind(encryptor, &TNxEncryptor::EncryptBytes) : TBytesEncryptionMethod();
  }
  static TEncryptionMethod Encryptor(TNxEncryptor* encryptor) {
    if (EncryptorBinder) return EncryptorBinder(encryptor);
    return encryptor ? TEncryptionMethod::Bind(encryptor, &TNxEncryptor::Encrypt) : TEncryptionMethod();
  }
  static TDecryptionMethod Decryptor(TNxEncryptor* encryptor) {
    if (DecryptorBinder) return DecryptorBinder(encryptor);
    return encryptor ? TDecryptionMethod::Bind(encryptor, &TNxEncryptor::Decrypt) : TDecryptionMethod();
  }

  static inline TEncryptorBinder EncryptorBinder = nullptr;
  static inline TDecryptorBinder DecryptorBinder = nullptr;
};
