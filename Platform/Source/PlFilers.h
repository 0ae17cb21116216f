// Form files: reading and writing component trees in the binary form format.
//
// A form holds a root component, its published properties, the properties its classes define
// themselves (DefineProperties) and its child components, recursively. The binary form starts
// with the signature "TPF0", then the root:
//   component  = [prefix] class-name object-name { property } vaNull { component } vaNull
//   prefix     = byte 0xF0 | flags (ffInherited 1, ffChildPos 2, ffInline 4) [integer value]
//   property   = name value            (names are short strings: a length byte, UTF-8 bytes)
//   value      = a TValueType byte, then the value's bytes (little-endian):
//     vaInt8/16/32/64 (1, 2, 4, 8 bytes), vaExtended (10 bytes, x87), vaDouble (8),
//     vaSingle (4), vaCurrency (8: the value times 10000), vaDate (8: a double),
//     vaString (length byte, 8-bit text), vaLString (4-byte length, 8-bit text),
//     vaWString (4-byte count, UTF-16LE), vaUTF8String (4-byte length, UTF-8),
//     vaIdent (short string), vaFalse, vaTrue, vaNil, vaNull (no bytes),
//     vaSet (short strings ended by an empty one), vaList (values ended by vaNull),
//     vaBinary (4-byte length, bytes),
//     vaCollection (items ended by vaNull; an item is an optional integer value, vaList,
//     properties, vaNull).
// 8-bit text is read in the default code page (UTF-8 here). Strings are written as vaString or
// vaLString when they are ASCII, else as vaUTF8String.
//
// Writing (TWriter) puts out, for each component, the published properties that are stored
// and differ from the default (or, when writing a descendant, from the ancestor's value), then
// what DefineProperties defines, then the children the component lists with GetChildren. An
// object-valued property is written as: a component reference (the name, "Owner.Name" for a
// component of another root, nil), a collection (vaCollection), or the object's own properties
// with the property name and "." in front ("SQL.Strings").
//
// Reading (TReader) follows the framework's order: the root and every component read get
// csLoading and, while their own part is read, csReading; component references are resolved by
// name once the whole tree is read (references into other roots through FindGlobalComponent);
// then Loaded runs on every component in the order their reading began, the root first, and
// clears csLoading. A component is created through its class's virtual constructor with its
// owner and then gets csLoading; its class must be registered (RegisterClass).
//
// A property the object does not have, a value of the wrong type and a failing setter raise
// EReadError (SUnknownProperty "Property %s does not exist", SInvalidPropertyValue); OnError may
// handle it, and the reader then skips that value and goes on. A damaged stream raises
// EReadError naming the byte offset; no length is trusted beyond the bytes the stream holds.
#pragma once

#include "PlCollections.h"
#include "PlComponent.h"
#include "PlStreams.h"
#include "PlTypInfo.h"

enum TValueType : Byte {
  vaNull,
  vaList,
  vaInt8,
  vaInt16,
  vaInt32,
  vaExtended,
  vaString,
  vaIdent,
  vaFalse,
  vaTrue,
  vaBinary,
  vaSet,
  vaLString,
  vaNil,
  vaCollection,
  vaSingle,
  vaCurrency,
  vaDate,
  vaWString,
  vaInt64,
  vaUTF8String,
  vaDouble
};

enum TFilerFlag : Byte { ffInherited, ffChildPos, ffInline };
using TFilerFlags = TSet<TFilerFlag, ffInline>;

// Texts of the form-file errors.
inline constexpr const char16_t* SInvalidImage = u"Invalid stream format";
inline constexpr const char16_t* SAncestorNotFound = u"Ancestor for '%s' not found";

class TFiler;
class TReader;
class TWriter;

using TReaderProc = TDelegate<void(TReader* Reader)>;
using TWriterProc = TDelegate<void(TWriter* Writer)>;
using TStreamProc = TDelegate<void(TStream* Stream)>;
// OnError of a reader: set handled to skip the value and go on.
using TReaderError = TDelegate<void(TReader* Reader, const String& Message, bool& Handled)>;

// What readers and writers share: the stream, the root and the ancestor, and the definition
// of the properties a class streams itself (DefineProperties).
class TFiler : public TObject {
  PL_CLASS(TFiler, TObject)
public:
  explicit TFiler(TStream* stream) : FStream(stream) {}

