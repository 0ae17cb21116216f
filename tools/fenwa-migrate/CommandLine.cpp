/*
 * Turns the argument list into a TCommandLine and holds the help text. The first argument picks
 * the command; the loop then splits each option from its value, checks that it belongs to that
 * command and stores it. Choices that were not given stay empty optionals, which lets the pages
 * fall back on remembered settings. Input that cannot be accepted leaves by TUsageError, and
 * checks across options wait until everything is read.
 */
#include "CommandLine.h"

#include <cstdlib>

namespace {

const char* const kHelp = R"(fenwa-migrate: the FENWA migration wizard, run from the command line.

It rewrites the units (.pas, .dpr) and form files (.dfm, .nfm, text or binary) of a project
built on BDE, IBX or FibPlus components to use FENWA's components, keeps a backup of every file
it changes with an undo list, and restores the originals from that list.

Usage:
  fenwa-migrate replace [options]
  fenwa-migrate restore [UNDO-FILE] [options]
  fenwa-migrate settings [--settings FILE]
  fenwa-migrate --help

Replace: the wizard's steps, with their choices as options.
  --set BDE|IBX|FIBPlus   the component set to replace (default BDE)
  --project FILE          migrate the units of this project (.dpr) that its uses clause names
  --units NAMES           with --project: only these units, file names separated by commas
  --folder DIR            migrate the units found in a folder (default: the folder used last)
  --subfolders            ... and in its subfolders;  --no-subfolders: not
  --backup DIR            the backup folder; a relative one lies in the project's or the target
                          folder (default: RBackup there)
  --no-backup             keep no backups and no undo list
  --log, --no-log         write Wiz_Log.txt into the project's or the target folder, or not
  --view-log              print the log after the run;  --no-view-log: not
  --codepage N            the code page of files without byte-order mark, as the source was
                          written (for example 1252); default: UTF-8
  --allow-outside         let the project name units outside its folder
Restore:
  UNDO-FILE               the undo list (RExpert.reu) a replace wrote (default: the last one)
  --yes                   restore without asking first
  --dont-ask-again        with the answer yes: do not ask before later restores either
Both:
  --settings FILE         the file that keeps the wizard's choices and folder histories (default:
                          $XDG_CONFIG_HOME/Tarvel/FENWA/MigrationWizard.ini, else under ~/.config)

Options not given take the values of the last use, as the wizard's pages show them.

Exit status: 0 done; 1 the run failed (see the messages and the log; originals that were
changed are named); 2 the command line or a step refused the input, nothing was done;
3 the restore was not confirmed, nothing was done.
)";

// Names the options whose value may stand in the next argument. An option missing here would get
// an empty value, and its real value would be read as a separate argument. The form with an equals
// sign does not consult this list.
bool TakesValue(const std::string& option) {
  for (const char* o : {"--set", "--project", "--units", "--folder", "--backup", "--codepage", "--settings"})
    if (option == o) return true;
  return false;
}

}  // namespace

const char* HelpText() { return kHelp; }

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  TCommandLine cl;
  if (args.empty()) throw TUsageError{"no command given"};
  std::size_t i = 0;
  const std::string& command = args[i++];
  // The command is still the default, Help, so returning the untouched structure asks for the help
  // text.
  if (command == "--help" || command == "-h" || command == "help") return cl;
  if (command == "replace") {
    cl.Command = TCommand::Replace;
  } else if (command == "restore") {
    cl.Command = TCommand::Restore;
  } else if (command == "settings") {
    cl.Command = TCommand::Settings;
  } else {
    throw TUsageError{"unknown command \"" + command + "\""};
  }
  const bool replace = cl.Command == TCommand::Replace, restore = cl.Command == TCommand::Restore;
  for (; i < args.size(); ++i) {
    std::string option = args[i], value;
    const std::size_t eq = option.find('=');
    // Only arguments starting with two dashes are split, so an undo file path containing an equals
    // sign stays whole. The split is at the first one: --folder=a=b gives the option --folder and
    // the value a=b.
    if (option.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = option.substr(eq + 1);
      option.erase(eq);
    } else if (TakesValue(option)) {
      if (i + 1 == args.size()) throw TUsageError{option + " needs a value"};
      value = args[++i];
    }
    // Called before the value is stored, so for example --yes after replace is refused rather than
    // ignored.
    auto only = [&](bool allowed) {
      if (!allowed) throw TUsageError{option + " does not go with " + command};
    };
    if (option == "--help" || option == "-h") {
      // Help wins over whatever was read before it: the rest of the arguments and the checks after
      // the loop are skipped.
      cl.Command = TCommand::Help;
      return cl;
    } else if (option == "--settings") {
      cl.Settings = value;
    } else if (option == "--set") {
      only(replace);
      // The match is exact, so ibx is refused. ReplacePages relies on this, as it takes any name
      // other than BDE and IBX for FIBPlus.
      if (value != "BDE" && value != "IBX" && value != "FIBPlus") throw TUsageError{"--set is BDE, IBX or FIBPlus"};
      cl.Set = value;
    } else if (option == "--project") {
      only(replace);
      cl.Project = value;
    } else if (option == "--units") {
      only(replace);
      cl.Units = value;
    } else if (option == "--folder") {
      only(replace);
      cl.Folder = value;
    } else if (option == "--subfolders" || option == "--no-subfolders") {
      only(replace);
      // When both forms are given, the later one holds; with neither, the optional stays empty and
      // the remembered choice applies.
      cl.SubFolders = option == "--subfolders";
    } else if (option == "--backup") {
      only(replace);
      cl.Backup = value;
    } else if (option == "--no-backup") {
      only(replace);
      cl.MakeBackup = false;
    } else if (option == "--log" || option == "--no-log") {
      only(replace);
      cl.WriteLog = option == "--log";
    } else if (option == "--view-log" || option == "--no-view-log") {
      only(replace);
      cl.ViewLog = option == "--view-log";
    } else if (option == "--codepage") {
      only(replace);
      char* end = nullptr;
      const unsigned long cp = std::strtoul(value.c_str(), &end, 10);
      // The end pointer catches trailing characters, as in 1252x, and a number too large for
      // strtoul comes back as its maximum and fails the range test. Zero is refused because
      // CodePage uses it for not given.
      if (value.empty() || *end || cp == 0 || cp > 65535) throw TUsageError{"--codepage takes a code page number"};
      cl.CodePage = static_cast<unsigned>(cp);
    } else if (option == "--allow-outside") {
      only(replace);
      cl.AllowOutside = true;
    } else if (option == "--yes") {
      only(restore);
      cl.Yes = true;
    } else if (option == "--dont-ask-again") {
      only(restore);
      cl.DontAskAgain = true;
    } else if (option.rfind("-", 0) == 0) {
      // Must come after the known options and before the undo file, or a mistyped option would be
      // taken for a file name.
      throw TUsageError{"unknown option " + option};
    } else if (restore && !cl.UndoFile) {
      // Only the first plain argument of restore is taken; a second one falls through to the error
      // below.
      cl.UndoFile = option;
    } else {
      throw TUsageError{"unexpected argument \"" + option + "\""};
    }
  }
  // Tested after the loop so that the order of the options does not matter.
  if (cl.Units && !cl.Project) throw TUsageError{"--units goes with --project"};
  // MakeBackup is an optional, and an empty one does not equal false, so this fires only when
  // --no-backup was really given.
  if (cl.Backup && cl.MakeBackup == false) throw TUsageError{"--backup and --no-backup exclude each other"};
  return cl;
}
