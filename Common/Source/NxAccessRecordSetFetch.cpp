// The engine record set's execution and fetch loop: one block per fetch, filled by the edition
// in place and linked into the item list, and the navigation that fetches on demand.
//
// A fetched block: items 0 .. rows-1 carry the rows in result order and are linked into the
// item list (numbered on from the current last item, or down from the current first item when
// fetching back); the items after them are free and wait on the block manager's free list. A
// unidirectional record set, or one whose cursor fetches back, refills its one block.
#include "NxAccess.h"
#include "PlFinally.h"
#include "PlSync.h"

namespace {

bool CursorClosed(TCursorState state) { return state == csInactive || state == csFetched; }

// The items of a block by index, with the step between them read once: the byte writes of a
// loop over the items would otherwise have it read again for every item.
struct TBlockItems {
  TBlockItems(PBlockHeader block, Integer recordSize)
      : First(block->FirstItem()->Raw), Stride(TBlockManager::ItemHeaderSize + recordSize) {}
  PItemHeader operator[](Integer index) const { return reinterpret_cast<PItemHeader>(First + index * Stride); }

  Byte* First;
  NativeInt Stride;
};

}  // namespace

// ---- Execution ----

void TNxRecordSet::ExecCommand(Integer iters, Integer offset) {
  TNxCommand* command = GetCommand();
  TParamDescs* params = command->GetParams();
  if (iters != 1 || offset != 0 || (params->GetCount() > 0 && params->GetItem(0)->GetArraySize() >= 2)) {
    command->ExecuteBatch(iters, offset);
  } else {
    command->SetBatchRows(1, 0);
    command->Execute();
  }
  FWaitForFetchBreak = false;
}

void TNxRecordSet::ExecFetch(bool disableInitFields) {
  TNxCommand* command = GetCommand();
  ExecCommand(command->GetNextBatchIters(), command->GetBatchOffset());
  if ((!disableInitFields || RequiredReInitFields()) && (!FPrepared || NeedInitFieldsOnFetch())) CheckFieldDescs();
  try {
    FetchAfterExecute();
  } catch (...) {
    if (FAfterExecFetch) FAfterExecFetch(false);
    throw;
  }
  if (FAfterExecFetch) FAfterExecFetch(true);
}

void TNxRecordSet::FetchAfterExecute() {
  // Rows fetched by key fill the one reused block at once: a further fetch would refill it.
  if (FSmartFetchState == sfDataByKey) {
    Fetch(false);
  } else if (FFetchAll || FSmartFetchState != sfNone) {
    FetchAll();
  } else {
    Fetch(false);
  }
}

void TNxRecordSet::FetchAll() {
  while (Fetch(false)) {
  }
}

// ---- One fetch ----

bool TNxRecordSet::Fetch(bool fetchBack) {
  TCriticalSection* section = AcquireCloneSection();
  auto leave = Finally([section] {
    if (section) section->Leave();
  });
  if (GetCloned()) return static_cast<TMemData*>(FSourceData)->Fetch(fetchBack);

  TNxCommand* command = GetCommand();
  bool result = false;
  if (!CursorClosed(command->GetCursorState())) {
    bool cancel = false;
    DoBeforeFetch(cancel);
    if (cancel) return false;
    try {
      result = InternalFetch(fetchBack);
    } catch (...) {
      (fetchBack ? FBOF : FEOF) = true;
      DoAfterFetch();
      throw;
    }
    DoAfterFetch();
  }
  if (command->GetCursorState() == csFetched && NeedUnPrepareAfterFetch()) {
    const TCommandType commandType = command->GetCommandType();
    InternalUnPrepare();
    command->SetCommandType(commandType);
    FPrepared = false;
  }
  return result;
}

void TNxRecordSet::DoBeforeFetch(bool& cancel) {
  if (FWaitForFetchBreak) throw Exception(SFetchCanceled);
  cancel = false;
  if (FOnBeforeFetch) FOnBeforeFetch(cancel);
  if (!cancel) return;
  TNxCommand* command = GetCommand();
  if (command->GetCursorState() == csFetchingAll || command->GetCursorState() == csFetching)
    command->SetCursorState(csFetched);
}

