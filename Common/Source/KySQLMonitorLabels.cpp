// Object ids, names and labels of the SQL monitor, its parameter lines, and the masking of
// passwords in what it reports.
#include <cstdint>

#include "KySQLMonitor.h"
#include "NxFunctions.h"
#include "PlDateFormat.h"
#include "PlNumText.h"
#include "PlStrUtils.h"

namespace {

bool IsWordChar(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'$';
}

// The end (one past) of a quoted text starting at `start`, a doubled quote standing for one.
std::size_t QuotedEnd(const String& sql, std::size_t start) {
  const char16_t quote = sql[start];
  std::size_t i = start + 1;
  while (i < sql.size()) {
    if (sql[i] == quote) {
      if (i + 1 < sql.size() && sql[i + 1] == quote) {
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
  return sql.size();
}

// The first position from `i` on that is neither white space nor inside a comment.
std::size_t SkipSpaceAndComments(const String& sql, std::size_t i) {
  while (i < sql.size()) {
    const char16_t c = sql[i];
    if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
      ++i;
    } else if (c == u'-' && i + 1 < sql.size() && sql[i + 1] == u'-') {
      i = sql.find(u'\n', i);
      if (i == String::npos) return sql.size();
    } else if (c == u'/' && i + 1 < sql.size() && sql[i + 1] == u'*') {
      i = sql.find(u"*/", i + 2);
      if (i == String::npos) return sql.size();
      i += 2;
    } else {
      break;
    }
  }
  return i;
}

bool IsStringParam(TFieldType type) {
  return type == ftString || type == ftFixedChar || type == ftWideString || type == ftFixedWideChar;
}

}  // namespace

Integer GetObjectID(TObject* obj) {
  const auto address = reinterpret_cast<std::uintptr_t>(obj);
  auto* component = dynamic_cast<TComponent*>(obj);
  if (component && !component->GetName().IsEmpty()) {
    const String text = IntToHex(static_cast<UInt64>(address), 16) + component->GetName();
    return static_cast<Integer>(BobJenkinsHashStr(text, 0));
  }
  return static_cast<Integer>(static_cast<Cardinal>(address));
}

String GetObjectName(TObject* obj) {
  auto* component = dynamic_cast<TComponent*>(obj);
  if (component && !component->GetName().IsEmpty()) return component->GetName();
  return obj->ClassName() + u" ($" + IntToHex(static_cast<Cardinal>(GetObjectID(obj)), 8) + u")";
}

// Walks the text keeping to code: quoted texts and comments are copied as they are. Each turn
// starts outside quotes and comments at position i.
String MaskSQLPasswords(const String& sql, std::vector<String>* parameterNames) {
  String result;
  result.reserve(sql.size());
  std::size_t i = 0;
  while (i < sql.size()) {
    const char16_t c = sql[i];
    std::size_t next = i + 1;
    if (c == u'\'' || c == u'"') {
      next = QuotedEnd(sql, i);
    } else if (c == u'-' && i + 1 < sql.size() && sql[i + 1] == u'-') {
      next = sql.find(u'\n', i);
      next = next == String::npos ? sql.size() : next;
    } else if (c == u'/' && i + 1 < sql.size() && sql[i + 1] == u'*') {
      next = sql.find(u"*/", i + 2);
      next = next == String::npos ? sql.size() : next + 2;
    } else if (IsWordChar(c)) {
      while (next < sql.size() && IsWordChar(sql[next])) ++next;
      result.append(sql, i, next - i);
      if (SameText(sql.substr(i, next - i), u"PASSWORD")) {
        const std::size_t value = SkipSpaceAndComments(sql, next);
        if (value < sql.size() && (sql[value] == u'\'' || sql[value] == u'"')) {
          result.append(sql, next, value - next);
          result += sql[value];
          result += SMonitorHiddenPassword;
          result += sql[value];
          i = QuotedEnd(sql, value);
          continue;
        }
        if (parameterNames && value + 1 < sql.size() && sql[value] == u':') {
          std::size_t end = value + 1;
          while (end < sql.size() && IsWordChar(sql[end])) ++end;
          if (end > value + 1) parameterNames->push_back(sql.substr(value + 1, end - value - 1));
        }
      }
      i = next;
      continue;
    }
    result.append(sql, i, next - i);
    i = next;
  }
  return result;
}

bool IsPasswordParamName(const String& name) {
  const String upper = UpperCase(name);
  return upper.find(u"PASSWORD") != String::npos || upper.find(u"PASSWD") != String::npos ||
         upper.find(u"PWD") != String::npos;
}

String TCustomKySQLMonitor::GetParamDataType(TKyParam* param) {
  String result = FieldTypeNames(param->GetDataType());
  if (param->GetValueCount() <= 1 && IsStringParam(param->GetDataType()))
    result += u"[" + IntToStr(static_cast<Integer>(param->GetAsString().size())) + u"]";
  return result;
}

String TCustomKySQLMonitor::GetParamParamType(TKyParam* param) {
  switch (param->GetParamType()) {
    case ptInput: return u"IN";
    case ptOutput: return u"OUT";
    case ptInputOutput: return u"IN/OUT";
    case ptResult: return u"RESULT";
    default: return String();
  }
}

String TCustomKySQLMonitor::GetParamValue(TKyParam* param) {
  if (param->GetIsNull()) return u"<NULL>";
  if (param->GetValueCount() >= 2) return u"<ARRAY[" + IntToStr(param->GetValueCount()) + u"]>";
  switch (param->GetDataType()) {
    case ftDate: return DateToStr(param->GetAsDateTime());
    case ftDateTime: return DateTimeToStr(param->GetAsDateTime());
    case ftBytes:
    case ftVarBytes: return u"<BLOB:" + IntToStr(static_cast<Integer>(param->GetAsBytes().size())) + u">";
    case ftBlob:
    case ftMemo:
    case ftOraBlob:
    case ftOraClob:
    case ftWideMemo: {
      TBlob* blob = param->GetAsBlobRef();
      return u"<BLOB:" + IntToStr(static_cast<Int64>(blob ? blob->GetSize() : 0)) + u">";
    }
    case ftCursor: return u"<CURSOR>";
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftFixedWideChar: return u"'" + param->GetAsString() + u"'";
    default: return param->GetAsString();
  }
}

String TCustomKySQLMonitor::GetParam(const TKySQLMonitorMeta* monitorClass, TKyParam* param, TMsgSQLParam& msgParam,
                                     bool masked) {
  String type = monitorClass->GetParamDataType(param);
  const String direction = monitorClass->GetParamParamType(param);
  String value = monitorClass->GetParamValue(param);
  if (!param->GetIsNull() && (masked || IsPasswordParamName(param->GetName()))) {
    value = SMonitorHiddenPassword;
    // A hidden value does not show its length either.
    if (!type.empty() && type.back() == u']') {
      const std::size_t open = type.rfind(u'[');
      if (open != String::npos) type.erase(open);
    }
  }
  msgParam.Name = param->GetName();
  msgParam.DataType = type;
  msgParam.ParamType = direction;
  msgParam.Value = value;
  String typePart = type;
  if (!direction.IsEmpty()) typePart += (typePart.IsEmpty() ? u"" : u",") + direction;
  String line = u":" + param->GetName() + u"(" + typePart + u")";
  if (!value.IsEmpty()) line += u"=" + value;
  return line;
}

String TCustomKySQLMonitor::GetParams(const TKySQLMonitorMeta* monitorClass, TKyParams* params,
                                      TMsgSQLParams& msgParams, const std::vector<String>* maskedNames) {
  msgParams.clear();
  if (params == nullptr) return String();
  String result;
  msgParams.resize(static_cast<std::size_t>(params->GetCount()));
  for (Integer i = 0; i < params->GetCount(); ++i) {
    TKyParam* param = params->GetItems(i);
    bool masked = false;
    if (maskedNames)
      for (const String& name : *maskedNames) masked = masked || SameText(name, param->GetName());
    result += GetParam(monitorClass, param, msgParams[static_cast<std::size_t>(i)], masked) + u" \r\n";
  }
  return result;
}

String TCustomKySQLMonitor::GetParams(const TKySQLMonitorMeta* monitorClass, TKyParams* params) {
  TMsgSQLParams ignored;
  return GetParams(monitorClass, params, ignored);
}

String TCustomKySQLMonitor::GetObjectHandle(TObject* obj) const {
  if (!FOptions.Contains(moHandled)) return String();
  auto* component = dynamic_cast<TComponent*>(obj);
  String result = u" [" + (component ? component->GetName() : String()) + u"$" +
                  IntToHex(static_cast<Cardinal>(GetObjectID(obj)), 8);
  TCustomKyConnection* connection = nullptr;
  if (auto* dataSet = dynamic_cast<TCustomKyDataSet*>(obj))
    connection = dataSet->GetConnection();
  else if (auto* sql = dynamic_cast<TCustomKySQL*>(obj))
    connection = sql->GetConnection();
  if (connection)
    result += u"; " + connection->GetName() + u"$" + IntToHex(static_cast<Cardinal>(GetObjectID(connection)), 8);
  return result + u"] ";
}
