// The record set's description of its statement's result: the output area described by the
// client, the relation aliases asked from the server, one field per column, and the helper
// queries for domain names and computed columns.
#include <algorithm>
#include <memory>

#include "MorClassesSteps.h"
#include "PlFinally.h"
#include "PlStrUtils.h"

using namespace mor_classes;

namespace {

// The largest relation-alias answer: the client takes its length as a 16-bit count.
constexpr std::size_t kMaxAliasAnswer = 32767;

// SMALLINT, INTEGER and BIGINT columns as the record set holds them.
bool IsServerIntegerType(Word dataType) { return dataType == dtInt16 || dataType == dtInt32 || dataType == dtInt64; }

}  // namespace

void TGDSRecordSet::CreateFieldDescs() {
  ForgetFetchPlan();
  TGDSCommand* command = FGDSCommand;
  const TCursorState oldState = command->GetCursorState();
  // An inactive statement is prepared here just for the description and finished again on the way
  // out, even after an exception; an active command gets its old cursor state back.
  if (oldState == csInactive) command->Prepare();
  auto restore = Finally([command, oldState] {
    if (oldState == csInactive) {
      command->Finish();
    } else {
      command->SetCursorState(oldState);
    }
  });
  command->CheckActive();
  TGDS& gds = *FConnection->GetGDS();
  const TXSQLVARType kind = gds.GetClientVersion().Version < ClientVersionOf(7, 0) ? vtGDS : vtGDS7;
  // The area is kept between calls and replaced when the client's layout or the Unicode setting
  // differs. The pointer is nulled before the new one is built, so a throwing constructor doesn't
  // leave a deleted area for the destructor to delete again.
  if (!FFieldXSQLDA || FFieldXSQLDA->GetXSQLVARType() != kind || FFieldXSQLDA->GetUseUnicode() != GetUseUnicode()) {
    delete FFieldXSQLDA;
    FFieldXSQLDA = nullptr;
    FFieldXSQLDA = new TSQLDA(GetUseUnicode(), kind);
    FFieldXSQLDA->AllocSQLDA(0);
  }
  const unsigned short dialect = static_cast<unsigned short>(GetSQLDialect());
  auto describe = [&] {
    ISC_STATUS status;
    {
      TGDS::TCallLock lock(gds);
      status = gds.isc_dsql_describe(FStatusVector, command->GetStmtHandleCell(), dialect, FFieldXSQLDA->GetXSQLDA());
    }
    Check(status);
  };
  describe();
  // The first describe reports the column count even when the area is too small. With 12 columns
  // and room for 0, sqld is 12 and sqln 0, so 12 entries are allocated and the second describe
  // fills them.
  if (FFieldXSQLDA->GetSqld() > FFieldXSQLDA->GetSqln()) {
    FFieldXSQLDA->AllocSQLDA(FFieldXSQLDA->GetSqld());
    describe();
  }
  const std::vector<TColumnNames> names = ReadColumnNames();
  const Integer count = FFieldXSQLDA->GetSqld();
  const bool serverAliases = GetIsFBConnection() && GetMajorServerVersion() > 1;
  if (serverAliases) ReadServerAliases(count);

  TNxTablesInfo* tables = GetTablesInfo();
  tables->BeginUpdate();
  {
    auto endUpdate = Finally([tables] { tables->EndUpdate(); });
    tables->SetCaseSensitive(true);
    // AllocFetchBuffer uses this flag to decide whether a buffer is needed, so a new description
    // must not inherit the last one's answer.
    FHasFlatUnicodeFields = false;
    for (Integer i = 0; i < count; ++i) {
      auto* field = static_cast<TMorFieldDesc*>(CreateFieldDesc());
      try {
        DescribeField(field, FFieldXSQLDA->GetSQLVars(i), i + 1,
                      std::size_t(i) < names.size() ? &names[std::size_t(i)] : nullptr);
      } catch (...) {
        // Until FFields->Add takes it, nobody else owns the field.
        delete field;
        throw;
      }
      field->SetFieldNo(Word(FFields->GetCount() + 1));
      FFields->Add(field);
      const Word type = field->GetDataType();
      if (field->GetObjectType() && (type == dtObject || (type == dtArray && FComplexArrayFields)))
        InitObjectFields(field->GetObjectType(), field);
    }
  }
  // Without the server's alias answer, the tables are worked out from the SQL text.
  if (!serverAliases) {
    tables->BeginUpdate();
    auto endUpdate = Finally([tables] { tables->EndUpdate(); });
    ParseTablesFromSQL(command->GetSQL(), command->GetSQLInfo(), tables);
  }
  // Domain names come before Booleans, since MarkBooleanDomains relies on them and skips its own
  // query when they have been read.
  if (FSetDomainNames) ReadDomainNames(false);
  if (FBooleanDomainFields) MarkBooleanDomains();
  // The helper query is itself a record set and describes its columns here too;
  // FExtFieldsInfoRecordSet stops it from starting another helper in turn without end.
  if (FExtendedFieldsInfo && !FExtFieldsInfoRecordSet) ReadComputedColumns();
}

