// Fuzzes the buffered web handler with what a peer sends: lines ended by CR LF, reads of every
// size through and around the read buffer, and waits for bytes on the source, over reads cut at
// the places the input chooses.
//
// Input: a script byte, then the peer's bytes. The script's bits choose the steps (line, small
// read, large read, discarding read, check for data) and the size of each source read. Every
// input must end in lines and reads, the source's failure or "Read string is too large to
// process"; no read goes past the bytes the source handed over (AddressSanitizer checks the
// buffers), and nothing is delivered that the source did not send.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "NxVio.h"
#include "PlExceptions.h"

namespace {

class TFuzzSource : public TNxWebHandler {
  PL_CLASS(TFuzzSource, TNxWebHandler)
public:
  TFuzzSource(const uint8_t* data, std::size_t size, uint8_t script) : FData(data), FSize(size), FScript(script) {}
  std::size_t Sent() const { return FPos; }

  Integer DirectWrite(const Byte*, Integer, Integer count) override { return count; }
  bool IsValid() override { return true; }
  void RaiseLastError() override { throw SocketException(u"end of the input"); }
  Integer ReadNoWait(Byte* buffer, Integer offset, Integer count) override {
    // Pieces of 1 to 64 bytes, or all that fits, as the script and the position choose.
    std::size_t piece = (FScript & 0x80) ? static_cast<std::size_t>(count) : 1 + (FPos * 7 + FScript) % 64;
    piece = std::min({piece, static_cast<std::size_t>(count), FSize - FPos});
    std::memcpy(buffer + offset, FData + FPos, piece);
    FPos += piece;
    return static_cast<Integer>(piece);
  }

private:
  ~TFuzzSource() override = default;
  const uint8_t* FData;
  std::size_t FSize;
  uint8_t FScript;
  std::size_t FPos = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const uint8_t script = data[0];
  auto* source = new TFuzzSource(data + 1, size - 1, script);
  std::size_t delivered = 0;
  std::string out(4096, '\0');
  try {
    for (int step = 0; step < 64; ++step) {
      switch ((script >> (step % 6)) % 5) {
        case 0: {
          const String line = source->ReadLine();
          delivered += line.size();  // at least one byte per character
          break;
        }
        case 1:
          delivered += static_cast<std::size_t>(source->Read(reinterpret_cast<Byte*>(out.data()), 0, 7));
          break;
        case 2:
          delivered += static_cast<std::size_t>(source->Read(reinterpret_cast<Byte*>(out.data()), 0, 4096));
          break;
        case 3:
          delivered += static_cast<std::size_t>(source->Read(nullptr, 0, 100));
          break;
        default:
          if (source->CheckForDataOnSource(3000, -1) < 0) std::abort();
          break;
      }
      if (source->GetBufferedCount() < 0) std::abort();
    }
  } catch (const SocketException&) {
    // The input ended inside a line.
  } catch (const Exception&) {
    // "Read string is too large to process".
  }
  if (delivered > source->Sent()) std::abort();
  source->Release();
  return 0;
}
