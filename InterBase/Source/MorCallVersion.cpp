// Parsing the client's version text.
#include <algorithm>
#include <array>
#include <limits>

#include "MorCall.h"
#include "PlFloatText.h"
#include "PlNumText.h"

namespace {

constexpr std::u16string_view kFirebird = u"firebird";

bool IsDigit(Char c) { return c >= u'0' && c <= u'9'; }

}  // namespace

TClientVersion TGDS::GetClientVersion(const String& versionText, TVersionPart majorVersion,
                                      TVersionPart minorVersion) {
  const std::u16string_view s = versionText;
  TClientVersion result;
  result.PlatformCode = String(s.substr(0, 2));
  result.Distribution = s.size() >= 4 ? s[3] : Char(0);
  // The rest: from the fifth character up to the last but one.
  const std::u16string_view rest = s.size() > 5 ? s.substr(4, s.size() - 5) : std::u16string_view();

  // Every character that is no digit closes the current group; a quote ends the scan.
  // On every turn `group` groups are closed and `value` holds the digits of the next one.
  std::array<Integer, 4> groups{};
  std::size_t group = 0;
  Int64 value = 0;
  for (const Char c : rest) {
    if (c == u'\'') break;
    if (IsDigit(c)) {
      value = std::min<Int64>(value * 10 + (c - u'0'), std::numeric_limits<Integer>::max());
      continue;
    }
    groups[group] = static_cast<Integer>(value);
    value = 0;
    if (++group == groups.size()) break;
  }
  if (group < groups.size()) groups[group] = static_cast<Integer>(value);
  result.Major = groups[0];
  result.Minor = groups[1];
  result.MinorMinor = groups[2];
  result.Build = groups[3];

  const std::size_t firebird = rest.find(kFirebird);
  if (firebird != std::u16string_view::npos) {
    result.IsFirebird = true;
    std::size_t start = firebird + kFirebird.size();
    if (start < rest.size() && rest[start] == u' ') ++start;
    std::size_t end = start;
    while (end < rest.size() && rest[end] != u' ' && rest[end] != u'\0') ++end;
    result.VersionStr = String(rest.substr(start, end - start));
    TFormatSettings pointSeparated = FormatSettings;
    pointSeparated.DecimalSeparator = u'.';
    result.Version = StrToCurr(result.VersionStr, pointSeparated);
  } else {
    const Integer major = majorVersion();
    const Integer minor = minorVersion();
    result.VersionStr = IntToStr(major) + u"." + IntToStr(minor);
    // major + minor / 10, to four decimals.
    result.Version = Currency::FromRaw(static_cast<Int64>(major) * Currency::Scale + static_cast<Int64>(minor) * 1000);
  }
  return result;
}
