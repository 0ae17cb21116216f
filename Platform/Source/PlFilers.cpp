/*
 * Streams component trees to and from a tagged binary format that opens with the bytes TPF0. A
 * component is stored as a header (optional flag byte, class name, name), then a property list,
 * then a list of children, and reader and writer must agree on this layout byte for byte. The
 * reader sets properties as it meets them, but keeps component references by name until the
 * outermost ReadData has read the whole tree; Loaded calls come after that. The writer leaves out
 * properties equal to the ancestor's value or, without an ancestor, to the default. Global name
 * lookup goes through a mutex-guarded list of finders.
 */
#include "PlFilers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "PlFinally.h"
#include "PlFormat.h"
#include "PlStrUtils.h"

namespace {

// Deepest nesting of lists, collections and components a stream may hold.
constexpr Integer MaxNesting = 200;

constexpr Byte Signature[4] = {'T', 'P', 'F', '0'};

// The x87 80-bit format: 64-bit mantissa with explicit integer bit, 15-bit exponent, sign.
Extended ExtendedFromBytes(const Byte* b) {
  UInt64 mantissa = 0;
  std::memcpy(&mantissa, b, 8);
  // Sign and exponent are put together low byte first. For 1.0 the exponent field is 16383 and the
  // mantissa is 2^63.
  const Word signExp = static_cast<Word>(b[8] | (b[9] << 8));
  const int exponent = signExp & 0x7FFF;
  const bool negative = signExp & 0x8000;
  Extended value;
  if (exponent == 0x7FFF) {
    // The shift drops the explicit integer bit, so a mantissa of just that bit means infinity and
    // one with further bits set means NaN.
    value = (mantissa << 1) == 0 ? HUGE_VALL : NAN;
  } else {
    // The mantissa is taken as a 64-bit integer, hence the extra 63 beside the bias: for 1.0 that
    // is 2^63 * 2^(16383 - 16383 - 63) = 1. Exponent field 0 (zero and denormals) has the same
    // scale as field 1.
    value = std::ldexp(static_cast<Extended>(mantissa), (exponent == 0 ? 1 : exponent) - 16383 - 63);
  }
  return negative ? -value : value;
}

// Inverse of ExtendedFromBytes. Zero falls through all the branches with mantissa and exponent 0,
// and signbit still keeps the sign of -0.0.
void ExtendedToBytes(Extended value, Byte* b) {
  UInt64 mantissa = 0;
  int exponent = 0;
  const bool negative = std::signbit(value);
  if (std::isnan(value)) {
    mantissa = UInt64(0xC000000000000000u);
    exponent = 0x7FFF;
  } else if (std::isinf(value)) {
    mantissa = UInt64(1) << 63;
    exponent = 0x7FFF;
  } else if (value != 0) {
    int e = 0;
    const Extended fraction = std::frexp(std::fabs(value), &e);  // [0.5, 1)
    // frexp gives a fraction in [0.5, 1) while the format wants a leading 1, so the exponent drops
    // by one. For 1.0, frexp returns 0.5 with e = 1, which gives 16383 and, below, a mantissa of
    // 0.5 * 2^64 = 2^63.
    exponent = e - 1 + 16383;
    if (exponent <= 0) {  // denormal: the integer bit is clear
      mantissa = static_cast<UInt64>(std::ldexp(fraction, 64 + exponent - 1));
      exponent = 0;
    } else {
      mantissa = static_cast<UInt64>(std::ldexp(fraction, 64));
    }
  }
  std::memcpy(b, &mantissa, 8);
  const Word signExp = static_cast<Word>(exponent | (negative ? 0x8000 : 0));
  b[8] = static_cast<Byte>(signExp);
  b[9] = static_cast<Byte>(signExp >> 8);
}

bool IsAscii(const String& s) {
  for (Char c : s)
    if (c > 127) return false;
  return true;
}

// Decides whether a variant property differs from its ancestor's. The types must match first, so
// an Integer 1 and a Double 1.0 count as different and the value is written.
bool SameVariant(const Variant& a, const Variant& b) {
  if (a.VType() != b.VType()) return false;
  // Two empty or two null variants are equal by type alone and never reach the comparison
  // operator.
  if (VarIsEmpty(a) || VarIsNull(a)) return true;
  try {
    return a == b;
  } catch (const Exception&) {
    // Values that can't be compared count as different, so the property is written rather than
    // lost.
    return false;
  }
}

// Counts the nesting of lists, collections and components being read.
class TNesting {
public:
  explicit TNesting(TReader& reader) {
    // The check comes before the increment: a constructor that throws gets no destructor call, so
    // Depth must still be unchanged here. With 200 levels open, the next one fails.
    if (Depth >= MaxNesting) reader.ReadError(SInvalidImage);
    ++Depth;
  }
  TNesting(const TNesting&) = delete;
  TNesting& operator=(const TNesting&) = delete;
  ~TNesting() { --Depth; }

private:
  // Shared by all readers on a thread, so a reader started while another is at work adds to the
  // same depth.
  static thread_local Integer Depth;
};

thread_local Integer TNesting::Depth = 0;

// The header of a component in the stream.
struct TComponentHeader {
  TFilerFlags Flags;
  Integer ChildPos = 0;
  String ClassName;
  String Name;
};

// Reads the fields in the order WriteHeader writes them. The prefix has to come first because it
// shares its byte position with the length of the class name.
TComponentHeader ReadHeader(TReader& reader) {
  TComponentHeader h;
  reader.ReadPrefix(h.Flags, h.ChildPos);
  h.ClassName = reader.ReadStr();
  h.Name = reader.ReadStr();
  return h;
}

// The children a component lists, collected for the writer.
struct TChildList {
  std::vector<TComponent*> Items;
  void Add(TComponent* child) { Items.push_back(child); }
};

struct TGlobalFinders {
  std::mutex Lock;
  std::vector<TFindGlobalComponent> Items;
};

// The function-local static is built on first use, so finders can be registered from other static
// initializers, whatever their order.
TGlobalFinders& GlobalFinders() {
  static TGlobalFinders finders;
  return finders;
}

}  // namespace

