// The generator's construction, its settings from the engine objects, the field tests and the
// parameter markers.
#include "KySQLGenerator.h"

#include <initializer_list>

#include "PlNumText.h"
#include "PlStrUtils.h"

void TSQLGeneratorService::RaiseError(const String& msg) { throw Exception(msg); }

// Only the service and the builders are made here. The record set and command stay null until
// SetIRecordSet, and until then SQLInfo answers the default dialect and GetQuoteNames answers
// false.
TKySQLGenerator::TKySQLGenerator(TSQLGeneratorServiceClass serviceClass)
    : FService(serviceClass.Create()),
      FHeaderSB(new WideStringBuilder(100)),
      FFldSB(new WideStringBuilder(100)),
      FMiddleSB(new WideStringBuilder(100)),
      FFldParamSB(new WideStringBuilder(100)),
      FCondSB(new WideStringBuilder(100)),
      FFooterSB(new WideStringBuilder(100)) {}

TKySQLGenerator::~TKySQLGenerator() {
  delete FHeaderSB;
  delete FFldSB;
  delete FMiddleSB;
  delete FFldParamSB;
  delete FCondSB;
  delete FFooterSB;
  delete FService;
}

// Creating through the class references gives the clone this object's own class, so an edition's
// generator clones as that edition, with a new service of the same class. The builders are new
// too. Only the record set is handed on here, and its command with it; design mode, key sequence
// and the other settings are not copied.
TKySQLGenerator* TKySQLGenerator::CloneGenerator() {
  TKySQLGenerator* clone =
      TKySQLGeneratorClass(ClassType()).Create(TSQLGeneratorServiceClass(FService->ClassType()));
  clone->SetIRecordSet(FIRecordSet);
  return clone;
}

// The builders are emptied but never replaced, because occurrences point to them and
// GetParamOffset compares those pointers. With their text gone the kept statement no longer
// matches them, so FKept must fall in the same step.
void TKySQLGenerator::Clear() {
  for (WideStringBuilder* sb : {FHeaderSB, FFldSB, FMiddleSB, FFldParamSB, FCondSB, FFooterSB})
    sb->SetActualLength(0);
  FRefreshSQLFields.clear();
  // Dropping the buffer pointers makes GetOldRecBuf and GetNewRecBuf ask the service again, so the
  // next statement reads the record that is current then.
  FOldRecBuf = nullptr;
  FNewRecBuf = nullptr;
  FKept = false;
  FGaveKeptStatement = false;
  FConditionFields.clear();
  FWriteCondition.Table.clear();
  FWriteCondition.Columns.clear();
}

String TKySQLGenerator::AssembleSB() const {
  // GetParamOffset adds up the lengths in this same order; a change to one must be made in the
  // other.
  const std::initializer_list<const WideStringBuilder*> parts{FHeaderSB, FFldSB, FMiddleSB, FFldParamSB, FCondSB, FFooterSB};
  std::size_t length = 0;
  for (const WideStringBuilder* sb : parts) length += static_cast<std::size_t>(sb->GetLength());
  String result;
  result.reserve(length);
  for (const WideStringBuilder* sb : parts) sb->AppendTo(result);
  return result;
}

// The offset is the sum of the builders in front. With a header of 12 characters, a field list of
// 30, a middle of 9 and field parameters of 20, a condition marker has offset 71, so its start 3
// becomes 74 in the assembled text. The answer holds only while the earlier builders keep their
// length. Header and middle carry no markers and are not accepted.
Integer TKySQLGenerator::GetParamOffset(TKyParamInfo* paramInfo) const {
  const Integer fields = FHeaderSB->GetLength();
  const Integer fieldParams = fields + FFldSB->GetLength() + FMiddleSB->GetLength();
  const Integer conditions = fieldParams + FFldParamSB->GetLength();
  const Integer footer = conditions + FCondSB->GetLength();
  if (paramInfo->SB == FFldSB) return fields;
  if (paramInfo->SB == FFldParamSB) return fieldParams;
  if (paramInfo->SB == FCondSB) return conditions;
  if (paramInfo->SB == FFooterSB) return footer;
  PL_ASSERT_MSG(false, "an occurrence lies in a builder that holds markers");
  return 0;
}

// ---- Engine objects and settings ----

void TKySQLGenerator::SetIRecordSet(TNxRecordSet* value) {
  FIRecordSet = value;
  if (value) FICommand = value->GetCommand();
}

TNxConnection* TKySQLGenerator::GetIConnection() const { return FICommand ? FICommand->GetConnection() : nullptr; }

TSQLInfo* TKySQLGenerator::SQLInfo() const { return FICommand ? FICommand->GetSQLInfo() : DefaultSQLInfo; }

TSQLParserClass TKySQLGenerator::GetParserClass() const {
  return FICommand ? FICommand->GetCommandClass().GetParserClass() : TSQLParserClass::Of<TSQLParser>();
}

