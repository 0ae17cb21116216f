// The field encryptor: keys, the tagged and bare layouts, their text forms, blobs, and the
// password of form files.
#include "NxEncryption.h"

#include <cstring>

#include "KyConsts.h"
#include "NxCipher.h"
#include "NxDECUtil.h"
#include "NxHash.h"
#include "NxMemData.h"
#include "NxMemUtils.h"
#include "NxRNG.h"
#include "PlFilers.h"
#include "PlFinally.h"
#include "PlFormat.h"
#include "PlNumText.h"

// Turns single values into encrypted values and back. Both directions start in CheckEncryptor,
// which chooses the digest and makes sure a keyed cipher exists, so the setters need only store a
// setting or drop the cipher. Encrypt wraps EncryptBytes and gives its bytes the form the data
// type needs. Decrypt reverses that form, looks for the tag and hands tagged bytes to
// DecryptTagged, with DecryptBlob working on a copy of a blob's content. The cipher's IV register,
// FHash and FTmpBuffer are shared by these calls, so an IV has to be set or cleared before each
// value. NxEncryptionInitialization must have run before a tagged value is encrypted.
bool IgnoreInvalidHashLength = false;

namespace {

constexpr Byte kTag[16] = {0xC5, 0x44, 0xE5, 0x29, 0x2C, 0x9C, 0x42, 0xA5,
                           0xB9, 0x4F, 0xE2, 0x79, 0x12, 0x70, 0x29, 0x01};
constexpr Cardinal kTagSize = 16, kIVSize = 8, kPrefix = kTagSize + kIVSize, kHeader = 8;
constexpr UInt32 kMarker = 0xBAADF00D;
// The longest digest of a HashAlgorithm (SHA-1).
constexpr std::size_t kMaxHashSize = 20;
// The largest plain value: its stored layout (24 + R bytes) and its text form (twice, or four
// times for a wide memo) still count in 32 bits.
constexpr Cardinal kMaxPlainLength = 0x3FFFFF00u / 4;

TScRandomLFSR* RandomGenerator = nullptr;

// The recognisable forms of a tagged value.
enum TValueForm : Integer { vfBytes, vfAnsiHex, vfWideHex };

[[noreturn]] void RaiseSize() { throw Exception(SInvalidEncryptedDataSize); }

// The characters before the terminating zero, at most `limit`.
std::size_t StrLenWBounded(const WideChar* text, std::size_t limit) {
  // Without a zero in range the result is the limit itself, so a column filled to its last
  // character needs no terminator.
  std::size_t n = 0;
  while (n < limit && text[n] != 0) ++n;
  return n;
}

}  // namespace

TScRandomLFSR* _GetRandomGenerator() { return RandomGenerator; }

// Decryption and the ehNone layout do not use the generator; EncryptBytes raises for a tagged
// layout while the pointer is still null.
void NxEncryptionInitialization() { RandomGenerator = new TScRandomLFSR(); }

// The pointer goes back to null, so a later tagged encryption raises instead of reaching a freed
// object.
void NxEncryptionFinalization() { FreeAndNil(RandomGenerator); }

void TNxEncryptor::DeclarePublished(TPublishedOf<TNxEncryptor>& p) {
  using E = TNxEncryptor;
  // Each Default repeats the initial value of its field in the class; change the two together.
  p.Prop(u"DataHeader", &E::GetDataHeader, &E::SetDataHeader).Default(ehTagAndHash);
  p.Prop(u"EncryptionAlgorithm", &E::GetEncryptionAlgorithm, &E::SetEncryptionAlgorithm).Default(eaBlowfish);
  p.Prop(u"HashAlgorithm", &E::GetHashAlgorithm, &E::SetHashAlgorithm).Default(haSHA1);
  p.Prop(u"InvalidHashAction", &E::GetInvalidHashAction, &E::SetInvalidHashAction).Default(ihFail);
  // The password is kept out of ordinary property storage; DefineProperties handles its stored
  // forms instead.
  p.Prop(u"Password", &E::GetPassword, &E::SetPassword).Stored(false);
  p.Prop(u"StrictMode", &E::GetStrictMode, &E::SetStrictMode).Default(false);
  p.Prop(u"StorePassword", &E::GetStorePassword, &E::SetStorePassword).Default(false);
}

