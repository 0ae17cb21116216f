// TGDSCommand: the call text of a stored procedure, from the caller's parameters or from the
// procedure's input parameters as RDB$PROCEDURE_PARAMETERS lists them; and the SQL type text
// of a parameter or column for declarations.
//
// Names go into the call texts as identifiers only. In dialect 3 the dialect object quotes
// what needs quotes; dialects 1 and 2 (and a command without a connection) know no quoted
// identifiers, so a name that is not a plain identifier there is refused rather than written
// into the text as it stands.
#include "KyConsts.h"
#include "MorClassesSteps.h"
#include "MorDataTypeMap.h"
#include "PlFinally.h"
#include "PlNumText.h"
#include "PlStrUtils.h"

using namespace mor_classes;

namespace {

// Letters a to z upper-cased, nothing else touched.
String UpperAscii(const String& value) {
  String result = value;
  for (Char& ch : result)
    if (ch >= u'a' && ch <= u'z') ch = static_cast<Char>(ch - u'a' + u'A');
  return result;
}

// A plain identifier in every part between dots: a letter first, then letters, digits, "_"
// and "$".
bool IsPlainName(const String& value) {
  bool first = true;
  for (Char ch : value) {
    if (ch == u'.') {
      if (first) return false;
      first = true;
      continue;
    }
    const bool letter = (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z');
    const bool other = (ch >= u'0' && ch <= u'9') || ch == u'_' || ch == u'$';
    if (!(letter || (!first && other))) return false;
    first = false;
  }
  return !first;
}

String SQLStringLiteral(const String& value) {
  return u"'" + StringReplace(value, u"'", u"''", {rfReplaceAll}) + u"'";
}

}  // namespace

String TGDSCommand::NormalizeProcName(const String& name) {
  const String trimmed = Trim(name);
  if (FGDSConnection != nullptr && FGDSConnection->GetSQLDialect() == 3)
    return GetSQLInfo()->NormalizeName(trimmed, FQuoteNames, false);
  const String upper = UpperAscii(trimmed);
  if (!IsPlainName(upper)) RaiseError(Format(SNameNotIdentifier, {trimmed}));
  return upper;
}

String ProcParamsQuery(const String& procName, bool byPackageName) {
  const String literal = SQLStringLiteral(procName);
  const String where = byPackageName ? u"WHERE CASE WHEN P.RDB$PACKAGE_NAME IS NOT NULL THEN "
                                       u"TRIM(P.RDB$PACKAGE_NAME)||'.'||TRIM(P.RDB$PROCEDURE_NAME) "
                                       u"ELSE TRIM(P.RDB$PROCEDURE_NAME) END = " + literal
                                     : u"WHERE P.RDB$PROCEDURE_NAME = " + literal;
  return u"SELECT P.RDB$PARAMETER_NAME \r\nFROM RDB$PROCEDURE_PARAMETERS P\r\n" + where +
         u"\r\n  AND P.RDB$PARAMETER_TYPE = 0 \r\nORDER BY P.RDB$PARAMETER_NUMBER";
}

void TGDSCommand::CreateProcCall(const String& name, bool needDescribe, bool isQuery) {
  auto unknown = Finally([this] { FParsedSQLType = qtUnknown; });
  String call = (isQuery ? u"SELECT * FROM " : u"EXECUTE PROCEDURE ") + NormalizeProcName(name);
  // The texts grow together: every input parameter adds "?" to the one sent and its named
  // reference to the call.
  String sent = call;
  Integer added = 0;
  const auto addParam = [&](const String& paramName) {
    const String separator = added++ == 0 ? u"(" : u", ";
    sent += separator + u"?";
    call += separator + u":" + NormalizeProcName(paramName);
  };
  const auto setTexts = [&] {
    if (added > 0) {
      sent += u")";
      call += u")";
    }
    FSQL = sent;
    FUserSQL = call;
  };

  if (!needDescribe) {
    for (Integer i = 0; i < FParams->GetCount(); ++i) {
      TParamDesc* param = FParams->GetItem(i);
      if (param->GetParamType() == pdInput && param->GetIsBound()) addParam(param->GetName());
    }
    setTexts();
    return;
  }

  ClearParams();
  CheckDatabase();
  CheckTransaction();
  const String trimmed = Trim(name);
  TSQLInfo* info = GetSQLInfo();
  const String lookup = info->IsQuoted(trimmed) ? info->UnQuote(trimmed) : UpperAscii(trimmed);
  const bool byPackage = FGDSConnection->IsFBServer() && FGDSConnection->GetMajorServerVersion() > 2;
  const auto rows = SelectRows(FGDSConnection, FTransaction, ProcParamsQuery(lookup, byPackage), {});

  for (const std::vector<Variant>& row : rows) {
    TParamDesc* param = AddParam();
    param->SetParamType(pdInput);
    param->SetName(Trim(row.at(0).AsString()));
    addParam(param->GetName());
  }
  setTexts();

  const bool describe = FUseDescribeParams;
  auto restore = Finally([this, describe] { FUseDescribeParams = describe; });
  FUseDescribeParams = true;
  Prepare();
  Unprepare();
}

String ExtendedSQLTypeName(SmallInt sqlType, Integer precision, Integer scale) {
  switch (sqlType) {
    case SQL_TIMESTAMP_TZ_EX:
    case SQL_TIMESTAMP_TZ: return u"TIMESTAMP WITH TIME ZONE";
    case SQL_TIME_TZ_EX:
    case SQL_TIME_TZ: return u"TIME WITH TIME ZONE";
    case SQL_INT128:
      if (precision < 1) return u"INT128";
      return u"NUMERIC(" + IntToStr(precision) + u"," + IntToStr(scale) + u")";
    case SQL_DEC16: return u"DECFLOAT(16)";
    case SQL_DEC34: return u"DECFLOAT(34)";
    default: return String();
  }
}

String SQLTypeDeclaration(Word dataType, Integer length, Integer precision, Integer scale, SmallInt sqlType,
                          SmallInt subType) {
  const String extended = ExtendedSQLTypeName(sqlType, precision, scale);
  auto orExtended = [&](const String& plain) { return extended.IsEmpty() ? plain : extended; };
  const String varchar = u"VARCHAR(" + IntToStr(length) + u")";
  switch (dataType) {
    case dtUnknown:
    case dtString:
    case dtExtString:
    case dtWideString:
    case dtExtWideString:
    case dtReserved5:
    case dtReserved6: return orExtended(varchar);
    case dtInt8:
    case dtInt16: return u"SMALLINT";
    case dtInt32:
    case dtUInt16: return u"INTEGER";
    case dtInt64:
    case dtUInt32: return u"BIGINT";
    case dtSingle: return u"FLOAT";
    case dtFloat:
    case dtCurrency: return u"DOUBLE PRECISION";
    case dtBCD:
    case dtFMTBCD: return orExtended(u"NUMERIC(" + IntToStr(precision) + u"," + IntToStr(scale) + u")");
    case dtDate: return u"DATE";
    case dtTime: return orExtended(u"TIME");
    case dtDateTime:
    case dtSQLTimeStamp: return orExtended(u"TIMESTAMP");
    case dtBoolean: return u"BOOLEAN";
    case dtBytes:
    case dtVarBytes:
    case dtExtVarBytes: {
      constexpr Integer octets = 1;
      if ((sqlType == SQL_TEXT || sqlType == SQL_VARYING) && (subType & 0xFF) != octets) return varchar;
      if (length < 1) return u"BLOB";
      return (dataType == dtBytes ? u"CHAR(" : u"VARCHAR(") + IntToStr(length) + u") CHARACTER SET OCTETS";
    }
    case dtBlob:
    case dtMemo:
    case dtWideMemo: return u"BLOB";
    case dtTimeTZEx:
    case dtTimeStampTZEx:
    case dtTimeTZ:
    case dtTimeStampTZ: return extended;
    default: RaiseError(SUnknownDataType);
  }
}

bool IsInt128DBType(Word dbType, Integer precision) {
  if (dbType == mordtInt128) return true;
  return (dbType == mordtDecimal || dbType == mordtNumeric) && precision >= 20;
}
