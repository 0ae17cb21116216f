/*
 * Builds the settings value name from the two flags, returns at once when that value is false, and
 * otherwise leaves the decision to the `ask` callback.
 */
#include "SaveWarn.h"

#include "RegIniFile.h"

bool ConfirmSave(TRegIniFile* settings, const String& caption, bool isProject, bool isRestore, const TSaveWarnProc& ask) {
  const String value = String(isRestore ? u"Restore" : u"Replace") + (isProject ? u"ProjWarn" : u"DirWarn");
  if (!settings->ReadBool(caption, value, true)) return true;
  TSaveWarning warning;
  warning.Caption = caption;
  warning.Note = isProject && !isRestore ? u"Project forms will be hidden." : u"Current project will be closed.";
  warning.Warn = isRestore ? u"Old files will be restored from backup. Continue?" : u"Current project will be saved. Continue?";
  const TSaveWarnAnswer answer = ask(warning);
  // Stored only after Yes: a No with the box ticked still asks next time.
  if (answer.Yes) settings->WriteBool(caption, value, !answer.DontAskAgain);
  return answer.Yes;
}
