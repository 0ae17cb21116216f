// The command's text handling: parameter references to "?" markers with their positions, the
// parsed statement type and the output parameters of a RETURNING clause, in one scan.
#include "MorClasses.h"
#include "MorDataTypeMap.h"
#include "MorParser.h"
#include "PlFinally.h"

constinit std::atomic<bool> DisableReturningKeyword{false};

namespace {

constexpr Integer lxComma = 12, lxColon = 16;

bool IsNameLexem(Integer code) { return code == lcIdent || code == lcNumber || code >= 100; }

bool IsSignificant(Integer code) { return code != lcBlank && code != lcComment; }

// Words after which the text is a routine body or a DDL statement: its colons are its own.
bool OpensDDL(Integer code) {
  switch (code) {
    case lxBEGIN:
    case lxDECLARE:
    case lxALTER:
    case lxCREATE:
    case lxDROP:
    case lxGRANT:
    case lxREVOKE: return true;
    default: return false;
  }
}

// A name lexem without the double quotes around it.
String NameOf(const String& lexem) {
  if (lexem.size() >= 2 && lexem.front() == u'"' && lexem.back() == u'"') return lexem.substr(1, lexem.size() - 2);
  return lexem;
}

}  // namespace

// ---- TGDSCommandClass ----

TSQLInfoClass TGDSCommandClass::GetSQLInfoClass() const { return TSQLInfoClass::Of<TMorSQLInfo>(); }

TSQLParserClass TGDSCommandClass::GetParserClass() const { return TSQLParserClass::Of<TMorParser>(); }

TParamDescClass TGDSCommandClass::GetParamDescClass() const { return TParamDescClass::Of<TMorParamDesc>(); }

TClassRef<TNxMapRules> TGDSCommandClass::GetMapRulesClass() const { return TClassRef<TNxMapRules>::Of<TMorMapRules>(); }

// ---- TGDSCommand ----

void TGDSCommand::SetSQL(const String& value) {
  FUserSQL = value;
  const bool scanParams = FScanParams;
  if (FDisableParamScan) FScanParams = false;
  auto restore = Finally([this, scanParams] { FScanParams = scanParams; });
  FSQL = ParseSQL(value, FParams, String());
}

String TGDSCommand::ParseSQL(const String& sql, TParamDescs* params, const String&) {
  PL_ASSERT_MSG(params, "a parameter list is given to parse into");
  const TForeignParse foreign(this, params);
  return ScanSQL(sql, params);
}

String TGDSCommand::ScanSQL(const String& sql, TParamDescs* params) {
  FParsedSQLType = qtUnknown;
  FParamsInfo->Clear();
  if (FScanParams) params->Clear();

  WideStringBuilder sb(Integer(sql.size() + sql.size() / 2));
  TMorParser parser(sql);
  parser.SetOmitBlank(false);
  parser.SetOmitComment(false);
  parser.SetQuotedString(true);
  parser.SetUppered(false);
  parser.SetDecSeparator(u'.');

  Integer cur = lcEnd, prev = lcEnd;
  bool first = true, inDDL = false, inReturning = false, asSeen = false;
  String outputName, lexem;
  // On every turn the builder holds the output for the source text before `pending`: that text
  // with each reference replaced by "?". `prev` is the last lexem before `cur` that is no blank
  // or comment.
  Int64 pending = 0;
  Integer inputCount = 0;  // the input parameters found, all ahead of every output
  do {
    if (!inReturning && cur == lxRETURNING && !inDDL && !DisableReturningKeyword && GetIsFBConnection()) {
      outputName.clear();
      FParsedSQLType = qtInsertReturning;
      inReturning = true;
    }
    if (IsSignificant(cur)) prev = cur;
    cur = parser.GetNext(lexem);

    if (first) {
      switch (cur) {
        case lxSELECT:
        case lxWITH: FParsedSQLType = qtSelect; break;
        case lxINSERT: FParsedSQLType = qtInsert; break;
        case lxUPDATE: FParsedSQLType = qtUpdate; break;
        case lxDELETE: FParsedSQLType = qtDelete; break;
        default: break;
      }
      first = !IsSignificant(cur) || cur == lcEnd;
    }
    if (cur == lxBLOCK && prev == lxEXECUTE) FParsedSQLType = qtExecuteBlock;
    if (cur == lxINSERT && prev == lxOR && FParsedSQLType == qtUpdate) FParsedSQLType = qtUpdateOrInsert;
    if (OpensDDL(cur)) inDDL = true;

    if (cur == lxColon && !inDDL) {
      const Int64 colon = parser.PrevPos();
      const Integer next = parser.GetNext(lexem);
      // Anything but a name after the colon stays in the text as it was written.
      if (!IsNameLexem(next)) continue;
      const String name = NameOf(lexem);
      // Inside RETURNING a reference is an input of the item, which keeps its own name: an
      // output named as the input would hide one of them.
      if (!inReturning) outputName = name;
      sb.Append(sql, Integer(pending), Integer(colon - pending));
      sb.Append(u'?');
      pending = parser.CurrPos();
      if (FScanParams) {
        TParamDesc* param = AddParamTo(params);
        // The inputs stay ahead of the outputs, as the areas are described and bound.
        if (inReturning) params->Move(params->GetCount() - 1, inputCount);
        ++inputCount;
        param->SetName(name);
        // From the colon (1-based) to the name's last character, closing quote included.
        AddParamPosition(name, Integer(colon + 1), Integer(pending), param);
      }
      continue;
    }
    if (!inReturning || !FScanParams) continue;

    // The items of a RETURNING clause: "RET_" and the item's last name (its alias after AS),
    // or its qualified name joined by "_".
    if (IsNameLexem(cur)) {
      const String name = NameOf(lexem);
      if (outputName.empty()) {
        outputName = u"RET_" + name;
      } else if (cur == lxAS) {
        asSeen = true;
      } else if (asSeen) {
        outputName = u"RET_" + name;
        asSeen = false;
      } else {
        outputName += u"_" + name;
      }
    } else if ((cur == lxComma || cur == lcEnd) && !outputName.empty()) {
      TParamDesc* param = AddParamTo(params);
      param->SetName(outputName);
      param->SetParamType(pdOutput);
      outputName.clear();
    }
  } while (cur != lcEnd);
  sb.Append(sql, Integer(pending), Integer(Int64(sql.size()) - pending));
  return sb.ToString();
}
