// The memory of the record store: record blocks and the string heap, shared objects and object
// types, field descriptors with the internal data type codes, and blobs held in pieces, plain or
// compressed.
//
// Blocks, items, string-heap buffers and blob pieces are raw memory whose headers are packed
// (no padding, 8-byte pointers at unaligned offsets); the database engines fill them directly,
// so their layouts are fixed to the byte. Every header field is read and written through
// memcpy-style accessors (Marshal), never through a typed pointer.
//
// A record store and everything it holds is used by one thread at a time; only the string heap
// can be switched to serialise its allocations.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "NxCLRClasses.h"
#include "NxMemUtils.h"
#include "NxParser.h"
#include "NxTypes.h"
#include "PlDataSet.h"
#include "PlDateUtils.h"
#include "PlDelegate.h"
#include "PlFinally.h"
#include "PlObject.h"
#include "PlSets.h"
#include "PlString.h"
#include "PlVariant.h"

class TCriticalSection;
class TFieldConstraint;
class TFilter;
struct TExpressionNode;
class TStream;

// ---- Internal data type codes ----
// Editions add codes from 100 up.

inline constexpr Word dtUnknown = 0;
inline constexpr Word dtString = 1;
inline constexpr Word dtExtString = 2;
inline constexpr Word dtWideString = 3;
inline constexpr Word dtExtWideString = 4;
inline constexpr Word dtReserved5 = 5;
inline constexpr Word dtReserved6 = 6;
inline constexpr Word dtInt8 = 7;
inline constexpr Word dtInt16 = 8;
inline constexpr Word dtInt32 = 9;
inline constexpr Word dtInt64 = 10;
inline constexpr Word dtUInt8 = 11;
inline constexpr Word dtUInt16 = 12;
inline constexpr Word dtUInt32 = 13;
inline constexpr Word dtUInt64 = 14;
inline constexpr Word dtSingle = 15;
inline constexpr Word dtFloat = 16;
inline constexpr Word dtExtended = 17;
inline constexpr Word dtCurrency = 18;
inline constexpr Word dtBCD = 19;
inline constexpr Word dtFMTBCD = 20;
inline constexpr Word dtDate = 21;
inline constexpr Word dtTime = 22;
inline constexpr Word dtDateTime = 23;
inline constexpr Word dtSQLTimeStamp = 24;
inline constexpr Word dtSQLTimeStampOffset = 25;
inline constexpr Word dtBoolean = 26;
inline constexpr Word dtBytes = 27;
inline constexpr Word dtVarBytes = 28;
inline constexpr Word dtExtBytes = 29;
inline constexpr Word dtExtVarBytes = 30;
inline constexpr Word dtBlob = 31;
inline constexpr Word dtMemo = 32;
inline constexpr Word dtWideMemo = 33;
inline constexpr Word dtVariant = 34;
inline constexpr Word dtObject = 35;
inline constexpr Word dtReference = 36;
inline constexpr Word dtArray = 37;
inline constexpr Word dtTable = 38;
inline constexpr Word dtGuid = 39;
inline constexpr Word dtCursor = 40;

// Why a connection was lost, or what was running when it was: the cause that a failover
// repeats.
enum TConnLostCause : Byte {
  clUnknown, clExecute, clOpen, clRefresh, clApply, clServiceQuery, clTransStart, clConnectionApply, clConnect
};

// Raises the framework's base exception with the message.
[[noreturn]] void DataError(const String& msg);

// ---- Record blocks ----

enum TItemStatus : Byte { isUnmodified, isUpdated, isAppended, isDeleted };
enum TUpdateRecAction : Byte { urFail, urAbort, urSkip, urRetry, urApplied, urNone, urSuspended };
enum TItemFilterState : Byte { fsNotChecked, fsNotOmitted, fsOmitted };

struct TBlockHeader;
struct TItemHeader;
using PBlockHeader = TBlockHeader*;
using PItemHeader = TItemHeader*;

// The 20-byte header at the start of every block, followed by its items.
struct TBlockHeader {
  static constexpr Integer ItemCountOfs = 0, UsedItemsOfs = 2, PrevOfs = 4, NextOfs = 12;

  Word GetItemCount() const { return Marshal::ReadUInt16(Raw, ItemCountOfs); }
  void SetItemCount(Word value) { Marshal::WriteUInt16(Raw, ItemCountOfs, value); }
  Word GetUsedItems() const { return Marshal::ReadUInt16(Raw, UsedItemsOfs); }
  void SetUsedItems(Word value) { Marshal::WriteUInt16(Raw, UsedItemsOfs, value); }
  PBlockHeader GetPrev() const { return static_cast<PBlockHeader>(Marshal::ReadIntPtr(Raw, PrevOfs)); }
  void SetPrev(PBlockHeader value) { Marshal::WriteIntPtr(Raw, PrevOfs, value); }
  PBlockHeader GetNext() const { return static_cast<PBlockHeader>(Marshal::ReadIntPtr(Raw, NextOfs)); }
  void SetNext(PBlockHeader value) { Marshal::WriteIntPtr(Raw, NextOfs, value); }
  // The first item of the block.
  PItemHeader FirstItem() { return reinterpret_cast<PItemHeader>(Raw + sizeof(Raw)); }

  Byte Raw[20];
};

// The 44-byte header of an item, followed by the item's record data.
struct TItemHeader {
  static constexpr Integer BlockOfs = 0, PrevOfs = 8, NextOfs = 16, RollbackOfs = 24, StatusOfs = 32,
                           UpdateResultOfs = 33, OrderOfs = 34, SavedOrderOfs = 38, FlagOfs = 42,
                           FilterResultOfs = 43;
  // Allocation marks of Flag.
  static constexpr Byte FreeFlag = 221, UsedFlag = 238;

  PBlockHeader GetBlock() const { return static_cast<PBlockHeader>(Marshal::ReadIntPtr(Raw, BlockOfs)); }
  void SetBlock(PBlockHeader value) { Marshal::WriteIntPtr(Raw, BlockOfs, value); }
  PItemHeader GetPrev() const { return static_cast<PItemHeader>(Marshal::ReadIntPtr(Raw, PrevOfs)); }
  void SetPrev(PItemHeader value) { Marshal::WriteIntPtr(Raw, PrevOfs, value); }
  PItemHeader GetNext() const { return static_cast<PItemHeader>(Marshal::ReadIntPtr(Raw, NextOfs)); }
  void SetNext(PItemHeader value) { Marshal::WriteIntPtr(Raw, NextOfs, value); }
  PItemHeader GetRollback() const { return static_cast<PItemHeader>(Marshal::ReadIntPtr(Raw, RollbackOfs)); }
  void SetRollback(PItemHeader value) { Marshal::WriteIntPtr(Raw, RollbackOfs, value); }
  TItemStatus GetStatus() const { return static_cast<TItemStatus>(Raw[StatusOfs]); }
  void SetStatus(TItemStatus value) { Raw[StatusOfs] = value; }
  TUpdateRecAction GetUpdateResult() const { return static_cast<TUpdateRecAction>(Raw[UpdateResultOfs]); }
  void SetUpdateResult(TUpdateRecAction value) { Raw[UpdateResultOfs] = value; }
  Integer GetOrder() const { return Marshal::ReadInt32(Raw, OrderOfs); }
  void SetOrder(Integer value) { Marshal::WriteInt32(Raw, OrderOfs, value); }
  Integer GetSavedOrder() const { return Marshal::ReadInt32(Raw, SavedOrderOfs); }
  void SetSavedOrder(Integer value) { Marshal::WriteInt32(Raw, SavedOrderOfs, value); }
  Byte GetFlag() const { return Raw[FlagOfs]; }
  void SetFlag(Byte value) { Raw[FlagOfs] = value; }
  TItemFilterState GetFilterResult() const { return static_cast<TItemFilterState>(Raw[FilterResultOfs]); }
  void SetFilterResult(TItemFilterState value) { Raw[FilterResultOfs] = value; }
  // The record data right after the header.
  Byte* Record() { return Raw + sizeof(Raw); }

  Byte Raw[44];
};

class TBlockManager;

// What holds bookmarks read without their stamps (TData::TRecordStep::StampHolder): such a
// bookmark has its Item and an ItemStamp of 0 until the holder takes the item's stamp. The
// manager it is registered with calls TakeStamps before the hand-out of any slot changes or
// ends, and forgets it then, so a stamp taken while it is registered is the one the read would
// have taken. A holder that goes away first releases itself (TBlockManager::ReleaseHolder).
// The call comes on the thread that changes the hand-out, under the store's one-thread rule.
struct TStampHolder {
  TDelegate<void()> TakeStamps;
  TBlockManager* Manager = nullptr;  // the manager it is registered with
};

// Allocates blocks of items and hands out item slots through a free list. It owns the blocks of
// its list; a stand-alone block belongs to whoever allocated it.
//
// Every item handed out gets a stamp that no other hand-out of this manager shares. Stamps are
// kept only for the blocks that a stamp was asked of (GetItemStamp, when a bookmark is taken):
// such a block gets a stamp for each of its slots then, and every later hand-out of a slot there
// a new one; blocks nobody took a bookmark in carry none, so a fetched row costs no stamp memory.
// A bookmark that keeps the item and its stamp can ask IsItemHandedOut whether it still names
// the same hand-out: the answer comes from the manager's own record of the live blocks that
// stamps were taken from, so neither a released block nor a slot handed out again for another
// record is taken for the old one.
class TBlockManager : public TObject {
  PL_CLASS(TBlockManager, TObject)
public:
  static constexpr Integer BlockHeaderSize = sizeof(TBlockHeader);
  static constexpr Integer ItemHeaderSize = sizeof(TItemHeader);

  TBlockManager();
  ~TBlockManager() override;

  // A block for `itemCount` items, not initialised; unless stand-alone it becomes the head of
  // the block list.
  void AllocBlock(PBlockHeader& block, Word itemCount, bool standAlone = false);
  // A fresh allocation for a new item count in place of `block`; only the header's links are
  // carried over (UsedItems 0, the items' bytes are lost).
  void ReAllocBlock(PBlockHeader& block, Word itemCount);
  // Unlinks a listed block (the free-item list is not touched) and frees it.
  void FreeBlock(PBlockHeader block, bool standAlone = false);
  // A listed block of DefaultItemCount items, all pushed on the free list.
  void AddFreeBlock();
  void AllocItem(PItemHeader& item);
  // The last item in use of a block releases the block.
  void FreeItem(PItemHeader item);
  void PutRecord(PItemHeader item, const void* rec);
  // Inline: every move to a record copies it.
  void GetRecord(PItemHeader item, void* rec) { CopyBuffer(item->Record(), rec, RecordSize); }
  Pointer GetRecordPtr(PItemHeader item) { return item->Record(); }
  void CopyRecord(PItemHeader source, PItemHeader dest);
  // Counts the records written into items through PutRecord and CopyRecord, by every store
  // that shares the manager.
  UInt64 GetRecordWrites() const { return FRecordWrites; }
  void FreeAllBlocks();
  // Gives an item of a listed block that an engine filled in place the stamp of a new hand-out.
  // The first fill of the last block allocated (AllocBlock, listed) ends and changes no
  // hand-out and finds no stamps there, so it costs nothing and a walk that keeps its rows takes
  // no stamps; the block is filled for the first time until a slot of it is handed out through
  // AllocItem or its free slots are unlinked, which a refill does first (UnlinkFreeItems).
  void StampItem(PItemHeader item) {
    if (item->GetBlock() == FFreshBlock) return;
    TakeHeldStamps();
    if (!FStamps.empty()) Restamp(item);
  }
  // StampItem for items 0 .. rows-1 of a block whose items name it: their stamps, in order, at
  // slots 0 .. rows-1 of the block's.
  void StampItems(PBlockHeader block, Integer rows) {
    if (block == FFreshBlock) return;
    TakeHeldStamps();
    if (FStamps.empty()) return;
    UInt64* stamps = block == FLastStamped ? FLastStamps : StampsOf(block);
    if (!stamps) return;
    for (Integer i = 0; i < rows; ++i) stamps[i] = ++FLastStamp;
  }
  // Takes the free items of a block off the free list (before the block is freed or refilled).
  void UnlinkFreeItems(PBlockHeader block);

  // The stamp of a handed-out item of a listed block; its block is recorded for IsItemHandedOut.
  // A walk takes the stamps of one block after another: the last block's stay at hand, found by
  // the item's address alone.
  UInt64 GetItemStamp(PItemHeader item) {
    if (LastStampedOffset(item) < FLastStampedSpan) return FLastStamps[LastStampedSlot(item)];
    return StampOfNewBlock(item);
  }
  // Whether `item` is a slot of a live block that a stamp was taken from, is handed out (Flag
  // 238) and carries `stamp`. Reads no memory outside the manager's live blocks.
  bool IsItemHandedOut(PItemHeader item, UInt64 stamp);
  // Registers the holder of bookmarks without stamps until the next change of a hand-out.
  void HoldStamps(TStampHolder& holder) {
    if (holder.Manager != this) AddHolder(holder);
  }
  // The holder leaves without taking its stamps.
  void ReleaseHolder(TStampHolder& holder);

  Integer RecordSize = 0;
  PItemHeader FirstFree = nullptr;
  PBlockHeader FirstBlock = nullptr;
  Word DefaultItemCount = 25;

private:
  NativeInt ItemStride() const { return ItemHeaderSize + RecordSize; }
  bool IsListed(PBlockHeader block) const { return block == FirstBlock || block->GetPrev(); }
  using TStampMap = std::map<Byte*, std::vector<UInt64>>;
  // The stamps of a block's slots, nullptr while nobody asked for one there; a block found
  // becomes the last stamped one.
  UInt64* StampsOf(PBlockHeader block);
  UInt64 StampOfNewBlock(PItemHeader item);
  // Makes the entry the last stamped block, with the stride's exact divisor for its slots.
  void SelectStamped(TStampMap::iterator entry);
  void ClearLastStamped();
  std::uintptr_t LastStampedOffset(PItemHeader item) const {
    return reinterpret_cast<std::uintptr_t>(item) - reinterpret_cast<std::uintptr_t>(FLastStampedItems);
  }
  // The slot of an item of the last stamped block: its offset there is a multiple of the
  // stride, divided exactly by the odd part's inverse.
  std::size_t LastStampedSlot(PItemHeader item) const {
    return std::size_t((LastStampedOffset(item) >> FStrideShift) * FStrideInverse);
  }
  // A new stamp for the item's slot; inline, a refill takes it for each item (a refilled block is
  // most often the last stamped one).
  void Restamp(PItemHeader item) {
    PBlockHeader block = item->GetBlock();
    UInt64* stamps = block == FLastStamped ? FLastStamps : StampsOf(block);
    if (stamps) stamps[LastStampedSlot(item)] = ++FLastStamp;
  }
  void UnlinkFree(PItemHeader item);
  void ForgetStamped(PBlockHeader block);
  void AddHolder(TStampHolder& holder);
  // Has the registered holders take their stamps: called before a slot's hand-out changes or
  // ends (a free, a block released, reallocated or unlinked for a refill, a refill's stamp).
  void TakeHeldStamps() {
    if (!FHolders.empty()) CallHolders();
  }
  void CallHolders();

