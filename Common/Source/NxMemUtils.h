// Memory, buffer and wide-string helpers of the record store, the converters and the engines:
// raw copies and fills, zero-terminated text buffers, hexadecimal text, byte order, variant
// equality, date encoding and the compression hooks.
//
// The buffer functions trust their callers: counts, offsets and addresses are not checked, so
// code that takes a length from outside checks it against its buffer before passing it on.
// TryEncodeDate, TryEncodeTime and TimeStampToDateTime are those of PlDateUtils.h.
#pragma once

#include <cstring>

#include "PlDateUtils.h"
#include "PlGuid.h"
#include "PlString.h"
#include "PlVariant.h"

// Compresses `sourceLen` bytes into `dest`, whose capacity `*destLen` holds on entry and which
// receives the compressed size.
using TCompressProc = void (*)(Pointer dest, Integer* destLen, const void* source, Integer sourceLen);
// Uncompresses into `dest`, whose capacity `*destLen` (the expected uncompressed size) holds.
using TUncompressProc = void (*)(Pointer dest, Integer* destLen, const void* source, Integer sourceLen);

// The hooks of compressed blobs, unassigned until the application assigns them (zlib's stream
// format is what compressed blobs of other platforms hold). They are read at each use.
extern TCompressProc CompressProc;
extern TUncompressProc UncompressProc;

// ---- Raw memory ----

// `count` bytes, the ranges may overlap; nothing for count <= 0.
inline void CopyBuffer(const void* source, void* dest, Integer count) {
  if (count > 0) std::memmove(dest, source, static_cast<std::size_t>(count));
}
// `count` bytes (not characters) from the string's first character.
void CopyBufferAnsi(const AnsiString& source, void* dest, Integer count);
void CopyBufferUni(const String& source, void* dest, Integer count);
void FillChar(void* dest, Integer count, Byte value);
bool CompareGuid(const TGUID& a, const TGUID& b);
// The n bytes at `p` and the one after them (normally the terminating zero): n + 1 bytes.
TBytes DynArrayCreate(const Byte* p, Integer n);
// The characters up to the first zero among the n + 1 at `p`, as the default encoding's bytes.
TBytes DynArrayCreate(const AnsiChar* p, Integer n);
void ArrayCopy(const TBytes& source, Integer sourceOffset, TBytes& dest, Integer destOffset, Integer count);
// A zero-filled array; released with its last reference, FreeValueBuffer does nothing.
TBytes AllocValueBuffer(Integer size);
inline void FreeValueBuffer(TBytes&) {}
inline void FreeString(Pointer) {}

// ---- Handles and ordinals: identities on this platform ----

inline Pointer AllocGCHandle(Pointer obj, bool = false) { return obj; }
inline Pointer GetGCHandleTarget(Pointer handle) { return handle; }
inline Pointer GetAddrOfPinnedObject(Pointer handle) { return handle; }
inline void FreeGCHandle(Pointer) {}

inline Pointer AllocOrdinal(ShortInt& value) { return &value; }
inline Pointer AllocOrdinal(Byte& value) { return &value; }
inline Pointer AllocOrdinal(Word& value) { return &value; }
inline Pointer AllocOrdinal(Integer& value) { return &value; }
inline Pointer AllocOrdinal(Cardinal& value) { return &value; }
inline Pointer AllocOrdinal(Pointer& value) { return &value; }

inline Pointer OrdinalToPtr(Double& value) { return &value; }
inline Pointer OrdinalToPtr(Byte& value) { return &value; }
inline Pointer OrdinalToPtr(SmallInt& value) { return &value; }
inline Pointer OrdinalToPtr(Integer& value) { return &value; }
inline Pointer OrdinalToPtr(Int64& value) { return &value; }
inline Pointer OrdinalToPtr(Cardinal& value) { return &value; }
inline Pointer OrdinalToPtr(Word& value) { return &value; }
inline Pointer OrdinalToPtr(Pointer& value) { return &value; }

// The address already is the variable: nothing to copy back.
inline void PtrToOrdinal(Pointer, ShortInt&) {}
inline void PtrToOrdinal(Pointer, Byte&) {}
inline void PtrToOrdinal(Pointer, SmallInt&) {}
inline void PtrToOrdinal(Pointer, Word&) {}
inline void PtrToOrdinal(Pointer, Integer&) {}
inline void PtrToOrdinal(Pointer, Int64&) {}
inline void PtrToOrdinal(Pointer, Double&) {}
inline void PtrToOrdinal(Pointer, Cardinal&) {}
inline void PtrToOrdinal(Pointer, Pointer&) {}
inline void FreeOrdinal(Pointer) {}

