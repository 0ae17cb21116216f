/*
 * Loads an ini text into nested maps, answers reads from them and writes them all back on
 * UpdateFile. Integers and booleans pass through the string methods. FOrder and FSections must
 * stay in step: a new section is appended to FOrder just before its map entry is made, and
 * UpdateFile relies on finding each listed name.
 */
#include "RegIniFile.h"

#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "FileUtils.h"
#include "PlExceptions.h"
#include "PlNumText.h"
#include "PlStrUtils.h"

namespace {

// Keeps a value on one line. The backslash is doubled so that the folder C:\new, written as
// C:\\new, does not come back with a line feed in it.
String Escape(const String& value) {
  String out;
  for (Char c : value) {
    switch (c) {
      case u'\\': out += u"\\\\"; break;
      case u'\n': out += u"\\n"; break;
      case u'\r': out += u"\\r"; break;
      default: out += c;
    }
  }
  return out;
}

String Unescape(const String& value) {
  String out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A lone backslash at the very end has nothing to escape and is kept.
    if (value[i] != u'\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    const Char next = value[++i];
    // Other escaped characters stand for themselves, which also turns a doubled backslash into
    // one.
    out += next == u'n' ? u'\n' : next == u'r' ? u'\r' : next;
  }
  return out;
}

}  // namespace

bool TRegIniFile::TLess::operator()(const String& a, const String& b) const { return CompareText(a, b) < 0; }

TRegIniFile::TRegIniFile(const String& fileName) : FFileName(fileName) {
  if (!FileExists(fileName)) return;
  const TBytes bytes = ReadFileBytes(fileName);
  std::string text(bytes.begin(), bytes.end());
  // The byte-order mark must go first, since the tests below look at a line's first character.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  std::istringstream lines(text);
  std::string raw;
  String section;
  while (std::getline(lines, raw)) {
    const String line = Trim(String(raw));
    // Comment lines are not stored, so the next UpdateFile writes the file without them.
    if (line.empty() || line[0] == u';' || line[0] == u'#') continue;
    if (line.front() == u'[' && line.back() == u']') {
      section = line.substr(1, line.size() - 2);
      if (!FSections.count(section)) FOrder.push_back(section);
      // Indexing creates the entry even for a section with no values, and a repeated header goes
      // on filling the earlier section.
      FSections[section];
      continue;
    }
    // The first "=" separates name and value, so "a=b=c" gives the name "a" and the value "b=c".
    // For a repeated name the last value stays.
    const std::size_t eq = line.find(u'=');
    if (eq == String::npos) continue;
    if (!FSections.count(section)) FOrder.push_back(section);
    FSections[section][Trim(line.substr(0, eq))] = Unescape(line.substr(eq + 1));
  }
}

String TRegIniFile::ReadString(const String& section, const String& ident, const String& defaultValue) const {
  const auto s = FSections.find(section);
  if (s == FSections.end()) return defaultValue;
  const auto v = s->second.find(ident);
  return v == s->second.end() ? defaultValue : v->second;
}

void TRegIniFile::WriteString(const String& section, const String& ident, const String& value) {
  if (!FSections.count(section)) FOrder.push_back(section);
  FSections[section][ident] = value;
}

Integer TRegIniFile::ReadInteger(const String& section, const String& ident, Integer defaultValue) const {
  if (!ValueExists(section, ident)) return defaultValue;
  return StrToIntDef(ReadString(section, ident, String()), defaultValue);
}

void TRegIniFile::WriteInteger(const String& section, const String& ident, Integer value) {
  WriteString(section, ident, IntToStr(value));
}

bool TRegIniFile::ReadBool(const String& section, const String& ident, bool defaultValue) const {
  if (!ValueExists(section, ident)) return defaultValue;
  const String value = Trim(ReadString(section, ident, String()));
  if (SameText(value, u"True")) return true;
  if (SameText(value, u"False")) return false;
  // Any number but 0 is true. Text that is no number gives the default, passed through as 1 or 0.
  return StrToIntDef(value, defaultValue ? 1 : 0) != 0;
}

void TRegIniFile::WriteBool(const String& section, const String& ident, bool value) {
  WriteString(section, ident, value ? u"1" : u"0");
}

bool TRegIniFile::ValueExists(const String& section, const String& ident) const {
  const auto s = FSections.find(section);
  return s != FSections.end() && s->second.count(ident) > 0;
}

void TRegIniFile::UpdateFile() {
  std::string text;
  for (const String& section : FOrder) {
    text += "[" + section.ToUtf8() + "]\n";
    // Sections keep their order, but the names within one come out sorted, ignoring case.
    for (const auto& [ident, value] : FSections.at(section)) text += ident.ToUtf8() + "=" + Escape(value).ToUtf8() + "\n";
    text += "\n";
  }
  const String folder = ExtractFilePath(FFileName);
  if (!folder.empty() && !CreateDirPath(folder)) throw EFCreateError(u"Cannot create the folder of " + FFileName);
  const String temporary = FFileName + u".new";
  {
    // The new text goes to a file beside the old one, and the block closes it before the rename.
    // If writing fails, the old settings are still in place.
    TFileStream out(temporary, fmCreate, 0600);
    out.WriteBuffer(text.data(), static_cast<Int64>(text.size()));
  }
  if (std::rename(temporary.ToUtf8().c_str(), FFileName.ToUtf8().c_str()) != 0) {
    ::unlink(temporary.ToUtf8().c_str());
    throw EFCreateError(u"Cannot write " + FFileName);
  }
}
