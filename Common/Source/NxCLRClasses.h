// Raw memory access and text encodings with the names of the managed run time.
//
// `Marshal` allocates untyped blocks and reads and writes typed values at an address plus a byte
// offset; `BitConverter` gives numbers as byte arrays and reinterprets bits; `Buffer` copies byte
// ranges between word and byte arrays. These classes have only class-level operations, work in
// the processor's byte order (little-endian) and check no address, offset or length: the caller
// passes ranges that lie inside its buffers.
//
// `Encoding` and its five descendants convert between byte arrays, 8-bit strings and UTF-16
// strings. Four shared instances (the default, UTF-16 little- and big-endian, UTF-8) live from
// the unit's start-up to its shut-down; GetEncoding makes and caches one per further code page.
// Callers never free an instance they get from these class operations. Unlike the raw memory
// helpers, the encodings check the ranges they are given: a character range outside the string
// or a byte range outside the array raises EArgumentOutOfRangeException, and a destination array
// too short for the bytes raises Exception "Invalid buffer length" with the array unchanged.
#pragma once

#include <array>
#include <cstring>
#include <memory>

#include "NxTypes.h"
#include "PlObject.h"
#include "PlString.h"

// The state arrays of the ciphers.
using T1044CardinalArray = std::array<Cardinal, 1044>;

class Marshal : public TObject {
  PL_CLASS(Marshal, TObject)
public:
  Marshal() = delete;

  // A block from the process heap; nullptr for size 0. Exhausted memory raises EOutOfMemory.
  static Pointer AllocHGlobal(NativeInt size);
  // The block resized (contents kept up to the smaller size), possibly moved; size 0 frees it
  // and gives nullptr. On failure EOutOfMemory is raised and the old block stays valid.
  static Pointer ReallocHGlobal(Pointer ptr, NativeInt size);
  static void FreeHGlobal(Pointer ptr);  // nullptr is allowed
  static void FreeCoTaskMem(Pointer) {}

  // Typed access without alignment requirement: ReadX(address[, offset]),
  // WriteX(address, value) and WriteX(address, offset, value).
#define NX_MARSHAL_ACCESS(Suffix, T)                                                         \
  static T Read##Suffix(const void* ptr, Integer ofs = 0) { return Get<T>(ptr, ofs); }       \
  static void Write##Suffix(void* ptr, T value) { Put<T>(ptr, 0, value); }                   \
  static void Write##Suffix(void* ptr, Integer ofs, T value) { Put<T>(ptr, ofs, value); }
  NX_MARSHAL_ACCESS(Int8, ShortInt)
  NX_MARSHAL_ACCESS(Byte, Byte)
  NX_MARSHAL_ACCESS(Int16, SmallInt)
  NX_MARSHAL_ACCESS(UInt16, Word)
  NX_MARSHAL_ACCESS(Int32, Integer)
  NX_MARSHAL_ACCESS(UInt32, Cardinal)
  NX_MARSHAL_ACCESS(Int64, Int64)
  NX_MARSHAL_ACCESS(UInt64, UInt64)
  NX_MARSHAL_ACCESS(NativeInt, NativeInt)
  NX_MARSHAL_ACCESS(NativeUInt, NativeUInt)
  NX_MARSHAL_ACCESS(Double, Double)
  NX_MARSHAL_ACCESS(IntPtr, Pointer)
#undef NX_MARSHAL_ACCESS

  // The bytes up to the first zero byte, unconverted; nullptr gives the empty string.
  static AnsiString PtrToStringAnsi(const void* ptr);
  // Exactly `length` bytes, zeros included; a length <= 0 gives the empty string.
  static AnsiString PtrToStringAnsi(const void* ptr, Integer length);
  // The UTF-16 units up to the first zero unit; nullptr gives the empty string.
  static String PtrToStringUni(const void* ptr);
  // Exactly `length` units; a length <= 0 gives the empty string.
  static String PtrToStringUni(const void* ptr, Integer length);
  // The address of the string's own zero-terminated characters: nothing is allocated or to be
  // freed, and the address is valid only while that string lives unchanged. The empty string
  // gives a shared empty text.
  static Pointer StringToHGlobalAnsi(const AnsiString& s);
  static Pointer StringToHGlobalUni(const String& s);

