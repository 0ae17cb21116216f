#include "FileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "PlDateFormat.h"
#include "PlDateUtils.h"
#include "PlExceptions.h"
#include "PlNumText.h"

namespace fs = std::filesystem;

namespace {

fs::path PathOf(const String& s) { return fs::path(s.ToUtf8()); }
String StringOf(const fs::path& p) { return String(p.string()); }

// Closes a descriptor on every exit.
struct TDescriptor {
  int Fd = -1;
  ~TDescriptor() {
    if (Fd >= 0) ::close(Fd);
  }
  bool Close() {
    const int fd = Fd;
    Fd = -1;
    return ::close(fd) == 0;
  }
};

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- TLogWriter

TLogWriter::~TLogWriter() { CloseLogFile(); }

void TLogWriter::OpenLogFile(const String& fileName) {
  CloseLogFile();
  FWriteFailed = false;
  FLogFile = new TBufferedFileStream(fileName, fmCreate);
  if (!FHeader.empty()) WriteLine(FHeader);
  WriteLine(FCreationTimeString + u" " + DateTimeToStr(Now()));
}

void TLogWriter::CloseLogFile() {
  if (!FLogFile) return;
  try {
    FLogFile->FlushBuffer();
  } catch (const Exception&) {
    FWriteFailed = true;
  }
  delete FLogFile;
  FLogFile = nullptr;
}

void TLogWriter::WriteLine(const String& str) {
  if (!FLogFile) return;
  String text;
  if (str.empty() || str == u" ") {
    text = u"\r\n";
  } else {
    text = str;
    if (str.back() != u'\r' && str.back() != u'\n') text += u"\r\n";
  }
  if (FEmptyLineAfterString) text += u"\r\n";
  const std::string bytes = text.ToUtf8();
  Write(bytes.data(), static_cast<Integer>(bytes.size()));
}

void TLogWriter::Write(const void* buffer, Integer size) {
  if (!FLogFile || FWriteFailed) return;
  try {
    FLogFile->WriteBuffer(buffer, size);
  } catch (const Exception&) {
    FWriteFailed = true;
  }
}

// ---------------------------------------------------------------- routines

String AddPath(const String& folder, const String& name) {
  String n = name;
  if (n.size() > 1 && n[0] == u'/') n.erase(0, 1);
  if (folder.empty()) return n;
  return folder.back() == u'/' ? folder + n : folder + u"/" + n;
}

bool CreateDirPath(const String& path) {
  const std::string p = path.ToUtf8();
  for (std::size_t i = 1; i <= p.size(); ++i) {
    if (i < p.size() && p[i] != '/') continue;
    if (p[i - 1] == '/') continue;  // the root, or a doubled separator
    const std::string folder = p.substr(0, i);
    struct stat st;
    if (::stat(folder.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return false;
      continue;
    }
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return true;
}

String CreateTempDir(const String& prefix, Integer firstNumber) {
  const char* env = std::getenv("TMPDIR");
  const String root = env && *env ? String(env) : String(u"/tmp");
  const String stem = prefix.substr(0, 3);
  for (Int64 n = firstNumber; n < static_cast<Int64>(firstNumber) + 0x10000; ++n) {
    const String folder = AddPath(root, stem + IntToHex(static_cast<Integer>(n & 0xFFFF), 1));
    if (DirectoryExists(folder)) continue;
    if (::mkdir(folder.ToUtf8().c_str(), 0700) == 0) return folder;
    // Another run took the name meanwhile: it is an existing folder now.
    if (errno != EEXIST || !DirectoryExists(folder)) return String();
  }
  return String();
}

void DeleteDirectory(const String& folder) {
  std::error_code ec;
  fs::remove_all(PathOf(folder), ec);
}

bool CopyDirectory(const String& source, const String& target, std::vector<String>* copied, const TCopyFileProc& copyFile) {
  std::error_code ec;
  std::vector<std::pair<String, bool>> entries;  // name, folder
  fs::directory_iterator it(PathOf(source), ec), end;
  if (ec) return false;
  for (; it != end; it.increment(ec)) {
    if (ec) return false;
    const fs::file_status status = it->symlink_status(ec);
    if (ec) return false;
    if (fs::is_directory(status) || fs::is_regular_file(status))
      entries.push_back({StringOf(it->path().filename()), fs::is_directory(status)});
  }
  std::sort(entries.begin(), entries.end());
  for (const auto& [name, isFolder] : entries) {
    const String from = AddPath(source, name), to = AddPath(target, name);
    if (isFolder) {
      if (!CreateDirPath(to) || !CopyDirectory(from, to, copied, copyFile)) return false;
      continue;
    }
    if (copied) copied->push_back(to);
    if (!(copyFile ? copyFile(from, to) : CopyFileKeepingMode(from, to, false))) return false;
  }
  return true;
}

String GetBackupFileName(const String& fileName) {
  const String ext = ExtractFileExt(fileName);
  const String stem = fileName.substr(0, fileName.size() - ext.size());
  return stem + u".~" + (ext.empty() ? String() : String(ext.substr(1)));
}

namespace {

// Opens a file to write over it: created with `mode` when missing (whatever the umask), given
// `mode` when takeMode, else keeping its own.
bool OpenOver(const String& target, mode_t mode, bool takeMode, TDescriptor& out) {
  const std::string to = target.ToUtf8();
  if (!takeMode) {
    out.Fd = ::open(to.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (out.Fd >= 0) return true;
    if (errno != ENOENT) return false;
  }
  out.Fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  return out.Fd >= 0 && ::fchmod(out.Fd, mode) == 0;
}

}  // namespace

bool CopyFileKeepingMode(const String& source, const String& target, bool takeSourceMode) {
  TDescriptor in, out;
  in.Fd = ::open(source.ToUtf8().c_str(), O_RDONLY | O_CLOEXEC);
  if (in.Fd < 0) return false;
  struct stat st;
  if (::fstat(in.Fd, &st) != 0 || !OpenOver(target, st.st_mode & 07777, takeSourceMode, out)) return false;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(in.Fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    if (!WriteAll(out.Fd, buffer, static_cast<std::size_t>(n))) return false;
  }
  return out.Close();
}

bool WriteFileKeepingMode(unsigned mode, const String& target, const TBytes& bytes) {
  TDescriptor out;
  if (!OpenOver(target, mode & 07777, true, out)) return false;
  return WriteAll(out.Fd, reinterpret_cast<const char*>(bytes.data()), bytes.size()) && out.Close();
}

bool FileExists(const String& fileName) {
  std::error_code ec;
  return fs::is_regular_file(PathOf(fileName), ec);
}

bool DirectoryExists(const String& folder) {
  std::error_code ec;
  return !folder.empty() && fs::is_directory(PathOf(folder), ec);
}

String ExtractFileName(const String& path) {
  const std::size_t slash = path.rfind(u'/');
  return slash == String::npos ? path : String(path.substr(slash + 1));
}

String ExtractFilePath(const String& path) {
  const std::size_t slash = path.rfind(u'/');
  return slash == String::npos ? String() : String(path.substr(0, slash + 1));
}

String ExtractFileExt(const String& path) {
  const String name = ExtractFileName(path);
  const std::size_t dot = name.rfind(u'.');
  return dot == String::npos ? String() : String(name.substr(dot));
}

String ChangeFileExt(const String& path, const String& extension) {
  return String(path.substr(0, path.size() - ExtractFileExt(path).size())) + extension;
}

String ExpandFileName(const String& path) {
  std::error_code ec;
  fs::path p = fs::absolute(PathOf(path), ec).lexically_normal();
  String s = StringOf(p);
  while (s.size() > 1 && s.back() == u'/') s.pop_back();
  return s;
}

String RealPath(const String& path) {
  std::error_code ec;
  const fs::path p = fs::weakly_canonical(PathOf(ExpandFileName(path)), ec);
  return ec ? ExpandFileName(path) : StringOf(p);
}

bool IsPathInside(const String& path, const String& folder) {
  const fs::path relative = PathOf(RealPath(path)).lexically_relative(PathOf(RealPath(folder)));
  return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

TBytes ReadFileBytes(const String& fileName, unsigned* mode) {
  TDescriptor in;
  in.Fd = ::open(fileName.ToUtf8().c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (in.Fd < 0 || ::fstat(in.Fd, &st) != 0)
    throw EFOpenError(u"Cannot open file \"" + fileName + u"\". " + String(std::strerror(errno)));
  if (mode) *mode = st.st_mode & 07777;
  TBytes bytes;
  // The size stated first, then whatever the file holds by the time it is read.
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  Byte buffer[65536];
  for (;;) {
    const ssize_t n = ::read(in.Fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EReadError(u"Cannot read file \"" + fileName + u"\". " + String(std::strerror(errno)));
    }
    if (n == 0) return bytes;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
}

void WriteFileBytes(const String& fileName, const void* bytes, std::size_t size) {
  TDescriptor out;
  out.Fd = ::open(fileName.ToUtf8().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out.Fd < 0) throw EFCreateError(u"Cannot create file \"" + fileName + u"\". " + String(std::strerror(errno)));
  if (!WriteAll(out.Fd, static_cast<const char*>(bytes), size) || !out.Close())
    throw EWriteError(u"Cannot write file \"" + fileName + u"\". " + String(std::strerror(errno)));
}

void WriteTextFile(const String& fileName, const String& text) {
  const std::string bytes = text.ToUtf8();
  WriteFileBytes(fileName, bytes.data(), bytes.size());
}
