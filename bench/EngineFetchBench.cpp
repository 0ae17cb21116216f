// The engine record set's fetch loop: a million scripted rows (integer, varchar(40),
// numeric(18,4), timestamp, double, smallint) fetched with fetch-all into record blocks in
// blocks of 25, against copying the same rows into a std::vector of structs. The edition's part
// (FetchBlock) writes each row straight into the block's record, as a client buffer would be
// copied; everything else is the record set's own loop: block allocation, item linking,
// numbering and counting. Each run opens (or builds) and closes (or frees) once.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "BenchSmoke.h"
#include "NxAccess.h"
#include "PlSqlTimeStamp.h"

namespace {

const Integer kRows = bench_smoke::BenchSize(1000000, 2000);
constexpr Integer kTextLength = 40;

// Name has no terminator; only its first NameLen characters count.
struct TScriptRow {
  std::int32_t Id;
  char Name[kTextLength];
  Word NameLen;
  Int64 Amount;  // numeric(18,4) in ten-thousandths
  TSQLTimeStamp Stamp;
  double Value;
  std::int16_t Small;
};

// Built on the first call and shared afterwards, so both benchmarks read the same rows. Each value
// follows from the row number, which makes runs repeatable.
const std::vector<TScriptRow>& ScriptRows() {
  static const std::vector<TScriptRow> rows = [] {
    std::vector<TScriptRow> result(kRows);
    for (Integer i = 0; i < kRows; ++i) {
      TScriptRow& r = result[std::size_t(i)];
      r.Id = i;
      std::memset(r.Name, 'a' + i % 26, sizeof r.Name);
      // Lengths run from 10 to 40, so the longest just fills Name. Row 30 gets 10 + 30 = 40
      // characters, all 'e'.
      r.NameLen = Word(10 + i % 31);
      // Widened before the multiplication: the last of a million rows gives 999,999 * 12345 =
      // 12,344,987,655, too large for 32 bits.
      r.Amount = Int64(i) * 12345;
      // The remainders keep each part valid, with the day at most 28. Row 100 gives day 17,
      // 04:40:40.
      r.Stamp = TSQLTimeStamp{2024, 5, Word(1 + i % 28), Word(i % 24), Word(i % 60), Word(i % 60), 0};
      r.Value = i * 0.25;
      // The mask keeps the value within 0 to 32767; row 32768 starts again at 0.
      r.Small = std::int16_t(i & 0x7FFF);
    }
    return result;
  }();
  return rows;
}

class TBenchCommand;

class TBenchCommandClass : public TNxCommandClass {
public:
  TNxCommand* Create() const override;
  TSQLParserClass GetParserClass() const override { return TSQLParserClass::Of<TSQLParser>(); }
};

// A cursor over the script rows.
class TBenchCommand : public TNxCommand {
  PL_CLASS(TBenchCommand, TNxCommand)
public:
  const TNxCommandClass& GetCommandClass() const override {
    static const TBenchCommandClass instance;
    return instance;
  }
  // Relies on the order of the TCursorState values: any state from csPrepared upwards counts as
  // prepared.
  bool GetPrepared() override { return FState >= csPrepared; }
  // No server is involved: executing only marks the state and rewinds, so the next fetch starts at
  // the first row again.
  void Execute() override {
    FState = csExecuted;
    SetCommandType(ctCursor);
    Position = 0;
  }
  TCursorState GetCursorState() override { return FState; }
  void SetCursorState(TCursorState value) override { FState = value; }
  void CreateProcCall(const String&, bool, bool) override {}

  // Index of the next row to hand out. It lives in the command, so it carries over from one
  // FetchBlock call to the next.
  std::size_t Position = 0;

private:
  TCursorState FState = csInactive;
};

// Defined here because the new expression needs the complete TBenchCommand.
TNxCommand* TBenchCommandClass::Create() const { return new TBenchCommand; }

class TBenchRecordSet : public TNxRecordSet {
  PL_CLASS(TBenchRecordSet, TNxRecordSet)
public:
  // Closes while this class's overrides are still in force; once the base destructor runs, virtual
  // calls no longer reach them.
  ~TBenchRecordSet() override { Close(); }
  void CreateCommand() override { SetCommand(new TBenchCommand); }

protected:
  // The column order is a contract with FetchBlock, which looks the fields up by index 0 to 5.
  void CreateFieldDescs() override {
    const struct {
      const char16_t* Name;
      Word DataType;
      Word Length;
      Word Scale;
    } columns[] = {{u"ID", dtInt32, 0, 0},      {u"NAME", dtString, kTextLength, 0}, {u"AMOUNT", dtBCD, 18, 4},
                   {u"STAMP", dtSQLTimeStamp, 0, 0}, {u"VALUE", dtFloat, 0, 0},          {u"SMALL", dtInt16, 0, 0}};
    for (const auto& c : columns) {
      TFieldDesc* field = CreateFieldDesc();
      field->SetName(c.Name);
      field->SetActualName(c.Name);
      field->SetDataType(c.DataType);
      field->SetLength(c.Length);
      field->SetScale(c.Scale);
      field->SetSize(GetBufferSize(c.DataType, c.Length));
      // Field numbers start at 1, so the count is read before the field is added.
      field->SetFieldNo(Word(FFields->GetCount() + 1));
      FFields->Add(field);
    }
  }

