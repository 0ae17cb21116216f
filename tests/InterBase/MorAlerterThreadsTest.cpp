// The alerter component's listening failure while its owner keeps using the connection: the
// failure arrives on the listening thread, and everything it does to the connection (its error
// processing, the use count of the session) happens on the owner's thread.
#include "MorAlerterFixture.h"

#include <atomic>

namespace {

using fenwa::test::FbMode;
using fenwa::test::fbModeName;

using MorAlerterThreadsTest = MorAlerterTest;

TEST_P(MorAlerterThreadsTest, AListeningFailureTouchesTheConnectionOnlyOnTheOwnersThread) {
  Connection.Connect();
  Alerter.GetEvents()->SetText(u"READY");
  const Integer uses = Connection.GetConnectCount();
  const Integer lost = AttachmentId();
  EndAttachment(lost);
  Alerter.Start();
  // The owner goes on counting uses of the connection, as its other components do, until the
  // failure has been reported.
  bool reported = false;
  for (int i = 0; i < 200000 && !reported; ++i) {
    TKyAccessUtils::InternalConnect(&Connection);
    TKyAccessUtils::InternalDisconnect(&Connection);
    (void)Alerter.GetActive();
    if (i % 1000 == 0) {
      std::lock_guard lock(Seen.Lock);
      reported = !Seen.Errors.empty();
    }
  }
  ASSERT_TRUE(Seen.WaitUntil([&] { return !Seen.Errors.empty(); }));
  EXPECT_FALSE(Alerter.GetActive());
  EXPECT_EQ(Connection.GetConnectCount(), uses + 1);
  while (CheckSynchronize()) {
  }
  EXPECT_EQ(Connection.GetConnectCount(), uses);
  // The connection has processed its loss (a reconnect, the failover being allowed).
  EXPECT_NE(AttachmentId(), lost);
}

INSTANTIATE_TEST_SUITE_P(Modes, MorAlerterThreadsTest, ::testing::Values(FbMode::Remote, FbMode::Embedded),
                         fbModeName);

}  // namespace
