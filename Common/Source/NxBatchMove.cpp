// Batch move: the move itself, the field map, the keys and the per-record operations.
#include "NxBatchMove.h"

#include <algorithm>
#include <memory>

#include "KyAccess.h"
#include "KyConsts.h"
#include "NxMemDS.h"
#include "PlFinally.h"
#include "PlFormat.h"
#include "PlVarArrays.h"

// The defaults repeat the initial values the class gives its fields, so a change on one side needs
// the same change on the other.
void TNxBatchMove::DeclarePublished(TPublishedOf<TNxBatchMove>& p) {
  using B = TNxBatchMove;
  p.Prop(u"AbortOnKeyViol", &B::GetAbortOnKeyViol, &B::SetAbortOnKeyViol).Default(true);
  p.Prop(u"AbortOnProblem", &B::GetAbortOnProblem, &B::SetAbortOnProblem).Default(true);
  p.Prop(u"CommitCount", &B::GetCommitCount, &B::SetCommitCount).Default(0);
  p.Prop(u"Destination", &B::GetDestination, &B::SetDestination);
  p.Prop(u"Mappings", &B::GetMappings, &B::SetMappings);
  p.Prop(u"FieldMappingMode", &B::GetFieldMappingMode, &B::SetFieldMappingMode).Default(mmFieldIndex);
  p.Prop(u"Mode", &B::GetMode, &B::SetMode).Default(bmAppend);
  p.Prop(u"RecordCount", &B::GetRecordCount, &B::SetRecordCount).Default(0);
  p.Prop(u"Source", &B::GetSource, &B::SetSource);
  p.Prop(u"OnBatchMoveProgress", &B::GetOnBatchMoveProgress, &B::SetOnBatchMoveProgress);
}

TNxBatchMove::TNxBatchMove(TComponent* owner) : TComponent(owner), FMappings(new TStringList) {}

// The setters run with null so that both datasets drop this component from their free
// notifications before it is gone.
TNxBatchMove::~TNxBatchMove() {
  SetSource(nullptr);
  SetDestination(nullptr);
  delete FMappings;
}

// Forgets a dataset that is being destroyed. FPSDestination points into the destination object, so
// it has to go at the same time.
void TNxBatchMove::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == FDestination) {
    FDestination = nullptr;
    FPSDestination = nullptr;
  }
  if (component == FSource) FSource = nullptr;
}

void TNxBatchMove::SetDestination(TDataSet* value) {
  if (value == FDestination) return;
  if (FDestination) FDestination->RemoveFreeNotification(this);
  FDestination = value;
  if (FDestination) FDestination->FreeNotification(this);
  // The interface belonged to the previous dataset; Execute asks the new one for its own.
  FPSDestination = nullptr;
}

void TNxBatchMove::SetSource(TDataSet* value) {
  if (value == FSource) return;
  if (FSource) FSource->RemoveFreeNotification(this);
  FSource = value;
  if (FSource) FSource->FreeNotification(this);
}

void TNxBatchMove::DoBatchMoveProgress(Integer percent) {
  if (FOnBatchMoveProgress) FOnBatchMoveProgress(this, percent);
}

// ---------------------------------------------------------------------------------------------
// The move

