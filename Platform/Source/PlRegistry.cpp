// The settings store: its tree in memory, the file format and the locked, atomic write.
#include "PlRegistry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <string>
#include <string_view>

#include "PlStrUtils.h"

TRegistryWarningProc RegistryWarningProc = nullptr;

namespace {

// Names compare ignoring ASCII letter case, as CompareText does; the maps hash and compare
// folded characters, so that a lookup makes no folded copy.
Char FoldChar(Char c) { return c >= u'a' && c <= u'z' ? Char(c - 32) : c; }

// The hash takes four characters at a time with bit 5 of each cleared: names equal but for the
// case of ASCII letters differ in that bit only, so they hash alike.
struct TFoldHash {
  using is_transparent = void;
  std::size_t operator()(std::u16string_view name) const {
    constexpr std::uint64_t kCaseBits = 0xFFDFFFDFFFDFFFDFull, kMultiplier = 0x9E3779B97F4A7C15ull;
    std::uint64_t hash = name.size() * kMultiplier;
    std::size_t i = 0;
    for (; i + 4 <= name.size(); i += 4) {
      std::uint64_t word;
      std::memcpy(&word, name.data() + i, sizeof word);
      hash = (hash ^ (word & kCaseBits)) * kMultiplier;
      hash ^= hash >> 29;
    }
    if (i < name.size()) {
      std::uint64_t word = 0;
      for (unsigned shift = 0; i < name.size(); ++i, shift += 16) word |= std::uint64_t(name[i]) << shift;
      hash = (hash ^ (word & kCaseBits)) * kMultiplier;
      hash ^= hash >> 29;
    }
    return std::size_t(hash);
  }
};

// Names are short: compared here four characters at a time rather than by a call.
bool SameChars(const Char* a, const Char* b, std::size_t count) {
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, sizeof x);
    std::memcpy(&y, b + i, sizeof y);
    if (x != y) return false;
  }
  for (; i < count; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

struct TFoldEqual {
  using is_transparent = void;
  bool operator()(std::u16string_view a, std::u16string_view b) const {
    if (a.size() != b.size()) return false;
    // Names are mostly asked for in their stored case.
    if (SameChars(a.data(), b.data(), a.size())) return true;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (FoldChar(a[i]) != FoldChar(b[i])) return false;
    return true;
  }
};

bool FoldLess(std::u16string_view a, std::u16string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i)
    if (FoldChar(a[i]) != FoldChar(b[i])) return FoldChar(a[i]) < FoldChar(b[i]);
  return a.size() < b.size();
}

const char* const Signature = "Fenwa settings 1";

[[noreturn]] void RegistryError(const String& message) { throw ERegistryException(message); }

[[noreturn]] void InvalidType(std::u16string_view name) {
  RegistryError(u"Invalid data type for '" + String(name) + u"'");
}

String SystemError(const String& what, const String& fileName, int error) {
  return what + u" " + fileName + u": " + SysErrorMessage(error);
}

}  // namespace

struct TRegistry::TKey {
  struct TValue {
    TRegDataType Type = rdString;
    String Text;
    Integer Number = 0;
  };
  // Subkeys by name; values in the order written, found by a walk (a key holds a few).
  using TKeys = std::unordered_map<String, std::unique_ptr<TKey>, TFoldHash, TFoldEqual>;
  using TValues = std::vector<std::pair<String, TValue>>;
  String Name;  // as created
  TKeys Keys;
  TValues Values;

