// What a run keeps safe: encodings and line breaks, text and binary forms alike, paths outside
// the folder, runs that fail part-way, restores that cannot be made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "MigWizardFixture.h"
#include "MorFormParser.h"
#include "MorReplacer.h"
#include "PlFormText.h"

using namespace mig_test;

namespace {

// A BDE replacer of its own whose copies over files can be made to fail.
class TFailingReplacer : public TBdeTestReplacer {
  PL_CLASS(TFailingReplacer, TBdeTestReplacer)
public:
  using TBdeTestReplacer::TBdeTestReplacer;
  // Copies that fail: the n-th (from 1) copy over an original, and every copy of saved
  // originals back to one target. A failing copy has written half of the file.
  Integer FailAt = 0;
  String FailPutBackTo;
  Integer Copies = 0;

protected:
  bool CopyFileOver(const String& source, const String& target, bool takeSourceMode) override {
    const bool putBack = takeSourceMode;
    if ((!putBack && ++Copies == FailAt) || (putBack && target == FailPutBackTo)) {
      const std::string bytes = ReadBytes(Utf8(source));
      WriteBytes(Utf8(target), bytes.substr(0, bytes.size() / 2));
      return false;
    }
    return TBdeTestReplacer::CopyFileOver(source, target, takeSourceMode);
  }
};

class TReplacerSafety : public ::testing::Test {
protected:
  TReplacerSafety() {
    Options.Dest = sdDirectory;
    Options.Directory = Tree.Path("src");
    Options.IncludeSubDirs = true;
    Options.BackupDir = Tree.Path("backup");
  }
  void Write(const std::string& name, const std::string& bytes) { WriteBytes(Tree / "src" / name, bytes); }
  std::string Read(const std::string& name) { return ReadBytes(Tree / "src" / name); }
  // The files of the folder but the run's log.
  std::map<std::string, TFileState> State() {
    auto state = TreeState(Tree / "src");
    state.erase("Wiz_Log.txt");
    return state;
  }
  // Every file of the tree but the run's log and the backups.
  std::map<std::string, TFileState> Everything() {
    auto state = TreeState(Tree.Root());
    std::erase_if(state, [](const auto& entry) {
      return entry.first == "src/Wiz_Log.txt" || entry.first.rfind("backup/", 0) == 0;
    });
    return state;
  }

