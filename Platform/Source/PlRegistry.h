// The current user's settings store, with the model of the framework's registry: keys named by
// paths of "\"-separated names (ASCII letter case ignored, the case of creation kept), each
// holding named string and integer values and subkeys. TRegistry opens a key, reads and writes
// its values, deletes values and keys and moves a key with its values and subkeys.
//
// The store is one file (RegistryFileName: $XDG_CONFIG_HOME/Tarvel/Registry.conf, else
// ~/.config/Tarvel/Registry.conf), created readable and writable by its owner only (mode 0600,
// its folder 0700). Its layout, UTF-8 text, one entry a line:
//   "Fenwa settings 1"                 the signature
//   "k <depth> <name>"                 a key below the last key of depth - 1 (depth 1: top level)
//   "s <name>=<text>"                  a string value of the last key
//   "i <name>=<decimal>"               a 32-bit integer value of the last key
//   "end <count>"                      the number of entries above, written last
// Names and texts escape "\" as "\\", "=" as "\e" and control characters as "\n", "\r" or
// "\xHH". A file that does not read whole (a damaged line, a wrong count, no end line) reads as
// an empty store; RegistryWarningProc gets a message naming the file and the line, and the next
// write keeps the damaged file as "<file>.damaged" before it writes a new one.
//
// Writing: a TRegistry keeps its changes in memory (its reads see them at once) and writes them
// when its key is closed and when it is freed. A write takes an exclusive lock on "<file>.lock"
// (flock), reads the file again when another process or object replaced it meanwhile and
// replays the changes on what it read, writes a temporary file beside the store, flushes it and
// renames it over the store, so that a crash leaves the old file or the new one, never half of
// one, and two writers at the same moment both keep their changes (the later one wins a value
// both wrote). A TRegistry reads the store when it is made (and when it writes): what other
// writers store later is seen by a TRegistry made later, so each routine makes its own.
//
// Reading: the process keeps the last few store files it read whole, with their text and parsed
// tree. A TRegistry reads its file when it is made; when the text is byte for byte the one read
// before, it shares that tree instead of parsing the text again, and takes a copy of its own at
// its first change. A missing or damaged file is never kept.
//
// Departures from the framework on purpose: there is one hive (the current user's); values are
// strings and 32-bit integers (a Boolean is an integer 0 or 1); changes reach other processes
// when the key is closed or the object freed, not at each write.
//
// Threads: a TRegistry object belongs to one thread; objects on different threads and in
// different processes share the store through the lock.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "PlExceptions.h"
#include "PlStringList.h"

PL_EXCEPTION(ERegistryException, Exception)

enum TRegDataType : Byte { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

// The store of the current user: $XDG_CONFIG_HOME (when set and absolute) or $HOME/.config,
// then "Tarvel/Registry.conf".
String RegistryFileName();

// Told once for each damaged file a TRegistry reads; writes the message to the standard error
// when unset.
using TRegistryWarningProc = void (*)(const String& message);
extern TRegistryWarningProc RegistryWarningProc;

class TRegistry : public TObject {
  PL_CLASS(TRegistry, TObject)
public:
  // The current user's store; the second form a store file of the caller's choice.
  TRegistry();
  explicit TRegistry(const String& fileName);
  // Writes the pending changes; a failure goes to HandleException.
  ~TRegistry() override;

  const String& GetFileName() const { return FFileName; }
  // The path of the open key from the root ("\SOFTWARE\Tarvel"), "" when none is open.
  String GetCurrentPath() const;
  // The message of a damaged file read, empty when the file read whole (or was missing).
  const String& GetLoadMessage() const { return FLoadMessage; }

  // A path starting with "\" names a key from the root, any other one from the open key.
  // False when the key is missing and may not be created; the open key then stays.
  bool OpenKey(const String& key, bool canCreate);
  // Opens an existing key for reading only: writes to it raise.
  bool OpenKeyReadOnly(const String& key);
  // Writes the pending changes (raises ERegistryException when the store cannot be written) and
  // goes back to the root.
  void CloseKey();
  bool KeyExists(const String& key);
  // Deletes a key with its values and subkeys; false when it is missing.
  bool DeleteKey(const String& key);
  // Copies a key with its values and subkeys to a new name (both relative to the open key, or
  // from the root), then deletes it unless `deleteOld` is false. Does nothing when the source is
  // missing or the destination exists.
  void MoveKey(const String& oldName, const String& newName, bool deleteOld = true);
  bool HasSubKeys();
  void GetKeyNames(TStrings* list);

  // The readers take the name as a view: a name written out in the call costs no copy.
  bool ValueExists(std::u16string_view name);
  bool DeleteValue(const String& name);
  void GetValueNames(TStrings* list);
  // rdUnknown for a missing value.
  TRegDataType GetDataType(std::u16string_view name);
  // A missing string reads as ""; a value of another type raises "Invalid data type for '...'".
  String ReadString(std::u16string_view name);
  // A missing value, or one of another type, raises "Invalid data type for '...'".
  Integer ReadInteger(std::u16string_view name);
  bool ReadBool(std::u16string_view name) { return ReadInteger(name) != 0; }
  void WriteString(const String& name, const String& value);
  void WriteInteger(const String& name, Integer value);
  void WriteBool(const String& name, bool value) { WriteInteger(name, value ? 1 : 0); }

  struct TKey;
  struct TChange;
  struct TSnapshot;

private:
  void Load();
  void Flush();
  // A key's path from the root, its names joined by "\\".
  String PathOf(const String& key) const;
  // The tree reads go to: this object's own, or the shared one of the file it read.
  const TKey* Root() const;
  // This object's own tree, copied from the shared one at the first change.
  TKey* OwnRoot();
  const TKey* CurrentKey();
  // The open key of this object's own tree; raises when the open key may not be written.
  TKey* WritableKey(const String& name);
  // Raises as WritableKey does, without taking a copy of a shared tree.
  const TKey* CheckWritable(const String& name);
  void Record(TChange change);

  String FFileName;
  // This object's own tree (made at its first change, or empty for a missing or damaged file),
  // else the tree of the file's text as read, shared.
  std::unique_ptr<TKey> FOwn;
  std::shared_ptr<const TSnapshot> FShared;
  String FCurrentPath;  // as PathOf gives it
  String FPathBuffer;   // the next path OpenKey builds, kept for its space
  // The key of FCurrentPath, found again after anything that may move or free it.
  const TKey* FCurrentKey = nullptr;
  // The parent of FCurrentKey when OpenKey walked to it, else nullptr; valid with FCurrentKey.
  const TKey* FCurrentParent = nullptr;
  std::size_t FCurrentParentLength = 0;  // of its path, the start of FCurrentPath
  bool FCurrentValid = false;
  bool FKeyOpen = false;
  bool FReadOnly = false;
  std::vector<TChange> FChanges;
  String FLoadMessage;
  bool FDamaged = false;

public:
  // What the file was when read: device, inode, size, modification and change times.
  struct TFileStamp {
    unsigned long long Device = 0, Inode = 0, Size = 0;
    long long Seconds = 0, Nanoseconds = 0, ChangeSeconds = 0, ChangeNanoseconds = 0;
    bool Exists = false;
    bool operator==(const TFileStamp&) const = default;
  };

private:
  TFileStamp FStamp;
};
