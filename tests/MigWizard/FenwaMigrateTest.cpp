// The command-line program: its help, a replace and a restore through the wizard's pages, its
// remembered settings, its exit codes and its errors.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "MigWizardFixture.h"

using namespace mig_test;

namespace {

// Tests the built program from outside, as a child process started through the shell. The fixture
// copies a sample project into a temporary tree; Run starts the program there and returns its exit
// status and both output streams in a TRun. Project takes a snapshot of the project files, and
// comparing two snapshots shows whether a run changed or restored them. Runs within one test share
// the project folder and settings.ini, so their order matters: later runs rely on backups and
// choices left by earlier ones.
struct TRun {
  // Run also reports -1 when the shell did not exit normally, a value that no exit status from 0
  // to 255 can equal.
  int Exit = -1;
  std::string Out, Err;
};

// Single-quotes an argument for the shell. An inner quote closes the string, adds an escaped quote
// and opens it again, so it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class TFenwaMigrate : public ::testing::Test {
protected:
  void SetUp() override { fs::copy(DataPath("Project"), Tree / "proj", fs::copy_options::recursive); }

  // Runs the program in the tree's folder with the tree's settings file.
  TRun Run(const std::vector<std::string>& args, const std::string& input = "") {
    // Standard input is a file in each run, so a prompt without a prepared answer meets end of
    // file instead of waiting at a terminal.
    WriteBytes(Tree / "stdin", input);
    std::string command = "cd " + Quote(Tree.Root().string()) + " && " + Quote(FENWA_MIGRATE_PROGRAM);
    for (const std::string& arg : args) command += " " + Quote(arg);
    // Keeps remembered choices inside the tree: shared by the runs of one test, apart from those
    // of other tests.
    if (!args.empty() && args[0] != "--help") command += " --settings settings.ini";
    // The redirections apply to the program after the cd, so these relative names land in the
    // tree's root, where the results are read.
    command += " < stdin > stdout 2> stderr";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code; on Linux, exit 2 arrives as 512 and
    // has to be unpacked.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadBytes(Tree / "stdout"), ReadBytes(Tree / "stderr")};
  }
  std::map<std::string, TFileState> Project() {
    auto state = TreeState(Tree / "proj");
    // Drops what a run adds itself, the log and the default backup folder, so that equal snapshots
    // mean equal project files. rfind with position 0 is a prefix test. A backup folder of another
    // name would stay in the snapshot.
    std::erase_if(state, [](const auto& e) { return e.first == "Wiz_Log.txt" || e.first.rfind("RBackup/", 0) == 0; });
    return state;
  }

  TTempTree Tree;
};

