/*
 * Gives the program C++ counterparts of .NET-style helpers: raw memory and byte conversion,
 * growable string builders, a memory stream, a cancellation token and text encodings. The builders
 * share one set of templates working on a vector plus a used length, and the stream likewise keeps
 * its length apart from the size of its array. Cancellation moves the token's state forward under
 * a lock and runs the callbacks outside it, gathering their failures into one aggregate exception.
 * Encodings meet in UTF-16: text is decoded to String and encoded from there, with iconv doing the
 * work for code pages that have no class of their own. NxCLRClassesInitialization must run before
 * an encoding is looked up, and the encoding objects stay owned by this unit until
 * NxCLRClassesFinalization deletes them.
 */
#include "NxCLRClasses.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "NxFunctions.h"
#include "PlExceptions.h"
#include "PlFormat.h"
#include "PlStrUtils.h"

namespace {

// Two zero bytes, so that the same array ends an empty char string and an empty UTF-16 string. It
// is constant memory: a pointer to it must not be written through or freed.
constexpr char kEmptyText[2] = {};

[[noreturn]] void OutOfMemory() { throw EOutOfMemory(u"Out of memory"); }

// Copies the value out with memcpy because startIndex may leave it unaligned, which a cast pointer
// would not allow. startIndex counts bytes, and the caller must make sure that sizeof(T) bytes lie
// there. The bytes are taken in the machine's own order.
template <class T> T FromBytes(const void* ptr, Integer startIndex) {
  T value;
  std::memcpy(&value, static_cast<const Byte*>(ptr) + startIndex, sizeof(T));
  return value;
}

// Mirror of FromBytes: the bytes come out in the machine's own order, so on a little-endian
// machine the Word 0x0102 becomes 02 01.
template <class T> TBytes NumberBytes(T value) {
  TBytes bytes(sizeof(T));
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}

// Both offsets and the count are in bytes, whatever the element type of the arrays: offset 4 into
// an array of 32-bit words is its second word, not its fifth. memmove lets source and destination
// overlap, as they do when a block is shifted within one array. The caller keeps both ranges
// inside their arrays.
void CopyBytes(const void* src, Integer srcOffset, void* dst, Integer dstOffset, Integer count) {
  if (count <= 0) return;
  std::memmove(static_cast<Byte*>(dst) + dstOffset, static_cast<const Byte*>(src) + srcOffset,
               static_cast<std::size_t>(count));
}

}  // namespace

// Marshal

Pointer Marshal::AllocHGlobal(NativeInt size) {
  // A request for nothing yields null without being a failure; a failed allocation raises an
  // exception, so callers need not test for null after asking for a non-zero size.
  if (size == 0) return nullptr;
  Pointer p = std::malloc(static_cast<std::size_t>(size));
  if (!p) OutOfMemory();
  return p;
}

// Follows realloc: a null ptr allocates a new block, and the returned block replaces ptr, which
// must not be used afterwards. Size 0 frees the block and returns null. If the growth fails, the
// exception leaves the old block allocated and still the caller's to free.
Pointer Marshal::ReallocHGlobal(Pointer ptr, NativeInt size) {
  if (size == 0) {
    std::free(ptr);
    return nullptr;
  }
  Pointer p = std::realloc(ptr, static_cast<std::size_t>(size));
  if (!p) OutOfMemory();
  return p;
}

void Marshal::FreeHGlobal(Pointer ptr) { std::free(ptr); }

AnsiString Marshal::PtrToStringAnsi(const void* ptr) {
  if (!ptr) return AnsiString();
  return AnsiString(static_cast<const char*>(ptr));
}

// Takes exactly `length` bytes, so zero bytes inside the text are kept, while the overload without
// a length stops at the first one.
AnsiString Marshal::PtrToStringAnsi(const void* ptr, Integer length) {
  if (length <= 0) return AnsiString();
  return AnsiString(std::string_view(static_cast<const char*>(ptr), static_cast<std::size_t>(length)));
}

String Marshal::PtrToStringUni(const void* ptr) {
  if (!ptr) return String();
  Integer length = 0;
  while (ReadUInt16(ptr, 2 * length) != 0) ++length;
  // The loop above counts UTF-16 units up to the zero unit; the offset given to ReadUInt16 is in
  // bytes, hence 2 * length.
  return PtrToStringUni(ptr, length);
}

String Marshal::PtrToStringUni(const void* ptr, Integer length) {
  if (length <= 0) return String();
  String s(static_cast<std::size_t>(length), u'\0');
  std::memcpy(s.data(), ptr, 2 * static_cast<std::size_t>(length));
  return s;
}

// Nothing is allocated, despite the name: the result points into the string's own buffer. It stays
// valid while `s` lives unchanged, and it must not be passed to FreeHGlobal. The same holds for
// StringToHGlobalUni.
Pointer Marshal::StringToHGlobalAnsi(const AnsiString& s) {
  return const_cast<char*>(s.empty() ? kEmptyText : s.c_str());
}

Pointer Marshal::StringToHGlobalUni(const String& s) {
  return const_cast<char*>(s.empty() ? kEmptyText : reinterpret_cast<const char*>(s.c_str()));
}

void Marshal::Copy(const TBytes& source, Integer startIndex, Pointer destination, Integer length) {
  CopyBytes(source.data(), startIndex, destination, 0, length);
}

void Marshal::Copy(const void* source, TBytes& destination, Integer startIndex, Integer length) {
  CopyBytes(source, 0, destination.data(), startIndex, length);
}

// BitConverter

TBytes BitConverter::GetBytes(Word value) { return NumberBytes(value); }
TBytes BitConverter::GetBytes(Cardinal value) { return NumberBytes(value); }
TBytes BitConverter::GetBytes(Int64 value) { return NumberBytes(value); }
TBytes BitConverter::GetBytes(Double value) { return NumberBytes(value); }
TBytes BitConverter::GetBytes(Single value) { return NumberBytes(value); }

SmallInt BitConverter::ToInt16(const TBytes& value, Integer startIndex) { return FromBytes<SmallInt>(value.data(), startIndex); }
Word BitConverter::ToUInt16(const TBytes& value, Integer startIndex) { return FromBytes<Word>(value.data(), startIndex); }
Integer BitConverter::ToInt32(const TBytes& value, Integer startIndex) { return FromBytes<Integer>(value.data(), startIndex); }
Cardinal BitConverter::ToUInt32(const TBytes& value, Integer startIndex) { return FromBytes<Cardinal>(value.data(), startIndex); }
Int64 BitConverter::ToInt64(const TBytes& value, Integer startIndex) { return FromBytes<Int64>(value.data(), startIndex); }
Single BitConverter::ToSingle(const TBytes& value, Integer startIndex) { return FromBytes<Single>(value.data(), startIndex); }
Double BitConverter::ToDouble(const TBytes& value, Integer startIndex) { return FromBytes<Double>(value.data(), startIndex); }
Word BitConverter::ToUInt16(const void* ptr, Integer startIndex) { return FromBytes<Word>(ptr, startIndex); }
Integer BitConverter::ToInt32(const void* ptr, Integer startIndex) { return FromBytes<Integer>(ptr, startIndex); }
Int64 BitConverter::ToInt64(const void* ptr, Integer startIndex) { return FromBytes<Int64>(ptr, startIndex); }
Double BitConverter::ToDouble(const void* ptr, Integer startIndex) { return FromBytes<Double>(ptr, startIndex); }

