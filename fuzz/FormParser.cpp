// Fuzzes the form-text parser and the rewriting of form text.
//
// Input: two bytes of start position (little-endian, taken modulo the text's length plus one),
// then the text in UTF-8 (malformed bytes become U+FFFD). A parse from that position either
// fails or succeeds with the position moved on inside the text; the only error it may raise is
// the grammar's own (text nested too deeply). An object that parsed is written again, and that
// text parses as an object with the same keyword, name and class. The rewriting of the whole
// text by the BDE replacer raises nothing but the grammar's error either.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "MorFormParser.h"
#include "MorReplacer.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const String text(std::string_view(reinterpret_cast<const char*>(data + 2), size - 2));
  const Integer start = static_cast<Integer>((data[0] | (data[1] << 8)) % (text.size() + 1)) + 1;
  static TMorFormParser* parser = [] {
    auto* p = new TMorFormParser(TParseStateClass::Of<TFormParseState>());
    p->SetNewClassName(u"TMorQuery");
    return p;
  }();
  try {
    Integer pos = start;
    if (parser->ParseString(text, u"<object>", pos)) {
      Check(pos > start && pos <= text.Length() + 1);
      const TFormParseState* state = parser->GetFormState();
      const String keyword = state->GetObjKeyWord(), name = state->GetName();
      const String made = parser->MakeObject(0);
      Check(!made.empty());
      Integer again = 1;
      Check(parser->ParseString(made, u"<object>", again));
      Check(state->GetObjKeyWord() == keyword && state->GetName() == name && state->GetTypeName() == u"TMorQuery");
    } else {
      Check(pos == start);
      Check(parser->GetProps()->GetCount() == 0);
    }
    Integer changes = 0;
    MorReplacer(riBDE)->RewriteFormText(text, changes);
  } catch (const EGrammarError&) {
    // nested too deeply
  } catch (...) {
    std::abort();
  }
  return 0;
}