  TStampMap FStamps;                   // blocks that stamps were taken from, by address
  TStampMap::iterator FLastStampedAt;  // the entry of FLastStamped
  PBlockHeader FLastStamped = nullptr;
  PItemHeader FLastStampedItems = nullptr;  // its first item
  std::uintptr_t FLastStampedSpan = 0;      // the bytes of its items, 0 without one
  UInt64* FLastStamps = nullptr;
  PBlockHeader FLastUnstamped = nullptr;  // the last block StampsOf found without an entry
  // The last listed block allocated, while an engine filling it hands out its slots for the
  // first time (see StampItem).
  PBlockHeader FFreshBlock = nullptr;
  Integer FStrideShift = 0;
  std::uintptr_t FStrideInverse = 1;
  UInt64 FLastStamp = 0;
  UInt64 FRecordWrites = 0;
  std::vector<TStampHolder*> FHolders;
};

// ---- String heap ----

// Pages of small buffers: 16384 bytes with an 8-byte link to the previous page.
inline constexpr Integer StrHeapPageSize = 16384;
inline constexpr Integer StrHeapPageUsable = 16376;
// Size classes of 8 bytes; classes up to 250 (2000 bytes) are small.
inline constexpr Integer StrHeapSmallClasses = 250;
// The 6 bytes in front of a buffer: 32-bit size, then the 16-bit reference mark.
inline constexpr Integer StrHeapHeaderSize = 6;
inline constexpr Integer StrHeapSizeOfs = -6;
inline constexpr Integer StrHeapMarkOfs = -2;
// Reference marks: 100 free, 101 one reference, each further one adds one. A mark that reaches
// StrHeapPinnedMark stays there: the buffer is no longer counted and is kept until its page goes
// (Clear) or, for a large buffer, for good, rather than being released while still referenced.
inline constexpr Word StrHeapFreeMark = 100;
inline constexpr Word StrHeapPinnedMark = 0xFFFF;
inline constexpr Word StrHeapOneReference = StrHeapFreeMark + 1;

// Variable-length values of records: small buffers from pages with exact free lists per size
// class, large ones from the system allocator.
class TStringHeap : public TObject {
  PL_CLASS(TStringHeap, TObject)
public:
  TStringHeap();
  ~TStringHeap() override;

  // A buffer of at least `size` bytes with one reference; nullptr for a size of 0 or less.
  Pointer NewBuf(Integer size);
  // The bytes and a zero byte; a negative length reads up to the terminating zero. Inline: each
  // fetched text value takes it.
  Pointer AllocStr(const void* str, Integer len) {
    if (!str) return nullptr;
    if (len < 0) len = static_cast<Integer>(std::strlen(static_cast<const char*>(str)));
    auto* buf = static_cast<Byte*>(FThreadSafetyCS ? NewBuf(len + 1) : InternalNewBuf(len + 1));
    if (len > 0) std::memcpy(buf, str, std::size_t(len));  // a new buffer overlaps nothing
    buf[len] = 0;
    return buf;
  }
  // Without trailing blanks and zero bytes; the kept length is written back to `len`.
  Pointer AllocTrimmedStr(const void* str, Integer& len);
  // The UTF-16 forms: lengths in characters, a 2-byte terminator.
  Pointer AllocWideStr(const void* str, Integer len);
  Pointer AllocTrimmedWideStr(const void* str, Integer& len);
  // Releases one reference; the last returns the buffer to its free list (small) or to the
  // system (large). nullptr is ignored. Inline: each move off a record drops one, and each
  // refill of a block the last ones.
  void DisposeBuf(Pointer buf) {
    if (!buf) return;
    if (FThreadSafetyCS) {
      GuardedDisposeBuf(buf);
    } else {
      InternalDisposeBuf(buf);
    }
  }
  // Adds a reference (a pinned mark stays); nullptr is ignored. Inline: each record copy takes it.
  void AddRef(Pointer buf) {
    if (!buf) return;
    const Word mark = Marshal::ReadUInt16(buf, StrHeapMarkOfs);
    PL_ASSERT_MSG(mark > StrHeapFreeMark, "AddRefStr failed");
    if (mark != StrHeapPinnedMark) Marshal::WriteUInt16(buf, StrHeapMarkOfs, static_cast<Word>(mark + 1));
  }
  // The size of a buffer's data area: at least what NewBuf was asked for; 0 for nullptr.
  static Integer BufSize(const void* buf);
  // Frees the pages: small buffers are gone, large ones stay valid until disposed.
  void Clear();
  void SetThreadSafety(bool value);
  static bool UseSmallTabs(Integer sizeClass) { return sizeClass <= StrHeapSmallClasses; }
  static Integer SizeClass(Integer size) { return (size + 7) / 8; }

  bool GetEmpty() const { return FEmpty; }
  bool GetSysGetMem() const { return FSysGetMem; }
  bool GetThreadSafety() const { return FThreadSafety; }

private:
  // A buffer of a free list, the common case, is taken without a call.
  Pointer InternalNewBuf(Integer size) {
    FEmpty = false;
    const Integer sizeClass = SizeClass(size);
    if (UseSmallTabs(sizeClass)) {
      if (Byte* buf = FSmallTab[sizeClass]) {
        FSmallTab[sizeClass] = static_cast<Byte*>(Marshal::ReadIntPtr(buf));
        Marshal::WriteUInt16(buf, StrHeapMarkOfs, StrHeapOneReference);
        return buf;
      }
    }
    return CarveBuf(size, sizeClass);
  }
  // InternalNewBuf of a size whose free list is empty, or of a large one: a new piece of the
  // page (or a new page), or the system's memory.
  Pointer CarveBuf(Integer size, Integer sizeClass);
  void GuardedDisposeBuf(Pointer buf);
  void InternalDisposeBuf(Pointer buf) {
    auto* bytes = static_cast<Byte*>(buf);
    const Word mark = Marshal::ReadUInt16(bytes, StrHeapMarkOfs);
    PL_ASSERT_MSG(mark > StrHeapFreeMark, "DisposeBuf failed");
    if (mark == StrHeapPinnedMark) return;
    if (mark > StrHeapOneReference) {
      Marshal::WriteUInt16(bytes, StrHeapMarkOfs, static_cast<Word>(mark - 1));
      return;
    }
    Marshal::WriteUInt16(bytes, StrHeapMarkOfs, StrHeapFreeMark);
    const Integer sizeClass = SizeClass(Marshal::ReadInt32(bytes, StrHeapSizeOfs));
    PL_ASSERT_MSG(sizeClass != 0, "SmallTab in DisposeBuf failed");
    if (UseSmallTabs(sizeClass)) {
      PushFree(bytes, sizeClass);
    } else {
      Marshal::FreeHGlobal(bytes - StrHeapHeaderSize);
    }
  }
  void InternalClear();
  void NewPage();
  void PushFree(Byte* buf, Integer sizeClass) {
    Marshal::WriteIntPtr(buf, FSmallTab[sizeClass]);
    FSmallTab[sizeClass] = buf;
  }

  Byte* FSmallTab[StrHeapSmallClasses + 1] = {};  // entry 0 unused
  Integer FFree = 0;
  Byte* FRoot = nullptr;
  bool FEmpty = true;
  bool FSysGetMem = false;
  bool FThreadSafety = false;
  TCriticalSection* FThreadSafetyCS = nullptr;
};

// ---- Shared objects ----

// The reference-counted base of values held outside the record: a new object has one
// reference, the last Release destroys it. Counting is atomic.
//
// The unit keeps the set of live shared objects, so that a pointer that comes back as a value
// (FromVariant) is recognised, or refused, without reading the memory it points to.
class TSharedObject : public TObject {
  PL_CLASS(TSharedObject, TObject)
public:
  TSharedObject();
  ~TSharedObject() override;

  // Holders on different threads may add and drop references of one object (a blob that a
  // record and a value on another thread share); the object's content is still used by one
  // thread at a time.
  void AddRef() { FRefCount.fetch_add(1, std::memory_order_relaxed); }
  // Drops one reference; the last destroys the object. Callers test for nil.
  void Free();
  void Release() { Free(); }
  Integer GetRefCount() const { return FRefCount.load(std::memory_order_acquire); }
  // Raises "Invalid SharedObject" while the object is being destroyed.
  void CheckValid() const;
  // The handle that record buffers store: the object's own address here.
  Pointer GetGCHandle();
  // A by-reference variant (type 0x4000) of the object; no reference is added.
  Variant ToVariant();
  // The object a variant of ToVariant carries, nil for an empty or null variant or a nil
  // pointer. Any other variant type fails an assertion; a pointer that is no live shared object
  // raises "Invalid SharedObject". No reference is added.
  static TSharedObject* FromVariant(const Variant& value);
  static bool IsLive(const void* obj);

  virtual void Disconnect() {}

private:
  std::atomic<Integer> FRefCount{1};
  Pointer FGCHandle = nullptr;
};

// The value object of dtVariant fields.
class TVariantObject : public TSharedObject {
  PL_CLASS(TVariantObject, TSharedObject)
public:
  const Variant& GetValue() const { return FValue; }
  void SetValue(const Variant& value) { FValue = value; }

private:
  Variant FValue;
};

class TObjectType;

// One attribute of a structured type; engines fill the fields when they describe a type.
class TAttribute : public TObject {
  PL_CLASS(TAttribute, TObject)
public:
  TAttribute() = default;
  ~TAttribute() override;

  virtual String GetActualName() { return FName; }
  virtual void SetActualName(const String&) {}

  const String& GetName() const { return FName; }
  void SetName(const String& value) { FName = value; }
  Word GetDataType() const { return FDataType; }
  void SetDataType(Word value) { FDataType = value; }
  Word GetSubDataType() const { return FSubDataType; }
  void SetSubDataType(Word value) { FSubDataType = value; }
  Word GetLength() const { return FLength; }
  void SetLength(Word value) { FLength = value; }
  Word GetScale() const { return FScale; }
  void SetScale(Word value) { FScale = value; }
  Integer GetSize() const { return FSize; }
  void SetSize(Integer value) { FSize = value; }
  Integer GetDataSize() const { return FDataSize; }
  void SetDataSize(Integer value) { FDataSize = value; }
  Integer GetOffset() const { return FOffset; }
  void SetOffset(Integer value) { FOffset = value; }
  Integer GetIndicatorOffset() const { return FIndicatorOffset; }
  void SetIndicatorOffset(Integer value) { FIndicatorOffset = value; }
  Word GetAttributeNo() const { return FAttributeNo; }
  void SetAttributeNo(Word value) { FAttributeNo = value; }
  TObjectType* GetObjectType() const { return FObjectType; }
  // Holds one reference of the type.
  void SetObjectType(TObjectType* value);
  TObjectType* GetOwner() const { return FOwner; }
  void SetOwner(TObjectType* value) { FOwner = value; }
  bool GetFixed() const { return FFixed; }
  void SetFixed(bool value) { FFixed = value; }

private:
  String FName;
  Word FDataType = 0;
  Word FSubDataType = 0;
  Word FLength = 0;
  Word FScale = 0;
  Integer FSize = 0;
  Integer FDataSize = 0;
  Integer FOffset = 0;
  Integer FIndicatorOffset = 0;
  Word FAttributeNo = 0;
  TObjectType* FObjectType = nullptr;
  TObjectType* FOwner = nullptr;
  bool FFixed = false;
};

// One step of a resolved attribute path. Destroying any link destroys the whole chain.
class TAttributeChain : public TObject {
  PL_CLASS(TAttributeChain, TObject)
public:
  // Appends itself to `prev` when given; index -1: no element access.
  TAttributeChain(TAttribute* attribute, TAttributeChain* prev, Integer index);
  ~TAttributeChain() override;

  TAttributeChain* First();
  TAttributeChain* Last();
  // The path from this link on: "ADDRESS.CITY", "PHONES[2].NUMBER".
  String GetAsString() const;

  TAttribute* GetAttribute() const { return FAttribute; }
  Integer GetIndex() const { return FIndex; }
  TAttributeChain* GetPrev() const { return FPrev; }
  TAttributeChain* GetNext() const { return FNext; }

private:
  TAttribute* FAttribute;
  Integer FIndex;
  TAttributeChain* FPrev;
  TAttributeChain* FNext = nullptr;
};

// A structured database type (object, reference, array or nested table) and its attributes. An
// array type lists one attribute "ELEMENT" for its elements.
//
// Paths are attribute names separated by "." where "[n]" may follow a name; names match
// case-insensitively and blanks before a step are ignored.
class TObjectType : public TSharedObject {
  PL_CLASS(TObjectType, TSharedObject)
public:
  TObjectType();
  ~TObjectType() override;

  void ClearAttributes() { FAttributes->Clear(); }
  // Takes ownership of the attribute.
  void AddAttribute(TAttribute* attribute) { FAttributes->Add(attribute); }
  TAttribute* GetAttributes(Integer index) const { return static_cast<TAttribute*>(FAttributes->Get(index)); }
  Integer GetAttributeCount() const { return FAttributes->GetCount(); }
  // The attribute of the path's last step, nil when the path does not resolve.
  virtual TAttribute* FindAttribute(const String& name);
  // Raises "Attribute %s not found" where FindAttribute gives nil.
  TAttribute* GetAttribute(const String& name);
  // The first link of a new chain that the caller frees; raises as GetAttribute.
  TAttributeChain* GetAttributeChain(const String& name);

  const String& GetName() const { return FName; }
  void SetName(const String& value) { FName = value; }
  Word GetDataType() const { return FDataType; }
  void SetDataType(Word value) { FDataType = value; }
  Integer GetSize() const { return FSize; }
  void SetSize(Integer value) { FSize = value; }

private:
  // The last link of the resolved chain, or nil (the partial chain freed).
  TAttributeChain* ParseAttribute(const String& name);

  String FName;
  Word FDataType = 0;
  Integer FSize = 0;
  TNxObjectList* FAttributes;
};