// Reinterprets the bit pattern instead of converting the number: 1.0 gives 0x3FF0000000000000, not
// 1. Int64BitsToDouble is the exact reverse.
Int64 BitConverter::DoubleToInt64Bits(Double value) { return FromBytes<Int64>(&value, 0); }
Double BitConverter::Int64BitsToDouble(Int64 value) { return FromBytes<Double>(&value, 0); }

// Buffer

void Buffer::BlockCopy(const TLongWordArr& src, Integer srcOffset, TLongWordArr& dst, Integer dstOffset, Integer count) {
  CopyBytes(src.data(), srcOffset, dst.data(), dstOffset, count);
}
void Buffer::BlockCopy(const TLongWordArr& src, Integer srcOffset, T1044CardinalArray& dst, Integer dstOffset,
                       Integer count) {
  CopyBytes(src.data(), srcOffset, dst.data(), dstOffset, count);
}
void Buffer::BlockCopy(const TLongWordArr& src, Integer srcOffset, TBytes& dst, Integer dstOffset, Integer count) {
  CopyBytes(src.data(), srcOffset, dst.data(), dstOffset, count);
}
void Buffer::BlockCopy(const T1044CardinalArray& src, Integer srcOffset, T1044CardinalArray& dst, Integer dstOffset,
                       Integer count) {
  CopyBytes(src.data(), srcOffset, dst.data(), dstOffset, count);
}
void Buffer::BlockCopy(const T1044CardinalArray& src, Integer srcOffset, TBytes& dst, Integer dstOffset,
                       Integer count) {
  CopyBytes(src.data(), srcOffset, dst.data(), dstOffset, count);
}
void Buffer::BlockCopy(const TBytes& src, Integer srcOffset, TLongWordArr& dst, Integer dstOffset, Integer count) {
  CopyBytes(src.data(), srcOffset, dst.data(), dstOffset, count);
}
void Buffer::BlockCopy(const TBytes& src, Integer srcOffset, T1044CardinalArray& dst, Integer dstOffset,
                       Integer count) {
  CopyBytes(src.data(), srcOffset, dst.data(), dstOffset, count);
}
void Buffer::BlockCopy(const TBytes& src, Integer srcOffset, TBytes& dst, Integer dstOffset, Integer count) {
  CopyBytes(src.data(), srcOffset, dst.data(), dstOffset, count);
}

// ---- String builders, the memory stream, the cancellation token and the exception classes ----

#include <algorithm>
#include <mutex>

#include "NxFunctions.h"

namespace {

// Both builders keep their text in a vector whose size is the capacity and a used length.
template <class C> void GrowFor(std::vector<C>& text, Integer used, Integer more) {
  const Integer capacity = static_cast<Integer>(text.size());
  // The extra half of the old capacity keeps a long run of small appends from reallocating each
  // time. With capacity 16, 10 used and 10 more wanted, 6 free units are too few and the new size
  // is 10 + 10 + 8 = 28. New units are zero.
  if (capacity - used < more) text.resize(static_cast<std::size_t>(used + more + capacity / 2), C());
}

// `units` must not point into `text`, because the growth may reallocate the vector before they are
// copied; AppendText handles that case. A count of zero or less changes nothing.
template <class C> void AppendUnits(std::vector<C>& text, Integer& used, const C* units, Integer count) {
  if (count <= 0) return;
  GrowFor(text, used, count);
  std::copy_n(units, count, text.data() + used);
  used += count;
}

// The used units of a builder's text, which may be `text` itself: the growth comes before
// the source is read, so that a reallocation cannot leave it behind.
template <class C> void AppendText(std::vector<C>& text, Integer& used, const std::vector<C>& source,
                                   Integer sourceUsed) {
  GrowFor(text, used, sourceUsed);
  // AppendUnits now finds the room already there and moves nothing. sourceUsed was passed by
  // value, so when a builder is appended to itself it remains the old length while `used`
  // advances: "ab" becomes "abab".
  AppendUnits(text, used, source.data(), sourceUsed);
}

template <class C> void AppendRepeated(std::vector<C>& text, Integer& used, C unit, Integer count) {
  if (count <= 0) return;
  GrowFor(text, used, count);
  std::fill_n(text.data() + used, count, unit);
  used += count;
}

// `index` is 0-based and must lie in 0 .. used, with `used` itself meaning an append; `units` must
// not point into `text`. Returns the count as given, even when it is not positive and nothing was
// inserted.
template <class C> Integer InsertUnits(std::vector<C>& text, Integer& used, Integer index, const C* units,
                                       Integer count) {
  if (count <= 0) return count;
  GrowFor(text, used, count);
  // The tail moves right onto itself, so it is copied from its last unit backwards; a forward copy
  // would overwrite units not yet moved. Inserting "cd" at 2 into "abef" first moves "ef" from 2
  // to 4, then fills 2 and 3.
  std::copy_backward(text.data() + index, text.data() + used, text.data() + used + count);
  std::copy_n(units, count, text.data() + index);
  used += count;
  return count;
}

// Scans once from left to right and goes on behind each replacement, so inserted text is not
// searched again: replacing "a" with "aa" turns "aba" into "aabaa" and ends. An empty old text is
// refused at the start, since it would match at each position. The tail is moved for each match
// whose length changes.
template <class C> void ReplaceUnits(std::vector<C>& text, Integer& used, const C* oldUnits, Integer oldLength,
                                     const C* newUnits, Integer newLength) {
  if (oldLength == 0) return;
  Integer p = 0;
  while (p <= used - oldLength) {
    if (!std::equal(oldUnits, oldUnits + oldLength, text.data() + p)) {
      ++p;
      continue;
    }
    // A shorter replacement closes the gap: with "abc" replaced by "z" in "xabcx", z goes to 1,
    // the tail moves from 4 to 2, and the used length drops from 5 to 3.
    if (newLength < oldLength) {
      std::copy_n(newUnits, newLength, text.data() + p);
      std::copy(text.data() + p + oldLength, text.data() + used, text.data() + p + newLength);
      used -= oldLength - newLength;
    } else {
      // The old text's place is overwritten first and just the surplus is inserted, so equal
      // lengths insert nothing and leave the tail where it is. newUnits must stay valid while the
      // builder's vector reallocates.
      std::copy_n(newUnits, oldLength, text.data() + p);
      InsertUnits(text, used, p + oldLength, newUnits + oldLength, newLength - oldLength);
    }
    p += newLength;
  }
}

// Shortening keeps the units and the capacity. Lengthening therefore exposes whatever the vector
// holds there: zeros, or text left from before an earlier shortening. The capacity asked for is
// used + value, more than the new length needs.
template <class C> void SetUsedLength(std::vector<C>& text, Integer& used, Integer value) {
  GrowFor(text, used, value);
  used = value;
}

// The bound is the capacity, not the used length: an index past the text but inside the vector
// returns a zero or a leftover unit, and one outside the vector returns zero instead of failing.
template <class C> C UnitAt(const std::vector<C>& text, Integer index) {
  return index >= 0 && index < static_cast<Integer>(text.size()) ? text[static_cast<std::size_t>(index)] : C();
}

// The copy of a callback's failure that Cancel collects: the same message, and the same class
// for the exception classes of this unit that carry no state.
Exception* CopyOfCallbackError(const std::exception& error) {
  const auto* e = dynamic_cast<const Exception*>(&error);
  // A failure from outside the framework's exception classes keeps just its what() text.
  if (!e) return new Exception(String(error.what()));
  const String& message = e->GetMessage();
  if (e->ClassNameIs(u"ArgumentException")) return new ArgumentException(message);
  if (e->ClassNameIs(u"InvalidDataException")) return new InvalidDataException(message);
  if (e->ClassNameIs(u"InvalidOperationException")) return new InvalidOperationException(message);
  if (e->ClassNameIs(u"JSONException")) return new JSONException(message);
  if (e->ClassNameIs(u"OperationCanceledException")) return new OperationCanceledException(message);
  // Other framework classes, AggregateException among them, are reduced to a plain Exception: the
  // message survives, while the class and any extra state do not.
  return new Exception(message);
}

String JoinMessages(const ExceptionArray& exceptions) {
  String text;
  for (const Exception* e : exceptions) {
    // The line break is added once some text exists, so empty messages at the front leave no blank
    // lines: "", "a", "b" gives "a", a break, then "b".
    if (!text.empty()) text += u"\r\n";
    text += e->GetMessage();
  }
  return text;
}

// Deleter of the list that AggregateException holds through a shared pointer. Copies of the
// exception, such as the one made by throwing it, share the list, and the last copy to go deletes
// the collected exceptions and then the array.
void FreeExceptions(ExceptionArray* exceptions) {
  for (Exception* e : *exceptions) delete e;
  delete exceptions;
}

}  // namespace

