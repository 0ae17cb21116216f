// The file services of the migration: the run log and the routines for paths, folder chains,
// the temporary folder, folder trees and backup names, in their POSIX form ("/" separates
// folders; the root counts as existing).
//
// Copies keep permission bits on purpose: a file copied over an existing one is rewritten in
// place and keeps its own mode unless the copy is asked to take the source's; a new file gets
// the source's mode. Folder walks skip "." and "..", and treat a symbolic link as the entry it
// is (a link to a folder is not walked into, a link is deleted, not its target).
#pragma once

#include <functional>
#include <vector>

#include "PlStreams.h"

// The log writer of a run: a text file in the system's 8-bit code page (UTF-8 here), lines ended
// by CR LF.
class TLogWriter : public TObject {
  PL_CLASS(TLogWriter, TObject)
public:
  TLogWriter() = default;
  ~TLogWriter() override;

  // Creates the file (an existing one is replaced; a file that cannot be created raises) and
  // writes the header, when there is one, and the creation line: CreationTimeString, a blank,
  // the local date and time.
  void OpenLogFile(const String& fileName);
  void CloseLogFile();
  bool IsOpen() const { return FLogFile != nullptr; }
  // Nothing without an open log. An empty text or a single blank writes an empty line; any other
  // text is written with a line break unless it ends with one; with EmptyLineAfterString one
  // more line break follows.
  void WriteLine(const String& str);
  // Raw bytes, when a log is open.
  void Write(const void* buffer, Integer size);
  // A log is written as it goes and never stops the work it records: what could not be written
  // (a full disk) is given up, and this says so until the next OpenLogFile.
  bool GetWriteFailed() const { return FWriteFailed; }

  const String& GetHeader() const { return FHeader; }
  void SetHeader(const String& value) { FHeader = value; }
  const String& GetCreationTimeString() const { return FCreationTimeString; }
  void SetCreationTimeString(const String& value) { FCreationTimeString = value; }
  bool GetEmptyLineAfterString() const { return FEmptyLineAfterString; }
  void SetEmptyLineAfterString(bool value) { FEmptyLineAfterString = value; }

private:
  TBufferedFileStream* FLogFile = nullptr;
  String FHeader;
  String FCreationTimeString = u"Log created at:";
  bool FEmptyLineAfterString = false;
  bool FWriteFailed = false;
};

// The folder, a "/" unless it is empty or ends with one, then the name (a name longer than one
// character loses a leading "/"); an empty name leaves the folder with its trailing "/".
String AddPath(const String& folder, const String& name);
// Creates every missing folder of the path from the top down (an existing one counts as made);
// false at the first folder that cannot be created.
bool CreateDirPath(const String& path);
// A new folder in the user's temporary folder ($TMPDIR, else /tmp), readable only by the user:
// the first three characters of the prefix and the number in upper-case hexadecimal, the first
// number from firstNumber on that is not an existing folder (also when another run made it
// between the look and the making). Empty when it cannot be created.
String CreateTempDir(const String& prefix, Integer firstNumber);
// Deletes the folder's files and subfolders depth first, then the folder; failures are ignored.
void DeleteDirectory(const String& folder);
// Copies one file over another; false when it could not.
using TCopyFileProc = std::function<bool(const String& source, const String& target)>;
// Copies every file of the source folder into the target (overwriting, keeping each target's
// mode) and every subfolder recursively, creating missing folders; the files in name order.
// Stops at the first file that cannot be copied or folder that cannot be created and returns
// false; `copied` gets the target paths written, in order (the one that failed last, when its
// copy was begun). `copyFile` copies each file (CopyFileKeepingMode without taking the source's
// mode when empty).
bool CopyDirectory(const String& source, const String& target, std::vector<String>* copied = nullptr,
                   const TCopyFileProc& copyFile = {});
// The name with ".~" and its extension without the dot in place of the extension (Unit1.pas:
// Unit1.~pas); a name without extension, or with a lone dot, gets ".~".
String GetBackupFileName(const String& fileName);

// Copies a file over `target` (created when missing, with the source's mode). An existing
// target is rewritten in place and keeps its mode, unless takeSourceMode gives it the source's.
// False when the copy could not be made; the target may then hold part of the bytes.
bool CopyFileKeepingMode(const String& source, const String& target, bool takeSourceMode);
// Writes bytes over `target` and gives it the permission bits `mode` (a copy of a file whose
// content and mode are already read).
bool WriteFileKeepingMode(unsigned mode, const String& target, const TBytes& bytes);

bool FileExists(const String& fileName);      // a regular file (or a link to one)
bool DirectoryExists(const String& folder);   // a folder (or a link to one)
String ExtractFileName(const String& path);   // after the last "/"
String ExtractFilePath(const String& path);   // up to and including the last "/"
String ExtractFileExt(const String& path);    // from the last "." of the name, "" when none
String ChangeFileExt(const String& path, const String& extension);
// The path made absolute against the working folder, "." and ".." folded away lexically.
String ExpandFileName(const String& path);
// The path with every symbolic link resolved (the missing tail kept as written).
String RealPath(const String& path);
// Whether `path` lies inside `folder` (both absolute, compared after resolving links).
bool IsPathInside(const String& path, const String& folder);
// The whole content of a file, and its permission bits when asked; raises EFOpenError or
// EReadError naming it.
TBytes ReadFileBytes(const String& fileName, unsigned* mode = nullptr);
// Creates (replaces) a file with bytes or with text in UTF-8. Raises EFCreateError or EWriteError
// naming it.
void WriteFileBytes(const String& fileName, const void* bytes, std::size_t size);
void WriteTextFile(const String& fileName, const String& text);
