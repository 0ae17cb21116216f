/*
 * Drives the wizard as a state machine over FPage: Show loads the controls from the replace
 * options, Next and Back change the page, and Finish writes the controls back. Next checks the
 * page being left and prepares what the following one shows, such as the unit list, the default
 * backup folder or the summary. ModeReplace and DestProject choose the branch in both directions,
 * so Back retraces the way Next came while they stay unchanged. Show reads through
 * FReplaceOptions, so SetReplaceOptions has to be called before it.
 */
#include "Wizard.h"

#include <algorithm>

#include "FileUtils.h"
#include "IDEUtils.h"
#include "PlCollation.h"
#include "PlFormat.h"
#include "PlStrUtils.h"
#include "RegIniFile.h"
#include "Replacer.h"

namespace {

// Indexed directly by TWizardPage, so order and count must follow the enum: wpStep3Dir is 4 and
// gives "Step 3 - Select folder to search units".
constexpr const char16_t* kPageTitles[] = {
    u"Step 1 - Select mode",
    u"Step 2 - Select backup file",
    u"Step 2 - Select location of files to search",
    u"Step 3 - Select units to replace components",
    u"Step 3 - Select folder to search units",
    u"Step 4 - Set advanced options",
    u"Step 5 - Start units converting",
};
constexpr Integer kPageCount = 7;
constexpr Integer kHistorySize = 10;

// A non-empty text not yet in the history goes to its top; the history keeps ten items.
void AddToHistory(TStringList& history, const String& text) {
  // A text already listed keeps its place instead of moving to the top.
  if (text.empty() || history.IndexOf(text) >= 0) return;
  history.Insert(0, text);
  while (history.GetCount() > kHistorySize) history.Delete(history.GetCount() - 1);
}

}  // namespace

TWizardForm::TWizardForm() {
  DirHistory.SetTrailingLineBreak(false);
  BackDirHistory.SetTrailingLineBreak(false);
}

TWizardForm::~TWizardForm() = default;

void TWizardForm::Show() {
  FProjectName = TIDEUtils::GetProjectName();
  DestProjectEnabled = !FProjectName.empty();
  // A project destination in the options gives way to the folder branch when no project is open.
  DestProject = DestProjectEnabled && FReplaceOptions->Dest == sdProject;
  Directory = FReplaceOptions->Directory;
  SubDirs = FReplaceOptions->IncludeSubDirs;
  BackupDir.clear();
  // With the flag down, SetDefaultBackupFolder fills in the folder just cleared.
  BackupDirModified = false;
  MakeBackup = FReplaceOptions->MakeBackup;
  WriteLog = FReplaceOptions->WriteLog;
  ViewLog = FReplaceOptions->ViewLog;
  FPage = wpStep1;
}

void TWizardForm::SetModeReplace(bool replace) { ModeReplace = replace; }

void TWizardForm::SetBackupDir(const String& folder) {
  BackupDir = folder;
  BackupDirModified = true;
}

Integer TWizardForm::GetCurStep() const {
  switch (FPage) {
    case wpStep1: return 1;
    case wpStep2Restore: case wpStep2Replace: return 2;
    case wpStep3Proj: case wpStep3Dir: return 3;
    case wpStep4: return 4;
    // Both branches end on this page, so the mode decides its number.
    case wpFinalStep: return ModeReplace ? 5 : 3;
  }
  return 1;
}

// Of the seven pages a replace skips the restore page and one of the two step 3 pages: 7 - 2 = 5.
Integer TWizardForm::GetStepCount() const { return ModeReplace ? kPageCount - 2 : 3; }

String TWizardForm::GetCaption() const { return Format(SWizardCaption, {FProductName, GetCurStep(), GetStepCount()}); }

String TWizardForm::GetPageTitle() const { return kPageTitles[FPage]; }

