// BLOB and ARRAY parameters through the real engine: blobs, text and bytes written before the
// execution and read back as blobs (RETURNING, procedure outputs), several segments, NULL, the
// command's blob modes and its blob-data handler, blobs in a DML array batch, and an ARRAY
// column written through a parameter and read back.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "BlobRows.h"
#include "ExceptionMessage.h"
#include "GDSCommandFixture.h"
#include "MorConsts.h"
#include "PlFields.h"
#include "PlFormat.h"
#include "PlNumText.h"
#include "PlVarArrays.h"
#include "ZlibHooks.h"

namespace {

using fenwa::test::FbMode;
using fenwa::test::fbModeName;

TBytes Pattern(std::size_t size) {
  TBytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<Byte>((i * 131 + i / 251) & 0xFF);
  return bytes;
}

// A text of `count` repeats of non-ASCII and four-byte characters.
String Text(Integer count) {
  String text;
  for (Integer i = 0; i < count; ++i) text += u"Grüße 𝄞 ∑ " + IntToStr(i) + u"\n";
  return text;
}

template <class T> using TShared = std::unique_ptr<T, void (*)(TSharedObject*)>;
template <class T> TShared<T> Shared(T* object) {
  return TShared<T>(object, [](TSharedObject* o) { o->Release(); });
}

class ParamObjectsTest : public GDSCommandFixture {
protected:
  void SetUp() override {
    GDSCommandFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char16_t* ddl : {
             u"CREATE TABLE T (ID INTEGER NOT NULL, B BLOB SUB_TYPE 0, M BLOB SUB_TYPE TEXT CHARACTER SET UTF8, "
             u"A INTEGER[1:3])",
             u"CREATE PROCEDURE SHOUT (X BLOB SUB_TYPE TEXT CHARACTER SET UTF8) "
             u"RETURNS (Y BLOB SUB_TYPE TEXT CHARACTER SET UTF8, N INTEGER) AS "
             u"BEGIN Y = X || '!'; N = CHAR_LENGTH(X); END",
         })
      Transaction.ExecuteImmediate(ddl);
    Transaction.Commit();
    Transaction.StartTransaction();
  }

  // The command of `sql` with its parameter ID typed as an integer and every other input as
  // `dataType`.
  void Statement(const String& sql, Word dataType) {
    Command.Unprepare();
    Command.SetSQL(sql);
    for (Integer i = 0; i < Command.GetParams()->GetCount(); ++i) {
      TParamDesc* param = Command.GetParams()->GetItem(i);
      if (param->GetParamType() == pdOutput) continue;
      param->SetDataType(param->GetName() == u"ID" ? dtInt32 : dataType);
    }
  }
  TParamDesc* Param(const String& name) { return Command.GetParams()->ParamByName(name); }
  // The blob an output parameter holds after the execution.
  TMorBlob* OutBlob(const String& name) {
    TParamDesc* param = Param(name);
    EXPECT_FALSE(param->GetNull());
    return As<TMorBlob>(param->GetObject());
  }
  Variant Scalar(const String& sql) { return SelectRows(&Connection, &Transaction, sql, {}).at(0).at(0); }

  Integer Rows = 0;
};

