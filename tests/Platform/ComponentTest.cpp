/*
 * Checks the ownership tree of components: who frees whom, who is told about it and in which
 * order, and how names, indexes and state flags behave. The test component logs every notice it
 * receives and its own destruction, and many tests compare that log with an exact sequence. The
 * sequences depend on C++ destruction order, since a derived destructor body runs before the base
 * part frees children and leaves the owner. Components made with an owner are freed by it unless a
 * test deletes them first.
 */
#include "PlComponent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PlExceptions.h"

namespace {

using Log = std::vector<std::string>;

// Logs the notices it gets ("a:+x" inserted, "a:-x" removed; x is the other's name) and its
// destruction, and holds one reference that Notification clears.
class TTestComponent : public TComponent {
  PL_CLASS(TTestComponent, TComponent)
public:
  explicit TTestComponent(TComponent* owner) : TComponent(owner) {}
  // Runs before the base destructor, so the entry shows the state and the reference as they are at
  // that moment: "(destroying)" if csDestroying is already set, "ref=" if Ref is still held.
  ~TTestComponent() override {
    if (!FLog) return;
    std::string entry = "destroy " + Label();
    if (GetComponentState().Contains(csDestroying)) entry += " (destroying)";
    if (Ref) entry += " ref=" + Ref->GetName().ToUtf8();
    FLog->push_back(entry);
  }

  void SetLog(Log* log) { FLog = log; }
  // Holds `value` and asks it for a free notification, as the system's components do.
  void SetRef(TComponent* value) {
    // The old link is dropped before the new one is made, so setting the same value again leaves
    // one link. Null simply ends the old one.
    if (Ref) Ref->RemoveFreeNotification(this);
    Ref = value;
    if (Ref) Ref->FreeNotification(this);
  }
  std::string Label() const { return GetName().ToUtf8(); }

  using TComponent::ExcludeComponentState;
  using TComponent::IncludeComponentState;
  using TComponent::Updated;
  using TComponent::Updating;
  // Calls through the virtual method, so LoadedCalls is counted as it would be for a real load.
  void CallLoaded() { Loaded(); }

