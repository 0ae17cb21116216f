// The settings store: the registry's model of keys and values, its file (modes, escapes, damaged
// files) and writers in two processes.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "PlRegistry.h"
#include "RegistryFolder.h"

namespace {

// Binary mode keeps the bytes as they are, which the comparison with a damaged file needs. A file
// that cannot be opened gives an empty string, the same as an empty file.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Rewrites an existing file in place, so it stays the same inode. The temporary stream is closed,
// and so flushed, at the end of the statement, before the caller makes its next object.
void WriteFileText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Each test runs on a fixture object of its own, and so on its own TRegistryFolder. The TRegistry
// objects of one test meet only through the path File() gives.
class RegistryTest : public ::testing::Test {
protected:
  TRegistryFolder Folder;
  String File() const { return Folder.File(); }
};

TEST_F(RegistryTest, MissingStoreReadsEmpty) {
  TRegistry reg(File());
  EXPECT_FALSE(reg.OpenKey(u"\\SOFTWARE\\Tarvel", false));
  EXPECT_FALSE(reg.KeyExists(u"\\SOFTWARE"));
  EXPECT_FALSE(reg.OpenKeyReadOnly(u"\\SOFTWARE"));
  // With no key open a missing string reads as empty, while a missing integer raises.
  EXPECT_EQ(reg.ReadString(u"Server"), u"");
  EXPECT_THROW(reg.ReadInteger(u"Protocol"), ERegistryException);
  // A missing file is not a damaged one: it leaves no load message.
  EXPECT_TRUE(reg.GetLoadMessage().empty());
  reg.CloseKey();
  EXPECT_FALSE(std::filesystem::exists(File().ToUtf8())) << "nothing changed, nothing written";
}

TEST_F(RegistryTest, ValuesLiveAcrossObjectsInTheirStoredCase) {
  {
    // CloseKey is not called here, so the values must have reached the file by the time the object
    // is destroyed; the next object starts from that file.
    TRegistry reg(File());
    ASSERT_TRUE(reg.OpenKey(u"\\SOFTWARE\\Tarvel\\FENWA", true));
    EXPECT_EQ(reg.GetCurrentPath(), u"\\SOFTWARE\\Tarvel\\FENWA");
    reg.WriteString(u"Database", u"/data/x.fdb");
    reg.WriteInteger(u"Port", -7);
    reg.WriteBool(u"Trusted", true);
    ASSERT_TRUE(reg.OpenKey(u"Connect\\Server 1", true));  // relative to the open key
    reg.WriteString(u"Server", u"alpha");
    EXPECT_EQ(reg.ReadString(u"server"), u"alpha") << "a reader sees its own writes at once";
  }
  TRegistry reg(File());
  ASSERT_TRUE(reg.OpenKeyReadOnly(u"\\software\\TARVEL\\fenwa"));
  // The path comes back as the caller spelled it, while GetKeyNames below gives the spelling the
  // key was created with.
  EXPECT_EQ(reg.GetCurrentPath(), u"\\software\\TARVEL\\fenwa");
  EXPECT_EQ(reg.ReadString(u"DATABASE"), u"/data/x.fdb");
  EXPECT_EQ(reg.ReadInteger(u"port"), -7);
  EXPECT_TRUE(reg.ReadBool(u"Trusted"));
  EXPECT_EQ(reg.GetDataType(u"Port"), rdInteger);
  EXPECT_EQ(reg.GetDataType(u"Database"), rdString);
  EXPECT_EQ(reg.GetDataType(u"None"), rdUnknown);
  EXPECT_THROW(reg.ReadInteger(u"Database"), ERegistryException);
  // Reads do not convert: the integer -7 is not handed out as text but raises.
  EXPECT_THROW(reg.ReadString(u"Port"), ERegistryException);
  EXPECT_THROW(reg.WriteString(u"Database", u"y"), ERegistryException) << "read-only";
  ASSERT_TRUE(reg.OpenKey(u"\\SOFTWARE\\TARVEL", false));
  TStringList names;
  reg.GetKeyNames(&names);
  ASSERT_EQ(names.GetCount(), 1);
  EXPECT_EQ(names[0], u"FENWA") << "the case of creation";

  struct stat info {};
  ASSERT_EQ(::stat(File().ToUtf8().c_str(), &info), 0);
  // The mask drops the file type bits: a regular file with mode 0100600 leaves 0600, access for
  // the owner alone. The folder has to be as closed, with 0700.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(std::filesystem::path(File().ToUtf8()).parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(RegistryTest, TextsOfAnyCharacterComeBackWhole) {
  // The samples hold characters the file format itself uses: the equals sign between name and
  // value, the backslash of an escape and the line end that closes an entry. The last one is plain
  // text that must not be decoded as an escape.
  const String texts[] = {u"", u"a=b", u"back\\slash\\", u"two\nlines\r\n", u"tab\there\x01\x7F",
                          u"Ĝeorg — 数据库 😀", u"\\e\\x41 looks like an escape"};
  {
    TRegistry reg(File());
    ASSERT_TRUE(reg.OpenKey(u"\\K=ey ü", true));
    // Each text goes into the value's name as well as its data, so an equals sign inside the name
    // must not end it early. For i = 1 the name is v=a=b#1 and the data a=b.
    for (std::size_t i = 0; i < std::size(texts); ++i) reg.WriteString(u"v=" + texts[i] + u"#" + String(std::to_string(i)), texts[i]);
  }
  TRegistry reg(File());
  EXPECT_TRUE(reg.GetLoadMessage().empty()) << reg.GetLoadMessage().ToUtf8();
  ASSERT_TRUE(reg.OpenKey(u"\\K=ey ü", false));
  for (std::size_t i = 0; i < std::size(texts); ++i)
    EXPECT_EQ(reg.ReadString(u"v=" + texts[i] + u"#" + String(std::to_string(i))), texts[i]) << i;
}

TEST_F(RegistryTest, MoveAndDeleteKeysWithTheirSubkeys) {
  TRegistry reg(File());
  // Creating Deep also makes the keys above it. N sits in the deepest key, so finding it after the
  // move shows that the whole subtree went along.
  ASSERT_TRUE(reg.OpenKey(u"\\H\\Server 2\\Deep", true));
  reg.WriteInteger(u"N", 2);
  ASSERT_TRUE(reg.OpenKey(u"\\H\\Server 2", false));
  reg.WriteString(u"Server", u"B");
  ASSERT_TRUE(reg.OpenKey(u"\\H\\Server 3", true));
  reg.WriteString(u"Server", u"C");
  ASSERT_TRUE(reg.OpenKey(u"\\H", false));

  // Both names are relative to the open key \H.
  reg.MoveKey(u"Server 2", u"Server 0");
  EXPECT_FALSE(reg.KeyExists(u"Server 2"));
  ASSERT_TRUE(reg.OpenKey(u"\\H\\Server 0\\Deep", false));
  EXPECT_EQ(reg.ReadInteger(u"N"), 2);
  ASSERT_TRUE(reg.OpenKey(u"\\H", false));
  reg.MoveKey(u"Server 0", u"Server 3");  // the destination exists: nothing
  reg.MoveKey(u"Server 9", u"Server 4");  // no source: nothing
  reg.MoveKey(u"Server 0", u"Server 0\\Inside");  // into itself: nothing
  EXPECT_TRUE(reg.KeyExists(u"Server 0"));
  EXPECT_FALSE(reg.KeyExists(u"Server 4"));
  ASSERT_TRUE(reg.OpenKey(u"Server 3", false));
  EXPECT_EQ(reg.ReadString(u"Server"), u"C");
  // The last argument false keeps the source, which makes this a copy. The paths are absolute
  // because Server 3 is the open key now.
  reg.MoveKey(u"\\H\\Server 0", u"\\H\\Copy", false);
  EXPECT_TRUE(reg.KeyExists(u"\\H\\Server 0\\Deep"));
  EXPECT_TRUE(reg.KeyExists(u"\\H\\Copy\\Deep"));

  EXPECT_TRUE(reg.DeleteKey(u"\\H\\Server 0"));
  EXPECT_FALSE(reg.KeyExists(u"\\H\\Server 0\\Deep"));
  EXPECT_FALSE(reg.DeleteKey(u"\\H\\Server 0"));
  // Server 3 is still the open key, so its value goes. Deleting again returns false rather than
  // raising, for values as for keys.
  EXPECT_TRUE(reg.DeleteValue(u"Server"));
  EXPECT_FALSE(reg.DeleteValue(u"Server"));
  EXPECT_FALSE(reg.ValueExists(u"Server"));
  // Writes the changes out, so the object made next checks them as the file holds them and not as
  // this object remembers them.
  reg.CloseKey();

  TRegistry again(File());
  EXPECT_FALSE(again.KeyExists(u"\\H\\Server 0"));
  EXPECT_TRUE(again.KeyExists(u"\\H\\Copy\\Deep"));
  ASSERT_TRUE(again.OpenKey(u"\\H\\Server 3", false));
  EXPECT_FALSE(again.ValueExists(u"Server"));
}

// Files cut short or damaged read as an empty store with a message naming the file and line; the
// next change keeps the damaged file beside the new one.
TEST_F(RegistryTest, DamagedFileReadsEmptyAndIsKept) {
  {
    TRegistry reg(File());
    ASSERT_TRUE(reg.OpenKey(u"\\A\\B", true));
    reg.WriteString(u"S", u"text");
    reg.WriteInteger(u"I", 5);
  }
  const std::string path = File().ToUtf8();
  const std::string good = FileText(path);
  struct Case {
    const char* what;
    std::string text;
    const char* reason;
  } cases[] = {
      {"cut in the last line", good.substr(0, good.size() - 3), "line is not complete"},
      {"cut before the end line", good.substr(0, good.rfind("end ")), "end line is missing"},
      {"an entry lost", good.substr(0, good.find("i I=")) + good.substr(good.find("s S=")), "entries are missing"},
      {"no signature", "garbage\n", "signature"},
      {"binary bytes", std::string("Fenwa settings 1\n\x01\x02\x03\n", 21), "not understood"},
      {"a value before any key", "Fenwa settings 1\ns X=1\nend 1\n", "before its key"},
      {"a key too deep", "Fenwa settings 1\nk 3 X\nend 1\n", "depth"},
      {"an integer too large", "Fenwa settings 1\nk 1 X\ni N=2147483648\nend 2\n", "integer"},
      {"a broken escape", "Fenwa settings 1\nk 1 X\ns N=\\q\nend 2\n", "text"},
      {"empty file", "", "end line is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileText(path, c.text);
    // Static, so that the lambda below can reach it without a capture. It therefore outlives each
    // case and has to be cleared for the next.
    static std::vector<std::string> warnings;
    warnings.clear();
    RegistryWarningProc = [](const String& message) { warnings.push_back(message.ToUtf8()); };
    {
      TRegistry reg(File());
      // The file is read, and the warning given, inside the constructor, so the global hook can be
      // taken down at once. A failing ASSERT below leaves the test early and would otherwise leave
      // the hook set for later tests.
      RegistryWarningProc = nullptr;
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_NE(warnings[0].find(path), std::string::npos) << warnings[0];
      EXPECT_NE(warnings[0].find(c.reason), std::string::npos) << warnings[0];
      EXPECT_EQ(reg.GetLoadMessage().ToUtf8(), warnings[0]);
      EXPECT_FALSE(reg.KeyExists(u"\\A"));
      // After the failed load the object is still usable as an empty store. It needs a change
      // here, because the write of that change is what sets the damaged file aside.
      ASSERT_TRUE(reg.OpenKey(u"\\New", true));
      reg.WriteInteger(u"N", 1);
    }
    // The comparison is with this case's own text, so a newly kept file has to replace the one
    // kept for the case before.
    EXPECT_EQ(FileText(path + ".damaged"), c.text) << "the damaged file is kept";
    TRegistry reg(File());
    EXPECT_TRUE(reg.GetLoadMessage().empty());
    EXPECT_TRUE(reg.KeyExists(u"\\New"));
  }
}

// Runs `child` in a forked process and returns its exit status.
template <class F> pid_t Fork(F child) {
  // The parent gets the child's process id from here at once and passes it to Wait, which yields
  // the exit status.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The status tells the outcomes apart: 0 when child returned true, 2 when it returned false, 3
    // when it threw. Ending with _exit keeps the child from going on with the parent's test and
    // from running exit handlers or flushing buffers it copied from the parent.
    int status = 1;
    try {
      status = child() ? 0 : 2;
    } catch (...) {
      status = 3;
    }
    ::_exit(status);
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status; -1 lies outside the 0 to 255 a real one can
  // take.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(RegistryTest, SecondProcessWritingMeanwhileKeepsBothChanges) {
  {
    TRegistry seed(File());
    ASSERT_TRUE(seed.OpenKey(u"\\Shared", true));
    seed.WriteString(u"Both", u"seed");
  }
  // Reads the file before the child writes it, so its own write later starts from an outdated tree
  // and must not simply replace the file.
  TRegistry mine(File());
  ASSERT_TRUE(mine.OpenKey(u"\\Shared", false));
  mine.WriteString(u"Mine", u"parent");
  mine.WriteString(u"Both", u"parent");
  ASSERT_TRUE(mine.OpenKey(u"\\OnlyMine", true));
  for (const String name : {u"S1", u"S2", u"s3"}) {  // siblings made one after the other
    ASSERT_TRUE(mine.OpenKey(u"\\OnlyMine\\List\\" + name, true));
    mine.WriteString(u"Name", name);
  }

  const String file = File();
  const pid_t child = Fork([&] {
    TRegistry theirs(file);
    if (!theirs.OpenKey(u"\\Shared", false)) return false;
    theirs.WriteString(u"Theirs", u"child");
    theirs.WriteString(u"Both", u"child");
    theirs.CloseKey();
    return true;
  });
  // The child has finished before the parent writes, which fixes the order of the two writes and
  // with it the winner for Both.
  ASSERT_EQ(Wait(child), 0);
  mine.CloseKey();  // replays its changes on the child's file

  TRegistry reg(File());
  ASSERT_TRUE(reg.OpenKey(u"\\Shared", false));
  EXPECT_EQ(reg.ReadString(u"Mine"), u"parent");
  EXPECT_EQ(reg.ReadString(u"Theirs"), u"child");
  EXPECT_EQ(reg.ReadString(u"Both"), u"parent") << "the later writer wins a value both wrote";
  EXPECT_TRUE(reg.KeyExists(u"\\OnlyMine"));
  for (const String name : {u"S1", u"S2", u"s3"}) {
    ASSERT_TRUE(reg.OpenKey(u"\\OnlyMine\\List\\" + name, false)) << name.ToUtf8();
    EXPECT_EQ(reg.ReadString(u"Name"), name);
    EXPECT_EQ(reg.GetCurrentPath(), u"\\OnlyMine\\List\\" + name);
  }
}

TEST_F(RegistryTest, WriterWaitsForTheLockHolder) {
  // The lock is a file of its own beside the store. Its folder has to be made here, as no
  // TRegistry has written in this test yet.
  const std::string lockPath = File().ToUtf8() + ".lock";
  std::filesystem::create_directories(std::filesystem::path(lockPath).parent_path());
  const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(lock, 0);
  // The forked child inherits this descriptor, and a flock lock lasts while a copy of the
  // descriptor is open. Closing it in the parent alone would not free the lock, so it is released
  // with LOCK_UN first.
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);

  const String file = File();
  const pid_t child = Fork([&] {
    TRegistry theirs(file);
    theirs.OpenKey(u"\\Child", true);
    theirs.WriteInteger(u"N", 1);
    theirs.CloseKey();
    return true;
  });
  // Gives the child time to reach the lock. A child slower than this has not written either, so a
  // busy machine cannot make the check fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(std::filesystem::exists(File().ToUtf8())) << "the child wrote while the lock was held";
  ::flock(lock, LOCK_UN);
  ::close(lock);
  ASSERT_EQ(Wait(child), 0);
  TRegistry reg(File());
  EXPECT_TRUE(reg.KeyExists(u"\\Child"));
}

// A store object reads the file when it is made: a later writer's changes reach the objects made
// after them, and an older object's own write keeps them (it replays on the newer file).
TEST_F(RegistryTest, ObjectsMadeLaterSeeOtherWritersChanges) {
  TRegistry older(File());
  EXPECT_FALSE(older.OpenKey(u"\\Late", false));
  {
    TRegistry writer(File());
    ASSERT_TRUE(writer.OpenKey(u"\\Late", true));
    writer.WriteString(u"V", u"x");
  }
  // The older object still answers from what it read when it was made.
  EXPECT_FALSE(older.KeyExists(u"\\Late"));
  TRegistry later(File());
  ASSERT_TRUE(later.OpenKey(u"\\Late", false));
  EXPECT_EQ(later.ReadString(u"V"), u"x");
  ASSERT_TRUE(older.OpenKey(u"\\Mine", true));
  // The object has a change of its own, so closing replays \Mine on the file as it is now and the
  // object goes on with the result. That is what brings \Late into its view.
  older.CloseKey();
  EXPECT_TRUE(older.KeyExists(u"\\Late")) << "the write read the newer file";
}

// Objects made while the file is unchanged share what an earlier object read; every way the file
// can change in between is seen by the next object made: another object's or another process's
// write, a file of the same size renamed over it at once (again and again, so that a freed inode
// number may come back), a file changed in place, cut short or grown, and a deleted file.
TEST_F(RegistryTest, NextObjectSeesEveryChangeOfTheFile) {
  const std::string path = File().ToUtf8();
  const String file = File();
  // Starts from no file, so each seeding gives the same content; textWith depends on this, since
  // it edits a text captured only once.
  auto seed = [&] {
    std::filesystem::remove(path);
    TRegistry reg(file);
    ASSERT_TRUE(reg.OpenKey(u"\\H\\Server 1", true));
    reg.WriteString(u"Server", u"a");
  };
  auto value = [&] {
    TRegistry reg(file);
    EXPECT_TRUE(reg.GetLoadMessage().empty()) << reg.GetLoadMessage().ToUtf8();
    return reg.OpenKey(u"\\H\\Server 1", false) ? reg.ReadString(u"Server") : String(u"<none>");
  };
  // The rename puts a different file under the path in one step, whereas WriteFileText alone
  // changes the existing one.
  auto replaceWith = [&](const std::string& text) {
    WriteFileText(path + ".new", text);
    ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
  };
  seed();
  const std::string seeded = FileText(path);
  ASSERT_NE(seeded.find("s Server=a\n"), std::string::npos);
  // The s of the line is at offset 0 and the stored letter at offset 9, so only that letter
  // changes and the size stays the same. With d the line becomes s Server=d.
  auto textWith = [&](char server) {
    std::string text = seeded;
    text[text.find("s Server=a") + 9] = server;
    return text;
  };
  struct Case {
    const char* what;
    std::function<void()> change;
    String expected;
  } cases[] = {
      {"another object's write",
       [&] {
         TRegistry writer(file);
         writer.OpenKey(u"\\H\\Server 1", false);
         writer.WriteString(u"Server", u"b");
       },
       u"b"},
      {"another process's write",
       [&] {
         // The child works on a copy of this process's memory, so the parent can learn of the
         // write only from the file. The writer is destroyed, and so has written, when the lambda
         // returns, before the child exits.
         ASSERT_EQ(Wait(Fork([&] {
                     TRegistry writer(file);
                     writer.OpenKey(u"\\H\\Server 1", false);
                     writer.WriteString(u"Server", u"c");
                     return true;
                   })),
                   0);
       },
       u"c"},
      {"a file of the same size renamed over it", [&] { replaceWith(textWith('d')); }, u"d"},
      {"a file changed in place, to the same size", [&] { WriteFileText(path, textWith('f')); }, u"f"},
      {"a file changed in place, to another size",
       [&] {
         std::string text = textWith('e');
         // Offset 10 is just past the letter, so the line becomes s Server=ee and the file grows
         // by one byte.
         text.insert(text.find("s Server=e") + 10, "e");
         WriteFileText(path, text);
       },
       u"ee"},
      {"a deleted file", [&] { std::filesystem::remove(path); }, u"<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    seed();
    // The first read leaves a tree for later objects to share, the second reads again with nothing
    // changed. The change below therefore meets a tree that is already shared.
    ASSERT_EQ(value(), u"a");
    ASSERT_EQ(value(), u"a") << "read again, unchanged";
    TRegistry older(file);
    c.change();
    EXPECT_EQ(value(), c.expected);
    ASSERT_TRUE(older.OpenKey(u"\\H\\Server 1", false)) << "an object made before keeps what it read";
    EXPECT_EQ(older.ReadString(u"Server"), u"a");
  }

  // A file cut short in place, or grown at its end: what was read before is a part of it only.
  const std::pair<std::string, const char*> partial[] = {{seeded.substr(0, seeded.size() / 2), "not complete"},
                                                         {seeded.substr(0, seeded.size() - 1), "not complete"},
                                                         {seeded + "k 1 More\n", "text follows the end line"}};
  // The second text lacks only the final line end, and even that counts as a line that is not
  // complete.
  for (const auto& [text, reason] : partial) {
    SCOPED_TRACE(reason);
    seed();
    ASSERT_EQ(value(), u"a");
    WriteFileText(path, text);
    // Takes the warning silently; the message is checked through the object instead.
    RegistryWarningProc = [](const String&) {};
    TRegistry reg(file);
    RegistryWarningProc = nullptr;
    EXPECT_NE(reg.GetLoadMessage().ToUtf8().find(reason), std::string::npos) << reg.GetLoadMessage().ToUtf8();
    EXPECT_FALSE(reg.KeyExists(u"\\H"));
  }

  // Files renamed in one after another, at once, each the same size as the last.
  seed();
  // Each turn writes x or y and then a again: x, a, y, a and so on. Neighbouring reads must always
  // differ, so an object that took the file for unchanged would show the previous letter.
  for (int i = 0; i < 100; ++i) {
    const char server = "xy"[i % 2];
    replaceWith(textWith(server));
    ASSERT_EQ(value(), String(std::string(1, server))) << i;
    replaceWith(textWith('a'));
    ASSERT_EQ(value(), u"a") << i;
  }
}

// An object's changes stay its own until they are written: objects made meanwhile read the file,
// and the tree they share is not changed by it.
TEST_F(RegistryTest, ChangesStayWithTheirObjectUntilWritten) {
  {
    TRegistry seed(File());
    ASSERT_TRUE(seed.OpenKey(u"\\K", true));
    seed.WriteString(u"V", u"old");
    ASSERT_TRUE(seed.OpenKey(u"\\K\\Sub", true));
  }
  TRegistry reader(File());
  TRegistry writer(File());
  ASSERT_TRUE(writer.OpenKey(u"\\K", false));
  writer.WriteString(u"V", u"new");
  writer.DeleteKey(u"Sub");
  // Copies the key after its value was changed, so \Moved carries the text new although nothing
  // has been written yet.
  writer.MoveKey(u"\\K", u"\\Moved", false);
  EXPECT_EQ(writer.ReadString(u"V"), u"new");
  // Run on one object made before the changes and one made after them, both while the file still
  // holds the old state.
  auto readsTheFile = [](TRegistry& other) {
    ASSERT_TRUE(other.OpenKey(u"\\K", false));
    EXPECT_EQ(other.ReadString(u"V"), u"old");
    EXPECT_TRUE(other.KeyExists(u"\\K\\Sub"));
    EXPECT_FALSE(other.KeyExists(u"\\Moved"));
  };
  readsTheFile(reader);
  TRegistry meanwhile(File());
  readsTheFile(meanwhile);
  writer.CloseKey();
  TRegistry later(File());
  ASSERT_TRUE(later.OpenKey(u"\\Moved", false));
  EXPECT_EQ(later.ReadString(u"V"), u"new");
  EXPECT_FALSE(later.KeyExists(u"\\K\\Sub"));
  ASSERT_TRUE(reader.OpenKey(u"\\K", false));
  EXPECT_EQ(reader.ReadString(u"V"), u"old") << "an object made before the write keeps what it read";
}

TEST_F(RegistryTest, StoreFollowsXdgConfigHome) {
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  // The text is copied because setenv may invalidate the pointer getenv returned. Afterwards the
  // pointer serves only to tell whether the variable was set.
  const std::string keep = saved ? saved : "";
  ::setenv("XDG_CONFIG_HOME", "/some/where", 1);
  EXPECT_EQ(RegistryFileName(), u"/some/where/Tarvel/Registry.conf");
  ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored, as the XDG rules say
  const char* home = std::getenv("HOME");
  if (home) {
    EXPECT_EQ(RegistryFileName(), String(home) + u"/.config/Tarvel/Registry.conf");
  }
  // The environment belongs to the whole process, so it is put back for later tests. A variable
  // that was not set is removed again rather than left empty.
  if (saved) ::setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
