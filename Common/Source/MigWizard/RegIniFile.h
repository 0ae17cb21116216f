// The wizard's settings: sections of named values, as the framework's registry ini file reads
// and writes them, kept in a text file instead of the registry.
//
// The file is an ini file ("[section]", then "name=value" lines) in UTF-8. Values may hold line
// breaks (the folder histories hold one folder a line): in the file "\n", "\r" and "\\" stand
// for line feed, carriage return and backslash. Booleans are written 1 and 0 and read as
// integers (also "True"/"False"). Changes stay in memory until UpdateFile, which writes the whole
// file anew (readable by the user only) and replaces the old one in one step.
#pragma once

#include <map>

#include "PlObject.h"
#include "PlString.h"

class TRegIniFile : public TObject {
  PL_CLASS(TRegIniFile, TObject)
public:
  // Reads the file when it exists; raises EFOpenError when it exists but cannot be read.
  explicit TRegIniFile(const String& fileName);

  String ReadString(const String& section, const String& ident, const String& defaultValue) const;
  void WriteString(const String& section, const String& ident, const String& value);
  Integer ReadInteger(const String& section, const String& ident, Integer defaultValue) const;
  void WriteInteger(const String& section, const String& ident, Integer value);
  bool ReadBool(const String& section, const String& ident, bool defaultValue) const;
  void WriteBool(const String& section, const String& ident, bool value);
  bool ValueExists(const String& section, const String& ident) const;
  // Writes the file; raises EFCreateError when it cannot.
  void UpdateFile();

  const String& GetFileName() const { return FFileName; }

private:
  String FFileName;
  // Section names and value names compare without regard to ASCII case.
  struct TLess {
    bool operator()(const String& a, const String& b) const;
  };
  std::map<String, std::map<String, String, TLess>, TLess> FSections;
  std::vector<String> FOrder;  // sections in the order of the file, new ones appended
};