  TComponent* Ref = nullptr;
  int LoadedCalls = 0;

protected:
  void Notification(TComponent* component, TOperation operation) override {
    inherited::Notification(component, operation);
    if (FLog) FLog->push_back(Label() + (operation == opInsert ? ":+" : ":-") + component->GetName().ToUtf8());
    // Clears Ref after logging, and just for the removal of that very component. Without this Ref
    // would point to freed memory.
    if (operation == opRemove && component == Ref) Ref = nullptr;
  }
  void Loaded() override {
    inherited::Loaded();
    ++LoadedCalls;
  }

private:
  Log* FLog = nullptr;
};

// The log is attached last, so a component never logs its own insertion. Siblings and an owner
// that already have a log do record it, with an empty name.
TTestComponent* Make(TComponent* owner, const char* name, Log* log = nullptr) {
  auto* c = new TTestComponent(owner);
  c->SetName(name);
  c->SetLog(log);
  return c;
}

// The message of the EComponentError `fn` raises ("" when it raises none).
template <class F> std::string ComponentErrorOf(F&& fn) {
  // Exceptions of other types pass through and fail the calling test.
  try {
    fn();
  } catch (const EComponentError& e) {
    return e.what();
  }
  return "";
}

TEST(TComponent, OwnerFreesItsComponentsLastFirstTellingTheOthers) {
  Log log;
  auto* owner = Make(nullptr, "Owner", &log);
  Make(owner, "A", &log);
  Make(owner, "B", &log);
  Make(owner, "C", &log);
  ASSERT_EQ(owner->GetComponentCount(), 3);
  // Drops the insertion notices logged while the children were made.
  log.clear();
  // No "Owner:-C" appears: the children are freed by the owner's base destructor, when the owner's
  // own Notification override no longer applies.
  owner->Free();
  // Each child is removed (the notice reaches every remaining child, itself included) while it
  // is whole, then destroyed with csDestroying set.
  EXPECT_EQ(log, (Log{"destroy Owner (destroying)",
                      "C:-C", "B:-C", "A:-C", "destroy C (destroying)",
                      "B:-B", "A:-B", "destroy B (destroying)",
                      "A:-A", "destroy A (destroying)"}));
}

TEST(TComponent, PlainDeleteSetsCsDestroyingOnlyInTheBase) {
  Log log;
  // Free sets csDestroying before the destructor starts, a plain delete does not, so the entry
  // lacks "(destroying)".
  delete Make(nullptr, "Lone", &log);
  EXPECT_EQ(log, (Log{"destroy Lone"}));
}

TEST(TComponent, AComponentFreedFirstLeavesItsOwner) {
  Log log;
  TTestComponent owner(nullptr);
  owner.SetName("Owner");
  owner.SetLog(&log);
  Make(&owner, "A", &log);
  TTestComponent* b = Make(&owner, "B", &log);
  log.clear();
  delete b;
  // B is past its derived destructor when it leaves the owner, so it does not hear its own
  // removal. The sibling is told before the owner.
  EXPECT_EQ(log, (Log{"destroy B", "A:-B", "Owner:-B"}));
  EXPECT_EQ(owner.GetComponentCount(), 1);
  EXPECT_EQ(owner.FindComponent("B"), nullptr);
}

TEST(TComponent, InsertionIsAnnouncedToTheOwnerAndItsComponents) {
  Log log;
  TTestComponent owner(nullptr);
  owner.SetName("Owner");
  owner.SetLog(&log);
  Make(&owner, "A", &log);
  log.clear();
  auto* b = new TTestComponent(&owner);  // unnamed while it is being constructed
  EXPECT_EQ(log, (Log{"A:+", "Owner:+"}));
  EXPECT_EQ(b->GetOwner(), &owner);
  // Already in the owner's list at the end, after A at index 0.
  EXPECT_EQ(b->GetComponentIndex(), 1);
}

TEST(TComponent, FreeNotificationClearsADanglingReference) {
  struct Case {
    const char* what;
    bool sameOwner;
    bool freeTargetFirst;
  };
  // Each pair of cases frees either end of the reference first, once across two owners and once
  // within one.
  for (const Case& k : {Case{"different owners, target freed", false, true}, Case{"different owners, holder freed", false, false},
                        Case{"one owner, target freed", true, true}, Case{"one owner, holder freed", true, false}}) {
    SCOPED_TRACE(k.what);
    Log log;
    auto* formA = Make(nullptr, "FormA");
    auto* formB = k.sameOwner ? formA : Make(nullptr, "FormB");
    TTestComponent* holder = Make(formA, "Holder", &log);
    TTestComponent* target = Make(formB, "Target");
    holder->SetRef(target);
    EXPECT_TRUE(target->GetComponentState().Contains(csFreeNotification));
    log.clear();
    if (k.freeTargetFirst) {
      delete target;
      EXPECT_EQ(holder->Ref, nullptr);
      // Exactly one notice arrives, also with a shared owner, where holder could be reached both
      // as a sibling and through the link.
      EXPECT_EQ(log, (Log{"Holder:-Target"}));
    } else {
      delete holder;  // the target must forget the holder (ASan catches a stale pointer)
      // Nothing clears Ref before the holder's own destructor, so the entry still names the
      // target.
      EXPECT_EQ(log, (Log{"destroy Holder ref=Target"}));
    }
    // With one owner both variables point to the same form, which must be deleted once. Each form
    // frees whichever of its children is left.
    if (formB != formA) delete formB;
    delete formA;
  }
}

TEST(TComponent, FreeNotificationWithoutOwners) {
  Log log;
  auto* holder = Make(nullptr, "Holder", &log);
  auto* target = Make(nullptr, "Target");
  holder->SetRef(target);
  holder->SetRef(target);  // asking twice records one link
  // The link is recorded on both ends, so the holder carries the flag as well as the target.
  EXPECT_TRUE(holder->GetComponentState().Contains(csFreeNotification));
  holder->SetRef(nullptr);  // dropped both ways
  EXPECT_FALSE(holder->GetComponentState().Contains(csFreeNotification));
  EXPECT_FALSE(target->GetComponentState().Contains(csFreeNotification));
  holder->SetRef(target);
  target->Free();
  EXPECT_EQ(holder->Ref, nullptr);
  delete holder;
  // The second entry has no "ref=Target", because the notice cleared Ref before the holder was
  // deleted.
  EXPECT_EQ(log, (Log{"Holder:-Target", "destroy Holder"}));
}

TEST(TComponent, SiblingReferencesAreClearedWhenTheOwnerGoes) {
  Log log;
  auto* form = Make(nullptr, "Form");
  TTestComponent* holder = Make(form, "Holder", &log);
  TTestComponent* target = Make(form, "Target");
  holder->SetRef(target);  // same owner: nothing is recorded, the owner's notices suffice
  log.clear();
  form->Free();            // Target (created last) goes first; Holder hears it before its own end
  // Holder also hears its own removal while it is still whole, and its reference is gone before
  // its destructor runs.
  EXPECT_EQ(log, (Log{"Holder:-Target", "Holder:-Holder", "destroy Holder (destroying)"}));
}

TEST(TComponent, ExplicitDestroyComponentsReachesTheOwnersOverride) {
  Log log;
  TTestComponent owner(nullptr);
  owner.SetName("Owner");
  owner.SetLog(&log);
  Make(&owner, "A");
  Make(&owner, "B");
  log.clear();
  owner.DestroyComponents();
  // The owner is not being destroyed here, so its override still hears each removal, last child
  // first.
  EXPECT_EQ(log, (Log{"Owner:-B", "Owner:-A"}));
  EXPECT_EQ(owner.GetComponentCount(), 0);
}

TEST(TComponent, NameValidation) {
  struct Case {
    const char* name;
    bool valid;
  };
  // A name may be empty; otherwise it starts with a letter or underscore, and digits may follow.
  // Letters outside ASCII are accepted, spaces, dots and hyphens are not.
  const Case cases[] = {
      {"", true},           {"Button1", true}, {"_x", true},      {"x_1_", true},    {"\xC3\x84nderung", true},
      {"1abc", false},      {"a b", false},    {"a.b", false},    {"a-b", false},    {" a", false},
      {"\xF0\x9F\x98\x80", false},  // a character outside the BMP (a surrogate pair)
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TComponent c(nullptr);
    // Gives the component a name first, so the test can see that a refused name leaves the old one
    // in place.
    c.SetName("Old");
    const std::string error = ComponentErrorOf([&] { c.SetName(k.name); });
    if (k.valid) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(c.GetName(), String(k.name));
    } else {
      EXPECT_EQ(error, "'" + std::string(k.name) + "' is not a valid component name");
      EXPECT_EQ(c.GetName().ToUtf8(), "Old");
    }
  }
}

