// The block manager of the record store.
//
// A block's allocation is exactly its header and items. The blocks that bookmarks took stamps
// from keep their slots' stamps in the ordered map that answers IsItemHandedOut; while it is
// empty, filling and releasing blocks costs no map operations. Every operation that ends or
// changes a hand-out (a free, a release or reallocation of a block, unlinking its free slots
// for a refill, a refill's new stamp) first has the stamp holders take their stamps.
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>

#include "NxMemData.h"
#include "NxMemUtils.h"
#include "PlExceptions.h"

namespace {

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
    FFreshBlock = b;
  }
  block = b;
}

void TBlockManager::ReAllocBlock(PBlockHeader& block, Word itemCount) {
  TakeHeldStamps();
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
  if (old == FFreshBlock) FFreshBlock = nullptr;
  Marshal::FreeHGlobal(old);
  block = b;
}

void TBlockManager::FreeBlock(PBlockHeader block, bool standAlone) {
  TakeHeldStamps();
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
  if (block == FFreshBlock) FFreshBlock = nullptr;
  Marshal::FreeHGlobal(block);
}

void TBlockManager::AddFreeBlock() {
  PBlockHeader block;
  AllocBlock(block, DefaultItemCount, false);
  // Its slots are handed out one by one (AllocItem), never filled by an engine.
  FFreshBlock = nullptr;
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
  if (block == FFreshBlock) FFreshBlock = nullptr;
  block->SetUsedItems(static_cast<Word>(block->GetUsedItems() + 1));
  // A free slot's last hand-out ended at its free, which had the holders take their stamps.
  if (!FStamps.empty()) Restamp(head);
  item = head;
}

void TBlockManager::FreeItem(PItemHeader item) {
  PL_ASSERT(item->GetFlag() == TItemHeader::UsedFlag);
  TakeHeldStamps();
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

void TBlockManager::CopyRecord(PItemHeader source, PItemHeader dest) {
  ++FRecordWrites;
  CopyBuffer(source->Record(), dest->Record(), RecordSize);
}

void TBlockManager::UnlinkFreeItems(PBlockHeader block) {
  TakeHeldStamps();
  // A refill hands out slots again.
  if (block == FFreshBlock) FFreshBlock = nullptr;
  Byte* slot = block->FirstItem()->Raw;
  const NativeInt stride = ItemStride();
  for (Word i = 0, count = block->GetItemCount(); i < count; ++i, slot += stride) {
    auto* item = reinterpret_cast<PItemHeader>(slot);
    if (item->GetFlag() == TItemHeader::FreeFlag) UnlinkFree(item);
  }
}

void TBlockManager::FreeAllBlocks() {
  TakeHeldStamps();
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
  FFreshBlock = nullptr;
  FStamps.clear();
  ClearLastStamped();
}

UInt64 TBlockManager::StampOfNewBlock(PItemHeader item) {
  PBlockHeader block = item->GetBlock();
  // A walk goes on to the next block, which the allocator most often puts just above the last
  // stamped one or (blocks mapped on their own) just below it: a block between the last stamped
  // one and its neighbour has no entry yet and needs no search.
  const auto next = FLastStamped ? std::next(FLastStampedAt) : FStamps.end();
  const std::less<Byte*> before;
  const bool afterLast = FLastStamped && before(FLastStamped->Raw, block->Raw) &&
                         (next == FStamps.end() || before(block->Raw, next->first));
  const bool beforeLast = FLastStamped && !afterLast && before(block->Raw, FLastStamped->Raw) &&
                          (FLastStampedAt == FStamps.begin() || before(std::prev(FLastStampedAt)->first, block->Raw));
  if (afterLast || beforeLast || !StampsOf(block)) {
    const auto hint = beforeLast ? FLastStampedAt : next;
    if (block == FLastUnstamped) FLastUnstamped = nullptr;
    auto entry = FStamps.emplace_hint(hint, block->Raw, std::vector<UInt64>(block->GetItemCount()));
    for (UInt64& stamp : entry->second) stamp = ++FLastStamp;
    SelectStamped(entry);
  }
  return FLastStamps[LastStampedSlot(item)];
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

UInt64* TBlockManager::StampsOf(PBlockHeader block) {
  if (block == FLastStamped) return FLastStamps;
  // An engine filling a new block restamps each of its items: the block found without stamps
  // stays known as such until it gets them (only StampOfNewBlock adds an entry).
  if (block == FLastUnstamped) return nullptr;
  // A walk goes on to a neighbour of the last block: those are tried before a search.
  auto entry = FStamps.end();
  if (FLastStamped) {
    if (auto next = std::next(FLastStampedAt); next != FStamps.end() && next->first == block->Raw) {
      entry = next;
    } else if (FLastStampedAt != FStamps.begin() && std::prev(FLastStampedAt)->first == block->Raw) {
      entry = std::prev(FLastStampedAt);
    }
  }
  if (entry == FStamps.end()) entry = FStamps.find(block->Raw);
  if (entry == FStamps.end()) {
    FLastUnstamped = block;
    return nullptr;
  }
  SelectStamped(entry);
  return FLastStamps;
}

void TBlockManager::SelectStamped(TStampMap::iterator entry) {
  FLastStampedAt = entry;
  FLastStamped = reinterpret_cast<PBlockHeader>(entry->first);
  FLastStampedItems = FLastStamped->FirstItem();
  FLastStamps = entry->second.data();
  auto stride = static_cast<std::uintptr_t>(ItemStride());
  FLastStampedSpan = FLastStamped->GetItemCount() * stride;
  FStrideShift = std::countr_zero(stride);
  stride >>= FStrideShift;
  // Newton's steps double the correct low bits of the inverse of an odd number, from 3.
  std::uintptr_t inverse = stride;
  for (Integer i = 0; i < 5; ++i) inverse *= 2 - stride * inverse;
  FStrideInverse = inverse;
}

void TBlockManager::ClearLastStamped() {
  FLastStamped = nullptr;
  FLastStampedItems = nullptr;
  FLastStamps = nullptr;
  FLastStampedSpan = 0;
}

void TBlockManager::ForgetStamped(PBlockHeader block) {
  if (FStamps.empty()) return;
  if (block == FLastStamped) ClearLastStamped();
  FStamps.erase(block->Raw);
}

void TBlockManager::AddHolder(TStampHolder& holder) {
  if (holder.Manager) holder.Manager->ReleaseHolder(holder);
  FHolders.push_back(&holder);
  holder.Manager = this;
}

void TBlockManager::ReleaseHolder(TStampHolder& holder) {
  std::erase(FHolders, &holder);
  holder.Manager = nullptr;
}

void TBlockManager::CallHolders() {
  // A holder leaves the list once it took its stamps (it registers again with its next read):
  // a failure leaves it and the others registered.
  while (!FHolders.empty()) {
    TStampHolder* holder = FHolders.back();
    holder->TakeStamps();
    FHolders.pop_back();
    holder->Manager = nullptr;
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
