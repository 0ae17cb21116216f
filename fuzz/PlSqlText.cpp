// Fuzzes the SQL text helpers of the dataset layer: the table of a simple statement and the
// index of an ORDER BY.
//
// Input: UTF-8 text. The table name is empty or made of the text's own characters in their order
// (its parts joined by "."); an index, when one comes back, names at least one column, and its
// descending columns are among its columns.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "PlFieldDefs.h"
#include "PlSqlText.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool IsSubsequence(const String& part, const String& whole) {
  std::size_t at = 0;
  for (char16_t c : part) {
    at = whole.find(c, at);
    if (at == String::npos) return false;
    ++at;
  }
  return true;
}

// Whether every ";"-separated name of `part` is one of `whole`'s.
bool NamesWithin(const String& part, const String& whole) {
  const String list = u";" + whole + u";";
  std::size_t start = 0;
  while (start <= part.size()) {
    const std::size_t end = std::min(part.find(u';', start), part.size());
    if (list.find(u";" + part.substr(start, end - start) + u";") == String::npos) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const String sql(std::string(reinterpret_cast<const char*>(data), size));
  const String table = GetTableNameFromSQL(sql);
  Check(IsSubsequence(table, sql));
  std::unique_ptr<TIndexDef> index(GetIndexForOrderBy(sql, nullptr));
  if (index) {
    Check(!index->GetFields().empty());
    Check(index->GetDescFields().empty() || NamesWithin(index->GetDescFields(), index->GetFields()));
  }
  return 0;
}
