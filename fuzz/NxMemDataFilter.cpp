// Fuzzes the filter and constraint expression language: parsing, evaluation and patterns.
//
// Input: one byte of options, then UTF-8 text.
//   options & 1   the text is "value\npattern": the record's text field is matched with LIKE
//                 against the pattern, and the answer must agree with a plain backtracking
//                 matcher;
//   otherwise     the text is a filter and a field constraint over a record set of several
//                 field types; a parse either gives a tree or raises and leaves none, and
//                 evaluation on two records only raises the library's exceptions.
//   options & 2   case-insensitive filtering; options & 4 no partial compare.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "NxMemData.h"
#include "PlDateUtils.h"
#include "PlExceptions.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

class TFuzzData : public TData {
  PL_CLASS(TFuzzData, TData)
public:
  TFieldDesc* Add(const String& name, Word dataType, Word length = 0) {
    auto* field = new TFieldDesc(GetDataClass());
    field->SetName(name);
    field->SetDataType(dataType);
    field->SetLength(length);
    field->SetSize(GetBufferSize(dataType, length));
    field->SetFieldNo(Word(GetFields()->GetCount() + 1));
    GetFields()->Add(field);
    return field;
  }
};

// The record set and two records, one with values and one all null.
struct TFixture {
  TFixture() {
    I = Data.Add(u"I", dtInt32);
    S = Data.Add(u"S", dtString, 40);
    W = Data.Add(u"W", dtExtWideString, 40);
    F = Data.Add(u"F", dtFloat);
    D = Data.Add(u"Order Date", dtDateTime);
    L = Data.Add(u"L", dtBoolean);
    B = Data.Add(u"B", dtVarBytes, 8);
    Data.InitRecordSize();
    Data.SetHasComplexFields(true);
    Full = NewRecord();
    Empty = NewRecord();
    Data.PutFieldAsVariant(I, Full, 42);
    Data.PutFieldAsVariant(S, Full, String(u"Abc'd"));
    Data.PutFieldAsVariant(W, Full, String(u"wide \u00e9"));
    Data.PutFieldAsVariant(F, Full, 1.5);
    Data.PutFieldAsVariant(D, Full, VarFromDateTime(EncodeDate(2020, 2, 29)));
    Data.PutFieldAsVariant(L, Full, true);
    const Byte bytes[4] = {2, 0, 1, 2};
    Data.PutField(B, Full, const_cast<Byte*>(bytes), 4, false);
  }
  ~TFixture() {
    for (Pointer rec : {Full, Empty}) {
      Data.GetStringHeap()->DisposeBuf(Marshal::ReadIntPtr(rec, W->GetDataOffset()));
      Data.FreeRecBuf(rec);
    }
  }
  Pointer NewRecord() {
    Pointer rec = nullptr;
    Data.AllocRecBuf(rec);
    std::memset(rec, 0, size_t(Data.GetRecordSize()));
    Data.InitRecord(rec);
    return rec;
  }

  TFuzzData Data;
  TFieldDesc *I, *S, *W, *F, *D, *L, *B;
  Pointer Full, Empty;
};

TFixture& Fixture() {
  static TFixture fixture;
  return fixture;
}

void ParseAndEvaluate(TCondition& condition, TData& data, TFieldDesc* field, Pointer recs[2]) {
  try {
    condition.CreateExpression();
  } catch (const EAssertionFailed&) {
    throw;
  } catch (const Exception&) {
    Check(condition.GetExpression() == nullptr);
    return;
  }
  TExpressionNode* root = condition.GetExpression();
  if (!root) return;
  for (int k = 0; k < 2; ++k) {
    data.SetFilterRecBuf(recs[k]);
    try {
      data.Eval(root);
      Integer value = 7;
      data.Eval(root, field, &value, 4);
      data.Eval(root, field, nullptr, 0);
    } catch (const EAssertionFailed&) {
      throw;
    } catch (const Exception&) {
      // a value that does not convert (a text compared with a date, arrays ordered)
    }
  }
}

void FuzzExpression(const String& text) {
  TFixture& f = Fixture();
  Pointer recs[2] = {f.Full, f.Empty};
  TFilter filter(&f.Data, text);
  ParseAndEvaluate(filter, f.Data, f.I, recs);
  TFieldConstraint constraint(&f.Data, text, u"violated", f.I, false);
  ParseAndEvaluate(constraint, f.Data, f.I, recs);
}

// The pattern steps of the language, matched by trying every split.
bool NaiveMatch(const std::u16string& v, size_t i, const std::u16string& p, size_t j, bool& abort) {
  while (j < p.size()) {
    Char c = p[j];
    if (c == u'%' || c == u'*') {
      if (j + 1 == p.size()) return true;
      for (size_t k = i; k <= v.size(); ++k) {
        if (NaiveMatch(v, k, p, j + 1, abort)) return true;
        if (abort) return false;
      }
      return false;
    }
    bool any = c == u'_';
    if (c == u'\\' && j + 1 < p.size() &&
        (p[j + 1] == u'%' || p[j + 1] == u'*' || p[j + 1] == u'_' || p[j + 1] == u'\\')) {
      c = p[++j];
      any = false;
    }
    if (i == v.size()) {
      abort = true;
      return false;
    }
    if (!any && v[i] != c) return false;
    ++i;
    ++j;
  }
  return i == v.size();
}

void FuzzPattern(const String& text) {
  const size_t cut = text.find(u'\n');
  if (cut == std::u16string::npos) return;
  const std::u16string value = text.substr(0, std::min<size_t>(cut, 16));
  const std::u16string pattern = text.substr(cut + 1, 16);
  TFuzzData data;
  TFieldDesc* field = data.Add(u"T", dtWideString, 16);
  data.InitRecordSize();
  Pointer rec = nullptr;
  data.AllocRecBuf(rec);
  data.InitRecord(rec);
  data.PutFieldAsVariant(field, rec, String(value));
  String quoted;
  for (Char c : pattern) quoted += c == u'\'' ? String(u"''") : String(std::u16string(1, c));
  TFilter filter(&data, u"T LIKE '" + quoted + u"'");
  try {
    filter.CreateExpression();
  } catch (const EAssertionFailed&) {
    throw;
  } catch (const Exception&) {
    // an unknown character in the pattern
  }
  if (filter.GetExpression()) {
    data.SetFilterRecBuf(rec);
    bool abort = false;
    Check(data.Eval(filter.GetExpression()) == NaiveMatch(value, 0, pattern, 0, abort));
  }
  data.FreeRecBuf(rec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t options = data[0];
  const String text(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  TData& records = Fixture().Data;
  records.SetFilterCaseInsensitive(options & 2);
  records.SetFilterNoPartialCompare(options & 4);
  if (options & 1) FuzzPattern(text);
  else FuzzExpression(text);
  return 0;
}
