// The run of a replacer: the file list, the temporary folder, backups and the undo list, the copy
// over the originals, and the restore.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <unordered_set>

#include "NxMemData.h"
#include "PlCollation.h"
#include "PlNumText.h"
#include "PlFormat.h"
#include "PlStrUtils.h"
#include "RegIniFile.h"
#include "Replacer.h"

TViewFileProc ViewLogProc = nullptr;

namespace {

constexpr const char16_t* kLogFileName = u"Wiz_Log.txt";
constexpr const char16_t* kUndoFileName = u"RExpert.reu";

bool HasUnitExtension(const String& fileName) {
  const String ext = UpperCase(ExtractFileExt(fileName));
  return ext == u".PAS" || ext == u".DPR";
}

// The path of a file below a folder, "" when it is not below it.
String RelativePath(const String& fileName, const String& folder) {
  const String prefix = AddPath(folder, String());
  return fileName.compare(0, prefix.size(), prefix) == 0 ? String(fileName.substr(prefix.size())) : String();
}

// Runs a step on a file; its error names the file it stopped at.
template <class F> void NamingFile(const String& fileName, F&& step) {
  try {
    step();
  } catch (Exception& e) {
    if (e.GetMessage().find(fileName) == String::npos) e.SetMessage(fileName + u": " + e.GetMessage());
    throw;
  }
}

// Stops the core's wait cursor on every exit.
struct TWaitBracket {
  TWaitBracket() { StartWait(); }
  ~TWaitBracket() { StopWait(); }
};

}  // namespace

// ---------------------------------------------------------------- TReplaceOptions

void TReplaceOptions::SaveToIniFile(TRegIniFile* ini, const String& section) const {
  ini->WriteInteger(section, u"Dest", Dest == sdDirectory ? 1 : 0);
  ini->WriteString(section, u"Directory", Directory);
  ini->WriteBool(section, u"IncludeSubDirs", IncludeSubDirs);
  ini->WriteBool(section, u"MakeBackup", MakeBackup);
  ini->WriteBool(section, u"WriteLog", WriteLog);
  ini->WriteBool(section, u"ViewLog", ViewLog);
}

void TReplaceOptions::LoadFromIniFile(TRegIniFile* ini, const String& section) {
  Dest = ini->ReadInteger(section, u"Dest", Dest == sdDirectory ? 1 : 0) == 1 ? sdDirectory : sdProject;
  Directory = ini->ReadString(section, u"Directory", Directory);
  IncludeSubDirs = ini->ReadBool(section, u"IncludeSubDirs", IncludeSubDirs);
  MakeBackup = ini->ReadBool(section, u"MakeBackup", MakeBackup);
  WriteLog = ini->ReadBool(section, u"WriteLog", WriteLog);
  ViewLog = ini->ReadBool(section, u"ViewLog", ViewLog);
}

// ---------------------------------------------------------------- TComponentReplacer

TComponentReplacer::TComponentReplacer(TFormParserClass formParserClass, const String& oldUsesUnit,
                                       const String& newUsesList, TReplaceOptions* replaceOptions)
    : FOldComps(new TStringList(dupIgnore, true, false)),
      FNewComps(new TStringList()),
      FUnitList(new TStringList()),
      FLog(new TLogWriter()),
      FUndoList(new TStringList()),
      FDBList(new TStringList()),
      FormParser(formParserClass.Create(TParseStateClass::Of<TFormParseState>())),
      FOldUsesUnit(UpperCase(oldUsesUnit)),
      FNewUsesList(newUsesList),
      FReplaceOptions(replaceOptions) {
  FormParser->SetOnGetPropertyValue(TGetPropertyValue::Bind(this, &TComponentReplacer::GetDatabaseConnection));
  FLog->SetHeader(FReplaceOptions->Caption() + u" log");
  FLog->SetCreationTimeString(u"Created at:");
  FLog->SetEmptyLineAfterString(true);
}

TComponentReplacer::~TComponentReplacer() {
  delete FOldComps;
  delete FNewComps;
  delete FUnitList;
  delete FUndoList;
  delete FDBList;
  delete FormParser;
  delete FLog;
}

String TComponentReplacer::ReplaceDeclaration(const String&, const String& newName) { return newName; }

String TComponentReplacer::GetNewClassName(const String& name) {
  const Integer index = FindOldClass(name);
  return index < 0 ? name : ReplaceDeclaration(name, FNewComps->GetStrings(index));
}

