// The record set's statement and fetch: preparing, executing and closing its command's cursor,
// and moving rows from the client straight into the records of a block.
//
// Fetching a block: the bound entries of the output area point at their fields and indicators
// in a staging record (aimed once a block), those of values kept in the fetch buffer at their
// slots in the next row of it before each isc_dsql_fetch; after the fetch the byte runs the
// client writes are copied from the staging record into the row's record, and FLOAT and
// BOOLEAN values are widened in place. NOT NULL columns keep the staging record's indicator 0:
// their entries' indicators point elsewhere. After the block the conversion step turns what
// the client wrote into the record's form.
#include <algorithm>
#include <cstring>

#include "MorClassesSteps.h"
#include "PlFinally.h"
#include "PlFormat.h"

using namespace mor_classes;

namespace {

bool IsCursorStatement(Word sqlType) { return sqlType == isc_info_sql_stmt_select || sqlType == isc_info_sql_stmt_select_for_upd; }

// Child fields and calculated fields are skipped by binding and by the buffer layout alike, which
// keeps the slot offsets of the two in step.
bool IsDataField(TFieldDesc* field) { return !field->GetHasParent() && field->GetFieldDescKind() != fdkCalculated; }

bool IsHighSurrogate(Word unit) { return unit >= 0xD800 && unit < 0xDC00; }

// The units of the first `chars` characters of UTF-16 text (a surrogate pair is one).
Integer UnitsOfCharacters(const Byte* text, Integer units, Integer chars) {
  // A letter, a surrogate pair and a letter are 4 units; the first 2 characters take 3 of them. A
  // high surrogate in the last unit counts as one, so the index stays within the text.
  Integer i = 0;
  for (Integer c = 0; c < chars && i < units; ++c) {
    const Word unit = Marshal::ReadUInt16(text, 2 * i);
    i += IsHighSurrogate(unit) && i + 1 < units ? 2 : 1;
  }
  return i;
}

// Trailing blanks cut from 8-bit text.
Integer TrimBlanks(const Byte* text, Integer n) {
  while (n > 0 && text[n - 1] == ' ') --n;
  return n;
}

// The bytes of the first `chars` characters of UTF-8 text.
std::size_t BytesOfCharacters(std::string_view text, Integer chars) {
  // A byte of the form 10xxxxxx continues a character, so counting the others counts characters.
  // For the bytes C3 A9 61 and one character, the lead byte counts, A9 is passed and 61 stops the
  // loop at 2.
  std::size_t i = 0;
  for (Integer c = 0; i < text.size(); ++i) {
    if ((static_cast<Byte>(text[i]) & 0xC0) != 0x80 && c++ == chars) break;
  }
  return i;
}

}  // namespace

// The result may point into `text` or into `buffer`, so it holds until either changes; callers
// copy it into the record, the string heap or a blob before the next value.
std::string_view TGDSRecordSet::RecordText(const TMorFieldDesc* field, const Byte* text, Integer n, bool trim,
                                           std::string& buffer) {
  std::string_view result(reinterpret_cast<const char*>(text), static_cast<std::size_t>(n));
  // Text that is already its UTF-8 (ASCII in most code pages) stays where it is.
  if (const Encoding* encoding = field->GetTextEncoding();
      !ClientBytesAreUtf8(encoding, text, static_cast<std::size_t>(n))) {
    buffer = ClientBytesToUtf8(encoding, text, static_cast<std::size_t>(n));
    result = buffer;
  }
  // Fixed text of a multi-byte character set comes padded to its bytes: it keeps its
  // characters.
  if (field->GetFixed() && !trim && field->GetCharLength() > 1) {
    // The count of characters comes from the byte length: a fixed column of 40 bytes at 4 bytes a
    // character keeps 10 characters, so 10 ASCII letters padded to 40 bytes become 10 bytes again.
    const Integer chars = std::max<Integer>(field->GetDBLength() / field->GetCharLength(), 0);
    result = result.substr(0, BytesOfCharacters(result, chars));
  }
  return result;
}

// ---- Statement ----

void TGDSRecordSet::SetCommandType() {
  const Word sqlType = FGDSCommand->GetSQLType();
  GetCommand()->SetCommandType(sqlType == 0 ? ctUnknown : IsCursorStatement(sqlType) ? ctCursor : ctStatement);
}

void TGDSRecordSet::InternalPrepare() {
  GetCommand()->Prepare();
  SetCommandType();
}

void TGDSRecordSet::InternalUnPrepare() {
  // The type is reset even when the base's unprepare throws, so that a later ExecCommand doesn't
  // take the command for one that holds a cursor.
  auto unknown = Finally([this] { GetCommand()->SetCommandType(ctUnknown); });
  TNxRecordSet::InternalUnPrepare();
}

bool TGDSRecordSet::RowsReturn() {
  if (GetCommand()->GetCommandType() != ctUnknown) return TNxRecordSet::RowsReturn();
  return IsCursorStatement(FGDSCommand->GetSQLType());
}