// WideStringBuilder

WideStringBuilder::WideStringBuilder(Integer capacity) : FString(static_cast<std::size_t>(std::max(capacity, 0))) {}

WideStringBuilder::WideStringBuilder(const String& value, Integer capacity) : WideStringBuilder(capacity) {
  Append(value);
}

void WideStringBuilder::Append(const String& value) { AppendUnits(FString, FActualLength, value.data(), value.Length()); }

void WideStringBuilder::Append(const Char* value) {
  AppendUnits(FString, FActualLength, value, static_cast<Integer>(std::char_traits<Char>::length(value)));
}

// startIndex is 0-based here, unlike the 1-based character indexes of the encodings, and
// startIndex + count must not pass the end of `value`.
void WideStringBuilder::Append(const String& value, Integer startIndex, Integer count) {
  AppendUnits(FString, FActualLength, value.data() + startIndex, count);
}

void WideStringBuilder::Append(Char value) { AppendRepeated(FString, FActualLength, value, 1); }

void WideStringBuilder::Append(Char value, Integer repeatCount) {
  AppendRepeated(FString, FActualLength, value, repeatCount);
}

// A null builder adds nothing. The argument may be this builder itself, which is why the call goes
// through AppendText.
void WideStringBuilder::Append(const WideStringBuilder* value) {
  if (value) AppendText(FString, FActualLength, value->FString, value->FActualLength);
}

Integer WideStringBuilder::Insert(Integer index, const String& value) {
  return InsertUnits(FString, FActualLength, index, value.data(), value.Length());
}

void WideStringBuilder::Replace(const String& oldValue, const String& newValue) {
  ReplaceUnits(FString, FActualLength, oldValue.data(), oldValue.Length(), newValue.data(), newValue.Length());
}

String WideStringBuilder::ToString() const { return String(FString.data(), static_cast<std::size_t>(FActualLength)); }

void WideStringBuilder::AppendTo(String& target) const {
  target.append(FString.data(), static_cast<std::size_t>(FActualLength));
}

Char WideStringBuilder::GetChar(Integer index) const { return UnitAt(FString, index); }

void WideStringBuilder::SetActualLength(Integer value) { SetUsedLength(FString, FActualLength, value); }

// AnsiStringBuilder

AnsiStringBuilder::AnsiStringBuilder(Integer capacity) : FString(static_cast<std::size_t>(std::max(capacity, 0))) {}

AnsiStringBuilder::AnsiStringBuilder(const AnsiString& value, Integer capacity) : AnsiStringBuilder(capacity) {
  Append(value);
}

void AnsiStringBuilder::Append(const AnsiString& value) {
  AppendUnits(FString, FActualLength, value.data(), value.Length());
}

void AnsiStringBuilder::Append(const AnsiString& value, Integer startIndex, Integer count) {
  AppendUnits(FString, FActualLength, value.data() + startIndex, count);
}

void AnsiStringBuilder::Append(AnsiChar value) { AppendRepeated(FString, FActualLength, value, 1); }

void AnsiStringBuilder::Append(AnsiChar value, Integer repeatCount) {
  AppendRepeated(FString, FActualLength, value, repeatCount);
}

void AnsiStringBuilder::Append(const AnsiStringBuilder* value) {
  if (value) AppendText(FString, FActualLength, value->FString, value->FActualLength);
}

// The bytes become characters as they are, without a conversion, so they should already be in the
// encoding that the rest of the builder's text uses.
void AnsiStringBuilder::Append(const TBytes& value, Integer offset, Integer count) {
  if (count <= 0) return;
  AppendUnits(FString, FActualLength, reinterpret_cast<const AnsiChar*>(value.data()) + offset, count);
}

Integer AnsiStringBuilder::Insert(Integer index, const AnsiString& value) {
  return InsertUnits(FString, FActualLength, index, value.data(), value.Length());
}

void AnsiStringBuilder::Replace(const AnsiString& oldValue, const AnsiString& newValue) {
  ReplaceUnits(FString, FActualLength, oldValue.data(), oldValue.Length(), newValue.data(), newValue.Length());
}

AnsiString AnsiStringBuilder::ToString() const {
  return AnsiString(std::string_view(FString.data(), static_cast<std::size_t>(FActualLength)));
}

AnsiChar AnsiStringBuilder::GetChar(Integer index) const { return UnitAt(FString, index); }

void AnsiStringBuilder::SetActualLength(Integer value) { SetUsedLength(FString, FActualLength, value); }

// MemoryStream

MemoryStream::MemoryStream(Integer capacity) : FData(static_cast<std::size_t>(std::max(capacity, 0))) {}

// Origin 0 counts from the start, 1 from the current position, and 2 backwards from the end: with
// length 10, offset 3 and origin 2 the position is 7. Another origin leaves the position where it
// was, apart from the clamp. The sum is made in 64 bits so that it cannot overflow before it is
// clamped.
Integer MemoryStream::Seek(Integer offset, Integer origin) {
  Int64 position = FPosition;
  switch (origin) {
    case 0: position = offset; break;
    case 1: position += offset; break;
    case 2: position = Int64(FLength) - offset; break;
    default: break;
  }
  // Unlike SetPosition, a seek never enlarges the stream: the result is held between 0 and the
  // length.
  FPosition = static_cast<Integer>(std::clamp<Int64>(position, 0, std::max(FLength, 0)));
  return FPosition;
}

Integer MemoryStream::Read(TBytes& buffer, Integer offset, Integer count) { return Read(buffer.data(), offset, count); }

