// Fuzzes the command's text scan: parameter references to "?" markers, their positions, the
// statement type and the outputs of RETURNING clauses; and the record set's table list read
// from a statement's text.
//
// Input: one byte of options (bit 0: the server is Firebird; bit 1: references are replaced
// without scanning, as for a batch text), then the text as UTF-8. Each position must lie in the
// text as set, start at a colon and end after the start; the text sent must be the text as set
// with every recorded reference replaced by "?"; every parameter is a reference's or an output;
// a text replaced without scanning must come out the same; and parsing it into another list
// must leave the command as it was.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "MorClasses.h"
#include "ParsingCommand.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void ParseText(const String& sql, bool firebird, bool batchText) {
  TParsingCommand command;
  command.Firebird = firebird;
  command.SetSQL(sql);
  const TKyParamsInfo* positions = command.GetParamsInfo();
  const TParamDescs* params = command.GetParams();
  Check(positions->GetCount() <= params->GetCount());

  // Rebuilds the text sent from the text as set and the positions, which come in text order.
  String expected;
  Integer copied = 0;
  for (Integer i = 0; i < positions->GetCount(); ++i) {
    const TKyParamInfo* info = positions->GetItem(i);
    Check(info->StartPosition > copied && info->StartPosition < info->EndPosition);
    Check(std::size_t(info->EndPosition) <= sql.size());
    Check(sql[std::size_t(info->StartPosition - 1)] == u':');
    Check(params->IndexOf(info->ParamRef) >= 0 && info->ParamRef->GetName() == info->ParamName);
    Check(info->ParamRef->GetParamType() == pdUnknown);
    expected += sql.substr(std::size_t(copied), std::size_t(info->StartPosition - 1 - copied));
    expected += u'?';
    copied = info->EndPosition;
  }
  expected += sql.substr(std::size_t(copied));
  Check(command.GetSQL() == expected);
  // Every parameter is either the one reference it was made for or an output.
  Integer outputs = 0;
  for (Integer i = 0; i < params->GetCount(); ++i)
    if (params->GetItem(i)->GetParamType() == pdOutput) {
      Check(!params->GetItem(i)->GetName().empty());
      ++outputs;
    }
  Check(outputs + positions->GetCount() == params->GetCount());

  const TParsedSQLType type = command.GetParsedSQLType();
  const Integer count = params->GetCount();
  TParamDescs foreign;
  Check(command.ParseSQL(sql, &foreign, String()) == expected);
  Check(foreign.GetCount() == count && params->GetCount() == count && command.GetParsedSQLType() == type);

  if (batchText) {
    TParsingCommand batch;
    batch.Firebird = firebird;
    batch.SetProp(piDisableParamScan, true);
    batch.SetSQL(sql);
    Check(batch.GetSQL() == expected && batch.GetParams()->GetCount() == 0);
    Check(batch.GetParamsInfo()->GetCount() == 0 && batch.GetParsedSQLType() == type);
  }

  // Every table of the list has a name.
  TNxTablesInfo tables(TTableInfoClass::Of<TNxTableInfo>());
  ParseTablesFromSQL(sql, MorSQLInfo, &tables);
  for (Integer i = 0; i < tables.GetCount(); ++i) Check(!tables.GetItem(i)->GetTableName().empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Byte options = data[0];
  const String text(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  try {
    ParseText(text, (options & 1) != 0, (options & 2) != 0);
  } catch (const EAssertionFailed&) {
    throw;
  } catch (const Exception&) {
    // an unknown character in the text
  }
  return 0;
}
