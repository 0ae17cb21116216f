// TGDSCommand: array DML run for many rows in one call, packed into EXECUTE BLOCK texts on the
// batch command or executed row by row, under a savepoint; lists of texts in one client call.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "KyConsts.h"
#include "MorClassesSteps.h"
#include "NxFunctions.h"
#include "PlFinally.h"
#include "PlNumText.h"
#include "PlStrUtils.h"

using namespace mor_classes;

namespace {

// Firebird 3 refuses a request whose inputs reach 10 MB ("request size limit exceeded"; the
// block test finds the edge). A block's inputs stay far below: rows times the bytes of their
// entries never exceed the longest SQL text (GetMaxSQLLength), at most 256 KB.
constexpr Integer kMaxBlockInputs = 10 * 1024 * 1024;
constexpr Integer kMaxSQLLength = 262144;
static_assert(kMaxSQLLength < kMaxBlockInputs);
// The precision of a decimal block input whose parameter has none.
constexpr Integer kBcdPrecision = 18;
constexpr Integer kBcdInt128Precision = 38;

// The statement text as the client receives it, in bytes.
Integer ClientTextLength(const String& text, bool utf8) {
  AnsiChar* bytes = StringToPtrGDS(text, utf8);
  const auto length = static_cast<Integer>(std::strlen(bytes));
  FreeStringGDS(bytes, utf8);
  return length;
}

}  // namespace

bool TGDSCommand::IsValidBatchSQL() {
  return TNxCommand::IsValidBatchSQL() || FParsedSQLType == qtUpdateOrInsert;
}

Integer TGDSCommand::GetBatchBlockRows(Integer rows) {
  const Integer inputs = FInXSQLDA->GetSqld();
  const Integer outputs = FOutXSQLDA != nullptr ? FOutXSQLDA->GetSqld() : 0;
  Integer entryBytes = 0;
  for (Integer j = 0; j < inputs; ++j) entryBytes += FInXSQLDA->GetSQLVars(j)->GetSqlLen() + 28;
  for (Integer j = 0; j < outputs; ++j) entryBytes += FOutXSQLDA->GetSQLVars(j)->GetSqlLen() + 28;

  const Integer perBlock = FSQLType == isc_info_sql_stmt_update ? 128 : FParsedSQLType == qtUpdateOrInsert ? 64 : 256;
  const Integer maxLength = FGDSConnection->GetMaxSQLLength();
  PL_ASSERT_MSG(maxLength <= kMaxSQLLength, "a block's inputs stay below the server's request limit");
  Integer block = entryBytes > 0 ? maxLength / entryBytes : maxLength;
  const Integer textBytes = ClientTextLength(FSQL, FGDSConnection->GetUseUnicode());
  block = std::min({block, maxLength / ((inputs + outputs) * 200 + textBytes + 4), rows, perBlock});
  if (block <= 1 || FParsedSQLType == qtInsertReturning) return 1;
  if (block < rows) {
    const Integer divider = GetMaxDevider(rows, block);
    if (divider > 1 && divider >= block / 5) block = divider;
  }
  return block;
}

String TGDSCommand::GetBatchSQL(Integer iters, Integer) {
  // Positions count in the text as set: copies and tail are cut from that one text.
  const String& text = FUserSQL;
  const Integer count = FParamsInfo->GetCount();
  String tail = count > 0 ? TrimRight(Copy(text, FParamsInfo->GetItem(count - 1)->EndPosition + 1, Integer(text.size()))) : Trim(text);
  if (tail.IsEmpty() || Pos(u";", tail) == 0) tail += u";";
  const String head =
      count > 0 ? TrimLeft(Copy(text, 1, FParamsInfo->GetItem(0)->StartPosition - 1)) : String();

  String sql = u"EXECUTE BLOCK ";
  Integer k = 0;
  if (count > 0) {
    sql += u"(";
    for (Integer r = 0; r < iters; ++r) {
      for (Integer j = 0; j < count; ++j, ++k) {
        const TParamDesc* param = FParamsInfo->GetItem(j)->ParamRef;
        TSQLVARAccessor* entry = FInXSQLDA->GetSQLVars(j);
        const Integer sqlType = entry->GetSqlType() & ~1;
        const Integer subType = entry->GetSqlSubtype();
        const Word dataType = param->GetDataType();
        Integer precision = param->GetPrecision();
        Integer scale = param->GetScale();
        if ((dataType == dtBCD || dataType == dtFMTBCD || (sqlType == SQL_INT128 && subType > 0)) && precision == 0) {
          precision = sqlType == SQL_INT128 ? kBcdInt128Precision : kBcdPrecision;
          scale = std::abs(entry->GetSqlScale());
        }
        const Integer length =
            entry->GetSqlLen() / std::max(FGDSConnection->GetCharLength(subType & 0xFF, param->GetName()), Integer(1));
        if (k > 0) sql += u",";
        sql += u"p" + IntToStr(k) + u" " +
               SQLTypeDeclaration(dataType, length, precision, scale, SmallInt(sqlType), SmallInt(subType)) + u" = ?";
      }
    }
    sql += u") ";
  }
  sql += u"AS BEGIN ";
  k = 0;
  for (Integer r = 0; r < iters; ++r) {
    if (count > 0) sql += head;
    for (Integer j = 0; j < count; ++j, ++k) {
      const TKyParamInfo* position = FParamsInfo->GetItem(j);
      if (j > 0) {
        const Integer from = FParamsInfo->GetItem(j - 1)->EndPosition + 1;
        sql += Copy(text, from, position->StartPosition - from);
      }
      sql += u":p" + IntToStr(k);
    }
    sql += tail;
  }
  sql += u" END";
  return sql;
}

