// Fuzzes the rewrite of a provider's positional "?" placeholders into numbered parameters.
//
// Input: one byte of options (bit 0: the edition's scanner instead of the core's), then the
// statement as UTF-8. The rewrite only inserts text: each placeholder becomes ":<n>" in order,
// so the result is longer by the digits of the numbers; a rewritten text holds no placeholder
// any more, so rewriting it again changes nothing.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "KyAccess.h"
#include "PlNumText.h"
#include "SqlTextInput.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void Rewrite(TSQLParserClass parserClass, const String& sql) {
  const String named = PositionalParamsToNamed(sql, parserClass);
  Check(named.size() >= sql.size());
  std::size_t digits = 0;
  Integer n = 0;
  while (digits < named.size() - sql.size()) digits += IntToStr(++n).size();
  Check(digits == named.size() - sql.size());
  Check(PositionalParamsToNamed(named, parserClass) == named);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return RunOnSqlText(data, size, Rewrite);
}
