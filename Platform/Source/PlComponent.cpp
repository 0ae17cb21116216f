/*
 * Manages a tree of components in which each owner keeps its children in a list and destroys them
 * with itself. InsertComponent and RemoveComponent check names, change the list and broadcast the
 * event through Notification, which passes down the owned tree. Components with different owners
 * can link to each other through FreeNotification, so that each hears when the other goes.
 * Destruction first marks the whole subtree, then tells the linked components, then destroys the
 * children and finally leaves the owner. The rest validates names, keeps the state flags and
 * streams the design position packed in FDesignInfo.
 */
#include "PlComponent.h"

#include <locale.h>
#include <wctype.h>

#include "PlExceptions.h"
#include "PlFilers.h"
#include "PlStrUtils.h"

namespace {

locale_t CharLocale() {
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

// Letters and digits as the framework's Char.IsLetter / IsLetterOrDigit: ASCII, and the other
// letters of the Basic Multilingual Plane (surrogate halves are neither).
bool IsLetter(Char c, bool orDigit) {
  // ASCII is decided before the locale is asked, so plain identifiers work even where C.UTF-8 is
  // not available.
  if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) return true;
  if (c >= u'0' && c <= u'9') return orDigit;
  if (c < 0x80 || (c >= 0xD800 && c <= 0xDFFF) || !CharLocale()) return false;
  return orDigit ? iswalnum_l(c, CharLocale()) != 0 : iswalpha_l(c, CharLocale()) != 0;
}

// The framework's IsValidIdent: a letter or "_", then letters, digits and "_".
bool IsValidIdent(const String& s) {
  if (s.empty() || !(IsLetter(s[0], false) || s[0] == u'_')) return false;
  for (std::size_t i = 1; i < s.size(); ++i)
    if (!(IsLetter(s[i], true) || s[i] == u'_')) return false;
  return true;
}

String FormatName(const String& message, const String& name) {
  String r(message);
  // Only the first marker is replaced, and 2 is its length; a message without a marker comes back
  // unchanged.
  if (auto pos = r.find(u"%s"); pos != String::npos) r.replace(pos, 2, name);
  return r;
}

}  // namespace

TComponent::TComponent(TComponent* owner) {
  if (!owner) return;
  try {
    owner->InsertComponent(this);
  } catch (...) {
    // The destructor will not run for a constructor that fails: leave the owner now.
    if (FOwner) FOwner->Remove(this);
    throw;
  }
}

TComponent::~TComponent() {
  // Does nothing when Free has already marked the component; a plain delete gets its mark here.
  // The owner link is kept until the children are gone.
  Destroying();
  RemoveFreeNotifications();
  DestroyComponents();
  if (FOwner) FOwner->RemoveComponent(this);
}

void TComponent::Free() {
  // Runs while the object is still whole, so the destructors of derived classes already find
  // csDestroying set.
  BeforeDestruction();
  delete this;
}

void TComponent::BeforeDestruction() {
  if (!FComponentState.Contains(csDestroying)) Destroying();
}

void TComponent::Destroying() {
  // The flag doubles as the end of the recursion: a subtree already marked is not walked again.
  if (FComponentState.Contains(csDestroying)) return;
  FComponentState.Include(csDestroying);
  for (Pointer p : FComponents.List()) static_cast<TComponent*>(p)->Destroying();
}

void TComponent::DestroyComponents() {
  while (FComponents.GetCount() > 0) {
    auto* instance = static_cast<TComponent*>(FComponents.Last());
    try {
      // Detaching the child first leaves its FOwner null, so its destructor does not call back
      // into this owner's RemoveComponent.
      RemoveComponent(instance);
    } catch (...) {
      // The child is detached and deleted even when a handler raised; the children not yet reached
      // stay in the list.
      if (instance->FOwner == this) Remove(instance);
      delete instance;
      throw;
    }
    if (instance->FOwner == this) Remove(instance);  // an override that kept it
    instance->BeforeDestruction();
    delete instance;
  }
}

TComponent* TComponent::FindComponent(const String& name) const {
  // An empty name matches nothing, which lets one owner hold several unnamed components.
  if (name.empty()) return nullptr;
  for (Pointer p : FComponents.List()) {
    auto* c = static_cast<TComponent*>(p);
    if (SameText(c->FName, name)) return c;
  }
  return nullptr;
}

void TComponent::InsertComponent(TComponent* component) {
  // Both checks may raise, so they come before the component leaves its old owner; a refused
  // insert changes no list. The notification comes last, when handlers can already find the
  // component under its new owner.
  component->ValidateContainer(this);
  ValidateRename(component, String(), component->FName);
  if (component->FOwner) component->FOwner->RemoveComponent(component);
  Insert(component);
  if (FComponentState.Contains(csDesigning)) component->SetDesigning(true);
  Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  if (!component || component->FOwner != this) return;
  ValidateRename(component, component->FName, String());
  Notification(component, opRemove);
  // Tested again because a handler may have removed the component during the notification.
  if (component->FOwner == this) Remove(component);
}