  // `length` bytes from source[startIndex] to the address, or from the address to
  // destination[startIndex]; nothing for a length <= 0.
  static void Copy(const TBytes& source, Integer startIndex, Pointer destination, Integer length);
  static void Copy(const void* source, TBytes& destination, Integer startIndex, Integer length);

private:
  template <class T> static T Get(const void* ptr, Integer ofs) {
    T value;
    std::memcpy(&value, static_cast<const Byte*>(ptr) + ofs, sizeof(T));
    return value;
  }
  template <class T> static void Put(void* ptr, Integer ofs, T value) {
    std::memcpy(static_cast<Byte*>(ptr) + ofs, &value, sizeof(T));
  }
};

class BitConverter : public TObject {
  PL_CLASS(BitConverter, TObject)
public:
  BitConverter() = delete;

  static TBytes GetBytes(Word value);
  static TBytes GetBytes(Cardinal value);
  static TBytes GetBytes(Int64 value);
  static TBytes GetBytes(Double value);
  static TBytes GetBytes(Single value);

  // The value whose bytes start at value[startIndex] or at address + startIndex.
  static SmallInt ToInt16(const TBytes& value, Integer startIndex);
  static Word ToUInt16(const TBytes& value, Integer startIndex);
  static Integer ToInt32(const TBytes& value, Integer startIndex);
  static Cardinal ToUInt32(const TBytes& value, Integer startIndex);
  static Int64 ToInt64(const TBytes& value, Integer startIndex);
  static Single ToSingle(const TBytes& value, Integer startIndex);
  static Double ToDouble(const TBytes& value, Integer startIndex);
  static Word ToUInt16(const void* ptr, Integer startIndex);
  static Integer ToInt32(const void* ptr, Integer startIndex);
  static Int64 ToInt64(const void* ptr, Integer startIndex);
  static Double ToDouble(const void* ptr, Integer startIndex);

  static Int64 DoubleToInt64Bits(Double value);
  static Double Int64BitsToDouble(Int64 value);
  static constexpr bool IsLittleEndian() { return true; }
};

class Buffer : public TObject {
  PL_CLASS(Buffer, TObject)
public:
  Buffer() = delete;

  // Copies `count` bytes from src + srcOffset to dst + dstOffset (byte offsets; the ranges may
  // overlap).
  static void BlockCopy(const TLongWordArr& src, Integer srcOffset, TLongWordArr& dst, Integer dstOffset, Integer count);
  static void BlockCopy(const TLongWordArr& src, Integer srcOffset, T1044CardinalArray& dst, Integer dstOffset,
                        Integer count);
  static void BlockCopy(const TLongWordArr& src, Integer srcOffset, TBytes& dst, Integer dstOffset, Integer count);
  static void BlockCopy(const T1044CardinalArray& src, Integer srcOffset, T1044CardinalArray& dst, Integer dstOffset,
                        Integer count);
  static void BlockCopy(const T1044CardinalArray& src, Integer srcOffset, TBytes& dst, Integer dstOffset,
                        Integer count);
  static void BlockCopy(const TBytes& src, Integer srcOffset, TLongWordArr& dst, Integer dstOffset, Integer count);
  static void BlockCopy(const TBytes& src, Integer srcOffset, T1044CardinalArray& dst, Integer dstOffset,
                        Integer count);
  static void BlockCopy(const TBytes& src, Integer srcOffset, TBytes& dst, Integer dstOffset, Integer count);

  static Byte GetByte(const void* ptr, Integer index) { return static_cast<const Byte*>(ptr)[index]; }
  static void SetByte(void* ptr, Integer index, Byte value) { static_cast<Byte*>(ptr)[index] = value; }
};

// ---- String builders, the memory stream, the cancellation token and the exception classes ----
//
// The builders and the stream are not thread-safe and check no indexes: start indexes, counts
// and insert positions lie inside the used text (GetChar aside).

#include <atomic>
#include <memory>
#include <vector>

#include "PlExceptions.h"
#include "PlSync.h"
#include "PlThreads.h"