// Returns one entry for each output column, or an empty list when the command has no metadata
// interface; CreateFieldDescs then passes null in place of the names.
std::vector<TGDSRecordSet::TColumnNames> TGDSRecordSet::ReadColumnNames() {
  std::vector<TColumnNames> names;
  Firebird::IMessageMetadata* metadata = FGDSCommand->GetMessageMetadataIntf();
  if (metadata == nullptr) return names;
  auto* table = mor_detail::Table(metadata);
  Firebird::IStatus* status = FGDSCommand->GetStatusIntf();
  const bool utf8 = GetUseUnicode();
  TGDS& gds = *FConnection->GetGDS();
  // Each call's status is checked before its answer is used.
  auto text = [&](auto call, unsigned index) {
    const char* value;
    {
      TGDS::TCallLock lock(gds);
      value = call(metadata, status, index);
    }
    FGDSCommand->CheckStatusIntf();
    return value != nullptr ? PtrToStringGDS(value, utf8) : String();
  };
  unsigned count;
  {
    TGDS::TCallLock lock(gds);
    count = table->getCount(metadata, status);
  }
  FGDSCommand->CheckStatusIntf();
  names.resize(count);
  for (unsigned i = 0; i < count; ++i) {
    names[i].Field = text(table->getField, i);
    names[i].Relation = text(table->getRelation, i);
    names[i].Alias = text(table->getAlias, i);
  }
  return names;
}

void TGDSRecordSet::ReadServerAliases(Integer count) {
  static const Byte items[] = {isc_info_sql_select, isc_info_sql_describe_vars, isc_info_sql_sqlda_seq,
                               isc_info_sql_relation_alias, isc_info_sql_describe_end};
  TGDS& gds = *FConnection->GetGDS();
  std::vector<Byte> answer(1024);
  std::vector<String> aliases;
  // A truncated answer is asked again with a doubled buffer, up to the cap.
  for (;;) {
    ISC_STATUS status;
    {
      TGDS::TCallLock lock(gds);
      status = gds.isc_dsql_sql_info(FStatusVector, FGDSCommand->GetStmtHandleCell(), sizeof(items),
                                     reinterpret_cast<const ISC_SCHAR*>(items), static_cast<short>(answer.size()),
                                     reinterpret_cast<ISC_SCHAR*>(answer.data()));
    }
    Check(status);
    bool truncated = false;
    aliases = ::ReadRelationAliases(answer.data(), answer.size(), truncated);
    if (!truncated || answer.size() >= kMaxAliasAnswer) break;
    // The buffer grows 1024, 2048 and so on to 16384, then 32767 instead of 32768, which would not
    // fit the short passed to the client. An answer still truncated at the cap is used as far as
    // it goes.
    answer.resize(std::min(answer.size() * 2, kMaxAliasAnswer));
  }
  for (Integer i = 0; i < count && std::size_t(i) < aliases.size(); ++i)
    FFieldXSQLDA->GetSQLVars(i)->SetRelAliasName(aliases[std::size_t(i)]);
}

// ---- Helper queries ----

TGDSRecordSet* TGDSRecordSet::CreateRecordset(const String& sql) {
  // The helper runs in this record set's connection and transaction. The caller owns it, and a
  // failure while it is being set up deletes it here.
  auto* helper = new TGDSRecordSet;
  try {
    helper->SetConnection(FConnection);
    helper->SetTransaction(GetCommand()->GetTransaction());
    helper->SetSQL(sql);
    helper->SetProp(piFlatBuffers, false);
    helper->SetProp(piLongStrings, true);
    helper->SetTrimFixedChar(true);
  } catch (...) {
    delete helper;
    throw;
  }
  return helper;
}

void TGDSRecordSet::ForEachHelperRow(const String& sql, bool extFieldsInfo,
                                     const std::function<void(const Variant&, const Variant&, const Variant&)>& row) {
  std::unique_ptr<TGDSRecordSet> helper(CreateRecordset(sql));
  // This flag and the next must be set before Open, because CreateFieldDescs and ReadComplexValues
  // read them.
  helper->FExtFieldsInfoRecordSet = extFieldsInfo;
  // Only whether a blob is null matters here.
  helper->FDeferredBlobRead = true;
  helper->Open();
  helper->FetchAll();
  helper->SetToBegin();
  Pointer rec = nullptr;
  helper->AllocRecBuf(rec);
  // Declared after the helper, so the record is freed while the helper still exists, also when
  // `row` throws.
  auto freeRec = Finally([&] { helper->FreeRecBuf(rec); });
  // The callback takes three values; a query with fewer columns leaves the rest empty.
  const Integer columns = std::min(helper->GetFields()->GetCount(), 3);
  for (;;) {
    helper->GetNextRecord(rec);
    if (helper->GetEOF()) break;
    // Empty for null; a blob that is not null is True.
    Variant values[3];
    for (Integer c = 0; c < columns; ++c) {
      TFieldDesc* field = helper->GetFields()->GetItems(c);
      if (helper->GetNull(field, rec)) continue;
      if (field->GetIsBlob()) {
        values[c] = true;
      } else {
        helper->GetFieldAsVariant(field, rec, values[c]);
      }
    }
    row(values[0], values[1], values[2]);
  }
  helper->Close();
}

