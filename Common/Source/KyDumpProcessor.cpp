// The dump's processor: the script's lines, the walk of the tables, the read of each table's
// rows, and the SQL text of each value.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "KyConsts.h"
#include "KyDump.h"
#include "NxCLRClasses.h"
#include "NxMemDS.h"
#include "PlDateFormat.h"
#include "PlFinally.h"
#include "PlFloatText.h"
#include "PlFormat.h"
#include "PlStrUtils.h"

TKyDumpProcessor::~TKyDumpProcessor() { delete FQuery; }

// ---- Lines ----

void TKyDumpProcessor::Add(const String& line) {
  if (TStream* stream = FOwner->FStream) {
    std::string bytes = line.ToUtf8();
    bytes += "\r\n";
    stream->WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
    return;
  }
  FOwner->FSQL->Add(line);
}

void TKyDumpProcessor::Add(TStrings* lines) {
  for (Integer i = 0; i < lines->GetCount(); ++i) Add(lines->GetStrings(i));
}

void TKyDumpProcessor::AddLineToSQL(const String& text) {
  TStringList lines;
  lines.SetText(text);
  Add(&lines);
}

void TKyDumpProcessor::AddLineToSQL(const String& format, std::initializer_list<TVarRec> args) {
  AddLineToSQL(Format(format, args));
}

void TKyDumpProcessor::AddHeader() {
  if (FOwner->FOptions->GetGenerateHeader()) AddLineToSQL(FOwner->HeaderText());
}

// ---- Queries ----

void TKyDumpProcessor::CheckQuery() {
  if (!FQuery) {
    FQuery = CreateQuery();
    return;
  }
  FQuery->SetConnection(FOwner->FConnection);
}

TCustomKyDataSet* TKyDumpProcessor::CreateQuery() {
  std::unique_ptr<TCustomKyDataSet> query(FOwner->FConnection->CreateDataSet(nullptr));
  query->GetOptions()->SetExtendedFieldsInfo(false);
  TKyAccessUtils::CheckConnection(query.get());
  TKyAccessUtils::CheckIRecordSet(query.get());
  TKyAccessUtils::GetIRecordSet(query.get())->SetProp(piExtendedFieldsInfo, false);
  return query.release();
}

TSQLInfo* TKyDumpProcessor::SQLInfo() {
  PL_ASSERT_MSG(FQuery != nullptr, "Assertion failure");
  return TKyAccessUtils::GetSQLInfo(FQuery);
}

String TKyDumpProcessor::QuoteName(const String& name) {
  if (name.empty()) return name;
  TSQLInfo* info = SQLInfo();
  if (FOwner->FOptions->GetQuoteNames() || info->QuotesNeeded(name)) return info->Quote(name);
  return name;
}

void TKyDumpProcessor::SetProp(Integer prop, const Variant&) { NX_UNKNOWN_PROP(prop); }
void TKyDumpProcessor::GetProp(Integer prop, Variant&) { NX_UNKNOWN_PROP(prop); }

void TKyDumpProcessor::CheckTables(const String& query) {
  if (!query.empty() && FOwner->FTables->GetCount() > 1) throw Exception(STableNamesForQuery);
}

void TKyDumpProcessor::DoBackupProgress(const String& objectName, Integer objectNum, Integer objectCount,
                                        Integer percent) {
  if (FOwner->FOnBackupProgress) FOwner->FOnBackupProgress(FOwner, objectName, objectNum, objectCount, percent);
}

// ---- Backup ----

void TKyDumpProcessor::Backup(const String& query) {
  const String text = Trim(query);
  CheckTables(text);
  TStrings* sql = FOwner->FSQL;
  sql->BeginUpdate();
  auto end = Finally([sql] { sql->EndUpdate(); });
  sql->Clear();
  AddHeader();
  AddSettings();
  BackupObjects(text);
  RestoreSettings();
  // The end line tells a whole dump from one cut short.
  if (FOwner->FOptions->GetGenerateHeader()) {
    Add(String());
    Add(SDumpEndLine);
  }
}