  // The entries in the order of their folded names, for a stable file.
  template <class M> static std::vector<const typename M::value_type*> Sorted(const M& map) {
    std::vector<const typename M::value_type*> entries;
    entries.reserve(map.size());
    for (const auto& entry : map) entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return FoldLess(a->first, b->first); });
    return entries;
  }

  // Calls `step` with the entries in the order Sorted gives; a key's few values need no list.
  template <class M, class F> static void EachSorted(const M& map, F step) {
    constexpr std::size_t kFew = 8;
    if (map.size() > kFew) {
      for (const auto* entry : Sorted(map)) step(*entry);
      return;
    }
    const typename M::value_type* entries[kFew];
    std::size_t count = 0;
    for (const auto& entry : map) {
      std::size_t at = count++;
      for (; at > 0 && FoldLess(entry.first, entries[at - 1]->first); --at) entries[at] = entries[at - 1];
      entries[at] = &entry;
    }
    for (std::size_t i = 0; i < count; ++i) step(*entries[i]);
  }

  // A table that finds subkeys with less work than Keys, made for the trees read from a file,
  // which are never changed once made: open addressing over a power of two of slots, each the
  // hash of a subkey's name and the subkey.
  struct TIndex {
    std::vector<std::pair<std::size_t, const TKey*>> Slots;
    std::size_t Mask = 0;
  };
  std::unique_ptr<const TIndex> Index;  // only in a tree that is no longer changed; not copied

  // Gives the subkeys of `key` and below an index where a key has many.
  static void MakeIndexes(TKey& key) {
    constexpr std::size_t kIndexedFrom = 16;
    for (auto& [name, child] : key.Keys) MakeIndexes(*child);
    if (key.Keys.size() < kIndexedFrom) return;
    auto index = std::make_unique<TIndex>();
    std::size_t slots = 1;
    while (slots < key.Keys.size() * 2) slots *= 2;
    index->Slots.resize(slots);
    index->Mask = slots - 1;
    for (const auto& [name, child] : key.Keys) {
      const std::size_t hash = TFoldHash()(name);
      std::size_t slot = hash & index->Mask;
      while (index->Slots[slot].second) slot = (slot + 1) & index->Mask;
      index->Slots[slot] = {hash, child.get()};
    }
    key.Index = std::move(index);
  }

  const TKey* FindChild(std::u16string_view name) const {
    if (Index) {
      const std::size_t hash = TFoldHash()(name);
      for (std::size_t slot = hash & Index->Mask;; slot = (slot + 1) & Index->Mask) {
        const auto& [slotHash, key] = Index->Slots[slot];
        if (!key) return nullptr;
        if (slotHash == hash && TFoldEqual()(key->Name, name)) return key;
      }
    }
    auto it = Keys.find(name);
    return it == Keys.end() ? nullptr : it->second.get();
  }

  // In a tree that may change, which has no index.
  TKey* FindChild(std::u16string_view name) {
    auto it = Keys.find(name);
    return it == Keys.end() ? nullptr : it->second.get();
  }

  TKey* Child(const String& name, bool create) {
    if (!create) return FindChild(name);
    auto [it, made] = Keys.try_emplace(name);
    if (made) {
      it->second = std::make_unique<TKey>();
      it->second->Name = name;
    }
    return it->second.get();
  }

  // The subkey of that name, made when missing; the name is taken.
  TKey* MakeChild(String&& name) {
    auto [it, made] = Keys.try_emplace(std::move(name));
    if (made) {
      it->second = std::make_unique<TKey>();
      it->second->Name = it->first;
    }
    return it->second.get();
  }

  TValues::iterator ValueAt(std::u16string_view name) {
    return std::find_if(Values.begin(), Values.end(), [&](const auto& entry) { return TFoldEqual()(entry.first, name); });
  }

  const TValue* FindValue(std::u16string_view name) const {
    for (const auto& [valueName, value] : Values)
      if (TFoldEqual()(valueName, name)) return &value;
    return nullptr;
  }

  TValue& SetValue(String name, TValue value) {
    auto it = ValueAt(name);
    if (it == Values.end()) {
      if (Values.empty()) Values.reserve(4);
      return Values.emplace_back(std::move(name), std::move(value)).second;
    }
    it->second = std::move(value);
    return it->second;
  }

  bool EraseValue(const String& name) {
    auto it = ValueAt(name);
    if (it == Values.end()) return false;
    Values.erase(it);
    return true;
  }

  std::unique_ptr<TKey> Copy(const String& name) const {
    auto copy = std::make_unique<TKey>();
    copy->Name = name;
    copy->Values = Values;
    copy->Keys.reserve(Keys.size());
    for (const auto& [childName, child] : Keys) copy->Keys.emplace(childName, child->Copy(child->Name));
    return copy;
  }
};

// One change of a TRegistry, replayed on the file's content when another writer replaced the
// file meanwhile. Paths are from the root: names joined by "\", none empty.
struct TRegistry::TChange {
  enum TKind : Byte { ckCreateKey, ckDeleteKey, ckMoveKey, ckCopyKey, ckWriteValue, ckDeleteValue } Kind;
  String Path;
  String Target;  // the destination of a move or copy
  String Name;
  TKey::TValue Value;
};