void TGDSRecordSet::ExecCommand(Integer iters, Integer offset) {
  TNxCommand* command = GetCommand();
  // A statement prepared here is unprepared here, also on failure, but not if it turns out to
  // return rows, whose cursor still needs it. One prepared by the caller stays prepared.
  const bool prepareHere = command->GetCommandType() != ctCursor && !command->GetPrepared();
  if (prepareHere) InternalPrepare();
  TryFinally(
      [&] {
        TNxRecordSet::ExecCommand(iters, offset);
        SetCommandType();
      },
      [&] {
        if (prepareHere && command->GetCommandType() != ctCursor) InternalUnPrepare();
      });
}

void TGDSRecordSet::ExecFetch(bool disableInitFields) {
  ForgetFetchPlan();
  TGDSCommand* command = FGDSCommand;
  command->SetExecuting(true);
  auto executing = Finally([command] { command->SetExecuting(false); });
  try {
    if (command->GetCursorState() != csExecuted) {
      if (!FPrepared) InternalPrepare();
      // Binds the parameters first.
      command->InternalExecute();
    }
    if (!RowsReturn()) RaiseError(SNotReturnRows);
    if (!disableInitFields && (!FPrepared || NeedInitFieldsOnFetch())) CheckFieldDescs();
  } catch (...) {
    // If the failure cost the command its prepared state, the record set must forget it as well,
    // or the next open would skip InternalPrepare.
    if (FPrepared && command->GetCursorState() < csPrepared) FPrepared = false;
    if (FAfterExecFetch) FAfterExecFetch(false);
    throw;
  }
  // The core's open leaves the first block fetched; fetch-all fetches every block.
  try {
    FetchAfterExecute();
  } catch (...) {
    // The close sees the record set active, so that the cursor is closed on the server.
    FActive = true;
    InternalClose();
    FActive = false;
    throw;
  }
  if (FAfterExecFetch) FAfterExecFetch(true);
}

void TGDSRecordSet::FetchAll() {
  TNxCommand* command = GetCommand();
  // A command in csFetchingAll or a later state needs nothing more, and without a statement there
  // is nothing to fetch. Setting the state before the loop makes a nested call return at once.
  if (command->GetCursorState() >= csFetchingAll || FGDSCommand->GetStmtHandle() == 0) return;
  command->SetCursorState(csFetchingAll);
  try {
    while (Fetch(false)) {
    }
  } catch (...) {
    // After a failure the state moves on to csFetched, so it doesn't stay at fetching-all; a
    // command that has become inactive is left so.
    if (command->GetCursorState() != csInactive) command->SetCursorState(csFetched);
    throw;
  }
}

void TGDSRecordSet::SetToEnd() {
  FetchAll();
  TNxRecordSet::SetToEnd();
}

bool TGDSRecordSet::HasServerCursor() {
  return FActive && FGDSCommand->GetStmtHandle() != 0 && FConnection && FConnection->GetConnected();
}

ISC_STATUS TGDSRecordSet::CloseCursor() {
  TGDS& gds = *FConnection->GetGDS();
  TGDS::TCallLock lock(gds);
  // DSQL_close ends the cursor and keeps the statement prepared, unlike DSQL_drop, so it can be
  // executed again. The status is returned rather than raised, which lets InternalClose finish
  // first.
  const ISC_STATUS result = gds.isc_dsql_free_statement(FStatusVector, FGDSCommand->GetStmtHandleCell(), DSQL_close);
  // A cursor that the end of its transaction closed is closed: nothing is left to do.
  return CursorWasClosed(result, FStatusVector) ? 0 : result;
}

void TGDSRecordSet::InternalClose() {
  TNxCommand* command = GetCommand();
  if (command->GetCursorState() > csPrepared) command->SetCursorState(csPrepared);
  // The cursor is closed before the base runs, while FActive still answers for HasServerCursor.
  // Its status waits until the base has closed and a statement without FPrepared is unprepared, so
  // an error at the server doesn't leave the record set half closed.
  ISC_STATUS status = 0;
  if (HasServerCursor() && IsCursorStatement(FGDSCommand->GetSQLType())) status = CloseCursor();
  TNxRecordSet::InternalClose();
  if (!FPrepared) InternalUnPrepare();
  Check(status);
}

void TGDSRecordSet::CloseFetchedCursor() {
  TNxCommand* command = GetCommand();
  if (command->GetCursorState() <= csPrepared) return;
  // A cursor the server does not close goes with its statement: the next execution prepares.
  if (HasServerCursor() && IsCursorStatement(FGDSCommand->GetSQLType()) && CloseCursor() > 0) {
    CloseCommand();
    return;
  }
  command->SetCursorState(csPrepared);
}

void TGDSRecordSet::Reopen() {
  // A statement kept for the reopening can't be executed again while its cursor is open, so the
  // cursor is closed first.
  if (!IsFullReopen() && HasServerCursor()) Check(CloseCursor());
  TNxRecordSet::Reopen();
}