TNxEncryptor::TNxEncryptor(TComponent* owner)
    : TComponent(owner), FHashSHA1(std::make_unique<THash_SHA1>()), FHashMD5(std::make_unique<THash_MD5>()) {
  // Matches the initial haSHA1. CheckEncryptor points FHash elsewhere when the algorithm changes,
  // and the unique pointers keep ownership of both digests.
  FHash = FHashSHA1.get();
}

TNxEncryptor::~TNxEncryptor() {
  DropCipher();
  SecureZero(FKey);
  SecureZero(FKeyFromPassword);
  SecureZero(FPassword.data(), FPassword.size() * sizeof(Char));
  SecureZero(FTmpBuffer, sizeof FTmpBuffer);
}

void TNxEncryptor::DropCipher() { FEncryptor.reset(); }

void TNxEncryptor::SetEncryptionAlgorithm(TNxEncryptionAlgorithm value) {
  // Setting the same algorithm again keeps the cipher that is already keyed.
  if (value == FEncryptionAlgorithm) return;
  FEncryptionAlgorithm = value;
  DropCipher();
}

// The order matters: the explicit key goes first because CheckEncryptor prefers it to the
// password, the new key is derived next, and the old cipher is dropped because an initialized one
// would keep its former key. After SetKey the password is empty, so setting an empty password
// returns at the first test and leaves the explicit key in force.
void TNxEncryptor::SetPassword(const String& value) {
  if (value == FPassword) return;
  SecureZero(FPassword.data(), FPassword.size() * sizeof(Char));
  FPassword = value;
  SecureZero(FKey);
  FKey.clear();
  Password2Key();
  DropCipher();
  CheckEncryptor();
}

void TNxEncryptor::SetKey(const TBytes& Key, Integer Count) { SetKey(Key, 0, Count); }

void TNxEncryptor::SetKey(const TBytes& Key, Integer Offset, Integer Count) {
  // The sum is taken in std::size_t after the negative cases are out, so it cannot overflow.
  // Offset 4 with Count 16 needs at least 20 bytes in Key.
  if (Offset < 0 || Count < 0 || std::size_t(Offset) + std::size_t(Count) > Key.size())
    throw Exception(SInvalidInputArgs);
  SecureZero(FKey);
  FKey.assign(Key.begin() + Offset, Key.begin() + Offset + Count);
  SecureZero(FPassword.data(), FPassword.size() * sizeof(Char));
  FPassword.clear();
  DropCipher();
  // A Count of 0 leaves both key and password empty, so this call raises SKeyInvalid; the earlier
  // key is gone by then.
  CheckEncryptor();
}

// SHA-1 of the password's UTF-16LE bytes followed by their MD5: 36 bytes.
void TNxEncryptor::Password2Key() {
  // An empty password leaves FKeyFromPassword as it was, but CheckEncryptor tests FPassword before
  // it reads those bytes.
  if (FPassword.empty()) return;
  TBytes bytes(FPassword.size() * 2);
  for (std::size_t i = 0; i < FPassword.size(); ++i) {
    // The low byte goes first whatever the machine's byte order, so u'A' (0x0041) gives 41 00 and
    // the same password gives the same key everywhere.
    bytes[2 * i] = Byte(FPassword[i] & 0xFF);
    bytes[2 * i + 1] = Byte(FPassword[i] >> 8);
  }
  // Wipes the password bytes on leaving the method, also when a digest raises.
  auto wipe = Finally([&] { SecureZero(bytes); });
  FHashSHA1->Initialize();
  FHashMD5->Initialize();
  TBytes sha = FHashSHA1->ComputeHash(bytes);
  TBytes md5 = FHashMD5->ComputeHash(bytes);
  SecureZero(FKeyFromPassword);
  FKeyFromPassword = sha;
  FKeyFromPassword.insert(FKeyFromPassword.end(), md5.begin(), md5.end());
  SecureZero(sha);
  SecureZero(md5);
}