bool TKySQLGenerator::GetQuoteNames() const { return FICommand && FICommand->GetQuoteNames(); }

// A read-only record set counts as fully refreshed, whatever its own full-refresh property says.
// Without a record set the answer is false.
bool TKySQLGenerator::GetFullRefresh() const {
  if (!FIRecordSet) return false;
  Variant fullRefresh, readOnly;
  FIRecordSet->GetProp(piFullRefresh, fullRefresh);
  FIRecordSet->GetProp(piReadOnly, readOnly);
  return fullRefresh.AsBoolean() || readOnly.AsBoolean();
}

String TKySQLGenerator::QuoteName(const String& name) const {
  TSQLInfo* info = SQLInfo();
  // The condition of the ?: is the whole "or": the name is quoted when the setting asks for it or
  // when the dialect says this name needs it.
  return GetQuoteNames() || info->QuotesNeeded(name) ? info->Quote(name) : name;
}

bool TKySQLGenerator::CachedUpdates() const { return FIRecordSet && FIRecordSet->GetCachedUpdates(); }

bool TKySQLGenerator::InCacheProcessing() const { return FIRecordSet && FIRecordSet->GetInCacheProcessing(); }

// The pointer is fetched on first use and then held, so a change of record goes unseen until the
// pointer is reset, as Clear does. A null answer is not held: the service is asked again on the
// next call.
Pointer TKySQLGenerator::GetOldRecBuf() {
  if (!FOldRecBuf) FOldRecBuf = FService->GetOldRecBuf();
  return FOldRecBuf;
}

Pointer TKySQLGenerator::GetNewRecBuf() {
  if (!FNewRecBuf) FNewRecBuf = FService->GetNewRecBuf();
  return FNewRecBuf;
}

// ---- Names ----

String TKySQLGenerator::NormalizedTableName(const String& name) const {
  return SQLInfo()->NormalizeName(name, GetQuoteNames(), false);
}

const String& TKySQLGenerator::TableName() const {
  TSQLInfo* info = SQLInfo();
  return TableName(info, &info->ClassType(), GetQuoteNames());
}

// FTableInfo must be set. The result refers to a member, so a later call for another table,
// dialect or quote setting changes the text behind the reference; copy it to hold on to it.
const String& TKySQLGenerator::TableName(TSQLInfo* info, const TMetaClass* infoClass, bool quoted) const {
  String source = FTableInfo->GetTableNameFull();
  // The dialect is told by its object and class: an object freed and another made at its
  // address may answer otherwise.
  if (info != FTableNameSQLInfo || infoClass != FTableNameSQLInfoClass || quoted != FTableNameQuoted ||
      !SameChars(source, FTableNameSource) || FTableNameText.empty()) {
    // Normalizing reads the source, so it has to come before the source is moved into the member.
    FTableNameText = info->NormalizeName(source, quoted, false);
    FTableNameSource = std::move(source);
    FTableNameSQLInfo = info;
    FTableNameSQLInfoClass = infoClass;
    FTableNameQuoted = quoted;
  }
  return FTableNameText;
}

// The prefix is needed where several tables could have a column of the same name. With two tables,
// a field Id of a table with alias o is written as o.Id, before any quoting. The alias goes before
// the table name, since SQL hides the name of a table behind its alias.
String TKySQLGenerator::GetActualFieldName(TNxFieldDesc* field, bool isRefresh) const {
  const String name = field->ActualNameQuoted(SQLInfo(), GetQuoteNames());
  TNxTableInfo* table = field->GetTableInfo();
  if (!isRefresh || !table || !FIRecordSet || FIRecordSet->GetTablesInfo()->GetCount() == 1) return name;
  const String& prefix = table->GetTableAlias().empty() ? table->GetTableName() : table->GetTableAlias();
  return NormalizedTableName(prefix) + u"." + name;
}

String TKySQLGenerator::GetFullTableName(TNxFieldDesc* field) {
  return field->GetTableInfo() ? field->GetTableInfo()->GetTableNameFull() : String();
}

String TKySQLGenerator::GenerateIndexName(const String& name) { return u"_" + name; }

Integer TKySQLGenerator::DecodeFieldIndex(const String& fieldName) {
  // "_7" gives 7; "_" alone and "7" stop here with -1, and "_ab" gets -1 from the failed
  // conversion.
  if (fieldName.size() <= 1 || fieldName[0] != u'_') return -1;
  return StrToIntDef(fieldName.substr(1), -1);
}

Integer TKySQLGenerator::FieldPosition(TNxFieldDesc* field) const { return FIRecordSet->GetFields()->IndexOf(field); }

// ---- Field tests ----