void TGDSRecordSet::Disconnect() {
  if (FConnection && !FConnection->GetInProcessError() && FConnection->GetGDS() &&
      !FConnection->GetGDS()->GetAlerterFatalError()) {
    // The getters are called for their side effect: they store the facts while the connection can
    // still answer. This is skipped while the connection is processing an error or the client
    // library object has GetAlerterFatalError set.
    GetIsFBConnection();
    GetMajorServerVersion();
    GetMinorServerVersion();
    GetUseUnicode();
    GetCharLength();
    GetSQLDialect();
  }
  TNxRecordSet::Disconnect();
}

// ---- Fetch buffer and blocks ----

void TGDSRecordSet::AllocFetchBuffer() {
  if (!FHasComplexFields && !FHasFlatUnicodeFields) return;
  FreeFetchBuffer();
  Integer size = 0;
  for (Integer i = 0; i < FFields->GetCount(); ++i) {
    auto* field = static_cast<TMorFieldDesc*>(FFields->GetItems(i));
    if (IsDataField(field) && field->GetIsFetchBlock()) size += GetComplexFldOffset(field);
  }
  FFetchBufferSize = size;
  // One row's slots are laid end to end and repeated FFetchRows times: slots of 23 and 8 bytes
  // make 31, and 25 rows take 775 bytes. A block must not have more rows than FFetchRows.
  if (size > 0) FFetchBuffer = Marshal::AllocHGlobal(NativeInt(size) * FFetchRows);
}

void TGDSRecordSet::InitBlock(PBlockHeader block) {
  if (!FHasComplexFields) return;
  // The core empties the complex slots; blobs and arrays get their objects and each row's
  // slots of the fetch buffer are cleared.
  TNxRecordSet::InitBlock(block);
  // The plan supplies FObjectFields and FSlotSizes, so it is needed before the loops below, not
  // just for the fetch.
  PlanFetch();
  const Integer count = block->GetItemCount();
  if (!FObjectFields.empty()) {
    Byte* rec = BlockItem(block, 0)->Record();
    const NativeInt recordStep = TBlockManager::ItemHeaderSize + FRecordSize;
    for (Integer i = 0; i < count; ++i, rec += recordStep)
      for (TFieldDesc* field : FObjectFields) CreateComplexField(rec, field);
  }
  if (!FFetchBuffer) return;
  Byte* slot = static_cast<Byte*>(FFetchBuffer);
  for (Integer i = 0; i < count; ++i) {
    // Larger slots are cleared in their first 12 bytes alone: a text slot of 4003 bytes needs just
    // its length word zeroed, while a zoned slot becomes fully blank, which ConvertValue tests.
    for (Integer size : FSlotSizes) {
      // Pointers and ids take 8 bytes, zoned values 12; a text slot's length word is zero.
      if (size >= TimeStampTZSize) {
        std::memset(slot, 0, std::size_t(TimeStampTZSize));
      } else {
        std::memset(slot, 0, std::size_t(size));
      }
      slot += size;
    }
  }
}

void TGDSRecordSet::PlanFetch() {
  // The key notes what the plan was built from. When the fields' change stamp, the list, trimming
  // or the record size differs, offsets or conversions may be stale and the plan is built again.
  const TFetchPlanKey key{TFieldDesc::ChangeStamp(), FFields, GetTrimFixedChar(), FRecordSize};
  if (FFetchPlanned && key == FFetchPlanKey) return;
  // Unmarked until the end, so that an exception halfway leads to a fresh plan the next time.
  FFetchPlanned = false;
  BindFields(FBoundFields);
  FWidenValues = std::any_of(FBoundFields.begin(), FBoundFields.end(), [](const TBoundField& b) {
    return b.WireType == SQL_FLOAT || b.WireType == SQL_BOOLEAN;
  });
  // The steps keep pointers into FBoundFields, so BindFields must come first and the vector must
  // not change without this step being repeated.
  ConvertFields(FBoundFields, FConvertFields);
  FObjectFields.clear();
  FSlotSizes.clear();
  for (Integer f = 0; f < FFields->GetCount(); ++f) {
    auto* field = static_cast<TMorFieldDesc*>(FFields->GetItems(f));
    if (!IsDataField(field)) continue;
    if (field->GetIsBlob() || field->GetDataType() == dtArray || IsZonedDataType(field->GetDataType()))
      FObjectFields.push_back(field);
    if (field->GetIsFetchBlock()) FSlotSizes.push_back(GetComplexFldOffset(field));
  }
  PlanStaging();
  FFetchPlanKey = key;
  FFetchPlanned = true;
}

void TGDSRecordSet::PlanStaging() {
  std::vector<TRecordRun> spans;
  Integer end = std::max<Integer>(FRecordSize, 0);
  auto span = [&](Integer offset, Integer length) {
    if (length <= 0) return;
    spans.push_back({offset, length});
    end = std::max(end, offset + length);
  };
  FBufferAims.clear();
  for (const TBoundField& b : FBoundFields) {
    if (b.InFetchBuffer) {
      FBufferAims.push_back({b.DataCell, b.DataOffset});
    } else {
      span(b.DataOffset, b.Extent);
    }
    // The indicator lies in the record even when the value goes to the fetch buffer. It is copied
    // for NOT NULL columns too, so their 0 replaces what the record held.
    span(b.IndicatorOffset, 2);
  }
  // The state bytes behind the data and indicators are copied too. No value is bound there, so the
  // staging record keeps its zeros and a fetched record gets these bytes cleared.
  const Integer stateOffset = FDataSize + GetIndicatorSize();
  if (stateOffset < FRecordSize) span(stateOffset, FRecordSize - stateOffset);
  MergeRuns(spans, FRecordRuns);
  // The end is rounded up to a multiple of 8, 61 becoming 64, and the 8 bytes from there take the
  // indicators of NOT NULL columns, away from the bytes that are copied.
  FStageScratch = (end + 7) / 8 * 8;
  FFetchStage.assign(std::size_t(FStageScratch) + 8, 0);
}