// Reads FHash, so CheckEncryptor must have run since the last SetHashAlgorithm, which stores the
// setting without moving the pointer. With ehTag and ehNone the size is 0, and that switches off
// the hash steps of the callers.
Integer TNxEncryptor::HashSize() const { return FDataHeader == ehTagAndHash ? FHash->GetHashSize() : 0; }

// Brings the digest and cipher in line with the current settings and is cheap to repeat: the
// digest is chosen anew on each call, while the cipher is built only after DropCipher and keyed
// only when it is not yet initialized.
void TNxEncryptor::CheckEncryptor() {
  FHash = FHashAlgorithm == haMD5 ? static_cast<THashAlgorithm*>(FHashMD5.get()) : FHashSHA1.get();
  if (!FEncryptor) {
    switch (FEncryptionAlgorithm) {
      case eaTripleDES: FEncryptor = std::make_unique<TCipher_3DES>(); break;
      case eaBlowfish: FEncryptor = std::make_unique<TCipher_Blowfish>(); break;
      case eaAES128:
      case eaAES192:
      case eaAES256: FEncryptor = std::make_unique<TCipher_Rijndael>(); break;
      case eaCast128: FEncryptor = std::make_unique<TCipher_Cast128>(); break;
      case eaRC4: FEncryptor = std::make_unique<TCipher_RC4>(); break;
    }
    FEncryptor->SetMode(cmCBC);
  }
  // RC4 goes on to SetKey even when initialized, because its keystream has to start again for each
  // value.
  if (FEncryptor->GetInitialized() && FEncryptionAlgorithm != eaRC4) return;
  // An explicit key is passed at its full length, without the size table below.
  if (!FKey.empty()) {
    FEncryptor->SetKey(FKey);
    return;
  }
  if (FPassword.empty()) throw Exception(SKeyInvalid);
  Integer size;
  switch (FEncryptionAlgorithm) {
    case eaAES128: size = 16; break;
    case eaAES192: size = 24; break;
    case eaTripleDES: size = 24; break;
    case eaCast128: size = 16; break;
    default: size = 32; break;  // AES-256, Blowfish, RC4
  }
  // Takes the front of the 36 derived bytes: 16 bytes are all SHA-1, 24 are the 20 of SHA-1 plus 4
  // of MD5, and 32 are 20 plus 12.
  FEncryptor->SetKey(FKeyFromPassword.data(), size);
}

