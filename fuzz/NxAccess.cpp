// Fuzzes the engine's SQL text handling: parameter markers, statement classes, the table and
// column lists of the dialect object, and the quoting of names.
//
// Input: the text as UTF-8. Parsing must not fail on any text the scanner accepts; every
// occurrence must point at the "?" it stands for; a quoted name must read as quoted and
// unquote to the name it came from.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "NxAccess.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

class TFuzzCommand;

class TFuzzCommandClass : public TNxCommandClass {
public:
  TNxCommand* Create() const override;
  TSQLParserClass GetParserClass() const override { return TSQLParserClass::Of<TSQLParser>(); }
};

class TFuzzCommand : public TNxCommand {
  PL_CLASS(TFuzzCommand, TNxCommand)
public:
  const TNxCommandClass& GetCommandClass() const override {
    static const TFuzzCommandClass instance;
    return instance;
  }
  bool GetPrepared() override { return false; }
  void Execute() override {}
  TCursorState GetCursorState() override { return csInactive; }
  void SetCursorState(TCursorState) override {}
  void CreateProcCall(const String&, bool, bool) override {}
};

TNxCommand* TFuzzCommandClass::Create() const { return new TFuzzCommand; }

void ParseText(const String& sql) {
  TFuzzCommand command;
  command.SetSQL(sql);
  const String& sent = command.GetSQL();
  TKyParamsInfo* infos = command.GetParamsInfo();
  Check(infos->GetCount() == command.GetParams()->GetCount());
  for (Integer i = 0; i < infos->GetCount(); ++i) {
    const TKyParamInfo* info = infos->GetItem(i);
    Check(info->StartPosition >= 1 && std::size_t(info->StartPosition) <= sent.size());
    Check(sent[std::size_t(info->StartPosition - 1)] == u'?');
    Check(info->ParamRef == command.GetParams()->GetItem(i));
  }
  command.ParseSQLType(sql);
  TSQLInfo* info = command.GetSQLInfo();
  TNxTablesInfo tables(TTableInfoClass::Of<TNxTableInfo>());
  info->ParseTablesInfo(sql, &tables);
  TNxColumnsInfo columns;
  info->ParseColumnsInfo(sql, &columns);
}

void QuoteName(TSQLInfo& info, const String& name) {
  const String quoted = info.Quote(name);
  Check(info.IsQuoted(quoted));
  if (!info.IsQuoted(name)) Check(info.UnQuote(quoted) == name);
  info.NormalizeName(name, false, false);
  info.NormalizeName(name, true, true);
  TSQLObjectInfo parts;
  info.SplitObjectName(name, parts);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const String text(std::string(reinterpret_cast<const char*>(data), size));
  try {
    ParseText(text);
  } catch (const EAssertionFailed&) {
    throw;
  } catch (const Exception&) {
    // an unknown character in the text
  }
  QuoteName(*DefaultSQLInfo, text);
  return 0;
}
