// The encryption settings of a dataset (its Encryption): the encryptor and the fields whose
// values are stored encrypted. The engine record set does the work, encrypting the listed fields
// as values are written and decrypting them as rows arrive; these settings hand it the encryptor
// and the list, tell whether a value of the current record is encrypted, and rewrite a whole
// dataset so that its listed fields become encrypted.
#pragma once

#include "KyAccess.h"

class TKyEncryption : public TPersistent {
  PL_CLASS(TKyEncryption, TPersistent)
  PL_PUBLISHED(TKyEncryption)
public:
  explicit TKyEncryption(TCustomKyDataSet* owner) : FOwner(owner) {}

  TNxEncryptor* GetEncryptor() const { return FEncryptor; }
  // A new encryptor closes and unprepares the dataset; the dataset follows it by free
  // notification and drops it when it is destroyed.
  void SetEncryptor(TNxEncryptor* value);
  // Field names separated by ";" or ",". A changed list is refused on an open dataset.
  const String& GetFields() const { return FFields; }
  void SetFields(const String& value);

  // Whether the current record holds the field's value as the plain text of an encrypted one;
  // false without a record set, a current record or a field of that name or number (from 1).
  bool IsFieldEncrypted(const String& fieldName);
  bool IsFieldEncrypted(Integer fieldNo);
  // Writes every row of the open dataset again (every modifiable field, all fields in each
  // UPDATE) so that the listed fields are stored encrypted. It runs in the dataset's update
  // transaction, starting it when it is not active; it commits what it started, and with
  // forceCommit a transaction that was already running. A failure cancels the cached changes
  // and rolls back a transaction it started; a transaction of the caller is left to the caller.
  // The dataset ends on the record it started from.
  void EncryptDataSet(bool forceCommit);

protected:
  // To encryption settings: encryptor, then fields.
  void AssignTo(TPersistent* dest) override;
  bool IsFieldEncrypted(TFieldDesc* fieldDesc);

  TNxEncryptor* FEncryptor = nullptr;  // not owned
  String FFields;
  TCustomKyDataSet* FOwner;
};