  TTempTree Tree;
  TReplaceOptions Options{u"BDE"};
  TFailingReplacer Replacer{&Options};
};

TEST_F(TReplacerSafety, EncodingsAndLineBreaksAreKept) {
  const std::u16string u16 = u"unit U16;\r\n// gr\u00fc\u00df \U0001F600\r\nvar Q: TQuery;\r\nend.\r\n";
  Write("U16.pas", Utf16File(u16));
  Write("U8.pas", "\xEF\xBB\xBFunit U8; { na\xC3\xAFve }\nvar D: TDatabase;\nend.\n");
  Write("Lf.pas", "unit Lf;\nvar D: TDatabase;\nend.\n");
  Write("Cr.pas", "unit Cr;\rvar D: TDatabase;\rend.\r");
  Write("Ansi.pas", "unit Ansi; { caf\xE9 }\r\nvar T: TTable;\r\nend.\r\n");
  // Bytes that are no UTF-8 text stop the run before anything is written.
  const auto before = State();
  try {
    Replacer.PerformReplace();
    FAIL() << "no exception";
  } catch (const EMigrationError& e) {
    EXPECT_NE(e.GetMessage().find(u"Ansi.pas"), String::npos);
  }
  EXPECT_EQ(State(), before);
  // In the source's code page every byte comes back.
  Options.SourceCodePage = 1252;
  ASSERT_TRUE(Replacer.PerformReplace());
  std::u16string expected = u16;
  expected.replace(expected.find(u"TQuery"), 6, u"TMorQuery");
  EXPECT_EQ(Read("U16.pas"), Utf16File(expected));
  EXPECT_EQ(Read("U8.pas"),
            "\xEF\xBB\xBFunit U8; { na\xC3\xAFve }\nvar D: TMorConnection;\n    Transaction: TMorTransaction;\nend.\n");
  EXPECT_EQ(Read("Lf.pas"), "unit Lf;\nvar D: TMorConnection;\n    Transaction: TMorTransaction;\nend.\n");
  EXPECT_EQ(Read("Cr.pas"), "unit Cr;\rvar D: TMorConnection;\r    Transaction: TMorTransaction;\rend.\r");
  EXPECT_EQ(Read("Ansi.pas"), "unit Ansi; { caf\xE9 }\r\nvar T: TMorTable;\r\nend.\r\n");
  // An odd UTF-16 file is refused too.
  Write("Odd.pas", Utf16File(u"var Q: TQuery;") + "x");
  EXPECT_THROW(Replacer.PerformReplace(), EMigrationError);
}

TEST_F(TReplacerSafety, TextAndBinaryFormsAreRewrittenAlike) {
  const std::string form =
      "object F: TForm1\r\n  object Q: TQuery\r\n    SQL.Strings = (\r\n      'select 1')\r\n    Bogus = 'x'\r\n"
      "    Left = 8\r\n  end\r\n  object S: TDataSource\r\n    DataSet = Q\r\n  end\r\nend\r\n";
  TBytesStream input(TBytes(form.begin(), form.end()));
  TMemoryStream binary;
  ObjectTextToBinary(&input, &binary);
  const std::string payload(static_cast<const char*>(binary.GetMemory()), static_cast<std::size_t>(binary.GetSize()));
  const std::string header = std::string("\xFF\x0A\x00" "F1\0\x30\x10", 8);
  const auto size = static_cast<std::uint32_t>(payload.size());
  Write("A.pas", "unit A;\r\n{$R *.dfm}\r\nend.\r\n");
  Write("A.dfm", form);
  Write("B.pas", "unit B;\r\n{$R *.dfm}\r\nend.\r\n");
  Write("B.dfm", header + std::string(reinterpret_cast<const char*>(&size), 4) + payload);
  ASSERT_TRUE(Replacer.PerformReplace());
  // Both through the binary form's text: the same.
  auto textOf = [](const std::string& bytes) {
    TBytesStream in(TBytes(bytes.begin(), bytes.end()));
    TMemoryStream out;
    ObjectBinaryToText(&in, &out);
    return std::string(static_cast<const char*>(out.GetMemory()), static_cast<std::size_t>(out.GetSize()));
  };
  const std::string fromText = [&] {
    const std::string a = Read("A.dfm");
    TBytesStream in(TBytes(a.begin(), a.end()));
    TMemoryStream out;
    ObjectTextToBinary(&in, &out);
    return textOf(std::string(static_cast<const char*>(out.GetMemory()), static_cast<std::size_t>(out.GetSize())));
  }();
  const std::string b = Read("B.dfm");
  ASSERT_EQ(b.substr(0, 8), header);
  std::uint32_t written = 0;
  std::memcpy(&written, b.data() + 8, 4);
  EXPECT_EQ(written, b.size() - 12);
  EXPECT_EQ(textOf(b.substr(12)), fromText);
  EXPECT_NE(fromText.find("object Q: TMorQuery"), std::string::npos);
  EXPECT_EQ(fromText.find("Bogus"), std::string::npos);
}

TEST_F(TReplacerSafety, BinaryFormsKeepTheirEightBitText) {
  // A binary form of an older IDE: a caption in the ANSI code page, byte E9.
  const std::string form = "object F: TForm1\r\n  Caption = 'CafX'\r\n  object Q: TQuery\r\n  end\r\nend\r\n";
  TBytesStream input(TBytes(form.begin(), form.end()));
  TMemoryStream binary;
  ObjectTextToBinary(&input, &binary);
  std::string payload(static_cast<const char*>(binary.GetMemory()), static_cast<std::size_t>(binary.GetSize()));
  payload[payload.find("CafX") + 3] = '\xE9';
  const auto size = static_cast<std::uint32_t>(payload.size());
  Write("A.pas", "unit A;\r\n{$R *.dfm}\r\nend.\r\n");
  Write("A.dfm", std::string("\xFF\x0A\x00" "A\0\x30\x10", 7) + std::string(reinterpret_cast<const char*>(&size), 4) + payload);
  const auto before = State();
  EXPECT_THROW(Replacer.PerformReplace(), EMigrationError);
  EXPECT_EQ(State(), before);
  Options.SourceCodePage = 1252;
  ASSERT_TRUE(Replacer.PerformReplace());
  const std::string after = Read("A.dfm").substr(11);
  TBytesStream in(TBytes(after.begin(), after.end()));
  TMemoryStream text;
  ObjectBinaryToText(&in, &text);
  const std::string t(static_cast<const char*>(text.GetMemory()), static_cast<std::size_t>(text.GetSize()));
  EXPECT_NE(t.find("Caption = 'Caf'#233"), std::string::npos) << t;
  EXPECT_NE(t.find("object Q: TMorQuery"), std::string::npos) << t;
}

TEST_F(TReplacerSafety, FilesOutsideTheFolderAreRefusedUnlessAllowed) {
  WriteBytes(Tree / "shared/Shared.pas", "unit Shared;\r\nvar Q: TQuery;\r\nend.\r\n");
  Write("P.dpr", "program P;\r\nuses Shared in '..\\shared\\Shared.pas', A in 'A.pas';\r\nbegin end.\r\n");
  Write("A.pas", "unit A;\r\nvar Q: TQuery;\r\nend.\r\n");
  EXPECT_THROW(TIDEUtils::OpenProject(Tree.Path("src/P.dpr")), EMigrationError);
  // A link inside the folder to a file outside it.
  fs::create_symlink(Tree / "shared/Shared.pas", Tree / "src/Link.pas");
  const auto before = Everything();
  EXPECT_THROW(Replacer.PerformReplace(), EMigrationError);
  EXPECT_EQ(Everything(), before);
  // Allowed: the project's unit outside is migrated.
  TIDEUtils::OpenProject(Tree.Path("src/P.dpr"), true);
  EXPECT_EQ(TIDEUtils::GetUnitName(0), Tree.Path("shared/Shared.pas"));
  Options.Dest = sdProject;
  Options.ModuleList = u"Shared.pas\nA.pas";
  Options.AllowOutside = true;
  ASSERT_TRUE(Replacer.PerformReplace());
  EXPECT_EQ(ReadBytes(Tree / "shared/Shared.pas"), "unit Shared;\r\nvar Q: TMorQuery;\r\nend.\r\n");
  TIDEUtils::CloseProject();
}

TEST_F(TReplacerSafety, AFailedCopyPutsTheOriginalsBack) {
  for (const char* name : {"A.pas", "B.pas", "C.pas"})
    Write(name, std::string("unit ") + name[0] + ";\r\nvar Q: TQuery;\r\nend.\r\n");
  fs::permissions(Tree / "src/B.pas", static_cast<fs::perms>(0600));
  const auto before = State();
  struct Case {
    bool Backup;
    const char* PutBackFails;  // "" for none
  };
  for (const Case c : {Case{true, ""}, Case{false, ""}, Case{true, "A.pas"}}) {
    Options.MakeBackup = c.Backup;
    Replacer.Copies = 0;
    Replacer.FailAt = 2;
    Replacer.FailPutBackTo = *c.PutBackFails ? Tree.Path(std::string("src/") + c.PutBackFails) : String();
    EXPECT_FALSE(Replacer.PerformReplace());
    const std::string log = ReadBytes(Tree / "src/Wiz_Log.txt");
    EXPECT_NE(log.find("Replace failed."), std::string::npos);
    auto after = State();
    if (!*c.PutBackFails) {
      EXPECT_EQ(after, before) << c.Backup;
      EXPECT_TRUE(Replacer.GetChangedOriginals().empty());
      EXPECT_NE(log.find("No original file was changed."), std::string::npos);
    } else {
      // What could not be put back is named, and its backup is in the undo list.
      EXPECT_EQ(Replacer.GetChangedOriginals(), std::vector<String>{Tree.Path("src/A.pas")});
      EXPECT_NE(log.find("Changed and not put back: " + Tree.Path("src/A.pas").ToUtf8()), std::string::npos);
      Replacer.FailAt = 0;
      Replacer.FailPutBackTo.clear();
      ASSERT_TRUE(Replacer.PerformRestore(Tree.Path("backup/RExpert.reu")));
      EXPECT_EQ(State(), before);
    }
  }
}

TEST_F(TReplacerSafety, AFileThatCannotBeReadStopsTheRunBeforeAnyOriginalIsWritten) {
  Write("A.pas", "unit A;\r\nvar Q: TQuery;\r\nend.\r\n");
  fs::create_symlink(Tree / "nowhere.pas", Tree / "src/Broken.pas");
  const auto before = Everything();
  EXPECT_THROW(Replacer.PerformReplace(), EFOpenError);
  // The backups made so far stay; the originals are as they were.
  EXPECT_EQ(Everything(), before);
  EXPECT_TRUE(fs::exists(Tree / "backup/A.~pas"));
  const std::string log = ReadBytes(Tree / "src/Wiz_Log.txt");
  EXPECT_NE(log.find("Replace failed: Cannot open file"), std::string::npos) << log;
  EXPECT_NE(log.find("No original file was changed."), std::string::npos);
  // A unit listed for a project run that the project does not have stays a bare name.
  fs::remove(Tree / "src/Broken.pas");
  Write("P.dpr", "program P;\r\nuses A in 'A.pas';\r\nbegin end.\r\n");
  TIDEUtils::OpenProject(Tree.Path("src/P.dpr"));
  Options.Dest = sdProject;
  Options.ModuleList = u"A.pas\nMissing.pas";
  EXPECT_THROW(Replacer.PerformReplace(), EFOpenError);
  EXPECT_EQ(Read("A.pas"), "unit A;\r\nvar Q: TQuery;\r\nend.\r\n");
  TIDEUtils::CloseProject();
}

TEST_F(TReplacerSafety, WithoutATemporaryOrBackupFolderNothingIsWritten) {
  Write("A.pas", "unit A;\r\nvar Q: TQuery;\r\nend.\r\n");
  const auto before = State();
  const char* previous = std::getenv("TMPDIR");
  const std::string saved = previous ? previous : "";
  ::setenv("TMPDIR", (Tree / "missing").c_str(), 1);
  EXPECT_THROW(Replacer.PerformReplace(), EMigrationError);
  previous ? ::setenv("TMPDIR", saved.c_str(), 1) : ::unsetenv("TMPDIR");
  EXPECT_EQ(State(), before);
  // A backup folder that cannot be made: no temporary folder yet, nothing touched.
  WriteBytes(Tree / "file", "x");
  Options.BackupDir = Tree.Path("file/backup");
  try {
    Replacer.PerformReplace();
    FAIL() << "no exception";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.GetMessage(), u"Failed to create directory.");
  }
  EXPECT_EQ(State(), before);
}