// ---------------------------------------------------------------- TReader

struct TReader::TFixup {
  // Instance and Prop are borrowed pointers. Both must stay valid until FixupReferences has run at
  // the end of the outermost ReadData.
  TPersistent* Instance;
  const TPropInfo* Prop;
  String Name;
};

TReader::~TReader() = default;

// Always throws. The message holds the current stream position, which is why callers step back
// over the offending bytes before calling it.
void TReader::ReadError(const String& message) {
  throw EReadError(Format(u"%s at byte %d", {message, FStream->GetPosition()}));
}

// Returns true only if the handler sets its handled flag. Without a handler the answer is false
// and the callers rethrow.
bool TReader::Error(const String& message) {
  bool handled = false;
  if (FOnError) FOnError(this, message, handled);
  return handled;
}

// Reads exactly count bytes or throws; a count of zero or less does nothing.
void TReader::Read(void* buffer, Int64 count) {
  if (count > 0 && FStream->Read(buffer, static_cast<Integer>(count)) != count) ReadError(u"Stream read error");
}

// Reads a 4-byte element count and checks it against the bytes left, so callers can size buffers
// from it before reading. With 100 bytes left, a count of 60 passes for unitSize 1 but fails for
// unitSize 2, which needs 120. The Int64 product can't overflow for the small unit sizes used
// here.
Integer TReader::ReadCount(Integer unitSize) {
  Integer count = 0;
  Read(&count, 4);
  if (count < 0 || Int64(count) * unitSize > FStream->GetSize() - FStream->GetPosition()) {
    FStream->Seek(-4, soCurrent);
    ReadError(SInvalidImage);
  }
  return count;
}

void TReader::ReadSignature() {
  Byte signature[4] = {};
  Read(signature, 4);
  if (std::memcmp(signature, Signature, 4) != 0) {
    FStream->SetPosition(0);
    ReadError(SInvalidImage);
  }
}

void TReader::ReadPrefix(TFilerFlags& flags, Integer& childPos) {
  flags = TFilerFlags();
  childPos = 0;
  Byte prefix = 0;
  if (FStream->Read(&prefix, 1) != 1) ReadError(u"Stream read error");
  // Flags are present only if the high four bits are all set. Any other byte is already the length
  // of the class name and goes back to the stream. That works because WriteHeader refuses class
  // names of 0xF0 (240) bytes or more.
  if ((prefix & 0xF0) != 0xF0) {
    FStream->Seek(-1, soCurrent);
    return;
  }
  for (Byte f = ffInherited; f <= ffInline; ++f)
    if (prefix & (1 << f)) flags.Include(static_cast<TFilerFlag>(f));
  if (flags.Contains(ffChildPos)) childPos = ReadInteger();
}

// Consumes one tag. Tags above vaDouble are refused, so a new tag with a higher value needs this
// limit raised.
TValueType TReader::ReadValue() {
  Byte tag = 0;
  Read(&tag, 1);
  if (tag > vaDouble) {
    FStream->Seek(-1, soCurrent);
    ReadError(SInvalidImage);
  }
  return static_cast<TValueType>(tag);
}

// Peeks at the next tag and leaves the position unchanged. There is no range check as in
// ReadValue, so the result may match no enumerator and callers need a default branch.
TValueType TReader::NextValue() {
  Byte tag = 0;
  Read(&tag, 1);
  FStream->Seek(-1, soCurrent);
  return static_cast<TValueType>(tag);
}

// Consumes the tag if it matches. On a mismatch the position returns to the tag before the error
// is raised.
void TReader::CheckValue(TValueType value) {
  if (ReadValue() != value) {
    FStream->Seek(-1, soCurrent);
    ReadError(SInvalidPropertyValue);
  }
}

// Steps over one whole value, tag included, without storing it. ReadProperty relies on this to go
// on with the next property after a handled error, so each tag that ReadValue accepts needs a case
// here with the right size.
void TReader::SkipValue() {
  const TNesting nesting(*this);
  const TValueType tag = ReadValue();
  auto skip = [this](Int64 n) { FStream->Seek(n, soCurrent); };
  switch (tag) {
    case vaNull: case vaFalse: case vaTrue: case vaNil: break;
    case vaList:
      while (!EndOfList()) SkipValue();
      ReadListEnd();
      break;
    case vaInt8: skip(1); break;
    case vaInt16: skip(2); break;
    case vaInt32: case vaSingle: skip(4); break;
    case vaInt64: case vaDouble: case vaCurrency: case vaDate: skip(8); break;
    case vaExtended: skip(10); break;
    case vaString: case vaIdent: ReadStr(); break;
    case vaLString: case vaUTF8String: case vaBinary: skip(ReadCount(1)); break;
    case vaWString: skip(Int64(ReadCount(2)) * 2); break;
    case vaSet: ReadSetNames(); break;
    case vaCollection:
      // Each item may start with an integer, followed by a list of name and value pairs. The names
      // carry no tag, so they are read with ReadStr, and only the values recurse.
      while (!EndOfList()) {
        if (NextValue() == vaInt8 || NextValue() == vaInt16 || NextValue() == vaInt32) ReadInteger();
        ReadListBegin();
        while (!EndOfList()) {
          ReadStr();
          SkipValue();
        }
        ReadListEnd();
      }
      ReadListEnd();
      break;
  }
  // Unlike Read, a seek doesn't report missing bytes, so a value that runs past the end is looked
  // for here.
  if (FStream->GetPosition() > FStream->GetSize()) ReadError(u"Stream read error");
}

// Reads an untagged string with a one-byte length, as used for class, component, property and set
// element names. Where a tag precedes it, the caller has already consumed that.
String TReader::ReadStr() {
  Byte length = 0;
  Read(&length, 1);
  std::string bytes(length, '\0');
  Read(bytes.data(), length);
  return String(bytes);
}

bool TReader::ReadBoolean() {
  const TValueType tag = ReadValue();
  if (tag == vaTrue || tag == vaFalse) return tag == vaTrue;
  FStream->Seek(-1, soCurrent);
  ReadError(SInvalidPropertyValue);
}

