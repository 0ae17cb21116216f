// The core's compression hooks bound to zlib's stream format, as an application binds them on
// Linux, for as long as a test needs them. Uncompressing reports the bytes it produced. Tests
// that include this link zlib.
#pragma once

#include <zlib.h>

#include "NxMemUtils.h"
#include "PlExceptions.h"

namespace fenwa::test {

inline void ZCompress(Pointer dest, Integer* destLen, const void* source, Integer sourceLen) {
  uLongf size = static_cast<uLongf>(*destLen);
  if (compress2(static_cast<Bytef*>(dest), &size, static_cast<const Bytef*>(source), static_cast<uLong>(sourceLen),
                Z_DEFAULT_COMPRESSION) != Z_OK)
    throw Exception(u"zlib compression error");
  *destLen = static_cast<Integer>(size);
}

inline void ZUncompress(Pointer dest, Integer* destLen, const void* source, Integer sourceLen) {
  uLongf size = static_cast<uLongf>(*destLen);
  const int result =
      uncompress(static_cast<Bytef*>(dest), &size, static_cast<const Bytef*>(source), static_cast<uLong>(sourceLen));
  if (result != Z_OK) throw Exception(u"zlib decompression error");
  *destLen = static_cast<Integer>(size);
}

// Binds both hooks to zlib and restores the ones before when it goes.
class TZlibHooks {
public:
  TZlibHooks() : FSavedCompress(CompressProc), FSavedUncompress(UncompressProc) {
    CompressProc = &ZCompress;
    UncompressProc = &ZUncompress;
  }
  ~TZlibHooks() {
    CompressProc = FSavedCompress;
    UncompressProc = FSavedUncompress;
  }
  TZlibHooks(const TZlibHooks&) = delete;
  TZlibHooks& operator=(const TZlibHooks&) = delete;

private:
  TCompressProc FSavedCompress;
  TUncompressProc FSavedUncompress;
};

}  // namespace fenwa::test