TEST_F(TReplacerSafety, ALogThatCannotBeMadeStopsTheRunBeforeItStarts) {
  fs::create_directories(Tree / "src/Wiz_Log.txt");
  Write("B.pas", "unit B;\r\nvar Q: TQuery;\r\nend.\r\n");
  EXPECT_THROW(Replacer.PerformReplace(), EFCreateError);
  EXPECT_EQ(Read("B.pas"), "unit B;\r\nvar Q: TQuery;\r\nend.\r\n");
}

TEST_F(TReplacerSafety, AnObjectNestedTooDeeplyStopsTheRunNamingItsFile) {
  std::string lines;
  for (int i = 0; i < 20000; ++i) lines += "\r\n      'select " + std::to_string(i) + "'";
  Write("A.pas", "unit A;\r\n{$R *.dfm}\r\nend.\r\n");
  Write("A.dfm", "object F: TForm1\r\n  object Q: TQuery\r\n    SQL.Strings = (" + lines + ")\r\n  end\r\nend\r\n");
  const auto before = State();
  try {
    Replacer.PerformReplace();
    FAIL() << "no exception";
  } catch (const EGrammarError& e) {
    EXPECT_EQ(e.GetMessage().rfind(Tree.Path("src/A.dfm") + u": The text nests deeper than", 0), 0u) << e.GetMessage();
  }
  EXPECT_EQ(State(), before);
}

