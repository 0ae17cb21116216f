// Fuzzes the reading of the SQL monitor's wire messages, the stream the external monitor
// application receives: the input is read as a sequence of messages until it ends or fails.
//
// Property: every input ends in whole messages, a truncated last message or EReadError; no read
// goes past the input, and a message read and written again reads back whole as its type.
#include <cstdint>
#include <cstdlib>

#include "MonitorWire.h"

using fenwa::test::ReadMonitorMessage;
using fenwa::test::TBytesPacker;
using fenwa::test::TBytesUnPacker;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::size_t offset = 0;
  while (offset < size) {
    TBytesUnPacker unpacker(data + offset, size - offset);
    try {
      auto message = ReadMonitorMessage(unpacker);
      if (unpacker.offset() == 0 || unpacker.offset() > size - offset) std::abort();
      offset += unpacker.offset();
      if (message->MessageType == mtProbe) continue;  // the bare type code, no body to write again
      // Written again, the message reads back whole as the same type (invalid UTF-8 was read as
      // U+FFFD, so the bytes need not be those of the input).
      TBytesPacker packer;
      packer.WriteMessage(*message);
      TBytesUnPacker again(packer.bytes.data(), packer.bytes.size());
      auto reread = ReadMonitorMessage(again);
      if (again.offset() != packer.bytes.size() || reread->MessageType != message->MessageType) std::abort();
    } catch (const EReadError&) {
      break;
    }
  }
  return 0;
}