namespace {

// The store's null flag of the field is TData's, unread by any override: the store reads the
// column plainly.
bool NullReadPlainly(TData* data, TFieldDesc* field) {
  return data->IsPlainRead(field) || data->IsPlainText(field) || data->IsPlainDateTime(field);
}

// A null pointer stands for a value without a stored length and counts as 0.
Word SlotLength(Pointer lengthPtr) { return lengthPtr ? Marshal::ReadUInt16(lengthPtr) : Word(0); }

// CompareFields of such a column, exact, with the null flags read without the store's hooks:
// nulls on both sides are equal, a null on one side differs.
bool PlainFieldDiffers(TData* data, TFieldDesc* field, Pointer oldRecBuf, Pointer newRecBuf) {
  // Naming the class in the call bypasses virtual dispatch, which is right only for fields that
  // passed NullReadPlainly.
  const bool oldNull = data->TData::GetNull(field, oldRecBuf);
  const bool newNull = data->TData::GetNull(field, newRecBuf);
  // Once either side is null the answer is settled and no value is read, so the comparison below
  // sees two real values.
  if (oldNull || newNull) return oldNull != newNull;
  Pointer oldLength = nullptr, newLength = nullptr;
  const Pointer oldValue = data->GetDataBuf(oldRecBuf, field, oldLength);
  const Pointer newValue = data->GetDataBuf(newRecBuf, field, newLength);
  const Word type = field->GetDataType();
  return data->InternalCompareFieldValue(oldValue, SlotLength(oldLength), type, newValue, SlotLength(newLength), type,
                                         false, field->GetFixed(), TCompareOptions{coOrdinalCompare}) != 0;
}

}  // namespace

template <class Test> bool TKySQLGenerator::ChildrenAnswer(TNxFieldDesc* field, bool stopOnAnswer, Test test) {
  // The children of an object field follow it in the field list (FieldNo counts from 1, so the
  // field after it is at index FieldNo). On every turn `answer` is the answer of the last child
  // walked; the walk ends at the first field that is no child or whose answer is stopOnAnswer.
  TFieldDescs* fields = FIRecordSet->GetFields();
  bool answer = false;
  for (Integer i = field->GetFieldNo(); i < fields->GetCount(); ++i) {
    auto* child = static_cast<TNxFieldDesc*>(fields->GetItems(i));
    answer = child->GetParentField() == field && test(child);
    if (answer == stopOnAnswer || child->GetParentField() != field) break;
  }
  return answer;
}

bool TKySQLGenerator::FieldIsNull(TNxFieldDesc* field, bool old, TData* data, Pointer oldRecBuf, Pointer newRecBuf) {
  if (NullReadPlainly(data, field)) return data->TData::GetNull(field, old ? oldRecBuf : newRecBuf);
  if (!field->GetIsObject()) return data->GetNull(field, old ? oldRecBuf : newRecBuf);
  return ChildrenAnswer(field, false, [&](TNxFieldDesc* child) { return FieldIsNull(child, old); });
}

bool TKySQLGenerator::FieldIsNull(TNxFieldDesc* field, bool old) {
  return FieldIsNull(field, old, FIRecordSet, GetOldRecBuf(), GetNewRecBuf());
}

// The blob test comes first and the object test second, so neither kind reaches the value
// comparisons. Children go through the one-argument overload, which reads FIRecordSet and the
// service's buffers again; pass those same ones here, or parent and children are tested on
// different records.
bool TKySQLGenerator::FieldModified(TNxFieldDesc* field, TData* data, Pointer oldRecBuf, Pointer newRecBuf) {
  if (field->GetIsBlob()) return BlobModified(field, data, oldRecBuf, newRecBuf);
  if (field->GetIsObject())
    return ChildrenAnswer(field, true, [&](TNxFieldDesc* child) { return FieldModified(child); });
  if (NullReadPlainly(data, field)) return PlainFieldDiffers(data, field, oldRecBuf, newRecBuf);
  // Nulls on both sides are equal, a null on one side differs; values compare exactly.
  return data->CompareFields(oldRecBuf, newRecBuf, field, TCompareOptions{coOrdinalCompare}, false) != 0;
}

bool TKySQLGenerator::FieldModified(TNxFieldDesc* field) {
  return FieldModified(field, FIRecordSet, GetOldRecBuf(), GetNewRecBuf());
}

bool TKySQLGenerator::BlobModified(TNxFieldDesc* field, TData* data, Pointer oldRecBuf, Pointer newRecBuf) {
  // This compares the blob objects, not their contents: two different objects count as modified
  // even when they hold equal data.
  if (InCacheProcessing()) return data->GetBlob(field, oldRecBuf) != data->GetBlob(field, newRecBuf);
  TBlob* blob = data->GetBlob(field, newRecBuf);
  // Outside cache processing the new record's blob tells of a change by having something to roll
  // back; a record without a blob object leaves the answer to the service.
  return (blob && blob->CanRollback()) || FService->BlobFieldModified(field);
}

