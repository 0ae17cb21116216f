// fenwa-migrate: the migration wizard's pages run from the command line. Each page is set from
// the options (or keeps what the settings file remembers), its title and choice are printed as
// the page would show them, a page that refuses its input ends the program, and the final page's
// summary is printed before the run.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "CommandLine.h"
#include "FileUtils.h"
#include "IDEUtils.h"
#include "MorReplacer.h"
#include "MorWizard.h"
#include "PlStrUtils.h"
#include "RegIniFile.h"
#include "ReplaceExpert.h"

namespace {

// The numbers are the exit statuses promised in the help text; change both together.
enum TExitCode : int { exDone = 0, exFailed = 1, exRefused = 2, exDeclined = 3 };

// A page refused its input: its message was printed.
struct TRefused {};

std::string Text(const String& s) { return s.ToUtf8(); }

// A variable that is set but empty counts as not set. With XDG_CONFIG_HOME=/cfg the file is
// /cfg/Tarvel/FENWA/MigrationWizard.ini; with only HOME=/home/u it is
// /home/u/.config/Tarvel/FENWA/MigrationWizard.ini.
String DefaultSettingsFile() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  String folder;
  if (config && *config) {
    folder = String(config);
  } else if (home && *home) {
    folder = AddPath(String(home), u".config");
  } else {
    throw TUsageError{"no home folder for the settings file: give --settings"};
  }
  return AddPath(folder, u"Tarvel/FENWA/MigrationWizard.ini");
}

// Copies the log's bytes to the output without converting them. Run installs this as ViewLogProc.
void PrintLog(const String& fileName) {
  const TBytes bytes = ReadFileBytes(fileName);
  std::cout << "\n" << std::string(bytes.begin(), bytes.end());
}

// Prints the page as it is shown: the caption, then its title with what was chosen on it.
void PrintPage(const TWizardForm& dialog, const std::string& choice) {
  std::cout << Text(dialog.GetCaption()) << "\n  " << Text(dialog.GetPageTitle());
  if (!choice.empty()) std::cout << ": " << choice;
  std::cout << "\n";
}

// TRefused carries no text, so the reason must already have been printed, by the dialog's message
// handler or by the caller. It unwinds to main, which returns exRefused.
void Next(TWizardForm& dialog) {
  if (!dialog.CanNext() || !dialog.Next()) throw TRefused{};
}

struct TMessages {
  void Show(const String& caption, const String& text) { std::cerr << Text(caption) << ": " << Text(text) << "\n"; }
};

// Walks the replace pages in order. The choices of a page are set before PrintPage and Next,
// because Next checks the page and moves on; setting them later would leave them out of that
// check.
void ReplacePages(TMorWizardForm& dialog, const TCommandLine& cl) {
  dialog.SetModeReplace(true);
  // The index follows the order in which Run sets up the replacers: BDE, IBX, FIBPlus. The parser
  // has already refused other names.
  const Integer set = cl.Set == "BDE" ? 0 : cl.Set == "IBX" ? 1 : 2;
  dialog.SetReplaceComponents(set);
  std::cout << Text(String(SWelcome)) << "\n" << Text(dialog.Label2) << "\n" << Text(String(SAdvice)) << "\n\n";
  PrintPage(dialog, Text(RemoveAmpersands(dialog.ModeReplaceCaption)));
  Next(dialog);

  // When both --project and --folder are given, the folder decides and the run goes by disk
  // folder.
  dialog.DestProject = cl.Project && !cl.Folder;
  PrintPage(dialog, dialog.DestProject ? "Current open project" : "Disk folder");
  Next(dialog);

  if (dialog.DestProject) {
    if (cl.Units) {
      // Everything is unchecked first, so that only the named units remain. Without --units the
      // modules keep the checks they came with.
      for (auto& module : dialog.Modules) module.Checked = false;
      // The added comma ends the last name like the others. A.pas,B.pas becomes A.pas,B.pas, with
      // commas at 5 and 11; the search from 12 then finds none and the loop stops. Doubled commas
      // give empty names, which are skipped.
      std::string names = *cl.Units + ",";
      for (std::size_t start = 0, comma; (comma = names.find(',', start)) != std::string::npos; start = comma + 1) {
        const String name(names.substr(start, comma - start));
        if (name.empty()) continue;
        bool found = false;
        for (auto& module : dialog.Modules) {
          if (SameText(module.Name, name)) module.Checked = found = true;
        }
        // One unknown name refuses the whole run, so a typing error cannot quietly leave a unit
        // unmigrated.
        if (!found) {
          std::cerr << "The project has no unit \"" << Text(name) << "\".\n";
          throw TRefused{};
        }
      }
    }
    std::string units;
    for (const auto& module : dialog.Modules)
      if (module.Checked) units += (units.empty() ? "" : ", ") + Text(module.Name);
    PrintPage(dialog, units);
  } else {
    // Without these options the dialog keeps the folder and subfolder choice it already has, which
    // is why an empty folder is still possible below.
    if (cl.Folder) dialog.Directory = ExpandFileName(String(*cl.Folder));
    if (cl.SubFolders) dialog.SubDirs = *cl.SubFolders;
    if (dialog.Directory.empty()) {
      std::cerr << "No folder was given: use --folder.\n";
      throw TRefused{};
    }
    PrintPage(dialog, Text(dialog.Directory) + (dialog.SubDirs ? " (including subfolders)" : ""));
  }
  Next(dialog);

  if (cl.MakeBackup) dialog.MakeBackup = *cl.MakeBackup;
  if (cl.Backup) {
    // Naming a backup folder also turns backups on, even where the remembered choice is off. The
    // parser has excluded --no-backup together with --backup.
    dialog.MakeBackup = true;
    dialog.SetBackupDir(String(*cl.Backup));
  }
  if (cl.WriteLog) dialog.WriteLog = *cl.WriteLog;
  if (cl.ViewLog) dialog.ViewLog = *cl.ViewLog;
  std::string advanced = dialog.MakeBackup ? "Make backup to \"" + Text(dialog.GetBackupFolder()) + "\"" : "No backup";
  // Viewing the log is mentioned only when one is written.
  advanced += dialog.WriteLog ? std::string(", Write log") + (dialog.ViewLog ? ", View log after replace" : "") : ", No log";
  PrintPage(dialog, advanced);
  Next(dialog);
}