void TNxBatchMove::Execute() {
  // Tested before anything is changed, because the restore step below uses both pointers.
  if (!FSource || !FDestination || FSource == FDestination) DatabaseError(SInvalidBatchMove, this);
  TDataSet* source = FSource;
  TDataSet* dest = FDestination;
  const bool sourceActive = source->GetActive();
  const bool destActive = dest->GetActive();
  source->DisableControls();
  dest->DisableControls();
  TBookmark bookmark;
  bool restoreBookmark = false;
  // Runs however the function is left, also after an error. The source goes back to its bookmark
  // while the controls are still disabled, and both datasets regain the open or closed state they
  // had on entry.
  auto restore = Finally([&] {
    if (restoreBookmark && !bookmark.empty()) {
      auto* kyDataSet = dynamic_cast<TCustomKyDataSet*>(source);
      const bool uniDirectional = kyDataSet ? kyDataSet->GetUniDirectional() : source->IsUniDirectional();
      if (!uniDirectional && source->GetActive() && source->BookmarkValid(bookmark)) source->GotoBookmark(bookmark);
    }
    if (destActive && dest->GetActive()) dest->First();
    dest->SetActive(destActive);
    source->SetActive(sourceActive);
    dest->EnableControls();
    source->EnableControls();
  });
  source->Open();
  source->CheckBrowseMode();
  source->UpdateCursorPos();
  dest->Open();
  dest->CheckBrowseMode();
  source->CursorPosChanged();

  FChangedCount = FKeyViolCount = FProblemCount = FMovedCount = 0;
  FAppliedCount = FCommittedCount = 0;
  FPSDestination = dynamic_cast<IProviderSupport*>(dest);
  FDataAccessDestination = dynamic_cast<TCustomKyDataSet*>(dest) != nullptr;
  // The map has to come first: BuildKeys, through AddKey, reads FFieldMap to pair a key with its
  // source field.
  BuildFieldMap();
  BuildKeys();
  // The move handles transactions itself only if none was open at the start. A transaction of the
  // caller is neither committed nor rolled back here.
  FTransactionNeeds = FCommitCount > 0 && FPSDestination && !FPSDestination->PSInTransaction();
  // Zero means the whole source, so the position is saved and the move begins at the first record.
  // Any other value begins at the current record, and a negative one sets no limit in the loop
  // below.
  if (FRecordCount == 0) {
    bookmark = source->GetBookmark();
    restoreBookmark = true;
    source->First();
  }
  TRecordOperation operation = nullptr;
  switch (FMode) {
    case bmAppend: operation = &TNxBatchMove::AppendRecord; break;
    case bmUpdate: operation = &TNxBatchMove::UpdateRecord; break;
    case bmAppendUpdate: operation = &TNxBatchMove::AppendUpdateRecord; break;
    case bmDelete: operation = &TNxBatchMove::DeleteRecord; break;
  }

  try {
    // The limit counts applied records. With a limit of 10 in bmUpdate, source records without a
    // match are visited but do not use it up.
    while (!source->GetEof() && (FRecordCount <= 0 || FAppliedCount < FRecordCount)) {
      ++FMovedCount;
      try {
        (this->*operation)();
      } catch (...) {
        // The error is held in a pointer because it is examined after Cancel. Cancel may fail as
        // well, and that second failure is dropped so that the first one is judged and reported.
        const std::exception_ptr error = std::current_exception();
        try {
          dest->Cancel();
        } catch (...) {
        }
        if (!IsKeyViolation(error)) throw;
        ++FKeyViolCount;
        // bmDelete stops at a key violation whatever AbortOnKeyViol says. A bare throw passes on
        // the original error, as the handler around Cancel has already ended.
        if (FAbortOnKeyViol || FMode == bmDelete) throw;
      }
      // The record number's share of the count; a count the source does not know gives 0.
      const Integer count = source->GetRecordCount();
      const Integer recNo = source->GetRecNo();
      // Int64 keeps recNo * 100 from overflowing. Record 50 of 200 reports 25.
      DoBatchMoveProgress(count > 0 && recNo > 0 ? Integer(Int64(recNo) * 100 / count) : 0);
      source->Next();
    }
  } catch (Exception& e) {
    // The batch the error interrupted is rolled back; what was committed before it stays.
    if (FTransactionNeeds) {
      // A failing rollback is swallowed, so the caller sees the error that stopped the move.
      try {
        if (FPSDestination->PSInTransaction()) FPSDestination->PSEndTransaction(false);
      } catch (...) {
      }
      e.SetMessage(Format(SBatchMoveStopped, {e.GetMessage(), FCommittedCount}));
    }
    throw;
  }
  // Commits the last, short batch: with a CommitCount of 100 and 250 applied records, CommitBatch
  // has ended two batches and the other 50 are committed here.
  if (FTransactionNeeds && FPSDestination->PSInTransaction()) {
    FPSDestination->PSEndTransaction(true);
    FCommittedCount = FAppliedCount;
  }
}

// The type behind an exception pointer can be read by rethrowing it into a local handler. An error
// of any other type counts as no key violation.
bool TNxBatchMove::IsKeyViolation(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const EKyError& e) {
    return e.IsKeyViolation();
  } catch (...) {
    return false;
  }
}

// ---------------------------------------------------------------------------------------------
// Field map and keys

