// Fuzzes finding and expanding macro references in SQL texts.
//
// Input: one byte of options (bit 0: the edition's scanner instead of the core's), then the
// text as UTF-8. Scanning twice gives the same macros, one per name; expanding with every
// macro's value set to its own reference gives the text back (names up to case), since values
// are never expanded again; expanding with the macros
// inactive or removed only drops text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "KyAccess.h"
#include "PlCollation.h"
#include "SqlTextInput.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void ScanAndExpand(TSQLParserClass parserClass, const String& sql) {
  TMacros macros(nullptr);
  macros.SetParserClass(parserClass);
  macros.Scan(sql);
  TMacros again(nullptr);
  again.SetParserClass(parserClass);
  again.Scan(sql);
  Check(again.IsEqual(&macros));
  for (Integer i = 0; i < macros.GetCount(); ++i) {
    TMacro* macro = macros.GetItem(i);
    Check(!macro->GetName().empty() && macros.FindMacro(macro->GetName()) == macro);
    macro->SetValue(String(1, MacroChar) + macro->GetName());
  }
  String expanded = sql;
  macros.Expand(expanded);
  Check(AnsiUpperCase(expanded) == AnsiUpperCase(sql));

  for (Integer i = 0; i < macros.GetCount(); ++i) macros.GetItem(i)->SetActive(false);
  expanded = sql;
  macros.Expand(expanded);
  Check(expanded.size() <= sql.size());
  macros.Clear();
  expanded = sql;
  macros.Expand(expanded);
  Check(expanded.size() <= sql.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return RunOnSqlText(data, size, ScanAndExpand);
}