Integer MemoryStream::Read(void* buffer, Integer offset, Integer count) {
  if (FPosition < 0 || count < 1) return 0;
  // The position can lie beyond the length after SetLength has shortened the stream; the
  // difference is then negative, and the next test turns it into a read of 0 bytes. Near the end
  // fewer than `count` bytes are returned.
  const Integer n = std::min(count, FLength - FPosition);
  if (n <= 0) return 0;
  std::memcpy(static_cast<Byte*>(buffer) + offset, FData.data() + FPosition, static_cast<std::size_t>(n));
  FPosition += n;
  return n;
}

void MemoryStream::Write(const TBytes& buffer, Integer offset, Integer count) { Write(buffer.data(), offset, count); }

// Overwrites from the current position and lengthens the stream when the data passes its end; a
// write inside the content leaves the length alone. `offset` applies to the buffer, not to the
// stream. A count below 1 writes nothing.
void MemoryStream::Write(const void* buffer, Integer offset, Integer count) {
  if (FPosition < 0 || count < 1) return;
  const Byte* source = static_cast<const Byte*>(buffer) + offset;
  if (FPosition + count > FLength) {
    // The source may be this stream's own array (GetBuffer): keep its place across the growth.
    const Byte* begin = FData.data();
    // The comparison objects give a total order even for pointers into unrelated arrays, which the
    // built-in operators do not promise. The place is kept as an offset because the growth may
    // free the array `source` points into.
    const bool own = std::less_equal<>()(begin, source) && std::less<>()(source, begin + FData.size());
    const std::size_t at = own ? static_cast<std::size_t>(source - begin) : 0;
    SetLength(FPosition + count);
    if (own) source = FData.data() + at;
  }
  // Source and target can overlap when the data comes from this stream's own array, so memcpy
  // would not do.
  std::memmove(FData.data() + FPosition, source, static_cast<std::size_t>(count));
  FPosition += count;
}

void MemoryStream::WriteByte(Byte value) { Write(&value, 0, 1); }

Byte MemoryStream::ReadByte() {
  // Raises at the end of the content, whereas Read reports the end by returning 0.
  if (FPosition < 0 || FPosition >= FLength) throw EReadError(u"Stream read error");
  return FData[static_cast<std::size_t>(FPosition++)];
}

// Shortening keeps the array and does not move the position. Growth takes at least half the old
// capacity more, so that many small writes stay cheap: from capacity 100, length 101 gives 150 and
// length 400 gives 400.
void MemoryStream::SetLength(Integer value) {
  const Integer capacity = static_cast<Integer>(FData.size());
  if (capacity < value) FData.resize(static_cast<std::size_t>(std::max(value, capacity + capacity / 2)));
  // Bytes beyond the old length may hold earlier content: the new part of the content is zeros.
  if (value > FLength) std::fill(FData.begin() + std::max(FLength, 0), FData.begin() + value, Byte(0));
  FLength = value;
}

// Moving past the end lengthens the stream with zeros up to the new position. A negative value is
// stored as it is; Read and Write then do nothing and ReadByte raises, until the position is set
// again.
void MemoryStream::SetPosition(Integer value) {
  if (value > FLength) SetLength(value);
  FPosition = value;
}

// The result ends at the current position, capped at the length, and not at the end of the
// content: after writing 10 bytes it holds 10, and after a seek back to 4 it holds 4.
TBytes MemoryStream::ToArray() const {
  const Integer n = std::max(std::min(FPosition, FLength), 0);
  return TBytes(FData.begin(), FData.begin() + n);
}

void MemoryStream::Close() {
  // The swap hands the memory back, which clear() would not do. The stream can be written again
  // afterwards, starting empty.
  TBytes().swap(FData);
  FPosition = 0;
  FLength = 0;
}

// AggregateException

AggregateException::AggregateException(const ExceptionArray& exceptions)
    : Exception(JoinMessages(exceptions)), FExceptions(new ExceptionArray(exceptions), FreeExceptions) {}

// Holds an empty list instead of a null one, so code that walks the exceptions needs no special
// case.
AggregateException::AggregateException(const String& message)
    : Exception(message), FExceptions(std::make_shared<ExceptionArray>()) {}

// TScCancellationToken

TScCancellationToken::TScCancellationToken() : FWaiter(CreateEvent(false)), FLock(new TCriticalSection) {}

TScCancellationToken::~TScCancellationToken() { FWaiter->SetEvent(); }

// The first call does the work; a later one returns at once, even while the first is still running
// callbacks on another thread. A callback that throws does not keep the others from running: the
// failures are copied and raised together after the last callback.
void TScCancellationToken::Cancel() {
  TMethodArray callbacks;
  {
    std::lock_guard lock(*FLock);
    if (FState.load() != ctsInited) return;
    // The state changes before the waiter wakes, so a woken Delay sees the cancellation.
    FState.store(ctsNotifying);
    FWaiter->SetEvent();
    // Taking the list out lets the callbacks run without the lock, so a callback may call
    // Register, Unregister or Cancel on this token without deadlock. From here on Unregister no
    // longer finds these callbacks and cannot stop them.
    callbacks.swap(FOnCancelEventList);
  }
  std::vector<std::unique_ptr<Exception>> errors;
  for (const TThreadMethod& callback : callbacks) {
    try {
      callback();
    } catch (const std::exception& e) {
      // A copy is needed because the caught object is destroyed when its handler ends, while the
      // aggregate must own objects that it can delete later.
      errors.emplace_back(CopyOfCallbackError(e));
    }
  }
  {
    std::lock_guard lock(*FLock);
    FState.store(ctsCanceled);
  }
  if (errors.empty()) return;
  ExceptionArray owned;
  for (auto& e : errors) owned.push_back(e.get());
  AggregateException aggregate(owned);
  // The aggregate's list now owns the exceptions, so the unique pointers must let go of them, or
  // each would be deleted twice.
  for (auto& e : errors) e.release();
  throw aggregate;
}

void TScCancellationToken::ThrowIfCancellationRequested() const {
  if (IsCancellationRequested()) throw OperationCanceledException(u"Operation canceled");
}

// Waits up to `milliseconds` and returns normally when the time runs out. Cancellation, whether it
// came before the wait or during it, raises OperationCanceledException.
void TScCancellationToken::Delay(Cardinal milliseconds) {
  ThrowIfCancellationRequested();
  if (FWaiter->WaitFor(milliseconds) != wrSignaled) return;
  ThrowIfCancellationRequested();
  // Reached when the event was set although the token is not cancelled: clearing it keeps the next
  // Delay from returning at once. On a cancellation the throw comes first and the event is not
  // cleared here; ReInit does that.
  FWaiter->ResetEvent();
}

// State and list are examined under the same lock that Cancel uses, so a callback either gets into
// the list that Cancel takes or runs right here; it cannot fall between the two. Before
// cancellation a repeated registration is ignored. Afterwards each call runs the callback on the
// calling thread, and a failure goes straight to the caller instead of into an aggregate.
void TScCancellationToken::Register(const TThreadMethod& callback) {
  if (!callback) return;
  bool runNow = false;
  {
    std::lock_guard lock(*FLock);
    if (FState.load() != ctsInited) {
      runNow = true;
    } else if (std::none_of(FOnCancelEventList.begin(), FOnCancelEventList.end(),
                            [&](const TThreadMethod& m) { return CompareMethods(m, callback); })) {
      FOnCancelEventList.push_back(callback);
    }
  }
  // Run after the lock is released, so the callback may use the token itself.
  if (runNow) callback();
}

