// The dataset's update-SQL lists, the values of 64-bit integer fields set under a temporary
// state, and the default expressions that fill a new record.
#include <memory>
#include <vector>

#include "KyAccess.h"
#include "KyDataSetService.h"
#include "KyDataSetUpdater.h"
#include "KySQLGenerator.h"
#include "PlDateFormat.h"
#include "PlDbConsts.h"
#include "PlStrUtils.h"
#include "PlFinally.h"

namespace {

constexpr const char16_t* SelectDefaultValuesCaption = u"Select default values";

// The text of a constant expression: a number, a quoted string (without its quotes) or true or
// false, inside balanced parentheses or not. False for any other expression.
bool ParseConstant(TSQLParserClass parserClass, const String& expression, String& value, bool& isNumber) {
  try {
    std::unique_ptr<TSQLParser> parser(parserClass.Create(expression));
    parser->SetDecSeparator(u'.');
    parser->SetUppered(false);
    parser->SetQuotedString(true);
    // Blanks are seen, so that a doubled quote (two literals with nothing between) stays inside
    // one string.
    parser->SetOmitBlank(false);
    String lexem;
    auto next = [&] {
      Integer code;
      do code = parser->GetNext(lexem);
      while (code == lcBlank);
      return code;
    };
    Integer code = next();
    Integer depth = 0;
    for (; code == lxLeftBracket; code = next()) ++depth;
    isNumber = code == lcNumber;
    if (code == lcString) {
      String quoted = lexem;
      while ((code = parser->GetNext(lexem)) == lcString) quoted += lexem;
      value = AnsiDequotedStr(quoted, u'\'');
      if (code == lcBlank) code = next();
    } else if (isNumber || SameText(lexem, u"true") || SameText(lexem, u"false")) {
      value = lexem;
      code = next();
    } else {
      return false;
    }
    for (; depth > 0; --depth, code = next())
      if (code != lxRightBracket) return false;
    return code == lcEnd;
  } catch (const Exception&) {
    return false;  // a character the scanner does not know: no constant
  }
}

bool IsDateTimeField(TField* field) {
  return field->Is<TDateTimeField>() || field->Is<TSQLTimeStampField>() || field->Is<TSQLTimeStampOffsetField>();
}

// AsString, except that a date-time field reads the text with the given settings.
void AssignText(TField* field, const String& text, const TFormatSettings& settings) {
  if (!IsDateTimeField(field) || text.empty()) {
    field->SetAsString(text);
    return;
  }
  TDateTime value;
  bool ok;
  switch (field->GetDataType()) {
    case ftDate: ok = TryStrToDate(text, value, settings); break;
    case ftTime: ok = TryStrToTime(text, value, settings); break;
    default: ok = TryStrToDateTime(text, value, settings); break;
  }
  if (!ok) throw EConvertError(Format(SFieldConvertError, {text, field->GetDisplayName()}));
  field->SetAsDateTime(value);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Update SQL

void TCustomKyDataSet::SetUpdateSQLIndex(TStatementType index, TStrings* value) {
  TStringList* list = FUpdateSQL[index];
  PL_ASSERT(list);
  list->BeginUpdate();
  auto end = Finally([list] { list->EndUpdate(); });
  list->Assign(value);
}

// ---------------------------------------------------------------------------------------------
// Field values

void TCustomKyDataSet::SetStateFieldValue(TDataSetState state, TField* field, const Variant& value) {
  auto* largeint = dynamic_cast<TLargeintField*>(field);
  if (!largeint) {
    TMemDataSet::SetStateFieldValue(state, field, value);
    return;
  }
  if (field->GetFieldKind() != fkData) return;
  const TDataSetState saved = SetTempState(state);
  auto restore = Finally([&] { RestoreState(saved); });
  if (VarIsNull(value)) {
    field->Clear();
  } else {
    largeint->SetAsLargeInt(value.AsInt64());
  }
}

// ---------------------------------------------------------------------------------------------
// Default expressions

void TCustomKyDataSet::SetDefaultExpressionValues() {
  SetInSettingDefaultExpressionValues(true);
  auto reset = Finally([this] { SetInSettingDefaultExpressionValues(false); });
  // Dates of default expressions are written as YYYY-MM-DD. They are read with settings of this
  // call: the process-wide ones stay untouched, since other threads use them meanwhile.
  TFormatSettings settings = FormatSettings;
  settings.ShortDateFormat = u"YYYY-MM-DD";
  settings.DateSeparator = u'-';
  const TSQLParserClass parserClass =
      FICommand ? FICommand->GetCommandClass().GetParserClass() : TSQLParserClass::Of<TSQLParser>();

  TKyDataSetUpdater* updater = KyUpdater();
  String expressions;
  std::vector<TField*> serverFields;
  TFields* fields = GetFields();
  for (Integer i = 0; i < fields->GetCount(); ++i) {
    TField* field = fields->GetFields(i);
    const String& expression = field->GetDefaultExpression();
    if (expression.empty()) continue;
    bool constant = false;
    if (DefaultExpressionOldBehavior) {
      try {
        AssignText(field, expression, settings);
        constant = true;
      } catch (const Exception&) {
      }
    } else {
      String value;
      bool isNumber = false;
      if (ParseConstant(parserClass, expression, value, isNumber)) {
        const bool numeric = field->Is<TNumericField>();
        if (isNumber || numeric) value = StringReplace(value, u".", String(1, FormatSettings.DecimalSeparator), {});
        if (numeric || IsDateTimeField(field)) {
          AssignText(field, value, settings);
        } else {
          field->SetValue(Variant(value));
        }
        constant = true;
      }
    }
    if (constant) continue;
    Variant known;
    if (updater && updater->GetDefaultExpressionValue(expression, known)) {
      field->SetValue(known);
      continue;
    }
    if (!expressions.empty()) expressions += u", ";
    expressions += expression;
    serverFields.push_back(field);
  }
  if (serverFields.empty()) return;

  // The server evaluates the rest in one SELECT, run by the updater's custom query.
  TKyDataSetService* service = KyDataSetService();
  PL_ASSERT(service && service->GetSQLGenerator() && updater);
  updater->CheckUpdateQuery(stCustom);
  auto* query = As<TCustomKyDataSet>(updater->GetUpdateQuery());
  const String sql = service->GetSQLGenerator()->GenerateSelectValues(expressions);
  query->GetSQL()->SetText(sql);
  BeginConnection(true);
  auto end = Finally([this] { EndConnection(); });
  Integer messageID = 0;
  // The notices name this dataset, with the query's statement and parameters.
  const TKySQLMonitorClass* monitor = NoticesDue() ? UsedConnection()->SQLMonitorClass() : nullptr;
  if (monitor) monitor->SQLExecute(this, sql, query->GetParams(), SelectDefaultValuesCaption, messageID, true);
  query->Open();
  for (std::size_t i = 0; i < serverFields.size(); ++i)
    serverFields[i]->SetValue(query->GetFields()->GetFields(static_cast<Integer>(i))->GetValue());
  query->Close();
  if (monitor) monitor->SQLExecute(this, sql, query->GetParams(), SelectDefaultValuesCaption, messageID, false);
}