void TNxBatchMove::BuildFieldMap() {
  TFields* destFields = FDestination->GetFields();
  TFields* sourceFields = FSource->GetFields();
  // One entry per destination field, holding the source index plus one so that 0 can mean not
  // mapped. With source fields X and Y, the mapping line B=Y sets the entry of B to 2.
  FFieldMap.assign(std::size_t(destFields->GetCount()), 0);
  // Mapping lines replace the mapping mode altogether: a destination field that no line names
  // stays unmapped. If two lines name the same destination field, the later one wins.
  if (FMappings->GetCount() > 0) {
    for (Integer i = 0; i < FMappings->GetCount(); ++i) {
      const String line = FMappings->GetStrings(i);
      const std::size_t eq = line.find(u'=');
      // The names are not trimmed, so blanks around the equals sign become part of the name looked
      // up.
      const String destName = eq == String::npos ? line : String(line.substr(0, eq));
      const String sourceName = eq == String::npos ? line : String(line.substr(eq + 1, 255));
      TField* sourceField = FSource->FindField(sourceName);
      if (!sourceField) DatabaseErrorFmt(SFieldNotFound, {sourceName}, this);
      TField* destField = FDestination->FindField(destName);
      if (!destField) DatabaseErrorFmt(SFieldNotFound, {destName}, this);
      const Integer destIndex = destFields->IndexOf(destField);
      const Integer sourceIndex = sourceFields->IndexOf(sourceField);
      if (destIndex >= 0 && sourceIndex >= 0) FFieldMap[std::size_t(destIndex)] = Word(sourceIndex + 1);
    }
    return;
  }
  for (Integer i = 0; i < destFields->GetCount(); ++i) {
    if (FFieldMappingMode == mmFieldIndex) {
      // Destination fields beyond the source's field count stay 0, and SetFieldsValues passes them
      // over.
      if (i < sourceFields->GetCount()) FFieldMap[std::size_t(i)] = Word(i + 1);
    } else if (TField* sourceField = FSource->FindField(destFields->GetFields(i)->GetFieldName())) {
      FFieldMap[std::size_t(i)] = Word(sourceFields->IndexOf(sourceField) + 1);
    }
  }
}

// Called in key order, because FSrcKeyFields has to line up with the keys given to Locate. A key
// without a source field is stored as null, for which GetKeyValues supplies an empty string.
// FDestKeyFields must already have its full size.
void TNxBatchMove::AddKey(Integer destIndex) {
  FDestKeyFields[std::size_t(destIndex)] = true;
  const Word mapped = FFieldMap[std::size_t(destIndex)];
  FSrcKeyFields.push_back(mapped > 0 ? FSource->GetFields()->GetFields(mapped - 1) : nullptr);
}

void TNxBatchMove::BuildKeys() {
  TFields* destFields = FDestination->GetFields();
  FFldDestKeys.clear();
  FSrcKeyFields.clear();
  FStrDestKeys.clear();
  FDestKeyFields.assign(std::size_t(destFields->GetCount()), false);
  // This kind of dataset is searched by field objects, the others by names joined with semicolons.
  // LocateKey makes the same choice through FDataAccessDestination.
  if (auto* kyDataSet = dynamic_cast<TCustomKyDataSet*>(FDestination)) {
    TKeyAndDataFields keyAndData;
    TKyAccessUtils::GetKeyAndDataFields(kyDataSet, keyAndData, true);
    // A dataset without key columns is matched on its data fields instead.
    const TFieldDescArray& descs = keyAndData.KeyFieldDescs.empty() ? keyAndData.DataFieldDescs : keyAndData.KeyFieldDescs;
    for (TNxFieldDesc* desc : descs) {
      TField* field = kyDataSet->GetField(desc);
      // Every key needs a field to be looked up by.
      if (!field) DatabaseErrorFmt(SFieldNotFound, {desc->GetName()}, this);
      FFldDestKeys.push_back(field);
      AddKey(destFields->IndexOf(field));
    }
    return;
  }
  // A destination without provider support names its keys as the provider would: the fields
  // flagged pfInKey.
  FStrDestKeys = FPSDestination ? FPSDestination->PSGetKeyFields() : String();
  if (!FPSDestination) {
    for (Integer i = 0; i < destFields->GetCount(); ++i) {
      TField* field = destFields->GetFields(i);
      if (!field->GetProviderFlags().Contains(pfInKey)) continue;
      if (!FStrDestKeys.empty()) FStrDestKeys += u";";
      FStrDestKeys += field->GetFieldName();
    }
  }
  // No key is known, so all destination fields together identify a record.
  if (FStrDestKeys.empty()) {
    for (Integer i = 0; i < destFields->GetCount(); ++i) {
      AddKey(i);
      if (i > 0) FStrDestKeys += u";";
      FStrDestKeys += destFields->GetFields(i)->GetFieldName();
    }
    return;
  }
  Integer pos = 1;
  // ExtractFieldName moves pos past the name it returns; positions count from 1. Empty pieces, as
  // in ID;;CODE, are skipped.
  while (pos <= Integer(FStrDestKeys.size())) {
    const String name = ExtractFieldName(FStrDestKeys, pos);
    if (name.empty()) continue;
    AddKey(destFields->IndexOf(FDestination->FieldByName(name)));
  }
}

