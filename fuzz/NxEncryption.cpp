// Fuzzes the decryption of stored values, which come from database columns: the tagged layout in
// every value form (bytes, 8-bit and UTF-16 hexadecimal text, a blob of small pieces), with and
// without the 2-byte hash switch.
//
// Input: one byte choosing the form, the hash action and the switch, then the stored value; the
// first valid values are taken whole from the input, so the tag is easy to reach. Decryption
// must either give a value no longer than its input or raise the encryptor's errors; it never
// reads or writes past the buffer it is given.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "NxEncryption.h"
#include "NxMemData.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

TNxEncryptor& Encryptor() {
  static TNxEncryptor* encryptor = [] {
    auto* e = new TNxEncryptor(nullptr);
    e->SetEncryptionAlgorithm(eaBlowfish);
    e->SetPassword(u"fuzz");
    return e;
  }();
  return *encryptor;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const Byte choice = data[0];
  ++data;
  --size;
  TNxEncryptor& e = Encryptor();
  e.SetInvalidHashAction(TNxInvalidHashAction(choice % 3));
  e.SetDataHeader((choice & 0x80) ? ehTag : ehTagAndHash);
  IgnoreInvalidHashLength = (choice & 0x40) != 0;
  static const Word types[] = {dtBytes, dtString, dtWideString, dtMemo, dtWideMemo, dtBlob};
  const Word type = types[(choice >> 2) % 6];
  TNxDecryptedDataType result = ddtError;
  try {
    if (type == dtBlob) {
      TBlob blob;
      for (std::size_t done = 0; done < size; done += 7) {
        const Integer n = Integer(std::min<std::size_t>(7, size - done));
        PPieceHeader piece = nullptr;
        TBlob::AllocPiece(piece, n);
        std::memcpy(piece->Data(), data + done, std::size_t(n));
        piece->SetUsed(n);
        blob.AppendPiece(piece);
      }
      Cardinal length = blob.GetSize();
      e.Decrypt(&blob, dtBlob, length, result);
      Check(blob.GetSize() <= size);
    } else if (type == dtWideString || type == dtWideMemo) {
      std::vector<char16_t> text(size / 2 + 1, 0);
      std::memcpy(text.data(), data, size / 2 * 2);
      Cardinal length = type == dtWideString ? Cardinal(size / 2 * 2) : Cardinal(size / 2);
      e.Decrypt(text.data(), type, length, result);
      Check(length <= size);
    } else {
      std::vector<char> buffer(data, data + size);
      buffer.push_back(0);
      Cardinal length = Cardinal(size);
      e.Decrypt(buffer.data(), type, length, result);
      Check(length <= size);
    }
  } catch (const EInvalidHash&) {
  } catch (const EInvalidEncData&) {
  } catch (const Exception&) {
    // "Invalid encrypted data size"
  }
  IgnoreInvalidHashLength = false;
  return 0;
}