// Removes a callback that has not been taken by Cancel yet. Once Cancel has taken the list this
// finds nothing, and the callback may still run after this call has returned.
void TScCancellationToken::Unregister(const TThreadMethod& callback) {
  if (!callback) return;
  std::lock_guard lock(*FLock);
  auto it = std::find_if(FOnCancelEventList.begin(), FOnCancelEventList.end(),
                         [&](const TThreadMethod& m) { return CompareMethods(m, callback); });
  if (it != FOnCancelEventList.end()) FOnCancelEventList.erase(it);
}

// Makes a cancelled token usable again. The registered callbacks are dropped, so those still
// wanted must be registered anew.
void TScCancellationToken::ReInit() {
  {
    std::lock_guard lock(*FLock);
    FState.store(ctsInited);
    FOnCancelEventList.clear();
  }
  FWaiter->ResetEvent();
}

// ==== Text encodings ====

namespace {

constexpr Cardinal kUtf16LECodePage = 1200;
constexpr Cardinal kUtf16BECodePage = 1201;

// Shared instances, created at start-up and deleted at shut-down. Callers receive plain pointers
// that they must not delete or keep beyond the shut-down.
Encoding* DefaultEncoding = nullptr;
Encoding* UnicodeInstance = nullptr;
Encoding* BigEndianInstance = nullptr;
Encoding* Utf8Instance = nullptr;
std::vector<CodePageEncoding*>* CodePageCache = nullptr;
// Initialised at compile time, so it is ready before any constructor of a static object runs.
constinit std::mutex CodePageCacheLock;

[[noreturn]] void RangeError() { throw EArgumentOutOfRangeException(u"Argument out of range"); }

// The `count` characters from the 1-based `index`, which must lie inside the string.
std::u16string_view CharRange(std::u16string_view s, Integer index, Integer count) {
  // Written as a subtraction because index - 1 + count could overflow. With 5 characters, index 4
  // and count 2 passes (3 > 3 is false) and index 5 and count 2 fails (4 > 3). Index 6 with count
  // 0 is accepted as the empty range at the end.
  if (index < 1 || count < 0 || index - 1 > static_cast<Integer>(s.size()) - count) RangeError();
  return s.substr(static_cast<std::size_t>(index - 1), static_cast<std::size_t>(count));
}

std::string_view CharRange(std::string_view s, Integer index, Integer count) {
  if (index < 1 || count < 0 || index - 1 > static_cast<Integer>(s.size()) - count) RangeError();
  return s.substr(static_cast<std::size_t>(index - 1), static_cast<std::size_t>(count));
}

// The `count` bytes from `index`, which must lie inside the array.
const Byte* ByteRange(const TBytes& bytes, Integer index, Integer count) {
  // The same test for a 0-based index: index equal to the size is accepted when count is 0.
  if (index < 0 || count < 0 || index > static_cast<Integer>(bytes.size()) - count) RangeError();
  return bytes.data() + index;
}

std::string_view ByteText(const TBytes& bytes, Integer index, Integer count) {
  return {reinterpret_cast<const char*>(ByteRange(bytes, index, count)), static_cast<std::size_t>(count)};
}

// Writes `count` bytes at bytes[byteIndex]; refuses, leaving the array unchanged, when they do
// not fit.
Integer PutBytes(TBytes& bytes, Integer byteIndex, const void* data, std::size_t count) {
  // The start is compared with the size first, because the subtraction that follows is unsigned
  // and would wrap to a huge free space if the start lay past the end.
  if (byteIndex < 0 || static_cast<std::size_t>(byteIndex) > bytes.size() ||
      bytes.size() - static_cast<std::size_t>(byteIndex) < count) {
    throw Exception(u"Invalid buffer length");
  }
  if (count > 0) std::memcpy(bytes.data() + byteIndex, data, count);
  return static_cast<Integer>(count);
}

TBytes BytesOf(std::string_view s) { return TBytes(s.begin(), s.end()); }

// The units of a UTF-16 range as little-endian bytes.
std::string Utf16Bytes(std::u16string_view units) {
  // The units are copied in memory order, so the bytes are little-endian on a little-endian
  // machine, which is what the "UTF-16LE" descriptors and UnicodeEncoding expect.
  std::string out(2 * units.size(), '\0');
  if (!units.empty()) std::memcpy(out.data(), units.data(), out.size());
  return out;
}

String Utf16FromBytes(const Byte* bytes, Integer count) {
  // An odd last byte is dropped: 5 bytes give 2 characters.
  String s(static_cast<std::size_t>(count / 2), u'\0');
  if (!s.empty()) std::memcpy(s.data(), bytes, 2 * s.size());
  return s;
}

// The iconv name of a Windows code page number.
std::string IconvName(Cardinal codePage) {
  switch (codePage) {
    case CP_ACP:
    case CP_UTF8: return "UTF-8";
    case 65000: return "UTF-7";
    case kUtf16LECodePage: return "UTF-16LE";
    case kUtf16BECodePage: return "UTF-16BE";
    case 12000: return "UTF-32LE";
    case 12001: return "UTF-32BE";
    case 20127: return "ASCII";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 20932:
    case 51932: return "EUC-JP";
    case 51949: return "EUC-KR";
    case 50220: return "ISO-2022-JP";
    case 54936: return "GB18030";
    case 10000: return "MACINTOSH";
    case 28603: return "ISO-8859-13";
    case 28605: return "ISO-8859-15";
    case 943: return "IBM943";
    default: break;
  }
  // The Windows numbers 28591 to 28599 map onto parts 1 to 9, so 28592 gives ISO-8859-2; parts 13
  // and 15 are listed above because they lie outside this range. A remaining number becomes a name
  // such as CP1251. Whether iconv knows the name shows when the converter opens it.
  if (codePage >= 28591 && codePage <= 28599) return "ISO-8859-" + std::to_string(codePage - 28590);
  return "CP" + std::to_string(codePage);
}

}  // namespace

// The conversion between UTF-16 and one code page. iconv descriptors keep state, so each
// conversion holds the converter's lock.
class TCodePageConverter {
public:
  explicit TCodePageConverter(Cardinal codePage) {
    const std::string name = IconvName(codePage);
    FDecoder = iconv_open("UTF-16LE", name.c_str());
    FEncoder = iconv_open(name.c_str(), "UTF-16LE");
    if (FDecoder == kNone || FEncoder == kNone) {
      // No destructor runs for an object whose constructor throws, so a descriptor that did open
      // must be closed here.
      Close();
      throw ENotSupportedException(Format(u"Code page %d is not supported", {codePage}));
    }
    // Must come after both descriptors are open, since it decodes test bytes. It also fills
    // FStandIn, which Encode and DecodeInto consult.
    FSingleByte = DecodesEveryByteAlone();
    // The encoded size of one plain letter gives the step used to skip bad input: 1 byte for most
    // code pages, 4 for UTF-32. The lower bound of 1 keeps DecodeInto from looping forever on a
    // step of zero.
    FUnitSize = std::max<std::size_t>(Encode(u"a").size(), 1);
  }
  TCodePageConverter(const TCodePageConverter&) = delete;
  TCodePageConverter& operator=(const TCodePageConverter&) = delete;
  ~TCodePageConverter() { Close(); }

  bool IsSingleByte() const { return FSingleByte; }

