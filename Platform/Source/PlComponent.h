// The framework's component: owner and owned components, names, state, free notifications.
//
// A component may have an owner, which lists it among its Components and frees it in its own
// destructor. Names are identifiers (or empty), unique among the components of one owner ignoring
// case. Components that hold a reference to another component ask it for a free notification
// (FreeNotification); when either is destroyed, the other's Notification(comp, opRemove) is called
// so that it clears its reference. An owner's Notification is also told of every component it
// gains (opInsert) or loses (opRemove), and passes each notice on to all components it owns.
//
// Destruction, in the framework's order:
//   1. Destroying: csDestroying is set on the component and, recursively, on what it owns;
//   2. every component linked by FreeNotification gets Notification(this, opRemove);
//   3. the owned components are freed, last first; each is first removed with RemoveComponent,
//      so the owner's Notification(child, opRemove) reaches every remaining owned component
//      (and the child itself) while the child is still whole (the framework skips this notice
//      for a child nobody asked a free notification of; here every child gets it);
//   4. the component leaves its owner (RemoveComponent: the owner and its other components are
//      told).
// C++ runs these steps in ~TComponent, after the destructors of the derived classes: virtual
// calls on the dying component itself reach only TComponent's versions (the other components are
// whole, so their overrides run). Hence:
//   - csDestroying is already set while a derived destructor runs when the owner frees the
//     component (step 1 reached it) or when it is freed with Free(); after a plain `delete` it is
//     set only from step 1 on. A derived destructor that depends on it calls Destroying() first.
//   - A descendant whose own Notification must hear of its owned components going calls
//     DestroyComponents() in its own destructor.
//   - Hooks reached from a destructor must not raise (that would terminate the program).
// Likewise, in the constructor the owner is told of the new component (opInsert) while only its
// TComponent part is built: an owner's Notification must not rely on the class of an inserted
// component at that moment.
//
// The form-file reader sets csLoading/csReading; it is a friend and uses the protected
// IncludeComponentState/ExcludeComponentState. Loaded clears csLoading. A component publishes
// Name (written in the component's header, not as a property) and Tag (default 0), and keeps
// its designer position (DesignInfo) in the form-file properties "Left" and "Top".
#pragma once

#include "PlDelegate.h"
#include "PlLists.h"
#include "PlPersistent.h"
#include "PlSets.h"
#include "PlTypInfo.h"

// Texts of the component errors (%s is the name).
inline constexpr const char16_t* SInvalidName = u"'%s' is not a valid component name";
inline constexpr const char16_t* SDuplicateName = u"A component named %s already exists";

enum TOperation : Byte { opInsert, opRemove };

enum TComponentStateFlag : Byte {
  csLoading,
  csReading,
  csWriting,
  csDestroying,
  csDesigning,
  csAncestor,
  csUpdating,
  csFixups,
  csFreeNotification,
  csInline,
  csDesignInstance
};
using TComponentState = TSet<TComponentStateFlag, csDesignInstance>;

class TReader;
class TWriter;
class TComponent;

// Receives each child a component lists for the form-file writer.
using TGetChildProc = TDelegate<void(TComponent* Child)>;

class TComponent : public TPersistent {
  PL_CLASS(TComponent, TPersistent)
  PL_PUBLISHED(TComponent)
public:
  PL_CONSTRUCTOR(TComponent, TComponent*)
  // Joins `owner` (may be nullptr), taking over its csDesigning state.
  explicit TComponent(TComponent* owner);
  ~TComponent() override;

  // Runs the framework's BeforeDestruction (Destroying), then deletes the component.
  void Free();
  virtual void BeforeDestruction();
  // Sets csDestroying on this component and everything it owns.
  void Destroying();
  // Frees the owned components, the last first (see the unit comment).
  void DestroyComponents();

  // The owned component with that name (ignoring ASCII case), or nullptr; nullptr for "".
  TComponent* FindComponent(const String& name) const;
  // Makes this component the owner of `component`, taking it from a previous owner; raises
  // SDuplicateName when another owned component has its name.
  void InsertComponent(TComponent* component);
  // Releases `component` from this owner without freeing it.
  void RemoveComponent(TComponent* component);