void TGDSRecordSet::MergeRuns(std::vector<TRecordRun>& spans, std::vector<TRecordRun>& runs) {
  // Sorting by offset lets one pass join spans that touch or overlap: {0,4}, {4,2} and {10,2}
  // become {0,6} and {10,2}. The larger end is kept, so a span inside another doesn't shorten it.
  std::sort(spans.begin(), spans.end(), [](const TRecordRun& a, const TRecordRun& b) { return a.Offset < b.Offset; });
  runs.clear();
  for (const TRecordRun& s : spans) {
    if (!runs.empty() && s.Offset <= runs.back().Offset + runs.back().Length) {
      TRecordRun& last = runs.back();
      last.Length = std::max(last.Length, s.Offset + s.Length - last.Offset);
    } else {
      runs.push_back(s);
    }
  }
}

void TGDSRecordSet::AimAtStage() {
  Byte* stage = FFetchStage.data();
  for (const TBoundField& b : FBoundFields) {
    // These addresses hold as long as FFetchStage isn't reallocated, so FetchBlock plans first and
    // aims afterwards.
    if (!b.InFetchBuffer) Marshal::WriteIntPtr(b.DataCell, stage + b.DataOffset);
    Marshal::WriteIntPtr(b.IndicatorCell, stage + (b.Nullable ? b.IndicatorOffset : FStageScratch));
  }
}

void TGDSRecordSet::BindFields(std::vector<TBoundField>& bound) {
  bound.clear();
  Integer slot = 0;
  for (Integer i = 0; i < FFields->GetCount(); ++i) {
    auto* field = static_cast<TMorFieldDesc*>(FFields->GetItems(i));
    if (!IsDataField(field)) continue;
    const Integer slotSize = field->GetIsFetchBlock() ? GetComplexFldOffset(field) : 0;
    // A field without a column in the output area isn't bound, yet its slot still counts below, as
    // AllocFetchBuffer counted it.
    if (field->GetActualFieldNo() >= 0) {
      TBoundField b;
      b.Field = field;
      b.Var = FFieldXSQLDA->GetSQLVars(field->GetActualFieldNo());
      b.Slot = slot;
      const Word type = field->GetDataType();
      // The client's VARYING form lands on the length word and the value.
      const bool varying = (type == dtString || type == dtVarBytes) && !field->GetFixed();
      b.InFetchBuffer = field->GetIsFetchBlock();
      // There are three targets: the slot in the fetch buffer, the length word of varying record
      // text, or the value itself. A slot's offset counts from the buffer row, the others from the
      // record.
      b.DataOffset = b.InFetchBuffer ? slot : varying ? field->GetOffset() : field->GetDataOffset();
      b.DataCell = b.Var->GetSqlDataCell();
      b.IndicatorCell = b.Var->GetSqlIndCell();
      b.IndicatorOffset = IndicatorOffset(field);
      b.WireType = b.Var->GetSqlType();
      b.Nullable = b.Var->GetIsNullable();
      // A VARYING entry of length 20 writes up to 22 bytes, the length word included; PlanStaging
      // copies that many.
      b.Extent = (b.WireType == SQL_VARYING ? 2 : 0) + b.Var->GetSqlLen();
      bound.push_back(b);
    }
    slot += slotSize;
  }
}

