// The confirmation asked before files are restored (and, in the IDE, before its project is
// saved or closed), which the user can switch off per kind of operation.
#pragma once

#include <functional>

#include "PlString.h"

class TRegIniFile;

// What the confirmation dialog shows; the answer: whether the user said Yes, and whether
// "Don't ask me this again" was ticked.
struct TSaveWarning {
  String Caption;
  String Warn;  // the question
  String Note;
};
struct TSaveWarnAnswer {
  bool Yes = false;
  bool DontAskAgain = false;
};
using TSaveWarnProc = std::function<TSaveWarnAnswer(const TSaveWarning& warning)>;

// The value "ReplaceProjWarn", "RestoreProjWarn", "ReplaceDirWarn" or "RestoreDirWarn" in the
// section `caption` (default true) decides whether to ask; false goes on without asking. Yes
// goes on and stores the opposite of "Don't ask me this again"; No changes nothing.
bool ConfirmSave(TRegIniFile* settings, const String& caption, bool isProject, bool isRestore, const TSaveWarnProc& ask);
