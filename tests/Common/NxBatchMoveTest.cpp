// Batch move between virtual tables: the four modes with their counters, field maps and
// mappings, record limits, transactions of CommitCount records, key violations and problems, the
// errors that stop a move, progress, and what a move leaves of the datasets.
#include <gtest/gtest.h>

#include "ExceptionMessage.h"
#include "KyAccess.h"
#include "KyConsts.h"
#include "LambdaEvent.h"
#include "NxBatchMove.h"
#include "PlFormat.h"
#include "VirtualTableFixture.h"

namespace {

// The error of a duplicate key, as an edition raises it.
class EDuplicateKey : public EKyError {
  // Both constructor lines are needed: the inherited ones take the code and the text, and throwing
  // the error by value needs a usable copy or move.
  PL_CLASS(EDuplicateKey, EKyError)
public:
  using EKyError::EKyError;
  EDuplicateKey(const EDuplicateKey&) = default;
  // This answer is what lets the move tell a refused key from other errors, so that AbortOnKeyViol
  // applies to it.
  bool IsKeyViolation() const override { return true; }
};

// A table with provider support: it logs the move's transactions and refuses a second record of
// an ID as a key violation.
class TProviderTable : public TVirtualTable, public IProviderSupport {
  PL_CLASS(TProviderTable, TVirtualTable)
public:
  // Transaction calls and posts in the order they happen. A post is logged after the ID check and
  // before the inherited post, so a refused duplicate leaves no entry.
  std::vector<std::string> Log;
  // Public so that a test can set it beforehand and stand in for an application that has its own
  // transaction open.
  bool InTransaction = false;
  // Off by default, which lets a test run the same move twice and append the same IDs again.
  bool UniqueIds = false;

