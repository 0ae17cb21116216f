// The digests' published vectors (RFC 1319, 1320, 1321, FIPS 180-4 with its padding edges), the
// streaming and one-shot protocol, and HMAC's vectors (RFC 2202, RFC 4231) and key handling.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "CryptoTestSupport.h"
#include "ExceptionMessage.h"
#include "NxHMAC.h"
#include "NxHash.h"

namespace {

using namespace crypto_test;

// 62 bytes: in the 64-byte families the padding bit still fits, but the 8-byte length does not and
// moves to a second block.
const std::string kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// 80 bytes are exactly five MD2 blocks, so MD2 must add a whole block of padding.
const std::string kDigits8 = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
// 56 bytes, the shortest message whose padding spills over in a 64-byte block: 56 + 1 + 8 = 65.
const std::string k56 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// The same edge for the 128-byte blocks of SHA-384 and SHA-512, whose length field takes 16 bytes:
// 112 + 1 + 16 = 129.
const std::string k112 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
    "nopqrstu";

// One expected digest, in lower-case hexadecimal, with the means to build the algorithm it belongs
// to.
struct TDigestVector {
  const char* name;
  // A factory and not an object, so that each run gets a digest with no history. The caller owns
  // the returned pointer.
  std::function<THashAlgorithm*()> make;
  std::string message;
  const char* digest;
};

// Gives every digest class a factory of the same type, which lets one table hold them all.
template <class H> std::function<THashAlgorithm*()> Make() {
  return [] { return new H; };
}

// Each vector one shot (also into a caller's buffer), byte by byte through TransformBlock, and
// twice in a row.
TEST(HashTest, PublishedVectorsWholeAndByteByByte) {
  const std::vector<TDigestVector> vectors = {
      {"MD2", Make<THash_MD2>(), "", "8350e5a3e24c153df2275c9f80692773"},
      {"MD2", Make<THash_MD2>(), "a", "32ec01ec4a6dac72c0ab96fb34c0b5d1"},
      {"MD2", Make<THash_MD2>(), "abc", "da853b0d3f88d99b30283a69e6ded6bb"},
      {"MD2", Make<THash_MD2>(), "message digest", "ab4f496bfb2a530b219ff33031fe06b0"},
      {"MD2", Make<THash_MD2>(), "abcdefghijklmnopqrstuvwxyz", "4e8ddff3650292ab5a4108c3aa47940b"},
      {"MD2", Make<THash_MD2>(), kAlnum, "da33def2a42df13975352846c30338cd"},
      {"MD2", Make<THash_MD2>(), kDigits8, "d5976f79d83d3a0dc9806c3c66f3efd8"},  // a whole block of 16s
      {"MD4", Make<THash_MD4>(), "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
      {"MD4", Make<THash_MD4>(), "a", "bde52cb31de33e46245e05fbdbd6fb24"},
      {"MD4", Make<THash_MD4>(), "abc", "a448017aaf21d8525fc10ae87aa6729d"},
      {"MD4", Make<THash_MD4>(), "message digest", "d9130a8164549fe818874806e1c7014b"},
      {"MD4", Make<THash_MD4>(), "abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
      {"MD4", Make<THash_MD4>(), kAlnum, "043f8582f241db351ce627e153e7f0e4"},
      {"MD4", Make<THash_MD4>(), kDigits8, "e33b4ddc9c38f2199c3e7b164fcc0536"},
      {"MD5", Make<THash_MD5>(), "", "d41d8cd98f00b204e9800998ecf8427e"},
      {"MD5", Make<THash_MD5>(), "a", "0cc175b9c0f1b6a831c399e269772661"},
      {"MD5", Make<THash_MD5>(), "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"MD5", Make<THash_MD5>(), "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"MD5", Make<THash_MD5>(), "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"MD5", Make<THash_MD5>(), kAlnum, "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"MD5", Make<THash_MD5>(), kDigits8, "57edf4a22be3c955ac49da2e2107b67a"},
      {"SHA-1", Make<THash_SHA1>(), "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"SHA-1", Make<THash_SHA1>(), "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"SHA-1", Make<THash_SHA1>(), k56, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"SHA-1", Make<THash_SHA1>(), std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {"SHA-224", Make<THash_SHA2_224>(), "", "d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f"},
      {"SHA-224", Make<THash_SHA2_224>(), "abc", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
      {"SHA-224", Make<THash_SHA2_224>(), k56, "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525"},
      {"SHA-256", Make<THash_SHA2_256>(), "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"SHA-256", Make<THash_SHA2_256>(), "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"SHA-256", Make<THash_SHA2_256>(), k56, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"SHA-256", Make<THash_SHA2_256>(), std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {"SHA-384", Make<THash_SHA2_384>(), "",
       "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b"},
      {"SHA-384", Make<THash_SHA2_384>(), "abc",
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
      {"SHA-384", Make<THash_SHA2_384>(), k112,
       "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
      {"SHA-512", Make<THash_SHA2_512>(), "",
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd"
       "47417a81a538327af927da3e"},
      {"SHA-512", Make<THash_SHA2_512>(), "abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423"
       "643ce80e2a9ac94fa54ca49f"},
      {"SHA-512", Make<THash_SHA2_512>(), k112,
       "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329ee"
       "b6dd26545e96e55b874be909"},
  };
  // The whole table runs once for each path, since both have to give the same digests. The scope
  // is set up before a digest is constructed and outlives it.
  for (const TCryptoPath path : {cpHardware, cpPortable}) {
    TCpuCryptoScope scope(path == cpHardware);
    for (const TDigestVector& v : vectors) {
      SCOPED_TRACE(std::string(v.name) + " of " + std::to_string(v.message.size()) + " bytes " + PathName(path));
      std::unique_ptr<THashAlgorithm> h(v.make());
      const TBytes message = Text(v.message);
      EXPECT_EQ(ToHex(h->ComputeHash(message)), v.digest);
      // The repeat would fail if the first call left any of its state behind for the second.
      EXPECT_EQ(ToHex(h->ComputeHash(message)), v.digest) << "ComputeHash starts over";
      // One byte longer than the digest, with a mark at the end that must survive. It is removed
      // again before the comparison.
      TBytes into(static_cast<std::size_t>(h->GetHashSize()) + 1, 0xEE);
      h->ComputeHash(message.data(), static_cast<Integer>(message.size()), into.data());
      EXPECT_EQ(into.back(), 0xEE) << "nothing written past the digest";
      into.pop_back();
      EXPECT_EQ(ToHex(into), v.digest) << "into a buffer";
      // Two hexadecimal digits stand for one byte, so MD5's 16 bytes must match a text of 32.
      EXPECT_EQ(h->GetHashSize() * 2, static_cast<Integer>(std::string(v.digest).size()));
      // The messages of a million bytes stop here, after the one-shot checks, as feeding them one
      // byte at a time would take a million calls.
      if (message.size() > 1000) continue;
      // Pieces of one byte make every block fill up gradually, so the buffering between calls is
      // tested at each possible fill level.
      for (std::size_t i = 0; i < message.size(); ++i) h->TransformBlock(message, static_cast<Integer>(i), 1);
      // The state is 1 while a message is under way. An empty message made no TransformBlock call,
      // so its digest is still at 0.
      EXPECT_EQ(h->GetState(), message.empty() ? 0 : 1);
      // The final block may be empty: it only closes the message, with all the data already fed,
      // and brings the state back to 0.
      h->TransformFinalBlock(message, 0, 0);
      EXPECT_EQ(h->GetState(), 0);
      EXPECT_EQ(ToHex(h->GetHash()), v.digest) << "byte by byte";
      h->Initialize();
    }
  }
}

TEST(HashTest, TransformFinalBlockLeavesTheStateSpentUntilInitialize) {
  THash_MD5 md5;
  const TBytes data = Text("abc");
  md5.TransformFinalBlock(data, 3);
  EXPECT_EQ(ToHex(md5.GetHash()), "900150983cd24fb0d6963f7d28e17f72");
  // The order of these two lines matters. The first ComputeHash continues from the spent state and
  // gives a wrong digest, but it initializes when it is finished, so the same call gives the right
  // one next time. Code that ends a message with TransformFinalBlock has to call Initialize itself
  // before the object is used again.
  EXPECT_NE(ToHex(md5.ComputeHash(data)), "900150983cd24fb0d6963f7d28e17f72") << "no Initialize in between";
  EXPECT_EQ(ToHex(md5.ComputeHash(data)), "900150983cd24fb0d6963f7d28e17f72") << "ComputeHash initialized";
  // Exactly the offset of 2 plus the 3 bytes copied, so the copy must end at the last byte.
  TBytes out(5);
  EXPECT_EQ(md5.TransformBlock(data, 0, 3, out, 2), 3);
  EXPECT_EQ(TBytes(out.begin() + 2, out.end()), data) << "the input is copied through";
  // Offset 2 and count 2 would end at 4 in an array of 3 bytes. The range is checked as a sum,
  // since each number alone would be acceptable.
  EXPECT_EQ(MessageOf([&] { md5.TransformBlock(data, 2, 2); }), String(u"Invalid input arguments"));
  EXPECT_EQ(MessageOf([&] { md5.ComputeHash(data, -1, 1); }), String(u"Invalid input arguments"));
  // A running state resumes in another digest of the same class only.
  THash_MD5 prefix, resumed;
  // Feeds "ab" to one object and "c" to another that took over its state. The result equals the
  // digest of "abc", so the state includes the bytes still waiting for a full block, and not just
  // the chaining values.
  prefix.TransformBlock(data, 0, 2);
  resumed.AssignState(prefix);
  resumed.TransformFinalBlock(data, 2, 1);
  EXPECT_EQ(ToHex(resumed.GetHash()), "900150983cd24fb0d6963f7d28e17f72");
  THash_MD4 md4;
  // MD4 and MD5 both give 16 bytes, but a state is tied to its class, so the transfer is refused
  // and not reinterpreted.
  EXPECT_EQ(MessageOf([&] { md4.AssignState(prefix); }), String(u"Invalid input arguments"));
}

// One expected code. The key is held as bytes because most of the keys are binary, and the class
// is a reference from which THMAC makes its own digest.
struct THmacVector {
  const char* name;
  THashAlgorithmClass cls;
  TBytes key;
  std::string data;
  const char* mac;
};

TEST(HashTest, HmacRfc2202AndRfc4231) {
  const auto md5 = THashAlgorithmClass::Of<THash_MD5>(), sha1 = THashAlgorithmClass::Of<THash_SHA1>();
  const auto sha224 = THashAlgorithmClass::Of<THash_SHA2_224>(), sha256 = THashAlgorithmClass::Of<THash_SHA2_256>();
  const auto sha384 = THashAlgorithmClass::Of<THash_SHA2_384>(), sha512 = THashAlgorithmClass::Of<THash_SHA2_512>();
  const std::string hi = "Hi There", jefe = "what do ya want for nothing?";
  // Goes with keys of 80 or 131 bytes, longer than the block of the digest in question: 80 exceeds
  // 64, but SHA-512 with its 128-byte block needs 131 to get there.
  const std::string large = "Test Using Larger Than Block-Size Key - Hash Key First";
  const THmacVector vectors[] = {
      {"MD5 1", md5, Repeat(0x0b, 16), hi, "9294727a3638bb1c13f48ef8158bfc9d"},
      {"MD5 2", md5, Text("Jefe"), jefe, "750c783e6ab0b503eaa86e310a5db738"},
      {"MD5 6", md5, Repeat(0xaa, 80), large, "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
      {"SHA-1 1", sha1, Repeat(0x0b, 20), hi, "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"SHA-1 2", sha1, Text("Jefe"), jefe, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {"SHA-1 6", sha1, Repeat(0xaa, 80), large, "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {"SHA-224 1", sha224, Repeat(0x0b, 20), hi, "896fb1128abbdf196832107cd49df33f47b4b1169912ba4f53684b22"},
      {"SHA-224 2", sha224, Text("Jefe"), jefe, "a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44"},
      {"SHA-256 1", sha256, Repeat(0x0b, 20), hi, "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"SHA-256 2", sha256, Text("Jefe"), jefe, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"SHA-256 6", sha256, Repeat(0xaa, 131), large,
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"SHA-384 1", sha384, Repeat(0x0b, 20), hi,
       "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6"},
      {"SHA-384 2", sha384, Text("Jefe"), jefe,
       "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649"},
      {"SHA-512 1", sha512, Repeat(0x0b, 20), hi,
       "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be9d914e"
       "eb61f1702e696c203a126854"},
      {"SHA-512 2", sha512, Text("Jefe"), jefe,
       "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a3"
       "4d4a6b4b636e070a38bce737"},
      {"SHA-512 6", sha512, Repeat(0xaa, 131), large,
       "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e64f73"
       "f63f0aec8b915a985d786598"},
  };
  for (const THmacVector& v : vectors) {
    SCOPED_TRACE(v.name);
    // A new object for each vector, as the key and the digest class are given to the constructor.
    THMAC mac(v.cls, v.key);
    EXPECT_EQ(ToHex(mac.ComputeHash(Text(v.data))), v.mac);
    // The code is as long as the underlying digest; nothing is truncated.
    EXPECT_EQ(mac.Get_HashSize() * 2, static_cast<Integer>(std::string(v.mac).size()));
  }
}

TEST(HashTest, HmacHashesLongKeysAndAlwaysUsesTheInnerPad) {
  // A default-constructed class reference names no digest, and the constructor refuses it at once
  // and does not wait for the first use.
  EXPECT_EQ(MessageOf([] { THMAC mac(THashAlgorithmClass(), TBytes(4)); }), String(u"Invalid input arguments"));
  // A 100-byte key is replaced by its SHA-256 digest; 64 bytes is used as it is.
  const TBytes key100 = Repeat(0x42, 100), data = Text("message");
  THash_SHA2_256 sha;
  THMAC a(THashAlgorithmClass::Of<THash_SHA2_256>(), key100);
  // The digest of the key is 32 bytes, short enough for a 64-byte block to be used directly. Equal
  // codes therefore show that the first object hashed the long key by itself.
  THMAC b(THashAlgorithmClass::Of<THash_SHA2_256>(), sha.ComputeHash(key100));
  EXPECT_EQ(a.ComputeHash(data), b.ComputeHash(data));
  // SHA-512's pads are 128 bytes: a 100-byte key is not hashed.
  THash_SHA2_512 sha512;
  THMAC c(THashAlgorithmClass::Of<THash_SHA2_512>(), key100);
  THMAC d(THashAlgorithmClass::Of<THash_SHA2_512>(), sha512.ComputeHash(key100));
  // Here the codes must differ. If 100 bytes were measured against a fixed limit of 64 and not
  // against the block size of SHA-512, the key would be hashed and both would agree.
  EXPECT_NE(c.ComputeHash(data), d.ComputeHash(data));
  // The empty message: one shot and through TransformFinalBlock agree.
  const TBytes empty;
  // The same object has already finished a message above, so this also shows that ComputeHash
  // leaves it ready for another under the same key.
  const TBytes once = a.ComputeHash(empty);
  // No TransformBlock comes first, so the inner pad has to be fed by the final call itself. If it
  // were added only together with data, the empty message would get a different code here.
  a.TransformFinalBlock(empty, 0);
  EXPECT_EQ(a.GetHash(), once);
}

}  // namespace
