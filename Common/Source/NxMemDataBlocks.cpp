// The block manager of the record store.
//
// A listed block is the 20-byte header, the items, then one 64-bit stamp per item slot; a
// stand-alone block has no stamps, so its allocation is exactly header and items. Only blocks
// that bookmarks took stamps from are kept in the ordered set that answers IsItemHandedOut, so
// filling and releasing blocks costs no set operations.
#include <cstdint>
#include <cstring>

#include "NxMemData.h"
#include "NxMemUtils.h"
#include "PlExceptions.h"

namespace {

constexpr NativeInt kStampSize = sizeof(UInt64);

std::uintptr_t AddressValue(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

}  // namespace

TBlockManager::TBlockManager() = default;

TBlockManager::~TBlockManager() { FreeAllBlocks(); }

void TBlockManager::AllocBlock(PBlockHeader& block, Word itemCount, bool standAlone) {
  const NativeInt itemBytes = itemCount * ItemStride();
  const NativeInt stampBytes = standAlone ? 0 : itemCount * kStampSize;
  auto* b = static_cast<PBlockHeader>(Marshal::AllocHGlobal(BlockHeaderSize + itemBytes + stampBytes));
  std::memset(b->Raw + BlockHeaderSize + itemBytes, 0, static_cast<std::size_t>(stampBytes));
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
  const NativeInt itemBytes = itemCount * ItemStride();
  const NativeInt stampBytes = listed ? itemCount * kStampSize : 0;
  auto* b = static_cast<PBlockHeader>(Marshal::AllocHGlobal(BlockHeaderSize + itemBytes + stampBytes));
  std::memset(b->Raw + BlockHeaderSize + itemBytes, 0, static_cast<std::size_t>(stampBytes));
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
    ForgetStamped(old);
  }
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
    ForgetStamped(block);
  }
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
  Marshal::WriteUInt64(StampAddress(block, head), ++FLastStamp);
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
  FStamped.clear();
  FLastStamped = nullptr;
}

void TBlockManager::NoteStamped(PBlockHeader block) {
  Byte* key = block->Raw;
  // Records are mostly read block after block in the order of their addresses, either way, so
  // the neighbours of the last block recorded are tried before the set is searched.
  if (!FLastStamped) {
    FLastStampedAt = FStamped.insert(key).first;
  } else if (auto next = std::next(FLastStampedAt); next != FStamped.end() && *next == key) {
    FLastStampedAt = next;
  } else if (FLastStampedAt != FStamped.begin() && *std::prev(FLastStampedAt) == key) {
    --FLastStampedAt;
  } else {
    FLastStampedAt = FStamped.insert(next, key);
  }
  FLastStamped = block;
}

bool TBlockManager::IsItemHandedOut(PItemHeader item, UInt64 stamp) {
  auto it = FStamped.upper_bound(item->Raw);
  if (it == FStamped.begin()) return false;
  auto* block = reinterpret_cast<PBlockHeader>(*--it);
  const std::uintptr_t first = AddressValue(block->FirstItem());
  const std::uintptr_t at = AddressValue(item);
  const auto stride = static_cast<std::uintptr_t>(ItemStride());
  if (at - first >= block->GetItemCount() * stride || (at - first) % stride != 0) return false;
  return item->GetFlag() == TItemHeader::UsedFlag && Marshal::ReadUInt64(StampAddress(block, item)) == stamp;
}

void TBlockManager::SetSlotStride() {
  // stride = odd * 2^shift; an exact multiple of it shifted right by `shift` and multiplied by
  // the odd factor's inverse modulo 2^64 is the quotient. Newton's iteration doubles the correct
  // low bits of the inverse each step (3 bits to start, 96 after five).
  const NativeInt stride = ItemStride();
  FSlotShift = __builtin_ctzll(static_cast<UInt64>(stride));
  const UInt64 odd = static_cast<UInt64>(stride) >> FSlotShift;
  UInt64 inverse = odd;
  for (Integer i = 0; i < 5; ++i) inverse *= 2 - odd * inverse;
  FSlotInverse = inverse;
  FSlotStride = stride;
}

void TBlockManager::ForgetStamped(PBlockHeader block) {
  if (FStamped.empty()) return;
  if (block == FLastStamped) FLastStamped = nullptr;
  FStamped.erase(block->Raw);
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
