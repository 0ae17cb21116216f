// Macros of SQL texts: finding their references, putting their values in, typed views and the
// older binary form data.
#include <memory>

#include "KyAccess.h"
#include "PlCollation.h"
#include "PlDateFormat.h"
#include "PlFloatText.h"
#include "PlNumText.h"
#include "PlStrUtils.h"

namespace {

// The most bytes of one value the older "Data" keeps.
constexpr Integer MaxOldMacroValue = 1000;

bool IsNameLexem(Integer code) { return code == lcIdent || code >= 100; }

// Walks the lexems of a SQL text in order, blanks and comments included and string literals
// with their quotes: text(piece) for text that is no reference, reference(name) for each
// macro reference.
template <class TText, class TReference>
void WalkMacros(TSQLParserClass parserClass, const String& sql, TText text, TReference reference) {
  std::unique_ptr<TSQLParser> parser(parserClass.Create(sql));
  parser->SetOmitBlank(false);
  parser->SetUppered(false);
  parser->SetQuotedString(true);
  const String macroChar(1, MacroChar);
  String lexem;
  Integer code = parser->GetNext(lexem);
  while (code != lcEnd) {
    if (lexem != macroChar || !parser->IsMacroAllowed(code)) {
      text(lexem);
      code = parser->GetNext(lexem);
      continue;
    }
    code = parser->GetNext(lexem);
    if (IsNameLexem(code)) {
      reference(lexem);
      code = parser->GetNext(lexem);
    } else if (code == lcNumber && parser->IsNumericMacroNameAllowed()) {
      String name = lexem;
      code = parser->GetNext(lexem);
      if (IsNameLexem(code)) {
        name += lexem;
        code = parser->GetNext(lexem);
      }
      reference(name);  // the lexem after the name is examined again
    } else {
      text(macroChar);
      if (code == lcEnd) break;
      text(lexem);
      code = parser->GetNext(lexem);
    }
  }
}

String Unquoted(const String& value) {
  String result;
  for (std::size_t i = 0; i < value.size(); ++i) {
    result += value[i];
    if (value[i] == u'\'' && i + 1 < value.size() && value[i + 1] == u'\'') ++i;
  }
  return result;
}

Byte ReadByte(TStream* stream) {
  Byte value = 0;
  stream->ReadBuffer(&value, 1);
  return value;
}

// `count` bytes of 8-bit text in the platform's default code page, of which the first `kept`
// are taken.
String ReadText(TStream* stream, Integer count, Integer kept) {
  TBytes bytes(static_cast<std::size_t>(count));
  if (count > 0) stream->ReadBuffer(bytes.data(), count);
  bytes.resize(static_cast<std::size_t>(kept));
  return Encoding::Default()->GetString(bytes);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TMacro

void TMacro::DeclarePublished(TPublishedOf<TMacro>& p) {
  p.Prop(u"Name", &TMacro::GetName, &TMacro::SetName);
  p.Prop(u"Value", &TMacro::GetValue, &TMacro::SetValue);
  p.Prop(u"Active", &TMacro::GetActive, &TMacro::SetActive).Default(true);
}

void TMacro::SetValue(const String& value) {
  if (value == FValue) return;
  FValue = value;
  if (auto* macros = dynamic_cast<TMacros*>(GetCollection())) macros->NotifyOwner(this);
}

void TMacro::SetActive(bool value) {
  if (value == FActive) return;
  FActive = value;
  if (auto* macros = dynamic_cast<TMacros*>(GetCollection())) macros->NotifyOwner(this);
}

String TMacro::GetAsString() const {
  String result = Trim(FValue);
  const bool leading = !result.empty() && result.front() == u'\'';
  if (leading) result.erase(0, 1);
  const bool trailing = !result.empty() && result.back() == u'\'';
  if (trailing) result.pop_back();
  return leading && trailing ? Unquoted(result) : result;
}

void TMacro::SetAsString(const String& value) { SetValue(QuotedStr(value)); }
TDateTime TMacro::GetAsDateTime() const { return StrToDateTime(GetAsString()); }
void TMacro::SetAsDateTime(TDateTime value) { SetValue(QuotedStr(DateTimeToStr(value))); }
Double TMacro::GetAsFloat() const { return static_cast<Double>(StrToFloat(FValue)); }
void TMacro::SetAsFloat(Double value) { SetValue(FloatToStr(value)); }
Integer TMacro::GetAsInteger() const { return StrToInt(FValue); }
void TMacro::SetAsInteger(Integer value) { SetValue(IntToStr(value)); }

bool TMacro::IsEqual(const TMacro* other) const {
  return FName == other->FName && FValue == other->FValue && FActive == other->FActive;
}

String TMacro::GetDisplayName() { return FName.empty() ? TCollectionItem::GetDisplayName() : FName; }

void TMacro::AssignTo(TPersistent* dest) {
  auto* macro = dynamic_cast<TMacro*>(dest);
  if (!macro) {
    TCollectionItem::AssignTo(dest);
    return;
  }
  macro->FName = FName;
  macro->SetValue(FValue);
  macro->SetActive(FActive);
}

// ---------------------------------------------------------------------------------------------
// TMacros

TMacros::TMacros(TPersistent* owner) : TOwnedCollection(owner, TClassRef<TCollectionItem>::Of<TMacro>()) {}

void TMacros::Scan(const String& sql) {
  if (sql.find(MacroChar) == String::npos) {
    Clear();
    return;
  }
  TMacros found(nullptr);
  WalkMacros(
      FParserClass, sql, [](const String&) {},
      [&](const String& name) {
        if (found.FindMacro(name)) return;
        auto* macro = static_cast<TMacro*>(found.Add());
        if (const TMacro* old = FindMacro(name)) {
          macro->SetName(old->GetName());
          macro->SetValue(old->GetValue());
          macro->SetActive(old->GetActive());
        } else {
          macro->SetName(name);
        }
      });
  if (!IsEqual(&found)) Assign(&found);
}

void TMacros::Expand(String& sql) {
  if (sql.find(MacroChar) == String::npos) return;
  String result;
  WalkMacros(
      FParserClass, sql, [&](const String& text) { result += text; },
      [&](const String& name) {
        if (TMacro* macro = FindMacro(name)) result += GetMacroValue(macro);
      });
  sql = result;
}

String TMacros::GetMacroValue(TMacro* macro) { return macro->GetActive() ? macro->GetValue() : String(); }

void TMacros::AssignValues(TMacros* source) {
  for (Integer i = 0; i < source->GetCount(); ++i) {
    TMacro* from = source->GetItem(i);
    if (TMacro* macro = FindMacro(from->GetName())) macro->Assign(from);
  }
}

bool TMacros::IsEqual(TMacros* other) {
  if (other == this) return true;
  if (other->GetCount() != GetCount()) return false;
  for (Integer i = 0; i < GetCount(); ++i)
    if (!GetItem(i)->IsEqual(other->GetItem(i))) return false;
  return true;
}

TMacro* TMacros::FindMacro(const String& name) const {
  const String key = AnsiUpperCase(name);
  for (Integer i = 0; i < GetCount(); ++i)
    if (AnsiUpperCase(GetItem(i)->GetName()) == key) return GetItem(i);
  return nullptr;
}

TMacro* TMacros::MacroByName(const String& name) {
  if (TMacro* macro = FindMacro(name)) return macro;
  DatabaseErrorFmt(SMacroNotFound, {name}, dynamic_cast<TComponent*>(GetOwner()));
}

void TMacros::NotifyOwner(TMacro* macro) {
  if (GetUpdateCount() > 0) return;
  if (auto* owner = dynamic_cast<IKyMacrosOwner*>(GetOwner())) owner->MacrosChanged(macro);
}

void TMacros::Update(TCollectionItem* item) {
  TOwnedCollection::Update(item);
  NotifyOwner(static_cast<TMacro*>(item));
}

void TMacros::DefineProperties(TFiler* filer) {
  TOwnedCollection::DefineProperties(filer);
  filer->DefineBinaryProperty(u"Data", TStreamProc::Bind(this, &TMacros::ReadBinaryData), TStreamProc(), false);
}

void TMacros::ReadBinaryData(TStream* stream) {
  const bool withFlags = ReadByte(stream) == u'd';
  if (withFlags) ReadByte(stream);
  const Integer count = GetCount();
  for (Integer i = 0; i < count; ++i) {
    const Integer nameLength = ReadByte(stream);
    const String name = ReadText(stream, nameLength, nameLength);
    const Integer low = ReadByte(stream);
    const Integer length = low | (ReadByte(stream) << 8);
    // The rest of a longer value is read past, so that the next entry is read in step.
    const String value = ReadText(stream, length, length < MaxOldMacroValue ? length : MaxOldMacroValue);
    TMacro* macro = MacroByName(name);
    macro->SetValue(value);
    if (withFlags) macro->SetActive(ReadByte(stream) != 0);
  }
}