// Blobs, text and bytes into the two blob columns, read back through RETURNING and checked
// against what the server itself reports of the stored value.
TEST_P(ParamObjectsTest, BlobsInAndOut) {
  struct Case {
    const char* Name;
    const char16_t* Column;
    Word DataType;
    Variant Value;        // a blob when empty: `Bytes` written into one
    TBytes Bytes;         // what the column then holds
    Integer Characters;   // for the text column, -1 elsewhere
  };
  const String small = Text(3), large = Text(8000);
  const std::string smallUtf8 = small.ToUtf8(), largeUtf8 = large.ToUtf8();
  const TBytes smallBytes(smallUtf8.begin(), smallUtf8.end()), largeBytes(largeUtf8.begin(), largeUtf8.end());
  const Case cases[] = {
      {"binary blob, four segments", u"B", dtBlob, Variant(), Pattern(200000), -1},
      {"empty blob", u"B", dtBlob, Variant(), TBytes{}, -1},
      {"bytes", u"B", dtBlob, VarArrayFromBytes(Pattern(1000)), Pattern(1000), -1},
      {"8-bit text", u"M", dtMemo, Variant(AnsiString(smallUtf8)), smallBytes, Integer(small.size()) - 3},
      {"UTF-16 text", u"M", dtWideMemo, Variant(small), smallBytes, Integer(small.size()) - 3},
      {"large UTF-16 text, several segments", u"M", dtWideMemo, Variant(large), largeBytes,
       Integer(large.size()) - 8000},
      {"text into a binary blob", u"B", dtBlob, Variant(small), smallBytes, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const String column = c.Column;
    Statement(u"INSERT INTO T (ID, " + column + u") VALUES (:ID, :V) RETURNING " + column, c.DataType);
    Param(u"ID")->SetValue(++Rows);
    if (VarIsEmpty(c.Value)) {
      // A blob without connection, as the parameter makes it: the binding gives it one.
      auto blob = Shared(As<TMorBlob>(As<TMorParamDesc>(Param(u"V"))->CreateObject()));
      blob->SetAsBytes(c.Bytes);
      Param(u"V")->SetValue(blob->ToVariant());
    } else {
      Param(u"V")->SetValue(c.Value);
    }
    Command.Execute();
    TMorBlob* back = OutBlob(u"RET_" + column);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetAsBytes(), c.Bytes);
    EXPECT_NE(back->GetID(), 0);
    const String where = u" FROM T WHERE ID = " + IntToStr(Rows);
    EXPECT_EQ(Scalar(u"SELECT OCTET_LENGTH(" + column + u")" + where).AsInteger(), Integer(c.Bytes.size()));
    if (c.Characters >= 0) {
      // The server reads the text as UTF-8: four-byte characters count once.
      EXPECT_EQ(Scalar(u"SELECT CHAR_LENGTH(M)" + where).AsInteger(), c.Characters);
      EXPECT_EQ(Scalar(u"SELECT CAST(SUBSTRING(M FROM 1 FOR 9) AS VARCHAR(9))" + where).AsString(), u"Grüße 𝄞 ∑");
    }
  }

  // NULL, from a NULL value and from a blob marked null, stays NULL; the blob is not written.
  auto blob = Shared(new TMorBlob(nullptr, nullptr));
  blob->SetAsAnsiString("not sent");
  for (const bool object : {false, true}) {
    SCOPED_TRACE(object ? "null blob" : "NULL");
    Statement(u"INSERT INTO T (ID, B) VALUES (:ID, :V) RETURNING B", dtBlob);
    Param(u"ID")->SetValue(++Rows);
    if (object) {
      Param(u"V")->SetValue(blob->ToVariant());
      Param(u"V")->SetNull(true);
    } else {
      Param(u"V")->SetValue(Null());
    }
    Command.Execute();
    EXPECT_TRUE(Param(u"RET_B")->GetNull());
    EXPECT_EQ(Scalar(u"SELECT COUNT(*) FROM T WHERE B IS NULL AND ID = " + IntToStr(Rows)).AsInteger(), 1);
  }
  EXPECT_EQ(blob->GetID(), 0);
}