TEST(TComponent, NamesAreUniqueAmongTheOwnersComponentsIgnoringCase) {
  TComponent owner(nullptr);
  TComponent* first = new TComponent(&owner);
  first->SetName("Button1");
  TComponent* second = new TComponent(&owner);
  // The message quotes the name as it was asked for, not the spelling already in use.
  EXPECT_EQ(ComponentErrorOf([&] { second->SetName("button1"); }), "A component named button1 already exists");
  EXPECT_EQ(second->GetName().ToUtf8(), "");
  EXPECT_EQ(ComponentErrorOf([&] { first->SetName("BUTTON1"); }), "");  // itself in another case
  EXPECT_EQ(first->GetName().ToUtf8(), "BUTTON1");
  second->SetName("Button2");
  first->SetName("");  // empty names never clash
  second->SetName("");

  TComponent other(nullptr);
  TComponent* elsewhere = new TComponent(&other);
  elsewhere->SetName("Button2");  // another owner: no clash
  second->SetName("Button2");
  // The clash is found before the component leaves its old owner, so a refused insertion changes
  // nothing.
  EXPECT_EQ(ComponentErrorOf([&] { owner.InsertComponent(elsewhere); }), "A component named Button2 already exists");
  EXPECT_EQ(elsewhere->GetOwner(), &other);  // stays where it was

  TComponent loose1(nullptr), loose2(nullptr);
  loose1.SetName("Same");
  loose2.SetName("Same");  // without an owner nothing is checked
}

TEST(TComponent, FindComponentIgnoresCase) {
  TComponent owner(nullptr);
  Make(&owner, "Query1");
  TTestComponent* conn = Make(&owner, "Connection");
  EXPECT_EQ(owner.FindComponent("CONNECTION"), conn);
  EXPECT_EQ(owner.FindComponent("connection"), conn);
  // The whole name must match; a beginning is not enough. An empty name finds nothing.
  EXPECT_EQ(owner.FindComponent("Conn"), nullptr);
  EXPECT_EQ(owner.FindComponent(""), nullptr);
  EXPECT_EQ(owner.GetComponents(1), conn);
  EXPECT_THROW(owner.GetComponents(2), EListError);
  EXPECT_EQ(conn->GetNamePath().ToUtf8(), "Connection");
}

TEST(TComponent, InsertAndRemoveComponentMoveOwnership) {
  TComponent x(nullptr), y(nullptr);
  TTestComponent* a = Make(&x, "A");
  // Inserting takes the component out of x by itself, so no RemoveComponent call is needed first.
  y.InsertComponent(a);
  EXPECT_EQ(x.GetComponentCount(), 0);
  EXPECT_EQ(y.GetComponentCount(), 1);
  EXPECT_EQ(a->GetOwner(), &y);
  y.RemoveComponent(a);
  EXPECT_EQ(a->GetOwner(), nullptr);
  EXPECT_EQ(y.GetComponentCount(), 0);
  x.RemoveComponent(a);  // not x's: nothing happens
  delete a;              // no longer owned: the caller frees it
}

