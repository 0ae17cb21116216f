// XmlTextReader over arbitrary bytes. The first input byte shifts the rest against the stream's
// 8192-byte block edge; the nodes read from the stream must equal those read from a byte array.
#include <cstdlib>
#include <string>

#include "NxXml.h"
#include "PlStreams.h"

namespace {

std::string ReadAll(XmlTextReader& reader) {
  std::string out;
  try {
    for (int n = 0; n < 100000 && reader.Read(); ++n) {
      out += std::to_string(reader.GetNodeType()) + reader.GetFullName().ToUtf8() + '\x01' + reader.GetValue().ToUtf8();
      for (Integer i = 0; i < reader.GetAttributeCount(); ++i) {
        out += '\x02' + reader.GetAttributePrefix(i).ToUtf8() + '\x03' + reader.GetAttributeName(i).ToUtf8() + '\x03' +
               reader.GetAttributeValue(i).ToUtf8();
      }
      if (reader.GetAttributeCount() > 0) {
        reader.GetAttributeIndex(reader.GetAttributeName(0));
        reader.MoveToAttribute(reader.GetAttributeCount() - 1);
        out += reader.GetFullName().ToUtf8();
      }
      out += '\n';
    }
    out += reader.GetEof() ? "eof" : "end";
  } catch (const XmlException& e) {
    out += std::string("error ") + e.what();
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  XmlMaxTokenSize = 1 << 20;
  TBytes input(8192 - std::size_t(data[0]) * 32, ' ');
  input.insert(input.end(), data + 1, data + size);
  const bool decode = data[0] & 1;

  XmlTextReader fromBytes(input, decode);
  const std::string expected = ReadAll(fromBytes);
  TBytesStream stream(input);
  XmlTextReader fromStream(&stream, decode);
  if (ReadAll(fromStream) != expected) std::abort();
  XMLDecode(TBytes(data, data + size), decode);
  return 0;
}