void TGDSRecordSet::FetchBlock(PBlockHeader block, bool, Integer& rowsObtained) {
  PlanFetch();
  // A smart fetch moves the fields between its statements: its next block is planned anew.
  if (FSmartFetchState != sfNone) ForgetFetchPlan();
  std::vector<TBoundField>& bound = FBoundFields;
  FGDSCommand->CheckActive();
  rowsObtained = 0;
  TGDS& gds = *FConnection->GetGDS();
  const unsigned short dialect = static_cast<unsigned short>(GetSQLDialect());
  XSQLDA* area = FFieldXSQLDA->GetXSQLDA();
  const NativeInt recordStep = TBlockManager::ItemHeaderSize + FRecordSize;
  // What each row needs besides its runs: FLOAT and BOOLEAN values widened.
  const bool widen = FWidenValues;
  AimAtStage();
  const Byte* stage = FFetchStage.data();
  const std::vector<TRecordRun>& runs = FRecordRuns;
  const std::vector<TBufferAim>& aims = FBufferAims;
  Byte* rec = BlockItem(block, 0)->Record();
  Byte* row = static_cast<Byte*>(FFetchBuffer);
  // On each turn `rec` and `row` are row `rowsObtained` of the block, and every row before it
  // holds a fetched record.
  while (rowsObtained < block->GetItemCount()) {
    // Values in the fetch buffer are kept for the conversion step, so their pointers move on with
    // `row`; those into the staging record stay put.
    for (const TBufferAim& aim : aims) Marshal::WriteIntPtr(aim.Cell, row + aim.Offset);
    ISC_STATUS status;
    {
      TGDS::TCallLock lock(gds);
      status = gds.isc_dsql_fetch(FStatusVector, FGDSCommand->GetStmtHandleCell(), dialect, area);
    }
    // 100 is the client's end of rows, tested before the error check because Check would raise for
    // a positive status. The rows already counted are still converted below.
    if (status == 100) {
      GetCommand()->SetCursorState(csFetched);
      break;
    }
    if (status != 0) {
      GetCommand()->SetCursorState(csFetched);
      Check(status);
    }
    for (const TRecordRun& run : runs) std::memcpy(rec + run.Offset, stage + run.Offset, std::size_t(run.Length));
    if (widen) {
      for (const TBoundField& b : bound) {
        Byte* value = (b.InFetchBuffer ? row : rec) + b.DataOffset;
        if (b.WireType == SQL_FLOAT) {
          // The float is copied out first, since the 8-byte Double is written over the same 4
          // bytes.
          float single;
          std::memcpy(&single, value, sizeof(single));
          Marshal::WriteDouble(value, static_cast<Double>(single));
        } else if (b.WireType == SQL_BOOLEAN) {
          Marshal::WriteInt16(value, value[0] != 0 ? 1 : 0);
        }
      }
    }
    rec += recordStep;
    if (row) row += FFetchBufferSize;
    ++rowsObtained;
  }
  if (rowsObtained > 0) {
    // ConvertBlock hands blob and array ids to their objects, which ReadComplexValues needs before
    // it can read the contents.
    ConvertBlock(block, rowsObtained);
    if (FHasComplexFields) ReadComplexValues(block, rowsObtained, bound);
  }
  if (FSmartFetchState == sfDataByKey) GetCommand()->SetCursorState(csFetched);
}

// ---- Conversion step ----

void TGDSRecordSet::CheckLength(TBoundField& b, Integer n) {
  // The length is compared with the entry's declared length before the text is read: a length word
  // of 300 in an entry of 20 raises instead of reading past the entry.
  if (n > b.Var->GetSqlLen())
    RaiseError(Format(SFetchedLengthDamaged, {n, b.Field->GetName(), Integer(b.Var->GetSqlLen())}));
}

void TGDSRecordSet::ConvertFields(std::vector<TBoundField>& bound, std::vector<TConvertField>& steps) {
  steps.clear();
  const bool trim = GetTrimFixedChar();
  for (TBoundField& b : bound) {
    TMorFieldDesc* field = b.Field;
    if (!field->GetIsProcess()) continue;
    TConvertField step;
    step.Bound = &b;
    step.ValueOffset = field->GetDataOffset();
    step.LengthOffset = field->GetOffset();
    step.IndicatorOffset = b.IndicatorOffset;
    step.Slot = b.Slot;
    step.EntryLength = b.Var->GetSqlLen();
    const Word type = field->GetDataType();
    const Word sub = field->GetSubDataType();
    const bool fixed = field->GetFixed();
    step.Trim = fixed && trim;
    step.Recode = field->GetTextEncoding() || (fixed && !trim && field->GetCharLength() > 1);
    step.Room = field->GetLength();
    // The two plain text kinds get loops of their own in ConvertBlock, which spares them the type
    // tests of ConvertValue for each value. A type given no kind here keeps the step's default.
    if (type == dtExtString && field->GetIsFetchBlock()) {
      step.Kind = ckHeapString;
      step.FixedLength = fixed;
    } else if (type == dtString && !field->GetIsFetchBlock()) {
      step.Kind = ckRecordString;
      step.FixedLength = fixed || sub == dtReserved5 || sub == dtReserved6;
    } else if (type == dtDate || type == dtTime || type == dtDateTime) {
      switch (b.WireType) {
        case SQL_TIMESTAMP: step.Kind = ckTimeStamp; break;
        case SQL_TYPE_TIME: step.Kind = ckTime; break;
        case SQL_TYPE_DATE: step.Kind = ckDate; break;
        case SQL_TIMESTAMP_TZ:
        case SQL_TIMESTAMP_TZ_EX:
        case SQL_TIME_TZ:
        case SQL_TIME_TZ_EX: step.Kind = ckOther; break;
        // The client delivered the record's form already.
        default: continue;
      }
    }
    steps.push_back(step);
  }
}