// The base of structured values that engines implement.
class TDBObject : public TSharedObject {
  PL_CLASS(TDBObject, TSharedObject)
public:
  TDBObject() = default;
  ~TDBObject() override;

  // Holds one reference of the type.
  virtual void SetObjectType(TObjectType* value);
  virtual bool GetIsNull() = 0;
  // The base reports a blank value: buffer nil, blank and native.
  virtual void GetAttributeValue(const String& name, Pointer& attrBuf, Word& attrLen, bool& isBlank,
                                 bool& nativeBuffer);
  virtual void SetAttributeValue(const String&, Pointer, Word) {}
  virtual bool GetAttrIsNull(const String&) { return true; }

  TObjectType* GetObjectType() const { return FObjectType; }

private:
  TObjectType* FObjectType = nullptr;
};

// ---- Record sets: type questions and field descriptors ----

// The class of a record set kind with its class-level answers about data type codes: a record
// set class (TData or a descendant) has one instance of it, reached as DataClass(), and an
// engine's record set extends the answers in a TDataClass descendant of its own.
class TDataClass {
public:
  explicit TDataClass(const TMetaClass& meta) : FMeta(&meta) {}
  TDataClass(const TDataClass&) = delete;
  TDataClass& operator=(const TDataClass&) = delete;
  virtual ~TDataClass() = default;

  const TMetaClass& GetMeta() const { return *FMeta; }

  // dtBlob, dtMemo, dtWideMemo.
  virtual bool IsBlobDataType(Word dataType) const;
  // None here.
  virtual bool IsObjectDataType(Word dataType) const;
  // Blob or object types.
  virtual bool IsSharedObjectDataType(Word dataType) const;
  // Heap-held strings and byte strings, variants and shared objects: values that are created,
  // copied and freed with their record.
  virtual bool IsComplexDataType(Word dataType) const;
  // Codes whose slot starts with a 16-bit value length.
  virtual bool HasValueLen(Word dataType) const;

private:
  const TMetaClass* FMeta;
};

class TFieldDesc;
class TFieldDescs;
class TDBObject;

// Forms of a date value in a value buffer: milliseconds of the time stamp (64-bit float), the
// date-time itself (64-bit float), milliseconds since midnight (32-bit), the time stamp's day
// number (32-bit). Records hold dates as dfDateTime.
enum TDateFormat : Byte { dfMSecs, dfDateTime, dfTime, dfDate };

// ---- Comparison options and sort columns ----

// How field values compare. coPartialKey: the first value is a prefix key (only as many
// characters or bytes as it has are compared); coPartialCompare: the first value matches when
// it occurs anywhere in the second; coOrdinalCompare: texts by code units instead of the
// locale's collation; coInvertNullOrder: nulls after values instead of before.
enum TCompareOption : Byte { coCaseInsensitive, coPartialKey, coPartialCompare, coOrdinalCompare, coInvertNullOrder };
using TCompareOptions = TSet<TCompareOption, coInvertNullOrder>;

enum TSortType : Byte { stCaseSensitive, stCaseInsensitive, stBinary };
PL_ENUM_INFO(TSortType, stCaseSensitive, stCaseInsensitive, stBinary)

// One column of a local sort order: the field (not owned), the direction and how texts compare.
class TSortColumn : public TObject {
  PL_CLASS(TSortColumn, TObject)
public:
  TFieldDesc* FieldDesc = nullptr;
  bool DescendingOrder = false;
  TSortType SortType = stCaseSensitive;
  bool UseForRangeStart = false;
  bool UseForRangeEnd = false;
};

// Equality tolerances for floating values (off while 0) and date-times (in days).
extern Double DoubleValueDelta;
extern Single SingleValueDelta;
extern Double DateTimeValueDelta;

// ---- Record sets: lifecycle, editing and cached-update types ----

// Item states that the update-status filter lets through.
using TItemTypes = TSet<TItemStatus, isDeleted>;
// The store's kinds of update are the dataset layer's, in the same order (ukUpdate, ukInsert,
// ukDelete): one enumeration serves both, ukUpdate naming ukModify.
using TUpdateRecKind = TUpdateKind;
inline constexpr TUpdateRecKind ukUpdate = ukModify;
using TUpdateRecKinds = TSet<TUpdateRecKind, ukDelete>;

// A position in a record set: the record number (Order, -1 none) and, for the in-memory record
// set, the item and the generation of the record list it was taken under.
struct TRecBookmark {
  Integer RefreshIteration = 0;
  PItemHeader Item = nullptr;
  Integer Order = -1;
  // The hand-out stamp of Item (TBlockManager::GetItemStamp): an item slot that was freed or
  // handed out again is not taken for the bookmarked record.
  UInt64 ItemStamp = 0;
};

class TData;
class TBlob;

using TOnModifyRecord = TDelegate<void()>;
using TOnApplyRecord = TDelegate<void(TUpdateRecKind, TUpdateRecAction&, bool)>;
using TOnFieldsChanged = TDelegate<void()>;
// True lets the record through.
using TFilterFunc = TDelegate<bool(Pointer)>;
using TOnGetCachedFields = TDelegate<void()>;
// Fills a buffer with room for the calculated part from a record.
using TOnGetCachedBuffer = TDelegate<void(Pointer, Pointer)>;

// Items per attribute of an array field at most; names made unique get the separator and a
// number appended ("ID_1").
extern Integer MaxArrayItem;
extern String UniqueFieldIndexSeparator;

// The record set. A record buffer holds the data slots of the data fields in descriptor order
// (a dtWideString slot at an even offset; a slot of a type with a value length starts with the
// 16-bit length), then one null indicator byte per descriptor, padded to an even size; buffers
// the dataset allocates add the calculated fields' slots and indicators after that.
class TData : public TObject {
  PL_CLASS(TData, TObject)
public:
  TData();
  ~TData() override;

  static const TDataClass& DataClass();
  virtual const TDataClass& GetDataClass() const { return DataClass(); }

  // Bytes that one value of the type takes in a record slot, the value length included.
  virtual Integer GetBufferSize(Word dataType, Integer length) const;

  // ---- Layout ----
  virtual void InitRecordSize();
  void InitCalcDataSize();
  virtual Integer GetIndicatorItemSize() const { return 1; }
  // GetIndicatorItemSize as InitRecordSize found it for the layout (asked again before that).
  Integer IndicatorItemSize() const { return FIndicatorItemSize > 0 ? FIndicatorItemSize : GetIndicatorItemSize(); }
  virtual Integer GetIndicatorSize() const;
  // True makes strings read with line feeds expanded to carriage return + line feed.
  virtual bool NeedConvertEOL() const { return false; }
  virtual void SetTrimFixedChar(bool value) { FTrimFixedChar = value; }
  virtual void SetTrimVarChar(bool value) { FTrimVarChar = value; }
  bool GetTrimFixedChar() const { return FTrimFixedChar; }
  bool GetTrimVarChar() const { return FTrimVarChar; }
  bool GetSetEmptyStrToNull() const { return FSetEmptyStrToNull; }
  void SetSetEmptyStrToNull(bool value) { FSetEmptyStrToNull = value; }
  bool GetRequireEmptyStrToNull() const { return FRequireEmptyStrToNull; }
  void SetRequireEmptyStrToNull(bool value) { FRequireEmptyStrToNull = value; }
  bool GetHasComplexFields() const { return FHasComplexFields; }
  void SetHasComplexFields(bool value) { FHasComplexFields = value; }

  TFieldDescs* GetFields() const { return FFields; }
  TStringHeap* GetStringHeap() const { return FStringHeap; }
  Integer GetDataSize() const { return FDataSize; }
  Integer GetRecordSize() const { return FRecordSize; }
  Integer GetCalcDataSize() const { return FCalcDataSize; }
  Integer GetCalcRecordSize() const { return FCalcRecordSize; }

  TFieldDesc* FindField(const String& name) const;
  // Raises "Field %s not found".
  TFieldDesc* FieldByName(const String& name) const;
  bool HasFields(const std::set<Word>& dataTypes) const;
  // Same type (dtBytes: same length) and the first is no blob: values copy byte for byte.
  bool IsEqualDataType(TFieldDesc* field1, TFieldDesc* field2) const;
  // FRecordSize bytes from Marshal.AllocHGlobal.
  void AllocRecBuf(Pointer& recBuf) const;
  void FreeRecBuf(Pointer recBuf) const;
  virtual void InitRecord(Pointer recBuf);

  // ---- Field access ----
  // Inline (after TFieldDesc), so that the overrides reach it without a call.
  virtual bool GetNull(TFieldDesc* field, Pointer recBuf);
  virtual void SetNull(TFieldDesc* field, Pointer recBuf, bool value);
  virtual bool GetChanged(TFieldDesc*, Pointer) { return false; }
  virtual void SetChanged(TFieldDesc*, Pointer, bool) {}
  // The value in external form; a null blob or object field still delivers its reference.
  virtual void GetField(TFieldDesc* field, Pointer recBuf, Pointer dest, Word& destLen, bool needConvert,
                        bool& isBlank);
  virtual void GetFieldData(TFieldDesc* field, Pointer data, Word& dataLen, Pointer dest, bool needConvert);
  // Whether GetField of the descriptor is a plain copy of its slot, which ReadPlainField makes
  // without the virtual steps: the store reads plainly (ReadsPlainly) and the descriptor is a
  // top-level data column of a 16-, 32- or 64-bit integer, float, currency or boolean type.
  bool IsPlainRead(TFieldDesc* field) const;
  // The descriptor of field number `fieldNo` (from 1) when the store reads it plainly as `kind`
  // and the layout's indicator width is known; nil otherwise.
  TFieldDesc* PlainDesc(Integer fieldNo, Byte kind) const;
  // GetField of a plain read: false when null, else true with the value in dest (when given).
  bool ReadPlainField(TFieldDesc* field, Pointer recBuf, Pointer dest) const;
  // Whether GetField of the descriptor copies its text alone: the store reads plainly and the
  // descriptor is a top-level dtString or dtExtString data column of a store that converts no
  // line ends.
  bool IsPlainText(TFieldDesc* field) const;
  // GetField of a plain text: false when null, else true with the text in dest (when given),
  // zero-terminated and trimmed as GetField leaves it.
  bool ReadPlainText(TFieldDesc* field, Pointer recBuf, Pointer dest) const;
  // The same text in place, as ReadPlainText would copy it (without its terminator): false when
  // null. The view holds while the record and its string buffer stay.
  bool ViewPlainText(TFieldDesc* field, Pointer recBuf, std::string_view& text) const;
  // Whether GetField of the descriptor is GetDateFromBuf of its slot alone: the store reads
  // plainly and the descriptor is a top-level dtDateTime data column.
  bool IsPlainDateTime(TFieldDesc* field) const;
  // GetField of a plain date-time: false when null, else true with the value in milliseconds in
  // dest (when given), through GetDateFromBuf as GetField gives it.
  bool ReadPlainDateTime(TFieldDesc* field, Pointer recBuf, Pointer dest);
  // The same read with the value as a TDateTime, as the milliseconds convert back: the stored
  // date-time rounded to the millisecond.
  [[gnu::always_inline]] bool ReadPlainDateTimeValue(TFieldDesc* field, Pointer recBuf, Pointer dest) const;
  // Strings, bytes and GUIDs longer than the field are cut to its length, which the slot's
  // length word then holds. No value buffer makes the field null.
  // noRounding keeps a dtFloat value as given instead of rounding it to the field's scale.
  virtual void PutField(TFieldDesc* field, Pointer recBuf, Pointer valuePtr, Word valueLen, bool needConvert,
                        bool noRounding = false);
  virtual void PutFieldData(TFieldDesc* field, Pointer data, Pointer dataLenPtr, Pointer valuePtr, Word valueLen,
                            bool needConvert, bool noRounding = false);
  Pointer GetDataBuf(Pointer recBuf, TFieldDesc* field, Pointer& dataLenPtr) const;
  Pointer GetFieldBuf(Pointer recBuf, TFieldDesc* field, Word& dataLen, bool& isBlank, bool& nativeBuffer);
  // A buffer that nativeBuffer false hands to the caller, who frees it with Marshal.FreeHGlobal.
  Pointer GetMappedFieldBuf(Pointer recBuf, TFieldDesc* field, Word& dataLen, Word& dataType, bool& hasParent,
                            bool& isFixed, bool& isNull, bool& nativeBuffer);
  // The data pointer unchanged; an engine's record set delivers the value converted to the
  // field's mapped type in a new buffer.
  virtual Pointer GetMappedDataBuf(TFieldDesc* field, Pointer data, Word& dataLen, Word& dataType, bool& hasParent,
                                   bool& isFixed, bool& nativeBuffer);
  virtual void GetDateFromBuf(Pointer buf, Pointer date, bool hasParent, TDateFormat format);
  virtual void PutDateToBuf(Pointer buf, Pointer date, bool hasParent, TDateFormat format);

  // ---- Values as variants ----
  // Unsupported codes raise EConvertError "Cannot convert type" (followed by the code when read).
  virtual void GetFieldAsVariant(TFieldDesc* field, Pointer recBuf, Variant& value, bool useRollback = false);
  virtual void GetDataAsVariant(Pointer data, Word dataLen, Word dataType, Word subDataType, bool hasParent,
                                bool isFixed, Variant& value, bool useRollback);
  // Through the mapped buffers; asValue reads the Ext types as their inline forms.
  virtual void GetMappedFieldAsVariant(TFieldDesc* field, Pointer recBuf, Variant& value, bool useRollback = false,
                                       bool asValue = false);
  virtual void GetMappedDataAsVariant(TFieldDesc* field, Pointer data, Word dataLen, Variant& value,
                                      bool useRollback = false, bool asValue = false);
  // A null or empty variant makes the field null. isDatabaseValue keeps floats unrounded.
  virtual void PutFieldAsVariant(TFieldDesc* field, Pointer recBuf, const Variant& value,
                                 bool isDatabaseValue = false);
  virtual void PutDataAsVariant(Pointer data, Pointer dataLenPtr, Word dataType, Word len, Word scale, bool hasParent,
                                const Variant& value, bool isDatabaseValue);

  // ---- Attributes of object fields ----
  virtual void GetChildField(TFieldDesc* field, Pointer recBuf, Pointer& valuePtr, Word& valueLen, bool& isBlank,
                             bool& nativeBuffer);
  virtual bool GetChildFieldIsNull(TFieldDesc* field, Pointer recBuf);
  void PutChildField(TFieldDesc* field, Pointer recBuf, Pointer valuePtr, Word valueLen);
  // The first ancestor without a parent and the path below it ("A[2].X").
  void GetChildFieldInfo(TFieldDesc* field, TFieldDesc*& rootField, String& attrName) const;