// Builds the form Locate takes: a plain variant for a single key, an array in key order for
// several.
Variant TNxBatchMove::GetKeyValues() {
  if (FSrcKeyFields.empty()) return Null();
  auto valueOf = [](TField* field) { return field ? field->GetAsVariant() : Variant(String()); };
  if (FSrcKeyFields.size() == 1) return valueOf(FSrcKeyFields.front());
  std::vector<Variant> values;
  for (TField* field : FSrcKeyFields) values.push_back(valueOf(field));
  return VarArrayOf(values);
}

// A match leaves the destination on the record found, the one Edit or Delete then works on.
bool TNxBatchMove::LocateKey() {
  if (FDataAccessDestination)
    return static_cast<TMemDataSet*>(FDestination)->Locate(FFldDestKeys, GetKeyValues(), TLocateOptions{});
  return FDestination->Locate(FStrDestKeys, GetKeyValues(), TLocateOptions{});
}

// ---------------------------------------------------------------------------------------------
// Per-record operations

// A batch a passed-over key violation left open goes on: the applied count did not grow.
void TNxBatchMove::StartBatch() {
  // With a CommitCount of 3, a transaction is opened at applied counts 0, 3, 6 and so on.
  if (FTransactionNeeds && FAppliedCount % FCommitCount == 0 && !FPSDestination->PSInTransaction())
    FPSDestination->PSStartTransaction();
}

void TNxBatchMove::CommitBatch() {
  // Has to run after FAppliedCount has grown: with a CommitCount of 3 the batch is full at 3, 6
  // and 9.
  if (!FTransactionNeeds || FAppliedCount % FCommitCount != 0) return;
  FPSDestination->PSEndTransaction(true);
  FCommittedCount = FAppliedCount;
}

// The count grows after Post, so a record that fails to post does not count as applied and does
// not fill up the batch.
void TNxBatchMove::AppendRecord() {
  StartBatch();
  FDestination->Append();
  SetFieldsValues(true);
  FDestination->Post();
  ++FAppliedCount;
  CommitBatch();
}

void TNxBatchMove::UpdateRecord() {
  // Leaving before CommitBatch matters: while the count still stands at a multiple of CommitCount,
  // CommitBatch would end a transaction that had not been opened.
  if (!LocateKey()) return;
  StartBatch();
  FDestination->Edit();
  SetFieldsValues(false);
  FDestination->Post();
  ++FChangedCount;
  ++FAppliedCount;
  CommitBatch();
}

void TNxBatchMove::AppendUpdateRecord() {
  // Both outcomes of the lookup write a record, so the transaction can be opened ahead of it.
  StartBatch();
  if (LocateKey()) {
    FDestination->Edit();
    SetFieldsValues(false);
    FDestination->Post();
    ++FChangedCount;
  } else {
    FDestination->Append();
    SetFieldsValues(true);
    FDestination->Post();
  }
  ++FAppliedCount;
  CommitBatch();
}

void TNxBatchMove::DeleteRecord() {
  if (!LocateKey()) return;
  StartBatch();
  FDestination->Delete();
  ++FChangedCount;
  ++FAppliedCount;
  CommitBatch();
}

void TNxBatchMove::SetFieldsValues(bool append) {
  // In bmAppend a null is not written, so the new record keeps what Append put there. In the other
  // modes a null clears the field.
  const bool skipNulls = FMode == bmAppend;
  TFields* destFields = FDestination->GetFields();
  TFields* sourceFields = FSource->GetFields();
  for (Integer i = 0; i < destFields->GetCount(); ++i) {
    const Word mapped = FFieldMap[std::size_t(i)];
    if (mapped == 0) continue;
    TField* dest = destFields->GetFields(i);
    // Key fields are written for a new record but not for an existing one, which was found by the
    // very values they hold.
    if (!dest->GetCanModify() || (FDestKeyFields[std::size_t(i)] && !append)) continue;
    TField* source = sourceFields->GetFields(mapped - 1);
    const bool isNull = source->GetIsNull();
    if (skipNulls && isNull) continue;
    // Errors are caught field by field. With AbortOnProblem off, the remaining fields are still
    // copied; with it on, the error goes up to Execute, which cancels the record.
    try {
      if (isNull) {
        dest->Clear();
      } else {
        CopyField(dest, source);
      }
    } catch (...) {
      ++FProblemCount;
      if (FAbortOnProblem) throw;
    }
  }
}