// One prepared statement run again: the slot's blob takes the next text, the output keeps its
// blob with the new content; with the cache off the output's content is loaded on first use.
TEST_P(ParamObjectsTest, RunsAgainAndBlobModes) {
  Statement(u"INSERT INTO T (ID, M) VALUES (:ID, :V) RETURNING M", dtMemo);
  Command.Prepare();
  TMorBlob* first = nullptr;
  for (const char* text : {"first", "second, longer"}) {
    Param(u"ID")->SetValue(++Rows);
    Param(u"V")->SetValue(AnsiString(text));
    Command.Execute();
    TMorBlob* back = OutBlob(u"RET_M");
    if (first == nullptr) first = back;
    EXPECT_EQ(back, first);
    EXPECT_EQ(back->GetAsAnsiString(), text);
  }

  // A blob whose content is still on the server (as a fetch leaves it) is loaded, not sent empty.
  auto deferred = Shared(new TMorBlob(&Connection, &Transaction));
  deferred->SetID(first->GetID());
  deferred->SetNeedReadBlob(true);
  Param(u"ID")->SetValue(++Rows);
  Param(u"V")->SetValue(deferred->ToVariant());
  Command.Execute();
  EXPECT_EQ(OutBlob(u"RET_M")->GetAsAnsiString(), "second, longer");
  EXPECT_EQ(Scalar(u"SELECT OCTET_LENGTH(M) FROM T WHERE ID = " + IntToStr(Rows)).AsInteger(), 14);

  struct Mode {
    const char* Name;
    bool Cached;
    bool Streamed;
  };
  for (const Mode mode : {Mode{"not cached", false, false}, Mode{"streamed", true, true},
                          Mode{"streamed, not cached", false, true}}) {
    SCOPED_TRACE(mode.Name);
    Command.SetProp(piCacheBlobs, mode.Cached);
    Command.SetProp(piStreamedBlobs, mode.Streamed);
    const TBytes bytes = Pattern(150000);
    auto blob = Shared(new TMorBlob(nullptr, nullptr));
    blob->SetAsBytes(bytes);
    Statement(u"INSERT INTO T (ID, B) VALUES (:ID, :V) RETURNING B", dtBlob);
    Param(u"ID")->SetValue(++Rows);
    Param(u"V")->SetValue(blob->ToVariant());
    Command.Execute();
    // A blob written locally stays cached whatever the command's setting.
    EXPECT_TRUE(blob->GetCached());
    EXPECT_EQ(blob->GetStreamed(), mode.Streamed);
    TMorBlob* back = OutBlob(u"RET_B");
    EXPECT_EQ(back->GetCached(), mode.Cached);
    EXPECT_EQ(back->GetNeedReadBlob(), !mode.Cached);
    EXPECT_EQ(back->GetAsBytes(), bytes);
    EXPECT_EQ(Scalar(u"SELECT OCTET_LENGTH(B) FROM T WHERE ID = " + IntToStr(Rows)).AsInteger(), 150000);
  }

  // With server compression the server keeps the compressed form; it reads back as the text.
  fenwa::test::TZlibHooks hooks;
  Command.SetProp(piCacheBlobs, true);
  Command.SetProp(piStreamedBlobs, false);
  for (const TCompressBlobMode mode : {cbServer, cbClient}) {
    SCOPED_TRACE(mode);
    Command.SetCompressBlob(mode);
    Statement(u"INSERT INTO T (ID, B) VALUES (:ID, :V) RETURNING B", dtBlob);
    Param(u"ID")->SetValue(++Rows);
    Param(u"V")->SetValue(String(50000, u'z'));
    Command.Execute();
    const Integer stored = Scalar(u"SELECT OCTET_LENGTH(B) FROM T WHERE ID = " + IntToStr(Rows)).AsInteger();
    if (mode == cbServer)
      EXPECT_LT(stored, 1000);
    else
      EXPECT_EQ(stored, 50000);
    EXPECT_EQ(OutBlob(u"RET_B")->GetAsAnsiString(), AnsiString(std::string(50000, 'z')));
  }
}