  std::string Encode(std::u16string_view chars) const {
    std::lock_guard lock(FLock);
    // Puts the descriptor back into its initial state, so a shift state or failure left by the
    // previous conversion does not affect this one.
    iconv(FEncoder, nullptr, nullptr, nullptr, nullptr);
    const std::string input = Utf16Bytes(chars);
    std::string out;
    std::size_t pos = 0;
    while (pos < input.size()) {
      if (Run(FEncoder, input, pos, out)) continue;
      // A character that the code page cannot hold (or an unpaired surrogate) becomes "?",
      // unless it is the stand-in of a byte the code page leaves undefined.
      const Char unit = chars[pos / 2];
      if (unit < 0x100 && FStandIn[unit]) {
        out.push_back(static_cast<char>(unit));
        pos += 2;
        continue;
      }
      // A complete surrogate pair is one character and is skipped as 4 bytes, giving one "?" for
      // an emoji instead of two. A lone surrogate takes 2 bytes.
      const bool pair = unit >= 0xD800 && unit <= 0xDBFF && pos / 2 + 1 < chars.size() &&
                        chars[pos / 2 + 1] >= 0xDC00 && chars[pos / 2 + 1] <= 0xDFFF;
      pos += pair ? 4 : 2;
      std::size_t q = 0;
      // The question mark goes through the encoder too, so it gets the encoding's own width and
      // fits the shift state the output is in at that point.
      Run(FEncoder, Utf16Bytes(u"?"), q, out);
    }
    // Text in an encoding such as ISO-2022-JP may end in a shifted state; the closing escape
    // sequence belongs to the output.
    Flush(FEncoder, out);
    return out;
  }

  String Decode(const Byte* bytes, std::size_t count) const {
    std::string out;
    DecodeInto(bytes, count, out);
    return Utf16FromBytes(reinterpret_cast<const Byte*>(out.data()), static_cast<Integer>(out.size()));
  }

  // The bytes of the character that the end of the input cuts.
  std::size_t IncompleteTail(const Byte* bytes, std::size_t count) const {
    if (FSingleByte) return 0;
    std::string out;
    // Decodes the whole input and discards the text, because in a multi-byte encoding the end can
    // be judged only by reading from the start. Input that ends with the first byte of a two-byte
    // character gives 1.
    return DecodeInto(bytes, count, out);
  }

private:
  static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

  // Converts from input[pos] until the input ends (true) or a sequence fails (false, with pos
  // at it and errno telling why).
  static bool Run(iconv_t cd, const std::string& input, std::size_t& pos, std::string& out) {
    char buffer[1024];
    while (pos < input.size()) {
      char* in = const_cast<char*>(input.data()) + pos;
      std::size_t inLeft = input.size() - pos;
      char* o = buffer;
      std::size_t outLeft = sizeof buffer;
      const std::size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
      const int error = errno;
      out.append(buffer, static_cast<std::size_t>(o - buffer));
      // iconv lowers inLeft by what it consumed, so pos lands on the first unread byte, also after
      // a failure.
      pos = input.size() - inLeft;
      // E2BIG just says that the 1024-byte buffer is full: its content has been appended and the
      // loop goes on from the new pos. Other errors stop at the offending sequence.
      if (r == static_cast<std::size_t>(-1) && error != E2BIG) {
        // Restored because appending to the string may have changed it, and DecodeInto uses it to
        // tell a cut character from an invalid one.
        errno = error;
        return false;
      }
    }
    return true;
  }

  // Decodes into UTF-16LE bytes; returns the length of the character cut by the end, 0 when
  // none is.
  std::size_t DecodeInto(const Byte* bytes, std::size_t count, std::string& out) const {
    std::lock_guard lock(FLock);
    iconv(FDecoder, nullptr, nullptr, nullptr, nullptr);
    const std::string input(reinterpret_cast<const char*>(bytes), count);
    std::size_t pos = 0;
    while (pos < input.size()) {
      if (Run(FDecoder, input, pos, out)) continue;
      // A byte the code page leaves undefined reads as the character of its own value, as the
      // platform's code pages read it, so that it writes back as the same byte.
      const Byte b = static_cast<Byte>(input[pos]);
      // For a multi-byte encoding the table stays all false, so this step applies to single-byte
      // code pages alone. The two bytes pushed are U+00xx in little-endian order.
      if (FStandIn[b]) {
        out.push_back(static_cast<char>(b));
        out.push_back('\0');
        ++pos;
        continue;
      }
      // A code unit that starts no character, or a character cut by the end, becomes U+FFFD.
      out.append("\xFD\xFF", 2);
      // EINVAL means that the input ended inside a character; what remains from pos on is the cut
      // part. If 7 bytes came in and the last character starts at 5, the result is 2.
      if (errno == EINVAL) return input.size() - pos;
      // Skips a whole code unit, since stepping a single byte in UTF-32 would put the rest of the
      // text out of alignment. The minimum keeps pos from passing the end when fewer bytes remain.
      pos = std::min(pos + FUnitSize, input.size());
    }
    return 0;
  }

  // The bytes that end a stateful encoding's shifted state.
  static void Flush(iconv_t cd, std::string& out) {
    char buffer[64];
    char* o = buffer;
    std::size_t outLeft = sizeof buffer;
    // With no input but with an output buffer, iconv writes the sequence that returns to the
    // initial state; a stateless encoding writes nothing.
    iconv(cd, nullptr, nullptr, &o, &outLeft);
    out.append(buffer, static_cast<std::size_t>(o - buffer));
  }

  // Single-byte: every byte on its own is a whole character or no character at all, and none
  // starts a longer one.
  // Also finds the stand-ins: an undefined byte whose own value no other byte reads as.
  bool DecodesEveryByteAlone() {
    std::array<bool, 256> undefined{};
    std::array<bool, 256> taken{};  // the characters below U+0100 that some byte reads as
    for (Integer b = 0; b < 256; ++b) {
      char byte = static_cast<char>(b);
      char* in = &byte;
      std::size_t inLeft = 1;
      char buffer[16];
      char* o = buffer;
      std::size_t outLeft = sizeof buffer;
      // Each byte is tried from the initial state, so that one test cannot influence the next.
      iconv(FDecoder, nullptr, nullptr, nullptr, nullptr);
      const std::size_t r = iconv(FDecoder, &in, &inLeft, &o, &outLeft);
      // A failure must be EILSEQ, meaning that the byte is no character; EINVAL would mean that it
      // starts a longer one. A success must yield exactly one UTF-16 unit, 2 bytes. One byte that
      // breaks either rule settles the answer, and FStandIn is left all false.
      if (r == static_cast<std::size_t>(-1) ? errno != EILSEQ : o - buffer != 2) return false;
      if (r == static_cast<std::size_t>(-1)) {
        undefined[std::size_t(b)] = true;
      } else if (static_cast<Byte>(buffer[1]) == 0) {
        taken[static_cast<Byte>(buffer[0])] = true;
      }
    }
    for (std::size_t b = 0; b < 256; ++b) FStandIn[b] = undefined[b] && !taken[b];
    return true;
  }

  void Close() {
    if (FDecoder != kNone) iconv_close(FDecoder);
    if (FEncoder != kNone) iconv_close(FEncoder);
    // Marks both as closed, so that a second call closes nothing twice.
    FDecoder = FEncoder = kNone;
  }

