#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "NxMemData.h"
#include "PlExceptions.h"

namespace {

template <class T> T RawAt(const Byte* raw, Integer ofs) {
  T value;
  std::memcpy(&value, raw + ofs, sizeof value);
  return value;
}

Integer FreeListLength(const TBlockManager& manager) {
  Integer n = 0;
  for (PItemHeader item = manager.FirstFree; item; item = item->GetNext()) ++n;
  return n;
}

std::vector<PBlockHeader> BlockList(const TBlockManager& manager) {
  std::vector<PBlockHeader> blocks;
  for (PBlockHeader block = manager.FirstBlock; block; block = block->GetNext()) blocks.push_back(block);
  return blocks;
}

TEST(NxMemDataBlocks, HeadersHaveTheDocumentedLayout) {
  static_assert(sizeof(TBlockHeader) == 20 && alignof(TBlockHeader) == 1);
  static_assert(sizeof(TItemHeader) == 44 && alignof(TItemHeader) == 1);
  // Headers at odd addresses, as engines may meet them in a buffer.
  alignas(8) Byte buffer[1 + 44];
  auto* block = reinterpret_cast<PBlockHeader>(buffer + 1);
  auto* next = reinterpret_cast<PBlockHeader>(0x1122334455667788);
  auto* prev = reinterpret_cast<PBlockHeader>(0x0102030405060708);
  block->SetItemCount(0xA1B2);
  block->SetUsedItems(0xC3D4);
  block->SetPrev(prev);
  block->SetNext(next);
  EXPECT_EQ(RawAt<Word>(block->Raw, 0), 0xA1B2);
  EXPECT_EQ(RawAt<Word>(block->Raw, 2), 0xC3D4);
  EXPECT_EQ(RawAt<Pointer>(block->Raw, 4), prev);
  EXPECT_EQ(RawAt<Pointer>(block->Raw, 12), next);

  auto* item = reinterpret_cast<PItemHeader>(buffer + 1);
  auto* other = reinterpret_cast<PItemHeader>(0x55AA55AA55AA55AA);
  item->SetBlock(block);
  item->SetPrev(other);
  item->SetNext(nullptr);
  item->SetRollback(item);
  item->SetStatus(isDeleted);
  item->SetUpdateResult(urSuspended);
  item->SetOrder(-123456);
  item->SetSavedOrder(987654);
  item->SetFlag(TItemHeader::UsedFlag);
  item->SetFilterResult(fsOmitted);
  EXPECT_EQ(RawAt<Pointer>(item->Raw, 0), block);
  EXPECT_EQ(RawAt<Pointer>(item->Raw, 8), other);
  EXPECT_EQ(RawAt<Pointer>(item->Raw, 16), nullptr);
  EXPECT_EQ(RawAt<Pointer>(item->Raw, 24), item);
  EXPECT_EQ(item->Raw[32], 3);
  EXPECT_EQ(item->Raw[33], 6);
  EXPECT_EQ(RawAt<Integer>(item->Raw, 34), -123456);
  EXPECT_EQ(RawAt<Integer>(item->Raw, 38), 987654);
  EXPECT_EQ(item->Raw[42], 0xEE);
  EXPECT_EQ(item->Raw[43], 2);
  EXPECT_EQ(item->Record(), item->Raw + 44);
}

TEST(NxMemDataBlocks, ListedAndStandAloneBlocks) {
  TBlockManager manager;
  manager.RecordSize = 16;
  PBlockHeader a, b, c, alone;
  manager.AllocBlock(a, 3);
  manager.AllocBlock(b, 3);
  manager.AllocBlock(c, 3);
  manager.AllocBlock(alone, 4, true);
  EXPECT_EQ(BlockList(manager), (std::vector<PBlockHeader>{c, b, a}));
  EXPECT_EQ(c->GetPrev(), nullptr);
  EXPECT_EQ(a->GetPrev(), b);
  EXPECT_EQ(alone->GetPrev(), nullptr);
  EXPECT_EQ(alone->GetNext(), nullptr);
  EXPECT_EQ(alone->GetItemCount(), 4);
  EXPECT_EQ(alone->GetUsedItems(), 0);

  // The head block reallocated: the list stays whole and starts at the new block.
  PBlockHeader head = c;
  manager.ReAllocBlock(head, 10);
  EXPECT_EQ(BlockList(manager), (std::vector<PBlockHeader>{head, b, a}));
  EXPECT_EQ(head->GetItemCount(), 10);
  EXPECT_EQ(b->GetPrev(), head);
  // A middle block: its neighbours point at the new one.
  PBlockHeader middle = b;
  manager.ReAllocBlock(middle, 2);
  EXPECT_EQ(BlockList(manager), (std::vector<PBlockHeader>{head, middle, a}));
  EXPECT_EQ(a->GetPrev(), middle);
  // A stand-alone block grows for a refill, its items' bytes not kept.
  std::memset(manager.GetRecordPtr(alone->FirstItem()), 0x5A, 16);
  manager.ReAllocBlock(alone, 50);
  EXPECT_EQ(alone->GetItemCount(), 50);
  EXPECT_EQ(alone->GetNext(), nullptr);
  EXPECT_EQ(BlockList(manager).size(), 3u);

  manager.FreeBlock(middle);
  EXPECT_EQ(BlockList(manager), (std::vector<PBlockHeader>{head, a}));
  EXPECT_EQ(a->GetPrev(), head);
  manager.FreeBlock(head);
  EXPECT_EQ(BlockList(manager), (std::vector<PBlockHeader>{a}));
  EXPECT_EQ(a->GetPrev(), nullptr);
  manager.FreeBlock(alone, true);
  // `a` goes with the manager.
}

TEST(NxMemDataBlocks, ItemsComeFromBlocksOfTwentyFive) {
  TBlockManager manager;
  manager.RecordSize = 8;
  EXPECT_EQ(manager.DefaultItemCount, 25);
  std::vector<PItemHeader> items(26);
  manager.AllocItem(items[0]);
  PBlockHeader first = manager.FirstBlock;
  // The last slot of the block is handed out first, then the one before it.
  const NativeInt stride = TBlockManager::ItemHeaderSize + manager.RecordSize;
  EXPECT_EQ(items[0]->Raw, first->FirstItem()->Raw + 24 * stride);
  EXPECT_EQ(items[0]->GetFlag(), TItemHeader::UsedFlag);
  EXPECT_EQ(items[0]->GetBlock(), first);
  EXPECT_EQ(first->GetUsedItems(), 1);
  EXPECT_EQ(FreeListLength(manager), 24);
  for (Integer i = 1; i < 25; ++i) manager.AllocItem(items[i]);
  EXPECT_EQ(items[1]->Raw, items[0]->Raw - stride);
  EXPECT_EQ(first->GetUsedItems(), 25);
  EXPECT_EQ(manager.FirstFree, nullptr);

  // The 26th item adds a second block at the head of the list.
  manager.AllocItem(items[25]);
  ASSERT_EQ(BlockList(manager).size(), 2u);
  PBlockHeader second = manager.FirstBlock;
  EXPECT_NE(second, first);
  EXPECT_EQ(second->GetNext(), first);
  EXPECT_EQ(items[25]->GetBlock(), second);
  EXPECT_EQ(FreeListLength(manager), 24);

  // Freeing the first block's items: the free list grows until the last one releases the block
  // and takes its free slots out of the list.
  for (Integer i = 0; i < 24; ++i) manager.FreeItem(items[i]);
  EXPECT_EQ(first->GetUsedItems(), 1);
  EXPECT_EQ(FreeListLength(manager), 48);
  EXPECT_EQ(manager.FirstFree, items[23]);
  manager.FreeItem(items[24]);
  EXPECT_EQ(BlockList(manager), (std::vector<PBlockHeader>{second}));
  EXPECT_EQ(second->GetPrev(), nullptr);
  EXPECT_EQ(FreeListLength(manager), 24);
  for (PItemHeader item = manager.FirstFree; item; item = item->GetNext()) EXPECT_EQ(item->GetBlock(), second);

  // A freed slot is the next one handed out.
  PItemHeader again;
  manager.FreeItem(items[25]);
  EXPECT_EQ(BlockList(manager).size(), 0u);
  manager.AllocItem(again);
  EXPECT_EQ(again->GetFlag(), TItemHeader::UsedFlag);
}

TEST(NxMemDataBlocks, RecordsAreCopiedWholeAfterTheHeader) {
  TBlockManager manager;
  manager.RecordSize = 12;
  PItemHeader a, b;
  manager.AllocItem(a);
  manager.AllocItem(b);
  const Byte record[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  manager.PutRecord(a, record);
  EXPECT_EQ(manager.GetRecordPtr(a), a->Raw + 44);
  EXPECT_EQ(std::memcmp(a->Record(), record, 12), 0);
  manager.CopyRecord(a, b);
  Byte out[12] = {};
  manager.GetRecord(b, out);
  EXPECT_EQ(std::memcmp(out, record, 12), 0);
}

TEST(NxMemDataBlocks, BrokenMarksFailAssertions) {
  TBlockManager manager;
  manager.RecordSize = 4;
  PItemHeader item, other;
  manager.AllocItem(item);
  manager.AllocItem(other);
  manager.FreeItem(item);
  EXPECT_THROW(manager.FreeItem(item), EAssertionFailed);
  // A corrupted free slot at the head of the free list is refused.
  manager.FirstFree->SetFlag(0);
  EXPECT_THROW(manager.AllocItem(item), EAssertionFailed);
  manager.FirstFree->SetFlag(TItemHeader::FreeFlag);
  // A slot of a block being released that is not marked free.
  PItemHeader third;
  manager.AllocItem(third);
  manager.FreeItem(third);
  manager.FirstFree->SetFlag(TItemHeader::UsedFlag);
  EXPECT_THROW(manager.FreeItem(other), EAssertionFailed);
  manager.FirstFree->SetFlag(TItemHeader::FreeFlag);
}

// Bookmarks keep an item and its stamp; the manager tells whether that hand-out still exists
// without reading memory of released blocks.
TEST(NxMemDataBlocks, StaleBookmarksAreRecognised) {
  TBlockManager manager;
  manager.RecordSize = 20;
  std::vector<PItemHeader> items(25);
  for (auto& item : items) manager.AllocItem(item);
  std::set<UInt64> stamps;
  for (auto* item : items) {
    EXPECT_TRUE(manager.IsItemHandedOut(item, manager.GetItemStamp(item)));
    stamps.insert(manager.GetItemStamp(item));
  }
  EXPECT_EQ(stamps.size(), 25u);

  // A slot freed and handed out again for another record.
  PItemHeader kept = items[3];
  const UInt64 keptStamp = manager.GetItemStamp(kept);
  manager.FreeItem(kept);
  EXPECT_FALSE(manager.IsItemHandedOut(kept, keptStamp));
  PItemHeader reused;
  manager.AllocItem(reused);
  ASSERT_EQ(reused, kept);
  EXPECT_FALSE(manager.IsItemHandedOut(kept, keptStamp));
  EXPECT_TRUE(manager.IsItemHandedOut(reused, manager.GetItemStamp(reused)));
  items[3] = reused;

  // Addresses that are no item slot of a listed block.
  PBlockHeader block = manager.FirstBlock;
  const UInt64 stamp0 = manager.GetItemStamp(items[0]);
  EXPECT_FALSE(manager.IsItemHandedOut(reinterpret_cast<PItemHeader>(items[0]->Raw + 1), stamp0));
  EXPECT_FALSE(manager.IsItemHandedOut(reinterpret_cast<PItemHeader>(block->Raw), stamp0));
  PBlockHeader alone;
  manager.AllocBlock(alone, 2, true);
  EXPECT_FALSE(manager.IsItemHandedOut(alone->FirstItem(), 0));
  manager.FreeBlock(alone, true);

  // The whole block released: its bookmarks answer false (the sanitizer build checks that no
  // freed memory is read), also once a new block may take its place.
  std::vector<std::pair<PItemHeader, UInt64>> bookmarks;
  for (auto* item : items) bookmarks.emplace_back(item, manager.GetItemStamp(item));
  for (auto* item : items) manager.FreeItem(item);
  EXPECT_EQ(manager.FirstBlock, nullptr);
  for (auto [item, stamp] : bookmarks) EXPECT_FALSE(manager.IsItemHandedOut(item, stamp));
  for (Integer i = 0; i < 25; ++i) manager.AllocItem(items[i]);
  for (auto* item : items) EXPECT_TRUE(manager.IsItemHandedOut(item, manager.GetItemStamp(item)));
  for (auto [item, stamp] : bookmarks) EXPECT_FALSE(manager.IsItemHandedOut(item, stamp));
  manager.FreeAllBlocks();
  EXPECT_EQ(manager.FirstFree, nullptr);
  for (auto* item : items) EXPECT_FALSE(manager.IsItemHandedOut(item, 1));
}

// The stamps of many blocks, asked in any order and for strides of every parity, stay those of
// their slots: each item keeps its own, and only a slot handed out again gets a new one.
TEST(NxMemDataBlocks, StampsFollowTheirSlotsAcrossBlocks) {
  for (Integer recordSize : {20, 21, 26, 84}) {
    SCOPED_TRACE(recordSize);
    TBlockManager manager;
    manager.RecordSize = recordSize;
    std::vector<PItemHeader> items(100);
    for (auto& item : items) manager.AllocItem(item);
    std::map<PItemHeader, UInt64> first;
    for (auto* item : items) first[item] = manager.GetItemStamp(item);
    std::set<UInt64> distinct;
    for (auto& [item, stamp] : first) distinct.insert(stamp);
    EXPECT_EQ(distinct.size(), items.size());
    // Backwards and hopping from block to block.
    for (auto it = items.rbegin(); it != items.rend(); ++it) EXPECT_EQ(manager.GetItemStamp(*it), first[*it]);
    for (std::size_t i = 0; i < items.size(); ++i) {
      PItemHeader item = items[(i * 37) % items.size()];
      EXPECT_EQ(manager.GetItemStamp(item), first[item]);
      EXPECT_TRUE(manager.IsItemHandedOut(item, first[item]));
    }
    PItemHeader again = items[60];
    manager.FreeItem(again);
    manager.AllocItem(again);
    ASSERT_EQ(again, items[60]);
    EXPECT_NE(manager.GetItemStamp(again), first[again]);
    for (auto* item : items) {
      if (item == again) continue;
      EXPECT_EQ(manager.GetItemStamp(item), first[item]);
    }
  }
}

// A holder of bookmarks without stamps is called before any hand-out ends or changes, while
// its item still holds the hand-out it read, and only then; afterwards it is registered no more.
TEST(NxMemDataBlocks, StampHoldersTakeTheirStampsBeforeAHandOutChanges) {
  struct TCase {
    const char* Change;
    std::function<void(TBlockManager&, PItemHeader)> Apply;
  };
  const std::vector<TCase> cases{
      {"a free of another item", [](TBlockManager& m, PItemHeader item) { m.FreeItem(item->GetNext()); }},
      {"a free of the item", [](TBlockManager& m, PItemHeader item) { m.FreeItem(item); }},
      {"a release of its block", [](TBlockManager& m, PItemHeader item) { m.FreeBlock(item->GetBlock()); }},
      {"a reallocation of its block",
       [](TBlockManager& m, PItemHeader item) {
         PBlockHeader block = item->GetBlock();
         m.ReAllocBlock(block, 30);
       }},
      {"its block's free slots unlinked for a refill",
       [](TBlockManager& m, PItemHeader item) { m.UnlinkFreeItems(item->GetBlock()); }},
      {"a refill's new stamp", [](TBlockManager& m, PItemHeader item) { m.StampItem(item); }},
      {"a release of every block", [](TBlockManager& m, PItemHeader) { m.FreeAllBlocks(); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Change);
    TBlockManager manager;
    manager.RecordSize = 20;
    std::vector<PItemHeader> items(30);
    for (auto& item : items) manager.AllocItem(item);
    // Linked as a record list would be, so that a case can name a neighbour.
    for (std::size_t i = 0; i + 1 < items.size(); ++i) items[i]->SetNext(items[i + 1]);
    PItemHeader read = items[3];
    Integer calls = 0;
    bool stillHandedOut = false;
    TStampHolder holder;
    auto take = [&] {
      ++calls;
      stillHandedOut = manager.IsItemHandedOut(read, manager.GetItemStamp(read));
    };
    holder.TakeStamps = TDelegate<void()>::Bind(&take, &decltype(take)::operator());
    manager.HoldStamps(holder);
    manager.HoldStamps(holder);
    EXPECT_EQ(holder.Manager, &manager);
    PItemHeader more;
    manager.AllocItem(more);
    EXPECT_EQ(manager.GetItemStamp(read), manager.GetItemStamp(read));
    EXPECT_EQ(calls, 0) << "hand-outs and stamps asked for change no hand-out";
    c.Apply(manager, read);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(stillHandedOut);
    EXPECT_EQ(holder.Manager, nullptr);
  }
  TBlockManager manager;
  manager.RecordSize = 20;
  PItemHeader item;
  manager.AllocItem(item);
  TStampHolder holder;
  Integer calls = 0;
  auto take = [&] { ++calls; };
  holder.TakeStamps = TDelegate<void()>::Bind(&take, &decltype(take)::operator());
  manager.HoldStamps(holder);
  manager.ReleaseHolder(holder);
  EXPECT_EQ(holder.Manager, nullptr);
  manager.FreeItem(item);
  EXPECT_EQ(calls, 0) << "a holder that left is not called";
}

// An engine filling a new block in place (CreateBlockStruct's order: block, mark, stamp) ends
// and changes no hand-out: the holders stay registered and the block takes no stamps until one
// is asked for. A refill, which unlinks the block's free slots first, and a slot of it handed
// out through AllocItem end that: the holders are called again and the slots get new stamps.
TEST(NxMemDataBlocks, AFirstFillLeavesTheHoldersRegistered) {
  TBlockManager manager;
  manager.RecordSize = 20;
  const NativeInt stride = TBlockManager::ItemHeaderSize + manager.RecordSize;
  auto slot = [&](PBlockHeader block, Integer i) {
    return reinterpret_cast<PItemHeader>(block->FirstItem()->Raw + i * stride);
  };
  // The first `used` slots filled, the others pushed on the free list.
  auto fill = [&](PBlockHeader block, Integer used) {
    for (Integer i = 0; i < used; ++i) {
      slot(block, i)->SetBlock(block);
      slot(block, i)->SetFlag(TItemHeader::UsedFlag);
      manager.StampItem(slot(block, i));
    }
    for (Integer i = used; i < block->GetItemCount(); ++i) {
      PItemHeader item = slot(block, i);
      item->SetBlock(block);
      item->SetFlag(TItemHeader::FreeFlag);
      item->SetPrev(nullptr);
      item->SetNext(manager.FirstFree);
      if (manager.FirstFree) manager.FirstFree->SetPrev(item);
      manager.FirstFree = item;
    }
    block->SetUsedItems(Word(used));
  };
  PBlockHeader block;
  manager.AllocBlock(block, 4);
  fill(block, 4);
  // A record of the block read without its stamp.
  PItemHeader read = slot(block, 1);
  Integer calls = 0;
  UInt64 readStamp = 0;
  TStampHolder holder;
  auto take = [&] {
    ++calls;
    readStamp = manager.GetItemStamp(read);
  };
  holder.TakeStamps = TDelegate<void()>::Bind(&take, &decltype(take)::operator());
  manager.HoldStamps(holder);

  // The next fetch's new block: nothing is called, and the stamps asked for afterwards tell
  // the hand-outs of both blocks apart.
  PBlockHeader next;
  manager.AllocBlock(next, 4);
  fill(next, 2);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(holder.Manager, &manager);
  std::set<UInt64> stamps;
  for (Integer i = 0; i < 2; ++i) {
    const UInt64 stamp = manager.GetItemStamp(slot(next, i));
    EXPECT_TRUE(manager.IsItemHandedOut(slot(next, i), stamp));
    stamps.insert(stamp);
  }
  stamps.insert(manager.GetItemStamp(read));
  EXPECT_EQ(stamps.size(), 3u);

  // A refill of the new block: the holder takes its stamp first, which the refill refuses.
  read = slot(next, 0);
  manager.HoldStamps(holder);
  manager.UnlinkFreeItems(next);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(manager.IsItemHandedOut(read, readStamp));
  fill(next, 2);
  EXPECT_FALSE(manager.IsItemHandedOut(read, readStamp));
  EXPECT_TRUE(manager.IsItemHandedOut(read, manager.GetItemStamp(read)));

  // A slot of a new block handed out through AllocItem, then filled in place again.
  PBlockHeader third;
  manager.AllocBlock(third, 4);
  fill(third, 2);
  PItemHeader appended;
  manager.AllocItem(appended);
  ASSERT_EQ(appended->GetBlock(), third);
  const UInt64 appendedStamp = manager.GetItemStamp(appended);
  read = appended;
  manager.HoldStamps(holder);
  manager.StampItem(appended);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(readStamp, appendedStamp);
  EXPECT_FALSE(manager.IsItemHandedOut(appended, appendedStamp));
}

}  // namespace