  static TSharedObject* InternalGetObject(const void* slot);
  TSharedObject* InternalGetObject(TFieldDesc* field, Pointer recBuf);
  static void InternalSetObject(Pointer slot, TSharedObject* obj);


  // ---- Lifecycle ----
  virtual void InitData();
  virtual void FreeData();
  virtual void CreateDataObjects();
  virtual void FreeDataObjects();
  virtual void Prepare();
  virtual void UnPrepare();
  virtual void Open();
  virtual void Close();
  virtual void Reopen();
  virtual bool IsFullReopen() { return true; }
  virtual bool FieldListDependsOnParams() { return false; }
  // Makes sure a lazily fetched value of the record is present (nil field: all of them).
  virtual void CheckFetched(Pointer, TFieldDesc*) {}
  virtual void AddRef(Pointer) {}
  virtual void ReleaseRef(Pointer, bool, bool) {}
  bool GetActive() const { return FActive; }
  bool GetPrepared() const { return FPrepared; }

  // ---- Field descriptors ----
  virtual void InitFields();
  virtual void ExplicitInitFields() { InitFields(); }
  virtual void ClearFields();
  virtual TFieldDesc* CreateFieldDesc();
  virtual TClassRef<TFieldDesc> GetFieldDescType() const;
  bool CheckHasBlobFields();
  bool CheckHasComplexFields();
  // Adds the descriptors of the attributes of an object, array or nested-table field, depth
  // first; array items are named by GetArrayFieldName.
  void InitObjectFields(TObjectType* objType, TFieldDesc* parent);
  virtual String GetArrayFieldName(TObjectType* objType, Integer itemIndex);
  bool GetAutoInitFields() const { return FAutoInitFields; }
  void SetAutoInitFields(bool value) { FAutoInitFields = value; }
  bool GetSparseArrays() const { return FSparseArrays; }
  void SetSparseArrays(bool value) { FSparseArrays = value; }
  bool GetHasBlobFields() const { return FHasBlobFields; }
  TNxObjectList* GetConstraints() const { return FConstraints; }
  TNxObjectList* GetFieldConstraints() const { return FFieldConstraints; }
  const TOnFieldsChanged& GetOnFieldsChanged() const { return FOnFieldsChanged; }
  void SetOnFieldsChanged(const TOnFieldsChanged& value) { FOnFieldsChanged = value; }
  const TOnGetCachedFields& GetOnGetCachedFields() const { return FOnGetCachedFields; }
  void SetOnGetCachedFields(const TOnGetCachedFields& value) { FOnGetCachedFields = value; }
  const TOnGetCachedBuffer& GetOnGetCachedBuffer() const { return FOnGetCachedBuffer; }
  void SetOnGetCachedBuffer(const TOnGetCachedBuffer& value) { FOnGetCachedBuffer = value; }

  // ---- Complex fields ----
  // Each value is owned by exactly one reference: freeing a slot releases that reference and
  // empties the slot, whether or not other records still share the value.
  virtual void CreateComplexField(Pointer recBuf, TFieldDesc* field);
  // Values held in the string heap go back to it through FreeHeapSlot, also where the records'
  // loops free them without this call.
  virtual void FreeComplexField(Pointer recBuf, TFieldDesc* field);
  virtual void CopyComplexField(Pointer source, Pointer dest, TFieldDesc* field);
  void CreateComplexFields(Pointer recBuf, bool withBlobs);
  void FreeComplexFields(Pointer recBuf, bool withBlobs);
  void CopyComplexFields(Pointer source, Pointer dest, bool withBlobs);
  virtual void AddRefComplexFields(Pointer recBuf, bool createMissing = false);

  // ---- Records, editing and navigation ----
  // The record operations of the storing descendant; TData raises EAbstractError.
  virtual void GetRecord(Pointer recBuf);
  virtual void GetNextRecord(Pointer recBuf);
  virtual void GetPriorRecord(Pointer recBuf);
  // What a dataset keeps of a record it read: its number, update status and bookmark.
  struct TRecordStep {
    Integer RecordNo = 0;
    TItemStatus Status = isUnmodified;
    TRecBookmark Bookmark;
    // Given by the caller: a store with item stamps may leave the bookmark's stamp to this
    // holder, which it registers (see TStampHolder).
    TStampHolder* StampHolder = nullptr;
  };
  // A dataset cursor's step in one call: GetRecord (gmCurrent), GetNextRecord or GetPriorRecord
  // into recBuf, then grBOF or grEOF when the move ran off an end, else grOK with `step` filled
  // from GetRecordNo, GetUpdateStatus and GetBookmark (the stamp left to a given holder).
  virtual TGetResult ReadRecord(Pointer recBuf, TGetMode mode, TRecordStep& step);
  virtual void PutRecord(Pointer recBuf);
  virtual void AppendRecord(Pointer recBuf);
  virtual void InsertRecord(Pointer recBuf);
  virtual void UpdateRecord(Pointer recBuf);
  virtual void DeleteRecord();
  virtual void EditRecord(Pointer recBuf);
  virtual void PostRecord(Pointer recBuf);
  virtual void CancelRecord(Pointer recBuf);
  void AppendBlankRecord();

  virtual bool GetBOF() { return FBOF; }
  virtual bool GetEOF() { return FEOF; }
  virtual Integer GetRecordCount() { return FRecordCount; }
  virtual Integer GetRecordNo() { return -1; }
  virtual void SetRecordNo(Integer) {}
  virtual void SetToBegin();
  virtual void SetToEnd();
  virtual void GetBookmark(TRecBookmark* bookmark);
  virtual void SetToBookmark(TRecBookmark* bookmark);
  virtual bool BookmarkValid(TRecBookmark* bookmark);
  virtual Integer CompareBookmarks(TRecBookmark* bookmark1, TRecBookmark* bookmark2);
  virtual bool NeedGetRecordAfterGotoBookmark() { return false; }
  void StartSearch() { FRecordSearch = true; }
  void EndSearch() { FRecordSearch = false; }

  // ---- Events and cached updates ----
  virtual void InternalAppend(Pointer recBuf);
  virtual void InternalDelete();
  virtual void InternalUpdate(Pointer recBuf);
  virtual void InternalCacheChanged();
  virtual void InternalCacheApplied();
  virtual void InternalCacheCanceled();
  void DoAfterApplyUpdates();
  virtual void ApplyRecord(TUpdateRecKind updateKind, TUpdateRecAction& action, bool lastItem);
  void SetCachedUpdates(bool value);
  bool GetCachedUpdates() const { return FCachedUpdates; }
  bool GetLocalUpdate() const { return FLocalUpdate; }
  void SetLocalUpdate(bool value) { FLocalUpdate = value; }
  bool GetInCacheProcessing() const { return FInCacheProcessing; }
  // The dataset clears the flag while an update-error handler runs.
  void SetInCacheProcessing(bool value) {
    if (value != FInCacheProcessing) ++FCacheProcessingChanges;
    FInCacheProcessing = value;
  }
  // Counts the changes of the flag: while it stands, one application of the cache goes on
  // without an update-error handler having run.
  UInt64 GetCacheProcessingChanges() const { return FCacheProcessingChanges; }
  virtual void SetFilterItemTypes(const TItemTypes& value) { FFilterItemTypes = value; }
  const TItemTypes& GetFilterItemTypes() const { return FFilterItemTypes; }
  virtual bool GetUpdatesPending() { return false; }
  virtual TItemStatus GetUpdateStatus() { return isUnmodified; }
  virtual TUpdateRecAction GetUpdateResult() { return urNone; }
  virtual bool HasUpdatedOrDeletedRecords() { return false; }
  virtual void SetCacheRecBuf(Pointer, Pointer) {}
  virtual void ApplyUpdates(const TUpdateRecKinds&) {}
  virtual void CommitUpdates() {}
  virtual void CancelUpdates() {}
  virtual void RestoreUpdates() {}
  virtual void RevertRecord() {}
  virtual void GetOldRecord(Pointer) {}
  virtual void FilterUpdated() {}

  void SetOnClose(const TOnModifyRecord& value) { FOnClose = value; }
  const TOnModifyRecord& GetOnClose() const { return FOnClose; }
  const TOnModifyRecord& GetOnAppend() const { return FOnAppend; }
  void SetOnAppend(const TOnModifyRecord& value) { FOnAppend = value; }
  void SetOnDelete(const TOnModifyRecord& value) { FOnDelete = value; }
  void SetOnUpdate(const TOnModifyRecord& value) { FOnUpdate = value; }
  void SetOnApplyRecord(const TOnApplyRecord& value) { FOnApplyRecord = value; }
  void SetOnCacheChanged(const TOnModifyRecord& value) { FOnCacheChanged = value; }
  void SetOnCacheApplied(const TOnModifyRecord& value) { FOnCacheApplied = value; }
  void SetOnCacheCanceled(const TOnModifyRecord& value) { FOnCacheCanceled = value; }
  void SetAfterApplyUpdates(const TOnModifyRecord& value) { FAfterApplyUpdates = value; }
  void SetFilterFunc(const TFilterFunc& value) { FFilterFunc = value; }
  const TFilterFunc& GetFilterFunc() const { return FFilterFunc; }
  void SetFilterMDFunc(const TFilterFunc& value) { FFilterMDFunc = value; }
  void SetFilterRangeFunc(const TFilterFunc& value) { FFilterRangeFunc = value; }

  // ---- Blob access ----
  // Positions, counts and sizes count UTF-16 bytes when unicode is set, else 8-bit bytes.
  TBlob* GetBlob(TFieldDesc* field, Pointer recBuf);
  // The slot takes over the caller's reference.
  void SetBlob(TFieldDesc* field, Pointer recBuf, TBlob* blob);
  Cardinal ReadBlob(TFieldDesc* field, Pointer recBuf, Cardinal position, Cardinal count, Pointer dest,
                    bool useRollback = false, bool unicode = false);
  Cardinal ReadBlob(TBlob* blob, Cardinal position, Cardinal count, Pointer dest, bool useRollback = false,
                    bool unicode = false);
  void WriteBlob(TFieldDesc* field, Pointer recBuf, Cardinal position, Cardinal count, const void* source,
                 bool unicode = false);
  void WriteBlob(TBlob* blob, Cardinal position, Cardinal count, const void* source, bool unicode = false);
  Cardinal TruncateBlob(TFieldDesc* field, Pointer recBuf, Cardinal size, bool unicode = false);
  Cardinal TruncateBlob(TBlob* blob, Cardinal size, bool unicode = false);
  Cardinal GetBlobSize(TFieldDesc* field, Pointer recBuf, bool useRollback = false, bool unicode = false);
  Cardinal GetBlobSize(TBlob* blob, bool useRollback = false, bool unicode = false);
  void SetBlobSize(TFieldDesc* field, Pointer recBuf, Cardinal size, bool useRollback = false, bool unicode = false);
  void SetBlobSize(TBlob* blob, Cardinal size, bool useRollback = false, bool unicode = false);

  // ---- Clones ----
  // Becomes a second cursor over the source's data (nil: only closes).
  virtual void BindData(TData* source);
  virtual void UnbindData();
  bool GetCloned() const { return FSourceData != nullptr; }
  TData* GetSourceData() const { return FSourceData; }
  // The destination becomes the owner of this record set's data; this one starts empty.
  void MoveData(TData* dest);
  void AddClonedData(TData* clone);
  void RemoveClonedData(TData* clone);
  void UpdateClonedData();
  void NotifyClonedData();
  void CloseClonedData();
  // Unbinds the clones still bound (closing did not reach them), so none keeps the objects that
  // go with this record set.
  void UnbindClonedData();
  // Nil without clones; otherwise the entered clone lock, which the caller leaves.
  TCriticalSection* AcquireCloneSection();
  Integer GetClonedDataCount() const;
  // ---- Comparison of field values and records ----
  // Results are -1, 0 or 1 (first smaller, equal, greater). Nulls sort before values unless
  // coInvertNullOrder is given. Floating values compare equal within SingleValueDelta or
  // DoubleValueDelta while those are above 0, dates within DateTimeValueDelta. Types that cannot
  // be compared (dtExtended, dtExtBytes, object types, codes 5 and 6) fail an assertion; a text
  // compared with a value that has no text form raises EConvertError "Cannot convert type".

  // Two raw values in record form, the second read as the first's type unless the first is a
  // text (then the second becomes a text by its own type). hasParent goes to GetDateFromBuf;
  // isFixed selects the trim switch (TrimFixedChar, else TrimVarChar).
  virtual Integer InternalCompareFieldValue(Pointer value1, Word valueLen1, Word valueType1, Pointer value2,
                                            Word valueLen2, Word valueType2, bool hasParent, bool isFixed,
                                            const TCompareOptions& options);
  // A value with a field of a record; the field must not be null.
  Integer CompareFieldValue(Pointer valuePtr, Word valueLen, Word valueType, TFieldDesc* field, Pointer recBuf,
                            const TCompareOptions& options, bool mapped);
  // As CompareFieldValue, with the nulls of the value and the field ordered first.
  Integer InternalCompareFields(Pointer valuePtr, Word valueLen, bool valueIsNull, Word valueType, Pointer recBuf,
                                TFieldDesc* field, const TCompareOptions& options, bool mapped);
  // The field of the first record against the same field of the second.
  Integer CompareFields(Pointer recBuf1, Pointer recBuf2, TFieldDesc* field, const TCompareOptions& options,
                        bool mapped);
  // The options of a sort column: stCaseInsensitive gives coCaseInsensitive, stBinary
  // coOrdinalCompare, stCaseSensitive none.
  virtual TCompareOptions GetSortOptions(TSortColumn* sortColumn);

  // Text and byte comparisons under the options (8-bit texts hold UTF-8).
  static Integer InternalAnsiStrComp(const AnsiChar* s1, const AnsiChar* s2, const TCompareOptions& options);
  static Integer InternalAnsiCompareText(const AnsiString& s1, const AnsiString& s2, const TCompareOptions& options);
  static Integer CompareStrValues(const AnsiString& s1, const AnsiString& s2, const TCompareOptions& options);
  static Integer InternalWStrComp(const String& s1, const String& s2, const TCompareOptions& options);
  // Over the first length-of-s1 characters of both.
  static Integer InternalWStrLComp(const String& s1, const String& s2, const TCompareOptions& options);
  static Integer CompareWideStrValues(const String& s1, const String& s2, const TCompareOptions& options);
  static Integer CompareBinValues(const void* value1, Integer len1, const void* value2, Integer len2,
                                  const TCompareOptions& options);