bool TWizardForm::CanNext() const {
  switch (FPage) {
    case wpStep2Restore: return !UndoFile.empty();
    case wpStep3Dir: return !Directory.empty();
    case wpFinalStep: return false;
    default: return true;
  }
}

bool TWizardForm::Next() {
  if (!CanNext()) return false;
  switch (FPage) {
    case wpStep1: FPage = ModeReplace ? wpStep2Replace : wpStep2Restore; return true;
    case wpStep2Restore:
      if (!FileExists(UndoFile)) {
        ShowMessage(Format(SUndoFileMissing, {UndoFile}));
        return false;
      }
      ShowRestoreSummary();
      FPage = wpFinalStep;
      return true;
    case wpStep2Replace:
      if (DestProject) {
        FillUnitList();
        FPage = wpStep3Proj;
      } else {
        FPage = wpStep3Dir;
      }
      return true;
    case wpStep3Proj:
      if (std::none_of(Modules.begin(), Modules.end(), [](const TModule& m) { return m.Checked; })) {
        ShowMessage(SNoUnitSelected);
        return false;
      }
      SetDefaultBackupFolder();
      FPage = wpStep4;
      return true;
    case wpStep3Dir:
      if (!DirectoryExists(Directory)) {
        ShowMessage(Format(STargetMissing, {Directory}));
        return false;
      }
      // The default lies inside Directory, which is settled only when this page is left.
      SetDefaultBackupFolder();
      FPage = wpStep4;
      return true;
    case wpStep4:
      // Built on every entry to the final page, so options changed after Back show up in the new
      // summary.
      ShowReplaceSummary();
      FPage = wpFinalStep;
      return true;
    case wpFinalStep: return false;
  }
  return false;
}

bool TWizardForm::CanBack() const { return FPage != wpStep1; }

void TWizardForm::Back() {
  switch (FPage) {
    case wpStep1: break;
    case wpStep2Restore: case wpStep2Replace: FPage = wpStep1; break;
    case wpStep3Proj: case wpStep3Dir: FPage = wpStep2Replace; break;
    case wpStep4: FPage = DestProject ? wpStep3Proj : wpStep3Dir; break;
    case wpFinalStep: FPage = ModeReplace ? wpStep4 : wpStep2Restore; break;
  }
}

void TWizardForm::FillUnitList() {
  // A list already filled is kept, so the user's ticks survive Back and Next; Finish empties it,
  // and the next pass reads the units again.
  if (!Modules.empty()) return;
  for (Integer i = 0; i < TIDEUtils::GetUnitCount(); ++i) {
    const String name = TIDEUtils::GetUnitName(i);
    // Comparing in upper case accepts both "Unit1.pas" and "UNIT1.PAS"; the folder is dropped and
    // the unit starts ticked.
    if (UpperCase(ExtractFileExt(name)) == u".PAS") Modules.push_back({ExtractFileName(name), true});
  }
  std::stable_sort(Modules.begin(), Modules.end(), [](const TModule& a, const TModule& b) { return AnsiCompareText(a.Name, b.Name) < 0; });
}

String TWizardForm::BaseFolder() const { return DestProject ? ExtractFilePath(FProjectName) : Directory; }

void TWizardForm::SetDefaultBackupFolder() {
  // Recomputed on each pass through step 3, so the default follows a changed destination; a folder
  // given to SetBackupDir, even an empty one, is left alone.
  if (!BackupDirModified) BackupDir = AddPath(BaseFolder(), u"RBackup");
}

String TWizardForm::GetBackupFolder() const {
  // Only a leading slash counts as absolute: "/bak" is returned as it is, "bak" goes inside
  // BaseFolder.
  if (!BackupDir.empty() && BackupDir[0] == u'/') return BackupDir;
  return AddPath(BaseFolder(), BackupDir);
}

void TWizardForm::ShowRestoreSummary() {
  Summary = u"Mode: " + String(u"Restore original files from backup") + u"\n\n" + Format(u"Undo file: \"%s\"", {UndoFile}) + u"\n\n";
}