using TWideCharArray = std::vector<Char>;
using TAnsiCharArray = std::vector<AnsiChar>;

// Growable UTF-16 text. When n more units do not fit, the capacity becomes
// used length + n + old capacity div 2; new space is zero-filled and the buffer never shrinks.
class WideStringBuilder : public TObject {
  PL_CLASS(WideStringBuilder, TObject)
public:
  explicit WideStringBuilder(Integer capacity);
  WideStringBuilder(const String& value, Integer capacity);

  void Append(const String& value);
  // A zero-terminated text.
  void Append(const Char* value);
  // `count` units of `value` from the 0-based `startIndex`.
  void Append(const String& value, Integer startIndex, Integer count);
  void Append(Char value);
  void Append(Char value, Integer repeatCount);
  // The used units of another builder; nothing for nullptr.
  void Append(const WideStringBuilder* value);
  // Inserts at the 0-based index; returns the inserted length.
  Integer Insert(Integer index, const String& value);
  // Replaces every occurrence, left to right; replaced text is not searched again. An empty old
  // value replaces nothing.
  void Replace(const String& oldValue, const String& newValue);
  String ToString() const;
  // Appends the used units to `target`.
  void AppendTo(String& target) const;

  // The unit at a 0-based index below the capacity (beyond the used length: what the buffer
  // holds there); 0 outside the buffer.
  Char GetChar(Integer index) const;
  Integer GetLength() const { return FActualLength; }
  Integer GetActualLength() const { return FActualLength; }
  // Sets the used length, growing the buffer when needed; 0 empties the builder.
  void SetActualLength(Integer value);

private:
  TWideCharArray FString;
  Integer FActualLength = 0;
};

// The same for 8-bit text; ToString gives an 8-bit string of the default code page.
class AnsiStringBuilder : public TObject {
  PL_CLASS(AnsiStringBuilder, TObject)
public:
  explicit AnsiStringBuilder(Integer capacity);
  AnsiStringBuilder(const AnsiString& value, Integer capacity);

  void Append(const AnsiString& value);
  void Append(const AnsiString& value, Integer startIndex, Integer count);
  void Append(AnsiChar value);
  void Append(AnsiChar value, Integer repeatCount);
  void Append(const AnsiStringBuilder* value);
  // `count` bytes of `value` from the 0-based `offset`.
  void Append(const TBytes& value, Integer offset, Integer count);
  Integer Insert(Integer index, const AnsiString& value);
  void Replace(const AnsiString& oldValue, const AnsiString& newValue);
  AnsiString ToString() const;

  AnsiChar GetChar(Integer index) const;
  Integer GetLength() const { return FActualLength; }
  Integer GetActualLength() const { return FActualLength; }
  void SetActualLength(Integer value);

private:
  TAnsiCharArray FString;
  Integer FActualLength = 0;
};

// A stream over a growable byte array. Positions, reads and seeks are bounded by the length of
// the content; the array's capacity beyond it is never read. The position may lie beyond the
// length (SetPosition extends the content up to it, zero-filled).
class MemoryStream : public TObject {
  PL_CLASS(MemoryStream, TObject)
public:
  explicit MemoryStream(Integer capacity);

  // origin 0: offset from the start; 1: from the position; 2: `offset` bytes before the end.
  // The result is clamped to 0..length.
  Integer Seek(Integer offset, Integer origin);
  // Up to `count` bytes from the position to buffer + offset; the bytes read (0 at the end,
  // for count < 1 and for a negative position).
  Integer Read(TBytes& buffer, Integer offset, Integer count);
  Integer Read(void* buffer, Integer offset, Integer count);
  // `count` bytes from buffer + offset at the position, extending the content as needed;
  // nothing for count < 1 and for a negative position.
  void Write(const TBytes& buffer, Integer offset, Integer count);
  void Write(const void* buffer, Integer offset, Integer count);
  void WriteByte(Byte value);
  // The byte at the position; a position outside the content raises EReadError.
  Byte ReadByte();