void TNxRecordSet::DoAfterFetch() {
  if (FOnAfterFetch) FOnAfterFetch();
  UpdateClonedData();
}

void TNxRecordSet::FetchBlock(PBlockHeader, bool, Integer& rowsObtained) { rowsObtained = 0; }

bool TNxRecordSet::InternalFetch(bool fetchBack) {
  TNxCommand* command = GetCommand();
  if (command->GetCursorState() <= csExecuted) command->SetCursorState(csFetching);
  if (!FetchingAccessible(fetchBack)) return false;
  const bool smart = FSmartFetchState == sfDataByKey;

  PBlockHeader block = nullptr;
  bool reused = false;
  bool slotsEmpty = false;
  if (smart) {
    if (!FSmartFetchBlock) {
      BlockMan->AllocBlock(FSmartFetchBlock, Word(FFetchRows), true);
    } else if (FSmartFetchBlock->GetItemCount() < FFetchRows) {
      BlockMan->ReAllocBlock(FSmartFetchBlock, Word(FFetchRows));
    }
    block = FSmartFetchBlock;
    if (!FFetchBuffer) AllocFetchBuffer();
  } else if (BlockMan->FirstBlock && (FUniDirectional || CanFetchBack())) {
    block = BlockMan->FirstBlock;
    slotsEmpty = ClearBlock(block);
    BlockMan->UnlinkFreeItems(block);
    reused = true;
  } else {
    BlockMan->AllocBlock(block, Word(FFetchRows), false);
    if (!FFetchBuffer) AllocFetchBuffer();
  }
  // No slot of the block counts as free until the block is linked.
  const TBlockItems items(block, BlockMan->RecordSize);
  const Integer itemCount = block->GetItemCount();
  for (Integer i = 0; i < itemCount; ++i) items[i]->SetFlag(0);

  PItemHeader firstBefore = FirstItem;
  PItemHeader lastBefore = LastItem;
  // Gives the block back and leaves the item list as it was before the block; a refilled
  // block took the previous rows with it.
  auto dropBlock = [&] {
    FInFetching = false;
    ClearBlock(block);
    if (smart) return;
    BlockMan->UnlinkFreeItems(block);
    BlockMan->FreeBlock(block);
    if (reused || !BlockMan->FirstBlock) {
      FirstItem = LastItem = CurrentItem = nullptr;
      ClearRecordNoCache();
      return;
    }
    FirstItem = firstBefore;
    LastItem = lastBefore;
    if (FirstItem) FirstItem->SetPrev(nullptr);
    if (LastItem) LastItem->SetNext(nullptr);
  };

  try {
    {
      FBlockSlotsEmpty = slotsEmpty;
      auto reset = Finally([this] { FBlockSlotsEmpty = false; });
      InitBlock(block);
    }
    FInFetching = true;
    FLastRowsObtained = 0;
    FetchBlock(block, fetchBack, FLastRowsObtained);
    FInFetching = false;
    if (FLastRowsObtained <= 0) {
      dropBlock();
      if (!smart) FreeFetchBuffer();
      ProcessNoResult(fetchBack);
      return false;
    }
    CreateBlockStruct(block, FLastRowsObtained, fetchBack, smart);
    ProcessFetchedBlock(block, fetchBack);
    if (CursorClosed(command->GetCursorState()) && !smart) FreeFetchBuffer();
    return true;
  } catch (Exception& e) {
    dropBlock();
    if (!ProcessFetchedException(&e)) throw;
  } catch (...) {
    dropBlock();
    throw;
  }
  return false;
}