// Takes the 1-, 2- and 4-byte integer tags and widens them. A vaInt64 value is refused; callers
// that expect one use ReadInt64.
Integer TReader::ReadInteger() {
  switch (ReadValue()) {
    case vaInt8: { ShortInt v; Read(&v, 1); return v; }
    case vaInt16: { SmallInt v; Read(&v, 2); return v; }
    case vaInt32: { Integer v; Read(&v, 4); return v; }
    default:
      FStream->Seek(-1, soCurrent);
      ReadError(SInvalidPropertyValue);
  }
}

// Peeks first, because ReadInteger consumes its own tag. Smaller integers are accepted too, since
// WriteInteger picks the shortest form for the value.
Int64 TReader::ReadInt64() {
  if (NextValue() != vaInt64) return ReadInteger();
  ReadValue();
  Int64 v;
  Read(&v, 8);
  return v;
}

// Accepts a character code stored as an integer or a string of exactly one Char. An empty or
// longer string moves the position back to its tag and fails.
Char TReader::ReadChar() {
  switch (NextValue()) {
    case vaInt8: case vaInt16: case vaInt32: return static_cast<Char>(ReadInteger());
    default: {
      const Int64 start = FStream->GetPosition();
      const String s = ReadString();
      if (s.size() != 1) {
        FStream->SetPosition(start);
        ReadError(SInvalidPropertyValue);
      }
      return s[0];
    }
  }
}

Extended TReader::ReadFloat() {
  switch (ReadValue()) {
    case vaExtended: {
      Byte b[10];
      Read(b, 10);
      return ExtendedFromBytes(b);
    }
    case vaDouble: case vaDate: {
      Double v;
      Read(&v, 8);
      return v;
    }
    case vaSingle: {
      Single v;
      Read(&v, 4);
      return v;
    }
    case vaCurrency: {
      Int64 raw;
      Read(&raw, 8);
      return Currency::FromRaw(raw).ToExtended();
    }
    default:
      // The tag goes back so that ReadInt64 can read it again. Whole numbers stored with an
      // integer tag are thus valid floats, and other tags fail there.
      FStream->Seek(-1, soCurrent);
      return static_cast<Extended>(ReadInt64());
  }
}

Single TReader::ReadSingle() { return static_cast<Single>(ReadFloat()); }

// A vaCurrency value is taken over as its raw 64-bit integer, without a detour through floating
// point. Other numeric tags go through ReadFloat.
Currency TReader::ReadCurrency() {
  if (NextValue() != vaCurrency) return Currency(static_cast<long double>(ReadFloat()));
  ReadValue();
  Int64 raw;
  Read(&raw, 8);
  return Currency::FromRaw(raw);
}

TDateTime TReader::ReadDate() { return static_cast<TDateTime>(ReadFloat()); }

String TReader::ReadString() {
  switch (ReadValue()) {
    case vaString: return ReadStr();
    case vaLString: case vaUTF8String: {
      // ReadCount has checked the length against the remaining bytes, so a damaged length fails
      // before this allocation.
      std::string bytes(static_cast<std::size_t>(ReadCount(1)), '\0');
      Read(bytes.data(), static_cast<Int64>(bytes.size()));
      return String(bytes);
    }
    case vaWString: {
      // The count is in 16-bit units, not bytes, and each unit is stored low byte first.
      const Integer count = ReadCount(2);
      String s(static_cast<std::size_t>(count), u'\0');
      for (Char& c : s) {
        Byte b[2];
        Read(b, 2);
        c = static_cast<Char>(b[0] | (b[1] << 8));
      }
      return s;
    }
    default:
      FStream->Seek(-1, soCurrent);
      ReadError(SInvalidPropertyValue);
  }
}

// Counterpart of WriteIdent: the four reserved words are stored as bare tags and turned back into
// text here, so callers deal with names only.
String TReader::ReadIdent() {
  switch (ReadValue()) {
    case vaIdent: return ReadStr();
    case vaFalse: return u"False";
    case vaTrue: return u"True";
    case vaNil: return u"nil";
    case vaNull: return u"Null";
    default:
      FStream->Seek(-1, soCurrent);
      ReadError(SInvalidPropertyValue);
  }
}

// An empty name ends the set, so an empty set is a single zero length byte. The caller has already
// consumed the vaSet tag.
std::vector<String> TReader::ReadSetNames() {
  std::vector<String> names;
  for (String name = ReadStr(); !name.empty(); name = ReadStr()) names.push_back(name);
  return names;
}

// Peeks instead of consuming, since the typed read methods expect to find the tag themselves.
// vaNil stands for an empty variant and vaNull for Null.
Variant TReader::ReadVariant() {
  switch (NextValue()) {
    case vaNil: ReadValue(); return Variant();
    case vaNull: ReadValue(); return Null();
    case vaFalse: case vaTrue: return Variant(ReadBoolean());
    case vaInt8: case vaInt16: case vaInt32: return Variant(ReadInteger());
    case vaInt64: return Variant(ReadInt64());
    case vaSingle: return Variant(ReadSingle());
    case vaCurrency: return Variant(ReadCurrency());
    case vaDate: return VarFromDateTime(ReadDate());
    case vaExtended: case vaDouble: return Variant(static_cast<Double>(ReadFloat()));
    case vaString: case vaLString: case vaWString: case vaUTF8String: return Variant(ReadString());
    default: ReadError(SInvalidPropertyValue);
  }
}

// Expects the vaCollection tag to be consumed already. Items are added in stream order, and their
// properties go through ReadProperty, so the error handler covers them too.
void TReader::ReadCollection(TCollection* collection) {
  const TNesting nesting(*this);
  collection->BeginUpdate();
  // EndUpdate must run even if an item throws, or the collection would stay in its updating state.
  auto done = Finally([&] { collection->EndUpdate(); });
  if (!EndOfList()) collection->Clear();
  while (!EndOfList()) {
    const TValueType next = NextValue();
    // An integer in front of an item is read past and dropped; it doesn't affect where the item
    // goes.
    if (next == vaInt8 || next == vaInt16 || next == vaInt32) ReadInteger();
    TCollectionItem* item = collection->Add();
    ReadListBegin();
    while (!EndOfList()) ReadProperty(item);
    ReadListEnd();
  }
  ReadListEnd();
}