void TGDSRecordSet::ConvertBlock(PBlockHeader block, Integer rows) {
  const std::vector<TConvertField>& steps = FConvertFields;
  if (steps.empty()) return;
  const bool trim = GetTrimFixedChar();
  std::vector<Byte> wide;
  std::string converted;
  const NativeInt recordStep = TBlockManager::ItemHeaderSize + FRecordSize;
  Byte* const firstRec = BlockItem(block, 0)->Record();
  Byte* const firstRow = static_cast<Byte*>(FFetchBuffer);
  // Without a fetch buffer the step is 0, so the null row pointer stays null.
  const NativeInt rowStep = firstRow ? FFetchBufferSize : 0;
  // A field at a time down the block: what its kind needs is chosen once, and its values that
  // are not null are converted in row order.
  for (const TConvertField& step : steps) {
    auto eachValue = [&](auto convert) {
      Byte* rec = firstRec;
      Byte* row = firstRow;
      for (Integer r = 0; r < rows; ++r, rec += recordStep, row += rowStep)
        if (!IndicatorIsNull(rec + step.IndicatorOffset, 2)) convert(rec, rec + step.ValueOffset, row);
    };
    switch (step.Kind) {
      case ckHeapString:
        eachValue([&](Byte* rec, Byte* value, Byte* row) {
          const Byte* slot = row + step.Slot;
          Integer n = step.FixedLength ? step.EntryLength : Marshal::ReadUInt16(slot);
          if (n > step.EntryLength) CheckLength(*step.Bound, n);
          const Byte* text = step.FixedLength ? slot : slot + 2;
          if (step.Trim) n = TrimBlanks(text, n);
          if (step.Recode) {
            const std::string_view recoded = RecordText(step.Bound->Field, text, n, step.Trim, converted);
            text = reinterpret_cast<const Byte*>(recoded.data());
            // Recoding can lengthen text, a one-byte accented letter becoming two bytes in UTF-8,
            // so the result is held to the field's length.
            n = static_cast<Integer>(WholeUtf8Prefix(text, recoded.size(), std::size_t(step.Room)));
          }
          // The record keeps a pointer into the string heap, because the slot in the fetch buffer
          // is used again by the next block.
          Marshal::WriteIntPtr(value, FStringHeap->AllocStr(text, n));
          Marshal::WriteUInt16(rec, step.LengthOffset, Word(n));
        });
        break;
      case ckRecordString:
        eachValue([&](Byte* rec, Byte* value, Byte*) {
          Integer n = step.FixedLength ? step.EntryLength : Marshal::ReadUInt16(rec, step.LengthOffset);
          if (n > step.EntryLength) CheckLength(*step.Bound, n);
          if (step.Trim) n = TrimBlanks(value, n);
          if (step.Recode) {
            const std::string_view recoded = RecordText(step.Bound->Field, value, n, step.Trim, converted);
            n = static_cast<Integer>(
                WholeUtf8Prefix(reinterpret_cast<const Byte*>(recoded.data()), recoded.size(), std::size_t(step.Room)));
            // This is memmove because RecordText may return a view of these very bytes. The
            // terminator goes after the n bytes, so the record needs one byte beyond step.Room.
            std::memmove(value, recoded.data(), std::size_t(n));
          }
          value[n] = 0;
          Marshal::WriteUInt16(rec, step.LengthOffset, Word(n));
        });
        break;
      case ckTimeStamp: eachValue([](Byte*, Byte* value, Byte*) { MorTimeStampToDateTime(value, value); }); break;
      case ckTime: eachValue([](Byte*, Byte* value, Byte*) { MorTimeToDateTime(value, value); }); break;
      case ckDate: eachValue([](Byte*, Byte* value, Byte*) { MorDateToDateTime(value, value); }); break;
      case ckOther:
        eachValue([&](Byte* rec, Byte*, Byte* row) {
          ConvertValue(*step.Bound, rec, row ? row + step.Slot : nullptr, trim, wide, converted);
        });
        break;
    }
  }
}

