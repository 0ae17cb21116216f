#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "ExceptionMessage.h"
#include "NxMemData.h"
#include "NxMemUtils.h"
#include "PlExceptions.h"
#include "ZlibHooks.h"

namespace {

std::string ZlibOf(const std::string& content) {
  std::string out(compressBound(static_cast<uLong>(content.size())), '\0');
  uLongf size = static_cast<uLongf>(out.size());
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(content.data()),
            static_cast<uLong>(content.size()), Z_DEFAULT_COMPRESSION);
  out.resize(size);
  return out;
}

std::string Signature() { return std::string(reinterpret_cast<const char*>(CCompressBlobHeaderGuid), 16); }

std::string SizeField(Cardinal size) {
  std::string field(4, '\0');
  for (Integer i = 0; i < 4; ++i) field[i] = static_cast<char>(size >> (8 * i));
  return field;
}

std::string Repeated(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += "abc"[i % 3];
  return s;
}

std::string RandomBytes(size_t n) {
  std::mt19937 gen(7);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// Binds the hooks to zlib for each test and restores them afterwards.
class NxMemDataCompress : public ::testing::Test {
protected:
  void SetUp() override {
    FBlob = new TCompressedBlob;
  }
  void TearDown() override {
    FBlob->Release();
  }

  TCompressedBlobData* Data() const { return As<TCompressedBlobData>(FBlob->GetData()); }
  void Put(const std::string& bytes) { FBlob->SetAsBytes(TBytes(bytes.begin(), bytes.end())); }
  // The stored bytes, as the engine sends them.
  std::string Stored() const {
    std::string bytes;
    for (PPieceHeader piece = FBlob->FirstPiece(); piece; piece = piece->GetNext())
      bytes.append(reinterpret_cast<const char*>(piece->Data()), static_cast<size_t>(piece->GetUsed()));
    return bytes;
  }
  // Stores bytes as they come from a column, without compressing or checking them.
  void StoreRaw(const std::string& bytes) {
    FBlob->Clear();
    PPieceHeader piece;
    TBlob::AllocPiece(piece, static_cast<Integer>(bytes.size()));
    std::memcpy(piece->Data(), bytes.data(), bytes.size());
    piece->SetUsed(piece->GetSize());
    FBlob->AppendPiece(piece);
  }
  std::string Whole() {
    std::string out(FBlob->GetSize(), '\0');
    FBlob->Read(0, 0, out.data());
    return out;
  }

  TCompressedBlob* FBlob = nullptr;

private:
  fenwa::test::TZlibHooks FHooks;
};

TEST_F(NxMemDataCompress, TheStoredFormatIsSignatureSizeAndZlibStream) {
  const std::string content = Repeated(1000);
  Put(content);
  EXPECT_FALSE(FBlob->GetCompressed());
  EXPECT_TRUE(FBlob->SetCompressed(true));
  EXPECT_TRUE(FBlob->GetCompressed());
  EXPECT_EQ(Stored(), Signature() + SizeField(1000) + ZlibOf(content));
  EXPECT_EQ(Stored().substr(0, 20), std::string("\x39\x8c\x9d\xf1\x58\x55\x49\x38\xa6\x52\x87\xce\xe0\xc6\xda\x7e"
                                                "\xe8\x03\x00\x00",
                                                20));
  EXPECT_EQ(FBlob->GetSize(), 1000u);
  EXPECT_EQ(FBlob->GetCompressedSize(), 20 + ZlibOf(content).size());
  EXPECT_EQ(FBlob->FirstPiece()->GetNext(), nullptr);
  EXPECT_EQ(FBlob->FirstPiece()->GetSize(), FBlob->FirstPiece()->GetUsed());
  EXPECT_FALSE(FBlob->SetCompressed(true));
  EXPECT_TRUE(FBlob->SetCompressed(false));
  EXPECT_FALSE(FBlob->GetCompressed());
  EXPECT_EQ(Stored(), content);
  EXPECT_FALSE(FBlob->SetCompressed(false));

  // Content stored by another writer in this format reads back.
  StoreRaw(Signature() + SizeField(600) + ZlibOf(Repeated(600)));
  EXPECT_TRUE(FBlob->GetCompressed());
  EXPECT_EQ(Whole(), Repeated(600));
}

TEST_F(NxMemDataCompress, OnlyContentThatShrinksIsCompressed) {
  // SetCompressed answers that it tried, also when the content stays plain.
  struct Case {
    std::string Content;
    bool Compressed;
  };
  const Case cases[] = {{Repeated(50), false}, {Repeated(51), true}, {RandomBytes(5000), false}};
  for (const Case& c : cases) {
    Put(c.Content);
    EXPECT_TRUE(FBlob->SetCompressed(true)) << c.Content.size();
    EXPECT_EQ(FBlob->GetCompressed(), c.Compressed) << c.Content.size();
    EXPECT_EQ(Whole(), c.Content);
  }
  TCompressedBlob* empty = new TCompressedBlob;
  EXPECT_FALSE(empty->SetCompressed(true));
  EXPECT_EQ(MessageOf([&] { empty->GetCompressedSize(); }), u"Blob is not compressed");
  empty->Release();
}

TEST_F(NxMemDataCompress, PartialAccessUncompresses) {
  const std::string content = Repeated(300);
  Put(content);
  FBlob->SetCompressed(true);
  std::string all(300, '\0');
  // A whole read leaves the content compressed, a partial one uncompresses it.
  EXPECT_EQ(FBlob->Read(0, 300, all.data()), 300u);
  EXPECT_EQ(all, content);
  EXPECT_TRUE(FBlob->GetCompressed());
  char part[10];
  EXPECT_EQ(FBlob->Read(5, 10, part), 10u);
  EXPECT_EQ(std::string(part, 10), content.substr(5, 10));
  EXPECT_FALSE(FBlob->GetCompressed());

  // Writing over part of it, or truncating it, uncompresses too.
  FBlob->SetCompressed(true);
  FBlob->Write(10, 3, "XYZ");
  EXPECT_FALSE(FBlob->GetCompressed());
  EXPECT_EQ(Whole().substr(8, 7), content.substr(8, 2) + "XYZ" + content.substr(13, 2));
  FBlob->SetCompressed(true);
  FBlob->Truncate(100);
  EXPECT_FALSE(FBlob->GetCompressed());
  EXPECT_EQ(Whole(), content.substr(0, 10) + "XYZ" + content.substr(13, 87));

  // A write that replaces compressed content compresses the new bytes when they shrink.
  FBlob->SetCompressed(true);
  const std::string next = Repeated(400);
  FBlob->Write(0, 100, next.data());
  EXPECT_TRUE(FBlob->GetCompressed());
  EXPECT_EQ(FBlob->GetSize(), 100u);
  const std::string noise = RandomBytes(100);
  FBlob->Write(0, 100, noise.data());
  EXPECT_FALSE(FBlob->GetCompressed());
  EXPECT_EQ(Whole(), noise);
  EXPECT_FALSE(FBlob->IsNull());
  FBlob->Truncate(0);
  EXPECT_TRUE(FBlob->IsEmpty());
}

TEST_F(NxMemDataCompress, CachedChangesOfCompressedContent) {
  Put(Repeated(200));
  FBlob->SetCompressed(true);
  FBlob->EnableRollback();
  FBlob->Write(0, 3, "new");
  EXPECT_EQ(Whole().substr(0, 4), "newa");
  FBlob->SetUseRollback(true);
  EXPECT_EQ(Whole(), Repeated(200));
  FBlob->SetUseRollback(false);
  FBlob->Cancel();
  EXPECT_EQ(Whole(), Repeated(200));
}

TEST_F(NxMemDataCompress, TheSignatureAloneMarksCompressedContent) {
  // Plain bytes that happen to start with the signature are taken for compressed content.
  StoreRaw(Signature() + SizeField(10) + "not a zlib stream");
  EXPECT_TRUE(FBlob->GetCompressed());
  EXPECT_EQ(FBlob->GetSize(), 10u);
  char out[10];
  EXPECT_EQ(MessageOf([&] { FBlob->Read(0, 0, out); }), u"zlib decompression error");
  // A failed uncompression leaves the content as it was.
  EXPECT_EQ(MessageOf([&] { FBlob->Read(2, 3, out); }), u"zlib decompression error");
  EXPECT_TRUE(FBlob->GetCompressed());
  // Twenty bytes or fewer are no compressed content.
  StoreRaw(Signature() + SizeField(10));
  EXPECT_FALSE(FBlob->GetCompressed());
}

TEST_F(NxMemDataCompress, ForgedSizeFieldsAreRefused) {
  const std::string stream = ZlibOf(Repeated(200));
  // Sizes the stream cannot expand to, or none, are refused before anything is allocated for
  // them; a size that the stream does not fill is refused after uncompressing.
  for (Cardinal forged : {0u, 0xFFFFFFF0u, 0x7FFFFFF0u, Cardinal(1032 * (stream.size() + 1)), 300u}) {
    StoreRaw(Signature() + SizeField(forged) + stream);
    char out[16];
    if (forged != 300u) {
      EXPECT_EQ(MessageOf([&] { FBlob->GetSize(); }), u"Invalid uncompressed blob size") << forged;
      EXPECT_EQ(MessageOf([&] { FBlob->Read(0, 0, out); }), u"Invalid uncompressed blob size") << forged;
    }
    EXPECT_EQ(MessageOf([&] { FBlob->Read(1, 2, out); }), u"Invalid uncompressed blob size") << forged;
    EXPECT_EQ(MessageOf([&] { FBlob->SetCompressed(false); }), u"Invalid uncompressed blob size") << forged;
    EXPECT_TRUE(FBlob->GetCompressed()) << forged;
  }
  // A size the stream overfills: the hook refuses to write beyond it.
  StoreRaw(Signature() + SizeField(100) + stream);
  std::string small(100, '\0');
  EXPECT_EQ(MessageOf([&] { FBlob->Read(0, 0, small.data()); }), u"zlib decompression error");
}

TEST_F(NxMemDataCompress, HooksMustBeBound) {
  Put(Repeated(100));
  CompressProc = nullptr;
  EXPECT_EQ(MessageOf([&] { FBlob->SetCompressed(true); }), u"Compressor function is not linked");
  EXPECT_FALSE(FBlob->GetCompressed());
  CompressProc = &fenwa::test::ZCompress;
  FBlob->SetCompressed(true);
  UncompressProc = nullptr;
  char out[4];
  EXPECT_EQ(MessageOf([&] { FBlob->Read(0, 4, out); }), u"Uncompressor function is not linked");
  EXPECT_TRUE(FBlob->GetCompressed());
}

TEST_F(NxMemDataCompress, UncompressToChecksItsPiece) {
  TCompressedBlobData* data = Data();
  Put(Repeated(80));
  Integer count = 80;
  std::string out(80, '\0');
  EXPECT_EQ(MessageOf([&] { data->UncompressTo(out.data(), count); }), u"Invalid compressed blob header");
  StoreRaw(Signature() + "1234");
  EXPECT_EQ(MessageOf([&] { data->UncompressTo(out.data(), count); }), u"Invalid compressed blob size");
  // Compressed content in several pieces, as an engine reads it, is joined first.
  const std::string stored = Signature() + SizeField(80) + ZlibOf(Repeated(80));
  StoreRaw(stored.substr(0, 10));
  PPieceHeader rest;
  TBlob::AllocPiece(rest, static_cast<Integer>(stored.size() - 10));
  std::memcpy(rest->Data(), stored.data() + 10, stored.size() - 10);
  rest->SetUsed(rest->GetSize());
  FBlob->AppendPiece(rest);
  data->UncompressTo(out.data(), count);
  EXPECT_EQ(count, 80);
  EXPECT_EQ(out, Repeated(80));
  EXPECT_EQ(FBlob->FirstPiece()->GetNext(), nullptr);
}

}  // namespace
