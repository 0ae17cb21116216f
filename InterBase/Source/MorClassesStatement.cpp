// TGDSCommand: the statement's life from allocation and preparation to freeing, its descriptor
// areas, its statement information (type, row counts, plan) and its settings.
#include <cstdio>

#include "KyConsts.h"
#include "MorClassesSteps.h"
#include "MorProps.h"
#include "PlGuid.h"
#include "PlStrUtils.h"

using namespace mor_classes;

constinit std::atomic<Integer> IntegerPrecision{10};
constinit std::atomic<Integer> FloatPrecision{16};

namespace {

// A 16-bit statement type or count value of an information answer; other lengths give 0.
Integer InfoValue(const TInfoCluster& cluster) {
  return cluster.Length == 2 || cluster.Length == 4 ? static_cast<Integer>(InfoNumber(cluster)) : 0;
}

// "A" and the GUID's fields as upper-case hexadecimal digits: 33 characters.
AnsiString NewCursorName() {
  TGUID guid{};
  CreateGUID(guid);
  char name[40];
  std::snprintf(name, sizeof name, "A%08X%04X%04X%02X%02X%02X%02X%02X%02X%02X%02X", guid.D1, guid.D2, guid.D3,
                guid.D4[0], guid.D4[1], guid.D4[2], guid.D4[3], guid.D4[4], guid.D4[5], guid.D4[6], guid.D4[7]);
  return AnsiString(name);
}

constexpr std::size_t kRowCountsAnswerSize = 1024;
constexpr std::size_t kPlanAnswerSize = 16384;

}  // namespace

TRowCounts ParseRowCounts(const Byte* data, std::size_t size) {
  if (size == 0 || data[0] != isc_info_sql_records) RaiseError(SSQLInfoError);
  const TInfoAnswer answer = ParseInfoAnswer(data, size);
  const TInfoCluster* records = FindInfoCluster(answer, isc_info_sql_records);
  if (records == nullptr) RaiseError(SSQLInfoError);
  TRowCounts counts;
  const TInfoAnswer items = ParseInfoAnswer(records->Value, records->Length);
  for (const TInfoCluster& item : items.Clusters) {
    const Integer value = static_cast<Integer>(InfoNumber(item));
    switch (item.Item) {
      case isc_info_req_select_count: counts.Selected = value; break;
      case isc_info_req_insert_count: counts.Inserted = value; break;
      case isc_info_req_update_count: counts.Updated = value; break;
      case isc_info_req_delete_count: counts.Deleted = value; break;
      default: break;
    }
  }
  return counts;
}

// ---- Life ----

const TNxCommandClass& TGDSCommand::CommandClass() {
  static const TNxCommandClassOf<TGDSCommand, TGDSCommandClass> instance;
  return instance;
}

const TNxCommandClass& TGDSCommand::GetCommandClass() const { return CommandClass(); }

TGDSCommand::TGDSCommand()
    : FIntegerPrecision(IntegerPrecision), FFloatPrecision(FloatPrecision), FCursor(NewCursorName()) {
  FParsedSQLType = qtUnknown;
}

TGDSCommand::~TGDSCommand() {
  if (FState != csInactive) {
    try {
      Finish();
    } catch (...) {
      HandleException(this, std::current_exception());
    }
  }
  delete FInXSQLDA;
  delete FOutXSQLDA;
}

void TGDSCommand::RaiseError(const String& message) { ::RaiseError(message); }

TGDS* TGDSCommand::GetGDS() const { return FGDSConnection != nullptr ? FGDSConnection->GetGDS() : nullptr; }

TGDS& TGDSCommand::Client() const {
  TGDS* gds = GetGDS();
  PL_ASSERT_MSG(gds, "a command calls the client of its connection");
  return *gds;
}

unsigned short TGDSCommand::Dialect() const { return static_cast<unsigned short>(FGDSConnection->GetSQLDialect()); }

void TGDSCommand::Check(ISC_STATUS status) {
  if (status > 0) FGDSConnection->MorError(FStatusVector, true, FComponent);
}

