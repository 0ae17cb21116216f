// Fuzzes the virtual table's loaders: its binary table format and rowset XML.
//
// Input: one byte of options, then the bytes of a file.
//   options & 1   load the file's structure (else only values into the table's own);
//   options & 2   decode HTML entities in XML values.
// A load either succeeds or raises the library's exceptions and leaves the table as it was; a
// table that loaded saves in the table format and reads back to the same bytes (unless the file
// describes a field the table cannot show, which opening it refuses).
#include <cstdint>
#include <cstdlib>

#include "PlStreams.h"
#include "VirtualTable.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

TBytes Saved(TVirtualTable& table) {
  TMemoryStream stream;
  table.SaveToStream(&stream, true, true);
  const auto* begin = static_cast<const Byte*>(stream.GetMemory());
  return TBytes(begin, begin + stream.GetSize());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool loadFields = (data[0] & 1) != 0;
  const bool decode = (data[0] & 2) != 0;
  TBytesStream input(TBytes(data + 1, data + size));

  TVirtualTable table;
  table.AddField(u"ID", ftInteger);
  table.AddField(u"S", ftString, 10);
  table.AddField(u"V", ftVariant);
  table.Open();
  table.AppendRecord({1, u"a", 5});
  table.AppendRecord({2, Null(), u"text"});
  const TBytes before = Saved(table);
  try {
    table.LoadFromStream(&input, loadFields, decode);
  } catch (const Exception&) {
    Check(Saved(table) == before);
    return 0;
  }
  TBytes saved;
  try {
    saved = Saved(table);
  } catch (const Exception&) {
    return 0;  // a value the format has no code for
  }
  TVirtualTable copy;
  TBytesStream again(saved);
  copy.LoadFromStream(&again, true, false);
  TBytes resaved;
  try {
    resaved = Saved(copy);
  } catch (const Exception&) {
    return 0;
  }
  Check(resaved == saved);
  return 0;
}