  bool PSIsSQLBased() override { return false; }
  bool PSIsSQLSupported() override { return false; }
  String PSGetQuoteChar() override { return String(); }
  TParams* PSGetParams() override { return nullptr; }
  void PSSetParams(TParams*) override {}
  void PSSetCommandText(const String&) override {}
  String PSGetTableName() override { return String(); }
  TIndexDef* PSGetDefaultOrder() override { return nullptr; }
  bool PSInTransaction() override { return InTransaction; }
  void PSStartTransaction() override {
    // A move that started a second transaction without ending the first, or inside the
    // application's own, would fail here rather than pass unnoticed.
    if (InTransaction) throw EDatabaseError(u"already in a transaction");
    Log.push_back("start");
    InTransaction = true;
  }
  // Ending only writes the log and clears the flag. A rollback takes no rows out of the table, so
  // tests of rolled back batches look at the log and not at the rows.
  void PSEndTransaction(bool commit) override {
    Log.push_back(commit ? "commit" : "rollback");
    InTransaction = false;
  }
  void PSExecute() override {}
  bool PSUpdateRecord(TUpdateKind, TDataSet*) override { return false; }
  Integer PSExecuteStatement(const String&, TParams*) override { return 0; }
  Integer PSExecuteStatement(const String&, TParams*, TDataSet*&) override { return 0; }
  Integer PSExecuteStatement(const String&, TParams*, TDataSet**) override { return 0; }

protected:
  // The order is check, log, store: the ID is compared with the stored records before the
  // inherited post runs, and a throw here leaves the log without the record.
  void InternalPost() override {
    if (UniqueIds) {
      const Variant id = FieldByName(u"ID")->GetAsVariant();
      for (PItemHeader item = GetData()->GetFirstItem(); item; item = item->GetNext()) {
        Variant stored;
        GetData()->GetFieldAsVariant(GetData()->FieldByName(u"ID"), item->Record(), stored);
        // Only inserts are checked. A record being edited would find its own stored ID in the list
        // and be refused as its own duplicate.
        if (GetState() == dsInsert && VarSameValue(stored, id)) throw EDuplicateKey(335544665, u"duplicate ID");
      }
    }
    Log.push_back("post " + FieldByName(u"ID")->GetAsString().ToUtf8());
    TVirtualTable::InternalPost();
  }
};

void Define(TVirtualTable& table, bool withNote = false) {
  table.AddField(u"ID", ftInteger);
  table.AddField(u"NAME", ftString, 20);
  if (withNote) table.AddField(u"NOTE", ftString, 20);
}

// Defines the ID and NAME fields only if the table has no definitions yet, and leaves the table
// open. A name may be Null(), hence the Variant.
void Fill(TVirtualTable& table, std::initializer_list<std::pair<Integer, Variant>> rows) {
  if (table.GetFieldDefs()->GetCount() == 0) Define(table);
  table.Open();
  for (const auto& [id, name] : rows) table.AppendRecord({id, name});
}

// A closed table is opened for reading and closed again, so a test can look at the rows without
// changing the active state it may check later. The rows of a virtual table outlive its closing.
std::vector<std::vector<std::string>> Rows(TDataSet& table) {
  const bool active = table.GetActive();
  table.Open();
  auto rows = TableTexts(table);
  if (!active) table.Close();
  return rows;
}

// Move is declared after the tables and is therefore destroyed before them. Tests that give it a
// local table rely on the move dropping a dataset that is freed, as InvalidParameters checks.
struct BatchMove : ::testing::Test {
  TVirtualTable Source;
  TProviderTable Dest;
  TNxBatchMove Move;
  void SetUp() override {
    Fill(Source, {{1, u"one"}, {2, Null()}, {3, u"three"}});
    // Dest gets its fields but stays closed, so in tests that don't open it the move has to do so
    // itself.
    Define(Dest);
    Move.SetSource(&Source);
    Move.SetDestination(&Dest);
  }
  // The destination's ID is its key.
  void KeyById() {
    // Dest stays open afterwards, and the tests go on to append their rows to it directly, so this
    // call comes first.
    Dest.Open();
    Dest.FieldByName(u"ID")->SetProviderFlags({pfInUpdate, pfInWhere, pfInKey});
  }
  // Moved counts the source records taken up, whether or not they reached the destination: an
  // update that matches two of three records gives 3 moved and 2 changed.
  void ExpectCounts(Integer moved, Integer changed, Integer keyViol, Integer problems) {
    EXPECT_EQ(Move.GetMovedCount(), moved);
    EXPECT_EQ(Move.GetChangedCount(), changed);
    EXPECT_EQ(Move.GetKeyViolCount(), keyViol);
    EXPECT_EQ(Move.GetProblemCount(), problems);
  }
};

TEST_F(BatchMove, InvalidParameters) {
  TNxBatchMove move;
  EXPECT_EQ(MessageOf([&] { move.Execute(); }), SInvalidBatchMove);
  move.SetSource(&Source);
  EXPECT_EQ(MessageOf([&] { move.Execute(); }), SInvalidBatchMove);
  // Both datasets are set now, but a table can't be moved onto itself.
  move.SetDestination(&Source);
  EXPECT_EQ(MessageOf([&] { move.Execute(); }), SInvalidBatchMove);
  {
    // The inner scope destroys the table while the move still points to it.
    TVirtualTable gone;
    move.SetDestination(&gone);
  }
  EXPECT_EQ(move.GetDestination(), nullptr);  // freed datasets leave the move
}

// Nulls are passed over on append, so the destination's defaults stay.
TEST_F(BatchMove, AppendKeepsDefaultsForNulls) {
  Dest.Open();
  // The inner quotes make the expression a string literal. Record 2 has a null NAME, so it is the
  // one that shows the default.
  Dest.FieldByName(u"NAME")->SetDefaultExpression(u"'default'");
  Move.Execute();
  ExpectCounts(3, 0, 0, 0);
  EXPECT_EQ(Rows(Dest), (std::vector<std::vector<std::string>>{{"1", "one"}, {"2", "default"}, {"3", "three"}}));
}

TEST_F(BatchMove, UpdateMatchesByKeyAndKeepsKeys) {
  KeyById();
  Dest.AppendRecord({1, u"old"});
  Dest.AppendRecord({3, u"old"});
  Dest.AppendRecord({9, u"other"});
  Move.SetMode(bmUpdate);
  Move.Execute();
  // Source record 2 finds no match: it counts as moved, changes nothing and isn't appended. The
  // destination's 9 has no source record and stays as it is.
  ExpectCounts(3, 2, 0, 0);
  EXPECT_EQ(Rows(Dest), (std::vector<std::vector<std::string>>{{"1", "one"}, {"3", "three"}, {"9", "other"}}));
}

// Without provider flags every destination field is a key.
TEST_F(BatchMove, EveryFieldIsAKeyWithoutKeyFields) {
  TVirtualTable dest;
  // Record 1 matches in both ID and NAME and is deleted. Record 3 has the same ID but another
  // name, so with both fields as keys it is no match and stays.
  Fill(dest, {{1, u"one"}, {3, u"other"}});
  Move.SetDestination(&dest);
  Move.SetMode(bmDelete);
  Move.Execute();
  ExpectCounts(3, 1, 0, 0);
  EXPECT_EQ(Rows(dest), (std::vector<std::vector<std::string>>{{"3", "other"}}));
}

TEST_F(BatchMove, AppendUpdateAndDelete) {
  KeyById();
  Dest.AppendRecord({2, u"two"});
  Move.SetMode(bmAppendUpdate);
  Move.Execute();
  // Only the update of 2 counts as changed; the appended 1 and 3 are just moved. The update writes
  // the source's null over "two", whereas an append passes nulls over.
  ExpectCounts(3, 1, 0, 0);
  EXPECT_EQ(Rows(Dest), (std::vector<std::vector<std::string>>{{"2", "<null>"}, {"1", "one"}, {"3", "three"}}));
  Source.First();
  Source.Delete();  // 1 goes from the source, so it stays in the destination
  Move.SetMode(bmDelete);
  Move.Execute();
  ExpectCounts(2, 2, 0, 0);
  EXPECT_EQ(Rows(Dest), (std::vector<std::vector<std::string>>{{"1", "one"}}));
}

TEST_F(BatchMove, RecordCountMovesFromTheCurrentRecord) {
  TVirtualTable source;
  Fill(source, {{1, u"a"}, {2, u"b"}, {3, u"c"}, {4, u"d"}});
  // Record numbers start at 1, so this is ID 2, and a count of two moves 2 and 3.
  source.SetRecNo(2);
  Move.SetSource(&source);
  Move.SetRecordCount(2);
  Move.Execute();
  EXPECT_EQ(Rows(Dest), (std::vector<std::vector<std::string>>{{"2", "b"}, {"3", "c"}}));
  EXPECT_EQ(source.FieldByName(u"ID")->GetAsInteger(), 4);  // after the records moved
  // Zero sets no limit: all four records move although the source stands on the third, which makes
  // 2 + 4 = 6 rows.
  Move.SetRecordCount(0);
  source.SetRecNo(3);
  Move.Execute();
  EXPECT_EQ(source.FieldByName(u"ID")->GetAsInteger(), 3);  // back where it was
  EXPECT_EQ(Rows(Dest).size(), 6u);
}

TEST_F(BatchMove, ActiveStatesAreRestored) {
  Source.Close();
  Move.Execute();
  EXPECT_FALSE(Source.GetActive());
  EXPECT_FALSE(Dest.GetActive());
  // The move closed the destination again, so Rows reopens it to find the three records.
  EXPECT_EQ(Rows(Dest).size(), 3u);
}

// ---- Field maps ----

TEST_F(BatchMove, FieldMapsByIndexNameAndMapping) {
  struct Case {
    const char* What;
    TNxFieldMappingMode Mode;
    std::vector<String> Mappings;
    std::vector<std::vector<std::string>> Rows;
  };
  // By index, ID goes to KEY in spite of the different names. By name, KEY has no counterpart and
  // stays null. In a mapping the destination field comes first, "NOTE=NAME", and a bare name
  // stands for both sides; KEY stays null there, so the mappings replace the index mode and don't
  // add to it.
  const Case cases[] = {
      {"by index", mmFieldIndex, {}, {{"1", "one", "<null>"}, {"2", "<null>", "<null>"}, {"3", "three", "<null>"}}},
      {"by name", mmFieldName, {}, {{"<null>", "one", "<null>"}, {"<null>", "<null>", "<null>"}, {"<null>", "three", "<null>"}}},
      {"mapping", mmFieldIndex, {u"NOTE=NAME", u"NAME"}, {{"<null>", "one", "one"}, {"<null>", "<null>", "<null>"}, {"<null>", "three", "three"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TVirtualTable dest;
    dest.AddField(u"KEY", ftInteger);
    dest.AddField(u"NAME", ftString, 20);
    dest.AddField(u"NOTE", ftString, 20);
    Move.SetDestination(&dest);
    Move.SetFieldMappingMode(c.Mode);
    // One Move serves all three cases, so lines from the round before would otherwise carry over.
    Move.GetMappings()->Clear();
    for (const String& line : c.Mappings) Move.GetMappings()->Add(line);
    Move.Execute();
    EXPECT_EQ(Rows(dest), c.Rows);
  }
}

TEST_F(BatchMove, MappingOfAMissingFieldMovesNothing) {
  Source.SetRecNo(2);
  // A source field, a destination field and a bare name in turn. Each time the error names the
  // missing field, no row arrives and the source keeps its position.
  for (const char16_t* line : {u"NAME=MISSING", u"MISSING=NAME", u"MISSING"}) {
    Move.GetMappings()->Clear();
    Move.GetMappings()->Add(line);
    EXPECT_EQ(MessageOf([&] { Move.Execute(); }), Format(SFieldNotFound, {u"MISSING"}));
    EXPECT_EQ(Rows(Dest).size(), 0u);
    EXPECT_EQ(Source.GetRecNo(), 2);
  }
}

// ---- Transactions ----

TEST_F(BatchMove, CommitCountBatches) {
  TVirtualTable source;
  Fill(source, {{1, u"a"}, {2, u"b"}, {3, u"c"}, {4, u"d"}, {5, u"e"}});
  Move.SetSource(&source);
  // Five records in batches of two: commits follow records 2 and 4, and the rest, record 5, is
  // committed at the end.
  Move.SetCommitCount(2);
  Move.Execute();
  EXPECT_EQ(Dest.Log, (std::vector<std::string>{"start", "post 1", "post 2", "commit", "start", "post 3", "post 4",
                                                "commit", "start", "post 5", "commit"}));
  // A transaction the destination already has is the application's: the move leaves it alone.
  Dest.Log.clear();
  Dest.InTransaction = true;
  Move.Execute();
  // Five posts and nothing else: no start, which would have thrown, and no commit or rollback, so
  // the flag is still set.
  EXPECT_EQ(Dest.Log.size(), 5u);
  EXPECT_TRUE(Dest.InTransaction);
}

// An error other than a key violation stops the move whatever AbortOnKeyViol says; the open
// batch is rolled back and the message counts what was committed.
TEST_F(BatchMove, ErrorRollsBackTheOpenBatch) {
  TVirtualTable source;
  Fill(source, {{1, u"a"}, {2, u"b"}, {3, u"c"}, {4, u"d"}, {5, u"e"}});
  TLambdaEvent<void(TDataSet*)> refuse([](TDataSet* ds) {
    // The event comes ahead of InternalPost, which is why the expected log has no "post 4".
    if (ds->FieldByName(u"ID")->GetAsInteger() == 4) throw EDatabaseError(u"refused");
  });
  Dest.Open();
  Dest.SetBeforePost(refuse.Delegate());
  Move.SetSource(&source);
  Move.SetCommitCount(2);
  Move.SetAbortOnKeyViol(false);
  // Two is the number committed. Record 3 was posted but belongs to the batch rolled back.
  EXPECT_EQ(MessageOf([&] { Move.Execute(); }), Format(SBatchMoveStopped, {u"refused", 2}));
  EXPECT_EQ(Dest.Log, (std::vector<std::string>{"start", "post 1", "post 2", "commit", "start", "post 3", "rollback"}));
  // The refused record is counted as moved too: records 1 to 3 and the 4 that failed.
  ExpectCounts(4, 0, 0, 0);
  // The insert that failed has been cancelled and isn't left pending.
  EXPECT_EQ(Dest.GetState(), dsBrowse);
}

// ---- Key violations and problems ----

TEST_F(BatchMove, KeyViolationsCountedOrStopping) {
  Dest.UniqueIds = true;
  KeyById();
  Dest.AppendRecord({2, u"there"});
  Move.SetAbortOnKeyViol(false);
  Move.SetCommitCount(2);
  Move.Execute();
  // Record 2 is refused, yet it counts as moved as well as a key violation, and the move goes on
  // to 3.
  ExpectCounts(3, 0, 1, 0);
  EXPECT_EQ(Rows(Dest), (std::vector<std::vector<std::string>>{{"2", "there"}, {"1", "one"}, {"3", "three"}}));
  // The batch the violation passed through goes on to its count.
  EXPECT_EQ(Dest.Log, (std::vector<std::string>{"start", "post 1", "post 3", "commit"}));
  Move.SetCommitCount(0);

  Move.SetAbortOnKeyViol(true);
  // Dest now holds all three IDs, so the first record already violates the key, and the counters
  // start afresh: 1 moved, 1 violation.
  EXPECT_EQ(MessageOf([&] { Move.Execute(); }), u"duplicate ID");
  ExpectCounts(1, 0, 1, 0);
  EXPECT_EQ(Dest.GetState(), dsBrowse);
}

TEST_F(BatchMove, KeyViolationOfDeleteStops) {
  TLambdaEvent<void(TDataSet*)> refuse([](TDataSet*) { throw EDuplicateKey(335544466, u"in use"); });
  KeyById();
  Dest.AppendRecord({1, u"one"});
  Dest.AppendRecord({3, u"three"});
  Dest.SetBeforeDelete(refuse.Delegate());
  Move.SetMode(bmDelete);
  Move.SetAbortOnKeyViol(false);
  // A violation while deleting stops the move although AbortOnKeyViol is false. It is counted, and
  // the record isn't counted as changed.
  EXPECT_EQ(MessageOf([&] { Move.Execute(); }), u"in use");
  ExpectCounts(1, 0, 1, 0);
}

TEST_F(BatchMove, ProblemsCountedOrStopping) {
  TVirtualTable dest;
  dest.AddField(u"ID", ftInteger);
  dest.AddField(u"NAME", ftInteger);  // the names are no numbers
  Move.SetDestination(&dest);
  Move.SetAbortOnProblem(false);
  Move.Execute();
  // "one" and "three" can't be converted, but the null of record 2 is no problem, hence 2 and not
  // 3. The records are still appended, with NAME left null.
  ExpectCounts(3, 0, 0, 2);
  EXPECT_EQ(Rows(dest), (std::vector<std::vector<std::string>>{{"1", "<null>"}, {"2", "<null>"}, {"3", "<null>"}}));
  Move.SetAbortOnProblem(true);
  // Only the fact that something was thrown matters here, not the text of the conversion error.
  EXPECT_NE(MessageOf([&] { Move.Execute(); }), u"no exception");
  ExpectCounts(1, 0, 0, 1);
}

// ---- Progress ----

// A source that does not know its record count.
class TUncountedTable : public TVirtualTable {
  PL_CLASS(TUncountedTable, TVirtualTable)
public:
  Integer GetRecordCount() override { return 0; }
};

TEST_F(BatchMove, ProgressOfEachRecord) {
  std::vector<Integer> percents;
  TLambdaEvent<void(TObject*, Integer)> progress([&](TObject*, Integer percent) { percents.push_back(percent); });
  Move.SetOnBatchMoveProgress(progress.Delegate());
  Move.Execute();
  // The percentage is cut, not rounded: 2 * 100 / 3 gives 66.
  EXPECT_EQ(percents, (std::vector<Integer>{33, 66, 100}));
  TUncountedTable uncounted;
  Fill(uncounted, {{1, u"a"}, {2, u"b"}});
  Move.SetSource(&uncounted);
  percents.clear();
  Move.Execute();
  // With a record count of 0 there is nothing to divide by: the event still comes once for each
  // record, with 0.
  EXPECT_EQ(percents, (std::vector<Integer>{0, 0}));
}

// ---- Blobs ----

// A blob shared with the destination's record is the destination's to change alone.
TEST(BatchMoveBlobs, MovedBlobsAreTheDestinationsOwn) {
  TVirtualTable source, dest;
  // Both tables get the same fields in the same order, so the default field map pairs them.
  for (TVirtualTable* table : {&source, &dest}) {
    table->AddField(u"ID", ftInteger);
    table->AddField(u"DATA", ftBlob);
    table->AddField(u"TEXT", ftMemo);
  }
  source.Open();
  source.Append();
  source.FieldByName(u"ID")->SetAsInteger(1);
  source.FieldByName(u"DATA")->SetAsBytes({1, 2, 3});
  source.FieldByName(u"TEXT")->SetAsString(u"text");
  source.Post();
  TNxBatchMove move;
  move.SetSource(&source);
  move.SetDestination(&dest);
  move.Execute();
  dest.Open();
  // The contents are compared before the edit, to show that the blobs did arrive.
  EXPECT_EQ(dest.FieldByName(u"DATA")->GetAsBytes(), (TBytes{1, 2, 3}));
  EXPECT_EQ(dest.FieldByName(u"TEXT")->GetAsString(), u"text");
  dest.Edit();
  // If the two records still wrote to the same blob data, the source would show these new values
  // in the checks below.
  dest.FieldByName(u"DATA")->SetAsBytes({9});
  dest.FieldByName(u"TEXT")->SetAsString(u"changed");
  dest.Post();
  EXPECT_EQ(source.FieldByName(u"DATA")->GetAsBytes(), (TBytes{1, 2, 3}));
  EXPECT_EQ(source.FieldByName(u"TEXT")->GetAsString(), u"text");
}

}  // namespace
