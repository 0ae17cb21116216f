/*
 * Holds one process-wide active project, its file name and the paths of its units, which the query
 * methods read without touching the disk. OpenProject decodes the project text as UTF-8, has
 * ProjectModulePaths pull the quoted paths out of the first uses clause, and resolves them against
 * the project's folder. Until a project is opened, or after CloseProject, the queries give an
 * empty name and a count of zero.
 */
#include "IDEUtils.h"

#include <algorithm>

#include "FileUtils.h"
#include "NxCLRClasses.h"
#include "PasParser.h"
#include "PlFormat.h"
#include "PlStrUtils.h"

namespace {

struct TActiveProject {
  String FileName;
  std::vector<String> Units;
};

TActiveProject& Active() {
  static TActiveProject project;
  return project;
}

// A path that names a drive or a network share of another system.
bool IsForeignRooted(const String& path) {
  return (path.size() >= 2 && path[1] == u':') || (path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\');
}

}  // namespace

std::vector<String> TIDEUtils::ProjectModulePaths(const String& projectText) {
  std::vector<String> paths;
  TPasParser parser(projectText);
  String lexem;
  Integer code;
  while ((code = parser.GetNext(lexem)) != lcEnd && code != lxPasUSES) {
  }
  if (code == lcEnd) return paths;
  bool afterIn = false;
  while ((code = parser.GetNext(lexem)) != lcEnd && code != lxPasSemicolon) {
    // The word "in" arms the next string. Blanks and comments between them keep it armed, while
    // another token disarms it: in "Foo in 'src\Foo.pas', Bar" just src\Foo.pas is taken.
    if (code == lcIdent && SameText(lexem, u"in")) {
      afterIn = true;
    } else if (code == lcString && afterIn) {
      paths.push_back(AnsiDequotedStr(lexem, u'\''));
      afterIn = false;
    } else if (code != lcBlank && code != lcComment) {
      afterIn = false;
    }
  }
  return paths;
}

void TIDEUtils::OpenProject(const String& projName, bool allowOutside) {
  const String fileName = ExpandFileName(projName);
  const TBytes bytes = ReadFileBytes(fileName);
  const bool utf8Bom = bytes.size() > 2 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
  const String text = Encoding::UTF8()->GetString(bytes, utf8Bom ? 3 : 0, static_cast<Integer>(bytes.size()) - (utf8Bom ? 3 : 0));
  const String folder = ExtractFilePath(fileName);
  std::vector<String> units;
  for (String path : ProjectModulePaths(text)) {
    std::replace(path.begin(), path.end(), u'\\', u'/');
    const String full = IsForeignRooted(path) ? path : ExpandFileName(path[0] == u'/' ? path : AddPath(folder, path));
    if (!allowOutside && (IsForeignRooted(path) || !IsPathInside(full, folder)))
      throw EMigrationError(Format(u"The project names the unit \"%s\" outside its folder \"%s\"", {path, folder}));
    units.push_back(full);
  }
  // Replaced in one step after the loop, so a unit refused above leaves the previously active
  // project in place.
  Active() = {fileName, units};
}

bool TIDEUtils::CloseProject() {
  Active() = {};
  return true;
}

String TIDEUtils::GetProjectName() { return Active().FileName; }

Integer TIDEUtils::GetUnitCount() { return static_cast<Integer>(Active().Units.size()); }

String TIDEUtils::GetUnitName(Integer ind) {
  const auto& units = Active().Units;
  return ind >= 0 && static_cast<std::size_t>(ind) < units.size() ? units[static_cast<std::size_t>(ind)] : String();
}

bool TIDEUtils::SaveProject() { return !Active().FileName.empty(); }
