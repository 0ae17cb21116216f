/*
 * Checks a TDataSetService made without a dataset: the updater it creates and owns, the answers
 * that updater gives by default, the field classes it picks and its refusal of unknown properties.
 * A last test reads the global switches of the unit.
 */
#include <gtest/gtest.h>

#include "NxMemDS.h"
#include "PlExceptions.h"

namespace {

// An updater that counts how often it is freed, to show who owns it.
class TCountingUpdater : public TDataSetUpdater {
  PL_CLASS(TCountingUpdater, TDataSetUpdater)
public:
  TCountingUpdater(TDataSetService* service, int& freed) : TDataSetUpdater(service), FFreed(freed) {}
  ~TCountingUpdater() override { ++FFreed; }

private:
  // Refers to the test's own counter, which must outlive the updater; the test declares it outside
  // the service's block for that reason.
  int& FFreed;
};

// The first replacement frees the service's own updater, which is not counted. The second frees
// the first counting one, giving 1, and the end of the service frees the other, giving 2.
TEST(DataSetService, CreatesItsUpdaterAndFreesTheOneItReplaces) {
  int freed = 0;
  {
    TDataSetService service(nullptr);
    ASSERT_NE(service.GetUpdater(), nullptr);
    EXPECT_EQ(service.GetUpdater()->GetDataSetService(), &service);
    service.SetDataSetUpdater(new TCountingUpdater(&service, freed));
    service.SetDataSetUpdater(new TCountingUpdater(&service, freed));
    EXPECT_EQ(freed, 1);
  }
  EXPECT_EQ(freed, 2);
}

TEST(DataSetService, BaseUpdaterLetsEveryChangeThroughOneByOne) {
  TDataSetService service(nullptr);
  TDataSetUpdater* updater = service.GetUpdater();
  EXPECT_TRUE(updater->PerformAppend() && updater->PerformDelete() && updater->PerformUpdate());
  EXPECT_TRUE(updater->CacheChanged() && updater->CacheApplied() && updater->CacheCanceled());
  EXPECT_FALSE(updater->BatchUpdate());
  EXPECT_FALSE(updater->CanFlushBatch());
}

TEST(DataSetService, UpdaterNeedsAService) {
  EXPECT_THROW(TDataSetUpdater(nullptr), EAssertionFailed);
}

TEST(DataSetService, FieldClasses) {
  TDataSetService service(nullptr);
  EXPECT_EQ(service.GetFieldClass(ftSQLTimeStampOffset, dtSQLTimeStampOffset).ClassName(), u"TSQLTimeStampOffsetField");
  // With data type 0 the field type alone decides the class.
  EXPECT_EQ(service.GetFieldClass(ftTimeStampOffset, 0).ClassName(), u"TSQLTimeStampOffsetField");
  EXPECT_EQ(service.GetFieldClass(ftInteger, dtInt32).ClassName(), u"TIntegerField");
  EXPECT_EQ(service.GetFieldClass(ftString, dtExtString).ClassName(), u"TStringField");
  // A cursor has no field class, so the result tests as false.
  EXPECT_FALSE(service.GetFieldClass(ftCursor, dtCursor));
}

TEST(DataSetService, BaseKnowsNoProperty) {
  TDataSetService service(nullptr);
  Variant value;
  try {
    service.SetProp(1, Variant(1));
    ADD_FAILURE() << "SetProp accepted an unknown property";
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.GetUnitName(), u"NxMemDS");
  }
  EXPECT_THROW(service.GetProp(1, value), EAssertionFailed);
}

// Reads process-wide variables, so it holds only while no earlier test leaves one of them changed.
TEST(MemDataSetSwitches, HoldTheirDefaultsFromTheStart) {
  EXPECT_TRUE(SendDataSetChangeEventAfterOpen);
  EXPECT_FALSE(DefaultExpressionOldBehavior);
  EXPECT_FALSE(DoNotRaiseExcetionOnUaFail);
  EXPECT_FALSE(LocateExOldBehavior);
  EXPECT_FALSE(RefreshParamsOnInsert);
}

}  // namespace