namespace {

using TKey = TRegistry::TKey;
using TChange = TRegistry::TChange;
using TPath = std::u16string_view;

// Calls `step` with each name of a path; stops early when it returns false.
template <class F> bool EachName(TPath path, F step) {
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find(u'\\', start);
    if (end == TPath::npos) end = path.size();
    if (end > start && !step(path.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

TPath ParentOf(TPath path) {
  const std::size_t slash = path.rfind(u'\\');
  return slash == TPath::npos ? TPath() : path.substr(0, slash);
}

TPath LastName(TPath path) {
  const std::size_t slash = path.rfind(u'\\');
  return slash == TPath::npos ? path : path.substr(slash + 1);
}

// The key of a path, from a tree of either constness.
template <class K> K* Find(K* root, TPath path) {
  K* key = root;
  EachName(path, [&](TPath name) {
    key = key->FindChild(name);
    return key != nullptr;
  });
  return key;
}

TKey* Make(TKey* root, TPath path) {
  TKey* key = root;
  EachName(path, [&](TPath name) {
    key = key->Child(String(name), true);
    return true;
  });
  return key;
}

// Takes a key out of its parent; empty when it is missing (or is the root).
std::unique_ptr<TKey> Detach(TKey* root, TPath path) {
  if (path.empty()) return {};
  TKey* parent = Find(root, ParentOf(path));
  if (!parent) return {};
  auto it = parent->Keys.find(LastName(path));
  if (it == parent->Keys.end()) return {};
  std::unique_ptr<TKey> key = std::move(it->second);
  parent->Keys.erase(it);
  return key;
}

bool IsInside(TPath path, TPath ancestor) {
  return path.size() >= ancestor.size() && TFoldEqual()(path.substr(0, ancestor.size()), ancestor) &&
         (path.size() == ancestor.size() || path[ancestor.size()] == u'\\');
}

// A move or copy to a place inside the source itself would never end; it is refused.
bool CanMoveKey(const TKey* root, TPath from, TPath to) {
  return !from.empty() && !to.empty() && !IsInside(to, from) && Find(root, from) && !Find(root, to);
}

bool MoveKeyIn(TKey* root, TPath from, TPath to, bool deleteOld) {
  if (!CanMoveKey(root, from, to)) return false;
  TKey* source = Find(root, from);
  TKey* parent = Make(root, ParentOf(to));
  const String name(LastName(to));
  if (deleteOld) {
    std::unique_ptr<TKey> moved = Detach(root, from);
    moved->Name = name;
    parent->Keys.emplace(name, std::move(moved));
  } else {
    parent->Keys.emplace(name, source->Copy(name));
  }
  return true;
}

void Apply(TKey* root, const TChange& change) {
  switch (change.Kind) {
    case TChange::ckCreateKey: Make(root, change.Path); break;
    case TChange::ckDeleteKey: Detach(root, change.Path); break;
    case TChange::ckMoveKey: MoveKeyIn(root, change.Path, change.Target, true); break;
    case TChange::ckCopyKey: MoveKeyIn(root, change.Path, change.Target, false); break;
    case TChange::ckWriteValue: Make(root, change.Path)->SetValue(change.Name, change.Value); break;
    case TChange::ckDeleteValue:
      if (TKey* key = Find(root, change.Path)) key->EraseValue(change.Name);
      break;
  }
}

// ---- File format ----

void Escape(std::string& out, const String& text) {
  // Plain ASCII text, the common case, goes straight in, without a UTF-8 copy.
  if (std::all_of(text.begin(), text.end(), [](Char c) { return c >= 0x20 && c < 0x7F && c != u'\\' && c != u'='; })) {
    const std::size_t at = out.size();
    out.resize(at + text.size());
    std::transform(text.begin(), text.end(), out.begin() + std::ptrdiff_t(at), [](Char c) { return char(c); });
    return;
  }
  for (const char c : text.ToUtf8()) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') out += "\\\\";
    else if (c == '=') out += "\\e";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (byte < 0x20 || byte == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    } else {
      out += c;
    }
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Unescape(std::string_view text, String& result) {
  if (text.find('\\') == std::string_view::npos) {
    result = Utf8ToString(text);
    return true;
  }
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      bytes += text[i];
      continue;
    }
    if (++i == text.size()) return false;
    switch (text[i]) {
      case '\\': bytes += '\\'; break;
      case 'e': bytes += '='; break;
      case 'n': bytes += '\n'; break;
      case 'r': bytes += '\r'; break;
      case 'x': {
        if (i + 2 >= text.size()) return false;
        const int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
        if (high < 0 || low < 0) return false;
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
        break;
      }
      default: return false;
    }
  }
  result = String(std::string_view(bytes));
  return true;
}

void WriteKey(std::string& out, const TKey& key, int depth, std::size_t& count) {
  out += "k ";
  out += std::to_string(depth);
  out += ' ';
  Escape(out, key.Name);
  out += '\n';
  ++count;
  TKey::EachSorted(key.Values, [&](const auto& entry) {
    const TKey::TValue& value = entry.second;
    out += value.Type == rdInteger ? "i " : "s ";
    Escape(out, entry.first);
    out += '=';
    if (value.Type == rdInteger) out += std::to_string(value.Number);
    else Escape(out, value.Text);
    out += '\n';
    ++count;
  });
  TKey::EachSorted(key.Keys, [&](const auto& entry) { WriteKey(out, *entry.second, depth + 1, count); });
}

std::string Serialize(const TKey& root, std::size_t sizeHint) {
  std::string out;
  out.reserve(sizeHint + sizeHint / 8 + 256);
  out = Signature;
  out += '\n';
  std::size_t count = 0;
  for (const auto* entry : TKey::Sorted(root.Keys)) WriteKey(out, *entry->second, 1, count);
  out += "end ";
  out += std::to_string(count);
  out += '\n';
  return out;
}

bool ParseNumber(std::string_view text, long long low, long long high, long long& result) {
  if (text.empty() || text.size() > 20) return false;
  std::size_t i = 0;
  const bool negative = text[0] == '-';
  if (negative && ++i == text.size()) return false;
  long long value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
    if (value > high + 1) return false;
  }
  result = negative ? -value : value;
  return result >= low && result <= high;
}

// Reads the store's text into `root`; false with the line and reason when it does not read whole.
bool Parse(std::string_view text, TKey& root, std::size_t& badLine, std::string& reason) {
  std::vector<TKey*> stack{&root};  // stack[d] is the last key of depth d
  std::size_t lineNo = 0, count = 0;
  bool ended = false;
  auto fail = [&](const char* why) {
    badLine = lineNo;
    reason = why;
    return false;
  };
  while (!text.empty()) {
    ++lineNo;
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return fail("the line is not complete");
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (lineNo == 1) {
      if (line != Signature) return fail("the file does not start with the store's signature");
      continue;
    }
    if (ended) return fail("text follows the end line");
    if (line.substr(0, 4) == "end ") {
      long long expected = 0;
      if (!ParseNumber(line.substr(4), 0, 1LL << 40, expected)) return fail("the end line is not understood");
      if (std::size_t(expected) != count) return fail("entries are missing");
      ended = true;
      continue;
    }
    if (line.size() < 2 || line[1] != ' ') return fail("the entry is not understood");
    const std::string_view rest = line.substr(2);
    switch (line[0]) {
      case 'k': {
        const std::size_t blank = rest.find(' ');
        long long depth = 0;
        if (blank == std::string_view::npos || !ParseNumber(rest.substr(0, blank), 1, 1000, depth) ||
            std::size_t(depth) > stack.size())
          return fail("the key's depth is not understood");
        String name;
        if (!Unescape(rest.substr(blank + 1), name) || name.empty() || name.find(u'\\') != String::npos)
          return fail("the key's name is not understood");
        stack.resize(std::size_t(depth));
        stack.push_back(stack.back()->MakeChild(std::move(name)));
        ++count;
        break;
      }
      case 's':
      case 'i': {
        if (stack.size() < 2) return fail("a value comes before its key");
        const std::size_t equals = rest.find('=');
        String name;
        if (equals == std::string_view::npos || !Unescape(rest.substr(0, equals), name))
          return fail("the value's name is not understood");
        TKey::TValue value;
        if (line[0] == 'i') {
          long long number = 0;
          if (!ParseNumber(rest.substr(equals + 1), -2147483648LL, 2147483647LL, number))
            return fail("the integer is not understood");
          value.Type = rdInteger;
          value.Number = Integer(number);
        } else if (!Unescape(rest.substr(equals + 1), value.Text)) {
          return fail("the text is not understood");
        }
        stack.back()->SetValue(std::move(name), std::move(value));
        ++count;
        break;
      }
      default: return fail("the entry is not understood");
    }
  }
  if (!ended) {
    ++lineNo;
    return fail("the end line is missing");
  }
  return true;
}

// A file descriptor closed when it goes out of scope.
class TFileHandle {
public:
  explicit TFileHandle(int fd) : FFd(fd) {}
  ~TFileHandle() {
    if (FFd >= 0) ::close(FFd);
  }
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;
  int Get() const { return FFd; }
  int Release() {
    const int fd = FFd;
    FFd = -1;
    return fd;
  }

private:
  int FFd;
};

enum class TReadResult : Byte { rrFailed, rrSame, rrRead };

// Reads an open file from its start to its end; the size it has now is the first guess. With
// `known`, the file is compared with that text as it comes: rrSame when they are equal byte for
// byte (`content` then stays empty), else rrRead with the file's text in `content`.
TReadResult ReadWholeFile(int fd, std::size_t sizeHint, const std::string* known, std::string& content, int& error) {
  std::size_t same = 0;  // while nothing differed: the bytes read, all equal to `known`'s
  bool differs = known == nullptr;
  if (differs) content.reserve(sizeHint);
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return TReadResult::rrFailed;
    }
    if (got == 0) {
      if (!differs && same == known->size()) return TReadResult::rrSame;
      if (!differs) content.assign(*known, 0, same);
      return TReadResult::rrRead;
    }
    const std::size_t count = std::size_t(got);
    if (!differs) {
      if (same + count <= known->size() && std::memcmp(known->data() + same, buffer, count) == 0) {
        same += count;
        continue;
      }
      differs = true;
      content.reserve(sizeHint);
      content.assign(*known, 0, same);
    }
    content.append(buffer, count);
  }
}

