/*
 * Offers the component sets in the order of TMorReplacerIndex, so the chosen index also fits
 * MorReplacer; keep both orders alike. Show always returns the choice to BDE.
 */
#include "MorWizard.h"

#include "PlFormat.h"

TMorWizardForm::TMorWizardForm() {
  for (const char16_t* item : {u"BDE", u"IBX", u"FIBPlus"}) ReplaceComponents.Add(item);
  ModeReplaceCaption = u"&Replace components";
}

void TMorWizardForm::Show() {
  TWizardForm::Show();
  SetReplaceComponents(0);
}

void TMorWizardForm::SetModeReplace(bool replace) {
  TWizardForm::SetModeReplace(replace);
  ReplaceComponentsEnabled = replace;
}

void TMorWizardForm::SetReplaceComponents(Integer index) {
  ReplaceComponentsIndex = index;
  ModeReplaceCaption = Format(u"Replace %s components", {ReplaceComponents.GetStrings(index)});
}

// Gives 0, 1 or 2 for the chosen set when replacing, else 100, which is no replacer index.
Integer TMorWizardForm::GetWizardMode() { return ModeReplace ? ReplaceComponentsIndex : 100; }

void TMorWizardForm::SetLabel2Caption(const String&, const String&) { Label2 = SMorLabel2Caption; }