void TNxRecordSet::InitBlock(PBlockHeader block) {
  if (!FHasComplexFields || FBlockSlotsEmpty) return;
  const std::vector<TFieldDesc*>& slots = ComplexSlots();
  const TBlockItems items(block, BlockMan->RecordSize);
  const Integer count = block->GetItemCount();
  for (Integer i = 0; i < count; ++i) {
    Byte* rec = items[i]->Record();
    for (TFieldDesc* field : slots) Marshal::WriteIntPtr(rec, field->GetDataOffset(), nullptr);
  }
}

bool TNxRecordSet::ClearBlock(PBlockHeader block) {
  if (!FHasComplexFields || FSourceData) return false;
  const TBlockItems items(block, BlockMan->RecordSize);
  const Integer count = block->GetItemCount();
  // Values held in the string heap go straight back to it (an empty heap holds none of them);
  // shared objects through FreeComplexField.
  const std::vector<TFieldDesc*>& fields = ComplexSlots();
  if (!FComplexSlotsHeapOnly) {
    for (Integer i = 0; i < count; ++i) FreeSlotValues(items[i]->Record(), true);
    return false;
  }
  if (FStringHeap->GetEmpty()) return false;
  for (Integer i = 0; i < count; ++i) {
    Byte* rec = items[i]->Record();
    for (TFieldDesc* field : fields) FreeHeapSlot(rec, field);
  }
  return true;
}

void TNxRecordSet::CreateBlockStruct(PBlockHeader block, Integer rows, bool fetchBack, bool standAlone) {
  // A refilled block may hold the current first and last items; their numbers are kept here.
  const Integer firstOrder = FirstItem ? FirstItem->GetOrder() : 0;
  const Integer lastOrder = LastItem ? LastItem->GetOrder() : 0;
  const TBlockItems items(block, BlockMan->RecordSize);
  for (Integer i = 0; i < rows; ++i) {
    PItemHeader item = items[i];
    item->SetBlock(block);
    item->SetFlag(TItemHeader::UsedFlag);
    InitItem(item);
  }
  if (!standAlone) BlockMan->StampItems(block, rows);
  const Integer itemCount = block->GetItemCount();
  for (Integer i = rows; i < itemCount; ++i) {
    PItemHeader item = items[i];
    item->SetPrev(nullptr);
    item->SetNext(nullptr);
    item->SetRollback(nullptr);
    item->SetBlock(block);
    item->SetFlag(TItemHeader::FreeFlag);
    item->SetStatus(isUnmodified);
    item->SetUpdateResult(urNone);
    if (!standAlone) {
      item->SetNext(BlockMan->FirstFree);
      if (BlockMan->FirstFree) BlockMan->FirstFree->SetPrev(item);
      BlockMan->FirstFree = item;
    }
    FreeComplexFields(item->Record(), true);
  }
  block->SetUsedItems(Word(rows));
  PItemHeader firstFetched = items[0];
  PItemHeader lastFetched = items[rows - 1];
  auto decrypt = [&] {
    if (!FEncryptor) return;
    for (Integer i = 0; i < rows; ++i) DecryptBuffer(items[i]);
  };

  if (standAlone) {
    for (Integer i = 0; i < rows; ++i) {
      PItemHeader item = items[i];
      item->SetPrev(i > 0 ? items[i - 1] : nullptr);
      item->SetNext(i + 1 < rows ? items[i + 1] : nullptr);
    }
    decrypt();
    UpdateCachedBuffer(firstFetched, lastFetched);
    return;
  }

  if (fetchBack) {
    if (!LastItem) LastItem = lastFetched;
    if (FirstItem) FirstItem->SetOrder(firstOrder);
    for (Integer i = rows - 1; i >= 0; --i) {
      PItemHeader item = items[i];
      item->SetPrev(nullptr);
      item->SetNext(FirstItem);
      if (FirstItem) {
        item->SetOrder(FirstItem->GetOrder() - 1);
        FirstItem->SetPrev(item);
      } else {
        item->SetOrder(FRecordCount);
        item->SetNext(nullptr);
      }
      FirstItem = item;
    }
  } else {
    if (FUniDirectional || !FirstItem) FirstItem = firstFetched;
    if (LastItem) LastItem->SetOrder(lastOrder);
    PItemHeader last = LastItem;
    for (Integer i = 0; i < rows; ++i) {
      PItemHeader item = items[i];
      item->SetPrev(last);
      item->SetNext(nullptr);
      item->SetOrder(last ? last->GetOrder() + 1 : 1);
      // A free slot left over from a refilled block is no link of the list.
      if (last && last->GetFlag() != TItemHeader::FreeFlag) last->SetNext(item);
      last = item;
    }
    LastItem = last;
  }
  FirstItem->SetPrev(nullptr);
  LastItem->SetNext(nullptr);
  decrypt();
  UpdateCachedBuffer(firstFetched, lastFetched);

  InitFetchedBlock(block, rows, fetchBack);
  if (!fetchBack && !FNoCountData) FRowsFetched += rows;
  if (rows < itemCount && !fetchBack) FNoCountData = true;
}