void TKyDumpProcessor::BackupObjects(const String& query) {
  CheckQuery();
  if (!query.empty()) {
    BackupData(String(), query, 1, 1);
    return;
  }
  TStringList names;
  const bool given = FOwner->FTables->GetCount() > 0;
  if (given)
    names.Assign(FOwner->FTables);
  else
    FOwner->FConnection->GetTableNames(&names, false, true);
  const Integer count = names.GetCount();
  for (Integer i = 0; i < count; ++i) {
    const String name = names.GetStrings(i);
    const String dumped =
        given ? SQLInfo()->NormalizeName(name, FOwner->FOptions->GetQuoteNames(), false) : QuoteName(name);
    BackupData(dumped, String(), i + 1, count);
  }
}

void TKyDumpProcessor::BackupData(const String& tableName, const String& query, Integer objectNum,
                                  Integer objectCount) {
  std::unique_ptr<TCustomKyDataSet> data(CreateDataQuery());
  data->GetSQL()->SetText(query.empty() ? u"SELECT * FROM " + tableName : query);
  data->Open();
  String name = tableName;
  if (name.empty()) {
    TNxTablesInfo* tables = TKyAccessUtils::GetTablesInfo(data.get());
    if (!tables || tables->GetCount() != 1) throw Exception(SQueryOneTable);
    name = SQLInfo()->NormalizeName(tables->GetItem(0)->GetTableName(), FOwner->FOptions->GetQuoteNames(), false);
  }
  FCurrentTable = name;
  FCurrentRow = 0;
  Add(String());
  if (FOwner->FOptions->GetAddDrop()) Add(u"DELETE FROM " + name + u";");

  if (!data->GetEof()) {
    const std::vector<TDumpColumn> columns = DumpColumns(data.get());
    String prefix = u"INSERT INTO " + name;
    if (FOwner->FOptions->GetCompleteInsert() || !query.empty()) {
      prefix += u"(";
      for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) prefix += u", ";
        prefix += QuoteName(columns[i].Name);
      }
      prefix += u")";
    }
    prefix += u" VALUES (";
    const Integer recordCount = data->GetRecordCount();
    String line;
    while (!data->GetEof()) {
      ++FCurrentRow;
      line = prefix;
      for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) line += u", ";
        line += ColumnValue(columns[i]);
      }
      line += u");";
      CheckStatementLength(line);
      Add(line);
      const Integer recNo = std::max(data->GetRecNo(), FCurrentRow);
      DoBackupProgress(name, objectNum, objectCount,
                       recordCount > 0 ? static_cast<Integer>(std::min<Int64>(100, Int64(recNo) * 100 / recordCount))
                                       : 100);
      data->Next();
    }
  }
  data->Close();
}

void TKyDumpProcessor::CheckStatementLength(const String& line) {
  const Integer limit = MaxStatementLength();
  // A UTF-16 code unit takes at most three bytes of UTF-8.
  if (limit <= 0 || Int64(line.size()) * 3 <= limit) return;
  const Int64 bytes = Int64(line.ToUtf8().size());
  if (bytes > limit)
    throw Exception(Format(SDumpRowTooLong, {FCurrentRow, FCurrentTable, bytes, limit}));
}

std::vector<TKyDumpProcessor::TDumpColumn> TKyDumpProcessor::DumpColumns(TCustomKyDataSet* data) {
  std::vector<TDumpColumn> columns;
  TFields* fields = data->GetFields();
  for (Integer i = 0; i < fields->GetCount(); ++i) {
    TField* field = fields->GetFields(i);
    TFieldDesc* desc = field->GetFieldNo() > 0 ? data->GetFieldDesc(field->GetFieldNo()) : nullptr;
    if (!desc || !desc->GetHasParent()) {
      columns.push_back({field->GetFieldName(), field, {}});
      continue;
    }
    // A field of an array element or object attribute: its column is the root's.
    TFieldDesc* root = desc;
    while (root->GetParentField()) root = root->GetParentField();
    if (columns.empty() || columns.back().Field || columns.back().Name != root->GetName())
      columns.push_back({root->GetName(), nullptr, {}});
    columns.back().Parts.push_back(field);
  }
  return columns;
}

