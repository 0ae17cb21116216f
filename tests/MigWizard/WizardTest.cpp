// The wizard's pages without windows, its remembered state, the restore confirmation and the
// expert around them.
#include <gtest/gtest.h>

#include "MigWizardFixture.h"
#include "MorWizard.h"
#include "RegIniFile.h"
#include "ReplaceExpert.h"

using namespace mig_test;

namespace {

struct TMessages {
  std::vector<String> Texts;
  void Show(const String&, const String& text) { Texts.push_back(text); }
};

class TWizard : public ::testing::Test {
protected:
  TWizard() {
    Dialog.SetProductName(u"FENWA");
    Dialog.SetReplaceOptions(&Options);
    Dialog.SetOnMessage(TWizardMessageProc::Bind(&Messages, &TMessages::Show));
  }
  // The open project is not a member of the fixture, so it is closed here; otherwise it could
  // still be open for the next test. This body runs before Tree is destroyed, while the fixture's
  // members still exist.
  ~TWizard() override { TIDEUtils::CloseProject(); }

  TTempTree Tree;
  TReplaceOptions Options{u"BDE/IBX/FibPlus"};
  TMorWizardForm Dialog;
  TMessages Messages;
};

TEST_F(TWizard, ReplaceStepsOverAFolder) {
  Options.Dest = sdProject;  // remembered, but no project is open
  Dialog.Show();
  EXPECT_FALSE(Dialog.DestProjectEnabled);
  EXPECT_FALSE(Dialog.DestProject);
  EXPECT_EQ(Dialog.GetCaption(), u"FENWA Migration Wizard - Step 1 of 5");
  EXPECT_FALSE(Dialog.CanBack());
  // Index 1 picks the second name in "BDE/IBX/FibPlus", counted from zero. The caption shows that
  // name alone, whereas the summary further down spells out the whole list.
  Dialog.SetReplaceComponents(1);
  EXPECT_EQ(Dialog.ModeReplaceCaption, u"Replace IBX components");
  ASSERT_TRUE(Dialog.Next());
  EXPECT_EQ(Dialog.GetPage(), wpStep2Replace);
  ASSERT_TRUE(Dialog.Next());
  EXPECT_EQ(Dialog.GetPage(), wpStep3Dir);
  EXPECT_EQ(Dialog.GetCaption(), u"FENWA Migration Wizard - Step 3 of 5");
  EXPECT_FALSE(Dialog.CanNext());  // no folder yet
  Dialog.Directory = Tree.Path("missing");
  // An empty directory already blocks CanNext, without a message; a name that leads to no folder
  // is refused by Next with one message. The exact list below proves that nothing was shown
  // earlier.
  EXPECT_FALSE(Dialog.Next());
  EXPECT_EQ(Messages.Texts, std::vector<String>{u"Target directory \"" + Tree.Path("missing") + u"\" does not exist."});
  Dialog.Directory = Tree.Path();
  ASSERT_TRUE(Dialog.Next());
  EXPECT_EQ(Dialog.BackupDir, Tree.Path("RBackup"));  // the default backup folder
  // A relative backup folder lies inside the target folder; an absolute one is taken as it is.
  Dialog.SetBackupDir(u"bak");
  EXPECT_EQ(Dialog.GetBackupFolder(), Tree.Path("bak"));
  Dialog.SetBackupDir(u"/srv/backup");
  EXPECT_EQ(Dialog.GetBackupFolder(), u"/srv/backup");
  Dialog.ViewLog = true;
  ASSERT_TRUE(Dialog.Next());
  EXPECT_EQ(Dialog.GetCaption(), u"FENWA Migration Wizard - Step 5 of 5");
  EXPECT_EQ(Dialog.Summary, u"Mode: Replace BDE/IBX/FibPlus components\n\nScan destination: Folder \"" + Tree.Path() +
                                u"\"\n\nBackup dir: \"/srv/backup\"\n\nWrite log file\n\nView log afer replace\n\n");
  EXPECT_FALSE(Dialog.CanNext());
  Dialog.Back();
  EXPECT_EQ(Dialog.GetPage(), wpStep4);
  Dialog.Back();
  EXPECT_EQ(Dialog.GetPage(), wpStep3Dir);
  // Stepping back and forward again must not bring the default backup folder back: the options
  // checked below still hold /srv/backup.
  Dialog.Next();
  Dialog.Next();
  ASSERT_TRUE(Dialog.CanFinish());
  Dialog.Finish();
  EXPECT_EQ(Dialog.GetWizardMode(), 1);
  EXPECT_EQ(Options.Dest, sdDirectory);
  EXPECT_EQ(Options.Directory, Tree.Path());
  EXPECT_EQ(Options.BackupDir, u"/srv/backup");
  EXPECT_TRUE(Options.ViewLog);
  EXPECT_EQ(Dialog.DirHistory.GetCount(), 1);
  // The next use starts at BDE again.
  Dialog.Show();
  EXPECT_EQ(Dialog.ReplaceComponentsIndex, 0);
  EXPECT_EQ(Dialog.ModeReplaceCaption, u"Replace BDE components");
}

TEST_F(TWizard, ReplaceStepsOverAProject) {
  // Three units are named but only two are offered, as R.inc is not a ".pas" file. A.pas is
  // declared after B.pas and in a subfolder, yet it is listed first and under its bare name.
  WriteBytes(Tree / "P.dpr", "program P;\r\nuses B in 'B.pas', A in 'sub\\A.pas', R in 'R.inc';\r\nbegin end.\r\n");
  // The project has to be open before Show: with the same remembered sdProject and no project,
  // Show turns the project choice off, as the folder test checks.
  TIDEUtils::OpenProject(Tree.Path("P.dpr"));
  Options.Dest = sdProject;
  Dialog.Show();
  EXPECT_TRUE(Dialog.DestProject);
  Dialog.Next();
  Dialog.Next();
  ASSERT_EQ(Dialog.GetPage(), wpStep3Proj);
  ASSERT_EQ(Dialog.Modules.size(), 2u);  // the ".pas" modules, sorted, all checked
  EXPECT_EQ(Dialog.Modules[0].Name, u"A.pas");
  for (auto& module : Dialog.Modules) module.Checked = false;
  EXPECT_FALSE(Dialog.Next());
  EXPECT_EQ(Messages.Texts, std::vector<String>{u"At least one unit should be selected."});
  Dialog.Modules[1].Checked = true;
  ASSERT_TRUE(Dialog.Next());
  EXPECT_EQ(Dialog.BackupDir, Tree.Path("RBackup"));
  Dialog.WriteLog = false;
  ASSERT_TRUE(Dialog.Next());
  EXPECT_EQ(Dialog.Summary, u"Mode: Replace BDE/IBX/FibPlus components\n\nScan destination: Current open project\n\n"
                            u"Backup dir: \"" + Tree.Path("RBackup") + u"\"\n\nUnits list:\nB.pas\n");
  Dialog.Finish();
  EXPECT_EQ(Options.ModuleList, u"B.pas");
  EXPECT_EQ(Options.Dest, sdProject);
  EXPECT_TRUE(Dialog.Modules.empty());
}

TEST_F(TWizard, RestoreSteps) {
  Dialog.Show();
  Dialog.SetModeReplace(false);
  EXPECT_FALSE(Dialog.ReplaceComponentsEnabled);
  EXPECT_EQ(Dialog.GetCaption(), u"FENWA Migration Wizard - Step 1 of 3");
  Dialog.Next();
  EXPECT_EQ(Dialog.GetPage(), wpStep2Restore);
  EXPECT_EQ(Dialog.GetCaption(), u"FENWA Migration Wizard - Step 2 of 3");
  EXPECT_FALSE(Dialog.CanNext());
  // Next looks for the file itself: the same path is refused while nothing is there and accepted
  // once an empty file exists, so this step does not depend on the content.
  Dialog.UndoFile = Tree.Path("RExpert.reu");
  EXPECT_FALSE(Dialog.Next());
  EXPECT_EQ(Messages.Texts.back(), u"Undo file \"" + Tree.Path("RExpert.reu") + u"\" does not exist.");
  WriteBytes(Tree / "RExpert.reu", "");
  ASSERT_TRUE(Dialog.Next());
  EXPECT_EQ(Dialog.GetCaption(), u"FENWA Migration Wizard - Step 3 of 3");
  EXPECT_EQ(Dialog.Summary, u"Mode: Restore original files from backup\n\nUndo file: \"" + Tree.Path("RExpert.reu") + u"\"\n\n");
  Dialog.Back();
  EXPECT_EQ(Dialog.GetPage(), wpStep2Restore);
  EXPECT_EQ(Dialog.GetWizardMode(), 100);
}

TEST_F(TWizard, StateAndHistoriesAreKept) {
  TRegIniFile settings(Tree.Path("conf/w.ini"));
  Dialog.Show();
  Dialog.Next();
  Dialog.Next();
  // Each round begins and ends on step 3: two calls of Next lead to step 5, Finish records the
  // folder, and two calls of Back return. Eleven rounds are one more than the history holds, so d0
  // falls out and the newest, d10, stands first.
  for (int i = 0; i < 11; ++i) {
    WriteBytes(Tree / ("d" + std::to_string(i)) / "x", "");
    Dialog.Directory = Tree.Path("d" + std::to_string(i));
    Dialog.Next();
    Dialog.Next();
    Dialog.Finish();
    Dialog.Back();
    Dialog.Back();
  }
  // The eleventh folder pushed the first out.
  ASSERT_EQ(Dialog.DirHistory.GetCount(), 10);
  EXPECT_EQ(Dialog.DirHistory.GetStrings(0), Tree.Path("d10"));
  EXPECT_EQ(Dialog.DirHistory.GetStrings(9), Tree.Path("d1"));
  Dialog.SaveState(&settings, u"S");
  Options.SaveToIniFile(&settings, u"S");
  // The changes have to be in the file before the second TRegIniFile is made, because that one
  // gets its values from there.
  settings.UpdateFile();
  EXPECT_EQ(ModeOf(Tree / "conf/w.ini"), 0600u);

  TRegIniFile again(Tree.Path("conf/w.ini"));
  TMorWizardForm other;
  TReplaceOptions options(u"X");
  options.LoadFromIniFile(&again, u"S");
  other.LoadState(&again, u"S");
  EXPECT_EQ(other.DirHistory.GetText(), Dialog.DirHistory.GetText());
  // Finishing a replace also sets the undo file for a later restore, inside the backup folder of
  // the last target. No backup folder was typed in here, so the default followed the target up to
  // d10.
  EXPECT_EQ(other.UndoFile, Tree.Path("d10/RBackup/RExpert.reu"));
  EXPECT_TRUE(other.ModeReplace);
  EXPECT_EQ(options.Dest, sdDirectory);
  EXPECT_EQ(options.Directory, Tree.Path("d10"));
  // Values missing from the file keep the current ones.
  TReplaceOptions defaults(u"X");
  defaults.WriteLog = false;
  defaults.LoadFromIniFile(&again, u"Other");
  EXPECT_FALSE(defaults.WriteLog);
}

TEST_F(TWizard, TheRestoreConfirmation) {
  TRegIniFile settings(Tree.Path("w.ini"));
  std::vector<TSaveWarning> asked;
  // Builds a callback that notes each warning it is given. The flags are captured by value because
  // the returned lambda outlives this call; asked is captured by reference, so its size tells how
  // often the question was put.
  auto answer = [&](bool yes, bool dontAsk) {
    return [&asked, yes, dontAsk](const TSaveWarning& w) {
      asked.push_back(w);
      return TSaveWarnAnswer{yes, dontAsk};
    };
  };
  EXPECT_FALSE(ConfirmSave(&settings, u"C", false, true, answer(false, true)));
  EXPECT_FALSE(settings.ValueExists(u"C", u"RestoreDirWarn"));  // No changes nothing
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].Warn, u"Old files will be restored from backup. Continue?");
  EXPECT_EQ(asked[0].Note, u"Current project will be closed.");
  EXPECT_TRUE(ConfirmSave(&settings, u"C", false, true, answer(true, true)));
  EXPECT_FALSE(settings.ReadBool(u"C", u"RestoreDirWarn", true));
  // The callback would refuse, yet the result is true: a warning that was switched off counts as
  // consent.
  EXPECT_TRUE(ConfirmSave(&settings, u"C", false, true, answer(false, false)));  // not asked again
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_TRUE(ConfirmSave(&settings, u"C", true, false, answer(true, false)));
  EXPECT_EQ(asked.back().Warn, u"Current project will be saved. Continue?");
  EXPECT_EQ(asked.back().Note, u"Project forms will be hidden.");
  // Each warning has its own key, so switching off RestoreDirWarn left this question in place. The
  // default given to ReadBool is the opposite of the expected value, so the check passes only if
  // the key was really written.
  EXPECT_TRUE(settings.ReadBool(u"C", u"ReplaceProjWarn", false));
}