// Called back from an object's DefineProperties. Only the entry whose name matches FPropName reads
// its data, and clearing FPropName tells ReadPropertyValue that the property was claimed. The
// callback must consume exactly the stored value, or the next property is read from the wrong
// place.
void TReader::DefineProperty(const String& name, TReaderProc readData, TWriterProc, bool) {
  if (!readData || !SameText(name, FPropName)) return;
  readData(this);
  FPropName.clear();
}

void TReader::DefineBinaryProperty(const String& name, TStreamProc readData, TStreamProc, bool) {
  if (!readData || !SameText(name, FPropName)) return;
  CheckValue(vaBinary);
  const Integer count = ReadCount(1);
  TMemoryStream data;
  data.SetSize(count);
  // The whole block is copied out before the callback sees it, so the reader stands behind the
  // block however much of it the callback reads.
  Read(data.GetMemory(), count);
  readData(&data);
  FPropName.clear();
}

void TReader::ReadProperty(TPersistent* instance) {
  const String path = ReadStr();
  const Int64 valueStart = FStream->GetPosition();
  try {
    ReadPropertyValue(instance, path);
  } catch (const Exception& e) {
    FPropName.clear();
    // If no handler takes the error, the original exception goes on to the caller.
    if (!Error(e.GetMessage())) throw;
    // The failed read may have stopped anywhere inside the value, so go back to its start and skip
    // it as a whole.
    FStream->SetPosition(valueStart);
    SkipValue();
  }
}

void TReader::ReadPropertyValue(TPersistent* instance, const String& path) {
  TPersistent* target = instance;
  String name = path;
  // Walks down a dotted path one object at a time. For "Font.Size" the first pass gives head
  // "Font" and leaves "Size" in name; target becomes the Font object, and the loop ends as no dot
  // remains.
  for (auto dot = name.find(u'.'); dot != String::npos; dot = name.find(u'.')) {
    const String head = name.substr(0, dot);
    name.erase(0, dot + 1);
    const TPropInfo* prop = GetPropInfo(target, head);
    if (!prop) {
      // A name such as "Prop.SubProp" that the object defines itself, under the whole path.
      FPropName = path;
      target->DefineProperties(this);
      if (!FPropName.empty()) throw EReadError(Format(SUnknownProperty, {head}));
      return;
    }
    TObject* object = prop && prop->Kind() == tkClass ? prop->Access().GetObject(target) : nullptr;
    // Only an existing persistent object that isn't a component can be entered by path. Component
    // properties are references and are stored as names instead.
    if (!object || !object->Is<TPersistent>() || object->Is<TComponent>())
      throw EReadError(Format(SUnknownProperty, {head}));
    target = static_cast<TPersistent*>(object);
  }
  if (const TPropInfo* prop = GetPropInfo(target, name)) {
    ReadPropValue(target, *prop);
    return;
  }
  // Not a published property, so the object is asked through DefineProperties. If FPropName is
  // still set afterwards, no DefineProperty or DefineBinaryProperty call claimed it and the name
  // is unknown.
  FPropName = name;
  target->DefineProperties(this);
  if (!FPropName.empty()) throw EReadError(Format(SUnknownProperty, {name}));
}

void TReader::ReadPropValue(TPersistent* instance, const TPropInfo& prop) {
  // Class properties may be read-only, because collections are filled in place. The branches that
  // assign an object check for themselves or go through the accessor.
  if (!prop.Writable() && prop.Kind() != tkClass) throw EReadError(SReadOnlyProperty);
  const TPropAccessor& access = prop.Access();
  switch (prop.Kind()) {
    case tkInteger: access.SetOrd(instance, ReadInteger()); break;
    case tkInt64: access.SetOrd(instance, ReadInt64()); break;
    case tkChar: case tkWChar: access.SetOrd(instance, ReadChar()); break;
    case tkEnumeration: {
      const Int64 start = FStream->GetPosition();
      const Integer value = GetEnumValue(prop.PropType(), ReadIdent());
      if (value < 0) {
        FStream->SetPosition(start);
        ReadError(SInvalidPropertyValue);
      }
      access.SetOrd(instance, value);
      break;
    }
    case tkSet: {
      const Int64 start = FStream->GetPosition();
      CheckValue(vaSet);
      UInt64 bits = 0;
      for (const String& name : ReadSetNames()) {
        const Integer value = GetEnumValue(*prop.PropType().CompType(), name);
        // The set is gathered in a 64-bit mask, so ordinals must lie in 0 to 63. Elements with
        // ordinals 0 and 3 give 1 + 8 = 9.
        if (value < 0 || value >= 64) {
          FStream->SetPosition(start);
          ReadError(SInvalidPropertyValue);
        }
        bits |= UInt64(1) << value;
      }
      access.SetOrd(instance, static_cast<Int64>(bits));
      break;
    }
    case tkFloat:
      if (prop.PropType().FloatType() == fltCurr) access.SetFloat(instance, ReadCurrency().ToExtended());
      else access.SetFloat(instance, ReadFloat());
      break;
    case tkString: case tkLString: case tkWString: case tkUString: access.SetStr(instance, ReadString()); break;
    case tkVariant: access.SetVariant(instance, ReadVariant()); break;
    case tkClass: ReadObjectValue(instance, prop); break;
    case tkMethod: ReadMethodValue(instance, prop); break;
    default: ReadError(SInvalidPropertyValue);
  }
}