  // ---- Filters and constraints ----
  // See TCondition for the expression language. Filters are lenient by design: unless
  // FilterNoPartialCompare is set, "=" against a text is a pattern match (Name = 'AB%' selects
  // names that begin with AB), and a null value reads as the empty text there, so Name IS NULL
  // also holds for an empty name.

  // Creates the filter on the first call; parses at once while the record set is open, so that
  // a syntax error surfaces here. Ignored on a cloned cursor.
  virtual void SetFilterText(const String& text);
  String GetFilterText() const;
  // The filter's tree, nil without one.
  TExpressionNode* GetFilterExpression() const;
  // Whether records are filtered: cached updates (by update status), a filter callback, a
  // master/detail callback or a filter with a tree.
  bool Filtered() const;
  // Evaluates against FilterRecBuf, which the caller sets; with a field and a value buffer (in
  // the form PutField takes), the buffer stands for that field's value.
  bool Eval(TExpressionNode* node);
  bool Eval(TExpressionNode* node, TFieldDesc* field, Pointer valuePtr, Word valueLen);
  // Raises the constraint's message when the value violates it.
  void CheckConstraint(TFieldDesc* field, Pointer recBuf, Pointer valuePtr, Word valueLen,
                       TFieldConstraint* constraint);
  // The first violated constraint of the list (TConstraint items; nil: none) raises.
  void CheckConstraints(Pointer recBuf, TNxObjectList* constraints);
  bool GetFilterCaseInsensitive() const { return FFilterCaseInsensitive; }
  void SetFilterCaseInsensitive(bool value) { FFilterCaseInsensitive = value; }
  bool GetFilterNoPartialCompare() const { return FFilterNoPartialCompare; }
  void SetFilterNoPartialCompare(bool value) { FFilterNoPartialCompare = value; }
  bool GetFilterUseRollBack() const { return FFilterUseRollBack; }
  void SetFilterUseRollBack(bool value) { FFilterUseRollBack = value; }
  TFilter* GetFilterCondition() const { return FFilterCondition; }
  Pointer GetFilterRecBuf() const { return FilterRecBuf; }
  void SetFilterRecBuf(Pointer value) { FilterRecBuf = value; }

protected:
  // Half away from zero to `scale` decimals; zero, denormal and values of 2^50 and more stay.
  static Double RoundToScale(Double value, Integer scale);

  // Whether this store's GetNull, GetFieldData and GetDateFromBuf are TData's for the columns
  // IsPlainRead, IsPlainText and IsPlainDateTime name; false here. A descendant that says so and
  // overrides any of them for such columns answers false again. InitFields keeps the answer.
  virtual bool ReadsPlainly() const { return false; }

  bool FTrimFixedChar = false;
  bool FTrimVarChar = false;
  bool FHasComplexFields = false;
  bool FPlainReads = false;
  Integer FIndicatorItemSize = 0;
  // ComplexSlots and the list and change stamp it was derived from (the stamp also moves with
  // every descriptor a list gains or loses).
  std::vector<TFieldDesc*> FComplexSlots;
  const TFieldDescs* FComplexSlotsList = nullptr;
  std::uint32_t FComplexSlotsStamp = 0;
  // Every complex slot holds a string-heap value (none a blob or object): derived with them.
  bool FComplexSlotsHeapOnly = false;
  bool FSetEmptyStrToNull = false;
  bool FRequireEmptyStrToNull = false;
  Integer FDataSize = 0;
  Integer FRecordSize = 0;
  Integer FCalcDataSize = 0;
  Integer FCalcRecordSize = 0;
  // Calculated values are kept in the record's own slots (set with the layout).
  bool FHasCachedFields = false;
  TStringHeap* FStringHeap = nullptr;
  TFieldDescs* FFields = nullptr;

  // ---- Lifecycle, editing and clones ----
  virtual void InternalPrepare() {}
  virtual void InternalUnPrepare() {}
  virtual void InternalOpen(bool) {}
  virtual void InternalClose() {}
  virtual void CreateFieldDescs() {}
  virtual void InternalInitFieldDescs();
  virtual void InternalUpdateClonedData();
  virtual void InternalNotifyClonedData() { InternalUpdateClonedData(); }
  // Commits the pending changes of the record's blobs.
  void CommitBlobs(Pointer recBuf);
  // Calls visit for each complex data field (blobs only withBlobs).
  template <class Visit>
  void ForEachComplexSlot(bool withBlobs, Visit visit);
  // The complex fields in a record's own slots, in list order: derived from the descriptors
  // when first asked for and again after any descriptor or list change (TFieldDesc's change
  // stamp), so that the loops run for every record visit only these.
  const std::vector<TFieldDesc*>& ComplexSlots();
  // The slots were derived from the descriptors as they stand.
  bool ComplexSlotsCurrent() const;
  void DeriveComplexSlots();
  // AddRefComplexFields and FreeComplexFields past their heap-only case.
  void AddRefSlotValues(Pointer recBuf, bool createMissing);
  void FreeSlotValues(Pointer recBuf, bool withBlobs);
  // Values of these types are buffers of the string heap; the record holds their pointers.
  static bool IsHeapHeld(Word dataType) {
    return dataType == dtExtString || dataType == dtExtWideString || dataType == dtExtVarBytes;
  }
  // A field whose value lies in the record's own slots: not a child, not calculated.
  static bool IsRecordSlot(TFieldDesc* field);
  // Gives the heap-held value of a record's slot back to the string heap and empties the slot.
  void FreeHeapSlot(Pointer recBuf, TFieldDesc* field);
  // Frees a complex slot's value: a heap-held one through FreeHeapSlot, others through
  // FreeComplexField.
  void FreeSlotValue(Pointer recBuf, TFieldDesc* field);

  bool FActive = false;
  bool FPrepared = false;
  bool FCachedUpdates = false;
  bool FLocalUpdate = false;
  bool FInCacheProcessing = false;
  UInt64 FCacheProcessingChanges = 0;
  Pointer FNewCacheRecBuf = nullptr;
  Pointer FOldCacheRecBuf = nullptr;
  TOnModifyRecord FOnClose;
  TOnModifyRecord FOnAppend;
  TOnModifyRecord FOnDelete;
  TOnModifyRecord FOnUpdate;
  TOnApplyRecord FOnApplyRecord;
  TOnModifyRecord FOnCacheChanged;
  TOnModifyRecord FOnCacheApplied;
  TOnModifyRecord FOnCacheCanceled;
  TOnModifyRecord FAfterApplyUpdates;
  bool FAutoInitFields = true;
  TOnFieldsChanged FOnFieldsChanged;
  TFilterFunc FFilterFunc;
  TFilterFunc FFilterMDFunc;
  TFilterFunc FFilterRangeFunc;
  TItemTypes FFilterItemTypes{isUnmodified, isUpdated, isAppended};
  bool FFilterUseRollBack = false;
  bool FRecordSearch = false;
  TNxObjectList* FConstraints = nullptr;
  TNxObjectList* FFieldConstraints = nullptr;
  bool FHasBlobFields = false;
  bool FSparseArrays = false;
  TOnGetCachedFields FOnGetCachedFields;
  TOnGetCachedBuffer FOnGetCachedBuffer;
  Pointer FilterRecBuf = nullptr;
  Integer FRecordNoOffset = 0;
  Integer FRecordCount = 0;
  bool FBOF = true;
  bool FEOF = true;
  TData* FSourceData = nullptr;
  TList* FClonedDataList = nullptr;
  TCriticalSection* FCloneSection = nullptr;

  // ---- Filter state ----
  TFilter* FFilterCondition = nullptr;
  bool FFilterCaseInsensitive = false;
  bool FFilterNoPartialCompare = false;
  // The value an operand stands for; a value buffer in the form PutField takes (nil: null).
  Variant FilterOperand(TExpressionNode* operand, TFieldDesc* field, Pointer valuePtr, Word valueLen);
  Variant FilterValueBufferAsVariant(TFieldDesc* field, Pointer valuePtr, Word valueLen);
  bool EvalComparison(TExpressionNode* node, TFieldDesc* field, Pointer valuePtr, Word valueLen);

  // Where the null flag of the field lies in a record: GetIndicatorItemSize bytes per field.
  Integer IndicatorOffset(TFieldDesc* field) const;
  Integer IndicatorOffset(TFieldDesc* field, Integer itemSize) const;
  // The same for a field that is no calculated one.
  Integer DataIndicatorOffset(TFieldDesc* field, Integer itemSize) const;
  // The null flag of such a column in the record.
  [[gnu::always_inline]] bool PlainIsNull(const Byte* rec, TFieldDesc* field) const;
  // A blob field flagged null whose blob holds data: clears the flag; true when it did.
  bool ClearNullOfFilledBlob(TFieldDesc* field, Pointer recBuf);
  // A null flag of one byte is 1 for null; one of two bytes is the client libraries' 16-bit
  // indicator, -1 for null.
  static bool IndicatorIsNull(const Byte* indicator, Integer itemSize) {
    return itemSize == 2 ? Marshal::ReadInt16(indicator) == -1 : indicator[0] == 1;
  }

private:
  TDBObject* RootObject(TFieldDesc* field, Pointer recBuf, String& attrName) const;
};

// Line-end conversion between line feeds and carriage return + line feed pairs: lengths in
// characters, the output ends with a zero character at most at destLen (dest holds destLen + 1
// characters); the result is the number of characters written.
Integer AddCarriageReturnsString(const void* source, Integer sourceLen, void* dest, Integer destLen);
Integer RemoveCarriageReturnsString(const void* source, Integer sourceLen, void* dest, Integer destLen);
Integer AddCarriageReturnsUnicode(const void* source, Integer sourceLen, void* dest, Integer destLen);
Integer RemoveCarriageReturnsUnicode(const void* source, Integer sourceLen, void* dest, Integer destLen);
Integer AddCarriageReturnsBigEndian(const void* source, Integer sourceLen, void* dest, Integer destLen);
Integer RemoveCarriageReturnsBigEndian(const void* source, Integer sourceLen, void* dest, Integer destLen);

enum TFieldDescKind : Byte { fdkData, fdkCached, fdkCalculated };

// The descriptor of one field of a record set.
class TFieldDesc : public TObject {
  PL_CLASS(TFieldDesc, TObject)
  PL_CONSTRUCTOR(TFieldDesc, const TDataClass&)
public:
  explicit TFieldDesc(const TDataClass& recordSetClass);
  ~TFieldDesc() override;

  virtual Word GetMapLength() const { return FLength; }
  virtual Word GetMapDataType() const { return FDataType; }
  // Also caches the class predicates of the record set class for the code.
  virtual void SetDataType(Word value);
  virtual void SetSubDataType(Word value) { FSubDataType = value; }
  // Copies the description, not the descriptor's place (parent, object type, key and
  // visibility flags, handle, constraint); the five type flags end as the source has them.
  virtual void Assign(TFieldDesc* source);

  const TDataClass& GetRecordSetClass() const { return *FRecordSetClass; }
  Word GetDataType() const { return FDataType; }
  Word GetSubDataType() const { return FSubDataType; }
  TObjectType* GetObjectType() const { return FObjectType; }
  // Holds one reference of the type.
  void SetObjectType(TObjectType* value);
  TFieldDesc* GetParentField() const { return FParentField; }
  void SetParentField(TFieldDesc* value);
  bool GetHasParent() const { return FHasParent; }
  bool GetUpdateable() const { return FUpdateable; }
  void SetUpdateable(bool value) { FUpdateable = value; }
  TFieldConstraint* GetCustomConstraint() const { return FCustomConstraint; }
  void SetCustomConstraint(TFieldConstraint* value) { FCustomConstraint = value; }
  const String& GetName() const { return FName; }
  void SetName(const String& value) { FName = value; }
  const String& GetActualName() const { return FActualName; }
  void SetActualName(const String& value) { FActualName = value; }
  Word GetLength() const { return FLength; }
  void SetLength(Word value) { FLength = value; }
  Word GetScale() const { return FScale; }
  void SetScale(Word value) { FScale = value; }
  Word GetFieldNo() const { return FFieldNo; }
  void SetFieldNo(Word value) { FFieldNo = value; }
  Integer GetActualFieldNo() const { return FActualFieldNo; }
  void SetActualFieldNo(Integer value) { FActualFieldNo = value; }
  Integer GetSize() const { return FSize; }
  void SetSize(Integer value) { FSize = value; }
  Integer GetOffset() const { return FOffset; }
  void SetOffset(Integer value) { FOffset = value; }
  Integer GetDataOffset() const { return FDataOffset; }
  void SetDataOffset(Integer value) { FDataOffset = value; }
  bool GetRequired() const { return FRequired; }
  void SetRequired(bool value) { FRequired = value; }
  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value) { FReadOnly = value; }
  bool GetIsKey() const { return FIsKey; }
  void SetIsKey(bool value) { FIsKey = value; }
  bool GetFixed() const { return FFixed; }
  void SetFixed(bool value) { FFixed = value; }
  bool GetHidden() const { return FHidden; }
  void SetHidden(bool value) { FHidden = value; }
  bool GetHiddenObject() const { return FHiddenObject; }
  void SetHiddenObject(bool value) { FHiddenObject = value; }
  Pointer GetHandle() const { return FHandle; }
  void SetHandle(Pointer value) { FHandle = value; }
  bool GetReserved() const { return FReserved; }
  void SetReserved(bool value) { FReserved = value; }
  TFieldDescKind GetFieldDescKind() const { return FFieldDescKind; }
  void SetFieldDescKind(TFieldDescKind value) {
    FFieldDescKind = value;
    DerivePlainKind();
    Changed();
  }
  bool GetIsAutoIncrement() const { return FIsAutoIncrement; }
  void SetIsAutoIncrement(bool value) { FIsAutoIncrement = value; }
  bool GetIsBlob() const { return FIsBlob; }
  bool GetIsObject() const { return FIsObject; }
  bool GetIsSharedObject() const { return FIsSharedObject; }
  bool GetIsComplex() const { return FIsComplex; }
  bool GetHasValueLen() const { return FHasValueLen; }
  // Moves on whenever any descriptor's type, kind or parent changes or a descriptor list gains
  // or loses an item: what is derived from descriptors is derived again when it moved.
  static std::uint32_t ChangeStamp() { return FChangeStamp.load(std::memory_order_relaxed); }
  static void Changed() { FChangeStamp.fetch_add(1, std::memory_order_relaxed); }
  // How the store may read a value of the descriptor straight from its slot, when it reads
  // plainly (TData::IsPlainRead, IsPlainText, IsPlainDateTime): only a top-level data column
  // is read so, by its type. Derived whenever the type, kind or parent is set.
  enum TPlainKind : Byte { pkNone, pkFixed, pkText, pkDateTime };
  TPlainKind GetPlainKind() const { return FPlainKind; }