void TWizardForm::ShowReplaceSummary() {
  String s = u"Mode: " + Format(u"Replace %s components", {FReplaceOptions->GetSourceName()}) + u"\n\n";
  s += u"Scan destination: " + (DestProject ? String(u"Current open project") : Format(u"Folder \"%s\"", {Directory})) + u"\n\n";
  if (MakeBackup) s += Format(u"Backup dir: \"%s\"", {GetBackupFolder()}) + u"\n\n";
  if (WriteLog) {
    s += String(u"Write log file") + u"\n\n";
    if (ViewLog) s += String(u"View log afer replace") + u"\n\n";
  }
  if (DestProject) {
    s += u"Units list:\n";
    for (const TModule& m : Modules)
      if (m.Checked) s += m.Name + u"\n";
  }
  Summary = s;
}

void TWizardForm::Finish() {
  if (!CanFinish()) return;
  TReplaceOptions* options = FReplaceOptions;
  if (DestProject) {
    options->Dest = sdProject;
    // Unticked units go first, so the loop below can join all that remain: "A.pas" and "B.pas"
    // become two lines with no break after the last.
    std::erase_if(Modules, [](const TModule& m) { return !m.Checked; });
    String list;
    for (const TModule& m : Modules) list += (list.empty() ? String() : String(u"\n")) + m.Name;
    options->ModuleList = list;
  } else {
    options->Dest = sdDirectory;
  }
  options->Directory = Directory;
  options->IncludeSubDirs = SubDirs;
  options->MakeBackup = MakeBackup;
  options->ConnectionDefFileName = GetConnectionDefFileName();
  options->DriverConfFileName = GetDriverConfFileName();
  options->BackupDir = GetBackupFolder();
  options->WriteLog = WriteLog;
  options->ViewLog = ViewLog;
  AddToHistory(DirHistory, Directory);
  // The history keeps the text as entered, while the options received the resolved folder.
  AddToHistory(BackDirHistory, BackupDir);
  Modules.clear();
}

void TWizardForm::LoadState(TRegIniFile* ini, const String& section) {
  // The current value serves as the default, so a missing entry leaves the control unchanged; the
  // same holds for the other reads here.
  DirHistory.SetText(ini->ReadString(section, u"DirHistory", DirHistory.GetText()));
  BackDirHistory.SetText(ini->ReadString(section, u"BackDirHistory", BackDirHistory.GetText()));
  // Goes through the virtual method so that an override handles the remembered mode like a click.
  SetModeReplace(ini->ReadBool(section, u"ReplaceMode", ModeReplace));
  UndoFile = ini->ReadString(section, u"LastUndo", UndoFile);
}

void TWizardForm::SaveState(TRegIniFile* ini, const String& section) {
  ini->WriteString(section, u"DirHistory", DirHistory.GetText());
  ini->WriteString(section, u"BackDirHistory", BackDirHistory.GetText());
  ini->WriteBool(section, u"ReplaceMode", ModeReplace);
  // LoadState puts this path into UndoFile, offering the restore page the undo file in the backup
  // folder; with MakeBackup off an empty text is stored.
  ini->WriteString(section, u"LastUndo", MakeBackup ? AddPath(GetBackupFolder(), u"RExpert.reu") : String());
}

Integer TWizardForm::GetWizardMode() { return ModeReplace ? 0 : 100; }

void TWizardForm::SetLabel2Caption(const String& sourceName, const String& productName) {
  // The product name fills the first and third placeholders, the source name the second.
  Label2 = Format(SLabel2Caption, {productName, sourceName, productName});
}

void TWizardForm::ShowMessage(const String& text) {
  // Without a handler the text is dropped; without options the caption is empty.
  if (FOnMessage) FOnMessage(FReplaceOptions ? FReplaceOptions->Caption() : String(), text);
}