  Integer GetLength() const { return FLength; }
  // Grows the array (to at least capacity + capacity div 2) when it is too small; new content
  // is zero-filled. The position stays.
  void SetLength(Integer value);
  Integer GetPosition() const { return FPosition; }
  void SetPosition(Integer value);
  // The internal array: as long as the capacity, which may exceed the length.
  TBytes& GetBuffer() { return FData; }
  // A copy of the bytes before the position.
  TBytes ToArray() const;
  // Releases the array; the stream is then empty.
  void Close();

private:
  TBytes FData;
  Integer FPosition = 0;
  Integer FLength = 0;
};

class ArgumentException : public Exception {
  PL_CLASS(ArgumentException, Exception)
public:
  ArgumentException() : Exception(String()) {}
  explicit ArgumentException(const String& message) : Exception(message) {}
  ArgumentException(const ArgumentException&) = default;
};

class NotSupportedException : public Exception {
  PL_CLASS(NotSupportedException, Exception)
public:
  NotSupportedException() : Exception(String()) {}
  explicit NotSupportedException(const String& message) : Exception(message) {}
  NotSupportedException(const NotSupportedException&) = default;
};

PL_EXCEPTION(InvalidDataException, Exception)
PL_EXCEPTION(InvalidOperationException, Exception)
PL_EXCEPTION(JSONException, Exception)
PL_EXCEPTION(OperationCanceledException, Exception)

using ExceptionArray = std::vector<Exception*>;

// Several exceptions in one. The inner exceptions are owned; copies of the exception object
// (as a throw makes) share them, and the last copy frees them.
class AggregateException : public Exception {
  PL_CLASS(AggregateException, Exception)
public:
  // Takes ownership; the message is the inner messages joined by CR LF.
  explicit AggregateException(const ExceptionArray& exceptions);
  explicit AggregateException(const String& message);
  AggregateException(const AggregateException&) = default;

  const ExceptionArray& GetExceptions() const { return *FExceptions; }

private:
  std::shared_ptr<ExceptionArray> FExceptions;
};

enum TScCancellationTokenState : Byte { ctsInited, ctsNotifying, ctsCanceled };

using TMethodArray = std::vector<TThreadMethod>;

// Cancels long operations from another thread. Cancel, Register, Unregister and ReInit may be
// called from any thread; callbacks run outside the lock, so they may register or unregister.
class TScCancellationToken : public TObject {
  PL_CLASS(TScCancellationToken, TObject)
public:
  TScCancellationToken();
  // Signals the waiter first, so that a thread in Delay wakes.
  ~TScCancellationToken() override;

  // Once until ReInit: runs the registered callbacks in order on this thread; exceptions they
  // raise are collected and raised together as one AggregateException after all of them.
  void Cancel();
  bool IsCancellationRequested() const { return FState.load() != ctsInited; }
  bool CanBeCanceled() const { return true; }
  // OperationCanceledException "Operation canceled" once cancellation was requested.
  void ThrowIfCancellationRequested() const;
  // Waits up to `milliseconds`; raises as ThrowIfCancellationRequested when cancelled before or
  // meanwhile.
  void Delay(Cardinal milliseconds);
  // A callback registered after cancellation began runs at once on the calling thread. An
  // equal callback is registered once.
  void Register(const TThreadMethod& callback);
  void Unregister(const TThreadMethod& callback);
  // Back to the uncancelled state, without callbacks.
  void ReInit();

private:
  std::atomic<TScCancellationTokenState> FState{ctsInited};
  std::unique_ptr<TEvent> FWaiter;  // manual reset; signalled when cancellation begins
  std::unique_ptr<TCriticalSection> FLock;  // guards FState changes and the callback list
  TMethodArray FOnCancelEventList;
};

// ---- Text encodings ----

class TCodePageConverter;