TBytes TNxEncryptor::EncryptBytes(const Byte* Data, Cardinal& Length) {
  CheckEncryptor();
  // Every RC4 value starts from the same keystream, so two of them XORed give the XOR of their
  // plain values: RC4 values are only read.
  if (FEncryptionAlgorithm == eaRC4) throw Exception(SRC4NotForWriting);
  const Cardinal n = Length;
  // Bounding n first keeps the size sums below from wrapping, as well as the fourfold count of a
  // wide memo in Encrypt.
  if (n > kMaxPlainLength) throw Exception(Format(SEncryptedValueTooLong, {Int64(n)}));
  if (FDataHeader == ehNone) {
    TBytes result(Data, Data + n);
    // An empty value stays empty here, whereas the tagged layouts store a header and filler even
    // for no data.
    if (n == 0) return result;
    FEncryptor->ClearIV();
    FEncryptor->EncodeBuffer(result.data(), result.data(), Integer(n));
    FEncryptor->Done();
    return result;
  }
  if (!RandomGenerator) throw Exception(SBigIntegerInternalError);  // the unit has not started
  const Cardinal h = Cardinal(HashSize()), B = Cardinal(FEncryptor->GetBlockSize());
  // The extra block leaves between 1 and B bytes of filler. For 5 bytes with SHA-1 and Blowfish,
  // (5 + 20 + 8) / 8 + 1 is 5 blocks, so R is 40, the filler 7 bytes and the whole value 64.
  const Cardinal R = ((n + h + kHeader) / B + 1) * B;
  TBytes result(kPrefix + R);
  Byte* buf = result.data();
  std::memcpy(buf, kTag, kTagSize);
  RandomGenerator->Random(buf + kTagSize, Integer(kIVSize));
  // Must come before EncodeBuffer: the decryptor starts its chain from these same stored 8 bytes.
  FEncryptor->SetIV(buf + kTagSize, Integer(kIVSize));
  PutIntLE(buf, kPrefix, kMarker);
  PutIntLE(buf, kPrefix + 4, n);
  if (n > 0) std::memcpy(buf + kPrefix + kHeader, Data, n);
  RandomGenerator->Random(buf + kPrefix + kHeader + n, Integer(R - n - h - kHeader));
  // The digest covers the plain data alone, not header or filler, and sits behind the R - h bytes
  // that are encrypted next.
  if (h > 0) FHash->ComputeHash(Data, Integer(n), buf + kPrefix + R - h);
  FEncryptor->EncodeBuffer(buf + kPrefix, buf + kPrefix, Integer(R - h));
  FEncryptor->Done();
  Length = kPrefix + R;
  return result;
}

Variant TNxEncryptor::Encrypt(const Byte* Data, Word DataType, Cardinal& Length) {
  // The type is checked before any work, so an unsupported one raises with Length unchanged.
  switch (DataType) {
    case dtString:
    case dtWideString:
    case dtBytes:
    case dtMemo:
    case dtWideMemo: break;
    default: throw Exception(Format(SEncryptionNotSupported, {IntToStr(Integer(DataType))}));
  }
  TBytes stored = EncryptBytes(Data, Length);
  const Integer count = Integer(stored.size());
  switch (DataType) {
    case dtString: {
      // Each stored byte takes two digits: a 64-byte value becomes 128 characters.
      AnsiString text(std::string(std::size_t(count) * 2, '0'));
      BinToHexA(stored, text.data(), count);
      Length = Cardinal(count) * 2;
      return Variant(text);
    }
    case dtWideString: {
      String text(std::size_t(count) * 2, u'0');
      BinToHexW(stored, reinterpret_cast<WideChar*>(text.data()), count);
      // Counts characters here, while the dtWideMemo case below counts bytes.
      Length = Cardinal(count) * 2;
      return Variant(text);
    }
    case dtMemo: {
      TBytes text(std::size_t(count) * 2);
      BinToHexA(stored, reinterpret_cast<AnsiChar*>(text.data()), count);
      Length = Cardinal(count) * 2;
      return VarArrayFromBytes(text);
    }
    case dtWideMemo: {
      std::u16string chars(std::size_t(count) * 2, u'0');
      BinToHexW(stored, chars.data(), count);
      TBytes text(chars.size() * 2);
      for (std::size_t i = 0; i < chars.size(); ++i) {
        text[2 * i] = Byte(chars[i] & 0xFF);
        text[2 * i + 1] = Byte(chars[i] >> 8);
      }
      // Two digits per byte and two bytes per digit: 64 stored bytes give 256.
      Length = Cardinal(count) * 4;
      return VarArrayFromBytes(text);
    }
    default: return VarArrayFromBytes(stored);
  }
}

// ---- Decryption ----