void TGDSCommand::CheckDatabase() {
  if (FGDSConnection == nullptr) RaiseError(SConnectionNotDefined);
  if (!FGDSConnection->GetConnected()) RaiseError(SConnectionIsClosed);
}

void TGDSCommand::CheckTransaction() {
  if (FTransaction == nullptr) RaiseError(STransactionNotAssigned);
  if (!FTransaction->GetInTransaction()) RaiseError(SNotInTransaction);
}

void TGDSCommand::CheckActive() {
  if (FState == csInactive) RaiseError(SCursorNotOpened);
}

void TGDSCommand::SetConnection(TNxConnection* value) {
  if (value == FConnection) return;
  if (FState != csInactive) Finish();
  FGDSConnection = value != nullptr ? As<TGDSConnection>(value) : nullptr;
  TNxCommand::SetConnection(value);
}

void TGDSCommand::SetTransaction(TNxTransaction* value) {
  if (value == FTransaction) return;
  if (FState != csInactive) Finish();
  FTransaction = value != nullptr ? As<TGDSTransaction>(value) : nullptr;
}

bool TGDSCommand::GetIsFBConnection() {
  return FGDSConnection == nullptr || !FGDSConnection->GetConnected() || FGDSConnection->IsFBServer();
}

bool TGDSCommand::GetIsFB4Connection() {
  return FGDSConnection != nullptr && FGDSConnection->GetConnected() && FGDSConnection->IsFB4Server();
}

void TGDSCommand::CreateBatchCommand() {
  TNxCommand::CreateBatchCommand();
  FBatchCommand->SetTransaction(FTransaction);
  FBatchCommand->SetAfterExecute(FAfterExecute);
}

bool TGDSCommand::IsAllowedArrayType(Word dataType) {
  return (dataType >= dtTimeTZEx && dataType <= dtTimeStampTZ) || TNxCommand::IsAllowedArrayType(dataType);
}

void TGDSCommand::TrimBuffer(const Byte* data, Integer& count) {
  while (count > 0 && data[count - 1] == ' ') --count;
}

// ---- Preparation ----

void TGDSCommand::Prepare() {
  CheckDatabase();
  CheckTransaction();
  if (FState != csInactive) return;
  FSQLType = 0;
  if (Trim(FSQL).IsEmpty()) RaiseError(SEmptySQL);
  TGDS& gds = Client();
  try {
    ISC_STATUS result;
    {
      TGDS::TCallLock lock(gds);
      result = gds.isc_dsql_alloc_statement2(FStatusVector, FGDSConnection->GetDatabaseHandleCell(), &FStmtHandle);
    }
    Check(result);
    const std::string text = FGDSConnection->StatementText(FSQL);
    {
      TGDS::TCallLock lock(gds);
      result = gds.isc_dsql_prepare(FStatusVector, FTransaction->GetTransactionHandleCell(), &FStmtHandle, 0,
                                    text.c_str(), Dialect(), nullptr);
    }
    Check(result);
    ReadStatementType();
    if (FSQLType == isc_info_sql_stmt_get_segment || FSQLType == isc_info_sql_stmt_put_segment ||
        FSQLType == isc_info_sql_stmt_start_trans)
      RaiseError(SWrongSQLType);
    AcquireStatementIntf();
    if (FUseDescribeParams) DescribeParams(true, 0);
    TNxCommand::Prepare();
  } catch (...) {
    try {
      Finish();
    } catch (...) {
      // The error of the preparation is the one to report.
    }
    throw;
  }
}

void TGDSCommand::ReadStatementType() {
  Byte answer[8] = {};
  SQLInfo(isc_info_sql_stmt_type, answer, sizeof answer);
  if (answer[0] != isc_info_sql_stmt_type) RaiseError(SSQLInfoError);
  const TInfoAnswer parsed = ParseInfoAnswer(answer, sizeof answer);
  const TInfoCluster* type = FindInfoCluster(parsed, isc_info_sql_stmt_type);
  FSQLType = type != nullptr ? static_cast<Word>(InfoValue(*type)) : Word(0);
}