void TGDSCommand::ExecuteBatch(Integer iters, Integer offset) {
  if (FState == csExecuting) return;
  // The valid batch statements but UPDATE ... RETURNING.
  if (!IsValidBatchSQL() || FParsedSQLType == qtUpdateReturning) RaiseError(SInvalidBatchOperation);
  if (FParams->GetCount() > 0 && iters + offset > FParams->GetItem(0)->GetArraySize())
    RaiseError(SInvalidBatchParameters);
  CreateBatchCommand();
  auto* batch = As<TGDSCommand>(FBatchCommand);
  batch->SetTransaction(FTransaction);
  bool rowByRow = !FGDSConnection->IsFBServer() || FGDSConnection->GetMajorServerVersion() < 2;
  FExecuting = true;
  auto notExecuting = Finally([this] { FExecuting = false; });

  // A statement prepared here is unprepared at the end, whatever happens.
  const bool prepareHere = !GetPrepared();
  auto unprepare = Finally([this, prepareHere] {
    if (prepareHere && GetPrepared()) Unprepare();
  });
  if (prepareHere) {
    const bool describe = FUseDescribeParams;
    FUseDescribeParams = false;
    auto restore = Finally([this, describe] { FUseDescribeParams = describe; });
    Prepare();
  }
  // Described afresh also when prepared with descriptions: an execution since then has left
  // the entries as it bound them.
  FillSQLDA(true);

  Integer block = rowByRow ? 1 : GetBatchBlockRows(iters);
  rowByRow = block <= 1;
  const String savepoint = u"SAVEPOINT_BU_" + IntToHex(UInt64(reinterpret_cast<std::uintptr_t>(this)), 16);
  const bool useSavepoint = rowByRow || block != iters;
  if (useSavepoint) FTransaction->Savepoint(savepoint);

  Integer done = 0, affected = 0;
  // `count` rows from `first` on, one execution each; `done` counts those that succeeded.
  const auto runRows = [&](Integer first, Integer count) {
    for (Integer i = 0; i < count; ++i) {
      FBatchIters = 1;
      FBatchOffset = first + i;
      InternalExecute();
      ReadOutParams();
      affected += FRowsAffected;
      ++done;
    }
  };
  try {
    if (rowByRow) {
      runRows(offset, iters);
    } else {
      Integer built = batch->GetPrepared() ? FLastBatchIters : 0;
      while (done < iters) {
        block = std::min(block, iters - done);
        if (block != built) {
          if (batch->GetPrepared()) batch->Unprepare();
          batch->SetSQL(GetBatchSQL(block, 0));
          batch->Prepare();
          batch->FSQLType = FSQLType;
          batch->FParsedSQLType = FParsedSQLType;
          FLastBatchIters = block;
          built = block;
        }
        batch->FBatchIters = block;
        batch->FBatchOffset = offset + done;
        batch->InternalExecute();
        affected += batch->FRowsAffected;
        done += block;
      }
    }
  } catch (...) {
    const Integer first = offset + done;
    Integer failed = rowByRow ? first : -1;
    try {
      if (!rowByRow) {
        FLastBatchIters = 0;
        // The failing block is run again row by row to find its row, then undone.
        if (useSavepoint)
          FTransaction->RollbackToSavepoint(savepoint);
        else
          FTransaction->Savepoint(savepoint);
        done = 0;
        try {
          runRows(first, block);
        } catch (...) {
          failed = first + done;
        }
      }
      if (FTransaction->GetInTransaction()) {
        FTransaction->RollbackToSavepoint(savepoint);
        if (!useSavepoint) FTransaction->ReleaseSavepoint(savepoint);
      }
    } catch (...) {
      // The error of the batch is the one to report.
    }
    FBatchIters = 1;
    FBatchOffset = 0;
    try {
      throw;
    } catch (Exception& e) {
      e.SetMessage(failed >= 0 ? Format(SBatchRowFailed, {e.GetMessage(), failed})
                               : Format(SBatchRowsFailed, {e.GetMessage(), first, first + block - 1}));
      if (FAfterExecute) FAfterExecute(false);
      throw;
    } catch (...) {
      if (FAfterExecute) FAfterExecute(false);
      throw;
    }
  }
  FBatchIters = 1;
  FBatchOffset = 0;
  if (useSavepoint) FTransaction->ReleaseSavepoint(savepoint);
  FRowsAffected = affected;
  FParamsProcessed = done;
  if (FAfterExecute) FAfterExecute(true);
}

void TGDSCommand::ExecuteBatch(const std::vector<String>& texts) {
  if (texts.empty()) return;
  CheckDatabase();
  CheckTransaction();
  const bool utf8 = FGDSConnection->GetUseUnicode();
  std::vector<AnsiChar*> statements;
  statements.reserve(texts.size());
  auto free = Finally([&statements, utf8] {
    for (AnsiChar* s : statements) FreeStringGDS(s, utf8);
  });
  for (const String& text : texts) statements.push_back(StringToPtrGDS(text, utf8));
  std::vector<ISC_ULONG> rows(texts.size());
  TGDS& gds = Client();
  ISC_STATUS result;
  {
    TGDS::TCallLock lock(gds);
    result = gds.isc_dsql_batch_execute_immed(FStatusVector, FGDSConnection->GetDatabaseHandleCell(),
                                              FTransaction->GetTransactionHandleCell(), Dialect(),
                                              static_cast<ISC_LONG>(texts.size()), statements.data(), rows.data());
  }
  Check(result);
}