// The blob-data handler streams a value in pieces, hands over the blob's own value, or sends
// NULL, the row's blob left as it was; only streamed blobs ask it.
TEST_P(ParamObjectsTest, BlobDataHandler) {
  struct Handler {
    void Give(TParamDesc*, Pointer& data, Word& size, TMorBlobMode& mode) {
      ++Calls;
      mode = Mode;
      if (mode != bmStream || Given == Pieces) {
        size = 0;
        return;
      }
      ++Given;
      Piece.assign(30000, static_cast<Byte>('a' + Given));
      data = Piece.data();
      size = static_cast<Word>(Piece.size());
    }
    TMorBlobMode Mode = bmStream;
    Integer Pieces = 3;
    Integer Given = 0;
    Integer Calls = 0;
    TBytes Piece;
  } handler;
  Command.SetGetBlobData(TGetBlobData::Bind(&handler, &Handler::Give));
  Command.SetProp(piStreamedBlobs, true);
  struct Case {
    const char* Name;
    TMorBlobMode Mode;
    bool NullRow;
    Integer Length;  // -1: NULL
  };
  for (const Case c : {Case{"pieces", bmStream, false, 90000}, Case{"pieces into a null row", bmStream, true, 90000},
                       Case{"the blob's value", bmValue, false, 5}, Case{"NULL", bmNull, false, -1}}) {
    SCOPED_TRACE(c.Name);
    handler.Mode = c.Mode;
    handler.Given = handler.Calls = 0;
    auto blob = Shared(new TMorBlob(nullptr, nullptr));
    blob->SetAsAnsiString("value");
    Statement(u"INSERT INTO T (ID, B) VALUES (:ID, :V)", dtBlob);
    Param(u"ID")->SetValue(++Rows);
    Param(u"V")->SetValue(blob->ToVariant());
    if (c.NullRow) Param(u"V")->SetNull(true);
    Command.Execute();
    EXPECT_EQ(handler.Calls, c.Mode == bmStream ? 4 : 1);
    EXPECT_EQ(blob->GetHandle(), 0u);
    EXPECT_TRUE(blob->GetAsAnsiString() == AnsiString("value")) << "the row's blob keeps its value";
    const Variant length = Scalar(u"SELECT OCTET_LENGTH(B) FROM T WHERE ID = " + IntToStr(Rows));
    if (c.Length < 0)
      EXPECT_TRUE(VarIsNull(length) || VarIsEmpty(length));
    else
      EXPECT_EQ(length.AsInteger(), c.Length);
  }
  EXPECT_EQ(Scalar(u"SELECT CAST(SUBSTRING(B FROM 29999 FOR 4) AS VARCHAR(4)) FROM T WHERE ID = 1").AsString(),
            u"bbcc");

  // Not streamed, the handler is not asked: the blob's value goes.
  Command.SetProp(piStreamedBlobs, false);
  handler.Calls = 0;
  Statement(u"INSERT INTO T (ID, B) VALUES (:ID, :V)", dtBlob);
  Param(u"ID")->SetValue(++Rows);
  Param(u"V")->SetValue(u"plain");
  Command.Execute();
  EXPECT_EQ(handler.Calls, 0);
  EXPECT_EQ(Scalar(u"SELECT OCTET_LENGTH(B) FROM T WHERE ID = " + IntToStr(Rows)).AsInteger(), 5);
}

// A DML array of blobs, text and NULLs in EXECUTE BLOCK runs of the batch command.
TEST_P(ParamObjectsTest, BlobsInABatch) {
  constexpr Integer kRows = 30;
  std::vector<TShared<TMorBlob>> blobs;
  TVariantArray ids, values;
  for (Integer i = 0; i < kRows; ++i) {
    ids.push_back(i + 1);
    if (i % 3 == 0) {
      values.push_back(Null());
    } else if (i % 3 == 1) {
      values.push_back(String(u"row ") + IntToStr(i));
    } else {
      blobs.push_back(Shared(new TMorBlob(nullptr, nullptr)));
      blobs.back()->SetAsBytes(Pattern(70000 + i));
      values.push_back(blobs.back()->ToVariant());
    }
  }
  Statement(u"INSERT INTO T (ID, B) VALUES (:ID, :V)", dtBlob);
  Param(u"ID")->SetValueArr(&ids);
  Param(u"V")->SetObjectArr(&values);
  Command.ExecuteBatch(kRows, 0);
  const auto rows = SelectRows(&Connection, &Transaction, u"SELECT ID, OCTET_LENGTH(B) FROM T ORDER BY ID", {});
  ASSERT_EQ(rows.size(), std::size_t(kRows));
  for (Integer i = 0; i < kRows; ++i) {
    SCOPED_TRACE(i);
    const Variant length = rows[std::size_t(i)][1];
    if (i % 3 == 0)
      EXPECT_TRUE(VarIsNull(length) || VarIsEmpty(length));
    else
      EXPECT_EQ(length.AsInteger(), i % 3 == 1 ? Integer(IntToStr(i).size()) + 4 : 70000 + i);
  }
}

