// Keyed string lists, the owning object list and small types shared by the whole core.
#pragma once

#include <vector>

#include "PlDelegate.h"
#include "PlLists.h"
#include "PlPersistent.h"
#include "PlString.h"
#include "PlVariant.h"

class TStrings;

using TVariantArray = std::vector<Variant>;
using TIntArr = std::vector<Integer>;
using TWordArr = std::vector<Word>;
using TLongWordArr = std::vector<LongWord>;
// Views of aligned arrays of unsigned integers.
using TCardinalArray = Cardinal*;
using TUInt64Array = UInt64*;

enum TMachineType : Byte {
  mtUnknown, mtAM33, mtAMD64, mtARM, mtEBC, mtI386, mtIA64, mtM32R, mtMIPS16, mtMIPSFPU,
  mtMIPSFPU16, mtPOWERPC, mtPOWERPCFP, mtR4000, mtSH3, mtSH3DSP, mtSH4, mtSH5, mtTHUMB, mtWCEMIPSV2
};

// The result of an asynchronous operation; the transports pass none (nullptr).
class IScAsyncResult {
public:
  virtual ~IScAsyncResult() = default;
};
using AsyncCallback = TDelegate<void(IScAsyncResult* result)>;

using TScOnProgressEvent = TDelegate<void(TObject* Sender, Int64 Total, Int64 Current, bool& Cancel)>;

// A pointer list that owns its objects: an object deleted from the list (Delete, Remove, Clear,
// destruction) is freed; Extract hands it back without freeing it.
class TNxObjectList : public TList {
  PL_CLASS(TNxObjectList, TList)
public:
  TNxObjectList() = default;
  ~TNxObjectList() override;

protected:
  void Notify(Pointer item, TListNotification action) override;
};

struct TIntValueItem {
  String Key;
  Integer Value;
};

// Case-insensitive (ASCII) string keys with an integer each, in list order. Sort switches the
// list, for good, into sorted mode: lookups then use binary search and Add refuses duplicates.
class TIntValueStringList : public TObject {
  PL_CLASS(TIntValueStringList, TObject)
  PL_CONSTRUCTOR(TIntValueStringList)
public:
  TIntValueStringList();
  ~TIntValueStringList() override;

  Integer Add(const String& key, Integer value);
  void Insert(Integer index, const String& key, Integer value);
  void Delete(Integer index);
  void Clear();
  Integer IndexOf(const String& key) const;
  bool TryGetValue(const String& key, Integer& value) const;
  void Sort();
  // Sorted: the match or the insertion position (index); unsorted: the first match or -1.
  bool Find(const String& key, Integer& index) const;
  void Assign(const TIntValueStringList& source);

  const String& GetKey(Integer index) const;
  Integer GetValue(Integer index) const;
  void SetValue(Integer index, Integer value);
  Integer GetCount() const { return FCodeStrings.GetCount(); }
  bool GetSorted() const { return FSorted; }

protected:
  // Called after every change of membership or order.
  virtual void ListChanged() {}

private:
  TIntValueItem* Item(Integer index) const { return static_cast<TIntValueItem*>(FCodeStrings.Get(index)); }

  TList FCodeStrings;
  bool FSorted = false;
};

struct TStrValueItem {
  String Key;
  String Value;
};

// Case-insensitive (ASCII) string keys with a string value each, with change notification:
// OnUpdate fires after a change made outside a BeginUpdate/EndUpdate bracket, and once when the
// outermost bracket closes.
class TStrValueStringList : public TPersistent {
  PL_CLASS(TStrValueStringList, TPersistent)
  PL_CONSTRUCTOR(TStrValueStringList)
public:
  TStrValueStringList();
  ~TStrValueStringList() override;

  Integer Add(const String& key, const String& value);
  void Insert(Integer index, const String& key, const String& value);
  void Delete(Integer index);
  void Clear();
  void Remove(const String& key);
  Integer IndexOf(const String& key) const;
  bool TryGetValue(const String& key, String& value) const;
  void Sort();
  bool Find(const String& key, Integer& index) const;
  // Lines "name=value" of a string list: the key is the line's name, the value the text after
  // the first "=".
  void AddStrings(const TStrings& source);
  void AddStrings(const TStrValueStringList& source);
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();

  const String& GetKey(Integer index) const;
  const String& GetValue(Integer index) const;
  void SetValue(Integer index, const String& value);
  Integer GetCount() const { return FStrValueStrings.GetCount(); }
  bool GetSorted() const { return FSorted; }
  // The value stored under a key; empty when absent.
  virtual String GetName(const String& key) const;
  // Overwrites the value of a key, or appends a new pair at the end.
  virtual void SetName(const String& key, const String& value);

  const TNotifyEvent& GetOnUpdate() const { return FOnUpdate; }
  void SetOnUpdate(const TNotifyEvent& handler) { FOnUpdate = handler; }

protected:
  void AssignTo(TPersistent* dest) override;
  // Refuses a pair by raising; accepts everything here.
  virtual void CheckNewValue(const String& key, const String& value);
  virtual void Update();
  void Changed();

private:
  TStrValueItem* Item(Integer index) const { return static_cast<TStrValueItem*>(FStrValueStrings.Get(index)); }

  TList FStrValueStrings;
  bool FSorted = false;
  Integer FUpdateCount = 0;
  TNotifyEvent FOnUpdate;
};
