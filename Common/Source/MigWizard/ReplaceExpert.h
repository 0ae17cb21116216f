// The migration expert: it makes the wizard's dialog as the IDE's menu item does, keeps the
// wizard's settings between uses, and after the dialog closed with OK runs the replace or the
// restore the user chose, with the messages the user is shown.
//
// What the IDE adds is left to the host: no menu item, no saving of open editors, no hiding of
// form designers, no reloading of modules afterwards. The host shows the messages and asks the
// confirmation before a restore.
#pragma once

#include <functional>
#include <vector>

#include "SaveWarn.h"
#include "Wizard.h"

class TComponentReplacer;
class TRegIniFile;

enum TMessageKind : Byte { mkInformation, mkError };
using TExpertMessageProc = std::function<void(const String& caption, const String& text, TMessageKind kind)>;

// What a use of the wizard came to.
enum TExpertResult : Byte { erDone, erFailed, erDeclined };

inline constexpr const char16_t* SReplaceSucceeded = u"Replace procedure was performed sucessfully.";
inline constexpr const char16_t* SReplaceFailed = u"Replace failed.";
inline constexpr const char16_t* SProjectNotSaved = u"Cannot start replace process.\r\nProject was not saved.";
inline constexpr const char16_t* SRestoreSucceeded = u"Files were succefully restored.";
inline constexpr const char16_t* SRestoreFailed = u"Failed to restore files.";
inline constexpr Integer kRestoreMode = 100;

class TCompReplaceExpert : public TObject {
  PL_CLASS(TCompReplaceExpert, TObject)
public:
  // The default replacer (index 0) names the captions and the settings section.
  TCompReplaceExpert(TWizardFormClass wizardFormClass, const String& productName, TComponentReplacer* componentReplacer);
  ~TCompReplaceExpert() override;

  void RegisterReplacer(TComponentReplacer* componentReplacer);
  TComponentReplacer* GetReplacer(Integer replacerIndex) const;
  TComponentReplacer* GetDefaultReplacer() const;

  // "Tarvel.<source>MigrationWizard.<product>", the wizard's name (the default caption) and the
  // name its menu item would have.
  String GetIDString() const;
  String GetName() const;
  String GetMenuItemName() const;

  // The dialog as the menu item makes it, with the settings loaded; the caller owns it.
  TWizardForm* CreateWizardForm();
  void LoadDesktop(TWizardForm* dialog);
  void SaveDesktop(TWizardForm* dialog);
  // After the dialog closed with OK: the restore (mode 100) or the replace of the replacer it
  // chose, then the settings saved. A run's exception leaves without saving them.
  TExpertResult Execute(TWizardForm* dialog);
  TExpertResult PerformReplace(TComponentReplacer* componentReplacer);
  TExpertResult PerformRestore(const String& undoFile);

  // The settings file (not owned), the host's message boxes and its confirmation.
  void SetSettings(TRegIniFile* value) { FSettings = value; }
  void SetOnMessage(TExpertMessageProc value) { FOnMessage = std::move(value); }
  void SetOnConfirm(TSaveWarnProc value) { FOnConfirm = std::move(value); }

private:
  void Message(const String& caption, const String& text, TMessageKind kind) const;
  String Section() const;

  String FProductName;
  TWizardFormClass FWizardFormClass;
  std::vector<TComponentReplacer*> FReplacers;  // not owned
  TRegIniFile* FSettings = nullptr;
  TExpertMessageProc FOnMessage;
  TSaveWarnProc FOnConfirm;
};

// The text without the "&" marks of menu accelerators ("&&" is one "&").
String RemoveAmpersands(const String& text);