void TComponentReplacer::AddReplacePair(const String& oldComp, const String& newComp) {
  Integer position;
  if (FOldComps->Find(oldComp, position)) return;
  const Integer index = FNewComps->Add(newComp);
  FOldComps->AddObject(oldComp, reinterpret_cast<TObject*>(static_cast<NativeInt>(index)));
  FOldIndex.emplace(AnsiUpperCase(oldComp), index);
  FMinOldLength = FMinOldLength == 0 ? oldComp.size() : std::min(FMinOldLength, oldComp.size());
  FMaxOldLength = std::max(FMaxOldLength, oldComp.size());
}

void TComponentReplacer::ClearPairs() {
  FOldComps->Clear();
  FNewComps->Clear();
  FOldIndex.clear();
  FMinOldLength = FMaxOldLength = 0;
}

Integer TComponentReplacer::FindOldClass(const String& name) const {
  if (name.size() < FMinOldLength || name.size() > FMaxOldLength) return -1;
  String key = name;
  bool ascii = true;
  for (Char& c : key) {
    if (c >= u'a' && c <= u'z') c = static_cast<Char>(c - 32);
    ascii = ascii && c < 128;
  }
  const auto found = FOldIndex.find(ascii ? key : AnsiUpperCase(name));
  return found == FOldIndex.end() ? -1 : found->second;
}

String TComponentReplacer::RootFolder() const {
  return FReplaceOptions->Dest == sdDirectory ? FReplaceOptions->Directory : ExtractFilePath(TIDEUtils::GetProjectName());
}

void TComponentReplacer::CheckInside(const String& fileName) const {
  if (FReplaceOptions->AllowOutside) return;
  // The files of the list lie below the folder as written (a folder run walks no linked
  // folders, a project's units were checked when it was opened); what may lead elsewhere is a
  // file that is itself a link. A file that is missing fails when it is opened.
  struct stat st;
  if (::lstat(fileName.ToUtf8().c_str(), &st) != 0) return;
  const String root = RootFolder();
  if (!S_ISLNK(st.st_mode) && !RelativePath(fileName, root).empty()) return;
  if (!FileExists(fileName)) return;
  if (!IsPathInside(fileName, root))
    throw EMigrationError(Format(u"The file \"%s\" lies outside the folder being migrated, \"%s\"", {fileName, root}));
}

bool TComponentReplacer::PerformReplace() {
  TReplaceOptions* options = FReplaceOptions;
  const bool directoryRun = options->Dest == sdDirectory;
  FUndoList->Clear();
  FChangedFilesCount = 0;
  FChanged.clear();
  FChangedOriginals.clear();
  FLogFileName.clear();
  FFolderNames.clear();
  if (directoryRun) options->Directory = ExpandFileName(options->Directory);
  if (options->WriteLog) {
    FLogFileName = AddPath(directoryRun ? options->Directory : ExtractFilePath(TIDEUtils::GetProjectName()), kLogFileName);
    FLog->OpenLogFile(FLogFileName);
  }
  bool result = false;
  {
    TWaitBracket wait;
    struct TCloseLog {
      TLogWriter* Log;
      ~TCloseLog() { Log->CloseLogFile(); }
    } closeLog{FLog};
    String temp;
    // The temporary folders go and the list is emptied however the run ends.
    auto cleanUp = [&] {
      DeleteDirectory(temp);
      if (!FPrivateFolder.empty()) DeleteDirectory(FPrivateFolder);
      FPrivateFolder.clear();
      FUnitList->Clear();
    };
    try {
      InitUnitList();
      CreateBackupFolder();
      Log(u"Allocating temporary folder");
      temp = CreateTempDir(u"$DS", 1);
      if (temp.empty()) throw EMigrationError(u"Cannot create a temporary folder; no file was changed");
      FDBList->Clear();
      const Integer n = FUnitList->GetCount();
      // Every file of the list, including the form files units append while they are read. In a
      // project run the appended form files are first scanned for their databases, all of them,
      // before any is rewritten.
      bool preScan = !directoryRun;
      for (Integer i = 0; i < FUnitList->GetCount();) {
        const String fileName = FUnitList->GetStrings(i);
        String relative, output = temp;
        if (directoryRun) {
          relative = RelativePath(fileName, options->Directory);
          output = AddPath(temp, ExtractFilePath(relative));
          CreateDirPath(output);
        }
        if (preScan && i >= n) {
          CheckInside(fileName);
          NamingFile(fileName, [&] { CollectDatabases(fileName); });
          if (i == FUnitList->GetCount() - 1) {
            preScan = false;
            i = n;
          } else {
            ++i;
          }
          continue;
        }
        CheckInside(fileName);
        const Integer changedBefore = FChangedFilesCount;
        ProcessFile(fileName, output);
        if (FChangedFilesCount > changedBefore)
          FChanged.push_back({fileName, SaveOriginal(fileName, relative, static_cast<Integer>(FChanged.size()))});
        ++i;
      }
      // The undo list is written before any original is, so that a failure to write it
      // changes nothing.
      const String undoFile = AddPath(options->BackupDir, kUndoFileName);
      if (options->MakeBackup) WriteTextFile(undoFile, FUndoList->GetText());
      result = CopyChangedFiles(temp);
      if (options->MakeBackup) Log(Format(u"Backup file: %s", {undoFile}));
      Log(u"Removing temporary folder");
    } catch (const Exception& e) {
      cleanUp();
      // Nothing writes an original before the copy back, which raises nothing.
      Log(u"Replace failed: " + e.GetMessage());
      Log(u"No original file was changed.");
      throw;
    }
    cleanUp();
    if (result) {
      Log(u"Replace procedure was performed sucessfully.");
    } else {
      Log(u"Replace failed.");
      for (const String& file : FChangedOriginals) Log(Format(u"Changed and not put back: %s", {file}));
      if (FChangedOriginals.empty()) Log(u"No original file was changed.");
    }
  }
  if (options->WriteLog && options->ViewLog && ViewLogProc) ViewLogProc(FLogFileName);
  return result;
}