void TGDSCommand::Unprepare() {
  if (FState == csInactive) return;
  Finish();
  TNxCommand::Unprepare();
}

void TGDSCommand::Close() {
  if (FState != csInactive) Finish();
}

void TGDSCommand::Finish() {
  ISC_STATUS result = 0;
  TGDS* gds = GetGDS();
  if (FStmtHandle != 0 && FGDSConnection != nullptr && FGDSConnection->GetConnected() && !gds->GetAlerterFatalError()) {
    TGDS::TCallLock lock(*gds);
    ReleaseIntf();
    result = gds->isc_dsql_free_statement(FStatusVector, &FStmtHandle, DSQL_drop);
  } else {
    // The statement went with its attachment, and its interfaces with it: none is used again.
    DropIntf();
  }
  FStmtHandle = 0;
  FSQLType = 0;
  FState = csInactive;
  // The statement of a lost or ended attachment is gone with it.
  if (result > 0 && !EMorError::IsFatalError(static_cast<Integer>(FStatusVector[1]))) Check(result);
}

// ---- Descriptor areas ----

void TGDSCommand::CheckSQLDA(Integer inCount, Integer outCount) {
  const TXSQLVARType layout = Client().GetClientVersion().Version < ClientVersionOf(7, 0) ? vtGDS : vtGDS7;
  const auto fit = [&](TSQLDA*& area, Integer count) {
    if (area == nullptr || area->GetXSQLVARType() != layout) {
      FreeAndNil(area);
      area = new TSQLDA(FGDSConnection->GetUseUnicode(), layout);
    }
    area->AllocSQLDA(count);
  };
  fit(FInXSQLDA, inCount);
  fit(FOutXSQLDA, outCount);
}

void TGDSCommand::FillSQLDA(bool describeInput) {
  if (describeInput || FOutXSQLDA == nullptr) CheckSQLDA(0, 0);
  TGDS& gds = Client();
  // Describes into the area, and once more into an area grown to the entries the statement has.
  auto describe = [&](TSQLDA* area, decltype(gds.isc_dsql_describe) call) {
    ISC_STATUS result;
    {
      TGDS::TCallLock lock(gds);
      result = call(FStatusVector, &FStmtHandle, Dialect(), area->GetXSQLDA());
    }
    Check(result);
    if (area->GetSqld() <= area->GetSqln()) return;
    area->AllocSQLDA(area->GetSqld());
    {
      TGDS::TCallLock lock(gds);
      result = call(FStatusVector, &FStmtHandle, Dialect(), area->GetXSQLDA());
    }
    Check(result);
  };
  if (describeInput) describe(FInXSQLDA, gds.isc_dsql_describe_bind);
  if (DescribesOutput()) describe(FOutXSQLDA, gds.isc_dsql_describe);
}

// ---- Statement information ----

void TGDSCommand::SQLInfo(Byte item, Byte* answer, std::size_t size) {
  TGDS& gds = Client();
  ISC_STATUS result;
  {
    TGDS::TCallLock lock(gds);
    result = gds.isc_dsql_sql_info(FStatusVector, &FStmtHandle, 1, reinterpret_cast<const ISC_SCHAR*>(&item),
                                   NarrowLength<short>(size, u"statement information buffer"),
                                   reinterpret_cast<ISC_SCHAR*>(answer));
  }
  Check(result);
}