void MakeFolders(const std::string& fileName) {
  for (std::size_t slash = fileName.find('/', 1); slash != std::string::npos; slash = fileName.find('/', slash + 1)) {
    const std::string folder = fileName.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
      RegistryError(SystemError(u"Cannot create the folder", String(folder), errno));
  }
}

void WriteAll(int fd, const std::string& text, const String& fileName) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      RegistryError(SystemError(u"Cannot write the settings file", fileName, errno));
    }
    done += std::size_t(put);
  }
}

String FolderOf(const String& fileName) {
  const std::size_t slash = fileName.rfind(u'/');
  return slash == String::npos || slash == 0 ? String(u"/") : String(fileName.substr(0, slash));
}

TRegistry::TFileStamp StampOfInfo(const struct stat& info) {
  TRegistry::TFileStamp stamp;
  stamp.Exists = true;
  stamp.Device = info.st_dev;
  stamp.Inode = info.st_ino;
  stamp.Size = static_cast<unsigned long long>(info.st_size);
  stamp.Seconds = info.st_mtim.tv_sec;
  stamp.Nanoseconds = info.st_mtim.tv_nsec;
  stamp.ChangeSeconds = info.st_ctim.tv_sec;
  stamp.ChangeNanoseconds = info.st_ctim.tv_nsec;
  return stamp;
}