TEST(TComponent, ComponentIndexIsClamped) {
  struct Case {
    Integer from, to, result;
  };
  // Three components have indexes 0 to 2, so -5 becomes 0 and 99 becomes 2. Unlike SetIndex of a
  // collection item, an index out of range raises nothing.
  for (const Case& k : {Case{0, 2, 2}, Case{2, 0, 0}, Case{1, -5, 0}, Case{0, 99, 2}, Case{1, 1, 1}}) {
    SCOPED_TRACE(std::to_string(k.from) + "->" + std::to_string(k.to));
    TComponent owner(nullptr);
    for (const char* n : {"A", "B", "C"}) Make(&owner, n);
    TComponent* c = owner.GetComponents(k.from);
    c->SetComponentIndex(k.to);
    EXPECT_EQ(c->GetComponentIndex(), k.result);
    EXPECT_EQ(owner.GetComponentCount(), 3);
  }
  TComponent loose(nullptr);
  EXPECT_EQ(loose.GetComponentIndex(), -1);
  // Without an owner there is no list to move in, and the call has no effect.
  loose.SetComponentIndex(3);
}

TEST(TComponent, ComponentState) {
  TTestComponent owner(nullptr);
  TTestComponent* child = Make(&owner, "Child");
  EXPECT_TRUE(owner.GetComponentState().IsEmpty());
  owner.SetDesigning(true);
  EXPECT_TRUE(child->GetComponentState().Contains(csDesigning));
  TTestComponent* late = Make(&owner, "Late");  // joins a designing owner
  EXPECT_TRUE(late->GetComponentState().Contains(csDesigning));
  // The second argument keeps the change from the children, so child stays in design mode while
  // its owner leaves it.
  owner.SetDesigning(false, false);
  EXPECT_FALSE(owner.GetComponentState().Contains(csDesigning));
  EXPECT_TRUE(child->GetComponentState().Contains(csDesigning));
  owner.SetAncestor(true);
  EXPECT_TRUE(late->GetComponentState().Contains(csAncestor));
  // Unlike the designing and ancestor flags, this one is not passed on to the children.
  owner.SetInline(true);
  EXPECT_FALSE(late->GetComponentState().Contains(csInline));

  child->IncludeComponentState(csLoading);
  child->IncludeComponentState(csReading);
  // Loaded ends csLoading but leaves csReading as it was.
  child->CallLoaded();
  EXPECT_EQ(child->LoadedCalls, 1);
  EXPECT_FALSE(child->GetComponentState().Contains(csLoading));
  EXPECT_TRUE(child->GetComponentState().Contains(csReading));
  child->Updating();
  EXPECT_TRUE(child->GetComponentState().Contains(csUpdating));
  child->Updated();
  EXPECT_FALSE(child->GetComponentState().Contains(csUpdating));
  child->SetTag(-7);
  EXPECT_EQ(child->GetTag(), -7);
}

TEST(TComponent, CreatedThroughAClassReference) {
  TComponent owner(nullptr);
  // The reference is typed for TComponent but holds TTestComponent, so Create builds the derived
  // class.
  TClassRef<TComponent> cls(TTestComponent::ClassInfo());
  TComponent* c = cls.Create(&owner);
  EXPECT_TRUE(c->Is<TTestComponent>());
  EXPECT_EQ(c->GetOwner(), &owner);
  EXPECT_EQ(owner.GetComponents(0), c);
}

// A component whose constructor fails after its base part joined the owner.
class TFailingComponent : public TComponent {
  PL_CLASS(TFailingComponent, TComponent)
public:
  // A name starting with a digit is refused, so SetName raises here, after TComponent(owner) has
  // already entered the owner's list.
  explicit TFailingComponent(TComponent* owner) : TComponent(owner) { SetName("1bad"); }
};

TEST(TComponent, AFailingConstructorLeavesTheOwner) {
  TComponent owner(nullptr);
  // C++ destroys the finished base part and releases the memory, and that base destructor takes
  // the component out of the owner. There is no pointer left to delete.
  EXPECT_THROW(new TFailingComponent(&owner), EComponentError);
  EXPECT_EQ(owner.GetComponentCount(), 0);
}

}  // namespace