  void FetchBlock(PBlockHeader block, bool, Integer& rowsObtained) override {
    auto* command = static_cast<TBenchCommand*>(GetCommand());
    const std::vector<TScriptRow>& rows = ScriptRows();
    TFieldDescs& f = *FFields;
    // Offsets are looked up once per block, not per row. NAME uses GetOffset because its 16-bit
    // length is written first and the text two bytes later.
    const Integer id = f.GetItems(0)->GetDataOffset(), name = f.GetItems(1)->GetOffset(),
                  amount = f.GetItems(2)->GetDataOffset(), stamp = f.GetItems(3)->GetDataOffset(),
                  value = f.GetItems(4)->GetDataOffset(), small = f.GetItems(5)->GetDataOffset();
    rowsObtained = 0;
    // Stops when the block is full or the rows run out, so rowsObtained may be less than the item
    // count, or 0.
    while (rowsObtained < block->GetItemCount() && command->Position < rows.size()) {
      const TScriptRow& r = rows[command->Position++];
      Byte* rec = BlockItem(block, rowsObtained++)->Record();
      Marshal::WriteInt32(rec, id, r.Id);
      Marshal::WriteUInt16(rec, name, r.NameLen);
      std::memcpy(rec + name + 2, r.Name, r.NameLen);
      rec[name + 2 + r.NameLen] = 0;
      // The amount goes in as a scaled 64-bit integer: row 1 stores 12345, which stands for 1.2345
      // at scale 4.
      Marshal::WriteInt64(rec, amount, r.Amount);
      std::memcpy(rec + stamp, &r.Stamp, sizeof r.Stamp);
      Marshal::WriteDouble(rec, value, r.Value);
      Marshal::WriteInt16(rec, small, r.Small);
      // Clears the indicator bytes, one per field, which lie after the field data at FDataSize.
      std::memset(rec + FDataSize, 0, size_t(f.GetCount()));
    }
    // A short block marks the end of the cursor. A million rows fill exactly 40,000 blocks of 25,
    // so there the state changes only if another call follows and obtains 0 rows.
    if (rowsObtained < block->GetItemCount()) command->SetCursorState(csFetched);
  }
};

void BM_RecordSetFetchAll(benchmark::State& state) {
  // Builds the rows before the loop, so that the first pass does not pay for them.
  ScriptRows();
  TBenchRecordSet rs;
  rs.SetProp(piFetchAll, true);
  rs.SetSQL(u"SELECT ID, NAME, AMOUNT, STAMP, VALUE, SMALL FROM T");
  for (auto _ : state) {
    rs.Open();
    if (rs.GetRecordCount() != kRows) state.SkipWithError("rows missing");
    rs.Close();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_RecordSetFetchAll)->Unit(benchmark::kMillisecond);

// Name has one character more than in TScriptRow, leaving room for the terminator after a
// 40-character text.
struct TRowStruct {
  std::int32_t Id;
  Word NameLen;
  char Name[kTextLength + 1];
  Int64 Amount;
  TSQLTimeStamp Stamp;
  double Value;
  std::int16_t Small;
};

void BM_StdVectorOfStructs(benchmark::State& state) {
  const std::vector<TScriptRow>& source = ScriptRows();
  for (auto _ : state) {
    // Starts empty and reserves nothing, so regrowth and the copying it brings are timed, as is
    // freeing the rows at the end of the pass.
    std::vector<TRowStruct> rows;
    for (const TScriptRow& r : source) {
      TRowStruct& row = rows.emplace_back();
      row.Id = r.Id;
      row.NameLen = r.NameLen;
      std::memcpy(row.Name, r.Name, r.NameLen);
      row.Name[r.NameLen] = 0;
      row.Amount = r.Amount;
      row.Stamp = r.Stamp;
      row.Value = r.Value;
      row.Small = r.Small;
    }
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_StdVectorOfStructs)->Unit(benchmark::kMillisecond);

}  // namespace