  // Mutable because Encode and Decode are const, yet change the state inside the iconv
  // descriptors.
  mutable std::mutex FLock;
  iconv_t FDecoder = kNone;
  iconv_t FEncoder = kNone;
  bool FSingleByte = false;
  std::size_t FUnitSize = 1;  // bytes of the smallest code unit (4 for UTF-32)
  std::array<bool, 256> FStandIn{};  // of a single-byte code page: undefined bytes read as U+00xx
};

// Strings tagged with the default code page, UTF-8 or none are read as UTF-8. The others go
// through the encoding of their tag, which may raise when iconv does not know the code page and
// requires the unit to be initialised.
String AnsiToUnicode(const AnsiString& s) {
  const Cardinal codePage = s.CodePage();
  if (codePage == CP_ACP || codePage == CP_UTF8 || codePage == CP_NONE) return Utf8ToString(s);
  return Encoding::GetEncoding(codePage)->GetWideString(BytesOf(s));
}

AnsiString UnicodeToAnsi(const String& s) { return AnsiString(StringToUtf8(s)); }

// Encoding

bool Encoding::GetKeepsAscii() const {
  signed char known = FKeepsAscii.load(std::memory_order_relaxed);
  // Negative means not tested yet, 0 no and 1 yes. The answer is found on first use and kept.
  if (known < 0) {
    bool keeps = FIsSingleByte;
    if (keeps) {
      // Holds the 127 bytes 1 to 0x7F, leaving out zero. The encoding keeps ASCII when each of
      // them decodes to the character of the same value; one that replaces even a single one of
      // them fails the test.
      TBytes ascii(0x7F);
      for (std::size_t i = 0; i < ascii.size(); ++i) ascii[i] = Byte(i + 1);
      const String text = GetWideString(ascii);
      keeps = text.size() == ascii.size();
      for (std::size_t i = 0; keeps && i < text.size(); ++i) keeps = text[i] == Char(i + 1);
    }
    // Two threads that find it at once store the same answer.
    known = keeps ? 1 : 0;
    FKeepsAscii.store(known, std::memory_order_relaxed);
  }
  return known == 1;
}

Encoding* Encoding::Default() { return DefaultEncoding; }
Encoding* Encoding::Unicode() { return UnicodeInstance; }
Encoding* Encoding::BigEndianUnicode() { return BigEndianInstance; }
Encoding* Encoding::UTF8() { return Utf8Instance; }

Encoding* Encoding::GetEncoding(Cardinal codePage) {
  switch (codePage) {
    case kUtf16LECodePage: return UnicodeInstance;
    case kUtf16BECodePage: return BigEndianInstance;
    case CP_UTF8: return Utf8Instance;
    case CP_ACP: return DefaultEncoding;
    default: break;
  }
  // Held through search and creation, so two threads asking for the same new code page get one
  // shared object. The four fixed instances above are returned without locking.
  std::lock_guard lock(CodePageCacheLock);
  for (CodePageEncoding* e : *CodePageCache) {
    if (e->GetCodePage() == codePage) return e;
  }
  // A code page that iconv does not know makes the constructor raise, and the cache stays
  // unchanged. The unique pointer gives up the object only after it is in the cache, so a failing
  // push_back does not leak it.
  auto made = std::make_unique<CodePageEncoding>(codePage);
  CodePageCache->push_back(made.get());
  return made.release();
}

TBytes Encoding::Convert(const Encoding* source, const Encoding* dest, const TBytes& bytes) {
  return Convert(source, dest, bytes, 0, static_cast<Integer>(bytes.size()));
}

TBytes Encoding::Convert(const Encoding* source, const Encoding* dest, const TBytes& bytes, Integer index,
                         Integer count) {
  // With the same instance on both sides the bytes are copied unexamined, so even malformed
  // sequences come through unchanged. Otherwise the text passes through UTF-16, and what the
  // target cannot hold is replaced or handled as its encoder does.
  if (source == dest) {
    const Byte* from = ByteRange(bytes, index, count);
    return TBytes(from, from + count);
  }
  return dest->GetBytes(source->GetWideString(bytes, index, count));
}

// ANSIEncoding

TBytes ANSIEncoding::GetBytes(const AnsiString& chars) const { return BytesOf(StringToUtf8(Utf8ToString(chars))); }

// The text is decoded first, so charIndex (1-based) and charCount count UTF-16 units, not bytes:
// in "é1" index 2 is the digit although é takes two bytes in UTF-8. The return value is the number
// of bytes written, which may be larger than charCount.
Integer ANSIEncoding::GetBytes(const AnsiString& chars, Integer charIndex, Integer charCount, TBytes& bytes,
                               Integer byteIndex) const {
  if (charCount < 1) return 0;
  const std::string encoded = StringToUtf8(CharRange(Utf8ToString(chars), charIndex, charCount));
  return PutBytes(bytes, byteIndex, encoded.data(), encoded.size());
}

TBytes ANSIEncoding::GetBytes(const String& chars) const { return GetBytes(UnicodeToAnsi(chars)); }

Integer ANSIEncoding::GetBytes(const String& chars, Integer charIndex, Integer charCount, TBytes& bytes,
                               Integer byteIndex) const {
  return GetBytes(UnicodeToAnsi(chars), charIndex, charCount, bytes, byteIndex);
}

AnsiString ANSIEncoding::GetAnsiString(const TBytes& bytes) const {
  return GetAnsiString(bytes, 0, static_cast<Integer>(bytes.size()));
}

AnsiString ANSIEncoding::GetAnsiString(const TBytes& bytes, Integer index, Integer count) const {
  if (count == 0) return AnsiString();
  // Decoding and encoding again normalises the bytes, in contrast to UTF8Encoding::GetAnsiString,
  // which takes them as they are.
  return Utf8Encode(Utf8ToString(ByteText(bytes, index, count)));
}

String ANSIEncoding::GetWideString(const TBytes& bytes) const { return AnsiToUnicode(GetAnsiString(bytes)); }

String ANSIEncoding::GetWideString(const TBytes& bytes, Integer index, Integer count) const {
  return AnsiToUnicode(GetAnsiString(bytes, index, count));
}

Integer ANSIEncoding::GetIncompleteTailLength(const Byte* bytes, Integer count) const {
  return DetectUtf8LastBrockenChar(reinterpret_cast<const AnsiChar*>(bytes), count);
}

// UnicodeEncoding

TBytes UnicodeEncoding::GetBytes(const AnsiString& chars) const { return GetBytes(AnsiToUnicode(chars)); }

Integer UnicodeEncoding::GetBytes(const AnsiString& chars, Integer charIndex, Integer charCount, TBytes& bytes,
                                  Integer byteIndex) const {
  return GetBytes(AnsiToUnicode(chars), charIndex, charCount, bytes, byteIndex);
}

TBytes UnicodeEncoding::GetBytes(const String& chars) const {
  TBytes bytes(2 * chars.size());
  GetBytes(chars, 1, chars.Length(), bytes, 0);
  return bytes;
}

Integer UnicodeEncoding::GetBytes(const String& chars, Integer charIndex, Integer charCount, TBytes& bytes,
                                  Integer byteIndex) const {
  // A count of zero or less writes nothing and is not checked against the range; the doubled value
  // is returned as it is.
  if (charCount <= 0) return 2 * charCount;
  const std::string units = Utf16Bytes(CharRange(chars, charIndex, charCount));
  return PutBytes(bytes, byteIndex, units.data(), units.size());
}