void TComponentReplacer::InitUnitList() {
  Log(u"Initializing unit list");
  FUnitList->Clear();
  if (FReplaceOptions->Dest == sdDirectory) {
    ScanDirectory(FReplaceOptions->Directory, FReplaceOptions->IncludeSubDirs);
  } else {
    FUnitList->SetText(FReplaceOptions->ModuleList);
    for (Integer m = 0; m < TIDEUtils::GetUnitCount(); ++m) {
      const String module = TIDEUtils::GetUnitName(m);
      if (UpperCase(ExtractFileExt(module)) != u".PAS") continue;
      const Integer index = FUnitList->IndexOf(ExtractFileName(module));
      if (index >= 0) FUnitList->SetStrings(index, module);
    }
  }
  for (Integer i = 0; i < FUnitList->GetCount(); ++i) CheckInside(FUnitList->GetStrings(i));
  FormParser->SetConnectionDefFileName(FReplaceOptions->ConnectionDefFileName);
  FormParser->SetDriverConfFileName(FReplaceOptions->DriverConfFileName);
}

void TComponentReplacer::ScanDirectory(const String& folder, bool recursive) {
  namespace fs = std::filesystem;
  std::vector<std::pair<String, bool>> entries;  // name, folder
  std::error_code ec;
  for (fs::directory_iterator it(fs::path(folder.ToUtf8()), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const String text(name);
    if (text.ToUtf8() != name) throw EMigrationError(u"A file name of the folder is not UTF-8 text: " + folder);
    std::error_code kind;
    const bool isFolder = it->symlink_status(kind).type() == fs::file_type::directory;
    entries.push_back({text, isFolder});
  }
  if (ec) throw EFOpenError(u"Cannot read the folder " + folder);
  std::sort(entries.begin(), entries.end());
  for (const auto& [name, isFolder] : entries) {
    const String path = AddPath(folder, name);
    if (isFolder) {
      if (recursive) ScanDirectory(path, true);
    } else if (HasUnitExtension(name)) {
      FUnitList->Add(path);
    }
  }
}

void TComponentReplacer::CreateBackupFolder() {
  if (!FReplaceOptions->MakeBackup) return;
  Log(u"Creating backup folder");
  if (!CreateDirPath(FReplaceOptions->BackupDir)) throw EFCreateError(u"Failed to create directory.");
}

// Keeps the original of a changed file: as its backup with an undo entry, or, with backups off,
// as a private copy that only a failing copy-back uses.
String TComponentReplacer::SaveOriginal(const String& fileName, const String& relative, Integer index) {
  String saved;
  if (FReplaceOptions->MakeBackup) {
    if (FReplaceOptions->Dest == sdDirectory) {
      saved = AddPath(FReplaceOptions->BackupDir, GetBackupFileName(relative));
      CreateDirPath(ExtractFilePath(saved));
    } else {
      saved = AddPath(FReplaceOptions->BackupDir, GetBackupFileName(ExtractFileName(fileName)));
    }
    // The original's bytes as the run read them.
    if (!WriteFileKeepingMode(FProcessedMode, saved, FProcessedBytes))
      throw EFCreateError(Format(u"Cannot write the backup %s", {saved}));
    FUndoList->Add(fileName + u"=" + saved);
  } else {
    if (FPrivateFolder.empty()) FPrivateFolder = CreateTempDir(u"$DO", 1);
    if (FPrivateFolder.empty()) throw EMigrationError(u"Cannot create a temporary folder; no file was changed");
    saved = AddPath(FPrivateFolder, IntToStr(index));
    if (!WriteFileKeepingMode(FProcessedMode, saved, FProcessedBytes))
      throw EFCreateError(Format(u"Cannot keep a copy of %s", {fileName}));
  }
  return saved;
}

bool TComponentReplacer::CopyChangedFiles(const String& tempFolder) {
  if (FChangedFilesCount == 0) return true;
  Log(u"Replacing original files with changed versions");
  std::vector<String> overwritten;
  bool copied = true;
  if (FReplaceOptions->Dest == sdDirectory) {
    copied = CopyDirectory(tempFolder, FReplaceOptions->Directory, &overwritten,
                           [this](const String& source, const String& target) { return CopyFileOver(source, target, false); });
  } else {
    std::unordered_set<String> copiedFiles;
    for (Integer i = 0; i < FUnitList->GetCount() && copied; ++i) {
      const String fileName = FUnitList->GetStrings(i);
      const String changed = AddPath(tempFolder, ExtractFileName(fileName));
      if (!FileExists(changed) || !copiedFiles.insert(fileName).second) continue;
      overwritten.push_back(fileName);
      copied = CopyFileOver(changed, fileName, false);
    }
  }
  if (copied) {
    // In the order the run rewrote them.
    std::unordered_set<String> seen;
    for (const TChangedFile& changed : FChanged)
      if (seen.insert(changed.Original).second) FChangedOriginals.push_back(changed.Original);
    return true;
  }
  PutBackOriginals(overwritten);
  return false;
}

// After a failed copy-back: every original already overwritten (the last one perhaps in part)
// gets its saved content again; those that cannot are reported as changed.
void TComponentReplacer::PutBackOriginals(const std::vector<String>& overwritten) {
  FChangedOriginals.clear();
  for (const String& target : overwritten) {
    const auto saved = std::find_if(FChanged.begin(), FChanged.end(), [&](const TChangedFile& c) { return c.Original == target; });
    if (saved == FChanged.end() || !CopyFileOver(saved->Saved, target, true)) FChangedOriginals.push_back(target);
  }
}

bool TComponentReplacer::CopyFileOver(const String& source, const String& target, bool takeSourceMode) {
  return CopyFileKeepingMode(source, target, takeSourceMode);
}

bool TComponentReplacer::PerformRestore(const String& undoFile) {
  FRestoredFiles.clear();
  TStringList list;
  const TBytes bytes = ReadFileBytes(undoFile);
  list.SetText(String(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
  // The original path may hold "=" itself: the entry splits at the first "=" after which a
  // backup exists.
  std::vector<std::pair<String, String>> entries;
  for (Integer i = 0; i < list.GetCount(); ++i) {
    const String line = list.GetStrings(i);
    if (line.empty()) continue;
    std::size_t split = line.find(u'=');
    for (std::size_t at = split; at != String::npos; at = line.find(u'=', at + 1)) {
      if (FileExists(line.substr(at + 1))) {
        split = at;
        break;
      }
    }
    if (split == String::npos) return false;
    entries.push_back({line.substr(0, split), line.substr(split + 1)});
  }
  if (entries.empty()) return false;
  for (const auto& [original, backup] : entries)
    if (!FileExists(backup)) return false;
  for (const auto& [original, backup] : entries) {
    if (!CopyFileOver(backup, original, true)) return false;
    FRestoredFiles.push_back(original);
  }
  return true;
}

void TComponentReplacer::ProcessFile(const String& fileName, const String& outputFolder) {
  Log(Format(u"Processing file: %s", {fileName}));
  NamingFile(fileName, [&] { RewriteFile(fileName, outputFolder); });
}

void TComponentReplacer::RewriteFile(const String& fileName, const String& outputFolder) {
  FProcessedBytes = ReadFileBytes(fileName, &FProcessedMode);
  const TBytes& bytes = FProcessedBytes;
  const String output = AddPath(outputFolder, ExtractFileName(fileName));
  if (HasUnitExtension(fileName)) {
    Encoding* encoding = nullptr;
    String text;
    ReadTextFile(bytes, fileName, encoding, text);
    ProcessUnitText(text, fileName, encoding, output);
  } else {
    TRCData rcData;
    String text;
    Encoding* encoding = nullptr;
    bool isBinary = false;
    ReadFormFile(bytes, fileName, rcData, text, encoding, isBinary);
    ProcessFormText(text, output, encoding, isBinary, rcData);
  }
}