TEST_F(TReplacerSafety, FormObjectsThatDoNotParse) {
  // The only old object cannot be parsed (its child position): no output file for the form.
  Write("A.pas", "unit A;\r\n{$R *.dfm}\r\nend.\r\n");
  Write("A.dfm", "object F: TForm1\r\n  object Q: TQuery [1]\r\n  end\r\nend\r\n");
  Write("B.pas", "unit B;\r\n{$R *.dfm}\r\nend.\r\n");
  Write("B.dfm", "object F: TForm1\r\n  object Q: TQuery [1]\r\n  end\r\n  object T: TTable\r\n  end\r\nend\r\n");
  ASSERT_TRUE(Replacer.PerformReplace());
  EXPECT_EQ(Read("A.dfm"), "object F: TForm1\r\n  object Q: TQuery [1]\r\n  end\r\nend\r\n");
  // With another object that parses, the file is written with both changes.
  EXPECT_EQ(Read("B.dfm"), "object F: TForm1\r\n  object Q: TMorQuery [1]\r\n  end\r\n    object T: TMorTable\r\n"
                           "    AutoCommit = True\r\n  end\r\nend\r\n");
}

TEST_F(TReplacerSafety, RestoresThatCannotBeMade) {
  WriteBytes(Tree / "backup/A.~pas", "old");
  Write("A.pas", "new");
  WriteBytes(Tree / "empty.reu", "");
  EXPECT_FALSE(Replacer.PerformRestore(Tree.Path("empty.reu")));
  // A missing backup: nothing is copied.
  WriteBytes(Tree / "missing.reu", Tree.Path("src/A.pas").ToUtf8() + "=" + Tree.Path("backup/A.~pas").ToUtf8() + "\n" +
                                       Tree.Path("src/B.pas").ToUtf8() + "=" + Tree.Path("backup/B.~pas").ToUtf8() + "\n");
  EXPECT_FALSE(Replacer.PerformRestore(Tree.Path("missing.reu")));
  EXPECT_EQ(Read("A.pas"), "new");
  // A path holding "=": the entry splits where a backup follows.
  WriteBytes(Tree / "src/x=y/C.pas", "new");
  WriteBytes(Tree / "backup/C.~pas", "old");
  WriteBytes(Tree / "eq.reu", Tree.Path("src/x=y/C.pas").ToUtf8() + "=" + Tree.Path("backup/C.~pas").ToUtf8() + "\n");
  EXPECT_TRUE(Replacer.PerformRestore(Tree.Path("eq.reu")));
  EXPECT_EQ(Read("x=y/C.pas"), "old");
}

}  // namespace
