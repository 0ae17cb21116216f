// The connection's own small queries: prepare, bind text parameters, execute and fetch every
// row into variants, with the statement handle freed in every case.
#include <cstring>
#include <memory>

#include "MorClassesSteps.h"
#include "PlFinally.h"

namespace mor_classes {
namespace {

// One descriptor area of the client's standard layout with a buffer and an indicator per
// entry. The area and buffers are owned; the client writes into them on describe and fetch.
class TQueryArea {
public:
  explicit TQueryArea(short count) { Resize(count); }

  XSQLDA* Get() { return reinterpret_cast<XSQLDA*>(FArea.get()); }
  void Resize(short count) {
    const std::size_t size = XSQLDA_LENGTH(count < 1 ? 1 : count);
    FArea = std::make_unique<std::max_align_t[]>(size / sizeof(std::max_align_t) + 1);
    std::memset(FArea.get(), 0, size);
    Get()->version = SQLDA_VERSION1;
    Get()->sqln = count;
  }
  // Buffers for every described entry.
  void Allocate() {
    const short n = Get()->sqld;
    FData.assign(n, {});
    FNull.assign(n, 0);
    for (short i = 0; i < n; ++i) {
      XSQLVAR& var = Get()->sqlvar[i];
      FData[i].assign(std::size_t(var.sqllen) + sizeof(short) + sizeof(Int64), 0);
      var.sqldata = reinterpret_cast<ISC_SCHAR*>(FData[i].data());
      var.sqlind = &FNull[i];
    }
  }
  // A text value (or NULL) for an input entry.
  void SetText(short index, const std::string& bytes, bool isNull) {
    XSQLVAR& var = Get()->sqlvar[index];
    FData[index].assign(bytes.begin(), bytes.end());
    FData[index].push_back(0);
    var.sqltype = SQL_TEXT | 1;
    var.sqllen = NarrowLength<ISC_SHORT>(bytes.size(), u"query parameter");
    var.sqldata = reinterpret_cast<ISC_SCHAR*>(FData[index].data());
    FNull[index] = isNull ? -1 : 0;
    var.sqlind = &FNull[index];
  }

private:
  std::unique_ptr<std::max_align_t[]> FArea;
  std::vector<std::vector<Byte>> FData;
  std::vector<short> FNull;
};

// The value of a fetched entry: integers (scale 0) and texts; anything else is not asked for.
Variant ColumnValue(const XSQLVAR& var) {
  if ((var.sqltype & 1) != 0 && *var.sqlind == -1) return Null();
  const Byte* data = reinterpret_cast<const Byte*>(var.sqldata);
  switch (var.sqltype & ~1) {
    case SQL_SHORT: return Integer(ReadValue<ISC_SHORT>(data));
    case SQL_LONG: return Integer(ReadValue<ISC_LONG>(data));
    case SQL_INT64: return Int64(ReadValue<ISC_INT64>(data));
    case SQL_TEXT: return String(std::string(reinterpret_cast<const char*>(data), var.sqllen));
    case SQL_VARYING: {
      const Word length = ReadValue<Word>(data);
      if (length > var.sqllen) RaiseError(SSQLInfoError);
      return String(std::string(reinterpret_cast<const char*>(data + sizeof(short)), length));
    }
    default: RaiseError(SWrongSQLType);
  }
}

}  // namespace
}  // namespace mor_classes

using namespace mor_classes;

std::vector<std::vector<Variant>> SelectRows(TGDSConnection* connection, TGDSTransaction* transaction,
                                             const String& sql, const std::vector<Variant>& params) {
  TGDS& gds = *connection->GetGDS();
  ISC_STATUS_ARRAY status{};
  auto check = [&](ISC_STATUS result) {
    if (result > 0) connection->MorError(status, true, connection->GetComponent());
  };
  isc_stmt_handle statement = 0;
  check(gds.isc_dsql_alloc_statement2(status, connection->GetDatabaseHandleCell(), &statement));
  // Frees the statement with a status of its own, so that the first error stands.
  auto freeStatement = Finally([&] {
    ISC_STATUS_ARRAY ignored{};
    gds.isc_dsql_free_statement(ignored, &statement, DSQL_drop);
  });
  const std::string text = ClientText(sql);
  const auto dialect = static_cast<unsigned short>(connection->GetSQLDialect());
  TQueryArea output(1);
  check(gds.isc_dsql_prepare(status, transaction->GetTransactionHandleCell(), &statement, 0, text.c_str(), dialect,
                             output.Get()));
  if (output.Get()->sqld > output.Get()->sqln) {
    output.Resize(output.Get()->sqld);
    check(gds.isc_dsql_describe(status, &statement, SQLDA_VERSION1, output.Get()));
  }
  output.Allocate();
  TQueryArea input(NarrowLength<short>(params.size(), u"query parameter list"));
  check(gds.isc_dsql_describe_bind(status, &statement, SQLDA_VERSION1, input.Get()));
  PL_ASSERT_MSG(input.Get()->sqld == input.Get()->sqln, "one value for every parameter of the query");
  input.Allocate();
  for (std::size_t i = 0; i < params.size(); ++i)
    input.SetText(static_cast<short>(i), ClientText(VarToStr(params[i])), VarIsNull(params[i]) || VarIsEmpty(params[i]));
  check(gds.isc_dsql_execute(status, transaction->GetTransactionHandleCell(), &statement, SQLDA_VERSION1,
                             params.empty() ? nullptr : input.Get()));
  std::vector<std::vector<Variant>> rows;
  for (;;) {
    const ISC_STATUS fetched = gds.isc_dsql_fetch(status, &statement, SQLDA_VERSION1, output.Get());
    if (fetched == 100) break;
    check(fetched);
    std::vector<Variant>& row = rows.emplace_back();
    for (short i = 0; i < output.Get()->sqld; ++i) row.push_back(ColumnValue(output.Get()->sqlvar[i]));
  }
  return rows;
}