void TReader::ReadObjectValue(TPersistent* instance, const TPropInfo& prop) {
  const TPropAccessor& access = prop.Access();
  switch (NextValue()) {
    case vaNil:
      ReadValue();
      access.SetObject(instance, nullptr);
      return;
    case vaCollection: {
      TObject* collection = access.GetObject(instance);
      // The collection must already exist on the instance; the reader fills it and never creates
      // one.
      if (!collection || !collection->Is<TCollection>()) ReadError(SInvalidPropertyValue);
      ReadValue();
      ReadCollection(static_cast<TCollection*>(collection));
      return;
    }
    default:
      if (!prop.PropType().ClassType()->InheritsFrom(&TComponent::ClassInfo()) || !FFixups || !prop.Writable())
        ReadError(SInvalidPropertyValue);
      // The component named here may come later in the stream, so only the name is recorded. The
      // address of prop is kept, so the property info must outlive the fixup list.
      FFixups->push_back({instance, &prop, ReadIdent()});
  }
}

void TReader::ReadMethodValue(TPersistent* instance, const TPropInfo& prop) {
  if (NextValue() == vaNil) {
    ReadValue();
    prop.Access().SetMethod(instance, nullptr, nullptr);
    return;
  }
  const Int64 start = FStream->GetPosition();
  // Handlers are looked up as published methods of the lookup root's class, and the event is then
  // bound to that root rather than to the component owning the property.
  const TMethodInfo* method = FLookupRoot ? FindPublishedMethod(FLookupRoot->ClassType(), ReadIdent()) : nullptr;
  if (!method) {
    FStream->SetPosition(start);
    ReadError(SInvalidPropertyValue);
  }
  prop.Access().SetMethod(instance, FLookupRoot, method);
}

// Resolves a reference by scope. "Form2.Button1" looks for Button1 in the reader's root if that is
// called Form2, otherwise in a global component of that name. A plain name is looked for in the
// lookup root first and globally last.
TComponent* TReader::FindReference(const String& name) const {
  if (const auto dot = name.find(u'.'); dot != String::npos) {
    const String head = name.substr(0, dot);
    TComponent* root = FRoot && SameText(head, FRoot->GetName()) ? FRoot : FindGlobalComponent(head);
    return root ? root->FindComponent(name.substr(dot + 1)) : nullptr;
  }
  if (SameText(name, u"Owner")) return FLookupRoot;
  if (TComponent* c = FLookupRoot ? FLookupRoot->FindComponent(name) : nullptr) return c;
  return FindGlobalComponent(name);
}

void TReader::FixupReferences() {
  for (const TFixup& f : *FFixups) {
    TComponent* target = FindReference(f.Name);
    if (!target) continue;  // a root not loaded (yet): the reference stays unset
    try {
      f.Prop->Access().SetObject(f.Instance, target);
    } catch (const Exception& e) {
      if (!Error(e.GetMessage())) throw;
    }
  }
}

void TReader::BeginLoading(TComponent* component) {
  component->IncludeComponentState(csLoading);
  // A component is listed once, so it gets a single Loaded call even if it passes through here
  // again.
  if (FLoaded && std::find(FLoaded->begin(), FLoaded->end(), component) == FLoaded->end())
    FLoaded->push_back(component);
}

void TReader::ReadData(TComponent* instance) {
  std::vector<TFixup> fixups;
  // Only the outermost call owns the fixup list. Nested calls add to it and leave the resolving to
  // the outer one, so references between siblings work in either direction.
  const bool top = FFixups == nullptr;
  if (top) FFixups = &fixups;
  auto done = Finally([&] {
    // The list is a local variable, so the member must not keep pointing to it after this call,
    // not even after an exception.
    if (top) FFixups = nullptr;
  });
  while (!EndOfList()) ReadProperty(instance);
  ReadListEnd();
  TComponent* oldOwner = FOwner;
  auto restore = Finally([&] { FOwner = oldOwner; });
  // Children created below belong to the instance's child owner or, if it names none, to the root.
  // The former owner comes back on every way out.
  FOwner = instance->GetChildOwner();
  if (!FOwner) FOwner = FRoot;
  while (!EndOfList()) ReadComponent(nullptr);
  ReadListEnd();
  // Runs after the child list, when the components that references may name have been created.
  if (top) FixupReferences();
}

// Fills the given component, finds an inherited one by name, or creates a new one from the stored
// class name. A new component belongs to FOwner; an inherited one must already exist there.
TComponent* TReader::ReadComponent(TComponent* component) {
  const TNesting nesting(*this);
  const TComponentHeader header = ReadHeader(*this);
  const bool inherited = header.Flags.Contains(ffInherited);
  TComponent* result = component;
  bool created = false;
  if (!result && inherited) {
    result = FOwner ? FOwner->FindComponent(header.Name) : nullptr;
    if (!result) throw EReadError(Format(SAncestorNotFound, {header.Name}));
  } else if (!result) {
    result = TClassRef<TComponent>(FindClass(header.ClassName)).Create(FOwner);
    created = true;
  }
  std::vector<TComponent*> loaded;
  const bool top = FLoaded == nullptr;
  if (top) FLoaded = &loaded;
  auto done = Finally([&] {
    if (top) FLoaded = nullptr;
  });
  if (!FRoot) FRoot = FLookupRoot = result;
  try {
    BeginLoading(result);
    // An inherited component was found by this very name, so it needs no renaming.
    if (!inherited) result->SetName(header.Name);
    result->IncludeComponentState(csReading);
    result->ReadState(this);
    result->ExcludeComponentState(csReading);
  } catch (...) {
    // Only a component created in this call is freed. One passed in or found by name belongs to
    // someone else.
    if (created) {
      if (FRoot == result) FRoot = FLookupRoot = nullptr;
      result->Free();
    }
    throw;
  }
  if (top) {
    // Reset before the Loaded calls, so that a read started from inside Loaded collects its own
    // list instead of adding to the one being iterated.
    FLoaded = nullptr;
    for (TComponent* c : loaded) c->Loaded();
  }
  return result;
}