TEST_F(TFenwaMigrate, HelpAndBadCommandLines) {
  TRun help = Run({"--help"});
  EXPECT_EQ(help.Exit, 0);
  for (const char* text : {"Usage:", "fenwa-migrate replace", "--codepage N", "Exit status: 0 done"})
    EXPECT_NE(help.Out.find(text), std::string::npos) << text;
  struct Case {
    std::vector<std::string> Args;
    const char* Error;
  };
  const Case cases[] = {
      {{}, "no command given"},
      {{"migrate"}, "unknown command \"migrate\""},
      {{"replace", "--bogus"}, "unknown option --bogus"},
      {{"replace", "--set", "ADO"}, "--set is BDE, IBX or FIBPlus"},
      {{"replace", "--folder"}, "--folder needs a value"},
      {{"restore", "--folder", "x"}, "--folder does not go with restore"},
      {{"replace", "--units", "A.pas"}, "--units goes with --project"},
      {{"replace", "--codepage", "abc"}, "--codepage takes a code page number"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.Args;
    // Built here rather than through Run, which would append --settings: the case that ends in
    // --folder would then no longer lack a following argument.
    std::string command = "cd " + Quote(Tree.Root().string()) + " && " + Quote(FENWA_MIGRATE_PROGRAM);
    for (const std::string& arg : args) command += " " + Quote(arg);
    const int status = std::system((command + " > stdout 2> stderr").c_str());
    EXPECT_EQ(WEXITSTATUS(status), 2) << c.Error;
    EXPECT_NE(ReadBytes(Tree / "stderr").find(c.Error), std::string::npos) << ReadBytes(Tree / "stderr");
  }
}

TEST_F(TFenwaMigrate, ReplaceThenRestoreThroughThePages) {
  // Taken before the first run, as the state that the restore has to bring back.
  const auto original = Project();
  TRun replace = Run({"replace", "--set", "IBX", "--folder", "proj", "--subfolders"});
  ASSERT_EQ(replace.Exit, 0) << replace.Err;
  const std::string proj = (Tree / "proj").string();
  // The pages in order, as the dialog shows them, and the summary of the last.
  std::size_t at = 0;
  for (const std::string& text :
       {std::string("FENWA Migration Wizard - Step 1 of 5\n  Step 1 - Select mode: Replace IBX components\n"),
        std::string("FENWA Migration Wizard - Step 2 of 5\n  Step 2 - Select location of files to search: Disk folder\n"),
        "FENWA Migration Wizard - Step 3 of 5\n  Step 3 - Select folder to search units: " + proj + " (including subfolders)\n",
        "FENWA Migration Wizard - Step 4 of 5\n  Step 4 - Set advanced options: Make backup to \"" + proj + "/RBackup\", Write log\n",
        std::string("FENWA Migration Wizard - Step 5 of 5\n  Step 5 - Start units converting\n  Summary:\n"
                    "Mode: Replace BDE/IBX/FibPlus components\n\n"),
        "Scan destination: Folder \"" + proj + "\"\n\nBackup dir: \"" + proj + "/RBackup\"\n\nWrite log file\n\n",
        std::string("BDE/IBX/FibPlus Migration Wizard: Replace procedure was performed sucessfully.\n"),
        "Changed: " + proj + "/Sub/DataIBX.pas\nChanged: " + proj + "/Sub/DataIBX.dfm\n"}) {
    // Each search starts behind the previous match, so the texts must appear in this order, though
    // other output may stand between them.
    const std::size_t found = replace.Out.find(text, at);
    ASSERT_NE(found, std::string::npos) << text << "\n---\n" << replace.Out;
    at = found + text.size();
  }
  EXPECT_NE(ReadBytes(Tree / "proj/Sub/DataIBX.pas").find("TMorConnection"), std::string::npos);
  const std::string settings = ReadBytes(Tree / "settings.ini");
  EXPECT_NE(settings.find("Directory=" + proj + "\n"), std::string::npos) << settings;
  EXPECT_NE(settings.find("DirHistory=" + proj + "\n"), std::string::npos) << settings;
  EXPECT_NE(settings.find("LastUndo=" + proj + "/RBackup/RExpert.reu\n"), std::string::npos) << settings;

  // The restore asks first; no answer restores nothing.
  TRun declined = Run({"restore"}, "n\n");
  EXPECT_EQ(declined.Exit, 3);
  EXPECT_NE(declined.Out.find("Old files will be restored from backup. Continue? [y/N]"), std::string::npos);
  // After the refusal the project must still be in its converted state, hence the inequality.
  EXPECT_NE(Project(), original);
  // Yes, and not to be asked again: the originals are back.
  TRun restore = Run({"restore", "proj/RBackup/RExpert.reu", "--yes", "--dont-ask-again"});
  ASSERT_EQ(restore.Exit, 0) << restore.Err;
  EXPECT_NE(restore.Out.find("Files were succefully restored."), std::string::npos);
  EXPECT_EQ(Project(), original);
  // Neither --yes nor an answer is given, so success without a prompt depends on --dont-ask-again
  // having been remembered from the run before.
  TRun again = Run({"restore", "proj/RBackup/RExpert.reu"});
  EXPECT_EQ(again.Exit, 0);
  EXPECT_EQ(again.Out.find("Continue?"), std::string::npos);
}

TEST_F(TFenwaMigrate, AProjectRunOfChosenUnitsRemembersItsChoices) {
  TRun run = Run({"replace", "--project", "proj/Project1.dpr", "--units", "mainbde.pas", "--backup", "bak", "--view-log"});
  ASSERT_EQ(run.Exit, 0) << run.Err;
  // The unit was given as mainbde.pas; the page shows MainBDE.pas, so the choice matches without
  // regard to case.
  EXPECT_NE(run.Out.find("Step 3 - Select units to replace components: MainBDE.pas\n"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("Units list:\nMainBDE.pas\n"), std::string::npos);
  // The log, printed after the run.
  EXPECT_NE(run.Out.find("Processing file: " + (Tree / "proj/MainBDE.dfm").string()), std::string::npos);
  // The relative name bak is resolved against the project's folder, not the folder the program was
  // started in.
  EXPECT_TRUE(fs::exists(Tree / "proj/bak/MainBDE.~pas"));
  TRun unknown = Run({"replace", "--project", "proj/Project1.dpr", "--units", "Nope.pas"});
  EXPECT_EQ(unknown.Exit, 2);
  EXPECT_NE(unknown.Err.find("The project has no unit \"Nope.pas\"."), std::string::npos);
  // The backup folders stay in the history, the last first; a later run without options takes
  // the remembered folder.
  ASSERT_EQ(Run({"replace", "--folder", "proj", "--no-backup", "--no-log"}).Exit, 0);
  TRun remembered = Run({"replace", "--no-backup"});
  EXPECT_EQ(remembered.Exit, 0) << remembered.Err;
  EXPECT_NE(remembered.Out.find("Step 3 - Select folder to search units: " + (Tree / "proj").string()), std::string::npos);
  // This run passes --no-backup but not --no-log; the log choice comes from the settings of the
  // run before.
  EXPECT_NE(remembered.Out.find("No backup, No log"), std::string::npos) << remembered.Out;
  TRun settings = Run({"settings"});
  // The default folder is listed as a full path, while bak stays as it was typed.
  EXPECT_NE(settings.Out.find("BackDirHistory = " + (Tree / "proj/RBackup").string() + "; bak\n"), std::string::npos)
      << settings.Out;
}

TEST_F(TFenwaMigrate, ErrorsForAMissingFolderAnUnreadableFileAndAMissingUndoList) {
  TRun missing = Run({"replace", "--folder", "nowhere"});
  EXPECT_EQ(missing.Exit, 2);
  EXPECT_NE(missing.Err.find("Target directory \"" + (Tree / "nowhere").string() + "\" does not exist."), std::string::npos)
      << missing.Err;
  // The link's target does not exist, so the folder lists a .pas file that cannot be opened.
  // Removing read permission would not stop a run as root.
  fs::create_symlink(Tree / "gone.pas", Tree / "proj/Unreadable.pas");
  // Taken after the link is added, so the link itself makes no difference between the snapshots.
  const auto before = Project();
  TRun unreadable = Run({"replace", "--folder", "proj"});
  // Exit 1 marks a run that failed at its work; the missing folder above and the missing undo file
  // below give 2.
  EXPECT_EQ(unreadable.Exit, 1);
  EXPECT_NE(unreadable.Err.find("Error: Cannot open file \"" + (Tree / "proj/Unreadable.pas").string() + "\""), std::string::npos)
      << unreadable.Err;
  EXPECT_NE(unreadable.Err.find("No original file was changed."), std::string::npos);
  EXPECT_EQ(Project(), before);
  TRun noUndo = Run({"restore", "missing.reu", "--yes"});
  EXPECT_EQ(noUndo.Exit, 2);
  EXPECT_NE(noUndo.Err.find("Undo file \"" + (Tree / "missing.reu").string() + "\" does not exist."), std::string::npos);
  // A project that names a unit outside its folder.
  WriteBytes(Tree / "other/P.dpr", "program P;\r\nuses MainBDE in '..\\proj\\MainBDE.pas';\r\nbegin end.\r\n");
  // The project lies in other, but its uses clause leads through .. into proj. The run must refuse
  // it, and the last check shows that proj was left alone.
  TRun outside = Run({"replace", "--project", "other/P.dpr"});
  EXPECT_EQ(outside.Exit, 2);
  EXPECT_NE(outside.Err.find("outside its folder"), std::string::npos) << outside.Err;
  EXPECT_EQ(Project(), before);
}

}  // namespace
