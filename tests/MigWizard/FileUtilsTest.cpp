// The log writer and the file routines of the migration.
#include "FileUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "MigWizardFixture.h"

using namespace mig_test;

namespace {

// Checks path joining, backup names, folder creation, copying, deletion and the log writer, mostly
// on real files in a temporary tree. Steps within a test build on each other: a folder or file
// left by one call decides the result of the next, so they cannot be reordered freely.
TEST(FileUtils, PathsAndBackupNames) {
  struct Case {
    const char16_t* Folder;
    const char16_t* Name;
    const char16_t* Path;
  };
  // Slashes on both sides of the join become one, and an empty folder adds none. A name that is
  // just a slash is kept, which gives two.
  for (const Case& c : {Case{u"/proj", u"Unit1.pas", u"/proj/Unit1.pas"}, Case{u"/proj/", u"/Unit1.pas", u"/proj/Unit1.pas"},
                        Case{u"", u"Unit1.pas", u"Unit1.pas"}, Case{u"/proj", u"", u"/proj/"}, Case{u"/proj", u"/", u"/proj//"}})
    EXPECT_EQ(AddPath(c.Folder, c.Name), String(c.Path)) << String(c.Folder) << " " << String(c.Name);
  // The tilde goes after the last dot of the file name; a dot in a folder name does not count, so
  // /a.b/c gains .~ at its end.
  for (const auto& [name, backup] : {std::pair{u"Unit1.pas", u"Unit1.~pas"}, std::pair{u"Form1.dfm", u"Form1.~dfm"},
                                     std::pair{u"Makefile", u"Makefile.~"}, std::pair{u"Odd.", u"Odd.~"},
                                     std::pair{u"/a.b/Unit1.pas", u"/a.b/Unit1.~pas"}, std::pair{u"/a.b/c", u"/a.b/c.~"}})
    EXPECT_EQ(GetBackupFileName(name), String(backup));
}

TEST(FileUtils, FolderChainsAndTemporaryFolders) {
  TTempTree tree;
  EXPECT_TRUE(CreateDirPath(tree.Path("a/b/c/")));
  EXPECT_TRUE(fs::is_directory(tree / "a/b/c"));
  EXPECT_TRUE(CreateDirPath(tree.Path("a/b")));  // existing
  EXPECT_TRUE(CreateDirPath(u"/"));
  WriteBytes(tree / "file", "x");
  EXPECT_FALSE(CreateDirPath(tree.Path("file/sub")));

  const char* previous = std::getenv("TMPDIR");
  // Copied at once, because setenv may invalidate the text getenv points to.
  const std::string saved = previous ? previous : "";
  ::setenv("TMPDIR", tree.Root().c_str(), 1);
  // Three characters of the prefix are used: $DSX with 1 gives $DS1.
  EXPECT_EQ(CreateTempDir(u"$DSX", 1), tree.Path("$DS1"));
  EXPECT_EQ(CreateTempDir(u"$DS", 1), tree.Path("$DS2"));  // $DS1 exists as a folder
  // The number is written in hexadecimal, so 10 becomes A.
  EXPECT_EQ(CreateTempDir(u"$DS", 10), tree.Path("$DSA"));
  EXPECT_EQ(ModeOf(tree / "$DS1"), 0700u);
  WriteBytes(tree / "$DS3", "a file");
  EXPECT_EQ(CreateTempDir(u"$DS", 3), String());  // a file of that name: no folder
  ::setenv("TMPDIR", (tree / "missing").c_str(), 1);
  EXPECT_EQ(CreateTempDir(u"$DS", 1), String());
  // The pointer is tested for null alone, which tells an unset variable from an empty one.
  previous ? ::setenv("TMPDIR", saved.c_str(), 1) : ::unsetenv("TMPDIR");

  // A tree copied over another, modes of existing targets kept; then deleted, links not followed.
  WriteBytes(tree / "src/x.txt", "new x");
  WriteBytes(tree / "src/sub/y.txt", "new y");
  WriteBytes(tree / "dst/x.txt", "old");
  // An unusual mode, so finding it again after the copy shows it was kept and not set anew.
  fs::permissions(tree / "dst/x.txt", static_cast<fs::perms>(0604));
  std::vector<String> copied;
  EXPECT_TRUE(CopyDirectory(tree.Path("src"), tree.Path("dst"), &copied));
  EXPECT_EQ(copied, (std::vector<String>{tree.Path("dst/sub/y.txt"), tree.Path("dst/x.txt")}));
  EXPECT_EQ(ReadBytes(tree / "dst/x.txt"), "new x");
  EXPECT_EQ(ModeOf(tree / "dst/x.txt"), 0604u);
  EXPECT_EQ(ReadBytes(tree / "dst/sub/y.txt"), "new y");
  WriteBytes(tree / "keep/k.txt", "k");
  // Following this link during deletion would remove k.txt, which lies outside dst.
  fs::create_directory_symlink(tree / "keep", tree / "dst/link");
  DeleteDirectory(tree.Path("dst"));
  EXPECT_FALSE(fs::exists(tree / "dst"));
  EXPECT_EQ(ReadBytes(tree / "keep/k.txt"), "k");
}

TEST(TLogWriter, LinesOfTheLog) {
  TTempTree tree;
  TLogWriter log;
  log.WriteLine(u"before opening");  // nothing happens
  log.SetHeader(u"Header");
  log.SetCreationTimeString(u"Created at:");
  log.OpenLogFile(tree.Path("log.txt"));
  log.WriteLine(u"one");
  log.WriteLine(u"two\n");
  log.WriteLine(u" ");
  log.WriteLine(u"");
  log.SetEmptyLineAfterString(true);
  log.WriteLine(u"three\r");
  log.WriteLine(u"caf\u00e9");
  log.CloseLogFile();
  log.WriteLine(u"after closing");
  std::string text = ReadBytes(tree / "log.txt");
  ASSERT_EQ(text.rfind("Header\r\nCreated at: ", 0), 0u);
  // Cuts the header and the creation line, whose time varies. Header and its line break fill
  // positions 0 to 7, so searching from 8 finds the end of the second line.
  text.erase(0, text.find("\r\n", 8) + 2);
  EXPECT_EQ(text, "one\r\ntwo\n\r\n\r\nthree\r\r\ncaf\xC3\xA9\r\n\r\n");
}

}  // namespace