String TKyDumpProcessor::ColumnValue(const TDumpColumn& column) {
  if (column.Field) return GetFieldValueForDump(column.Field);
  // An array or object column flattened into its parts: NULL when every part is, else it has
  // no literal.
  for (TField* part : column.Parts)
    if (!part->GetIsNull()) RaiseValueError(part, SDumpArrayValue);
  return u"NULL";
}

// ---- Values ----

String TKyDumpProcessor::QuotedText(const String& text, Integer maxLiteral, const String& blobCast) {
  auto literal = [](const Char* begin, const Char* end) {
    String result(1, u'\'');
    result.reserve(std::size_t(end - begin) + 2);
    for (const Char* c = begin; c != end; ++c) {
      result += *c;
      if (*c == u'\'') result += u'\'';
    }
    result += u'\'';
    return result;
  };
  const Char* p = text.data();
  const Char* end = p + text.size();
  if (maxLiteral <= 0 || text.Length() <= maxLiteral) return literal(p, end);
  // Parts of at most maxLiteral code units, none ending between the halves of a pair.
  String result;
  bool first = true;
  while (p < end) {
    const Char* partEnd = end - p > maxLiteral ? p + maxLiteral : end;
    if (partEnd < end && partEnd[-1] >= 0xD800 && partEnd[-1] <= 0xDBFF) --partEnd;
    const String part = literal(p, partEnd);
    if (first)
      result = blobCast.empty() ? part : u"CAST(" + part + u" AS " + blobCast + u")";
    else
      result += u" || " + part;
    first = false;
    p = partEnd;
  }
  return result;
}

String TKyDumpProcessor::HexLiteral(const TBytes& bytes) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  String result(u"x'");
  result.reserve(bytes.size() * 2 + 3);
  for (const Byte b : bytes) {
    result += kDigits[b >> 4];
    result += kDigits[b & 15];
  }
  result += u'\'';
  return result;
}

namespace {

template <class F> String ShortestFloat(F value) {
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, error == std::errc() ? end : buffer);
  // A whole number of more digits than the value has (trailing zeros) is written with its
  // exponent: the server refuses a float literal whose digits do not fit in 64 bits.
  if (text.find('e') == std::string::npos && text.size() > 18) {
    const auto [sciEnd, sciError] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    text.assign(buffer, sciError == std::errc() ? sciEnd : buffer);
  }
  // An exponent makes SQL read a floating value, which converts to the column exactly; a
  // fixed-point literal of many digits would be read as a decimal first.
  if (text.find('e') == std::string::npos) text += "e0";
  return String(text);
}

// The digits of a whole number below 10^width, zero-padded.
String Digits(Integer value, Integer width) {
  String text = IntToStr(value);
  while (text.Length() < width) text.insert(text.begin(), u'0');
  return text;
}

// "hh:nn:ss" and the fraction of a day's ten-thousandths: none when it has none, three digits
// when the fourth is zero, else four.
String TimeText(Int64 ticks) {
  const Integer seconds = static_cast<Integer>(ticks / 10000);
  const Integer fraction = static_cast<Integer>(ticks % 10000);
  String text = Digits(seconds / 3600, 2) + u":" + Digits(seconds / 60 % 60, 2) + u":" + Digits(seconds % 60, 2);
  if (fraction == 0) return text;
  if (fraction % 10 == 0) return text + u"." + Digits(fraction / 10, 3);
  return text + u"." + Digits(fraction, 4);
}