void TGDSCommand::GetRowsAffected() {
  const bool counted = [&] {
    if (!FQueryRowsAffected || !GetPrepared()) return false;
    switch (FSQLType) {
      case isc_info_sql_stmt_ddl:
      case isc_info_sql_stmt_commit:
      case isc_info_sql_stmt_rollback:
      case isc_info_sql_stmt_set_generator: return false;
      case isc_info_sql_stmt_exec_procedure:
        return FParsedSQLType == qtInsertReturning || FParsedSQLType == qtExecuteBlock;
      default: return true;
    }
  }();
  TRowCounts counts;
  if (counted) {
    Byte answer[kRowCountsAnswerSize] = {};
    SQLInfo(isc_info_sql_records, answer, sizeof answer);
    counts = ParseRowCounts(answer, sizeof answer);
  }
  FRowsInserted = counts.Inserted;
  FRowsUpdated = counts.Updated;
  FRowsDeleted = counts.Deleted;
  FRowsAffected = counts.Inserted + counts.Updated + counts.Deleted;
}

namespace {

// A plan as the server wrote it, trimmed, its lines ended by CR LF.
String PlanLines(const String& plan) {
  return StringReplace(StringReplace(Trim(plan), u"\r\n", u"\n", {rfReplaceAll}), u"\n", u"\r\n", {rfReplaceAll});
}

}  // namespace

String TGDSCommand::GetPlan(bool detailed) {
  if (FStatementIntf != nullptr) return PlanLines(GetStatementIntfPlan(detailed));
  if (!GetPrepared()) return String();
  switch (FSQLType) {
    case isc_info_sql_stmt_select:
    case isc_info_sql_stmt_update:
    case isc_info_sql_stmt_delete:
    case isc_info_sql_stmt_exec_procedure:
    case isc_info_sql_stmt_select_for_upd: break;
    default: return String();
  }
  const Byte item = detailed ? isc_info_sql_explain_plan : isc_info_sql_get_plan;
  TBytes answer(kPlanAnswerSize);
  SQLInfo(item, answer.data(), answer.size());
  // A plan longer than the buffer comes back truncated, without the item.
  if (answer[0] != item) return String();
  const Word length = ReadValue<Word>(answer.data() + 1);
  if (length > answer.size() - 3) RaiseError(Format(SInfoAnswerDamaged, {Integer(item)}));
  return PlanLines(PtrToStringGDS(reinterpret_cast<const AnsiChar*>(answer.data() + 3), length,
                                  FGDSConnection->GetUseUnicode()));
}

// ---- Settings ----

bool TGDSCommand::SetProp(Integer prop, const Variant& value) {
  switch (prop) {
    case piDescribeParams: FUseDescribeParams = value.AsBoolean(); break;
    case piQueryRowsAffected: FQueryRowsAffected = value.AsBoolean(); break;
    case piParsedSQLType: FParsedSQLType = static_cast<TParsedSQLType>(value.AsInteger()); break;
    case piStreamedBlobs: FStreamedBlobs = value.AsBoolean(); break;
    case piCacheBlobs: FCacheBlobs = value.AsBoolean(); break;
    case piCacheArrays: FCacheArrays = value.AsBoolean(); break;
    default: return TNxCommand::SetProp(prop, value);
  }
  return true;
}

// Each case replaces the value, a plan once it is cleared (a failed read leaves none); the base
// clears it for every other id.
bool TGDSCommand::GetProp(Integer prop, Variant& value) {
  switch (prop) {
    case piSQLType: value = Integer(FSQLType); break;
    case piRowsAffected: value = FRowsAffected; break;
    case piDescribeParams: value = FUseDescribeParams; break;
    case piPlan:
      value.Clear();
      value = GetPlan(false);
      break;
    case piQueryRowsAffected: value = FQueryRowsAffected; break;
    case piParsedSQLType: value = Integer(FParsedSQLType); break;
    case piStreamedBlobs: value = FStreamedBlobs; break;
    case piCacheBlobs: value = FCacheBlobs; break;
    case piCacheArrays: value = FCacheArrays; break;
    case piRowsInserted: value = FRowsInserted; break;
    case piRowsUpdated: value = FRowsUpdated; break;
    case piRowsDeleted: value = FRowsDeleted; break;
    case piExplainPlan:
      value.Clear();
      value = GetPlan(true);
      break;
    default: return TNxCommand::GetProp(prop, value);
  }
  return true;
}