void TNxBatchMove::CopyField(TField* dest, TField* source) {
  // The destination's type picks the accessor pair, so a source of another type converts itself in
  // its getter.
  switch (dest->GetDataType()) {
    case ftString:
    case ftFixedChar:
    case ftMemo:
    case ftWideMemo: dest->SetAsString(source->GetAsString()); break;
    case ftWideString:
    case ftFixedWideChar:
      // The wide accessors are used when both sides are wide; other sources go through the plain
      // string ones.
      if (source->Is<TWideStringField>()) {
        dest->SetAsWideString(source->GetAsWideString());
      } else {
        dest->SetAsString(source->GetAsString());
      }
      break;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc: dest->SetAsInteger(source->GetAsInteger()); break;
    case ftBoolean: dest->SetAsBoolean(source->GetAsBoolean()); break;
    case ftFloat: dest->SetAsFloat(source->GetAsFloat()); break;
    case ftCurrency:
    case ftBCD: dest->SetAsCurrency(source->GetAsCurrency()); break;
    case ftDate:
    case ftTime:
    case ftDateTime: dest->SetAsDateTime(source->GetAsDateTime()); break;
    case ftTimeStamp: dest->SetAsSQLTimeStamp(source->GetAsSQLTimeStamp()); break;
    case ftFMTBcd: dest->SetAsBCD(source->GetAsBCD()); break;
    case ftLargeint:
      // A source that is not a large integer field hands its number over through a variant.
      if (source->Is<TLargeintField>()) {
        dest->SetAsLargeInt(source->GetAsLargeInt());
      } else {
        dest->SetAsLargeInt(source->GetAsVariant().AsInt64());
      }
      break;
    case ftBlob:
    case ftOraBlob:
    case ftOraClob: CopyBlob(dest, source); break;
    default: dest->SetAsVariant(source->GetAsVariant()); break;
  }
}

void TNxBatchMove::CopyBlob(TField* dest, TField* source) {
  if (source->IsBlob()) {
    // The direct copy of blob objects needs in-memory datasets on both sides, equal field types,
    // the same blob class and, between two data access datasets, the same compression mode.
    // Otherwise the content goes through streams.
    auto* destMem = dynamic_cast<TMemDataSet*>(FDestination);
    auto* sourceMem = dynamic_cast<TMemDataSet*>(FSource);
    if (destMem && sourceMem) {
      TFieldDesc* destDesc = destMem->GetFieldDesc(dest);
      TFieldDesc* sourceDesc = sourceMem->GetFieldDesc(source);
      TBlob* destBlob = destMem->GetBlob(dest);
      TBlob* sourceBlob = sourceMem->GetBlob(source);
      auto* destKy = dynamic_cast<TCustomKyDataSet*>(FDestination);
      auto* sourceKy = dynamic_cast<TCustomKyDataSet*>(FSource);
      const bool sameCompression = !destKy || !sourceKy ||
                                   destKy->GetOptions()->GetCompressBlobMode() == sourceKy->GetOptions()->GetCompressBlobMode();
      if (destDesc && sourceDesc && destBlob && sourceBlob && destDesc->GetDataType() == sourceDesc->GetDataType() &&
          &destBlob->ClassType() == &sourceBlob->ClassType() && sameCompression) {
        // The content is copied: a blob object shared by both records would let a later change of
        // one reach the other.
        destBlob->Assign(sourceBlob);
        // Assign changed the blob object behind the field, so the dataset and the field have to be
        // marked as modified by hand.
        destMem->SetModified(true);
        static_cast<TBlobField*>(dest)->SetModified(true);
        return;
      }
    }
    std::unique_ptr<TStream> from(FSource->CreateBlobStream(source, bmRead));
    std::unique_ptr<TStream> to(FDestination->CreateBlobStream(dest, bmWrite));
    if (!from || !to) {
      dest->SetAsVariant(source->GetAsVariant());
      return;
    }
    TBytes chunk;
    for (;;) {
      // The content moves in pieces of 1 MB, so this loop does not need a buffer as large as the
      // blob.
      chunk.resize(1048576);
      const Integer got = from->Read(chunk.data(), Integer(chunk.size()));
      if (got <= 0) break;
      to->WriteBuffer(chunk.data(), got);
    }
    return;
  }
  // For a source that is no blob, the raw bytes of the field become the blob's content. A field
  // that reports no size is passed as a variant.
  const Integer size = source->GetDataSize();
  if (size < 1) {
    dest->SetAsVariant(source->GetAsVariant());
    return;
  }
  TBytes data(static_cast<std::size_t>(size));
  source->GetData(data.data());
  std::unique_ptr<TStream> to(FDestination->CreateBlobStream(dest, bmWrite));
  if (to) to->WriteBuffer(data.data(), size);
}
