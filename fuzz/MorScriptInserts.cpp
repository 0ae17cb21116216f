// Fuzzes the reading of an INSERT of literal values that a script binds: the input is the
// statement as UTF-8. A statement read must begin with its shape, which ends at the opening
// parenthesis of its values, and have at least one value; a text read a second time into the
// same statement (as the binder reuses it) must give the same shape and values.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "MorScript.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const String sql(std::string(reinterpret_cast<const char*>(data), size));
  TInsertStatement statement;
  if (!TInsertStatement::Parse(sql, statement)) return 0;
  Check(!statement.Shape.empty() && statement.Shape.back() == u'(' && sql.starts_with(statement.Shape));
  Check(!statement.Values.empty());
  TInsertStatement again;
  again.Values.resize(statement.Values.size() + 1);
  Check(TInsertStatement::Parse(sql, again));
  Check(again.Shape == statement.Shape && again.Values.size() == statement.Values.size());
  for (std::size_t i = 0; i < again.Values.size(); ++i) {
    const TInsertLiteral& a = statement.Values[i];
    const TInsertLiteral& b = again.Values[i];
    Check(a.Kind == b.Kind && a.Whole == b.Whole && a.Scale == b.Scale && a.Text == b.Text && a.Bytes == b.Bytes);
  }
  return 0;
}