bool TKySQLGenerator::FieldIsChanged(TNxFieldDesc* field) { return FIRecordSet->GetChanged(field, GetNewRecBuf()); }

// ---- Parameter markers ----

void TKySQLGenerator::AddParam(TKyParamsInfo* paramsInfo, WideStringBuilder* sb, TNxFieldDesc* field,
                               _TStatementType statementType, TParamDirection paramType, Integer index, bool old,
                               bool allowDuplicates) {
  TSQLInfo* info = SQLInfo();
  String name = field->GetName();
  // A name that is written into the text and cannot be quoted must stay one token, so "Unit Price"
  // becomes "Unit_Price".
  if (!info->ParamQuoteAllowed() && !IsSubstituteParamName())
    for (Char& ch : name)
      if (ch == u' ') ch = u'_';
  String prefix = old ? u"Old_" : u"";
  bool needQuote = true;
  // A refresh marker named like a parameter of the dataset would be confused with it, so index 1
  // is forced and the marker Id becomes P_1_Id.
  if (statementType == _stRefresh && FService->ParamExists(name)) index = 1;
  // The index goes in front of the old mark: index 2 and the old value of Id give P_2_Old_Id.
  if (index >= 0) prefix = IndexedPrefix() + IntToStr(index) + u"_" + prefix;
  // A name over the limit gives way to the field's number, while the prefix stays: with a limit of
  // 30, P_2_Old_ and a name of 25 characters make 33, so field 7 is written as P_2_Old_7. The sum
  // is taken in 64 bits because the base limit is the largest Integer.
  if (Int64(prefix.size()) + Int64(name.size()) > MaxIdentLength()) {
    name = prefix + IntToStr(Integer(field->GetFieldNo()));
    needQuote = false;
  } else if (!prefix.empty()) {
    name.insert(0, prefix);
  }
  // The need for quotes is judged by the field's own name, not the prefixed one. A name built from
  // the number drops that test but is still quoted when the quote setting is on.
  if (info->ParamQuoteAllowed() && (GetQuoteNames() || (needQuote && info->QuotesNeeded(field->GetName()))))
    name = info->Quote(name);

  // Positions count from 1: with 10 characters in the builder, the marker :Id starts at 11 and
  // ends at 14.
  const Integer start = sb->GetLength() + 1;
  if (IsSubstituteParamName()) {
    sb->Append(SubstitutedParamName(paramsInfo));
  } else {
    sb->Append(ParamPrefix());
    sb->Append(name);
  }
  // The marker is in the text by now; only its record is left out when the same field and name are
  // listed already. Old and new values stay apart because the name carries the Old_ prefix. The
  // listed occurrence keeps its first position and can only widen to input-output.
  if (!allowDuplicates) {
    for (Integer i = 0; i < paramsInfo->GetCount(); ++i) {
      TKyParamInfo* item = paramsInfo->GetItem(i);
      if (item->FieldDesc != field || item->ParamName != name) continue;
      if (paramType == pdInputOutput) item->ParamType = pdInputOutput;
      return;
    }
  }
  auto* item = static_cast<TKyParamInfo*>(paramsInfo->Add());
  item->FieldDesc = field;
  item->Old = old;
  item->ParamName = name;
  item->ParamType = paramType;
  item->StartPosition = start;
  item->EndPosition = sb->GetLength() + 1;
  item->SB = sb;
}

// FICommand and FIRecordSet must both be set, as they are used without a test.
TParamDesc* TKySQLGenerator::AddParamDesc(TKyParamsInfo* paramsInfo, WideStringBuilder* sb, TNxFieldDesc* field,
                                          _TStatementType statementType, TParamDirection paramType, Integer index) {
  // Duplicates are allowed so that AddParam appends an occurrence without fail; the next line
  // takes the last item as the new one. An override of AddParam has to keep to this.
  AddParam(paramsInfo, sb, field, statementType, paramType, index, false, true);
  TKyParamInfo* item = paramsInfo->GetItem(paramsInfo->GetCount() - 1);
  TParamDesc* param = FICommand->AddParam();
  param->SetName(item->ParamName);
  param->SetParamType(item->ParamType);
  Word dataType = field->GetDataType();
  if (dataType == dtExtString) dataType = dtString;
  if (dataType == dtExtWideString) dataType = dtWideString;
  if (dataType == dtExtVarBytes) dataType = dtVarBytes;
  param->SetDataType(dataType);
  param->SetSubDataType(field->GetSubDataType());
  param->SetNational(field->GetIsNational());
  param->SetSize(field->GetLength());
  param->SetConvertEOL(FIRecordSet->NeedConvertEOL());
  param->SetEncryptor(field->GetEncryptor());
  item->ParamRef = param;
  return param;
}
