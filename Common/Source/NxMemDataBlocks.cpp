// The block manager of the record store.
//
// A block's allocation is exactly its header and items. The blocks that bookmarks took stamps
// from keep their slots' stamps in the ordered map that answers IsItemHandedOut; while it is
// empty, filling and releasing blocks costs no map operations.
#include <cstdint>
#include <cstring>

#include "NxMemData.h"
#include "NxMemUtils.h"
#include "PlExceptions.h"

namespace {

Byte* Address(void* p) { return static_cast<Byte*>(p); }
std::uintptr_t AddressValue(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

}  // namespace

TBlockManager::TBlockManager() = default;

TBlockManager::~TBlockManager() { FreeAllBlocks(); }

void TBlockManager::AllocBlock(PBlockHeader& block, Word itemCount, bool standAlone) {
  auto* b = static_cast<PBlockHeader>(Marshal::AllocHGlobal(BlockHeaderSize + itemCount * ItemStride()));
  b->SetItemCount(itemCount);
  b->SetUsedItems(0);
  b->SetPrev(nullptr);
  if (standAlone) {
    b->SetNext(nullptr);
  } else {
    b->SetNext(FirstBlock);
    if (FirstBlock) FirstBlock->SetPrev(b);
    FirstBlock = b;
  }
  block = b;
}

void TBlockManager::ReAllocBlock(PBlockHeader& block, Word itemCount) {
  PBlockHeader old = block;
  const bool listed = IsListed(old);
  auto* b = static_cast<PBlockHeader>(Marshal::AllocHGlobal(BlockHeaderSize + itemCount * ItemStride()));
  std::memcpy(b->Raw, old->Raw, BlockHeaderSize);
  b->SetItemCount(itemCount);
  b->SetUsedItems(0);
  if (listed) {
    if (PBlockHeader prev = b->GetPrev()) {
      prev->SetNext(b);
    } else {
      FirstBlock = b;
    }
    if (PBlockHeader next = b->GetNext()) next->SetPrev(b);
  }
  ForgetStamped(old);
  Marshal::FreeHGlobal(old);
  block = b;
}

void TBlockManager::FreeBlock(PBlockHeader block, bool standAlone) {
  if (!standAlone) {
    PBlockHeader prev = block->GetPrev();
    PBlockHeader next = block->GetNext();
    if (block == FirstBlock) {
      FirstBlock = next;
      if (next) next->SetPrev(nullptr);
    } else {
      if (prev) prev->SetNext(next);
      if (next) next->SetPrev(prev);
    }
  }
  ForgetStamped(block);
  Marshal::FreeHGlobal(block);
}

void TBlockManager::AddFreeBlock() {
  PBlockHeader block;
  AllocBlock(block, DefaultItemCount, false);
  Byte* slot = block->FirstItem()->Raw;
  for (Word i = 0; i < DefaultItemCount; ++i, slot += ItemStride()) {
    auto* item = reinterpret_cast<PItemHeader>(slot);
    item->SetPrev(nullptr);
    item->SetNext(FirstFree);
    item->SetBlock(block);
    item->SetFlag(TItemHeader::FreeFlag);
    if (FirstFree) FirstFree->SetPrev(item);
    FirstFree = item;
  }
}

void TBlockManager::AllocItem(PItemHeader& item) {
  if (!FirstFree) AddFreeBlock();
  PItemHeader head = FirstFree;
  PL_ASSERT(head->GetFlag() == TItemHeader::FreeFlag);
  head->SetFlag(TItemHeader::UsedFlag);
  FirstFree = head->GetNext();
  if (FirstFree) FirstFree->SetPrev(nullptr);
  PBlockHeader block = head->GetBlock();
  block->SetUsedItems(static_cast<Word>(block->GetUsedItems() + 1));
  StampItem(head);
  item = head;
}

void TBlockManager::FreeItem(PItemHeader item) {
  PL_ASSERT(item->GetFlag() == TItemHeader::UsedFlag);
  item->SetFlag(TItemHeader::FreeFlag);
  PBlockHeader block = item->GetBlock();
  const Word used = block->GetUsedItems();
  if (used == 1) {
    Byte* slot = block->FirstItem()->Raw;
    for (Word i = 0; i < block->GetItemCount(); ++i, slot += ItemStride()) {
      auto* other = reinterpret_cast<PItemHeader>(slot);
      if (other == item) continue;
      PL_ASSERT(other->GetFlag() == TItemHeader::FreeFlag);
      UnlinkFree(other);
    }
    FreeBlock(block, false);
  } else {
    item->SetPrev(nullptr);
    item->SetNext(FirstFree);
    if (FirstFree) FirstFree->SetPrev(item);
    FirstFree = item;
    block->SetUsedItems(static_cast<Word>(used - 1));
  }
}

void TBlockManager::PutRecord(PItemHeader item, const void* rec) {
  ++FRecordWrites;
  CopyBuffer(rec, item->Record(), RecordSize);
}

void TBlockManager::GetRecord(PItemHeader item, void* rec) { CopyBuffer(item->Record(), rec, RecordSize); }

void TBlockManager::CopyRecord(PItemHeader source, PItemHeader dest) {
  ++FRecordWrites;
  CopyBuffer(source->Record(), dest->Record(), RecordSize);
}

void TBlockManager::UnlinkFreeItems(PBlockHeader block) {
  Byte* slot = block->FirstItem()->Raw;
  for (Word i = 0; i < block->GetItemCount(); ++i, slot += ItemStride()) {
    auto* item = reinterpret_cast<PItemHeader>(slot);
    if (item->GetFlag() == TItemHeader::FreeFlag) UnlinkFree(item);
  }
}

void TBlockManager::FreeAllBlocks() {
  // Oldest first: the system allocator then returns memory once instead of shrinking its heap
  // block by block from the top.
  PBlockHeader block = FirstBlock;
  while (block && block->GetNext()) block = block->GetNext();
  while (block) {
    PBlockHeader prev = block->GetPrev();
    Marshal::FreeHGlobal(block);
    block = prev;
  }
  FirstBlock = nullptr;
  FirstFree = nullptr;
  FStamps.clear();
  FLastStamped = nullptr;
  FLastStamps = nullptr;
}

UInt64 TBlockManager::GetItemStamp(PItemHeader item) {
  PBlockHeader block = item->GetBlock();
  std::vector<UInt64>* stamps = StampsOf(block);
  if (!stamps) {
    stamps = &FStamps[block->Raw];
    stamps->resize(block->GetItemCount());
    for (UInt64& stamp : *stamps) stamp = ++FLastStamp;
    FLastStamped = block;
    FLastStamps = stamps;
  }
  return (*stamps)[std::size_t(SlotIndex(block, item))];
}

bool TBlockManager::IsItemHandedOut(PItemHeader item, UInt64 stamp) {
  auto it = FStamps.upper_bound(item->Raw);
  if (it == FStamps.begin()) return false;
  --it;
  auto* block = reinterpret_cast<PBlockHeader>(it->first);
  const std::uintptr_t first = AddressValue(block->FirstItem());
  const std::uintptr_t at = AddressValue(item);
  const auto stride = static_cast<std::uintptr_t>(ItemStride());
  if (at - first >= block->GetItemCount() * stride || (at - first) % stride != 0) return false;
  return item->GetFlag() == TItemHeader::UsedFlag && it->second[(at - first) / stride] == stamp;
}

Integer TBlockManager::SlotIndex(PBlockHeader block, PItemHeader item) const {
  return Integer((Address(item) - Address(block->FirstItem())) / ItemStride());
}

std::vector<UInt64>* TBlockManager::StampsOf(PBlockHeader block) {
  if (block == FLastStamped) return FLastStamps;
  auto it = FStamps.find(block->Raw);
  if (it == FStamps.end()) return nullptr;
  FLastStamped = block;
  FLastStamps = &it->second;
  return FLastStamps;
}

void TBlockManager::Restamp(PItemHeader item) {
  PBlockHeader block = item->GetBlock();
  if (std::vector<UInt64>* stamps = StampsOf(block)) (*stamps)[std::size_t(SlotIndex(block, item))] = ++FLastStamp;
}

void TBlockManager::ForgetStamped(PBlockHeader block) {
  if (FStamps.empty()) return;
  FStamps.erase(block->Raw);
  if (block == FLastStamped) {
    FLastStamped = nullptr;
    FLastStamps = nullptr;
  }
}

void TBlockManager::UnlinkFree(PItemHeader item) {
  PItemHeader prev = item->GetPrev();
  PItemHeader next = item->GetNext();
  if (prev) {
    prev->SetNext(next);
  } else {
    FirstFree = next;
  }
  if (next) next->SetPrev(prev);
}
