// The command line of fenwa-migrate: its command, options and help.
#pragma once

#include <optional>
#include <string>
#include <vector>

enum class TCommand { Help, Replace, Restore, Settings };

struct TCommandLine {
  TCommand Command = TCommand::Help;
  std::string Set = "BDE";              // BDE, IBX or FIBPlus
  std::optional<std::string> Project;   // --project
  std::optional<std::string> Folder;    // --folder
  std::optional<std::string> Units;     // --units, comma-separated
  std::optional<bool> SubFolders;       // --subfolders / --no-subfolders
  std::optional<std::string> Backup;    // --backup
  std::optional<bool> MakeBackup;       // --no-backup
  std::optional<bool> WriteLog;         // --log / --no-log
  std::optional<bool> ViewLog;          // --view-log / --no-view-log
  unsigned CodePage = 0;                // --codepage
  bool AllowOutside = false;            // --allow-outside
  std::optional<std::string> UndoFile;  // restore's argument
  bool Yes = false;                     // --yes
  bool DontAskAgain = false;            // --dont-ask-again
  std::optional<std::string> Settings;  // --settings
};

// Raised for a command line that cannot be read; the message says why.
struct TUsageError {
  std::string Message;
};

TCommandLine ParseCommandLine(const std::vector<std::string>& args);
const char* HelpText();
