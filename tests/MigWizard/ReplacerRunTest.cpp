// Runs of the replacers over temporary trees: a project of three units, one for each component
// set, migrated and restored; the log, backups and undo list; encodings; paths outside the
// folder; failures part-way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "MigWizardFixture.h"
#include "MorReplacer.h"
#include "PasParser.h"
#include "PlFormText.h"
#include "PlStrUtils.h"
#include "PlTypInfo.h"
#include "RegIniFile.h"

using namespace mig_test;

namespace {

// These are the names that may not survive a migration. A class missing here would go unnoticed by
// the checks below if a replacer left it behind.
constexpr const char16_t* kOldClasses[] = {
    u"TDatabase", u"TQuery", u"TwwQuery", u"TTable", u"TwwTable", u"TStoredProc", u"TwwStoredProc", u"TUpdateSQL",
    u"EDBEngineError", u"TBatchMove", u"TIBDatabase", u"TIBTransaction", u"TIBQuery", u"TIBDataset", u"TIBSQL",
    u"TIBScript", u"TIBTable", u"TIBStoredProc", u"TIBUpdateSQL", u"TpFIBDatabase", u"TpFIBTransaction", u"TpFIBQuery",
    u"TpFIBScripter", u"TpFIBDataset", u"TpFIBStoredProc", u"TSIBfibEventAlerter", u"TFIBSQLMonitor", u"EFIBError",
    u"TpFIBServerProperties", u"TpFIBConfigService", u"TpFIBLogService", u"TpFIBStatisticalService",
    u"TpFIBBackupService", u"TpFIBNBackupService", u"TpFIBRestoreService", u"TpFIBNRestoreService",
    u"TpFIBValidationService", u"TpFIBSecurityService"};

// Case is ignored, as in Pascal itself, so the entry TIBDataset also catches TIBDataSet.
bool IsOldClass(const String& name) {
  for (const char16_t* old : kOldClasses)
    if (SameText(name, old)) return true;
  return false;
}

// The binary form file of a text form: resource header, then the binary streaming format.
std::string BinaryFormFile(const std::string& text, const std::string& resourceName) {
  TBytesStream input(TBytes(text.begin(), text.end()));
  TMemoryStream form;
  ObjectTextToBinary(&input, &form);
  // The length is given because the literal holds a zero byte, at which the string would otherwise
  // end after two bytes.
  std::string bytes("\xFF\x0A\x00", 3);
  bytes += resourceName;
  bytes += '\0';
  bytes += "\x30\x10";
  // The size counts the streamed form alone, without the header or the size field.
  const auto size = static_cast<std::uint32_t>(form.GetSize());
  bytes.append(reinterpret_cast<const char*>(&size), 4);
  bytes.append(static_cast<const char*>(form.GetMemory()), static_cast<std::size_t>(form.GetSize()));
  return bytes;
}

// The text form of a binary form file, after checking its resource header.
std::string TextOfBinaryForm(const std::string& bytes, const std::string& resourceName) {
  // With the name MODULEIBX the header takes 3 + 9 + 3 = 15 bytes, so the size lies at 15 and the
  // form begins at 19.
  const std::string header = std::string("\xFF\x0A\x00", 3) + resourceName + std::string("\0\x30\x10", 3);
  EXPECT_EQ(bytes.substr(0, header.size()), header);
  std::uint32_t size = 0;
  // Copied rather than read through a pointer, because an offset such as 15 is not aligned for a
  // 32-bit number.
  std::memcpy(&size, bytes.data() + header.size(), 4);
  // The form must reach exactly to the end of the file: a stale size or trailing bytes fail here.
  EXPECT_EQ(size, bytes.size() - header.size() - 4);
  const std::string data = bytes.substr(header.size() + 4);
  TBytesStream input(TBytes(data.begin(), data.end()));
  TMemoryStream text;
  ObjectBinaryToText(&input, &text);
  return std::string(static_cast<const char*>(text.GetMemory()), static_cast<std::size_t>(text.GetSize()));
}

// Records the top-level property names of an object.
class TPropertyNames : public TFormParser {
  PL_CLASS(TPropertyNames, TFormParser)
public:
  using TFormParser::TFormParser;
  // In order of first appearance, without repeats; filled while ParseString runs.
  std::vector<String> Names;

protected:
  // The base method is not called, so the property is noted and not rewritten. A dotted name such
  // as Options.Charset arrives whole and is stored so.
  void RewriteProperty(const String& propName, const String&) override {
    if (std::find(Names.begin(), Names.end(), propName) == Names.end()) Names.push_back(propName);
  }
};

// Every object of a form names a class that is not an old one; every object of this library's
// classes has only properties its class publishes (or reads besides: Left, Top, ParamData, and
// a connection's Password).
void ExpectOnlyNewClassesAndProperties(const String& form, const std::string& file) {
  // The first pass finds where the objects start, the second parses from each start. Nested
  // objects are thus checked in their own right, although a parse records just the properties of
  // its outermost object.
  TPasParser parser(form);
  String lexem;
  Integer code;
  // Starts of the object keywords, moved from the lexer's count from 0 to the count from 1 that
  // ParseString takes.
  std::vector<Integer> keywords;
  while ((code = parser.GetNext(lexem)) != lcEnd)
    if (code == lxPasOBJECT) keywords.push_back(static_cast<Integer>(parser.PrevPos()) + 1);
  // Without this, a form in which no object was found would pass with nothing checked. The
  // assertion leaves this function, not the test that called it.
  ASSERT_FALSE(keywords.empty()) << file;
  for (Integer start : keywords) {
    // A new parser for every object, so that Names starts empty.
    TPropertyNames names(TParseStateClass::Of<TFormParseState>());
    Integer pos = start;
    ASSERT_TRUE(names.ParseString(form, u"<object>", pos)) << file << " at " << start;
    const String type = names.GetFormState()->GetTypeName();
    EXPECT_FALSE(IsOldClass(type)) << file << ": " << type;
    const TMetaClass* meta = GetClass(type);
    // Classes that are not registered have no property table to look in; for them the check of the
    // class name is all there is.
    if (!meta) continue;
    for (const String& name : names.Names) {
      // For "Options.Charset" the dot is at 7 and "Options" is looked up; the part behind the dot
      // is not checked.
      const std::size_t dot = name.find(u'.');
      const String published = dot == String::npos ? name : String(name.substr(0, dot));
      const bool defined = name == u"Left" || name == u"Top" || name == u"ParamData" ||
                           (type == u"TMorConnection" && name == u"Password");
      EXPECT_TRUE(defined || GetPropInfo(*meta, published)) << file << ": " << type << "." << name;
    }
  }
}

// No identifier of a unit names an old class.
void ExpectNoOldClassIdentifiers(const String& unit, const std::string& file) {
  TPasParser parser(unit);
  String lexem;
  Integer code;
  while ((code = parser.GetNext(lexem)) != lcEnd) {
    if (code == lcIdent) {
      EXPECT_FALSE(IsOldClass(lexem)) << file << ": " << lexem;
    }
  }
}

// The options are one object shared by all replacers and tests, so everything a former test may
// have changed is set again. Tests that need other values set them after this call. An empty
// backupDir turns backups off.
void SetOptions(TSearchDestination dest, const String& directory, const String& backupDir) {
  TReplaceOptions* options = MorReplaceOptions();
  options->Dest = dest;
  options->Directory = directory;
  options->IncludeSubDirs = true;
  options->MakeBackup = !backupDir.empty();
  options->BackupDir = backupDir;
  options->WriteLog = true;
  options->ViewLog = false;
  // Bare names, although two of the units lie in Sub: a project run finds their paths through the
  // open project.
  options->ModuleList = u"MainBDE.pas\nDataIBX.pas\nDataFib.pas\nOther.pas";
  options->AllowOutside = false;
  options->SourceCodePage = 0;
}

// Every test works on its own copy of the data project, so the files of the data folder stay as
// they are.
class TReplacerRun : public ::testing::Test {
protected:
  void SetUp() override {
    fs::copy(DataPath("Project"), Tree / "proj", fs::copy_options::recursive);
    // The data folder keeps this form as text; made binary here, it lets the runs meet both kinds
    // of form.
    WriteBytes(Tree / "proj/Sub/DataIBX.dfm", BinaryFormFile(ReadBytes(DataPath("Project/Sub/DataIBX.dfm")), "MODULEIBX"));
    fs::permissions(Tree / "proj/MainBDE.pas", static_cast<fs::perms>(0640));
    fs::permissions(Tree / "proj/Sub/DataIBX.pas", static_cast<fs::perms>(0755));
    // Taken last, because the binary form and the modes set above belong to the state a restore
    // must bring back.
    Original = TreeState(Tree / "proj");
  }
  // The open project is held outside the fixture and would stay open for the next test. This runs
  // even when an assertion ends the test early.
  void TearDown() override { TIDEUtils::CloseProject(); }

