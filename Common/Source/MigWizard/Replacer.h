// The engine of the migration: the options of a run and the component replacer, which carries
// one replacement table (old class names to new ones, the old data-access unit and the units to
// add) and migrates either the units of the active project or the units of a folder.
//
// A run collects the units (".pas", ".dpr") and, through their {$R} directives, their form files,
// rewrites each into a temporary folder (units token by token, forms object by object), copies
// every changed original to its backup (Unit1.pas: Unit1.~pas) with an undo list "RExpert.reu"
// (original=backup, one line per changed file), copies the changed files over the originals and
// writes the log "Wiz_Log.txt". A restore copies the backups of an undo list back.
//
// What a run guarantees beyond that:
// - No original is written before every file has been rewritten; a failure before then leaves
//   every original as it was. When copying the changed files back fails, the originals already
//   overwritten are put back from their backups (a private copy when backups are off), and
//   GetChangedOriginals names any that could not be; the run then reports false.
// - Text is written back in its own encoding: UTF-16 or UTF-8 with their byte-order marks,
//   text without one in the source's code page (ReplaceOptions SourceCodePage, the system's
//   UTF-8 by default). Bytes that do not read back unchanged in that encoding stop the run with
//   EMigrationError before anything is written. Line breaks are kept; added lines use the file's.
// - Without AllowOutside, a file that lies outside the folder being migrated (after resolving
//   links) stops the run with EMigrationError.
// - Backups and restored files keep the original's permission bits; a file copied over an
//   original keeps the original's.
//
// One run at a time, on one thread.
#pragma once

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "FileUtils.h"
#include "FormParser.h"
#include "IDEUtils.h"
#include "PlStringList.h"

class Encoding;
class TRegIniFile;

enum TSearchDestination : Byte { sdProject, sdDirectory };

// The settings of one run, shared by the replacers of a system.
class TReplaceOptions : public TObject {
  PL_CLASS(TReplaceOptions, TObject)
public:
  explicit TReplaceOptions(const String& sourceName) : FSourceName(sourceName) {}

  const String& GetSourceName() const { return FSourceName; }
  // The source name followed by " Migration Wizard".
  String Caption() const { return FSourceName + u" Migration Wizard"; }
  // "Dest" (0 project, 1 folder), "Directory", "IncludeSubDirs", "MakeBackup", "WriteLog",
  // "ViewLog"; loading keeps the current values as defaults.
  void SaveToIniFile(TRegIniFile* ini, const String& section) const;
  void LoadFromIniFile(TRegIniFile* ini, const String& section);

  TSearchDestination Dest = sdProject;
  String Directory;
  bool IncludeSubDirs = false;
  bool MakeBackup = true;
  String BackupDir;
  bool WriteLog = true;
  String ModuleList;  // project run: the selected unit file names, one a line
  bool ViewLog = false;
  String ConnectionDefFileName;
  String DriverConfFileName;
  // Not stored: whether the run may reach files outside the folder being migrated, and the code
  // page of text files without byte-order mark (0: the system's).
  bool AllowOutside = false;
  Cardinal SourceCodePage = 0;

private:
  String FSourceName;
};

// The resource header of a binary form file: its name and the data size it states.
struct TRCData {
  AnsiString Name;
  Integer Size = 0;
};

// Opens a file for the user to read (the log after a run); set by the host, nullptr for none.
using TViewFileProc = void (*)(const String& fileName);
extern TViewFileProc ViewLogProc;

class TComponentReplacer : public TObject {
  PL_CLASS(TComponentReplacer, TObject)
public:
  TComponentReplacer(TFormParserClass formParserClass, const String& oldUsesUnit, const String& newUsesList,
                     TReplaceOptions* replaceOptions);
  ~TComponentReplacer() override;

  // The text a unit gets for a declared field or variable of an old class: the new name here.
  virtual String ReplaceDeclaration(const String& oldName, const String& newName);
  // ReplaceDeclaration of the name and its new name when the table holds it, else the name.
  virtual String GetNewClassName(const String& name);

  // The first pair of an old name stays in force.
  void AddReplacePair(const String& oldComp, const String& newComp);
  void ClearPairs();

  // A run with the current options: true when every changed file replaced its original.
  // Raises (after the clean-up) when a file cannot be read, converted or written.
  bool PerformReplace();
  // Copies back the backups an undo list names: false, before copying anything, when one is
  // missing or the list is empty; false at the first copy that fails (the earlier ones stay).
  bool PerformRestore(const String& undoFile);

