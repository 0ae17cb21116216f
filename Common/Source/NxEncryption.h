// The field encryptor's routines as the engine calls them.
//
// An encryption method takes the bytes of one value and the internal data type code they are
// given as, returns the encrypted value and sets `Length` to the number of bytes it produced;
// 0 means that it did not encrypt.
#pragma once

#include "PlComponent.h"
#include "PlDelegate.h"
#include "PlTypes.h"
#include "PlVariant.h"

using TEncryptionMethod = TDelegate<Variant(const Byte* Data, Word DataType, Cardinal& Length)>;

// What a decryption method found: a value it decrypted, a value that was stored plain, or one it
// could not decrypt.
enum TNxDecryptedDataType : Byte { ddtDecrypted, ddtNonEncrypted, ddtError };

// Decrypts one value in place: `Length` is the byte count on entry and the plain text's on
// return. For a blob (dtBlob) `Data` is the blob object and the method works on the blob.
using TDecryptionMethod =
    TDelegate<void(Pointer Data, Word DataType, Cardinal& Length, TNxDecryptedDataType& DecryptedDataType)>;

// The encryptor component that datasets name for their encrypted fields. Its routines are
// reached through TNxEncryptorUtils; the component itself comes with the cryptography units.
class TNxEncryptor : public TComponent {
  PL_CLASS(TNxEncryptor, TComponent)
public:
  explicit TNxEncryptor(TComponent* owner) : TComponent(owner) {}
};

// The routines of one encryptor as the methods that record sets and parameters store. The
// encryptor's unit installs the binders when it starts; until then an encryptor yields no
// methods.
class TNxEncryptorUtils {
public:
  using TEncryptorBinder = TEncryptionMethod (*)(TNxEncryptor* encryptor);
  using TDecryptorBinder = TDecryptionMethod (*)(TNxEncryptor* encryptor);

  static TEncryptionMethod Encryptor(TNxEncryptor* encryptor) {
    return EncryptorBinder ? EncryptorBinder(encryptor) : TEncryptionMethod();
  }
  static TDecryptionMethod Decryptor(TNxEncryptor* encryptor) {
    return DecryptorBinder ? DecryptorBinder(encryptor) : TDecryptionMethod();
  }

  static inline TEncryptorBinder EncryptorBinder = nullptr;
  static inline TDecryptorBinder DecryptorBinder = nullptr;
};