TRegistry::TFileStamp StampOfPath(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? StampOfInfo(info) : TRegistry::TFileStamp();
}

}  // namespace

// A store file read whole and parsed, shared by the objects that read that same text.
struct TRegistry::TSnapshot {
  std::string Text;
  TKey Root;
};

namespace {

// The last store files read, most recent first, by path. Objects on any thread look here; the
// trees are never changed once they are in, so sharing them needs no more than the list's lock.
class TSnapshotCache {
public:
  static TSnapshotCache& Instance() {
    static TSnapshotCache* const cache = new TSnapshotCache;  // never destroyed: used until exit
    return *cache;
  }

  // What the file at `path` held when it was last read whole, if it is kept.
  std::shared_ptr<const TRegistry::TSnapshot> Find(const std::string& path) {
    std::lock_guard<std::mutex> guard(FLock);
    auto it = Entry(path);
    return it == FEntries.end() ? nullptr : it->second;
  }

  void Keep(const std::string& path, std::shared_ptr<const TRegistry::TSnapshot> snapshot) {
    std::lock_guard<std::mutex> guard(FLock);
    auto it = Entry(path);
    if (it != FEntries.end()) FEntries.erase(it);
    FEntries.emplace(FEntries.begin(), path, std::move(snapshot));
    if (FEntries.size() > kFiles) FEntries.pop_back();
  }

private:
  // A process uses one store as a rule; a few more (tests, tools) keep their turn.
  static constexpr std::size_t kFiles = 4;
  using TEntries = std::vector<std::pair<std::string, std::shared_ptr<const TRegistry::TSnapshot>>>;
  TEntries::iterator Entry(const std::string& path) {
    return std::find_if(FEntries.begin(), FEntries.end(), [&](const auto& entry) { return entry.first == path; });
  }
  std::mutex FLock;
  TEntries FEntries;
};

}  // namespace

String RegistryFileName() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  String folder;
  if (config && config[0] == '/') {
    folder = String(config);
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') RegistryError(u"Cannot find the settings folder: neither XDG_CONFIG_HOME nor HOME is set");
    folder = String(home) + u"/.config";
  }
  return folder + u"/Tarvel/Registry.conf";
}