private:
  static std::atomic<std::uint32_t> FChangeStamp;
  void DerivePlainKind();
  const TDataClass* FRecordSetClass;
  Word FDataType = 0;
  Word FSubDataType = 0;
  TObjectType* FObjectType = nullptr;
  TFieldDesc* FParentField = nullptr;
  bool FUpdateable = true;
  TFieldConstraint* FCustomConstraint = nullptr;
  String FName;
  String FActualName;
  Word FLength = 0;
  Word FScale = 0;
  Word FFieldNo = 0;
  Integer FActualFieldNo = -1;
  Integer FSize = 0;
  Integer FOffset = 0;
  Integer FDataOffset = 0;
  bool FRequired = false;
  bool FReadOnly = false;
  bool FIsKey = false;
  bool FFixed = false;
  bool FHidden = false;
  bool FHiddenObject = false;
  Pointer FHandle = nullptr;
  bool FReserved = false;
  TFieldDescKind FFieldDescKind = fdkData;
  bool FIsAutoIncrement = false;
  bool FIsBlob = false;
  bool FIsObject = false;
  bool FIsSharedObject = false;
  bool FIsComplex = false;
  bool FHasValueLen = false;
  bool FHasParent = false;
  TPlainKind FPlainKind = pkNone;
};

// TData's field access that its overrides call inline.
inline bool TData::IsRecordSlot(TFieldDesc* field) {
  return !field->GetHasParent() && field->GetFieldDescKind() != fdkCalculated;
}
inline void TData::FreeHeapSlot(Pointer recBuf, TFieldDesc* field) {
  Byte* slot = static_cast<Byte*>(recBuf) + field->GetDataOffset();
  Pointer buf = Marshal::ReadIntPtr(slot);
  if (FStringHeap->GetEmpty() || !buf) return;
  FStringHeap->DisposeBuf(buf);
  Marshal::WriteIntPtr(slot, nullptr);
}
inline void TData::FreeSlotValue(Pointer recBuf, TFieldDesc* field) {
  if (IsHeapHeld(field->GetDataType())) {
    FreeHeapSlot(recBuf, field);
  } else {
    FreeComplexField(recBuf, field);
  }
}
inline Integer TData::DataIndicatorOffset(TFieldDesc* field, Integer itemSize) const {
  return FDataSize + (field->GetFieldNo() - 1) * itemSize;
}
inline Integer TData::IndicatorOffset(TFieldDesc* field, Integer itemSize) const {
  if (field->GetFieldDescKind() == fdkCalculated)
    return FRecordSize + FCalcDataSize + (field->GetActualFieldNo() - 1) * itemSize;
  return DataIndicatorOffset(field, itemSize);
}
inline bool TData::GetNull(TFieldDesc* field, Pointer recBuf) {
  if (field->GetHasParent()) return GetChildFieldIsNull(field, recBuf);
  const Integer itemSize = IndicatorItemSize();
  if (!IndicatorIsNull(static_cast<const Byte*>(recBuf) + IndicatorOffset(field, itemSize), itemSize)) return false;
  return !field->GetIsBlob() || !ClearNullOfFilledBlob(field, recBuf);
}

inline bool TData::PlainIsNull(const Byte* rec, TFieldDesc* field) const {
  const Integer itemSize = IndicatorItemSize();
  return IndicatorIsNull(rec + DataIndicatorOffset(field, itemSize), itemSize);
}
inline bool TData::IsPlainRead(TFieldDesc* field) const {
  return FPlainReads && field->GetPlainKind() == TFieldDesc::pkFixed;
}
inline bool TData::IsPlainText(TFieldDesc* field) const {
  return FPlainReads && field->GetPlainKind() == TFieldDesc::pkText && !NeedConvertEOL();
}
inline Pointer TData::GetDataBuf(Pointer recBuf, TFieldDesc* field, Pointer& dataLenPtr) const {
  Byte* rec = static_cast<Byte*>(recBuf);
  dataLenPtr = field->GetHasValueLen() ? rec + field->GetOffset() : nullptr;
  return rec + field->GetDataOffset();
}
inline bool TData::IsPlainDateTime(TFieldDesc* field) const {
  return FPlainReads && field->GetPlainKind() == TFieldDesc::pkDateTime;
}
inline bool TData::ReadPlainField(TFieldDesc* field, Pointer recBuf, Pointer dest) const {
  const auto* rec = static_cast<const Byte*>(recBuf);
  if (PlainIsNull(rec, field)) return false;
  if (!dest) return true;
  const Byte* slot = rec + field->GetDataOffset();
  // The plain types' widths, copied without a call.
  switch (field->GetSize()) {
    case 8: std::memcpy(dest, slot, 8); break;
    case 4: std::memcpy(dest, slot, 4); break;
    case 2: std::memcpy(dest, slot, 2); break;
    default: std::memcpy(dest, slot, std::size_t(field->GetSize())); break;
  }
  return true;
}

inline bool TData::ViewPlainText(TFieldDesc* field, Pointer recBuf, std::string_view& text) const {
  const auto* rec = static_cast<const Byte*>(recBuf);
  if (PlainIsNull(rec, field)) return false;
  const Word len = field->GetHasValueLen() ? Marshal::ReadUInt16(rec + field->GetOffset()) : Word(0);
  const Byte* slot = rec + field->GetDataOffset();
  const auto* chars = reinterpret_cast<const AnsiChar*>(field->GetDataType() == dtString ? slot : Marshal::ReadIntPtr(slot));
  Integer kept = len;
  if (len > 0 && (field->GetFixed() ? FTrimFixedChar : FTrimVarChar)) kept = StrKeptLength(chars, len);
  text = std::string_view(kept > 0 ? chars : "", std::size_t(kept));
  return true;
}
inline bool TData::ReadPlainDateTimeValue(TFieldDesc* field, Pointer recBuf, Pointer dest) const {
  const auto* rec = static_cast<const Byte*>(recBuf);
  if (PlainIsNull(rec, field)) return false;
  if (dest) Marshal::WriteDouble(dest, RoundToMSecs(Marshal::ReadDouble(rec + field->GetDataOffset())));
  return true;
}

// The order in which a record set sorts its top-level descriptors to make their names unique
// (a TListSortCompare): by name under the locale, case-insensitively; equal names mark both
// descriptors Reserved and order by field number.
Integer CompareFieldDescNames(Pointer item1, Pointer item2);

// The owning list of a record set's descriptors.
class TFieldDescs : public TNxObjectList {
  PL_CLASS(TFieldDescs, TNxObjectList)
public:
  TFieldDesc* GetItems(Integer index) const { return static_cast<TFieldDesc*>(Get(index)); }
  // A top-level field by name first; then a child field by name or any field by its database
  // name. Names compare case-insensitively under the locale.
  TFieldDesc* FindField(const String& name) const;
  // Raises "Field %s not found".
  TFieldDesc* FieldByName(const String& name) const;
  TFieldDesc* FieldByActualFieldNo(Integer fieldNo) const;

protected:
  void Notify(Pointer item, TListNotification action) override;
};

inline TFieldDesc* TData::PlainDesc(Integer fieldNo, Byte kind) const {
  if (!FPlainReads || FIndicatorItemSize <= 0) return nullptr;
  const std::vector<Pointer>& descs = FFields->List();
  if (fieldNo < 1 || std::size_t(fieldNo) > descs.size()) return nullptr;
  auto* desc = static_cast<TFieldDesc*>(descs[std::size_t(fieldNo) - 1]);
  return desc && desc->GetPlainKind() == kind ? desc : nullptr;
}
inline bool TData::ComplexSlotsCurrent() const {
  return FComplexSlotsStamp == TFieldDesc::ChangeStamp() && FComplexSlotsList == FFields;
}
inline const std::vector<TFieldDesc*>& TData::ComplexSlots() {
  if (!ComplexSlotsCurrent()) DeriveComplexSlots();
  return FComplexSlots;
}

// ---- Filter and constraint expressions ----
//
// A Boolean expression over the fields of a record, for filters and check constraints:
//   expr       := and {OR and}
//   and        := condition {AND condition}
//   condition  := NOT condition | TRUE | FALSE | "(" expr ")" | comparison
//   comparison := argument ("=" | "<>" | ">" | "<" | ">=" | "<=" | [NOT] LIKE) argument
//               | argument IS [NOT] NULL | argument [NOT] IN "(" item {[","] item} ")"
//               | argument BETWEEN argument AND literal | argument NOT BETWEEN literal AND literal
//   argument   := field | [Bracketed Name] | 'text' | "text" | number | ("-" | "+") number
//               | TRUE | FALSE | NULL | (LOWER | UPPER) "(" (field | 'text') ")"
// Keywords ignore ASCII case; field names may be paths (Obj.Attr). A number is a 64-bit integer
// when it is one, else a float in the locale's format; a signed number is always a float. In an
// IN list the decimal separator is "." whatever the locale, and items are numbers or texts,
// optionally signed. In a text literal '' stands for '.
//
// Comparison, per record: a field of a date kind against a text reads the text as a date-time.
// With FilterCaseInsensitive both sides are upper-cased first, then LOWER and UPPER apply.
// "=", "<>", IN and NOT IN compare as patterns unless FilterNoPartialCompare is set, when the
// left side is a text (or the right one, except for "="); LIKE always does. Patterns: "%" and
// "*" match any run of characters, "_" any one, "\" makes the next of them (or itself) literal.
// A null takes part in pattern comparisons as the empty text, so both Name = NULL and
// Name IS NULL hold for an empty name; ">", "<", ">=" and "<=" with a null are false. Floating
// fields are equal within DoubleValueDelta while that is above 0.
//
// Syntax errors raise "Illegal filter expression" or "Illegal constraint expression" (also for
// nesting deeper than MaxExpressionNesting); an unknown field name raises "Field %s not found".
// A failed parse leaves no tree.

enum TExpressionType : Byte {
  ntEqual, ntMore, ntLess, ntMoreEqual, ntLessEqual, ntNoEqual, ntAnd, ntOr, ntNot, ntField, ntValue, ntTrue,
  ntFalse, ntLike, ntNotLike, ntIn, ntNotIn, ntLower, ntUpper, ntBetween, ntNotBetween, ntMatch, ntGlob, ntRegExp
};

// Levels of parentheses, NOT and functions an expression may nest.
inline constexpr Integer MaxExpressionNesting = 200;

// One node of an expression tree. An operand node (ntField, ntValue) may carry an ntLower or
// ntUpper marker in LeftOperand; ntNot uses LeftOperand only. Nodes belong to their condition.
struct TExpressionNode {
  TExpressionNode* NextAlloc = nullptr;
  TExpressionType NodeType = ntEqual;
  TExpressionNode* LeftOperand = nullptr;
  TExpressionNode* RightOperand = nullptr;
  TExpressionNode* NextOperand = nullptr;
  TFieldDesc* FieldDesc = nullptr;
  // The constant of an ntValue node; an IN list is a variant array from 0.
  Variant Value;
  // On the root: some field of the tree is calculated.
  bool UseCalculatedFields = false;
};

// The scanner of the expression language: its own symbol and keyword tables; both quote
// characters open a text, in which '' stands for one quote.
class TBoolParser : public TParser {
  PL_CLASS(TBoolParser, TParser)
public:
  explicit TBoolParser(const String& text);

  bool GetOmitStringQuote() const { return FOmitStringQuote; }
  void SetOmitStringQuote(bool value) { FOmitStringQuote = value; }

protected:
  bool IsStringQuote(Char c) override;
  void ToRightQuote(Char quote) override;

private:
  bool FOmitStringQuote = false;
};

// A parsed expression of a record set (not owned). The text is parsed by CreateExpression,
// not by the constructor.
class TCondition : public TObject {
  PL_CLASS(TCondition, TObject)
public:
  TCondition(TData* data, const String& text);
  ~TCondition() override;

  virtual void CreateExpression();
  virtual void FreeExpression();
  TExpressionNode* AllocNode();

  TData* GetData() const { return FData; }
  TExpressionNode* GetExpression() const { return FExpression; }
  const String& GetText() const { return FText; }
  void SetText(const String& value) { FText = value; }

protected:
  [[noreturn]] virtual void ExpressionError() = 0;
  // The record set's field of the name, nil when there is none.
  virtual TFieldDesc* GetField(const String& name);

  TData* FData;
  TExpressionNode* FExpression = nullptr;
  TExpressionNode* FFirstAlloc = nullptr;
  TBoolParser* FParser = nullptr;
  Integer FCode = 0;
  String FStrLexem;
  String FText;

private:
  void Advance();
  TExpressionNode* OrExpr();
  TExpressionNode* AndExpr();
  TExpressionNode* Chain(Integer keyword, TExpressionType type, TExpressionNode* (TCondition::*operand)());
  TExpressionNode* Condition();
  TExpressionNode* Comparison();
  TExpressionNode* Argument();
  TExpressionNode* InList();
  TExpressionNode* FunctionArgument(TExpressionType marker);
  TExpressionNode* FieldNode(const String& name);
  TExpressionNode* ValueNode(const Variant& value);
  String FieldName();
  // ExpressionError.
  [[noreturn]] void SyntaxError();
  void Expect(bool condition);
  bool IsLiteral() const;

  Integer FNesting = 0;
};

// The filter of a record set: "Illegal filter expression".
class TFilter : public TCondition {
  PL_CLASS(TFilter, TCondition)
public:
  using TCondition::TCondition;

protected:
  [[noreturn]] void ExpressionError() override;
};

// Inline: the filter test of every record asks it.
inline TExpressionNode* TData::GetFilterExpression() const {
  return FFilterCondition ? FFilterCondition->GetExpression() : nullptr;
}

// A check constraint: a violation raises its error message.
class TConstraint : public TCondition {
  PL_CLASS(TConstraint, TCondition)
public:
  TConstraint(TData* data, const String& text, const String& errorMessage, bool createExpression);

  void CreateExpression() override;
  void FreeExpression() override;
  [[noreturn]] void ConstraintError();