void RestorePages(TMorWizardForm& dialog, const TCommandLine& cl) {
  dialog.SetModeReplace(false);
  PrintPage(dialog, "Restore original files from backup");
  Next(dialog);
  // Without an argument the dialog's own undo file stands; it is empty when none is remembered,
  // and the page is then refused.
  if (cl.UndoFile) dialog.UndoFile = ExpandFileName(String(*cl.UndoFile));
  if (dialog.UndoFile.empty()) {
    std::cerr << "No undo file was given, and no replace has written one yet.\n";
    throw TRefused{};
  }
  PrintPage(dialog, Text(dialog.UndoFile));
  Next(dialog);
}

// Answers the expert's question before a restore. With --yes nothing is printed or read, so the
// program can run unattended.
TSaveWarnAnswer Confirm(const TCommandLine& cl, const TSaveWarning& warning) {
  if (cl.Yes) return {true, cl.DontAskAgain};
  std::cout << Text(warning.Warn) << " [y/N] " << std::flush;
  std::string answer;
  // End of input counts as an empty answer and therefore as no, so a closed input never confirms a
  // restore.
  if (!std::getline(std::cin, answer)) answer.clear();
  const bool yes = answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
  return {yes, cl.DontAskAgain};
}

void PrintSettings(TRegIniFile& settings) {
  const String section = MorReplaceOptions()->Caption();
  std::cout << "Settings file: " << Text(settings.GetFileName()) << "\n[" << Text(section) << "]\n";
  for (const char16_t* name : {u"Dest", u"Directory", u"IncludeSubDirs", u"MakeBackup", u"WriteLog", u"ViewLog",
                               u"ReplaceMode", u"LastUndo", u"RestoreDirWarn", u"DirHistory", u"BackDirHistory"}) {
    // Names that were never stored are left out, which sets them apart from those stored with an
    // empty value.
    if (!settings.ValueExists(section, name)) continue;
    String value = settings.ReadString(section, name, String());
    // Puts a value of several lines on one: entries a and b on separate lines print as a; b. The
    // loop ends because the replacement contains no line break.
    for (std::size_t p; (p = value.find(u'\n')) != String::npos;) value.replace(p, 1, u"; ");
    std::cout << Text(name) << " = " << Text(value) << "\n";
  }
}

