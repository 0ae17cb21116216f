// The string heap of the record store.
//
// A buffer's header sits in the 6 bytes before its data: the 32-bit size of the data area, then
// the 16-bit reference mark. A page starts with the 8-byte link to the previous page; a free
// small buffer keeps the next free buffer of its class in its first 8 bytes.
#include <cstring>

#include "NxMemData.h"
#include "NxMemUtils.h"
#include "PlExceptions.h"
#include "PlSync.h"

namespace {

constexpr Integer kMaxSmallSize = StrHeapSmallClasses * 8;
// Too little room left in a page for the smallest buffer (8 bytes and its header).
constexpr Integer kPageExhausted = 13;

Byte* Bytes(Pointer p) { return static_cast<Byte*>(p); }
Integer SizeOf(const Byte* buf) { return Marshal::ReadInt32(buf, StrHeapSizeOfs); }
void SetSize(Byte* buf, Integer size) { Marshal::WriteInt32(buf, StrHeapSizeOfs, size); }
void SetMark(Byte* buf, Word mark) { Marshal::WriteUInt16(buf, StrHeapMarkOfs, mark); }

// Serialises the heap while thread safety is on.
class THeapGuard {
public:
  explicit THeapGuard(TCriticalSection* cs) : FCS(cs) {
    if (FCS) FCS->Enter();
  }
  ~THeapGuard() {
    if (FCS) FCS->Leave();
  }
  THeapGuard(const THeapGuard&) = delete;
  THeapGuard& operator=(const THeapGuard&) = delete;

private:
  TCriticalSection* FCS;
};

template <class C> bool IsTrimmed(C c) { return c == 0 || c == C(' '); }

template <class C> C CharAt(const void* str, Integer i) {
  C c;
  std::memcpy(&c, Bytes(const_cast<void*>(str)) + i * Integer(sizeof(C)), sizeof c);
  return c;
}

template <class C> Integer TrimmedLength(const void* str, Integer len) {
  while (len > 0 && IsTrimmed(CharAt<C>(str, len - 1))) --len;
  return len;
}

}  // namespace

TStringHeap::TStringHeap() = default;

TStringHeap::~TStringHeap() {
  Clear();
  FreeAndNil(FThreadSafetyCS);
}

Pointer TStringHeap::NewBuf(Integer size) {
  if (size <= 0) return nullptr;
  THeapGuard guard(FThreadSafetyCS);
  return InternalNewBuf(size);
}

Pointer TStringHeap::CarveBuf(Integer size, Integer sizeClass) {
  if (!UseSmallTabs(sizeClass)) {
    Byte* buf = Bytes(Marshal::AllocHGlobal(NativeInt(size) + StrHeapHeaderSize)) + StrHeapHeaderSize;
    SetSize(buf, size);
    SetMark(buf, StrHeapOneReference);
    FSysGetMem = true;
    return buf;
  }
  size = sizeClass * 8;
  if (!FRoot) {
    NewPage();
  } else if (FFree < size + StrHeapHeaderSize) {
    // The page's unused tail becomes a free buffer of the class that fits it.
    Byte* tail = FRoot + StrHeapPageSize - FFree + StrHeapHeaderSize;
    const Integer tailClass = (FFree - StrHeapHeaderSize) / 8;
    SetSize(tail, tailClass * 8);
    SetMark(tail, StrHeapFreeMark);
    PushFree(tail, tailClass);
    NewPage();
  }
  Byte* buf = FRoot + StrHeapPageSize - FFree + StrHeapHeaderSize;
  SetSize(buf, size);
  FFree -= size + StrHeapHeaderSize;
  if (FFree <= kPageExhausted) {
    const Integer enlarged = size + FFree / 8 * 8;
    if (enlarged <= kMaxSmallSize) SetSize(buf, enlarged);
    NewPage();
  }
  SetMark(buf, StrHeapOneReference);
  return buf;
}

void TStringHeap::NewPage() {
  Byte* page = Bytes(Marshal::AllocHGlobal(StrHeapPageSize));
  Marshal::WriteIntPtr(page, FRoot);
  FRoot = page;
  FFree = StrHeapPageUsable;
}

Pointer TStringHeap::AllocTrimmedStr(const void* str, Integer& len) {
  if (!str) return nullptr;
  len = TrimmedLength<AnsiChar>(str, len);
  return AllocStr(str, len);
}

Pointer TStringHeap::AllocWideStr(const void* str, Integer len) {
  if (!str) return nullptr;
  if (len < 0) len = StrLenW(static_cast<const WideChar*>(str));
  Byte* buf = Bytes(NewBuf(2 * len + 2));
  CopyBuffer(str, buf, 2 * len);
  Marshal::WriteUInt16(buf, 2 * len, 0);
  return buf;
}

Pointer TStringHeap::AllocTrimmedWideStr(const void* str, Integer& len) {
  if (!str) return nullptr;
  len = TrimmedLength<WideChar>(str, len);
  return AllocWideStr(str, len);
}

void TStringHeap::GuardedDisposeBuf(Pointer buf) {
  THeapGuard guard(FThreadSafetyCS);
  InternalDisposeBuf(buf);
}

Integer TStringHeap::BufSize(const void* buf) { return buf ? SizeOf(static_cast<const Byte*>(buf)) : 0; }

void TStringHeap::Clear() {
  THeapGuard guard(FThreadSafetyCS);
  InternalClear();
}

void TStringHeap::InternalClear() {
  if (FEmpty) return;
  // The pages are freed oldest first (the links reversed in place), so that the system allocator
  // returns memory once instead of shrinking its heap page by page from the top.
  Byte* oldest = nullptr;
  while (FRoot) {
    Byte* prev = static_cast<Byte*>(Marshal::ReadIntPtr(FRoot));
    Marshal::WriteIntPtr(FRoot, oldest);
    oldest = FRoot;
    FRoot = prev;
  }
  while (oldest) {
    Byte* newer = static_cast<Byte*>(Marshal::ReadIntPtr(oldest));
    Marshal::FreeHGlobal(oldest);
    oldest = newer;
  }
  FFree = StrHeapPageUsable;
  for (Byte*& head : FSmallTab) head = nullptr;
  FEmpty = true;
  FSysGetMem = false;
}

void TStringHeap::SetThreadSafety(bool value) {
  if (value == FThreadSafety) return;
  if (value) {
    PL_ASSERT(!FThreadSafetyCS);
    FThreadSafetyCS = new TCriticalSection;
  } else {
    FreeAndNil(FThreadSafetyCS);
  }
  FThreadSafety = value;
}