  TTempTree Tree;
  std::map<std::string, TFileState> Original;
};

TEST_F(TReplacerRun, AProjectOfEachComponentSetIsMigratedAndRestored) {
  // BDE through the project, IBX and FibPlus through the folder, each with its own backups.
  TIDEUtils::OpenProject(Tree.Path("proj/Project1.dpr"));
  SetOptions(sdProject, String(), Tree.Path("bde"));
  ASSERT_TRUE(MorReplacer(riBDE)->PerformReplace());
  // The unit and its form. The other listed units hold no BDE change and get no entry.
  EXPECT_EQ(MorReplacer(riBDE)->GetUndoList()->GetCount(), 2);
  EXPECT_EQ(ModeOf(Tree / "bde/MainBDE.~pas"), 0640u);
  EXPECT_TRUE(fs::exists(Tree / "bde/MainBDE.~dfm"));
  // The dataset that named the BDE database by its name is connected to the new connection.
  EXPECT_NE(ReadBytes(Tree / "proj/MainBDE.dfm").find("Connection = FormBDE.Database1"), std::string::npos);

  SetOptions(sdDirectory, Tree.Path("proj"), Tree.Path("ibx"));
  ASSERT_TRUE(MorReplacer(riIBX)->PerformReplace());
  EXPECT_EQ(MorReplacer(riIBX)->GetUndoList()->GetCount(), 2);
  // Backups of a folder run keep the subfolder, here Sub, below the backup folder.
  EXPECT_TRUE(fs::exists(Tree / "ibx/Sub/DataIBX.~pas"));
  EXPECT_EQ(ModeOf(Tree / "ibx/Sub/DataIBX.~pas"), 0755u);

  SetOptions(sdDirectory, Tree.Path("proj"), Tree.Path("fib"));
  ASSERT_TRUE(MorReplacer(riFibPlus)->PerformReplace());
  EXPECT_EQ(MorReplacer(riFibPlus)->GetUndoList()->GetCount(), 2);

  // What the three runs made of the project.
  for (const char* name : {"MainBDE.pas", "MainBDE.dfm", "Sub/DataIBX.pas", "Sub/DataFib.pas", "Sub/DataFib.dfm"})
    ExpectGolden(std::string("ProjectMigrated/") + name, ReadBytes(Tree / "proj" / name));
  // Decoded first, so that the golden file is text and a difference can be read.
  const std::string ibxForm = TextOfBinaryForm(ReadBytes(Tree / "proj/Sub/DataIBX.dfm"), "MODULEIBX");
  ExpectGolden("ProjectMigrated/Sub/DataIBX.dfm.txt", ibxForm);
  for (const auto& [name, state] : TreeState(Tree / "proj")) {
    const std::string ext = fs::path(name).extension().string();
    if (ext == ".pas" || ext == ".dpr") ExpectNoOldClassIdentifiers(String(state.Bytes), name);
  }
  for (const char* name : {"MainBDE.dfm", "Sub/DataFib.dfm"}) {
    std::string text = ReadBytes(Tree / "proj" / name);
    // The byte-order mark is not part of the form's text and goes before parsing; a file without
    // one is left as it is.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    ExpectOnlyNewClassesAndProperties(String(text), name);
  }
  ExpectOnlyNewClassesAndProperties(String(ibxForm), "Sub/DataIBX.dfm");
  // Modes of the originals are kept.
  EXPECT_EQ(ModeOf(Tree / "proj/MainBDE.pas"), 0640u);
  EXPECT_EQ(ModeOf(Tree / "proj/Sub/DataIBX.pas"), 0755u);

  // Restored in the reverse order, the project is byte for byte what it was.
  for (const char* backup : {"fib", "ibx", "bde"})
    ASSERT_TRUE(MorReplacer(riBDE)->PerformRestore(Tree.Path(std::string(backup) + "/RExpert.reu"))) << backup;
  // One replacer could restore all three runs because a list file names both the originals and
  // their backups.
  std::map<std::string, TFileState> restored = TreeState(Tree / "proj");
  // The runs' log is the one file they add to the project; the backups lie beside it. Erasing also
  // proves that the log was written.
  EXPECT_EQ(restored.erase("Wiz_Log.txt"), 1u);
  EXPECT_EQ(restored, Original);
}

TEST_F(TReplacerRun, AProjectRunLogsBacksUpAndListsItsChanges) {
  TIDEUtils::OpenProject(Tree.Path("proj/Project1.dpr"));
  SetOptions(sdProject, String(), Tree.Path("proj/RBackup"));
  // After SetOptions, which would overwrite the list.
  MorReplaceOptions()->ModuleList = u"MainBDE.pas\nOther.pas";
  // A temporary folder of the test's own, to see the run's go.
  fs::create_directories(Tree / "tmp");
  const char* previous = std::getenv("TMPDIR");
  // Copied, since setenv may invalidate the pointer that getenv returned.
  const std::string saved = previous ? previous : "";
  ::setenv("TMPDIR", (Tree / "tmp").c_str(), 1);
  // Kept and asserted later, so that a failed run does not leave the test before TMPDIR is put
  // back.
  const bool replaced = MorReplacer(riBDE)->PerformReplace();
  previous ? ::setenv("TMPDIR", saved.c_str(), 1) : ::unsetenv("TMPDIR");
  ASSERT_TRUE(replaced);
  EXPECT_TRUE(fs::is_empty(Tree / "tmp"));
  const String proj = Tree.Path("proj");
  std::string log = ReadBytes(Tree / "proj/Wiz_Log.txt");
  // The creation line holds the time: compare what follows it.
  ASSERT_EQ(log.rfind("BDE/IBX/FibPlus Migration Wizard log\r\n\r\nCreated at: ", 0), 0u);
  // The title takes 36 characters and its blank line ends at 40. Searching from there finds the
  // blank line after the creation time, and the 4 skips it.
  log.erase(0, log.find("\r\n\r\n", 40) + 4);
  const std::string p = Utf8(proj);
  // The units come first, then the form, which is not in ModuleList but follows from its unit.
  EXPECT_EQ(log, "Initializing unit list\r\n\r\nCreating backup folder\r\n\r\nAllocating temporary folder\r\n\r\n"
                 "Processing file: " + p + "/MainBDE.pas\r\n\r\n5 change(s)\r\n\r\n"
                 "Processing file: " + p + "/Other.pas\r\n\r\nNo changes\r\n\r\n"
                 "Processing file: " + p + "/MainBDE.dfm\r\n\r\n3 change(s)\r\n\r\n"
                 "Replacing original files with changed versions\r\n\r\n"
                 "Backup file: " + p + "/RBackup/RExpert.reu\r\n\r\n"
                 "Removing temporary folder\r\n\r\nReplace procedure was performed sucessfully.\r\n\r\n");
  // One line for each changed file, original=backup; Other.pas had no changes and is absent.
  EXPECT_EQ(ReadBytes(Tree / "proj/RBackup/RExpert.reu"),
            p + "/MainBDE.pas=" + p + "/RBackup/MainBDE.~pas\n" + p + "/MainBDE.dfm=" + p + "/RBackup/MainBDE.~dfm\n");
  EXPECT_EQ(ReadBytes(Tree / "proj/RBackup/MainBDE.~pas"), Original["MainBDE.pas"].Bytes);
  EXPECT_EQ(MorReplacer(riBDE)->GetChangedOriginals(), (std::vector<String>{proj + u"/MainBDE.pas", proj + u"/MainBDE.dfm"}));
}

TEST_F(TReplacerRun, DatasetsOfAProjectFindTheDatabaseOfAnotherModule) {
  TTempTree tree;
  WriteBytes(tree / "P.dpr", "program P;\r\nuses Data1 in 'Data1.pas', Main in 'Main.pas';\r\nbegin end.\r\n");
  WriteBytes(tree / "Data1.pas", "unit Data1;\r\n{$R *.dfm}\r\nend.\r\n");
  WriteBytes(tree / "Data1.dfm", "object Data1: TData1\r\n  object DB1: TDatabase\r\n    DatabaseName = 'APPDB'\r\n  end\r\nend\r\n");
  WriteBytes(tree / "Main.pas", "unit Main;\r\n{$R *.dfm}\r\nend.\r\n");
  // The name is looked up without regard to case, in a form rewritten after all were read.
  WriteBytes(tree / "Main.dfm", "object Main: TMain\r\n  object Q: TQuery\r\n    DatabaseName = 'appdb'\r\n  end\r\n"
                                "  object T: TTable\r\n    DatabaseName = 'OTHER'\r\n  end\r\nend\r\n");
  TIDEUtils::OpenProject(tree.Path("P.dpr"));
  SetOptions(sdProject, String(), String());
  // Main comes before Data1 on purpose: its query can be connected only if the databases of all
  // forms are collected before the first form is rewritten.
  MorReplaceOptions()->ModuleList = u"Main.pas\nData1.pas";
  ASSERT_TRUE(MorReplacer(riBDE)->PerformReplace());
  // The BDE name leads to the form and component that hold it. 'appdb' finds this entry and
  // becomes Connection = Data1.DB1; 'OTHER' finds none, so the table gets no Connection line.
  EXPECT_EQ(MorReplacer(riBDE)->GetDBList()->GetText(), u"APPDB=Data1.DB1\n");
  EXPECT_EQ(ReadBytes(tree / "Main.dfm"), "object Main: TMain\r\n    object Q: TMorQuery\r\n    Connection = Data1.DB1\r\n"
                                          "    AutoCommit = True\r\n  end\r\n  object T: TMorTable\r\n    AutoCommit = True\r\n"
                                          "  end\r\nend\r\n");
}

TEST_F(TReplacerRun, WithoutBackupOrLogNothingElseIsWritten) {
  SetOptions(sdDirectory, Tree.Path("proj"), String());
  MorReplaceOptions()->WriteLog = false;
  // Viewing is asked for while no log is written, so there is nothing to show and the viewer must
  // not be called.
  MorReplaceOptions()->ViewLog = true;
  // Static, so the lambda can set it without a capture.
  static bool viewed = false;
  ViewLogProc = [](const String&) { viewed = true; };
  ASSERT_TRUE(MorReplacer(riBDE)->PerformReplace());
  // The hook is global and would otherwise still be called in later tests.
  ViewLogProc = nullptr;
  EXPECT_FALSE(viewed);
  std::map<std::string, TFileState> after = TreeState(Tree / "proj");
  // An equal count shows that no log, backup or list file was added to the folder.
  EXPECT_EQ(after.size(), Original.size());
  EXPECT_NE(after["MainBDE.pas"], Original["MainBDE.pas"]);
  EXPECT_EQ(after["Other.pas"], Original["Other.pas"]);
  // Entries pair an original with its backup, so without backups the list is empty, even if an
  // earlier run of the same replacer had filled it.
  EXPECT_EQ(MorReplacer(riBDE)->GetUndoList()->GetCount(), 0);
}

}  // namespace
