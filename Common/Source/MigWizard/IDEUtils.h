// The project services the wizard asks of its host. Without an IDE the host is the command-line
// program: the "active project" is a project file (".dpr") it opened, and its modules are the
// units the project's uses clause names with an "in" path. Saving, closing and reloading files
// have nothing to do here; menus and editors do not exist.
//
// The state is process-wide, as the IDE's is; one thread uses it.
#pragma once

#include <vector>

#include "PlExceptions.h"
#include "PlString.h"

// The wizard's own refusals: a file it cannot carry without changing it, a path that leads
// outside the folder being migrated, a run that has no temporary folder.
PL_EXCEPTION(EMigrationError, Exception)

class TIDEUtils {
public:
  // Reads a project file and makes it the active project. Its modules' paths are resolved from
  // the project's folder (backslashes read as "/"); a path that leads outside that folder raises
  // EMigrationError unless allowOutside. Raises EFOpenError when the file cannot be read.
  static void OpenProject(const String& projName, bool allowOutside = false);
  static bool CloseProject();
  // The active project's file name (absolute), empty when none is open.
  static String GetProjectName();
  static Integer GetUnitCount();
  // The file name (absolute) of a module of the active project; empty without project.
  static String GetUnitName(Integer ind);
  // Nothing is held unsaved: true while a project is open.
  static bool SaveProject();

  // The modules named with "in" paths by the uses clause of a project text, as written.
  static std::vector<String> ProjectModulePaths(const String& projectText);
};
