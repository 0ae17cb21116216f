/*
 * Links the wizard's dialog with the replacers and the settings file. CreateWizardForm fills a
 * dialog from the stored settings; once the user has confirmed it, Execute runs the chosen work
 * and stores the settings again. The default replacer supplies the settings section and the
 * restore, whichever replacer does the replacing. Without a settings file, loading and saving do
 * nothing.
 */
#include "ReplaceExpert.h"

#include <algorithm>
#include <memory>

#include "IDEUtils.h"
#include "PlFormat.h"
#include "RegIniFile.h"
#include "Replacer.h"

// Drops single marks and keeps one of each pair: "R&&D &Tool" becomes "R&D Tool". A mark at the
// end of the text is dropped too.
String RemoveAmpersands(const String& text) {
  String result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'&') {
      if (i + 1 < text.size() && text[i + 1] == u'&') result += text[++i];
      continue;
    }
    result += text[i];
  }
  return result;
}

TCompReplaceExpert::TCompReplaceExpert(TWizardFormClass wizardFormClass, const String& productName,
                                       TComponentReplacer* componentReplacer)
    : FProductName(productName), FWizardFormClass(wizardFormClass) {
  RegisterReplacer(componentReplacer);
}

TCompReplaceExpert::~TCompReplaceExpert() = default;

// The order of registration matters: Execute uses the dialog's mode as an index into this list, so
// it must match the order of the dialog's choices.
void TCompReplaceExpert::RegisterReplacer(TComponentReplacer* componentReplacer) { FReplacers.push_back(componentReplacer); }

TComponentReplacer* TCompReplaceExpert::GetReplacer(Integer replacerIndex) const {
  PL_ASSERT_MSG(replacerIndex >= 0 && static_cast<std::size_t>(replacerIndex) < FReplacers.size(), "Replacer index out of range");
  return FReplacers[static_cast<std::size_t>(replacerIndex)];
}

TComponentReplacer* TCompReplaceExpert::GetDefaultReplacer() const {
  PL_ASSERT_MSG(!FReplacers.empty(), "No replacer registered");
  return FReplacers.front();
}

String TCompReplaceExpert::GetIDString() const {
  return Format(u"Tarvel.%sMigrationWizard", {GetDefaultReplacer()->GetReplaceOptions()->GetSourceName()}) + u"." +
         RemoveAmpersands(FProductName);
}

String TCompReplaceExpert::GetName() const { return GetDefaultReplacer()->GetReplaceOptions()->Caption(); }

String TCompReplaceExpert::GetMenuItemName() const {
  String source = GetDefaultReplacer()->GetReplaceOptions()->GetSourceName();
  // A source name such as "BDE/IBX" becomes "BDE_IBX" in the item's name.
  std::replace(source.begin(), source.end(), u'/', u'_');
  return u"RExpertItem" + source + RemoveAmpersands(FProductName);
}

String TCompReplaceExpert::Section() const { return GetDefaultReplacer()->GetReplaceOptions()->Caption(); }

TWizardForm* TCompReplaceExpert::CreateWizardForm() {
  // Until release hands the dialog to the caller, the pointer frees it if a step in between
  // raises.
  std::unique_ptr<TWizardForm> dialog(FWizardFormClass.Create());
  TReplaceOptions* options = GetDefaultReplacer()->GetReplaceOptions();
  const String product = RemoveAmpersands(FProductName);
  dialog->SetProductName(product);
  dialog->SetReplaceOptions(options);
  dialog->SetLabel2Caption(options->GetSourceName(), product);
  dialog->ModeReplaceCaption = Format(u"&Replace %s components", {options->GetSourceName()});
  LoadDesktop(dialog.get());
  return dialog.release();
}

void TCompReplaceExpert::LoadDesktop(TWizardForm* dialog) {
  if (!FSettings) return;
  // The options and the dialog's state share one section, so their value names must not clash.
  GetDefaultReplacer()->GetReplaceOptions()->LoadFromIniFile(FSettings, Section());
  dialog->LoadState(FSettings, Section());
}

void TCompReplaceExpert::SaveDesktop(TWizardForm* dialog) {
  if (!FSettings) return;
  GetDefaultReplacer()->GetReplaceOptions()->SaveToIniFile(FSettings, Section());
  dialog->SaveState(FSettings, Section());
  // The writes above change only memory; this call brings them to disk.
  FSettings->UpdateFile();
}

TExpertResult TCompReplaceExpert::Execute(TWizardForm* dialog) {
  const Integer mode = dialog->GetWizardMode();
  // Restore mode is picked out before GetReplacer, whose assertion accepts only indexes of
  // registered replacers. The settings are saved after a failed or declined run as well.
  const TExpertResult result = mode == kRestoreMode ? PerformRestore(dialog->UndoFile) : PerformReplace(GetReplacer(mode));
  SaveDesktop(dialog);
  return result;
}

TExpertResult TCompReplaceExpert::PerformReplace(TComponentReplacer* componentReplacer) {
  const String caption = componentReplacer->GetReplaceOptions()->Caption();
  // Only a project run asks for the project to be saved; a folder run skips the call. A failed
  // save ends the run before the replacer starts.
  if (componentReplacer->GetReplaceOptions()->Dest == sdProject && !TIDEUtils::SaveProject()) {
    Message(caption, SProjectNotSaved, mkInformation);
    return erFailed;
  }
  if (!componentReplacer->PerformReplace()) {
    Message(caption, SReplaceFailed, mkError);
    return erFailed;
  }
  Message(caption, SReplaceSucceeded, mkInformation);
  return erDone;
}

TExpertResult TCompReplaceExpert::PerformRestore(const String& undoFile) {
  // Any replacer could restore, as the undo list itself names the originals and their backups.
  TComponentReplacer* replacer = GetDefaultReplacer();
  const String caption = replacer->GetReplaceOptions()->Caption();
  // The question is asked only when both a settings file and a confirmation handler are set;
  // otherwise the restore starts at once. A refusal returns without a message.
  if (FSettings && FOnConfirm && !ConfirmSave(FSettings, caption, false, true, FOnConfirm)) return erDeclined;
  if (!replacer->PerformRestore(undoFile)) {
    Message(caption, SRestoreFailed, mkError);
    return erFailed;
  }
  Message(caption, SRestoreSucceeded, mkInformation);
  return erDone;
}

void TCompReplaceExpert::Message(const String& caption, const String& text, TMessageKind kind) const {
  // Calling an empty std::function would throw, so without a handler the message is dropped.
  if (FOnMessage) FOnMessage(caption, text, kind);
}
