/*
 * Checks that a dataset's provider interface lists as key fields the fields flagged pfInKey. A
 * stub dataset inherits both the array dataset and the interface. The test opens it with three
 * columns, reaches the interface from a TDataSet pointer, flags two fields and asks for the list
 * before and after.
 */
#include <gtest/gtest.h>

#include "ArrayDataSet.h"
#include "PlDataSet.h"

namespace {

// A dataset offering the provider interface with the base's answers where it has them.
class TProviderDataSet : public TArrayDataSet, public IProviderSupport {
  PL_CLASS(TProviderDataSet, TArrayDataSet)
public:
  using TArrayDataSet::TArrayDataSet;
  // PSGetKeyFields is not among these overrides, so the answer under test is the inherited one.
  bool PSIsSQLBased() override { return false; }
  bool PSIsSQLSupported() override { return false; }
  String PSGetQuoteChar() override { return String(); }
  TParams* PSGetParams() override { return nullptr; }
  void PSSetParams(TParams*) override {}
  void PSSetCommandText(const String&) override {}
  String PSGetTableName() override { return String(); }
  TIndexDef* PSGetDefaultOrder() override { return nullptr; }
  bool PSInTransaction() override { return false; }
  void PSStartTransaction() override {}
  void PSEndTransaction(bool) override {}
  void PSExecute() override {}
  bool PSUpdateRecord(TUpdateKind, TDataSet*) override { return false; }
  Integer PSExecuteStatement(const String&, TParams*) override { return 0; }
  Integer PSExecuteStatement(const String&, TParams*, TDataSet*&) override { return 0; }
  Integer PSExecuteStatement(const String&, TParams*, TDataSet**) override { return 0; }
};

TEST(ProviderSupport, KeyFieldsAreTheFieldsFlaggedInKey) {
  TProviderDataSet dataSet;
  dataSet.AddColumn("ID", ftInteger);
  dataSet.AddColumn("NAME", ftString, 10);
  dataSet.AddColumn("PART", ftInteger);
  dataSet.Open();
  // The pointer is narrowed to TDataSet first, so the dynamic cast has to find the interface from
  // the object's run-time type.
  IProviderSupport* provider = dynamic_cast<IProviderSupport*>(static_cast<TDataSet*>(&dataSet));
  ASSERT_NE(provider, nullptr);
  EXPECT_EQ(provider->PSGetKeyFields(), u"");
  // PART is flagged before ID, so ID;PART can come only from the order of the fields.
  for (const char* name : {"PART", "ID"}) {
    TField* field = dataSet.FieldByName(name);
    TProviderFlags flags = field->GetProviderFlags();
    flags.Include(pfInKey);
    field->SetProviderFlags(flags);
  }
  EXPECT_EQ(provider->PSGetKeyFields(), u"ID;PART") << "in field order, joined by \";\"";
}

}  // namespace