TComponent* TReader::ReadRootComponent(TComponent* root) {
  ReadSignature();
  const TComponentHeader header = ReadHeader(*this);
  TComponent* result = root;
  // The stored class name matters only when no root is passed in; a given root is filled without
  // comparing its class.
  if (!result) result = TClassRef<TComponent>(FindClass(header.ClassName)).Create(nullptr);
  // The root is listed first, so its Loaded call precedes those of the components read below it.
  std::vector<TComponent*> loaded{result};
  try {
    result->IncludeComponentState(csLoading);
    result->IncludeComponentState(csReading);
    result->SetName(header.Name);
    FRoot = FLookupRoot = FOwner = result;
    FLoaded = &loaded;
    result->ReadState(this);
    result->ExcludeComponentState(csReading);
    FLoaded = nullptr;
  } catch (...) {
    FLoaded = nullptr;
    FRoot = FLookupRoot = FOwner = nullptr;
    // Frees the root only if it was created here; the caller keeps one it passed in.
    if (!root) result->Free();
    throw;
  }
  for (TComponent* c : loaded) c->Loaded();
  return result;
}

// ---------------------------------------------------------------- TWriter

void TWriter::WriteSignature() { Write(Signature, 4); }

void TWriter::WritePrefix(TFilerFlags flags, Integer childPos) {
  // Without flags no byte is written, and the reader recognizes that from the first byte of the
  // class name.
  if (flags.IsEmpty()) return;
  Byte prefix = 0xF0;
  for (Byte f = ffInherited; f <= ffInline; ++f)
    if (flags.Contains(static_cast<TFilerFlag>(f))) prefix |= static_cast<Byte>(1 << f);
  Write(&prefix, 1);
  if (flags.Contains(ffChildPos)) WriteInteger(childPos);
}

void TWriter::WriteHeader(TFilerFlags flags, Integer childPos, const String& className, const String& name) {
  // The length byte of the class name shares its position with the prefix: a length of 240 (0xF0)
  // would be read as a prefix without flags. The limit counts UTF-8 bytes, not characters.
  if (className.ToUtf8().size() >= 0xF0) throw EWriteError(SInvalidImage);
  WritePrefix(flags, childPos);
  WriteStr(className);
  WriteStr(name);
}

void TWriter::WriteValue(TValueType value) { Write(&value, 1); }

void TWriter::WriteBoolean(bool value) { WriteValue(value ? vaTrue : vaFalse); }

void TWriter::WriteChar(Char value) { WriteString(String(1, value)); }

// Picks the shortest tag that holds the value: 127 takes vaInt8, 128 vaInt16, 40000 vaInt32 and
// 3000000000 vaInt64. Only ReadInt64 and the methods built on it take the last form.
void TWriter::WriteInteger(Int64 value) {
  if (value >= INT8_MIN && value <= INT8_MAX) {
    WriteValue(vaInt8);
    const auto v = static_cast<ShortInt>(value);
    Write(&v, 1);
  } else if (value >= INT16_MIN && value <= INT16_MAX) {
    WriteValue(vaInt16);
    const auto v = static_cast<SmallInt>(value);
    Write(&v, 2);
  } else if (value >= INT32_MIN && value <= INT32_MAX) {
    WriteValue(vaInt32);
    const auto v = static_cast<Integer>(value);
    Write(&v, 4);
  } else {
    WriteValue(vaInt64);
    Write(&value, 8);
  }
}

void TWriter::WriteFloat(Extended value) {
  Byte b[10];
  // Converted by hand to the fixed ten bytes, so the stored form doesn't depend on how the
  // compiler lays out Extended.
  ExtendedToBytes(value, b);
  WriteValue(vaExtended);
  Write(b, 10);
}

void TWriter::WriteSingle(Single value) {
  WriteValue(vaSingle);
  Write(&value, 4);
}

void TWriter::WriteCurrency(Currency value) {
  WriteValue(vaCurrency);
  const Int64 raw = value.Raw();
  Write(&raw, 8);
}

void TWriter::WriteDate(TDateTime value) {
  WriteValue(vaDate);
  Write(&value, 8);
}

void TWriter::WriteString(const String& value) {
  const std::string bytes = value.ToUtf8();
  // Non-ASCII text takes vaUTF8String with a 4-byte length even when short. ASCII text of up to
  // 255 bytes has a one-byte length; from 256 on it becomes vaLString.
  if (!IsAscii(value)) {
    WriteValue(vaUTF8String);
  } else if (bytes.size() <= 255) {
    WriteValue(vaString);
    const auto n = static_cast<Byte>(bytes.size());
    Write(&n, 1);
    Write(bytes.data(), n);
    return;
  } else {
    WriteValue(vaLString);
  }
  const auto n = static_cast<Integer>(bytes.size());
  Write(&n, 4);
  Write(bytes.data(), n);
}

void TWriter::WriteWideString(const String& value) {
  WriteValue(vaWString);
  // Counts 16-bit units to match ReadCount(2) in ReadString.
  const auto n = static_cast<Integer>(value.size());
  Write(&n, 4);
  for (Char c : value) {
    const Byte b[2] = {static_cast<Byte>(c), static_cast<Byte>(c >> 8)};
    Write(b, 2);
  }
}

void TWriter::WriteStr(const String& value) {
  const std::string bytes = value.ToUtf8();
  // The length has a single byte, so longer names are refused rather than cut off. For property
  // names the limit covers the whole dotted path.
  if (bytes.size() > 255) throw EWriteError(SInvalidPropertyValue);
  const auto n = static_cast<Byte>(bytes.size());
  Write(&n, 1);
  Write(bytes.data(), n);
}

// Reserved words are matched without regard to case and stored as one tag byte. ReadIdent gives
// them back in its own fixed spelling.
void TWriter::WriteIdent(const String& ident) {
  if (SameText(ident, u"False")) return WriteValue(vaFalse);
  if (SameText(ident, u"True")) return WriteValue(vaTrue);
  if (SameText(ident, u"nil")) return WriteValue(vaNil);
  if (SameText(ident, u"Null")) return WriteValue(vaNull);
  WriteValue(vaIdent);
  WriteStr(ident);
}