bool TNxEncryptor::HasTag(const void* data, Cardinal chars, Integer form) {
  Byte tag[kTagSize];
  switch (form) {
    case vfBytes: return chars >= kTagSize && std::memcmp(data, kTag, kTagSize) == 0;
    case vfAnsiHex:
      return chars >= 2 * kTagSize &&
             HexTextToBinA(static_cast<const AnsiChar*>(data), Integer(2 * kTagSize), tag) == Integer(kTagSize) &&
             std::memcmp(tag, kTag, kTagSize) == 0;
    default:
      return chars >= 2 * kTagSize &&
             HexTextToBinW(static_cast<const WideChar*>(data), Integer(2 * kTagSize), tag) == Integer(kTagSize) &&
             std::memcmp(tag, kTag, kTagSize) == 0;
  }
}

// The text can be overwritten by its own bytes because each byte needs two characters: 128
// characters shrink to 64 bytes at the front of the buffer.
Cardinal TNxEncryptor::HexInPlace(Pointer data, Cardinal chars, bool wide) {
  return Cardinal(wide ? HexTextToBinW(static_cast<const WideChar*>(data), Integer(chars), data)
                       : HexTextToBinA(static_cast<const AnsiChar*>(data), Integer(chars), data));
}

// Called after DecryptTagged has set Length and ddtDecrypted. ihIgnoreError therefore keeps the
// decrypted data as a normal result, while ihSkipData replaces both with an empty value and
// ddtError.
void TNxEncryptor::HashMismatch(Cardinal& Length, TNxDecryptedDataType& result) {
  switch (FInvalidHashAction) {
    case ihFail: throw EInvalidHash(SInvalidHash);
    case ihSkipData:
      Length = 0;
      result = ddtError;
      break;
    case ihIgnoreError: break;
  }
}

void TNxEncryptor::Decrypt(Pointer Data, Word DataType, Cardinal& Length, TNxDecryptedDataType& DecryptedDataType) {
  // Runs before the tag is looked for, so a missing key raises even when the value turns out to be
  // plain.
  CheckEncryptor();
  auto wipe = Finally([&] { SecureZero(FTmpBuffer, sizeof FTmpBuffer); });
  if (FDataHeader == ehNone) {
    DecryptedDataType = ddtDecrypted;
    // Also serves the blob case: DecryptBlob does not clear the IV itself in its ehNone branch.
    FEncryptor->ClearIV();
    Cardinal bytes = Length;
    switch (DataType) {
      case dtBlob: DecryptBlob(static_cast<TBlob*>(Data), Length, DecryptedDataType); return;
      case dtString: bytes = HexInPlace(Data, Cardinal(strnlen(static_cast<const char*>(Data), Length)), false); break;
      case dtWideString:
        // Length is in bytes for a wide string, hence the division; the wide memo below passes its
        // Length as characters already.
        bytes = HexInPlace(Data, Cardinal(StrLenWBounded(static_cast<const WideChar*>(Data), Length / 2)), true);
        break;
      case dtMemo: bytes = HexInPlace(Data, Length, false); break;
      case dtWideMemo: bytes = HexInPlace(Data, Length, true); break;
      case dtBytes: break;
      default: throw Exception(Format(SEncryptionNotSupported, {IntToStr(Integer(DataType))}));
    }
    FEncryptor->DecodeBuffer(Data, Data, Integer(bytes));
    FEncryptor->Done();
    Length = bytes;
    return;
  }
  // Set first so that the early returns for untagged values report a plain value; DecryptTagged
  // overwrites it on success.
  DecryptedDataType = ddtNonEncrypted;
  Cardinal chars = Length;
  Integer form = vfBytes;
  switch (DataType) {
    case dtString:
      chars = Cardinal(strnlen(static_cast<const char*>(Data), Length));
      form = vfAnsiHex;
      break;
    case dtMemo: form = vfAnsiHex; break;
    case dtWideString:
      chars = Cardinal(StrLenWBounded(static_cast<const WideChar*>(Data), Length / 2));
      form = vfWideHex;
      break;
    case dtWideMemo: form = vfWideHex; break;
    case dtBytes: break;
    case dtBlob: {
      auto* blob = static_cast<TBlob*>(Data);
      if (!blob || blob->GetSize() == 0) {
        if (FStrictMode) throw EInvalidEncData(SValueNotTagged);
        return;
      }
      DecryptBlob(blob, Length, DecryptedDataType);
      return;
    }
    default: throw Exception(Format(SEncryptionNotSupported, {IntToStr(Integer(DataType))}));
  }
  if (!HasTag(Data, chars, form)) {
    if (FStrictMode) throw EInvalidEncData(SValueNotTagged);
    return;
  }
  Cardinal bytes = form == vfBytes ? chars : HexInPlace(Data, chars, form == vfWideHex);
  // Only dtBytes asks for zero padding to be trimmed. The local bytes carries the stored length in
  // and the plain length, or 0 after ihSkipData, back out.
  DecryptTagged(static_cast<Byte*>(Data), bytes, DataType == dtBytes, DecryptedDataType);
  Length = bytes;
}

