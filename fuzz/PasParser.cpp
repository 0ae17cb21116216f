// Fuzzes the scanner of units and the rewriting of units.
//
// Input: the text of a unit in UTF-8 (malformed bytes become U+FFFD). The scanner takes every
// text, and its tokens put together give the text back. The BDE replacer's rewriting raises
// nothing but the grammar's error (text nested too deeply) and changes nothing in a text that
// names no class of its table and not its data-access unit.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "MorReplacer.h"
#include "PasParser.h"
#include "PlCollation.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool NamesNothingOld(const String& text) {
  const String upper = AnsiUpperCase(text);
  for (const char16_t* name : {u"DBTABLES", u"TDATABASE", u"TQUERY", u"TTABLE", u"TSTOREDPROC", u"TWWQUERY", u"TWWTABLE",
                               u"TWWSTOREDPROC", u"TUPDATESQL", u"EDBENGINEERROR", u"TBATCHMOVE"})
    if (upper.find(name) != String::npos) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const String text(std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    TPasParser parser(text);
    String all, lexem;
    Integer code;
    while ((code = parser.GetNext(lexem)) != lcEnd) all += lexem;
    all += lexem;
    Check(all == text);

    Integer changes = 0;
    const String rewritten = MorReplacer(riBDE)->RewriteUnitText(text, u"/nonexistent/Unit1.pas", changes);
    if (NamesNothingOld(text)) Check(rewritten == text && changes == 0);
    MorReplacer(riBDE)->RewriteFormText(text, changes);
  } catch (const EGrammarError&) {
  } catch (...) {
    std::abort();
  }
  return 0;
}