void TGDSRecordSet::ConvertValue(TBoundField& b, Byte* rec, Byte* slot, bool trim, std::vector<Byte>& wide,
                                 std::string& converted) {
  TMorFieldDesc* field = b.Field;
  const Word type = field->GetDataType();
  const Word sub = field->GetSubDataType();
  const bool fixed = field->GetFixed();
  Byte* value = rec + field->GetDataOffset();
  // The text a slot holds: a length word and the text, or the entry's length of fixed text.
  auto slotText = [&](const Byte*& text, Integer& n) {
    // A varying slot with length word 5 and the text "Hello" gives n = 5 and text at slot + 2;
    // fixed text has no length word and takes the entry's whole length.
    n = fixed ? b.Var->GetSqlLen() : Marshal::ReadUInt16(slot);
    CheckLength(b, n);
    text = fixed ? slot : slot + 2;
  };
  // UTF-8 to UTF-16 in `wide`, fixed text cut to the field's characters and padded to them
  // while trimming is off; the bytes written.
  auto toWide = [&](const Byte* text, Integer n) {
    if (fixed && trim) n = TrimBlanks(text, n);
    // Each UTF-8 byte gives at most one UTF-16 unit, so n * 2 bytes hold the text and 2 more a
    // terminator. The buffer is shared by the block's values and just grows.
    wide.resize(std::max<std::size_t>(wide.size(), std::size_t(n) * 2 + 2));
    Integer bytes = n > 0 ? Utf8ToWs(text, n, wide.data(), Integer(wide.size()), false) : 0;
    if (fixed) {
      const Integer units = UnitsOfCharacters(wide.data(), bytes / 2, field->GetLength());
      bytes = units * 2;
      // Fixed text that came out shorter than the field is filled with blanks: 3 units in a field
      // of 5 get two more, and the result is 10 bytes. With trimming on it stays at 3.
      if (!trim && units < field->GetLength()) {
        wide.resize(std::max<std::size_t>(wide.size(), std::size_t(field->GetLength()) * 2));
        for (Integer u = units; u < field->GetLength(); ++u) Marshal::WriteUInt16(wide.data(), 2 * u, u' ');
        bytes = field->GetLength() * 2;
      }
    }
    return bytes;
  };

  if (type == dtMemo || type == dtWideMemo) {
    if (IsStringMemo(field)) {
      const Byte* text;
      Integer n;
      slotText(text, n);
      auto* blob = static_cast<TBlob*>(InternalGetObject(rec + field->GetDataOffset()));
      const bool wideMemo = type == dtWideMemo;
      Integer bytes = 0;
      const Byte* source = text;
      if (wideMemo) {
        bytes = toWide(text, n);
        source = wide.data();
      } else {
        bytes = fixed && trim ? TrimBlanks(text, n) : n;
        if (field->GetTextEncoding() || (fixed && !trim && field->GetCharLength() > 1)) {
          const std::string_view recoded = RecordText(field, text, bytes, fixed && trim, converted);
          source = reinterpret_cast<const Byte*>(recoded.data());
          bytes = static_cast<Integer>(recoded.size());
        }
      }
      // Empty text adds no piece, so the memo is empty without being null. Otherwise the bytes go
      // into a piece of this size, which is appended to the blob.
      if (bytes > 0) {
        PPieceHeader piece = nullptr;
        TBlob::AllocPiece(piece, bytes);
        std::memcpy(piece->Data(), source, std::size_t(bytes));
        piece->SetUsed(bytes);
        blob->AppendPiece(piece);
        if (wideMemo) blob->Compress();
      }
      return;
    }
  }

  Integer n = 0;
  const Byte* text = nullptr;
  if (field->GetHasValueLen()) {
    if (field->GetIsFetchBlock()) {
      slotText(text, n);
    } else {
      n = fixed || sub == dtReserved5 || sub == dtReserved6 ? b.Var->GetSqlLen() : Marshal::ReadUInt16(rec, field->GetOffset());
      CheckLength(b, n);
      text = value;
    }
  }
  auto setLength = [&](Integer length) { Marshal::WriteUInt16(rec, field->GetOffset(), Word(length)); };
  // 8-bit text as the record holds it, at most the field's bytes.
  auto recordText = [&] {
    if (fixed && trim) n = TrimBlanks(text, n);
    if (!field->GetTextEncoding() && !(fixed && !trim && field->GetCharLength() > 1)) return;
    const std::string_view recoded = RecordText(field, text, n, fixed && trim, converted);
    text = reinterpret_cast<const Byte*>(recoded.data());
    n = static_cast<Integer>(WholeUtf8Prefix(text, recoded.size(), std::size_t(field->GetLength())));
  };
  switch (type) {
    case dtString:
      recordText();
      // After recoding, `text` points into `converted`; for a value that stayed in the record it
      // equals `value` and no move is needed.
      if (text != value) std::memmove(value, text, std::size_t(n));
      value[n] = 0;
      setLength(n);
      break;
    case dtExtString: {
      recordText();
      Marshal::WriteIntPtr(value, FStringHeap->AllocStr(text, n));
      setLength(n);
      break;
    }
    case dtWideString:
    case dtExtWideString:
      // A wide string field ends at a zero character: a value holding one is refused whole
      // rather than shown cut.
      if (text && n > 0 && std::memchr(text, 0, std::size_t(n)) != nullptr)
        RaiseError(Format(SZeroInWideText, {field->GetName()}));
      break;
    default: break;
  }
  switch (type) {
    case dtWideString: {
      // The slot holds the length word, the text and a terminator.
      const Integer room = (field->GetSize() - 4) / 2;
      Integer units = toWide(text, n) / 2;
      // With a size of 24 there is room for (24 - 4) / 2 = 10 units. Longer text is cut to 10, or
      // to 9 when the tenth is a high surrogate, whose other half would be lost.
      if (units > room) units = room - (IsHighSurrogate(Marshal::ReadUInt16(wide.data(), 2 * room - 2)) ? 1 : 0);
      const Integer bytes = units * 2;
      std::memcpy(value, wide.data(), std::size_t(bytes));
      Marshal::WriteUInt16(value, bytes, 0);
      setLength(bytes / 2);
      break;
    }
    case dtExtWideString: {
      const Integer bytes = toWide(text, n);
      Marshal::WriteIntPtr(value, FStringHeap->AllocWideStr(wide.data(), bytes / 2));
      setLength(bytes / 2);
      break;
    }
    case dtFMTBCD: {
      TBcd bcd;
      switch (b.WireType) {
        // The client's scale is negative for decimals: 12345 with scale -2 stands for 123.45, so 2
        // is passed.
        case SQL_SHORT: bcd = MorDecimalToBcd(Marshal::ReadInt16(value), -b.Var->GetSqlScale()); break;
        case SQL_LONG: bcd = MorDecimalToBcd(Marshal::ReadInt32(value), -b.Var->GetSqlScale()); break;
        case SQL_INT64: bcd = MorDecimalToBcd(Marshal::ReadInt64(value), -b.Var->GetSqlScale()); break;
        // 128-bit integers and decimal floats go by way of their decimal text.
        case SQL_INT128:
        case SQL_DEC16:
        case SQL_DEC34:
          bcd = DecimalTextBcd(ReadApiDecimalText(FConnection, b.WireType, b.Var->GetSqlScale(), value));
          break;
        default: RaiseError(Format(SFirebird4ValueNotSupported, {field->GetName()}));
      }
      // The value is read in full into `bcd` before the same bytes are overwritten.
      std::memcpy(value, &bcd, sizeof(bcd));
      break;
    }
    case dtDate:
    case dtTime:
    case dtDateTime:
      switch (b.WireType) {
        case SQL_TIMESTAMP: MorTimeStampToDateTime(value, value); break;
        case SQL_TYPE_TIME: MorTimeToDateTime(value, value); break;
        case SQL_TYPE_DATE: MorDateToDateTime(value, value); break;
        case SQL_TIMESTAMP_TZ:
        case SQL_TIMESTAMP_TZ_EX:
        case SQL_TIME_TZ:
        case SQL_TIME_TZ_EX: Marshal::WriteDouble(value, ZonedLocalDateTime(FConnection, b.WireType, value)); break;
        default: break;
      }
      break;
    case dtTimeTZEx:
    case dtTimeStampTZEx:
    case dtTimeTZ:
    case dtTimeStampTZ: {
      // An all-zero slot was left as InitBlock cleared it.
      const Integer size = type == dtTimeTZ || type == dtTimeTZEx ? TimeTZSize : TimeStampTZSize;
      if (std::all_of(slot, slot + size, [](Byte v) { return v == 0; })) break;
      auto* zoned = static_cast<TMorTimeStampTZ*>(InternalGetObject(value));
      // The buffer has to exist before the bytes are copied into it; an all-zero slot doesn't get
      // this far.
      zoned->AllocBuffer();
      std::memcpy(zoned->GetTZValue(), slot, std::size_t(size));
      break;
    }
    case dtBytes: setLength(n); break;
    case dtExtVarBytes: {
      Pointer buf = FStringHeap->NewBuf(n);
      if (n > 0) std::memcpy(buf, text, std::size_t(n));
      Marshal::WriteIntPtr(value, buf);
      setLength(n);
      break;
    }
    case dtBlob:
    case dtMemo:
    case dtWideMemo: {
      Int64 id;
      // Slots are packed without gaps, so this one may lie at an odd address; memcpy reads the 8
      // bytes where a direct Int64 read would need alignment.
      std::memcpy(&id, slot, sizeof id);
      static_cast<TMorBlob*>(InternalGetObject(value))->SetID(id);
      break;
    }
    case dtArray: {
      Int64 id;
      std::memcpy(&id, slot, sizeof id);
      static_cast<TCustomMorArray*>(InternalGetObject(value))->SetArrayID(id);
      break;
    }
    default: break;
  }
}

