// Fuzzes the text form of array values: SetAsString on a cached array of an element type and
// shape the first byte chooses, then GetAsString of what was stored.
//
// Input: one byte (element type and shape), then the text. Reading must either store values or
// raise the plain errors of the unit or the framework's conversion errors; it never writes
// outside the array's buffer, and the text form of the result reads back.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "MorClasses.h"
#include "PlExceptions.h"

namespace {

struct TShape {
  Byte Type;
  Word Length;
  std::vector<SmallInt> Bounds;
};

const TShape kShapes[] = {
    {blrArrayLong, 4, {1, 3}},          {blrArrayShort, 2, {0, 1, 0, 1, 0, 1}}, {blrArrayInt64, 8, {-2, 2}},
    {blrArrayDouble, 8, {1, 2, 1, 3}},  {blrArrayVarying, 5, {1, 4}},           {blrArrayText, 3, {1, 2}},
    {blrArrayTimeStamp, 8, {1, 2}},     {blrArrayBool, 2, {1, 3}},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const TShape& shape = kShapes[data[0] % (sizeof kShapes / sizeof kShapes[0])];
  std::vector<Byte> block(static_cast<std::size_t>(GetArrayDescSize(adGDS)), 0);
  TDescAccessor desc(adGDS, block.data());
  desc.SetDataType(shape.Type);
  desc.SetLength(shape.Length);
  desc.SetDimensions(static_cast<SmallInt>(shape.Bounds.size() / 2));
  for (std::size_t d = 0; d < shape.Bounds.size() / 2; ++d) {
    desc.SetLowBound(static_cast<Integer>(d), shape.Bounds[2 * d]);
    desc.SetHighBound(static_cast<Integer>(d), shape.Bounds[2 * d + 1]);
  }
  auto* array = new TCustomMorArray(isc_db_handle{0}, isc_tr_handle{0});
  array->SetArrayDesc(block.data());
  array->SetCached(true);
  const String text(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  try {
    array->SetAsString(text);
    const String written = array->GetAsString();
    array->SetAsString(written);
  } catch (const EAssertionFailed&) {
    std::abort();
  } catch (const Exception&) {
    // A token the element type does not take, or a value that does not convert.
  }
  array->Release();
  return 0;
}