TEST(TCompReplaceExpert, NamesAndReplacers) {
  TCompReplaceExpert expert(TWizardFormClass::Of<TMorWizardForm>(), u"&FENWA", MorReplacer(riBDE));
  expert.RegisterReplacer(MorReplacer(riIBX));
  // The ampersand of "&FENWA" is gone from both names. The identifier keeps the slashes between
  // the replacers, while the menu item name has underscores in their place.
  EXPECT_EQ(expert.GetIDString(), u"Tarvel.BDE/IBX/FibPlusMigrationWizard.FENWA");
  EXPECT_EQ(expert.GetMenuItemName(), u"RExpertItemBDE_IBX_FibPlusFENWA");
  EXPECT_EQ(expert.GetName(), u"BDE/IBX/FibPlus Migration Wizard");
  EXPECT_EQ(expert.GetReplacer(1), MorReplacer(riIBX));
  EXPECT_THROW(expert.GetReplacer(2), EAssertionFailed);
  std::unique_ptr<TWizardForm> dialog(expert.CreateWizardForm());
  EXPECT_EQ(dialog->GetProductName(), u"FENWA");
  EXPECT_EQ(dialog->Label2, String(SMorLabel2Caption));
  EXPECT_EQ(RemoveAmpersands(u"&Save && &Go"), u"Save & Go");
}

}  // namespace