void TWriter::WriteVariant(const Variant& value) {
  switch (value.VType()) {
    case varEmpty: return WriteValue(vaNil);
    case varNull: return WriteValue(vaNull);
    case varBoolean: return WriteBoolean(value.AsBoolean());
    case varShortInt: case varByte: case varSmallint: case varWord: case varInteger: case varLongWord: case varInt64:
      // The integer subtype isn't kept: a Byte of 5 is stored as vaInt8 and comes back as whatever
      // ReadInteger yields.
      return WriteInteger(value.AsInt64());
    case varSingle: return WriteSingle(value.AsSingle());
    case varDouble: return WriteFloat(value.AsDouble());
    case varCurrency: return WriteCurrency(value.AsCurrency());
    case varDate: return WriteDate(value.AsDateTime());
    case varOleStr: case varString: case varUString: return WriteString(value.AsString());
    default: throw EWriteError(SInvalidPropertyValue);
  }
}

void TWriter::WriteBinary(const void* data, Integer count) {
  WriteValue(vaBinary);
  Write(&count, 4);
  Write(data, count);
}

void TWriter::WriteCollection(TCollection* collection) {
  WriteValue(vaCollection);
  const String path = FPropPath;
  TPersistent* ancestor = FAncestor;
  auto restore = Finally([&] {
    FPropPath = path;
    FAncestor = ancestor;
  });
  // Item property names are relative to the item, so the outer path must not be put in front of
  // them. With no ancestor, items are compared with the property defaults only.
  FPropPath.clear();
  FAncestor = nullptr;
  for (Integer i = 0; collection && i < collection->GetCount(); ++i) {
    WriteListBegin();
    WriteProperties(collection->GetItems(i));
    WriteListEnd();
  }
  WriteListEnd();
}

void TWriter::DefineProperty(const String& name, TReaderProc, TWriterProc writeData, bool hasData) {
  if (!hasData || !writeData) return;
  // The name goes out first, so the callback must then write exactly one complete value.
  WritePropName(name);
  writeData(this);
}

void TWriter::DefineBinaryProperty(const String& name, TStreamProc, TStreamProc writeData, bool hasData) {
  if (!hasData || !writeData) return;
  WritePropName(name);
  // The length stands before the data, so the callback's output is gathered in memory until its
  // size is known.
  TMemoryStream data;
  writeData(&data);
  WriteBinary(data.GetMemory(), static_cast<Integer>(data.GetSize()));
}

// FPropPath holds the objects entered so far, each with a trailing dot: "Font." and "Size" give
// "Font.Size", which ReadPropertyValue takes apart again.
void TWriter::WritePropName(const String& name) { WriteStr(FPropPath + name); }

// Picks the name by who owns the component: a bare name for one owned by the lookup root, "Owner"
// for the root itself, and a dotted name otherwise. An empty result means the reference can't be
// expressed, and WriteProperty then omits it.
String TWriter::ReferenceName(TComponent* value) const {
  if (value->GetOwner() == FLookupRoot) return value->GetName();
  if (value == FLookupRoot) return u"Owner";
  TComponent* owner = value->GetOwner();
  if (owner && !owner->GetName().empty() && !value->GetName().empty()) return owner->GetName() + u"." + value->GetName();
  if (!value->GetName().empty()) return value->GetName() + u".Owner";
  return String();
}

// Two different components count as the same reference if they have the same name and play the
// same part in the two roots. A descendant whose link points to its own copy of Button1 thus
// matches an ancestor linking to its Button1.
bool TWriter::SameReference(TComponent* value, TComponent* ancestorValue) const {
  if (value == ancestorValue) return true;
  return value && ancestorValue && value->GetOwner() == FLookupRoot && ancestorValue->GetOwner() == FRootAncestor &&
         SameText(value->GetName(), ancestorValue->GetName());
}

void TWriter::WriteProperties(TPersistent* instance) {
  for (const TPropInfo* prop : GetPropList(instance->ClassType()))
    if (prop->IsStored(instance)) WriteProperty(instance, *prop);
  instance->DefineProperties(this);
}

void TWriter::WriteProperty(TPersistent* instance, const TPropInfo& prop) {
  const TPropAccessor& access = prop.Access();
  TPersistent* ancestor = FAncestor;
  if (!prop.Writable() && prop.Kind() != tkClass) return;
  switch (prop.Kind()) {
    case tkInteger: case tkInt64: case tkChar: case tkWChar: case tkEnumeration: case tkSet: {
      const Int64 value = access.GetOrd(instance);
      // An ancestor's value takes the place of the default: a property set back to its default is
      // still written if the ancestor holds something else.
      if (ancestor ? value == access.GetOrd(ancestor) : value == prop.Default()) return;
      WritePropName(prop.Name());
      if (prop.Kind() == tkEnumeration) {
        WriteIdent(GetEnumName(prop.PropType(), static_cast<Integer>(value)));
      } else if (prop.Kind() == tkSet) {
        WriteValue(vaSet);
        const TTypeInfo& elements = *prop.PropType().CompType();
        for (Integer i = 0; i <= elements.MaxValue() && i < 64; ++i)
          if (static_cast<UInt64>(value) & (UInt64(1) << i)) WriteStr(GetEnumName(elements, i));
        // The empty name ends the set for ReadSetNames. A set emptied against its ancestor
        // consists of this terminator alone, after the tag.
        WriteStr(String());
      } else if (prop.Kind() == tkChar || prop.Kind() == tkWChar) {
        WriteChar(static_cast<Char>(value));
      } else {
        WriteInteger(value);
      }
      return;
    }
    case tkFloat: {
      const Extended value = access.GetFloat(instance);
      // Without an ancestor, zero counts as the default. NaN equals nothing, so it is written each
      // time.
      if (ancestor ? value == access.GetFloat(ancestor) : value == 0) return;
      WritePropName(prop.Name());
      switch (prop.PropType().FloatType()) {
        case fltSingle: return WriteSingle(static_cast<Single>(value));
        case fltCurr: return WriteCurrency(Currency(static_cast<long double>(value)));
        default: return WriteFloat(value);
      }
    }
    case tkString: case tkLString: case tkWString: case tkUString: {
      const String value = access.GetStr(instance);
      if (ancestor ? value == access.GetStr(ancestor) : value.empty()) return;
      WritePropName(prop.Name());
      return WriteString(value);
    }
    case tkVariant: {
      const Variant value = access.GetVariant(instance);
      if (ancestor ? SameVariant(value, access.GetVariant(ancestor)) : VarIsEmpty(value)) return;
      WritePropName(prop.Name());
      return WriteVariant(value);
    }
    case tkMethod: {
      const String name = GetMethodName(instance, prop, FLookupRoot);
      if (ancestor ? name == GetMethodName(ancestor, prop, FRootAncestor) : name.empty()) return;
      WritePropName(prop.Name());
      // Reached only if the ancestor has a handler and this instance has none; vaNil makes the
      // reader clear the event.
      if (name.empty()) return WriteValue(vaNil);
      return WriteIdent(name);
    }
    case tkClass: {
      TObject* value = access.GetObject(instance);
      TObject* theirs = ancestor ? access.GetObject(ancestor) : nullptr;
      if (prop.PropType().ClassType()->InheritsFrom(&TComponent::ClassInfo())) {
        auto* component = static_cast<TComponent*>(value);
        if (!prop.Writable() || (ancestor ? SameReference(component, static_cast<TComponent*>(theirs)) : !component))
          return;
        const String name = component ? ReferenceName(component) : String();
        if (component && name.empty()) return;
        WritePropName(prop.Name());
        // The ancestor has a reference here and this instance doesn't, so the reader is told to
        // clear it.
        if (!component) return WriteValue(vaNil);
        return WriteIdent(name);
      }
      if (!value) return;
      if (value->Is<TCollection>()) {
        auto* collection = static_cast<TCollection*>(value);
        if (ancestor ? CollectionsEqual(collection, As<TCollection>(theirs)) : collection->GetCount() == 0) return;
        WritePropName(prop.Name());
        return WriteCollection(collection);
      }
      if (!value->Is<TPersistent>()) return;
      const String path = FPropPath;
      auto restore = Finally([&] {
        FPropPath = path;
        FAncestor = ancestor;
      });
      // Nested objects get no tag of their own: their properties are written flat, with the
      // object's name added to the path. The ancestor moves down in step, so Font is compared with
      // the ancestor's Font, or with defaults if there is none.
      FPropPath = path + prop.Name() + u".";
      FAncestor = theirs && theirs->Is<TPersistent>() ? static_cast<TPersistent*>(theirs) : nullptr;
      WriteProperties(static_cast<TPersistent*>(value));
      return;
    }
    default: return;
  }
}