AnsiString UnicodeEncoding::GetAnsiString(const TBytes& bytes) const { return UnicodeToAnsi(GetWideString(bytes)); }

AnsiString UnicodeEncoding::GetAnsiString(const TBytes& bytes, Integer index, Integer count) const {
  return UnicodeToAnsi(GetWideString(bytes, index, count));
}

String UnicodeEncoding::GetWideString(const TBytes& bytes) const {
  return GetWideString(bytes, 0, static_cast<Integer>(bytes.size()));
}

String UnicodeEncoding::GetWideString(const TBytes& bytes, Integer index, Integer count) const {
  // Returns before the range check, so an empty request is accepted whatever the index.
  if (count == 0) return String();
  return Utf16FromBytes(ByteRange(bytes, index, count), count);
}

// BigEndianUnicodeEncoding

Integer BigEndianUnicodeEncoding::GetBytes(const String& chars, Integer charIndex, Integer charCount, TBytes& bytes,
                                           Integer byteIndex) const {
  // The base class checks the ranges and writes little-endian units; the bytes just written are
  // then swapped in place. `written` is not positive when nothing was written, and the swap is
  // skipped.
  const Integer written = UnicodeEncoding::GetBytes(chars, charIndex, charCount, bytes, byteIndex);
  if (written > 0) ConvertBigEndianBuffer(bytes.data() + byteIndex, written);
  return written;
}

String BigEndianUnicodeEncoding::GetWideString(const TBytes& bytes, Integer index, Integer count) const {
  String s = UnicodeEncoding::GetWideString(bytes, index, count);
  ConvertBigEndianBuffer(s.data(), 2 * s.Length());
  return s;
}

// UTF8Encoding

TBytes UTF8Encoding::GetBytes(const AnsiString& chars) const { return BytesOf(chars); }

// Here charIndex and charCount count the bytes of the UTF-8 text, since the string is copied
// without decoding; a range can therefore cut a character in two. The overload for String counts
// UTF-16 units.
Integer UTF8Encoding::GetBytes(const AnsiString& chars, Integer charIndex, Integer charCount, TBytes& bytes,
                               Integer byteIndex) const {
  if (charCount <= 0) return charCount;
  const std::string_view range = CharRange(chars, charIndex, charCount);
  return PutBytes(bytes, byteIndex, range.data(), range.size());
}

TBytes UTF8Encoding::GetBytes(const String& chars) const { return BytesOf(Utf8Encode(chars)); }

Integer UTF8Encoding::GetBytes(const String& chars, Integer charIndex, Integer charCount, TBytes& bytes,
                               Integer byteIndex) const {
  const AnsiString encoded = Utf8Encode(Copy(chars, charIndex, charCount));
  return PutBytes(bytes, byteIndex, encoded.data(), encoded.size());
}

AnsiString UTF8Encoding::GetAnsiString(const TBytes& bytes) const {
  return GetAnsiString(bytes, 0, static_cast<Integer>(bytes.size()));
}

AnsiString UTF8Encoding::GetAnsiString(const TBytes& bytes, Integer index, Integer count) const {
  if (count == 0) return AnsiString();
  return AnsiString(ByteText(bytes, index, count));
}

String UTF8Encoding::GetWideString(const TBytes& bytes) const {
  return GetWideString(bytes, 0, static_cast<Integer>(bytes.size()));
}

String UTF8Encoding::GetWideString(const TBytes& bytes, Integer index, Integer count) const {
  if (count == 0) return String();
  return Utf8Decode(AnsiString(ByteText(bytes, index, count)));
}

Integer UTF8Encoding::GetIncompleteTailLength(const Byte* bytes, Integer count) const {
  return DetectUtf8LastBrockenChar(reinterpret_cast<const AnsiChar*>(bytes), count);
}

// CodePageEncoding

CodePageEncoding::CodePageEncoding(Cardinal codePage)
    : FCodePage(codePage), FEncoding(std::make_unique<TCodePageConverter>(codePage)) {
  // GetKeepsAscii relies on this flag: it denies multi-byte encodings at once and tests just the
  // single-byte ones.
  FIsSingleByte = FEncoding->IsSingleByte();
}

// Defined here and not in the header because destroying the converter requires its complete class,
// which this file alone defines.
CodePageEncoding::~CodePageEncoding() = default;

TBytes CodePageEncoding::GetBytes(const AnsiString& chars) const { return GetBytes(AnsiToUnicode(chars)); }

Integer CodePageEncoding::GetBytes(const AnsiString& chars, Integer charIndex, Integer charCount, TBytes& bytes,
                                   Integer byteIndex) const {
  return GetBytes(AnsiToUnicode(chars), charIndex, charCount, bytes, byteIndex);
}

TBytes CodePageEncoding::GetBytes(const String& chars) const {
  if (chars.empty()) return TBytes();
  return BytesOf(FEncoding->Encode(chars));
}

Integer CodePageEncoding::GetBytes(const String& chars, Integer charIndex, Integer charCount, TBytes& bytes,
                                   Integer byteIndex) const {
  if (charCount <= 0) return 0;
  const std::string encoded = FEncoding->Encode(CharRange(chars, charIndex, charCount));
  return PutBytes(bytes, byteIndex, encoded.data(), encoded.size());
}

AnsiString CodePageEncoding::GetAnsiString(const TBytes& bytes) const { return UnicodeToAnsi(GetWideString(bytes)); }

AnsiString CodePageEncoding::GetAnsiString(const TBytes& bytes, Integer index, Integer count) const {
  return UnicodeToAnsi(GetWideString(bytes, index, count));
}

String CodePageEncoding::GetWideString(const TBytes& bytes) const {
  return GetWideString(bytes, 0, static_cast<Integer>(bytes.size()));
}

String CodePageEncoding::GetWideString(const TBytes& bytes, Integer index, Integer count) const {
  // Zero and negative counts give an empty string before the range check, while a positive count
  // outside the array raises.
  if (count <= 0) return String();
  return FEncoding->Decode(ByteRange(bytes, index, count), static_cast<std::size_t>(count));
}

Integer CodePageEncoding::GetIncompleteTailLength(const Byte* bytes, Integer count) const {
  if (count <= 0) return 0;
  return static_cast<Integer>(FEncoding->IncompleteTail(bytes, static_cast<std::size_t>(count)));
}

// Unit start-up and shut-down

void NxCLRClassesInitialization() {
  DefaultEncoding = new ANSIEncoding;
  UnicodeInstance = new UnicodeEncoding;
  BigEndianInstance = new BigEndianUnicodeEncoding;
  Utf8Instance = new UTF8Encoding;
  CodePageCache = new std::vector<CodePageEncoding*>;
}

// No thread may be using an encoding at this point: neither the deletions nor the cleared pointers
// are guarded by the cache lock.
void NxCLRClassesFinalization() {
  for (CodePageEncoding* e : *CodePageCache) delete e;
  delete CodePageCache;
  CodePageCache = nullptr;
  for (Encoding** e : {&Utf8Instance, &BigEndianInstance, &UnicodeInstance, &DefaultEncoding}) FreeAndNil(*e);
}