void TGDSRecordSet::ReadDomainNames(bool integerFieldsOnly) {
  const String tables = GetTableNames(integerFieldsOnly);
  // No table names means no query: an empty IN list isn't valid SQL.
  if (tables.IsEmpty()) return;
  const String sql = u"SELECT RDB$RELATION_NAME, RDB$FIELD_NAME, RDB$FIELD_SOURCE FROM RDB$RELATION_FIELDS "
                     u"WHERE RDB$RELATION_NAME IN (" + tables + u")";
  TSQLInfo* sqlInfo = GetCommand()->GetSQLInfo();
  ForEachHelperRow(sql, false, [&](const Variant& relation, const Variant& name, const Variant& source) {
    const String relationName = Trim(relation.AsString());
    const String fieldName = Trim(name.AsString());
    // The loop doesn't stop at the first match, as the same column may be selected more than once.
    for (Integer i = 0; i < FFields->GetCount(); ++i) {
      auto* field = static_cast<TMorFieldDesc*>(FFields->GetItems(i));
      if (field->GetHasParent() || !field->GetTableInfo()) continue;
      if (integerFieldsOnly && !IsServerIntegerType(field->GetDataType())) continue;
      // Names are compared exactly, after the padding is trimmed from the server's answer and the
      // quotes are taken off the field's table name.
      if (field->GetActualName() == fieldName && sqlInfo->UnQuote(field->GetTableInfo()->GetTableName()) == relationName)
        field->SetDomainName(Trim(source.AsString()));
    }
  });
}

void TGDSRecordSet::MarkBooleanDomains() {
  if (!FSetDomainNames) ReadDomainNames(true);
  for (Integer i = 0; i < FFields->GetCount(); ++i) {
    auto* field = static_cast<TMorFieldDesc*>(FFields->GetItems(i));
    if (!IsServerIntegerType(field->GetDataType()) || Pos(u"BOOLEAN", UpperCase(field->GetDomainName())) == 0) continue;
    // The integer type has to be saved before it is overwritten: a BIGINT column of a domain
    // D_BOOLEAN ends with type dtBoolean and subtype dtInt64, which IsDomainBoolean tests. The
    // match ignores case and accepts BOOLEAN anywhere in the name.
    field->SetSubDataType(field->GetDataType());
    field->SetDataType(dtBoolean);
  }
}

void TGDSRecordSet::ReadComputedColumns() {
  const String tables = GetTableNames(false);
  if (tables.IsEmpty()) return;
  const String sql =
      u"SELECT RELFL.RDB$FIELD_NAME, FLD.RDB$COMPUTED_BLR FROM RDB$FIELDS FLD JOIN RDB$RELATION_FIELDS RELFL ON "
      u"(RELFL.RDB$FIELD_SOURCE = Fld.RDB$FIELD_NAME) JOIN RDB$RELATIONS REL ON (REL.RDB$RELATION_NAME = "
      u"RELFL.RDB$RELATION_NAME) WHERE (RELFL.RDB$RELATION_NAME IN (" +
      tables + u")) AND (NOT Fld.RDB$COMPUTED_BLR IS NULL) AND (REL.RDB$VIEW_BLR IS NULL)";
  ForEachHelperRow(sql, true, [&](const Variant& name, const Variant& blr, const Variant&) {
    if (VarIsEmpty(blr)) return;
    // A computed column that wasn't selected finds no field and is passed over.
    if (auto* field = static_cast<TMorFieldDesc*>(FindField(Trim(name.AsString())))) {
      field->SetReadOnly(true);
      field->SetSkipSetReadOnly(true);
    }
  });
}

void TGDSRecordSet::DetectIdentityField() {
  // Cleared first, so that no field of an earlier statement remains when there is no updating
  // table or no db-key column belonging to it. The first match wins.
  SetIdentityField(nullptr);
  TNxTableInfo* updating = GetUpdatingTableInfo();
  if (!updating) return;
  for (Integer i = 0; i < FFields->GetCount(); ++i) {
    auto* field = static_cast<TNxFieldDesc*>(FFields->GetItems(i));
    if (field->GetSubDataType() == DbKeySubDataType && field->GetTableInfo() == updating) {
      SetIdentityField(field);
      return;
    }
  }
}