void TWriter::WriteData(TComponent* instance) {
  TFilerFlags flags;
  // The flag makes ReadComponent look for an existing component of this name instead of creating
  // one.
  if (FAncestor) flags.Include(ffInherited);
  WriteHeader(flags, 0, instance->ClassName(), instance->GetName());
  WriteProperties(instance);
  WriteListEnd();
  TChildList children;
  // The children are gathered before the first one is written, so no writing takes place inside
  // the GetChildren callback.
  instance->GetChildren(TGetChildProc::Bind(&children, &TChildList::Add), FRoot);
  TPersistent* ancestor = FAncestor;
  auto restore = Finally([&] { FAncestor = ancestor; });
  for (TComponent* child : children.Items) {
    TComponent* theirs = FRootAncestor ? FRootAncestor->FindComponent(child->GetName()) : nullptr;
    // Each child is matched by name in the ancestor root. If the class there isn't the child's own
    // or one of its bases, the child is written as a new component with all its non-default
    // properties.
    FAncestor = theirs && child->InheritsFrom(theirs->ClassType()) ? theirs : nullptr;
    WriteComponent(child);
  }
  WriteListEnd();
}

void TWriter::WriteComponent(TComponent* component) {
  component->IncludeComponentState(csWriting);
  auto done = Finally([&] { component->ExcludeComponentState(csWriting); });
  component->WriteState(this);
}

// With a null ancestor the root is written in full against the defaults. The roots must be set
// before WriteComponent, because property comparison and reference names depend on them.
void TWriter::WriteDescendent(TComponent* root, TComponent* ancestor) {
  FRootAncestor = ancestor;
  FAncestor = ancestor;
  FRoot = FLookupRoot = root;
  WriteSignature();
  WriteComponent(root);
}

// ---------------------------------------------------------------- helpers

bool CollectionsEqual(TCollection* a, TCollection* b) {
  if (a == b) return true;
  if (!a || !b || &a->ClassType() != &b->ClassType() || a->GetCount() != b->GetCount()) return false;
  TMemoryStream sa, sb;
  // Equality here means identical streamed bytes, so differences in data that isn't streamed go
  // unnoticed. The fresh writers have no ancestor, so both sides are written against the same
  // defaults.
  TWriter(&sa).WriteCollection(a);
  TWriter(&sb).WriteCollection(b);
  return sa.GetSize() == sb.GetSize() &&
         std::memcmp(sa.GetMemory(), sb.GetMemory(), static_cast<std::size_t>(sa.GetSize())) == 0;
}

void RegisterFindGlobalComponent(TFindGlobalComponent finder) {
  auto& f = GlobalFinders();
  std::lock_guard lock(f.Lock);
  f.Items.push_back(finder);
}

void UnregisterFindGlobalComponent(TFindGlobalComponent finder) {
  auto& f = GlobalFinders();
  std::lock_guard lock(f.Lock);
  // Removes each equal entry, so a single call undoes repeated registrations of the same finder.
  std::erase(f.Items, finder);
}

TComponent* FindGlobalComponent(const String& name) {
  std::vector<TFindGlobalComponent> finders;
  {
    auto& f = GlobalFinders();
    std::lock_guard lock(f.Lock);
    // The finders are called on a copy, without the lock. The mutex isn't recursive, so a finder
    // that registers or looks up something itself would otherwise deadlock.
    finders = f.Items;
  }
  // Runs from the newest finder to the oldest, so a later registration takes precedence; the first
  // non-null result wins.
  for (auto it = finders.rbegin(); it != finders.rend(); ++it)
    if (TComponent* c = (*it)(name)) return c;
  return nullptr;
}

TComponent* ReadComponentFromStream(TStream* stream, TComponent* root) { return TReader(stream).ReadRootComponent(root); }

void WriteComponentToStream(TStream* stream, TComponent* root) { TWriter(stream).WriteRootComponent(root); }