void TNxRecordSet::InitFetchedBlock(PBlockHeader block, Integer rowsFetched, bool fetchBack) {
  if (Filtered() && !FFetchAll) {
    InitFetchedItems(BlockItem(block, fetchBack ? rowsFetched - 1 : 0), FNoCountData, fetchBack);
  } else if (!fetchBack && !FNoCountData) {
    FRecordCount += rowsFetched;
  }
}

// ---- Navigation ----

// Inline in both moves: the direction folds into each.
[[gnu::always_inline]] inline void TNxRecordSet::MoveToRecord(Pointer recBuf, bool forward) {
  auto step = [forward](PItemHeader item) { return forward ? item->GetNext() : item->GetPrev(); };
  auto start = [this, forward] { return forward ? FirstItem : LastItem; };
  bool& atEnd = forward ? FEOF : FBOF;
  PItemHeader candidate;
  if (!start()) {
    if (!Fetch(!forward)) {
      atEnd = true;
      return;
    }
    candidate = start();
  } else {
    candidate = CurrentItem ? step(CurrentItem) : start();
  }
  // Each turn either takes the candidate, moves past a hidden one or fetches the next block
  // (the previous one when going back) once the list has run out; a fetch that brings nothing
  // ends the move at EOF (BOF).
  for (;;) {
    if (!candidate) {
      PItemHeader edge = forward ? LastItem : FirstItem;
      if (!Fetch(!forward)) {
        CurrentItem = nullptr;
        atEnd = true;
        return;
      }
      if (FUniDirectional || CanFetchBack()) {
        FirstItem->SetPrev(nullptr);
        LastItem->SetNext(nullptr);
      }
      candidate = !edge || FUniDirectional ? start() : step(edge);
      continue;
    }
    if (OmitRecord(candidate)) {
      candidate = step(candidate);
      continue;
    }
    CurrentItem = candidate;
    FBOF = FEOF = false;
    if (recBuf) BlockMan->GetRecord(candidate, recBuf);
    return;
  }
}

void TNxRecordSet::GetNextRecord(Pointer recBuf) {
  if (!GetEOF()) MoveToRecord(recBuf, true);
}

void TNxRecordSet::GetPriorRecord(Pointer recBuf) {
  if (FUniDirectional) {
    FBOF = true;
    CurrentItem = nullptr;
  } else if (!CanFetchBack()) {
    TMemData::GetPriorRecord(recBuf);
  } else if (!GetBOF()) {
    MoveToRecord(recBuf, false);
  }
}

void TNxRecordSet::DeleteRecord() {
  if (!FUniDirectional) {
    TMemData::DeleteRecord();
    return;
  }
  InternalDelete();
  PItemHeader item = CurrentItem;
  if (!item) return;
  if (item->GetNext()) {
    const Integer order = item->GetOrder();
    RemoveRecord();
    if (CurrentItem && !CurrentItem->GetPrev() && !CurrentItem->GetNext()) CurrentItem->SetOrder(order);
  } else {
    item->SetOrder(item->GetOrder() - 1);
    Fetch(false);
    CurrentItem = FirstItem;
  }
}