  // Asks `component` to tell this one, by Notification(component, opRemove), when it is freed,
  // and the other way round. Between components of one owner nothing is recorded: the owner's
  // notices reach them anyway. Marks this component csFreeNotification.
  void FreeNotification(TComponent* component);
  // Drops the link both ways.
  void RemoveFreeNotification(TComponent* component);

  // --- properties ---
  TComponent* GetOwner() override { return FOwner; }
  const String& GetName() const { return FName; }
  // Raises EComponentError for a name that is not an identifier (SInvalidName) or that another
  // component of the owner has (SDuplicateName).
  virtual void SetName(const String& name);
  NativeInt GetTag() const { return FTag; }
  void SetTag(NativeInt tag) { FTag = tag; }
  TComponentState GetComponentState() const { return FComponentState; }
  Integer GetComponentCount() const { return FComponents.GetCount(); }
  // Raises EListError "List index out of bounds (%d)" for a bad index.
  TComponent* GetComponents(Integer index) const;
  // The position among the owner's components, -1 without owner.
  Integer GetComponentIndex() const;
  // Moves the component among its owner's components (clamped to the valid range).
  void SetComponentIndex(Integer value);
  // The component's name.
  String GetNamePath() override;

  // Sets or clears csDesigning (on the owned components too when setChildren).
  void SetDesigning(bool value, bool setChildren = true);
  // csAncestor, on the owned components too.
  void SetAncestor(bool value);
  void SetInline(bool value);
  void SetDesignInstance(bool value);

  // The designer position: left in the low 16 bits, top in the high 16 bits.
  LongInt GetDesignInfo() const { return FDesignInfo; }
  void SetDesignInfo(LongInt value) { FDesignInfo = value; }

  // The components written as this one's children, to `proc`; the base lists none (a root
  // such as a data module lists the components it owns).
  virtual void GetChildren(TGetChildProc proc, TComponent* root);
  // The owner of the children read into this component; nullptr: the root.
  virtual TComponent* GetChildOwner() { return nullptr; }

protected:
  friend class TReader;
  friend class TWriter;

  // The form-file part of the component (TReader::ReadData, TWriter::WriteData).
  virtual void ReadState(TReader* reader);
  virtual void WriteState(TWriter* writer);
  // "Left" and "Top" (DesignInfo).
  void DefineProperties(TFiler* filer) override;

  // Called after the component was read from a form file; clears csLoading.
  virtual void Loaded();
  // `component` was inserted into or removed from the owner chain, or a component this one asked
  // for free notification is being destroyed. The base drops the free-notification link on
  // opRemove and passes the notice on to every owned component.
  virtual void Notification(TComponent* component, TOperation operation);
  // Raises SDuplicateName when `component` (owned by this one) is to be renamed to a name that
  // another owned component has; asks the owner too while designing.
  virtual void ValidateRename(TComponent* component, const String& curName, const String& newName);
  // Hooks of InsertComponent: `container` is to own this component / `component` is to join this.
  virtual void ValidateContainer(TComponent* container);
  virtual void ValidateInsert(TComponent* component);
  // Sets the name without checks.
  void ChangeName(const String& name) { FName = name; }
  // csUpdating on and off.
  virtual void Updating();
  virtual void Updated();

  // For the form-file reader and writer.
  void IncludeComponentState(TComponentStateFlag flag) { FComponentState.Include(flag); }
  void ExcludeComponentState(TComponentStateFlag flag) { FComponentState.Exclude(flag); }
  void SetComponentState(TComponentState state) { FComponentState = state; }

private:
  void ReadLeft(TReader* reader);
  void ReadTop(TReader* reader);
  void WriteLeft(TWriter* writer);
  void WriteTop(TWriter* writer);
  void Insert(TComponent* component);
  void Remove(TComponent* component);
  void RemoveNotification(TComponent* component);
  void RemoveFreeNotifications();

  TComponent* FOwner = nullptr;
  String FName;
  NativeInt FTag = 0;
  TList FComponents;
  TList* FFreeNotifies = nullptr;
  TComponentState FComponentState;
  LongInt FDesignInfo = 0;
};