// Works in place: the plain data ends up at the start of buf, over the tag and IV. Sizes are
// checked before anything is decrypted, the stored length before anything is copied by it, and the
// hash last, over the finished plain data.
void TNxEncryptor::DecryptTagged(Byte* buf, Cardinal& Length, bool bytes, TNxDecryptedDataType& result) {
  Cardinal h = Cardinal(HashSize());
  const Cardinal B = Cardinal(FEncryptor->GetBlockSize());
  // With SHA-1 the least size is 20 + 24 + 8 = 52 bytes. With IgnoreInvalidHashLength on, a
  // shorter value is taken to have a 2-byte hash, provided it has at least the 34 bytes that
  // prefix, header and such a hash need.
  if (Length < h + kPrefix + kHeader) {
    if (!IgnoreInvalidHashLength || Length <= kPrefix + kHeader + 1) RaiseSize();
    h = 2;
  }
  Cardinal length = Length - kPrefix;
  FEncryptor->SetIV(buf + kTagSize, Integer(kIVSize));
  if (bytes) {
    // A fixed-length column pads the value with zero bytes: they go, up to the last block.
    const Cardinal stored = length;
    while (length > B && buf[kPrefix + length - 1] == 0) --length;
    // Rounding up restores zeros that belonged to the value. If 40 bytes after the prefix end in a
    // hash with two zero bytes and the column adds 10 more, trimming 50 stops at 38 and rounding
    // gives 40 again.
    length = (length + B - 1) / B * B;
    // Rounding must not reach past the bytes really present; a capped length that is not a whole
    // number of blocks is refused just below.
    if (length > stored) length = stored;
  }
  // A value cut short (or a hash of zeros trimmed away) cannot hold its header and hash.
  if (length % B != 0 || length < h + kHeader) RaiseSize();
  Cardinal region = length - h;
  // Invariant: the region holds the 8-byte header, so the first part decrypted has the length.
  PL_ASSERT_MSG(region >= kHeader, "the encrypted region holds its header");
  Cardinal D;
  if (!IgnoreInvalidHashLength || h <= 2) {
    // The hash cannot have been cut: the whole region in one pass, in place.
    FEncryptor->DecodeBuffer(buf + kPrefix, buf + kPrefix, Integer(region));
    D = GetIntLE(buf + kPrefix, 4);
    // D comes from the decrypted bytes, so it is bounded before the move; region is at least 8, so
    // the subtraction cannot wrap.
    if (D > region - kHeader) throw EInvalidEncData(SEncryptedDataCorrupt);
    // Source and target lie 32 bytes apart and overlap for longer data, which memmove allows.
    std::memmove(buf, buf + kPrefix + kHeader, D);
  } else {
    // The first part alone, which says whether the hash was cut; the stored bytes stay whole
    // until then.
    Cardinal first = region < B ? region : B;
    // FTmpBuffer holds 32 bytes, the largest block size in use (RC4), so first always fits.
    std::memcpy(FTmpBuffer, buf + kPrefix, first);
    FEncryptor->DecodeBuffer(FTmpBuffer, FTmpBuffer, Integer(first));
    D = GetIntLE(FTmpBuffer, 4);
    if (D > region - kHeader) {
      // A hash cut to 2 bytes: the region is longer than the full hash let it be.
      region = region + h - 2;
      h = 2;
      first = region < B ? region : B;
      // The trial decryption moved the chain on, so it starts over from the stored IV. The first
      // part may also have grown: with AES and length 32 it goes from 12 bytes to a full block of
      // 16.
      FEncryptor->SetIV(buf + kTagSize, Integer(kIVSize));
      std::memcpy(FTmpBuffer, buf + kPrefix, first);
      FEncryptor->DecodeBuffer(FTmpBuffer, FTmpBuffer, Integer(first));
      D = GetIntLE(FTmpBuffer, 4);
      if (D > region - kHeader) throw EInvalidEncData(SEncryptedDataCorrupt);
    }
    // Data bytes that share the first part with the header: none for an 8-byte block, 8 for AES,
    // 24 for RC4. That is at most the 24-byte prefix, so the copy below cannot touch encrypted
    // bytes still to be read.
    const Cardinal inFirst = first - kHeader;
    std::memcpy(buf, FTmpBuffer + kHeader, inFirst < D ? inFirst : D);
    if (D > inFirst) {
      // No IV is set here because this continues the chain from the first part. When the region is
      // no longer than that part, D is at most inFirst and this branch is not entered.
      FEncryptor->DecodeBuffer(buf + kPrefix + first, buf + kPrefix + first, Integer(region - first));
      std::memmove(buf + inFirst, buf + kPrefix + first, D - inFirst);
    }
  }
  FEncryptor->Done();
  result = ddtDecrypted;
  Length = D;
  if (h == 0) return;
  Byte digest[kMaxHashSize];
  FHash->ComputeHash(buf, Integer(D), digest);
  // Still intact after the move: the plain data ends at offset region - 8 at the latest, ahead of
  // the hash at 24 + region.
  const Byte* storedHash = buf + kPrefix + region;
  // Compares h bytes, so a cut hash is matched against the first 2 bytes of the digest.
  bool same = ConstantTimeEqual(digest, storedHash, h);
  if (!same && IgnoreInvalidHashLength) same = ConstantTimeEqual(digest, buf + kPrefix + length - 2, 2);
  SecureZero(digest, sizeof digest);
  if (!same) HashMismatch(Length, result);
}