// A date-time's day and its time in ten-thousandths of a second, the time kept within its day.
void SplitDateTime(TDateTime value, TDateTime& day, Int64& ticks) {
  day = std::trunc(value);
  ticks = std::llround(std::fabs(value - day) * 864000000.0);
  if (ticks >= 864000000) ticks = 863999999;
}

}  // namespace

String TKyDumpProcessor::FloatLiteral(Double value) {
  if (!std::isfinite(value)) return String();
  return ShortestFloat(value);
}

String TKyDumpProcessor::SingleLiteral(Single value) {
  if (!std::isfinite(value)) return String();
  // The server reads the text as a double and narrows it; the shortest text of the single
  // serves when that gives the value back, else the double's own.
  const String shortest = ShortestFloat(value);
  if (static_cast<Single>(std::strtod(shortest.ToUtf8().c_str(), nullptr)) == value) return shortest;
  return ShortestFloat(static_cast<Double>(value));
}

void TKyDumpProcessor::RaiseValueError(TField* field, const String& reason) {
  throw Exception(Format(SDumpValueNotWritable, {field->GetFieldName(), FCurrentRow, FCurrentTable, reason}));
}

TDateTime TKyDumpProcessor::FieldDateTime(TField* field) {
  TDateTime value = 0;
  auto* dataSet = dynamic_cast<TMemDataSet*>(field->GetDataSet());
  if (dataSet && dataSet->GetStoredDateTime(field, value)) return value;
  return field->GetAsDateTime();
}

String TKyDumpProcessor::GetFieldValueForDump(TField* field) {
  if (field->GetIsNull()) return u"NULL";
  switch (field->GetDataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftByte:
    case ftShortint:
    case ftAutoInc:
    case ftLongWord:
    case ftLargeint:
      return IntToStr(field->GetAsLargeInt());
    case ftBoolean:
      return field->GetAsBoolean() ? u"-1" : u"0";
    case ftFloat:
    case ftExtended: {
      const String text = FloatLiteral(field->GetAsFloat());
      if (text.empty()) RaiseValueError(field, SDumpNotFinite);
      return text;
    }
    case ftSingle: {
      const String text = SingleLiteral(field->GetAsSingle());
      if (text.empty()) RaiseValueError(field, SDumpNotFinite);
      return text;
    }
    case ftCurrency:
    case ftBCD: {
      TFormatSettings fs = FormatSettings;
      fs.DecimalSeparator = u'.';
      return CurrToStr(field->GetAsCurrency(), fs);
    }
    case ftFMTBcd:
      return StringReplace(field->GetAsString(), String(1, FormatSettings.DecimalSeparator), u".", {rfReplaceAll});
    case ftDate: {
      TDateTime day;
      Int64 ticks;
      SplitDateTime(FieldDateTime(field), day, ticks);
      return u"'" + FormatDateTime(u"yyyy-mm-dd", day) + u"'";
    }
    case ftTime: {
      TDateTime day;
      Int64 ticks;
      SplitDateTime(FieldDateTime(field), day, ticks);
      return u"'" + TimeText(ticks) + u"'";
    }
    case ftDateTime:
    case ftTimeStamp: {
      TDateTime day;
      Int64 ticks;
      SplitDateTime(FieldDateTime(field), day, ticks);
      return u"'" + FormatDateTime(u"yyyy-mm-dd", day) + u" " + TimeText(ticks) + u"'";
    }
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftGraphic:
    case ftTypedBinary:
    case ftOraBlob:
    case ftParadoxOle:
    case ftDBaseOle:
      return HexLiteral(field->GetAsBytes());
    case ftArray:
    case ftADT:
    case ftReference:
    case ftDataSet:
      RaiseValueError(field, SDumpArrayValue);
    default:
      return QuotedText(field->GetAsString(), MaxLiteralLength(), field->IsBlob() ? TextBlobCast() : String());
  }
}