TRegistry::TRegistry() : TRegistry(RegistryFileName()) {}

TRegistry::TRegistry(const String& fileName) : FFileName(fileName) { Load(); }

TRegistry::~TRegistry() {
  try {
    Flush();
  } catch (...) {
    HandleException(this, std::current_exception());
  }
}

void TRegistry::Load() {
  FCurrentValid = false;
  FOwn.reset();
  FShared.reset();
  FStamp = {};
  FLoadMessage.clear();
  FDamaged = false;
  const std::string path = FFileName.ToUtf8();
  TFileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.Get() < 0) {
    const int error = errno;
    FOwn = std::make_unique<TKey>();
    if (error == ENOENT) return;
    RegistryError(SystemError(u"Cannot read the settings file", FFileName, error));
  }
  // The file is compared with the text it held when last read: the same text, byte for byte,
  // shares that tree rather than being parsed again.
  std::shared_ptr<const TSnapshot> kept = TSnapshotCache::Instance().Find(path);
  struct stat info {};
  std::string content;
  int error = 0;
  TReadResult result = TReadResult::rrFailed;
  // Read, then stamped: a change in place while it was read shows in the stamp.
  if (::fstat(file.Get(), &info) != 0 ||
      (result = ReadWholeFile(file.Get(), std::size_t(info.st_size), kept ? &kept->Text : nullptr, content, error)) ==
          TReadResult::rrFailed ||
      ::fstat(file.Get(), &info) != 0) {
    FOwn = std::make_unique<TKey>();
    RegistryError(SystemError(u"Cannot read the settings file", FFileName, error != 0 ? error : errno));
  }
  FStamp = StampOfInfo(info);
  if (result == TReadResult::rrSame) {
    FShared = std::move(kept);
    return;
  }
  kept.reset();
  std::size_t line = 0;
  std::string reason;
  auto parsed = std::make_shared<TSnapshot>();
  if (Parse(content, parsed->Root, line, reason)) {
    TKey::MakeIndexes(parsed->Root);
    parsed->Text = std::move(content);
    FShared = parsed;
    TSnapshotCache::Instance().Keep(path, std::move(parsed));
    return;
  }
  FOwn = std::make_unique<TKey>();
  FDamaged = true;
  FLoadMessage = u"The settings file " + FFileName + u" is damaged at line " + String(std::to_string(line)) + u" (" +
                 String(reason) + u"); it reads as empty, and the next change keeps it as " + FFileName +
                 u".damaged";
  if (RegistryWarningProc) RegistryWarningProc(FLoadMessage);
  else std::fprintf(stderr, "%s\n", FLoadMessage.ToUtf8().c_str());
}

void TRegistry::Flush() {
  if (FChanges.empty()) return;
  const std::string path = FFileName.ToUtf8();
  MakeFolders(path);
  const std::string lockPath = path + ".lock";
  TFileHandle lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lock.Get() < 0) RegistryError(SystemError(u"Cannot open the lock file", String(lockPath), errno));
  while (::flock(lock.Get(), LOCK_EX) != 0)
    if (errno != EINTR) RegistryError(SystemError(u"Cannot lock", String(lockPath), errno));

  // Another writer replaced the file since it was read: its content with our changes on top.
  if (!(StampOfPath(path) == FStamp)) {
    std::vector<TChange> changes = std::move(FChanges);
    FChanges.clear();
    Load();
    TKey* root = OwnRoot();
    for (const TChange& change : changes) Apply(root, change);
    FChanges = std::move(changes);
  }
  if (FDamaged) {
    const std::string kept = path + ".damaged";
    if (::rename(path.c_str(), kept.c_str()) != 0 && errno != ENOENT)
      RegistryError(SystemError(u"Cannot keep the damaged settings file as", String(kept), errno));
  }
  const std::string text = Serialize(*Root(), std::size_t(FStamp.Size));
  const std::string temporary = path + ".tmp" + std::to_string(::getpid());
  {
    TFileHandle file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (file.Get() < 0) RegistryError(SystemError(u"Cannot create", String(temporary), errno));
    try {
      WriteAll(file.Get(), text, String(temporary));
      if (::fsync(file.Get()) != 0) RegistryError(SystemError(u"Cannot flush", String(temporary), errno));
      if (::close(file.Release()) != 0) RegistryError(SystemError(u"Cannot close", String(temporary), errno));
      if (::rename(temporary.c_str(), path.c_str()) != 0)
        RegistryError(SystemError(u"Cannot replace the settings file", FFileName, errno));
    } catch (...) {
      ::unlink(temporary.c_str());
      throw;
    }
  }
  // The rename lasts once the folder's entry is on disk too.
  TFileHandle folder(::open(FolderOf(FFileName).ToUtf8().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Get() >= 0) ::fsync(folder.Get());
  FChanges.clear();
  FDamaged = false;
  FLoadMessage.clear();
  FStamp = StampOfPath(path);
}