// An ARRAY column written through a parameter and read back through RETURNING into an array
// the command makes, cached and not; NULL; a value that is no array is refused before anything
// is sent.
TEST_P(ParamObjectsTest, ArrayThroughAParameter) {
  for (const bool cached : {true, false}) {
    SCOPED_TRACE(cached ? "cached" : "not cached");
    Command.SetProp(piCacheArrays, cached);
    auto array = Shared(new TCustomMorArray(&Connection, &Transaction, u"T", u"A"));
    array->GetArrayInfo();
    array->SetCached(true);
    array->SetItems(VarArrayOf({7, -8, 9}));
    Statement(u"INSERT INTO T (ID, A) VALUES (:ID, :V) RETURNING A", dtArray);
    Param(u"ID")->SetValue(++Rows);
    Param(u"V")->SetValue(array->ToVariant());
    Command.Execute();
    EXPECT_NE(array->GetArrayID(), 0);
    TParamDesc* ret = Param(u"RET_A");
    ASSERT_FALSE(ret->GetNull());
    auto* back = As<TCustomMorArray>(ret->GetObject());
    EXPECT_EQ(back->GetCached(), cached);
    EXPECT_EQ(back->GetAsString(), u"(7; -8; 9)");
    // What the row holds, read by an array of its own.
    const ISC_QUAD id = blob_rows::SelectId(Connection, Transaction, "SELECT A FROM T WHERE ID = " + std::to_string(Rows));
    auto stored = Shared(new TCustomMorArray(&Connection, &Transaction, u"T", u"A"));
    stored->GetArrayInfo();
    stored->SetArrayID(blob_rows::IdValue(id));
    EXPECT_EQ(stored->GetItemValue({2}).AsInteger(), -8);
  }

  Statement(u"INSERT INTO T (ID, A) VALUES (:ID, :V) RETURNING A", dtArray);
  Param(u"ID")->SetValue(++Rows);
  Param(u"V")->SetValue(Null());
  Command.Execute();
  EXPECT_TRUE(Param(u"RET_A")->GetNull());
  EXPECT_EQ(Scalar(u"SELECT COUNT(*) FROM T WHERE A IS NULL AND ID = " + IntToStr(Rows)).AsInteger(), 1);

  Param(u"ID")->SetValue(++Rows);
  Param(u"V")->SetValue(VarArrayOf({1, 2, 3}));
  EXPECT_EQ(MessageOf([&] { Command.Execute(); }), u"Parameter V: the value of an ARRAY parameter is no array");
  EXPECT_EQ(Scalar(u"SELECT COUNT(*) FROM T WHERE ID = " + IntToStr(Rows)).AsInteger(), 0);
}

// A stored procedure's BLOB output parameter, described from the database, comes back as a
// blob with the procedure's result.
TEST_P(ParamObjectsTest, ProcedureWithABlobOutput) {
  Command.CreateProcCall(u"SHOUT", true, false);
  const String text = Text(2000);
  Param(u"X")->SetValue(text);
  Command.Execute();
  EXPECT_EQ(Param(u"N")->GetValue().AsInteger(), Integer(text.size()) - 2000);
  TMorBlob* y = OutBlob(u"Y");
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(y->GetAsWideString(), text + u"!");
}

INSTANTIATE_TEST_SUITE_P(Modes, ParamObjectsTest, ::testing::Values(FbMode::Remote, FbMode::Embedded), fbModeName);

}  // namespace