// The blob's bytes are decrypted as one value and written back over its pieces, which are then
// cut to the plain text's length.
void TNxEncryptor::DecryptBlob(TBlob* blob, Cardinal& Length, TNxDecryptedDataType& result) {
  // Decrypting a copy leaves the blob as it was if the size, tag or hash check raises.
  TBytes buf(blob->GetSize());
  if (!buf.empty()) blob->Read(0, Cardinal(buf.size()), buf.data());
  auto wipe = Finally([&] { SecureZero(buf); });
  Cardinal length = Cardinal(buf.size());
  // A text blob holds the hexadecimal text form (UTF-16 in a Unicode blob), a binary one the bytes.
  const bool wide = blob->GetIsUnicode();
  const Cardinal chars = wide ? length / 2 : length;
  if (FDataHeader == ehNone) {
    if (blob->GetIsTextContent()) length = HexInPlace(buf.data(), chars, wide);
    FEncryptor->DecodeBuffer(buf.data(), buf.data(), Integer(length));
    FEncryptor->Done();
  } else if (HasTag(buf.data(), length, vfBytes)) {
    DecryptTagged(buf.data(), length, false, result);
  } else {
    if (!HasTag(buf.data(), chars, wide ? vfWideHex : vfAnsiHex)) {
      if (FStrictMode) throw EInvalidEncData(SValueNotTagged);
      // Length and the result keep what Decrypt set, so the caller sees an untouched plain blob.
      return;
    }
    length = HexInPlace(buf.data(), chars, wide);
    DecryptTagged(buf.data(), length, false, result);
  }
  WithoutRollback(blob, [&] {
    // An empty result skips the write, and Truncate alone then empties the blob.
    if (length > 0) blob->Write(0, length, buf.data());
    blob->Truncate(length);
  });
  Length = blob->GetSize();
}