// Sets up the expert and the dialog, walks the pages, runs the replace or restore and reports the
// outcome. Up to Finish a refusal or an exception leaves for main and ends with status 2; from the
// run onward the status is decided here.
int Run(const TCommandLine& cl) {
  TRegIniFile settings(cl.Settings ? ExpandFileName(String(*cl.Settings)) : DefaultSettingsFile());
  if (cl.Command == TCommand::Settings) {
    PrintSettings(settings);
    return exDone;
  }
  // Done before the dialog is created and shown, since ReplacePages works on the project's modules
  // through the dialog.
  if (cl.Project) TIDEUtils::OpenProject(String(*cl.Project), cl.AllowOutside);

  TCompReplaceExpert expert(TWizardFormClass::Of<TMorWizardForm>(), u"FENWA", MorReplacer(riBDE));
  expert.RegisterReplacer(MorReplacer(riIBX));
  expert.RegisterReplacer(MorReplacer(riFibPlus));
  expert.SetSettings(&settings);
  expert.SetOnMessage([](const String& caption, const String& text, TMessageKind kind) {
    (kind == mkError ? std::cerr : std::cout) << Text(caption) << ": " << Text(text) << "\n";
  });
  // Holds the command line by reference, which is sound because main keeps it until Run has
  // returned.
  expert.SetOnConfirm([&cl](const TSaveWarning& warning) { return Confirm(cl, warning); });
  // The downcast holds because the expert was given TMorWizardForm as its form class. The
  // unique_ptr owns the form.
  std::unique_ptr<TMorWizardForm> dialog(static_cast<TMorWizardForm*>(expert.CreateWizardForm()));
  TMessages messages;
  dialog->SetOnMessage(TWizardMessageProc::Bind(&messages, &TMessages::Show));
  dialog->Show();
  if (cl.Command == TCommand::Replace) {
    ReplacePages(*dialog, cl);
  } else {
    RestorePages(*dialog, cl);
  }
  PrintPage(*dialog, "");
  std::cout << "  Summary:\n" << Text(dialog->Summary);
  dialog->Finish();
  TReplaceOptions* options = MorReplaceOptions();
  // ReplacePages sets neither of these on a page, so they go straight into the shared options, and
  // must do so before the run starts.
  options->SourceCodePage = cl.CodePage;
  options->AllowOutside = cl.AllowOutside;
  ViewLogProc = &PrintLog;
  const Integer mode = dialog->GetWizardMode();
  // A restore has no component set of its own, so the default replacer is the one asked for the
  // restored files afterwards.
  TComponentReplacer* replacer = mode == kRestoreMode ? expert.GetDefaultReplacer() : expert.GetReplacer(mode);
  TExpertResult result;
  // Caught here rather than in main, so that a failed run ends with status 1 and not with the
  // status for refused input.
  try {
    result = mode == kRestoreMode ? expert.PerformRestore(dialog->UndoFile) : expert.PerformReplace(replacer);
  } catch (const Exception& e) {
    std::cerr << "Error: " << Text(e.GetMessage()) << "\n";
    if (mode != kRestoreMode) std::cerr << "No original file was changed.\n";
    return exFailed;
  }
  if (mode != kRestoreMode && replacer->GetLogIncomplete())
    std::cerr << "The log " << Text(replacer->GetLogFileName()) << " could not be written to its end.\n";
  if (result == erDeclined) {
    std::cout << "Nothing was restored.\n";
    return exDeclined;
  }
  if (mode == kRestoreMode) {
    for (const String& file : replacer->GetRestoredFiles()) std::cout << "Restored: " << Text(file) << "\n";
  } else if (result == erDone) {
    for (const String& file : replacer->GetChangedOriginals()) std::cout << "Changed: " << Text(file) << "\n";
    if (options->MakeBackup) std::cout << "Undo list: " << Text(AddPath(options->BackupDir, u"RExpert.reu")) << "\n";
  } else {
    // After a failed replace, these are the originals that still differ from what they were; they
    // go to the error output so that they are seen even when normal output is redirected.
    for (const String& file : replacer->GetChangedOriginals()) std::cerr << "Changed and not put back: " << Text(file) << "\n";
    if (replacer->GetChangedOriginals().empty()) std::cerr << "No original file was changed.\n";
  }
  // The choices are kept for the next use, whatever the run came to.
  try {
    // Failing to save is only reported: the exit status still tells how the replace or restore
    // went.
    expert.SaveDesktop(dialog.get());
  } catch (const Exception& e) {
    std::cerr << "The settings were not saved: " << Text(e.GetMessage()) << "\n";
  }
  return result == erDone ? exDone : exFailed;
}

}  // namespace

int main(int argc, char** argv) {
  // The pages and the messages interleave as they are written.
  std::cout << std::unitbuf;
  try {
    // The program's own name is skipped, so the command is the first element.
    const TCommandLine cl = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (cl.Command == TCommand::Help) {
      std::cout << HelpText();
      return exDone;
    }
    return Run(cl);
  } catch (const TUsageError& e) {
    std::cerr << "fenwa-migrate: " << e.Message << "\nTry fenwa-migrate --help.\n";
    return exRefused;
  } catch (const TRefused&) {
    return exRefused;
  } catch (const Exception& e) {
    // Exceptions from the replace or restore itself are caught in Run. What arrives here comes
    // from steps around it, such as opening the project or the settings, hence exRefused.
    std::cerr << "Error: " << Text(e.GetMessage()) << "\n";
    return exRefused;
  }
}