// ---- Zero-terminated text buffers ----
// The UTF-16 forms read and write their units bytewise, so a buffer need not be aligned.

// Units before the first zero unit; 0 for nullptr.
Integer StrLenW(const WideChar* s);
// The source with its terminator; returns dest.
WideChar* StrCopyW(WideChar* dest, const WideChar* source);
// At most maxCount units of the source, then a zero unit (dest holds maxCount + 1 units).
void StrLCopyW(WideChar* dest, const WideChar* source, Integer maxCount);
// Drops trailing blanks and zeros, writes a zero after the kept characters (at `length` when
// nothing is dropped: the buffer holds length + 1 characters) and returns their number.
Integer StrTrim(AnsiChar* buffer, Integer length);
// The number of characters StrTrim keeps; the buffer is unchanged.
Integer StrKeptLength(const AnsiChar* buffer, Integer length);
Integer StrTrimW(WideChar* buffer, Integer length);
// The characters without trailing blanks and zeros, as a new string; the buffer is unchanged.
// A length of -1 reads up to the first zero.
AnsiString StrTrimmed(const AnsiChar* buffer, Integer length);
String StrTrimmedW(const WideChar* buffer, Integer length);

// ---- Comparisons (locale-aware, PlCollation.h): < 0, 0 or > 0 ----

// At most maxCount characters of each.
Integer AnsiStrLCompWS(const String& a, const String& b, Integer maxCount);
Integer AnsiStrLICompWS(const String& a, const String& b, Integer maxCount);
Integer AnsiStrCompWS(const String& a, const String& b);
Integer AnsiStrICompWS(const String& a, const String& b);
Integer AnsiStrCompS(const AnsiChar* a, const AnsiChar* b);
Integer AnsiStrICompS(const AnsiChar* a, const AnsiChar* b);
// Both read by their code page first.
Integer AnsiCompareStrS(const AnsiString& a, const AnsiString& b);
Integer AnsiCompareTextS(const AnsiString& a, const AnsiString& b);

// ---- Hexadecimal text ----

// Two upper-case digits per byte, high nibble first: 2 × count characters, no terminator.
void BinToHexA(const TBytes& bin, AnsiChar* text, Integer count);
void BinToHexW(const TBytes& bin, WideChar* text, Integer count);
// Up to `count` bytes from pairs of characters. A character outside "0".."f" ends the
// conversion (so does a terminator); one inside that range that is no hexadecimal digit (":",
// "G") counts as 0. Returns the bytes written.
Integer HexToBinA(const AnsiChar* text, void* dest, Integer count);
Integer HexToBinW(const WideChar* text, void* dest, Integer count);
// As HexToBinA/W over a text of `chars` characters, all of them readable (chars / 2 bytes at
// most): it reads them a block at a time. `dest` may be `text` itself.
Integer HexTextToBinA(const AnsiChar* text, Integer chars, void* dest);
Integer HexTextToBinW(const WideChar* text, Integer chars, void* dest);

// ---- Byte order ----

Word Reverse2(Word value);
Cardinal Reverse4(Cardinal value);
Int64 Reverse8(Int64 value);

// ---- Variants ----

// Equality as the record store compares field values: an OLE string against an OLE or 8-bit
// string compares the UTF-16 texts exactly; Null equals only Null; an empty string equals only
// an empty string; byte arrays compare by length and bytes (a byte array is never equal to a
// value of another kind); everything else by the framework's variant equality, which may raise
// for values that cannot be compared.
bool VarEqual(const Variant& a, const Variant& b);
inline void OleVarClear(Variant* v) { v->Clear(); }
inline Variant GetOleVariant(const Variant* v) { return *v; }
inline void SetOleVariant(Variant* v, const Variant& value) { *v = value; }

// ---- Dates ----

// TryEncodeDate, then TryEncodeTime; the time is added to a date >= 0 and subtracted from a
// negative one. False, leaving `value` unchanged, when either fails.
bool TryEncodeDateTime(Word year, Word month, Word day, Word hour, Word min, Word sec, Word msec, TDateTime& value);
// Raises EConvertError "Invalid argument to date encode" for invalid parts.
TDateTime EncodeDateTime(Word year, Word month, Word day, Word hour, Word min, Word sec, Word msec);

// ---- Compression ----

// Raises Exception "Compressor function is not linked" or "Uncompressor function is not linked"
// when a hook is unassigned.
void CheckZLib();
// Pass the arguments to the hook; an unassigned hook fails an assertion with the same text.
void DoCompress(Pointer dest, Integer* destLen, const void* source, Integer sourceLen);
void DoUncompress(Pointer dest, Integer* destLen, const void* source, Integer sourceLen);
