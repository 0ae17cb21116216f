// The wizard of the edition: the step dialog with the choice of the component set to replace,
// whose index is the replacer's.
#pragma once

#include "Wizard.h"

inline constexpr const char16_t* SMorLabel2Caption =
    u"Wizard facilitates converting your application to FENWA. It replaces BDE, IBX and FibPlus components to "
    u"corresponding FENWA components. You may need to make some changes manually to compile your application "
    u"successfully.";

class TMorWizardForm : public TWizardForm {
  PL_CLASS(TMorWizardForm, TWizardForm)
public:
  TMorWizardForm();

  // cbReplaceComponents: "BDE", "IBX", "FIBPlus"; enabled while replace is chosen.
  TStringList ReplaceComponents;
  Integer ReplaceComponentsIndex = 0;
  bool ReplaceComponentsEnabled = true;

  // Shows the dialog; the component-set list starts at its first item.
  void Show() override;
  void SetModeReplace(bool replace) override;
  // A change of the list's item.
  void SetReplaceComponents(Integer index);

  Integer GetWizardMode() override;
  void SetLabel2Caption(const String& sourceName, const String& productName) override;
};