// ---- The password of form files ----

TBytes TNxEncryptor::EncryptPassword(const TBytes& Value) {
  TBytes result(Value);
  // Complementing twice gives the byte back, which is why DecryptPassword can call this same
  // method. That call is virtual, so a subclass that overrides EncryptPassword alone must keep it
  // its own inverse.
  for (Byte& b : result) b = Byte(~b);
  return result;
}

TBytes TNxEncryptor::DecryptPassword(const TBytes& Value) { return EncryptPassword(Value); }

// Each character becomes four digits: u'A' is 41 00, complemented BE FF, written as BEFF.
String TNxEncryptor::EncryptToHex(const String& Text) {
  TBytes bytes(Text.size() * 2);
  for (std::size_t i = 0; i < Text.size(); ++i) {
    bytes[2 * i] = Byte(Text[i] & 0xFF);
    bytes[2 * i + 1] = Byte(Text[i] >> 8);
  }
  TBytes hidden = EncryptPassword(bytes);
  SecureZero(bytes);
  String text(hidden.size() * 2, u'0');
  BinToHexW(hidden, reinterpret_cast<WideChar*>(text.data()), Integer(hidden.size()));
  return text;
}

String TNxEncryptor::DecryptFromHex(const String& Text) {
  TBytes bytes(Text.size() / 2);
  // Shrinks the buffer to the bytes that HexToBinW reports as converted.
  bytes.resize(std::size_t(
      HexToBinW(reinterpret_cast<const WideChar*>(Text.c_str()), bytes.data(), Integer(bytes.size()))));
  TBytes plain = DecryptPassword(bytes);
  String text;
  // Joins low and high byte again, so BE FF, complemented to 41 00, gives u'A'; an odd last byte
  // is dropped.
  for (std::size_t i = 0; i + 1 < plain.size(); i += 2) text.push_back(Char(plain[i] | (plain[i + 1] << 8)));
  SecureZero(plain);
  return text;
}

// "Password" (plain, from older forms) is read only; "EncryptedPassword" is written only when
// StorePassword asks for it.
void TNxEncryptor::DefineProperties(TFiler* Filer) {
  TComponent::DefineProperties(Filer);
  Filer->DefineProperty(u"Password", TReaderProc::Bind(this, &TNxEncryptor::ReadPassword), {}, false);
  // Reading is registered whatever the settings, so a form that holds the entry loads even when
  // StorePassword is off.
  Filer->DefineProperty(u"EncryptedPassword", TReaderProc::Bind(this, &TNxEncryptor::ReadEncryptedPassword),
                        TWriterProc::Bind(this, &TNxEncryptor::WriteEncryptedPassword),
                        FStorePassword && !FPassword.empty());
}

void TNxEncryptor::ReadPassword(TReader* Reader) { SetPassword(Reader->ReadString()); }

// Goes through SetPassword, so the key is derived while loading. If the algorithm is set
// afterwards, just the cipher is dropped, and the derived bytes serve the new one.
void TNxEncryptor::ReadEncryptedPassword(TReader* Reader) { SetPassword(DecryptFromHex(Reader->ReadString())); }

void TNxEncryptor::WriteEncryptedPassword(TWriter* Writer) { Writer->WriteString(EncryptToHex(FPassword)); }