String TRegistry::PathOf(const String& key) const {
  String path;
  if (key.empty() || key[0] != u'\\') path = FCurrentPath;
  EachName(key, [&](TPath name) {
    if (!path.empty()) path += u'\\';
    path += name;
    return true;
  });
  return path;
}

const TRegistry::TKey* TRegistry::Root() const { return FOwn ? FOwn.get() : &FShared->Root; }

TRegistry::TKey* TRegistry::OwnRoot() {
  if (!FOwn) {
    FOwn = FShared->Root.Copy(String());
    FShared.reset();
    FCurrentValid = false;
  }
  return FOwn.get();
}

const TRegistry::TKey* TRegistry::CurrentKey() {
  if (!FCurrentValid) {
    FCurrentKey = Find(Root(), FCurrentPath);
    FCurrentParent = nullptr;
    FCurrentValid = true;
  }
  return FCurrentKey;
}

const TRegistry::TKey* TRegistry::CheckWritable(const String& name) {
  const TKey* key = CurrentKey();
  if (!key || FReadOnly || !FKeyOpen || FCurrentPath.empty()) RegistryError(u"Failed to set data for '" + name + u"'");
  return key;
}

TRegistry::TKey* TRegistry::WritableKey(const String& name) {
  CheckWritable(name);
  // The key lies in this object's own tree once OwnRoot made it, which CurrentKey then finds.
  OwnRoot();
  return const_cast<TKey*>(CurrentKey());
}

void TRegistry::Record(TChange change) { FChanges.push_back(std::move(change)); }

String TRegistry::GetCurrentPath() const { return FKeyOpen ? u"\\" + FCurrentPath : String(); }

bool TRegistry::OpenKey(const String& key, bool canCreate) {
  // A relative path continues the open key's, whose names are in their stored case already.
  const bool relative = key.empty() || key[0] != u'\\';
  // One walk: the stored names in their stored case, into a buffer kept for its space.
  String& path = FPathBuffer;
  path.clear();
  // A sibling of the open key (the next entry of a list of keys) is found in the open key's
  // parent, without walking the path from the root again.
  if (!relative && FCurrentValid && FCurrentParent) {
    const TPath wanted = TPath(key).substr(1);
    const std::size_t slash = wanted.rfind(u'\\');
    const TPath parent = wanted.substr(0, slash == TPath::npos ? 0 : slash);
    const TPath name = slash == TPath::npos ? TPath() : wanted.substr(slash + 1);
    const TPath openParent = TPath(FCurrentPath).substr(0, FCurrentParentLength);
    if (!name.empty() && !parent.empty() && TFoldEqual()(parent, openParent)) {
      const TKey* sibling = FCurrentParent->FindChild(name);
      bool made = false;
      if (!sibling && canCreate && FOwn) {
        // A new sibling, the next entry of a list being written: the parent lies in this
        // object's own tree, as every key does once it has one.
        sibling = const_cast<TKey*>(FCurrentParent)->Child(String(name), true);
        made = true;
      }
      if (sibling) {
        // The open key's path keeps its parent's part and takes the sibling's name.
        FCurrentPath.resize(FCurrentParentLength + 1);
        FCurrentPath += sibling->Name;
        if (made) Record({TChange::ckCreateKey, FCurrentPath, {}, {}, {}});
        FCurrentKey = sibling;
        FKeyOpen = true;
        FReadOnly = false;
        return true;
      }
    }
  }
  const TKey* found = Root();
  const TKey* parent = nullptr;
  std::size_t parentLength = 0;
  auto step = [&](TPath name) {
    const TKey* child = found->FindChild(name);
    if (!child) return false;
    parent = found;
    parentLength = path.size();
    found = child;
    if (!path.empty()) path += u'\\';
    path += found->Name;
    return true;
  };
  const bool whole = (!relative || EachName(FCurrentPath, step)) && EachName(key, step);
  const TKey* walk = found;
  if (!whole) {
    if (!canCreate) return false;
    // The same walk in this object's own tree, making the missing keys by their names as given.
    path.clear();
    TKey* at = OwnRoot();
    auto make = [&](TPath name) {
      TKey* next = at->FindChild(name);
      parent = at;
      parentLength = path.size();
      at = next ? next : at->Child(String(name), true);
      if (!path.empty()) path += u'\\';
      path += at->Name;
      return true;
    };
    if (relative) EachName(FCurrentPath, make);
    EachName(key, make);
    Record({TChange::ckCreateKey, path, {}, {}, {}});
    walk = at;
  }
  std::swap(FCurrentPath, FPathBuffer);
  FCurrentKey = walk;
  FCurrentParent = walk == Root() ? nullptr : parent;
  FCurrentParentLength = parentLength;
  FCurrentValid = true;
  FKeyOpen = true;
  FReadOnly = false;
  return true;
}

