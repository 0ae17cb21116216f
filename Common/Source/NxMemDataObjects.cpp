// Structured database types, their attributes and attribute paths.
#include "NxMemData.h"
#include "KyConsts.h"
#include "PlCollation.h"
#include "PlExceptions.h"
#include "PlFormat.h"
#include "PlNumText.h"
#include "PlStrUtils.h"

namespace {

bool IsStructuredType(Word dataType) { return dataType >= dtObject && dataType <= dtTable; }

// Replaces a held type by another, keeping one reference of the new one.
void ReplaceObjectType(TObjectType*& held, TObjectType* value) {
  if (held == value) return;
  if (held) held->Release();
  held = value;
  if (held) held->AddRef();
}

}  // namespace

// TAttribute

TAttribute::~TAttribute() {
  if (FObjectType) FObjectType->Release();
}

void TAttribute::SetObjectType(TObjectType* value) { ReplaceObjectType(FObjectType, value); }

// TAttributeChain

TAttributeChain::TAttributeChain(TAttribute* attribute, TAttributeChain* prev, Integer index)
    : FAttribute(attribute), FIndex(index), FPrev(prev) {
  if (prev) prev->FNext = this;
}

TAttributeChain::~TAttributeChain() {
  if (TAttributeChain* prev = FPrev) {
    prev->FNext = nullptr;
    delete prev;
  }
  if (TAttributeChain* next = FNext) {
    next->FPrev = nullptr;
    delete next;
  }
}

TAttributeChain* TAttributeChain::First() {
  TAttributeChain* link = this;
  while (link->FPrev) link = link->FPrev;
  return link;
}

TAttributeChain* TAttributeChain::Last() {
  TAttributeChain* link = this;
  while (link->FNext) link = link->FNext;
  return link;
}

String TAttributeChain::GetAsString() const {
  String text;
  for (const TAttributeChain* link = this; link; link = link->FNext) {
    if (link->FIndex >= 0) {
      text += u"[" + IntToStr(link->FIndex) + u"]";
    } else if (text.empty()) {
      text = link->FAttribute->GetName();
    } else {
      text += u"." + link->FAttribute->GetName();
    }
  }
  return text;
}

// TObjectType

TObjectType::TObjectType() : FAttributes(new TNxObjectList) {}

TObjectType::~TObjectType() {
  ClearAttributes();
  delete FAttributes;
}

TAttribute* TObjectType::FindAttribute(const String& name) {
  TAttributeChain* chain = ParseAttribute(name);
  if (!chain) return nullptr;
  TAttribute* attribute = chain->GetAttribute();
  delete chain;
  return attribute;
}

TAttribute* TObjectType::GetAttribute(const String& name) {
  TAttribute* attribute = FindAttribute(name);
  if (!attribute) throw Exception(Format(SAttributeNotFount, {name}));
  return attribute;
}

TAttributeChain* TObjectType::GetAttributeChain(const String& name) {
  TAttributeChain* chain = ParseAttribute(name);
  if (!chain) throw Exception(Format(SAttributeNotFount, {name}));
  return chain->First();
}

TAttributeChain* TObjectType::ParseAttribute(const String& name) {
  constexpr auto npos = String::npos;
  String rest = AnsiUpperCase(name);
  TObjectType* type = this;
  TAttributeChain* last = nullptr;
  auto fail = [&last]() -> TAttributeChain* {
    delete last;
    return nullptr;
  };
  bool more;
  do {
    rest = TrimLeft(rest);
    Integer index = -1;
    const auto dot = rest.find(u'.');
    const auto bracket = rest.find(u'[');
    bool foundDot = false;
    bool foundBracket = false;
    String step;
    if (bracket == 0) {
      const auto close = rest.find(u']');
      if (close == npos || !TryStrToInt(rest.substr(1, close - 1), index)) return fail();
      foundBracket = true;
      auto next = close + 1;
      if (next < rest.size() && rest[next] == u'.') {
        ++next;
        foundDot = true;
      }
      step = u"ELEMENT";
      rest = rest.substr(next);
    } else if (dot != npos && (bracket == npos || dot < bracket)) {
      foundDot = true;
      step = rest.substr(0, dot);
      rest = rest.substr(dot + 1);
    } else if (bracket == npos) {
      step = rest;
      rest.clear();
    } else {
      foundBracket = true;
      step = rest.substr(0, bracket);
      rest = rest.substr(bracket);
    }
    if (!type) return fail();
    TAttribute* found = nullptr;
    for (Integer i = 0; i < type->GetAttributeCount() && !found; ++i) {
      if (AnsiUpperCase(type->GetAttributes(i)->GetName()) == step) found = type->GetAttributes(i);
    }
    if (!found) return fail();
    last = new TAttributeChain(found, last, index);
    if (foundDot && !IsStructuredType(found->GetDataType())) return fail();
    type = found->GetObjectType();
    more = foundDot || (foundBracket && !rest.empty());
  } while (more);
  return last;
}

// TDBObject

TDBObject::~TDBObject() {
  if (FObjectType) FObjectType->Release();
}

void TDBObject::SetObjectType(TObjectType* value) { ReplaceObjectType(FObjectType, value); }

void TDBObject::GetAttributeValue(const String&, Pointer& attrBuf, Word&, bool& isBlank, bool& nativeBuffer) {
  attrBuf = nullptr;
  isBlank = true;
  nativeBuffer = true;
}
