// The random generators: repeatable output under a given protection key after an explicit seed,
// the register's folding and its output order (seen through the protection cipher, undone with
// the same key), the fixed register sizes, and empty requests.
#include <gtest/gtest.h>

#include <memory>

#include "CryptoTestSupport.h"
#include "NxRNG.h"
#include "PlStreams.h"

namespace {

using namespace crypto_test;

const TBytes kKey = Hex("0123456789ABCDEFF0E1D2C3B4A59687"), kIV = Hex("FEDCBA9876543210");

TBytes Draw(TScRandom& r, Integer count) {
  TBytes out(static_cast<std::size_t>(count));
  r.Random(out, 0, count);
  return out;
}

// What the protection cipher made of the register bytes.
TBytes Unprotect(TBytes data) {
  TCipher_Blowfish bf;
  bf.SetKey(kKey);
  bf.SetIV(kIV);
  bf.DecodeBuffer(data.data(), data.data(), static_cast<Integer>(data.size()));
  return data;
}

TEST(RandomTest, ASeedGivesTheSameStreamAndANewGeneratorAnother) {
  for (const bool lfsr : {false, true}) {
    SCOPED_TRACE(lfsr ? "LFSR" : "multiply-add");
    auto make = [&] {
      return lfsr ? std::unique_ptr<TScRandom>(new TScRandomLFSR(kKey, kIV)) : std::make_unique<TScRandom>(kKey, kIV);
    };
    auto a = make(), b = make();
    EXPECT_NE(Draw(*a, 32), Draw(*b, 32)) << "seeded from the system's random source";
    a->Randomize(Text("seed"));
    b->Randomize(Text("seed"));
    const TBytes first = Draw(*a, 40);
    EXPECT_EQ(first, Draw(*b, 40));
    EXPECT_NE(Draw(*a, 40), first) << "the stream moves on";
    a->Randomize(Text("other seed"));
    EXPECT_NE(Draw(*a, 40), first);
    // Unkeyed generators (their own protection key) differ after the same seed.
    std::unique_ptr<TScRandom> c(lfsr ? new TScRandomLFSR : new TScRandom), d(lfsr ? new TScRandomLFSR : new TScRandom);
    c->Randomize(Text("seed"));
    d->Randomize(Text("seed"));
    EXPECT_NE(Draw(*c, 16), Draw(*d, 16));
  }
}

TEST(RandomTest, EmptyRequestsLeaveTheBufferAlone) {
  TScRandomLFSR r(kKey, kIV);
  TScRandom m(kKey, kIV);
  TBytes buffer(8, 0xAB);
  for (TScRandom* g : {static_cast<TScRandom*>(&r), &m}) {
    g->Random(buffer, 0, 0);
    g->Random(buffer.data(), -3);
    EXPECT_EQ(buffer, TBytes(8, 0xAB));
  }
}

TEST(RandomTest, RegisterSizesAreFixed) {
  TScRandomLFSR r(kKey, kIV);
  EXPECT_EQ(r.GetSize(), 128);
  r.SetSize(64);
  EXPECT_EQ(r.GetSize(), 128);
  TScRandom m(kKey, kIV);
  m.SetSize(128);
  EXPECT_EQ(m.GetSize(), 32);
}

// A seed longer than 16 bytes folds onto the 16 register bytes by wrapping addition.
TEST(RandomTest, LongSeedsFoldOntoTheRegister) {
  TBytes seed(40), folded(16, 0);
  for (std::size_t i = 0; i < seed.size(); ++i) {
    seed[i] = static_cast<Byte>(i * 37 + 11);
    folded[i % 16] = static_cast<Byte>(folded[i % 16] + seed[i]);
  }
  TScRandomLFSR a(kKey, kIV), b(kKey, kIV);
  a.Randomize(seed);
  b.Randomize(folded);
  EXPECT_EQ(Draw(a, 24), Draw(b, 24));
}

// The register fills a buffer from its last byte to its first, and a second call goes on where
// the first stopped.
TEST(RandomTest, OutputRunsBackwardsAndContinues) {
  TScRandomLFSR whole(kKey, kIV), halves(kKey, kIV);
  whole.Randomize(Text("order"));
  halves.Randomize(Text("order"));
  const TBytes sixteen = Unprotect(Draw(whole, 16));
  const TBytes first = Unprotect(Draw(halves, 8)), second = Unprotect(Draw(halves, 8));
  // sixteen[15] is the first register byte out; the first call's 8 bytes end its buffer.
  EXPECT_EQ(TBytes(sixteen.begin() + 8, sixteen.end()), first);
  EXPECT_EQ(TBytes(sixteen.begin(), sixteen.begin() + 8), second);
}

TEST(RandomTest, StreamSeedIsTheWholeStream) {
  TMemoryStream stream;
  const TBytes seed = Text("a seed from a stream");
  stream.WriteBuffer(seed.data(), static_cast<Integer>(seed.size()));
  TScRandomLFSR a(kKey, kIV), b(kKey, kIV);
  a.Randomize(&stream);
  b.Randomize(seed);
  EXPECT_EQ(Draw(a, 16), Draw(b, 16));
}

}  // namespace