  const String& GetErrorMessage() const { return FErrorMessage; }
  const String& GetAlias() const { return FAlias; }
  // The expression refers to fields other than the constrained one.
  bool GetComplexConstraint() const { return FComplexConstraint; }

protected:
  [[noreturn]] void ExpressionError() override;

  String FErrorMessage;
  String FAlias;
  bool FComplexConstraint = false;
};

// A constraint of one field. Its expression may name the field by the field's name or by one
// other name that is no field of the record set (the alias, such as VALUE in VALUE > 0).
class TFieldConstraint : public TConstraint {
  PL_CLASS(TFieldConstraint, TConstraint)
public:
  TFieldConstraint(TData* data, const String& text, const String& errorMessage, TFieldDesc* field,
                   bool createExpression);

  TFieldDesc* GetConstrainedField() const { return FField; }

protected:
  TFieldDesc* GetField(const String& name) override;

  TFieldDesc* FField;
};

// ---- Blob pieces ----

struct TPieceHeader;
using PPieceHeader = TPieceHeader*;

// The 30-byte header of a piece, followed by its data.
struct TPieceHeader {
  static constexpr Integer BlobOfs = 0, SizeOfs = 4, UsedOfs = 8, PrevOfs = 12, NextOfs = 20, TestOfs = 28;

  // The owner's mark while the piece is in a list, 0 when detached.
  Integer GetBlob() const { return Marshal::ReadInt32(Raw, BlobOfs); }
  void SetBlob(Integer value) { Marshal::WriteInt32(Raw, BlobOfs, value); }
  Integer GetSize() const { return Marshal::ReadInt32(Raw, SizeOfs); }
  void SetSize(Integer value) { Marshal::WriteInt32(Raw, SizeOfs, value); }
  Integer GetUsed() const { return Marshal::ReadInt32(Raw, UsedOfs); }
  void SetUsed(Integer value) { Marshal::WriteInt32(Raw, UsedOfs, value); }
  PPieceHeader GetPrev() const { return static_cast<PPieceHeader>(Marshal::ReadIntPtr(Raw, PrevOfs)); }
  void SetPrev(PPieceHeader value) { Marshal::WriteIntPtr(Raw, PrevOfs, value); }
  PPieceHeader GetNext() const { return static_cast<PPieceHeader>(Marshal::ReadIntPtr(Raw, NextOfs)); }
  void SetNext(PPieceHeader value) { Marshal::WriteIntPtr(Raw, NextOfs, value); }
  Byte* Data() { return Raw + sizeof(Raw); }

  Byte Raw[30];
};

// Data bytes of a default piece (65536 bytes with its header) and of a large one (1088 KiB);
// an application may change them before it creates blobs.
extern Integer DefaultPieceSize;
extern Integer DefaultLargePieceSize;

// nil-safe: the next piece, the data address, the address of the Used field.
inline PPieceHeader NextPiece(PPieceHeader piece) { return piece ? piece->GetNext() : nullptr; }
inline Pointer PieceData(PPieceHeader piece) { return piece ? piece->Data() : nullptr; }
inline Pointer PieceUsedPtr(PPieceHeader piece) { return piece ? piece->Raw + TPieceHeader::UsedOfs : nullptr; }

// The bytes of a blob as a doubly linked list of pieces. Positions and counts are in bytes.
class TNxBlobData : public TSharedObject {
  PL_CLASS(TNxBlobData, TSharedObject)
public:
  TNxBlobData();
  ~TNxBlobData() override;

  // A detached piece of `size` data bytes (at least 1), none of them used.
  static void AllocPiece(PPieceHeader& piece, Integer size);
  // Size 0 frees the piece (nil afterwards); otherwise the capacity changes, the bytes kept up
  // to it, and a listed piece keeps its place.
  void ReallocPiece(PPieceHeader& piece, Integer size);
  void FreePiece(PPieceHeader piece);
  void AppendPiece(PPieceHeader piece);
  void DeletePiece(PPieceHeader piece);
  // Shrinks the piece to its used bytes (an empty piece is freed).
  void CompressPiece(PPieceHeader& piece);

  PPieceHeader GetFirstPiece() const { return FFirstPiece; }
  Integer GetPieceSize() const { return FPieceSize; }
  void SetPieceSize(Integer value) { FPieceSize = value; }
  Integer GetLargePieceSize() const;
  void SetLargePieceSize(Integer value) { FLargePieceSize = value; }

  // The sum of the pieces' used bytes.
  Cardinal GetDataSize() const;
  bool IsEmpty() const;
  bool IsNull() const { return FIsNull && IsEmpty(); }
  // The data's size as a blob reads it.
  virtual Cardinal GetSize();
  // Truncates, or appends one zero-filled piece of the difference.
  virtual void SetSize(Cardinal size);
  virtual void Clear();
  // Cuts the used bytes to at most `size` (the pieces stay); 0 frees every piece.
  virtual void Truncate(Cardinal size);
  // Copies min(count, size - position) bytes (count 0: to the end); 0 beyond the end.
  virtual Cardinal Read(Cardinal position, Cardinal count, Pointer dest);
  // Overwrites in place, fills unused capacity and appends pieces; a position beyond the end
  // writes at the end.
  virtual void Write(Cardinal position, Cardinal count, const void* source);

  // Every piece shrunk to its used bytes; empty pieces go.
  void Compress();
  // Pieces of at least `minSize` bytes (0: one piece with all the data).
  void Defrag(Integer minSize = 0);
  // `dest` takes over this data's pieces; this data keeps one new piece with all the bytes.
  void CopyTo(TNxBlobData* dest);

  // Line feeds without a carriage return before them become pairs (in 8-bit content also a
  // carriage return that ends it); pairs become line feeds.
  void AddCarriageReturnsString();
  void AddCarriageReturnsUnicode();
  void RemoveCarriageReturnsString();
  void RemoveCarriageReturnsUnicode();

  // Sizes in the other character width (UTF-16 content in 8-bit bytes, 8-bit content in UTF-16
  // bytes), each piece converted on its own.
  Cardinal GetSizeAnsi();
  Cardinal GetSizeUni();
  // The byte offset in the data of an 8-bit character position (UTF-16 content) or of a UTF-16
  // byte position (8-bit content); "Invalid BLOB position" when none matches.
  Cardinal TranslatePositionToAnsi(Cardinal position);
  Cardinal TranslatePositionToUni(Cardinal position);

protected:
  // The owner mark of this data's pieces.
  Integer OwnerMark() const;
  // Frees every piece and forgets them.
  void FreePieces();

  PPieceHeader FFirstPiece = nullptr;
  Integer FPieceSize;
  Integer FLargePieceSize;
  bool FIsNull = true;

private:
  PPieceHeader LastPiece() const;
  void ConvertLineBreaks(bool add, Integer unitSize);
};

// The blob value that a record slot refers to: its data (shared by reference between blobs),
// whether the content is UTF-16 (else 8-bit, text in UTF-8), and a rollback copy for editing
// in cached mode.
class TBlob : public TSharedObject {
  PL_CLASS(TBlob, TSharedObject)
public:
  static constexpr Byte ValidMark = 221;

  explicit TBlob(bool isUnicode = false);
  ~TBlob() override;

  // Raise "Invalid BLOB" unless Test is 221 / "Blob must be in cached mode" unless rollback is
  // enabled.
  void CheckValid() const;
  void CheckCached() const;

  virtual TBlob* CreateClone();
  virtual TNxBlobData* CreateBlobData();
  // Runs before reads; engine blobs load deferred content here.
  virtual void CheckValue() {}
  virtual void SaveToRollback();
  virtual Cardinal GetSize();
  virtual void SetSize(Cardinal size);
  virtual void SetIsUnicode(bool value);
  virtual Cardinal GetSizeAnsi();
  virtual Cardinal GetSizeUni();
  virtual void FreeBlob() {}
  virtual Cardinal Read(Cardinal position, Cardinal count, Pointer dest);
  virtual void Write(Cardinal position, Cardinal count, const void* source);
  virtual void Clear();
  virtual void Truncate(Cardinal size);
  virtual void Defrag(Integer minSize = 0);
  virtual void LoadFromStream(TStream* stream);
  virtual void SaveToStream(TStream* stream);
  virtual void Commit();
  virtual void Cancel();

  void EnableRollback() { FNeedRollback = true; }
  // Whether changes save a rollback copy first.
  bool GetRollbackEnabled() const { return FNeedRollback; }
  void SetRollbackEnabled(bool value) { FNeedRollback = value; }
  bool CanRollback() const { return FRollback != nullptr; }
  bool GetUseRollback() const { return FStoredData != nullptr; }
  // True shows the rollback copy in place of the data until set back to false.
  void SetUseRollback(bool value);
  TNxBlobData* GetData() const { return FData; }
  // Shares `value`; not while the rollback copy is shown.
  void SetData(TNxBlobData* value);
  void CloneBlobData(TBlob* source) { SetData(source->GetData()); }
  // A new blob of the same kind sharing the data seen with the rollback copy shown
  // (fromRollback), the current data (withData) or empty.
  TBlob* Clone(bool fromRollback = false, bool withData = true);
  bool GetIsUnicode() const { return FIsUnicode; }
  // Whether the content is text of a character set (an engine's text blob): the field encryptor
  // stores such content in its hexadecimal text form.
  virtual bool GetIsTextContent() const { return false; }
  bool IsEmpty();
  bool IsNull();
  Cardinal TranslatePositionToAnsi(Cardinal position);
  Cardinal TranslatePositionToUni(Cardinal position);
  void AddCarriageReturns();
  void RemoveCarriageReturns();

  // Piece access for engines.
  static void AllocPiece(PPieceHeader& piece, Integer size) { TNxBlobData::AllocPiece(piece, size); }
  void ReallocPiece(PPieceHeader& piece, Integer size) { FData->ReallocPiece(piece, size); }
  void FreePiece(PPieceHeader piece) { FData->FreePiece(piece); }
  void AppendPiece(PPieceHeader piece) { FData->AppendPiece(piece); }
  void DeletePiece(PPieceHeader piece) { FData->DeletePiece(piece); }
  void CompressPiece(PPieceHeader& piece) { FData->CompressPiece(piece); }
  PPieceHeader FirstPiece() const { return FData->GetFirstPiece(); }
  void Compress() { FData->Compress(); }
  Integer GetPieceSize() const { return FData->GetPieceSize(); }
  void SetPieceSize(Integer value) { FData->SetPieceSize(value); }
  Integer GetLargePieceSize() const { return FData->GetLargePieceSize(); }
  void SetLargePieceSize(Integer value) { FData->SetLargePieceSize(value); }

  void LoadFromFile(const String& fileName);
  void SaveToFile(const String& fileName);
  void Assign(TBlob* source);

  TBytes GetAsBytes();
  void SetAsBytes(const TBytes& value);
  String GetAsWideString();
  void SetAsWideString(const String& value);
  String GetAsString() { return GetAsWideString(); }
  void SetAsString(const String& value) { SetAsWideString(value); }
  AnsiString GetAsAnsiString();
  void SetAsAnsiString(const AnsiString& value);

  // 221 while the blob is alive, 0 once it is destroyed.
  Byte Test = ValidMark;

protected:
  // For descendants with a data object of their own.
  TBlob(bool isUnicode, TNxBlobData* data);
  // Saves the rollback copy before the first change in cached mode.
  void PrepareChange();

  TNxBlobData* FData;
  bool FIsUnicode;
  bool FNeedRollback = false;
  TNxBlobData* FRollback = nullptr;
  TNxBlobData* FStoredData = nullptr;
};

// Runs `change` on the blob without saving a rollback copy for it: a value that is the row's
// own content (read from the server, or a conversion of it), not an edit to undo.
template <class F> void WithoutRollback(TBlob* blob, F change) {
  const bool enabled = blob->GetRollbackEnabled();
  blob->SetRollbackEnabled(false);
  auto restore = Finally([&] { blob->SetRollbackEnabled(enabled); });
  change();
}

// ---- Compressed blobs ----

// Where a dataset or command keeps blobs compressed: in memory after fetching (client), on the
// server (blob parameters sent compressed) or both.
enum TCompressBlobMode : Byte { cbNone, cbClient, cbServer, cbClientServer };

// Compressed content: this 16-byte signature, the 32-bit little-endian uncompressed size, then
// the compression hook's output.
inline constexpr Byte CCompressBlobHeaderGuid[16] = {0x39, 0x8c, 0x9d, 0xf1, 0x58, 0x55, 0x49, 0x38,
                                                      0xa6, 0x52, 0x87, 0xce, 0xe0, 0xc6, 0xda, 0x7e};
inline constexpr Integer CompressedBlobHeaderSize = 20;
// Content of this size or less is never compressed.
inline constexpr Integer MinCompressedBlobSize = 50;

// Blob data held plain or, in one piece, compressed. The size field of compressed content is
// trusted only within what the compressed bytes can expand to (deflate's limit of 1032 to 1) and
// the largest piece; a size outside that, or an uncompressed length other than the size field,
// raises "Invalid uncompressed blob size".
class TCompressedBlobData : public TNxBlobData {
  PL_CLASS(TCompressedBlobData, TNxBlobData)
public:
  // The first piece has more than 20 used bytes and starts with the signature.
  bool IsCompressed() const;
  // The size field of compressed content.
  Cardinal UnCompressedSize() const;
  // The header and compressed bytes; "Blob is not compressed" for plain content.
  Cardinal GetCompressedSize();

  Cardinal GetSize() override;
  void SetSize(Cardinal size) override;
  void Truncate(Cardinal size) override;
  // A whole read of compressed content uncompresses into `dest`, leaving the content
  // compressed; any other read uncompresses the content first.
  Cardinal Read(Cardinal position, Cardinal count, Pointer dest) override;
  // A write that replaces compressed content compresses the new bytes when that pays off;
  // other writes uncompress it first. Plain content stays plain.
  void Write(Cardinal position, Cardinal count, const void* source) override;

  // True when a change was attempted: compressing content that is 50 bytes or shorter, or that
  // does not shrink, also answers true and leaves it plain. False without pieces or when the
  // content already is in the requested form.
  bool SetCompressed(bool value);
  // Compresses `count` bytes into the one piece of the content; false (content unchanged) when
  // the compressed form is not shorter.
  bool CompressFrom(const void* source, Cardinal count);
  // Uncompresses into `dest`; `count` holds its capacity on entry and the hook's count on
  // return.
  void UncompressTo(Pointer dest, Integer& count);

private:
  // UnCompressedSize, checked against the compressed bytes.
  Cardinal CheckedUnCompressedSize() const;
};