void TComponent::Insert(TComponent* component) {
  FComponents.Add(component);
  component->FOwner = this;
}

void TComponent::Remove(TComponent* component) {
  component->FOwner = nullptr;
  FComponents.Remove(component);
}

void TComponent::FreeNotification(TComponent* component) {
  if (!component) return;
  // Components with the same owner need no link, since the owner's broadcast of opRemove reaches
  // them both; for them only the flag is set.
  if (!FOwner || component->FOwner != FOwner) {
    // Never take a reference to a component that is being destroyed.
    PL_ASSERT(!(FComponentState + component->FComponentState).Contains(csDestroying));
    if (!FFreeNotifies) FFreeNotifies = new TList;
    // This test ends the mutual recursion. A.FreeNotification(B) stores B in A and calls B, which
    // stores A and calls A again, where B is now found.
    if (FFreeNotifies->IndexOf(component) < 0) {
      FFreeNotifies->Add(component);
      component->FreeNotification(this);
    }
  }
  FComponentState.Include(csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (!component) return;
  // Links are kept on both sides, so both must be cut, or one component would keep a pointer to
  // the other after its destruction.
  RemoveNotification(component);
  component->RemoveNotification(this);
}

void TComponent::RemoveNotification(TComponent* component) {
  if (!FFreeNotifies) return;
  FFreeNotifies->Remove(component);
  if (FFreeNotifies->GetCount() == 0) {
    // The list exists only while it has entries, so a caller that loops over it must test the
    // pointer again after each removal.
    FreeAndNil(FFreeNotifies);
    FComponentState.Exclude(csFreeNotification);
  }
}

void TComponent::RemoveFreeNotifications() {
  while (FFreeNotifies && FFreeNotifies->GetCount() > 0) {
    auto* other = static_cast<TComponent*>(FFreeNotifies->Last());
    other->Notification(this, opRemove);
    // The base Notification has dropped the link; drop it here too for an override that did not
    // call the base, so that no pointer to this component survives.
    RemoveFreeNotification(other);
  }
  FreeAndNil(FFreeNotifies);
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  // Cuts the link in both directions before the event travels on to the owned components.
  if (operation == opRemove && component) RemoveFreeNotification(component);
  // Passed on to every owned component, the last first; a handler may change the list.
  Integer i = FComponents.GetCount() - 1;
  while (i >= 0) {
    static_cast<TComponent*>(FComponents.Get(i))->Notification(component, operation);
    --i;
    // If a handler shrinks the list from 5 entries to 2 while index 4 is served, i falls to 3 and
    // is then set to 1. An emptied list gives -1 and ends the loop.
    if (i >= FComponents.GetCount()) i = FComponents.GetCount() - 1;
  }
}

void TComponent::SetName(const String& name) {
  // This comparison is exact, so a change of case alone goes on; ValidateRename treats such names
  // as equal and does not search for a duplicate.
  if (FName == name) return;
  if (!name.empty() && !IsValidIdent(name)) throw EComponentError(FormatName(SInvalidName, name));
  if (FOwner) {
    // The owner searches among its own components, the siblings of this one. Without an owner,
    // nullptr is passed and the search is skipped.
    FOwner->ValidateRename(this, FName, name);
  } else {
    ValidateRename(nullptr, FName, name);
  }
  ChangeName(name);
}

void TComponent::ValidateRename(TComponent* component, const String& curName, const String& newName) {
  if (component && !SameText(curName, newName)) {
    TComponent* other = FindComponent(newName);
    if (other && other != component) throw EComponentError(FormatName(SDuplicateName, newName));
  }
  // While designing, the same check is repeated in the owner and climbs on for as long as the
  // levels are in design state.
  if (FComponentState.Contains(csDesigning) && FOwner) FOwner->ValidateRename(component, curName, newName);
}

// InsertComponent asks the component, which by default asks the container, so either side can
// refuse by raising.
void TComponent::ValidateContainer(TComponent* container) { container->ValidateInsert(this); }

void TComponent::ValidateInsert(TComponent*) {}

TComponent* TComponent::GetComponents(Integer index) const { return static_cast<TComponent*>(FComponents.Get(index)); }

Integer TComponent::GetComponentIndex() const {
  return FOwner ? FOwner->FComponents.IndexOf(const_cast<TComponent*>(this)) : -1;
}

void TComponent::SetComponentIndex(Integer value) {
  if (!FOwner) return;
  const Integer current = GetComponentIndex();
  if (current < 0) return;
  const Integer count = FOwner->FComponents.GetCount();
  // Out-of-range positions are clamped rather than refused: with 3 components, -1 becomes 0 and 7
  // becomes 2.
  if (value < 0) value = 0;
  if (value >= count) value = count - 1;
  if (value != current) FOwner->FComponents.Move(current, value);
}

String TComponent::GetNamePath() { return FName; }

void TComponent::SetDesigning(bool value, bool setChildren) {
  if (value) {
    FComponentState.Include(csDesigning);
  } else {
    FComponentState.Exclude(csDesigning);
  }
  if (setChildren)
    for (Pointer p : FComponents.List()) static_cast<TComponent*>(p)->SetDesigning(value);
}

void TComponent::SetAncestor(bool value) {
  if (value) {
    FComponentState.Include(csAncestor);
  } else {
    FComponentState.Exclude(csAncestor);
  }
  // The flag goes down through the whole owned subtree, unlike csInline and csDesignInstance,
  // which are set on this component alone.
  for (Pointer p : FComponents.List()) static_cast<TComponent*>(p)->SetAncestor(value);
}

void TComponent::SetInline(bool value) {
  if (value) {
    FComponentState.Include(csInline);
  } else {
    FComponentState.Exclude(csInline);
  }
}

void TComponent::SetDesignInstance(bool value) {
  if (value) {
    FComponentState.Include(csDesignInstance);
  } else {
    FComponentState.Exclude(csDesignInstance);
  }
}

void TComponent::Loaded() { FComponentState.Exclude(csLoading); }

void TComponent::Updating() { FComponentState.Include(csUpdating); }

void TComponent::Updated() { FComponentState.Exclude(csUpdating); }

void TComponent::DeclarePublished(TPublishedOf<TComponent>& p) {
  p.Prop(u"Name", &TComponent::GetName, &TComponent::SetName).Stored(false);
  p.Prop(u"Tag", &TComponent::GetTag, &TComponent::SetTag).Default(0);
}

void TComponent::GetChildren(TGetChildProc, TComponent*) {}

void TComponent::ReadState(TReader* reader) { reader->ReadData(this); }

void TComponent::WriteState(TWriter* writer) { writer->WriteData(this); }

void TComponent::DefineProperties(TFiler* filer) {
  auto* ancestor = As<TComponent>(filer->GetAncestor());
  // FDesignInfo holds Left in its low 16 bits and Top in the high 16. Without an ancestor
  // component both are written as soon as either is non-zero. With one, each half is compared
  // separately: 0x00200010 against 0x00200008 writes only Left.
  const LongInt theirs = ancestor ? ancestor->FDesignInfo : 0;
  const bool differs = ancestor == nullptr && FDesignInfo != 0;
  filer->DefineProperty(u"Left", TReaderProc::Bind(this, &TComponent::ReadLeft),
                        TWriterProc::Bind(this, &TComponent::WriteLeft),
                        differs || (ancestor && (FDesignInfo & 0xFFFF) != (theirs & 0xFFFF)));
  filer->DefineProperty(u"Top", TReaderProc::Bind(this, &TComponent::ReadTop),
                        TWriterProc::Bind(this, &TComponent::WriteTop),
                        differs || (ancestor && (FDesignInfo >> 16) != (theirs >> 16)));
}

void TComponent::ReadLeft(TReader* reader) {
  // Replaces the low half and keeps Top: 0x00200010 with a Left of 5 becomes 0x00200005. The mask
  // keeps a negative value from spilling into Top, so -1 is stored as 0xFFFF.
  FDesignInfo = static_cast<LongInt>((static_cast<Cardinal>(FDesignInfo) & 0xFFFF0000u) |
                                     (static_cast<Cardinal>(reader->ReadInteger()) & 0xFFFFu));
}

void TComponent::ReadTop(TReader* reader) {
  // The shift pushes out everything above the value's low 16 bits, and Left is kept by the mask.
  FDesignInfo = static_cast<LongInt>((static_cast<Cardinal>(FDesignInfo) & 0xFFFFu) |
                                     (static_cast<Cardinal>(reader->ReadInteger()) << 16));
}

void TComponent::WriteLeft(TWriter* writer) { writer->WriteInteger(static_cast<Cardinal>(FDesignInfo) & 0xFFFFu); }

// Shifting the unsigned form brings in zeros, so a stored Top of 0xFFFF is written as 65535, and
// ReadTop turns that back into the same bits.
void TComponent::WriteTop(TWriter* writer) { writer->WriteInteger(static_cast<Cardinal>(FDesignInfo) >> 16); }