  // A property streamed by the class's own reader and writer. Reading calls readData when the
  // stream holds a property of that name; writing calls writeData (when assigned) if hasData,
  // which the class decides, comparing with GetAncestor() when there is one.
  virtual void DefineProperty(const String& name, TReaderProc readData, TWriterProc writeData, bool hasData) = 0;
  // Likewise for binary data (vaBinary): readData gets a memory stream of the bytes, at 0;
  // writeData writes them to the stream it gets.
  virtual void DefineBinaryProperty(const String& name, TStreamProc readData, TStreamProc writeData,
                                    bool hasData) = 0;

  TStream* GetStream() const { return FStream; }
  TComponent* GetRoot() const { return FRoot; }
  // The root that component references and method names are relative to.
  TComponent* GetLookupRoot() const { return FLookupRoot; }
  // While writing a descendant: the ancestor's counterpart of the object being written (the
  // same class), else nullptr. Always nullptr while reading.
  TPersistent* GetAncestor() const { return FAncestor; }
  void SetAncestor(TPersistent* ancestor) { FAncestor = ancestor; }

protected:
  TStream* FStream;
  TComponent* FRoot = nullptr;
  TComponent* FLookupRoot = nullptr;
  TPersistent* FAncestor = nullptr;
};

class TReader : public TFiler {
  PL_CLASS(TReader, TFiler)
public:
  explicit TReader(TStream* stream) : TFiler(stream) {}
  ~TReader() override;

  void DefineProperty(const String& name, TReaderProc readData, TWriterProc writeData, bool hasData) override;
  void DefineBinaryProperty(const String& name, TStreamProc readData, TStreamProc writeData,
                            bool hasData) override;

  // Reads a whole form: the signature, then the root into `root` (its class name is not
  // checked), or into a new instance of the stream's class when `root` is nullptr (freed
  // again when reading fails). Returns the root.
  TComponent* ReadRootComponent(TComponent* root);
  // Reads one component (header, properties, children) into `component`, or into a new one of
  // the stream's class owned by GetOwner() (an inherited one is looked up among the owner's
  // components instead); returns it.
  TComponent* ReadComponent(TComponent* component);
  // The properties and children of a component (TComponent::ReadState calls it).
  void ReadData(TComponent* instance);
  // One property of `instance`: its name (a path such as "SQL.Strings") and its value.
  void ReadProperty(TPersistent* instance);

  void ReadSignature();
  void ReadPrefix(TFilerFlags& flags, Integer& childPos);
  // The type tag of the next value, consumed (raising EReadError for a byte that is no tag) /
  // not consumed (the byte as it is: a component's prefix may follow).
  TValueType ReadValue();
  TValueType NextValue();
  // Whether the next value is the end-of-list marker (not consumed).
  bool EndOfList() { return NextValue() == vaNull; }
  void CheckValue(TValueType value);
  void ReadListBegin() { CheckValue(vaList); }
  void ReadListEnd() { CheckValue(vaNull); }
  // Skips one value of any type.
  void SkipValue();

  bool ReadBoolean();
  Char ReadChar();
  Integer ReadInteger();
  Int64 ReadInt64();
  Extended ReadFloat();
  Single ReadSingle();
  Currency ReadCurrency();
  TDateTime ReadDate();
  // Any string value (vaString, vaLString, vaWString, vaUTF8String).
  String ReadString();
  String ReadWideString() { return ReadString(); }
  // An identifier, or "False", "True", "nil" and "Null" for those values.
  String ReadIdent();
  // A short string (names).
  String ReadStr();
  Variant ReadVariant();
  // A set's element names, after its vaSet tag was read.
  std::vector<String> ReadSetNames();
  // The items of a collection, after its vaCollection tag was read: the old items are cleared
  // unless the stream holds none.
  void ReadCollection(TCollection* collection);

  TComponent* GetOwner() const { return FOwner; }
  void SetOwner(TComponent* owner) { FOwner = owner; }
  void SetRoot(TComponent* root) { FRoot = root; }
  TReaderError GetOnError() const { return FOnError; }
  void SetOnError(TReaderError value) { FOnError = value; }