class TCompressedBlob : public TBlob {
  PL_CLASS(TCompressedBlob, TBlob)
public:
  explicit TCompressedBlob(bool isUnicode = false);

  TNxBlobData* CreateBlobData() override;
  bool GetCompressed() const;
  // See TCompressedBlobData::SetCompressed.
  bool SetCompressed(bool value);
  Cardinal GetCompressedSize();

private:
  TCompressedBlobData* CompressedData() const;
};

// ---- In-memory record set ----

// Hooks that a user-interface support library sets when it loads: the busy cursor and the
// application's title. The record store calls them only when they are set.
using TWaitProc = void (*)();
using TApplicationTitleProc = String (*)();
extern TWaitProc StartWaitProc;
extern TWaitProc StopWaitProc;
extern TApplicationTitleProc ApplicationTitleProc;
void StartWait();
void StopWait();
// Empty without a hook.
String ApplicationTitle();

// What changed at the item that ReorderItems renumbers from.
enum TReorderOption : Byte { roInsert, roDelete, roFull };

// Rounds that ApplyUpdates retries one run of changes at most. This is the one bound on retries:
// the apply handler (the dataset's updater with its update events) reports every urRetry to the
// walk unchanged, and only the walk, which decides where a retry goes on, counts them. Without
// it a handler that always answers urRetry would never let ApplyUpdates return.
inline constexpr Integer MaxApplyRetries = 100;

// One entry of the update cache list: the changed item and, after a successful apply of an
// update, the rollback record as it was before that apply (Restore).
class TCacheItem : public TObject {
  PL_CLASS(TCacheItem, TObject)
public:
  PItemHeader Item = nullptr;
  PItemHeader Restore = nullptr;
  TCacheItem* Next = nullptr;
};

// The record set that keeps its rows in memory: a doubly linked list of items in the block
// manager's blocks, a position with begin and end states, record numbers that skip hidden
// records, bookmarks, editing with optional cached updates, and local sorting.
//
// Record numbers: a visible item's number is its Order + FRecordNoOffset (hidden items have
// Order 0). Inserting and deleting renumber only the shorter side of the list and let the
// offset absorb the shift.
class TMemData : public TData {
  PL_CLASS(TMemData, TData)
public:
  TMemData();
  ~TMemData() override;

protected:
  // True for a store with the base descriptor class: the editions' record sets, whose reads
  // fetch and convert on demand, have descriptor classes of their own.
  bool ReadsPlainly() const override {
    return GetFieldDescType() == TClassRef<TFieldDesc>::Of<TFieldDesc>();
  }

public:
  // ---- Data ----
  void InitData() override;
  void FreeData() override;
  void CreateDataObjects() override;
  void FreeDataObjects() override;
  void InitFields() override;
  void ClearFields() override;
  void Reopen() override;
  void BindData(TData* source) override;
  void UnbindData() override;
  TBlockManager* GetBlockMan() const { return BlockMan; }
  Integer GetRefreshIteration() const { return FRefreshIteration; }
  Integer GetRowsFetched() const { return FRowsFetched; }

  // ---- Items and positions ----
  // A fresh item's links and states. Inline: every fetched row takes it.
  virtual void InitItem(PItemHeader item) {
    item->SetRollback(nullptr);
    item->SetStatus(isUnmodified);
    item->SetUpdateResult(urNone);
    item->SetFilterResult(fsNotChecked);
    item->SetOrder(0);
    item->SetSavedOrder(0);
  }
  // A new item before the current one (at EOF: appended); its Order stays 0 until renumbered.
  PItemHeader InsertItem();
  // A new item after the last one, numbered after it. Engines link fetched rows with it.
  PItemHeader AppendItem();
  // Unlinks the item, releases its complex values and frees it; nil is ignored.
  virtual void DeleteItem(PItemHeader item);
  PItemHeader GetFirstItem() const { return FirstItem; }
  PItemHeader GetLastItem() const { return LastItem; }
  PItemHeader GetCurrentItem() const { return CurrentItem; }
  // False unless the item is handed out (Flag 238).
  bool SetToItem(PItemHeader item);
  // The position, number, status and bookmark of the current item are the store's own (final):
  // ReadRecord answers them without further calls, and the record sets' moves read them inline.
  bool GetEOF() final { return !CurrentItem && FEOF; }
  bool GetBOF() final { return !CurrentItem && FBOF; }
  void SetToBegin() override;
  void SetToEnd() override;
  void GetRecord(Pointer recBuf) override;
  void GetNextRecord(Pointer recBuf) override;
  void GetPriorRecord(Pointer recBuf) override;
  TGetResult ReadRecord(Pointer recBuf, TGetMode mode, TRecordStep& step) override;
  void PutRecord(Pointer recBuf) override;
  // True when the item is hidden by the filters or the update-status filter. Inline: every move
  // takes it, and without a filter it tests nothing more.
  bool OmitRecord(PItemHeader item) {
    if (!item) return true;
    if (item->GetFilterResult() != fsNotChecked && !FRecordSearch) return item->GetFilterResult() == fsOmitted;
    if (FCachedUpdates || FFilterFunc || FFilterMDFunc || FFilterRangeFunc || GetFilterExpression())
      return FilterRecord(item);
    if (!FRecordSearch) item->SetFilterResult(fsNotOmitted);
    return false;
  }

  // ---- Record numbers ----
  Integer GetRecordNo() final;
  void SetRecordNo(Integer value) override;
  // The visible items in list order, built on first use until the next change.
  Integer PrepareRecNoCache();
  const std::vector<PItemHeader>& GetRecordNoCache() const { return FRecordNoCache; }
  // The first visible item, in list order from the first, whose integer column `field` holds
  // `key`, looked up in a compact copy of the column built on first use. The copy lives until
  // the item list changes or a record is written; `served` is false when no copy can answer
  // for this store and field (then, and on nullptr, the caller scans the records itself).
  PItemHeader FindInKeyColumn(TFieldDesc* field, Int64 key, bool& served);
  static bool IsIntegerType(Word dataType) { return dataType >= dtInt8 && dataType <= dtUInt64; }
  // The value of an integer slot of that type, widened.
  static Int64 ReadIntegerSlot(Word dataType, const void* slot);
  void ReorderItems(PItemHeader item, TReorderOption option);
  // Numbers items an engine has just linked in, from the first new one.
  void InitFetchedItems(PItemHeader firstItem, bool doNotCount, bool backward);
  void ClearItemsOmittedStatus();

  // ---- Bookmarks ----
  void GetBookmark(TRecBookmark* bookmark) final;
  void SetToBookmark(TRecBookmark* bookmark) override;
  bool BookmarkValid(TRecBookmark* bookmark) override;
  Integer CompareBookmarks(TRecBookmark* bookmark1, TRecBookmark* bookmark2) override;
  // GetBookmark; with a holder the stamp is left to it (see TStampHolder).
  void TakeBookmark(TRecBookmark& bookmark, TStampHolder* holder);

  // ---- Editing ----
  void InsertRecord(Pointer recBuf) override;
  void AppendRecord(Pointer recBuf) override;
  void UpdateRecord(Pointer recBuf) override;
  void DeleteRecord() override;
  void PostRecord(Pointer recBuf) override;
  void AddRecord(Pointer recBuf);
  void RemoveRecord();
  // The record as read again from the database: its cached change is forgotten.
  void RefreshRecord(Pointer recBuf);
  // Fills the calculated part through FOnGetCachedBuffer for the items from..to (nil: the ends).
  void UpdateCachedBuffer(PItemHeader fromItem = nullptr, PItemHeader toItem = nullptr);

  // ---- Local sorting ----
  // The index field names text: entries separated by "," or ";", each a field name (plain,
  // quoted or in brackets) with at most one of ASC/DESC and one of CS/CIS/BIN.
  virtual void SetIndexFieldNames(const String& value);
  const String& GetIndexFieldNames() const { return FIndexFieldNames; }
  // Parses the text into sort columns; raises "Field %s not found" or "Invalid IndexFieldNames
  // format!", keeping the columns parsed so far.
  void UpdateIndexFields();
  void ClearIndexFields();
  virtual void SetSortDefaults(TSortColumn* sortColumn);
  TSortColumn* GetIndexField(Integer index) const { return static_cast<TSortColumn*>(FIndexFields->Get(index)); }
  Integer GetIndexFieldCount() const { return FIndexFields ? FIndexFields->GetCount() : 0; }
  // Sorts by the columns; without columns after a sort, restores the order from before it.
  virtual void SortItems();
  Integer CompareRecords(Pointer recBuf1, Pointer recBuf2);
  Integer CompareByRecBuf(PItemHeader item1, PItemHeader item2);
  Integer CompareBySavedOrder(PItemHeader item1, PItemHeader item2);
  // Swaps the list places of two items, item1 before item2.
  void Exchange(PItemHeader item1, PItemHeader item2);
  // Moves the current item to its sorted place in the direction's sense.
  void MoveSortedRecord(Integer direction);

  // ---- Cached updates ----
  void AddCacheItem(TCacheItem* cacheItem);
  void RemoveItemFromCache(PItemHeader item);
  void FreeCachedItem(TCacheItem* cacheItem);
  TCacheItem* GetCache() const { return Cache; }
  void SetCacheRecBuf(Pointer newBuf, Pointer oldBuf) override;
  bool GetUpdatesPending() override;
  // Inline: every read of a record takes it.
  TItemStatus GetUpdateStatus() final { return CurrentItem ? CurrentItem->GetStatus() : isUnmodified; }
  TUpdateRecAction GetUpdateResult() override;
  bool HasUpdatedOrDeletedRecords() override;
  void GetOldRecord(Pointer recBuf) override;
  void SetFilterItemTypes(const TItemTypes& value) override;
  // Hands every cached change of the requested kinds to ApplyRecord, in the order of the first
  // changes; entries already urApplied are passed over. The UpdateResult of each entry tells:
  // - a change of a kind not requested is marked urFail without any handler having seen it (it
  //   stays pending, like a failed one);
  // - a handler's urSuspended leaves the entry in a run that takes the result of the entry
  //   ending the run: urApplied for the whole run, urRetry goes back to the run's start;
  // - a handler that raises has the entry take the action it set before raising (urFail when it
  //   set none); the entries after it keep their earlier results, the current record is the
  //   entry the walk stopped at, and the exception passes on;
  // - a handler that keeps answering urRetry is stopped after MaxApplyRetries rounds of the
  //   same run with an Exception; the run keeps urRetry and stays pending;
  // - a handler that closes the record set ends the walk; that entry records nothing.
  void ApplyUpdates(const TUpdateRecKinds& updateKinds) override;
  void CommitUpdates() override;
  void CancelUpdates() override;
  void RestoreUpdates() override;
  void RevertRecord() override;
  void FilterUpdated() override;
  void RollbackItem(PItemHeader item);
  void RevertItem(PItemHeader item);

  // ---- Engine hooks ----
  virtual void CheckIndexFields() {}
  virtual bool IsSupportedDataType(Word) { return false; }
  virtual bool IsSpecificType(TFieldDesc* field, Word& dataType, String& dataTypeName, Integer& len,
                              Integer& scale);
  // Loads more rows; false when there are none.
  virtual bool Fetch(bool backward = false);

protected:
  void InternalUpdateClonedData() override;
  // Whether the records hold their final values once linked into the list, so that a compact
  // copy of a column stays true until the list changes or a record is written.
  virtual bool CanKeepKeyColumn() const { return true; }
  // Drops the record-number cache and the key column with it; every change of the item list
  // calls it.
  void ClearRecordNoCache();

  TCacheItem* Cache = nullptr;
  TCacheItem* LastCacheItem = nullptr;
  Integer FRefreshIteration = 0;
  TNxObjectList* FIndexFields = nullptr;
  Pointer FCalcRecBuf = nullptr;
  Pointer FCalcRecBuf2 = nullptr;
  String FIndexFieldNames;
  Integer FRowsFetched = 0;
  bool FOrderSaved = false;
  PItemHeader FirstItem = nullptr;
  PItemHeader LastItem = nullptr;
  PItemHeader CurrentItem = nullptr;
  TBlockManager* BlockMan = nullptr;

private:
  // One integer column of the visible items, in list order, beside the items themselves.
  struct TKeyColumn {
    TFieldDesc* Field = nullptr;
    UInt64 RecordWrites = 0;
    std::vector<Int64> Keys;
    std::vector<bool> Nulls;
    std::vector<PItemHeader> Items;
  };

  void CreateMemDataObjects();
  bool KeyColumnServes(TFieldDesc* field);
  void BuildKeyColumn(TFieldDesc* field);
  void ClearKeyColumn();
  bool IsVisible(PItemHeader item) { return !OmitRecord(item); }

  std::vector<PItemHeader> FRecordNoCache;
  TKeyColumn FKeyColumn;
  // OmitRecord of an unchecked item while a filter or the update-status filter is set.
  bool FilterRecord(PItemHeader item);
  // The record in the calculated-field scratch buffer when the test needs calculated fields.
  Pointer FilterBuffer(PItemHeader item);
  Pointer CalcRecBuf(Pointer& buf);
  bool IsLiveItem(PItemHeader item, UInt64 stamp) const;
  // One sort column of two records (nulls ordered, no direction) under the column's options.
  Integer CompareColumn(TSortColumn* column, const TCompareOptions& options, Pointer recBuf1, Pointer recBuf2);
  void SortByColumns();
  // A full renumbering, as ReorderItems (nil, roFull) makes it, of the items that
  // `itemAt(0 .. count - 1)` gives in list order.
  template <class ItemAt>
  void RenumberInOrder(size_t count, const ItemAt& itemAt);
  // The item's number when it is visible (n, and n is counted), else 0; its order is saved first
  // when asked.
  Integer NumberItem(PItemHeader item, Integer n, bool save) {
    if (save) item->SetSavedOrder(item->GetOrder());
    const bool visible = IsVisible(item);
    item->SetOrder(visible ? n : 0);
    return visible ? n + 1 : n;
  }
  TCacheItem* FindCacheItem(PItemHeader item, TCacheItem** prev = nullptr) const;
  // Takes the entry of the item out of the list; nil when the item has none.
  TCacheItem* UnlinkCacheItem(PItemHeader item);
  // The bookkeeping of an update or a delete under cached updates.
  void CacheUpdate(Pointer recBuf);
  void CacheDelete();
  // A rollback copy of the item's record, sharing its complex values.
  PItemHeader NewRollbackItem(PItemHeader item);
  void FreeRollbackItem(PItemHeader rollback);
};

void NxMemDataInitialization();
void NxMemDataFinalization();
