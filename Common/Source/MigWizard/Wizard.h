// The migration wizard's step dialog, as its logic without windows: the state of its controls,
// the pages and the moves between them, the captions, the checks of each page, the summaries,
// the remembered state and what Finish hands to the replace options. A host (the command-line
// program) sets the controls, moves through the pages and shows what the dialog would show.
//
// Pages: step 1 chooses replace or restore; restore then asks for the undo file (step 2) and
// shows its summary (step 3 of 3); replace asks for the project or a folder (step 2), the units
// of the project or the folder with its subfolders (step 3), the backup and log options (step 4)
// and shows its summary (step 5 of 5).
#pragma once

#include <vector>

#include "PlDelegate.h"
#include "PlStringList.h"

class TRegIniFile;
class TReplaceOptions;

enum TWizardPage : Byte { wpStep1, wpStep2Restore, wpStep2Replace, wpStep3Proj, wpStep3Dir, wpStep4, wpFinalStep };

// A message box of the dialog: its caption and text.
using TWizardMessageProc = TDelegate<void(const String& caption, const String& text)>;

// The wizard's texts.
inline constexpr const char16_t* SWizardCaption = u"%s Migration Wizard - Step %d of %d";
inline constexpr const char16_t* SUndoFileMissing = u"Undo file \"%s\" does not exist.";
inline constexpr const char16_t* STargetMissing = u"Target directory \"%s\" does not exist.";
inline constexpr const char16_t* SNoUnitSelected = u"At least one unit should be selected.";
inline constexpr const char16_t* SLabel2Caption =
    u"Wizard facilitates converting your application to %s. It replaces all standard %s components to "
    u"corresponding %s components. You may need to make some changes manually to compile your application "
    u"successfully.";
inline constexpr const char16_t* SWelcome = u"Welcome to Migration Wizard";
inline constexpr const char16_t* SAdvice =
    u"If any problem occurs during the migration process, you can restore your project from backup files. "
    u"However, it is highly recommended to make a reserved copy of your project before running the migration process.";

class TWizardForm : public TObject {
  PL_CLASS(TWizardForm, TObject)
  PL_CONSTRUCTOR(TWizardForm)
public:
  TWizardForm();
  ~TWizardForm() override;

  // The state of the dialog's controls.
  struct TModule {
    String Name;
    bool Checked = true;
  };
  bool ModeReplace = true;  // rbModeReplace (rbModeRestore is its opposite)
  String ModeReplaceCaption = u"&Replace BDE components";
  String Label2;
  String UndoFile;  // edUndoFile
  bool DestProject = true;  // rbDestProject (rbDestFolder is its opposite)
  bool DestProjectEnabled = true;
  std::vector<TModule> Modules;  // lbModules, sorted
  String Directory;              // cbDirectory's text
  TStringList DirHistory;        // cbDirectory's items
  bool SubDirs = false;          // chSubDirs
  bool MakeBackup = true;        // chMakeBackup
  String BackupDir;              // cbBackupDir's text
  TStringList BackDirHistory;    // cbBackupDir's items
  bool BackupDirModified = false;
  bool WriteLog = true;  // chWriteLog
  bool ViewLog = false;  // chViewLog
  String Summary;        // lSummary

  // Shows the dialog: the options into the controls, the first page.
  virtual void Show();
  // A click on a mode button.
  virtual void SetModeReplace(bool replace);
  // The user edited or browsed the backup folder.
  void SetBackupDir(const String& folder);
  // Next >, < Back and Finish as their buttons allow them. Next on a page whose check fails
  // shows the message and stays (false).
  bool CanNext() const;
  bool Next();
  bool CanBack() const;
  void Back();
  bool CanFinish() const { return FPage == wpFinalStep; }
  // Hands the settings to the replace options and the histories; the unit list is emptied.
  void Finish();

  TWizardPage GetPage() const { return FPage; }
  Integer GetCurStep() const;
  Integer GetStepCount() const;
  String GetCaption() const;
  // The title of the page shown ("Step 2 - Select backup file").
  String GetPageTitle() const;
  // The backup folder the options get: the combo box's text when it is absolute, else that text
  // inside the project's or the target folder.
  String GetBackupFolder() const;

  virtual void ShowRestoreSummary();
  virtual void ShowReplaceSummary();
  // "DirHistory", "BackDirHistory" (one item a line), "ReplaceMode", "LastUndo".
  virtual void LoadState(TRegIniFile* ini, const String& section);
  virtual void SaveState(TRegIniFile* ini, const String& section);
  // 100 for a restore, else the index of the replacer to run.
  virtual Integer GetWizardMode();
  virtual void SetLabel2Caption(const String& sourceName, const String& productName);
  virtual String GetConnectionDefFileName() { return String(); }
  virtual String GetDriverConfFileName() { return String(); }

  const String& GetProductName() const { return FProductName; }
  void SetProductName(const String& value) { FProductName = value; }
  TReplaceOptions* GetReplaceOptions() const { return FReplaceOptions; }
  void SetReplaceOptions(TReplaceOptions* value) { FReplaceOptions = value; }
  const String& GetProjectName() const { return FProjectName; }
  void SetOnMessage(TWizardMessageProc value) { FOnMessage = value; }

protected:
  void ShowMessage(const String& text);
  void SetDefaultBackupFolder();
  // The folder a relative backup folder and the default one are inside.
  String BaseFolder() const;
  void FillUnitList();

  TWizardPage FPage = wpStep1;
  String FProjectName;
  String FProductName;
  TReplaceOptions* FReplaceOptions = nullptr;
  TWizardMessageProc FOnMessage;
};

using TWizardFormClass = TClassRef<TWizardForm>;
