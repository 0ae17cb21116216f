#include <gtest/gtest.h>

#include "ExceptionMessage.h"
#include "KyUpdateSQL.h"

namespace {

constexpr const char16_t* Circular =
    u"Circular references are not allowed between TCustomKyDataset and TCustomKyUpdateSQL objects";

bool Followed(const TComponent& component) { return component.GetComponentState().Contains(csFreeNotification); }

TEST(KyAccessDataSetUpdateObject, AComponentThatWouldRunTheDataSetItselfIsRefused) {
  const TStatementType checked[] = {stUpdate, stInsert, stDelete, stRefresh};
  for (TStatementType type : checked) {
    TCustomKyDataSet ds, other;
    TCustomKyUpdateSQL kept(nullptr), circular(nullptr);
    ds.SetUpdateObject(&kept);
    circular.SetDataSet(&other);
    circular.SetObjectIndex(type, &ds);
    EXPECT_EQ(MessageOf([&] { ds.SetUpdateObject(&circular); }), Circular) << type;
    // Nothing changed on either side.
    EXPECT_EQ(ds.GetUpdateObject(), &kept) << type;
    EXPECT_EQ(kept.GetDataSet(), &ds) << type;
    EXPECT_EQ(circular.GetDataSet(), &other) << type;
    // The same component is refused again even where it is already the update object.
    circular.SetObjectIndex(type, nullptr);
    ds.SetUpdateObject(&circular);
    circular.SetDataSet(&other);
    circular.SetObjectIndex(type, &ds);
    EXPECT_EQ(MessageOf([&] { ds.SetUpdateObject(&circular); }), Circular) << type;
    circular.SetObjectIndex(type, nullptr);
  }

  // The lock component is not checked here; another dataset in a slot is fine.
  TCustomKyDataSet ds, other;
  TCustomKyUpdateSQL u(nullptr);
  u.SetLockObject(&ds);
  u.SetRefreshObject(&other);
  ds.SetUpdateObject(&u);
  EXPECT_EQ(ds.GetUpdateObject(), &u);
  EXPECT_EQ(u.GetDataSet(), &ds);
  // Once paired, the component's own setter refuses the dataset.
  EXPECT_EQ(MessageOf([&] { u.SetModifyObject(&ds); }), Circular);
}

TEST(KyAccessDataSetUpdateObject, SettingPairsBothSidesAndLetsThePreviousGo) {
  TCustomKyDataSet a, b;
  TCustomKyUpdateSQL first(nullptr), second(nullptr);
  a.SetUpdateObject(&first);
  EXPECT_EQ(first.GetDataSet(), &a);

  // A new component replaces the previous one, which no longer serves the dataset.
  a.SetUpdateObject(&second);
  EXPECT_EQ(a.GetUpdateObject(), &second);
  EXPECT_EQ(second.GetDataSet(), &a);
  EXPECT_EQ(first.GetDataSet(), nullptr);
  EXPECT_FALSE(Followed(first)) << "nothing links the previous component to the dataset any more";

  // A component serving another dataset is taken from it.
  b.SetUpdateObject(&second);
  EXPECT_EQ(a.GetUpdateObject(), nullptr);
  EXPECT_EQ(b.GetUpdateObject(), &second);
  EXPECT_EQ(second.GetDataSet(), &b);
  b.SetUpdateObject(&second);
  EXPECT_EQ(second.GetDataSet(), &b);

  // A previous component that serves another dataset is left with it.
  b.SetUpdateObject(&first);
  first.SetDataSet(&a);
  b.SetUpdateObject(nullptr);
  EXPECT_EQ(first.GetDataSet(), &a);
  EXPECT_EQ(b.GetUpdateObject(), nullptr);

  // A component that points at a dataset whose update object is another one does not cost that
  // dataset its own.
  TCustomKyDataSet c;
  TCustomKyUpdateSQL own(nullptr);
  c.SetUpdateObject(&own);
  second.SetDataSet(&c);
  a.SetUpdateObject(&second);
  EXPECT_EQ(c.GetUpdateObject(), &own);
  EXPECT_EQ(own.GetDataSet(), &c);
  EXPECT_EQ(second.GetDataSet(), &a);
  EXPECT_EQ(a.GetUpdateObject(), &second);
}

TEST(KyAccessDataSetUpdateObject, EitherSideMayBeFreedFirst) {
  for (const bool componentFirst : {true, false}) {
    auto* ds = new TCustomKyDataSet;
    auto* u = new TCustomKyUpdateSQL(nullptr);
    ds->SetUpdateObject(u);
    if (componentFirst) {
      u->Free();
      EXPECT_EQ(ds->GetUpdateObject(), nullptr);
      ds->Free();
    } else {
      ds->Free();
      EXPECT_EQ(u->GetDataSet(), nullptr);
      EXPECT_FALSE(Followed(*u));
      u->Free();
    }
  }
  // After a move, the dataset it left is no longer tied to it.
  {
    auto* a = new TCustomKyDataSet;
    auto* b = new TCustomKyDataSet;
    auto* u = new TCustomKyUpdateSQL(nullptr);
    a->SetUpdateObject(u);
    b->SetUpdateObject(u);
    a->Free();
    EXPECT_EQ(u->GetDataSet(), b);
    u->Free();
    EXPECT_EQ(b->GetUpdateObject(), nullptr);
    b->Free();
  }
  // A component that was pointed at another dataset behind this dataset's back still leaves
  // this dataset's UpdateObject when it is freed.
  {
    auto* ds = new TCustomKyDataSet;
    auto* other = new TCustomKyDataSet;
    auto* u = new TCustomKyUpdateSQL(nullptr);
    ds->SetUpdateObject(u);
    u->SetDataSet(other);
    u->Free();
    EXPECT_EQ(ds->GetUpdateObject(), nullptr);
    ds->SetUpdateObject(u = new TCustomKyUpdateSQL(nullptr));
    u->SetDataSet(other);
    ds->Free();
    EXPECT_EQ(u->GetDataSet(), other) << "the dataset lets go only of a component that served it";
    other->Free();
    EXPECT_EQ(u->GetDataSet(), nullptr);
    u->Free();
  }
  // Components of one owner hear of each other through the owner, in either order.
  for (const bool dataSetFirst : {true, false}) {
    TComponent owner(nullptr);
    TCustomKyDataSet* ds = nullptr;
    TCustomKyUpdateSQL* u = nullptr;
    if (dataSetFirst) {
      ds = new TCustomKyDataSet(&owner);
      u = new TCustomKyUpdateSQL(&owner);
    } else {
      u = new TCustomKyUpdateSQL(&owner);
      ds = new TCustomKyDataSet(&owner);
    }
    ds->SetUpdateObject(u);
    EXPECT_EQ(u->GetDataSet(), ds);
  }
}

}  // namespace