bool TRegistry::OpenKeyReadOnly(const String& key) {
  String path = PathOf(key);
  const TKey* found = Find(Root(), path);
  if (!found) return false;
  FCurrentPath = std::move(path);
  FCurrentKey = found;
  FCurrentParent = nullptr;
  FCurrentValid = true;
  FKeyOpen = true;
  FReadOnly = true;
  return true;
}

void TRegistry::CloseKey() {
  FCurrentPath.clear();
  FCurrentValid = false;
  FKeyOpen = false;
  FReadOnly = false;
  Flush();
}

bool TRegistry::KeyExists(const String& key) { return Find(Root(), PathOf(key)) != nullptr; }

bool TRegistry::DeleteKey(const String& key) {
  String path = PathOf(key);
  if (path.empty() || !Find(Root(), path) || !Detach(OwnRoot(), path)) return false;
  FCurrentValid = false;
  Record({TChange::ckDeleteKey, std::move(path), {}, {}, {}});
  return true;
}

void TRegistry::MoveKey(const String& oldName, const String& newName, bool deleteOld) {
  String from = PathOf(oldName), to = PathOf(newName);
  if (!CanMoveKey(Root(), from, to) || !MoveKeyIn(OwnRoot(), from, to, deleteOld)) return;
  FCurrentValid = false;
  Record({deleteOld ? TChange::ckMoveKey : TChange::ckCopyKey, std::move(from), std::move(to), {}, {}});
}

bool TRegistry::HasSubKeys() {
  const TKey* key = CurrentKey();
  return key && !key->Keys.empty();
}

void TRegistry::GetKeyNames(TStrings* list) {
  list->Clear();
  if (const TKey* key = CurrentKey())
    for (const auto* entry : TKey::Sorted(key->Keys)) list->Add(entry->second->Name);
}

bool TRegistry::ValueExists(std::u16string_view name) {
  const TKey* key = CurrentKey();
  return key && key->FindValue(name);
}

bool TRegistry::DeleteValue(const String& name) {
  if (!CheckWritable(name)->FindValue(name)) return false;
  WritableKey(name)->EraseValue(name);
  Record({TChange::ckDeleteValue, FCurrentPath, {}, name, {}});
  return true;
}

void TRegistry::GetValueNames(TStrings* list) {
  list->Clear();
  if (const TKey* key = CurrentKey())
    for (const auto* entry : TKey::Sorted(key->Values)) list->Add(entry->first);
}

TRegDataType TRegistry::GetDataType(std::u16string_view name) {
  const TKey* key = CurrentKey();
  const TKey::TValue* value = key ? key->FindValue(name) : nullptr;
  return value ? value->Type : rdUnknown;
}

String TRegistry::ReadString(std::u16string_view name) {
  const TKey* key = CurrentKey();
  const TKey::TValue* value = key ? key->FindValue(name) : nullptr;
  if (!value) return String();
  if (value->Type != rdString && value->Type != rdExpandString) InvalidType(name);
  return value->Text;
}

Integer TRegistry::ReadInteger(std::u16string_view name) {
  const TKey* key = CurrentKey();
  const TKey::TValue* value = key ? key->FindValue(name) : nullptr;
  if (!value || value->Type != rdInteger) InvalidType(name);
  return value->Number;
}

void TRegistry::WriteString(const String& name, const String& value) {
  const TKey::TValue& slot = WritableKey(name)->SetValue(name, {rdString, value, 0});
  Record({TChange::ckWriteValue, FCurrentPath, {}, name, slot});
}

void TRegistry::WriteInteger(const String& name, Integer value) {
  const TKey::TValue& slot = WritableKey(name)->SetValue(name, {rdInteger, String(), value});
  Record({TChange::ckWriteValue, FCurrentPath, {}, name, slot});
}