void TGDSRecordSet::ReadComplexValues(PBlockHeader block, Integer rows, const std::vector<TBoundField>& bound) {
  // Server blobs and arrays still need their contents; string memos are left out, as their text
  // came with the row.
  std::vector<const TBoundField*> objects;
  for (const TBoundField& b : bound)
    if ((b.Field->GetIsBlob() && !IsStringMemo(b.Field)) || b.Field->GetDataType() == dtArray) objects.push_back(&b);
  if (objects.empty()) return;
  // Contents are read at once when reading isn't deferred and the command caches them; otherwise
  // the object keeps its id for later.
  const bool readBlobs = !FDeferredBlobRead && FGDSCommand->GetCacheBlobs();
  const TCompressBlobMode compression = FGDSCommand->GetCompressBlob();
  const bool compress = compression == cbClient || compression == cbClientServer;
  const bool readArrays = !FDeferredArrayRead && FGDSCommand->GetCacheArrays();
  for (Integer r = 0; r < rows; ++r) {
    Byte* rec = BlockItem(block, r)->Record();
    for (const TBoundField* b : objects) {
      // A null value was skipped by the conversion and got no id from this row, so no read is
      // tried.
      if (IndicatorIsNull(rec + b->IndicatorOffset, 2)) continue;
      TSharedObject* object = InternalGetObject(rec + b->Field->GetDataOffset());
      if (b->Field->GetDataType() == dtArray) {
        if (readArrays) static_cast<TCustomMorArray*>(object)->ReadArray();
        continue;
      }
      auto* blob = static_cast<TMorBlob*>(object);
      // Marked before the read and also when reading is deferred, so that the blob knows its
      // contents are still at the server.
      blob->SetNeedReadBlob(true);
      if (readBlobs) {
        blob->ReadBlob();
        if (compress) blob->SetCompressed(true);
      }
    }
  }
}