class Encoding : public TObject {
  PL_CLASS(Encoding, TObject)
public:
  // Character indexes count from 1, byte indexes from 0; counts of the byte-array forms are in
  // bytes. The string forms return the number of bytes written at `byteIndex`.
  virtual TBytes GetBytes(const AnsiString& chars) const = 0;
  virtual Integer GetBytes(const AnsiString& chars, Integer charIndex, Integer charCount, TBytes& bytes,
                           Integer byteIndex) const = 0;
  virtual TBytes GetBytes(const String& chars) const = 0;
  virtual Integer GetBytes(const String& chars, Integer charIndex, Integer charCount, TBytes& bytes,
                           Integer byteIndex) const = 0;
  virtual AnsiString GetAnsiString(const TBytes& bytes) const = 0;
  virtual AnsiString GetAnsiString(const TBytes& bytes, Integer index, Integer count) const = 0;
  virtual String GetWideString(const TBytes& bytes) const = 0;
  virtual String GetWideString(const TBytes& bytes, Integer index, Integer count) const = 0;
  virtual Integer GetMaxByteCount(Integer charCount) const { return charCount; }
  virtual Integer GetMaxCharCount(Integer byteCount) const { return byteCount; }
  // The bytes at the end of `count` bytes that begin a character without completing it: decoded
  // alone they give U+FFFD, though the bytes that follow may complete them. Readers that decode
  // block by block carry them over to the next block. 0 where every byte stands alone.
  virtual Integer GetIncompleteTailLength(const Byte*, Integer) const { return 0; }

  String GetString(const TBytes& bytes) const { return GetWideString(bytes); }
  String GetString(const TBytes& bytes, Integer index, Integer count) const {
    return GetWideString(bytes, index, count);
  }
  bool GetIsSingleByte() const { return FIsSingleByte; }
  // Whether the encoding takes one byte a character and decodes each byte 0x01-0x7F to the
  // character of its own code: text of those bytes alone is then the same bytes in UTF-8.
  // Found by decoding them, on first use.
  bool GetKeepsAscii() const;

  // The shared instances. ASCII is the default encoding too: there is no 7-bit encoding.
  static Encoding* Default();
  static Encoding* ANSI() { return Default(); }
  static Encoding* ASCII() { return Default(); }
  static Encoding* Unicode();
  static Encoding* BigEndianUnicode();
  static Encoding* UTF8();
  // 1200, 1201, 65001 and the default code page (CP_ACP too) give the shared instances; any
  // other code page its cached CodePageEncoding, made on first request. A code page that cannot
  // be converted raises ENotSupportedException and is not cached.
  static Encoding* GetEncoding(Cardinal codePage);
  // The bytes re-encoded from `source` to `dest`; with the same encoding on both sides a copy
  // of the range.
  static TBytes Convert(const Encoding* source, const Encoding* dest, const TBytes& bytes);
  static TBytes Convert(const Encoding* source, const Encoding* dest, const TBytes& bytes, Integer index,
                        Integer count);

protected:
  bool FIsSingleByte = false;

private:
  mutable std::atomic<signed char> FKeepsAscii{-1};  // -1 until found, then 0 or 1
};

// The system's 8-bit code page, which is UTF-8 here: 8-bit strings are read and written as
// UTF-8 text, malformed input becoming U+FFFD.
class ANSIEncoding : public Encoding {
  PL_CLASS(ANSIEncoding, Encoding)
public:
  TBytes GetBytes(const AnsiString& chars) const override;
  Integer GetBytes(const AnsiString& chars, Integer charIndex, Integer charCount, TBytes& bytes,
                   Integer byteIndex) const override;
  TBytes GetBytes(const String& chars) const override;
  Integer GetBytes(const String& chars, Integer charIndex, Integer charCount, TBytes& bytes,
                   Integer byteIndex) const override;
  AnsiString GetAnsiString(const TBytes& bytes) const override;
  AnsiString GetAnsiString(const TBytes& bytes, Integer index, Integer count) const override;
  String GetWideString(const TBytes& bytes) const override;
  String GetWideString(const TBytes& bytes, Integer index, Integer count) const override;
  Integer GetIncompleteTailLength(const Byte* bytes, Integer count) const override;
};