  TStringList* GetDBList() const { return FDBList; }
  TReplaceOptions* GetReplaceOptions() const { return FReplaceOptions; }
  TFormParser* GetFormParser() const { return FormParser; }
  // The last run: its undo entries, the number of files it rewrote, the originals it changed
  // (after a failure: those it could not put back), the files a restore copied back.
  const TStringList* GetUndoList() const { return FUndoList; }
  Integer GetChangedFilesCount() const { return FChangedFilesCount; }
  const std::vector<String>& GetChangedOriginals() const { return FChangedOriginals; }
  const std::vector<String>& GetRestoredFiles() const { return FRestoredFiles; }
  // The log file of the last run; empty without one. Whether some of it could not be written.
  const String& GetLogFileName() const { return FLogFileName; }
  bool GetLogIncomplete() const { return FLog->GetWriteFailed(); }

  // The rewriting of one unit's or form's text in memory: the new text, with the number of
  // changes. A unit's resource directives append existing form files to the file list.
  String RewriteUnitText(const String& text, const String& unitFileName, Integer& changes);
  String RewriteFormText(const String& text, Integer& changes);
  // The line break of a text: its first one, CR LF when it has none.
  static String DetectLineBreak(const String& text);

protected:
  void InitUnitList();
  void CreateBackupFolder();
  void ScanDirectory(const String& folder, bool recursive);
  void ProcessFile(const String& fileName, const String& outputFolder);
  bool CopyChangedFiles(const String& tempFolder);
  // The one step by which a run or a restore writes over a file: CopyFileKeepingMode.
  virtual bool CopyFileOver(const String& source, const String& target, bool takeSourceMode);

  // Decodes a text file and reports its encoding (UTF-16 or UTF-8 by byte-order mark, else the
  // source's code page); refuses bytes that would not be written back unchanged.
  void ReadTextFile(const TBytes& bytes, const String& fileName, Encoding*& encoding, String& text);
  void ProcessUnitText(const String& text, const String& fileName, Encoding* encoding, const String& outFileName);
  String ProcessComment(const String& comment, const String& unitFileName, Integer& changes);

  void ReadFormFile(const TBytes& bytes, const String& fileName, TRCData& rcData, String& text, Encoding*& encoding,
                    bool& isBinary);
  void ProcessFormText(const String& text, const String& outFileName, Encoding* encoding, bool isBinary,
                       const TRCData& rcData);
  void WriteFormFile(const String& text, const String& outFileName, Encoding* encoding, bool isBinary,
                     const TRCData& rcData);
  void CollectDatabases(const String& fileName);
  String GetDatabaseConnection(const String& propName, const String& oldPropValue);

  // The encoding of text without byte-order mark.
  Encoding* SourceEncoding() const;
  // The byte-order mark a text file of the encoding starts with: FF FE for UTF-16, EF BB BF for
  // UTF-8, none for a code page.
  static TBytes Preamble(Encoding* encoding);
  // Text to bytes and back in an encoding: the encoding's own conversions, straight for UTF-8
  // and UTF-16, where they come to the same.
  static String DecodeText(Encoding* encoding, const Byte* bytes, std::size_t count);
  static TBytes EncodeText(Encoding* encoding, const String& text);
  // The line break of the file being rewritten, for the text ReplaceDeclaration adds.
  const String& GetLineBreak() const { return FLineBreak; }
  void Log(const String& text) { FLog->WriteLine(text); }

  TStringList* FOldComps;  // sorted, ignoring case: old names with the index of their new name
  TStringList* FNewComps;
  TStringList* FUnitList;
  TLogWriter* FLog;
  Integer FChangedFilesCount = 0;
  TStringList* FUndoList;
  TStringList* FDBList;
  TFormParser* FormParser;
  String FOldUsesUnit;  // upper case
  String FNewUsesList;  // begins with ", "
  TReplaceOptions* FReplaceOptions;

private:
  // A changed file of the run: where its new text is and where its original is kept.
  struct TChangedFile {
    String Original;
    String Saved;
  };

  Integer FindOldClass(const String& name) const;
  String FindFileIgnoringCase(const String& folder, const String& name);
  void CheckInside(const String& fileName) const;
  String RootFolder() const;
  String SaveOriginal(const String& fileName, const String& relative, Integer index);
  void RewriteFile(const String& fileName, const String& outputFolder);
  void PutBackOriginals(const std::vector<String>& overwritten);

  std::unordered_map<String, Integer> FOldIndex;  // upper-cased old name to new-name index
  std::size_t FMinOldLength = 0, FMaxOldLength = 0;
  String FLineBreak = u"\r\n";
  String FLogFileName;
  String FPrivateFolder;  // originals kept for putting back when backups are off
  std::vector<TChangedFile> FChanged;
  TBytes FProcessedBytes;  // the content of the file ProcessFile read last, and its mode
  unsigned FProcessedMode = 0;
  std::vector<String> FChangedOriginals;
  std::vector<String> FRestoredFiles;
  // The regular files of the folders whose files units named, for the run: as written, and by
  // their upper-cased names (the first in order).
  struct TFolderNames {
    std::unordered_set<String> Exact;
    std::unordered_map<String, String> Folded;
  };
  std::unordered_map<String, TFolderNames> FFolderNames;
};