  // Raises EReadError with `message` and the current byte offset.
  [[noreturn]] void ReadError(const String& message);
  // Exactly `count` bytes, or EReadError.
  void Read(void* buffer, Int64 count);
  // The byte count a value announces (4 bytes) for units of `unitSize` bytes, checked against
  // what the stream still holds.
  Integer ReadCount(Integer unitSize);

protected:
  // Offers an error to OnError; true when it was handled.
  virtual bool Error(const String& message);

private:
  struct TFixup;
  void ReadPropValue(TPersistent* instance, const TPropInfo& prop);
  void ReadObjectValue(TPersistent* instance, const TPropInfo& prop);
  void ReadMethodValue(TPersistent* instance, const TPropInfo& prop);
  void ReadPropertyValue(TPersistent* instance, const String& path);
  void FixupReferences();
  TComponent* FindReference(const String& name) const;
  void BeginLoading(TComponent* component);

  TComponent* FOwner = nullptr;
  String FPropName;  // the property DefineProperties is asked for, cleared once read
  std::vector<TFixup>* FFixups = nullptr;
  std::vector<TComponent*>* FLoaded = nullptr;
  TReaderError FOnError;
};

class TWriter : public TFiler {
  PL_CLASS(TWriter, TFiler)
public:
  explicit TWriter(TStream* stream) : TFiler(stream) {}

  void DefineProperty(const String& name, TReaderProc readData, TWriterProc writeData, bool hasData) override;
  void DefineBinaryProperty(const String& name, TStreamProc readData, TStreamProc writeData,
                            bool hasData) override;

  // The signature and the whole tree of `root`.
  void WriteRootComponent(TComponent* root) { WriteDescendent(root, nullptr); }
  // As WriteRootComponent, writing only what differs from `ancestor`, a root of the class
  // `root` descends from; components of the same name in the ancestor are written as
  // inherited.
  void WriteDescendent(TComponent* root, TComponent* ancestor);
  // One component with its children (TComponent::WriteState calls WriteData).
  void WriteComponent(TComponent* component);
  void WriteData(TComponent* instance);
  // The published and defined properties of `instance` that differ from the ancestor.
  void WriteProperties(TPersistent* instance);

  void WriteSignature();
  void WritePrefix(TFilerFlags flags, Integer childPos);
  // The prefix, the class name and the component name. A class name of 240 bytes or more
  // would read as a prefix and raises EWriteError.
  void WriteHeader(TFilerFlags flags, Integer childPos, const String& className, const String& name);
  void WriteValue(TValueType value);
  void WriteListBegin() { WriteValue(vaList); }
  void WriteListEnd() { WriteValue(vaNull); }
  void WriteBoolean(bool value);
  void WriteChar(Char value);
  // The smallest of vaInt8, vaInt16, vaInt32 (vaInt64 beyond 32 bits).
  void WriteInteger(Int64 value);
  void WriteFloat(Extended value);
  void WriteSingle(Single value);
  void WriteCurrency(Currency value);
  void WriteDate(TDateTime value);
  void WriteString(const String& value);
  void WriteWideString(const String& value);
  // vaFalse, vaTrue, vaNil and vaNull for "False", "True", "nil" and "Null" (any case), else
  // vaIdent.
  void WriteIdent(const String& ident);
  void WriteStr(const String& value);
  void WriteVariant(const Variant& value);
  void WriteBinary(const void* data, Integer count);
  void WriteCollection(TCollection* collection);

  void Write(const void* buffer, Int64 count) { FStream->WriteBuffer(buffer, count); }

private:
  void WriteProperty(TPersistent* instance, const TPropInfo& prop);
  void WritePropName(const String& name);
  bool SameReference(TComponent* value, TComponent* ancestorValue) const;
  String ReferenceName(TComponent* value) const;

  TComponent* FRootAncestor = nullptr;
  String FPropPath;
};

// Whether two collections hold the same items (they stream to the same bytes).
bool CollectionsEqual(TCollection* a, TCollection* b);

// Finds a root component by name for references into other roots ("Module1.Connection1").
using TFindGlobalComponent = TComponent* (*)(const String& name);
void RegisterFindGlobalComponent(TFindGlobalComponent finder);
void UnregisterFindGlobalComponent(TFindGlobalComponent finder);
// Asks the registered finders, the latest first; nullptr when none knows the name.
TComponent* FindGlobalComponent(const String& name);

// Reads a whole form from a stream into `root` or a new root (TReader::ReadRootComponent) and
// writes one (TWriter::WriteRootComponent).
TComponent* ReadComponentFromStream(TStream* stream, TComponent* root);
void WriteComponentToStream(TStream* stream, TComponent* root);