// UTF-16 little-endian; a last odd byte is ignored when decoding.
class UnicodeEncoding : public Encoding {
  PL_CLASS(UnicodeEncoding, Encoding)
public:
  TBytes GetBytes(const AnsiString& chars) const override;
  Integer GetBytes(const AnsiString& chars, Integer charIndex, Integer charCount, TBytes& bytes,
                   Integer byteIndex) const override;
  TBytes GetBytes(const String& chars) const override;
  Integer GetBytes(const String& chars, Integer charIndex, Integer charCount, TBytes& bytes,
                   Integer byteIndex) const override;
  AnsiString GetAnsiString(const TBytes& bytes) const override;
  AnsiString GetAnsiString(const TBytes& bytes, Integer index, Integer count) const override;
  String GetWideString(const TBytes& bytes) const override;
  String GetWideString(const TBytes& bytes, Integer index, Integer count) const override;
  Integer GetMaxByteCount(Integer charCount) const override { return 2 * charCount; }
  Integer GetMaxCharCount(Integer byteCount) const override { return byteCount / 2; }
  Integer GetIncompleteTailLength(const Byte*, Integer count) const override { return count % 2; }
};

// UTF-16 big-endian.
class BigEndianUnicodeEncoding : public UnicodeEncoding {
  PL_CLASS(BigEndianUnicodeEncoding, UnicodeEncoding)
public:
  using UnicodeEncoding::GetBytes;
  using UnicodeEncoding::GetWideString;
  Integer GetBytes(const String& chars, Integer charIndex, Integer charCount, TBytes& bytes,
                   Integer byteIndex) const override;
  String GetWideString(const TBytes& bytes, Integer index, Integer count) const override;
};

// UTF-8; 8-bit strings are taken to hold UTF-8 already and are copied unconverted.
class UTF8Encoding : public Encoding {
  PL_CLASS(UTF8Encoding, Encoding)
public:
  TBytes GetBytes(const AnsiString& chars) const override;
  Integer GetBytes(const AnsiString& chars, Integer charIndex, Integer charCount, TBytes& bytes,
                   Integer byteIndex) const override;
  TBytes GetBytes(const String& chars) const override;
  // The range is cut to the string (Copy); the encoded bytes must fit at byteIndex.
  Integer GetBytes(const String& chars, Integer charIndex, Integer charCount, TBytes& bytes,
                   Integer byteIndex) const override;
  AnsiString GetAnsiString(const TBytes& bytes) const override;
  AnsiString GetAnsiString(const TBytes& bytes, Integer index, Integer count) const override;
  String GetWideString(const TBytes& bytes) const override;
  String GetWideString(const TBytes& bytes, Integer index, Integer count) const override;
  Integer GetMaxByteCount(Integer charCount) const override { return 3 * charCount; }
  Integer GetIncompleteTailLength(const Byte* bytes, Integer count) const override;
};

// Any other code page, converted by the C library's iconv. Bytes that do not decode become
// U+FFFD; characters that the code page cannot hold become "?".
class CodePageEncoding : public Encoding {
  PL_CLASS(CodePageEncoding, Encoding)
public:
  // Raises ENotSupportedException for a code page that cannot be converted.
  explicit CodePageEncoding(Cardinal codePage);
  ~CodePageEncoding() override;

  Cardinal GetCodePage() const { return FCodePage; }

  TBytes GetBytes(const AnsiString& chars) const override;
  Integer GetBytes(const AnsiString& chars, Integer charIndex, Integer charCount, TBytes& bytes,
                   Integer byteIndex) const override;
  TBytes GetBytes(const String& chars) const override;
  Integer GetBytes(const String& chars, Integer charIndex, Integer charCount, TBytes& bytes,
                   Integer byteIndex) const override;
  AnsiString GetAnsiString(const TBytes& bytes) const override;
  AnsiString GetAnsiString(const TBytes& bytes, Integer index, Integer count) const override;
  String GetWideString(const TBytes& bytes) const override;
  String GetWideString(const TBytes& bytes, Integer index, Integer count) const override;
  Integer GetIncompleteTailLength(const Byte* bytes, Integer count) const override;

private:
  Cardinal FCodePage;
  std::unique_ptr<TCodePageConverter> FEncoding;
};

// An 8-bit string read by its code page (CP_ACP, CP_UTF8 and CP_NONE read as UTF-8), and UTF-16
// text as an 8-bit string of the default code page.
String AnsiToUnicode(const AnsiString& s);
AnsiString UnicodeToAnsi(const String& s);

void NxCLRClassesInitialization();
void NxCLRClassesFinalization();
