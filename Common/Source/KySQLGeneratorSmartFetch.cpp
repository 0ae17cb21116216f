// The statements of smart fetch: the field description (no rows), the keys with the prefetched
// fields, and the full rows of given records by key.
#include "KySQLGenerator.h"

#include <algorithm>
#include <memory>

namespace {

// Where a parenthesised condition joins the statement: the text that _FindWherePosition puts
// before a condition, without the "(" it opens for it (the generated condition brings its own).
String JoiningText(const String& decorated, const String& marker, bool closesCondition) {
  String text = decorated.substr(0, decorated.find(marker));
  if (closesCondition && !text.empty() && text.back() == u'(') text.pop_back();
  return text;
}

}  // namespace

String TKySQLGenerator::GenerateSmartFetchMetaInfoSQL() {
  return SQLAddWhere(FIRecordSet->GetOriginalSQL(), u"1=0");
}

bool TKySQLGenerator::FindSelectList(TSQLParser& parser, std::size_t& selectEnd, std::size_t& fromStart) const {
  parser.SetOmitBlank(false);
  parser.SetOmitComment(true);
  Integer code = parser.ToLexem(TIntArr{lxWITH, lxSELECT}, false);
  if (code == lxWITH) code = parser.ToLexem(lxSELECT, true);
  if (code != lxSELECT) return false;
  selectEnd = static_cast<std::size_t>(parser.CurrPos());
  if (parser.ToLexem(lxFROM, true) != lxFROM) return false;
  fromStart = static_cast<std::size_t>(parser.PrevPos());
  return true;
}

String TKySQLGenerator::GenerateSmartFetchKeyOnlySQL(const TFieldDescArray& prefetchedFields) {
  Clear();
  TFieldDescArray keys;
  FIRecordSet->GetKeyFieldDescs(keys, false);
  if (keys.empty()) throw ESmartFetchError(SNoKeyFields);
  for (TNxFieldDesc* field : keys) AddKeySelectItem(field, false);
  for (TNxFieldDesc* field : prefetchedFields)
    if (std::find(keys.begin(), keys.end(), field) == keys.end()) AddKeySelectItem(field, false);

  const String& sql = FIRecordSet->GetOriginalSQL();
  std::unique_ptr<TSQLParser> parser(GetParserClass().Create(sql));
  std::size_t selectEnd = 0, fromStart = 0;
  if (!FindSelectList(*parser, selectEnd, fromStart)) return String();
  FHeaderSB->Append(sql.substr(0, selectEnd) + u" ");
  FMiddleSB->Append(u" " + sql.substr(fromStart));
  return AssembleSB();
}

void TKySQLGenerator::PrepareSmartFetchDataByKeySQL(const String& sql, TSmartFetchInfo* smartFetchInfo) {
  const String marker = u"?";
  String decorated = marker;
  Integer startPos = -1, endPos = -1;
  _FindWherePosition(sql, decorated, GetParserClass(), false, String(1, MacroChar), startPos, endPos);
  if (startPos == -1) throw ESmartFetchError(SOnlySelectAllowed);
  const bool hasCondition = startPos <= endPos;

  // Occurrences after the condition move to the footer; those inside it shift behind the "("
  // that opens it.
  TKyParamsInfo* paramsInfo = smartFetchInfo->GetParamsInfo();
  for (Integer i = 0; i < paramsInfo->GetCount(); ++i) {
    TKyParamInfo* item = paramsInfo->GetItem(i);
    if (item->StartPosition > endPos) {
      item->SB = FFooterSB;
      item->StartPosition -= endPos;
      item->EndPosition -= endPos;
    } else if (hasCondition && item->StartPosition >= startPos) {
      ++item->StartPosition;
      ++item->EndPosition;
    }
  }
  String before = sql.substr(0, static_cast<std::size_t>(endPos));
  if (hasCondition) before.insert(static_cast<std::size_t>(startPos - 1), u"(");
  smartFetchInfo->SqlBeforeWhere = before + JoiningText(decorated, marker, hasCondition);
  smartFetchInfo->SqlAfterWhere = sql.substr(static_cast<std::size_t>(endPos));
}

String TKySQLGenerator::GenerateSmartFetchDataByKeySQL(TSmartFetchInfo* smartFetchInfo, TKyParamsInfo* paramsInfo,
                                                       PItemHeader firstItem, Integer rowCount) {
  Clear();
  FSubstituteParamName = true;
  paramsInfo->Assign(smartFetchInfo->GetParamsInfo());

  // One parenthesised term per row, its key fields ANDed; a null key value is tested with IS NULL.
  const TFieldDescArray& keys = smartFetchInfo->KeyFieldDescs;
  const bool compound = keys.size() >= 2;
  FCondSB->Append(u"(");
  PItemHeader item = firstItem;
  for (Integer row = 0; row < rowCount && item; ++row, item = item->GetNext()) {
    Pointer rec = reinterpret_cast<Byte*>(item) + TBlockManager::ItemHeaderSize;
    if (row > 0) FCondSB->Append(u" OR ");
    if (compound) FCondSB->Append(u"(");
    for (std::size_t k = 0; k < keys.size(); ++k) {
      TNxFieldDesc* key = keys[k];
      if (k > 0) FCondSB->Append(u" AND ");
      FCondSB->Append(u"(" + GetActualFieldName(key, true));
      if (FIRecordSet->GetNull(key, rec)) {
        FCondSB->Append(u" IS NULL");
      } else {
        FCondSB->Append(u"=");
        TParamDesc* param = AddParamDesc(paramsInfo, FCondSB, key, _stCustom, pdInput, row);
        if (key->GetIsSharedObject()) {
          param->SetObject(TData::InternalGetObject(static_cast<Byte*>(rec) + key->GetDataOffset()));
          param->SetNull(false);
        } else {
          Variant value;
          FIRecordSet->GetFieldAsVariant(key, rec, value);
          param->SetValue(value);
        }
      }
      FCondSB->Append(u")");
    }
    if (compound) FCondSB->Append(u")");
  }
  FCondSB->Append(u") ");
  FHeaderSB->Append(smartFetchInfo->SqlBeforeWhere);
  FFooterSB->Append(smartFetchInfo->SqlAfterWhere);
  const String result = AssembleSB();

  for (Integer i = 0; i < paramsInfo->GetCount(); ++i) {
    TKyParamInfo* info = paramsInfo->GetItem(i);
    if (!info->SB) continue;
    const Integer offset = GetParamOffset(info);
    info->StartPosition += offset;
    info->EndPosition += offset;
  }

  // The user statement's occurrences come first, those of the footer among them; they move
  // behind the condition's, in text order, in the occurrences and in the command's parameters.
  TParamDescs* params = FICommand->GetParams();
  Integer moved = 0;
  for (Integer i = 0; i < paramsInfo->GetCount() - moved;) {
    TKyParamInfo* info = paramsInfo->GetItem(i);
    if (info->SB == FCondSB) break;
    if (info->SB != FFooterSB) {
      ++i;
      continue;
    }
    info->SetIndex(paramsInfo->GetCount() - 1);
    const Integer at = info->ParamRef ? params->IndexOf(info->ParamRef) : -1;
    if (at >= 0) params->Move(at, params->GetCount() - 1);
    ++moved;
  }
  return result;
}
