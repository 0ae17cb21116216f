// The edition's database error: its classification, the decoding of status vectors, and real
// errors of the server (failed attachments, a unique violation, a lost connection).

#include <gtest/gtest.h>

#include <string>

#include "ClientSession.h"
#include "FbScratchDatabase.h"
#include "MorCall.h"

namespace {

using fenwa::test::FbDatabaseTest;
using fenwa::test::FbMode;
using fenwa::test::fbModeName;

// The rows pair an engine error number with the two classifications expected of it. No row sets
// both flags, and 0, which stands for no engine error, must give neither.
TEST(MorErrorTest, FatalAndKeyViolationNumbers) {
  struct Case {
    Integer number;
    bool fatal;
    bool keyViolation;
  };
  const Case cases[] = {
      {335544528, true, false},  // database shut down
      {335544648, true, false},  // connection lost
      {335544721, true, false},  // network error
      {335544726, true, false},  // network read error
      {335544727, true, false},  // network write error
      {335544741, true, false},  // connection lost to database
      {335544856, true, false},  // attachment shut down
      {335544665, false, true},  // unique or primary key violation
      {335544344, false, false},  // I/O error
      {335544472, false, false},  // login refused
      {0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    // The SQL code stays at -902 for every row, so the answers can only follow the engine number:
    // 335544665 must count as a key violation even beside a code that fatal errors share.
    const EMorError error(-902, c.number, u"message", u"sql message");
    EXPECT_EQ(EMorError::IsFatalError(c.number), c.fatal);
    EXPECT_EQ(error.IsFatalError(), c.fatal);
    EXPECT_EQ(error.IsKeyViolation(), c.keyViolation);
    // The core's queries answer the same through the base class.
    const EKyError& base = error;
    EXPECT_EQ(base.IsFatalError(), c.fatal);
    EXPECT_EQ(base.GetErrorCode(), -902);
  }
}

TEST(MorErrorTest, CreatedWithoutSenderOrComponent) {
  const EMorError error(-803, 335544665, u"violation", u"sql");
  EXPECT_EQ(error.GetSender(), nullptr);
  EXPECT_EQ(error.GetComponent(), nullptr);
  EXPECT_EQ(error.GetMessage(), String("violation"));
  EXPECT_EQ(error.GetSQLErrorMsg(), String("sql"));
  EXPECT_EQ(error.GetErrorNumber(), 335544665);
}

TEST(MorErrorTest, EveryErrorOfTheVectorIsALineJoinedByALoneCarriageReturn) {
  TGDS* gds = GDSList->GetGDS(u"");
  // isc_random's text is its string argument.
  const ISC_STATUS status[] = {isc_arg_gds, isc_random, isc_arg_string, reinterpret_cast<ISC_STATUS>("first"),
                               isc_arg_gds, isc_random, isc_arg_string, reinterpret_cast<ISC_STATUS>("second"),
                               isc_arg_gds, isc_random, isc_arg_string, reinterpret_cast<ISC_STATUS>("third"),
                               isc_arg_end};
  const EMorError error = gds->CreateMorError(status);
  EXPECT_EQ(error.GetMessage(), String("first\rsecond\rthird"));
  EXPECT_EQ(error.GetErrorNumber(), isc_random);
  // The expected code is the client library's own translation of the same vector, so no literal is
  // pinned here.
  EXPECT_EQ(error.GetErrorCode(), gds->isc_sqlcode(status));
  EXPECT_FALSE(error.GetSQLErrorMsg().IsEmpty());
}

TEST(MorErrorTest, AnErrorLineLongerThanTheTextBufferIsCutToIt) {
  TGDS* gds = GDSList->GetGDS(u"");
  // The vector keeps only the pointer to this text, so the string has to outlive the
  // CreateMorError call.
  const std::string longText(6000, 'x');
  const ISC_STATUS status[] = {isc_arg_gds, isc_random, isc_arg_string,
                               reinterpret_cast<ISC_STATUS>(longText.c_str()), isc_arg_end};
  // The client marks the cut with "...".
  const std::string message = gds->CreateMorError(status).GetMessage().ToUtf8();
  EXPECT_EQ(message.size(), 4095u);
  // The comparison stops at 4000 characters, short of the end of the 4095, because the last ones
  // hold the cut mark and not the text.
  EXPECT_EQ(message.substr(0, 4000), longText.substr(0, 4000));
}

TEST(MorErrorTest, CheckStatusRaisesOnlyForAResultAboveZero) {
  TGDS* gds = GDSList->GetGDS(u"");
  const ISC_STATUS status[] = {isc_arg_gds, isc_random, isc_arg_string, reinterpret_cast<ISC_STATUS>("x"),
                               isc_arg_end};
  // Both calls pass the same vector, which describes an error. Only the first argument differs, so
  // it is the result that decides whether anything is raised.
  EXPECT_NO_THROW(gds->CheckStatus(0, status));
  EXPECT_THROW(gds->CheckStatus(isc_random, status), EMorError);
}

// Runs once per mode on a scratch database. The tests open their own ClientSession objects on it,
// through the client library registered under the empty name.
class MorErrorDatabaseTest : public FbDatabaseTest {
protected:
  TGDS& Gds() { return *GDSList->GetGDS(u""); }
  std::string Database() { return scratch().connectionString(); }
};

TEST_P(MorErrorDatabaseTest, AttachingToAMissingFileGivesTheServersLines) {
  std::string missing = scratch().settings().scratchDir + "/fenwa-missing-file.fdb";
  // A remote attachment needs the server in front of the path: host h and port 3050 give "h/3050:"
  // and then the file. Embedded takes the bare path.
  if (GetParam() == FbMode::Remote) missing = scratch().settings().host + "/" + scratch().settings().port + ":" + missing;
  const EMorError error = MorErrorOf([&] { ClientSession session(Gds(), missing, scratch().dpb()); });
  EXPECT_EQ(error.GetErrorCode(), -902);
  EXPECT_EQ(error.GetErrorNumber(), isc_io_error);
  // The code -902 also accompanies fatal errors, but a failed open leaves no attachment to lose,
  // so the number must keep it out of that class.
  EXPECT_FALSE(error.IsFatalError());
  const std::string message = error.GetMessage().ToUtf8();
  EXPECT_NE(message.find("fenwa-missing-file.fdb"), std::string::npos) << message;
  EXPECT_NE(message.find('\r'), std::string::npos) << message;
  EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  EXPECT_NE(message.back(), '\r');
  EXPECT_FALSE(error.GetSQLErrorMsg().IsEmpty());
}

TEST_P(MorErrorDatabaseTest, AWrongPasswordIsRefusedAsALoginError) {
  if (GetParam() == FbMode::Embedded) GTEST_SKIP() << "the embedded engine does not check passwords";
  // The parameter block is a version byte followed by clusters of tag, one length byte and value.
  // With a single length byte a value can't exceed 255 bytes; "Providers=Remote" is written with
  // length 16.
  std::string dpb(1, static_cast<char>(isc_dpb_version1));
  // The first element names its pair type because the list's element type is deduced from it; the
  // braced elements after it convert to that type.
  for (const auto& [tag, value] : {std::pair<char, std::string>{isc_dpb_user_name, scratch().settings().user},
                                   {isc_dpb_password, "not-the-password"},
                                   {isc_dpb_config, "Providers=Remote"}}) {
    dpb += tag;
    dpb += static_cast<char>(value.size());
    dpb += value;
  }
  const EMorError error = MorErrorOf([&] { ClientSession session(Gds(), Database(), dpb); });
  EXPECT_EQ(error.GetErrorNumber(), isc_login);
  EXPECT_EQ(error.GetErrorCode(), -902);
  EXPECT_FALSE(error.GetMessage().IsEmpty());
}

TEST_P(MorErrorDatabaseTest, ADuplicateKeyIsAKeyViolation) {
  ClientSession session(Gds(), Database(), scratch().dpb());
  session.Execute("CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY)");
  session.Execute("INSERT INTO T VALUES (1)");
  const EMorError error = MorErrorOf([&] { session.Execute("INSERT INTO T VALUES (1)"); });
  EXPECT_TRUE(error.IsKeyViolation());
  EXPECT_FALSE(error.IsFatalError());
  EXPECT_EQ(error.GetErrorCode(), -803);
  // The text must name the table in double quotes, which shows that the server's detail reached
  // the message.
  EXPECT_NE(error.GetMessage().ToUtf8().find("\"T\""), std::string::npos) << error.GetMessage();
  // The attachment stays usable.
  EXPECT_NO_THROW(session.Execute("INSERT INTO T VALUES (2)"));
}

TEST_P(MorErrorDatabaseTest, AnAttachmentDroppedByTheServerGivesAFatalError) {
  ClientSession victim(Gds(), Database(), scratch().dpb());
  // The id has to be read while the attachment is alive, as the victim can't be asked once it is
  // dropped.
  const Integer id = victim.AttachmentId();
  {
    // A second attachment deletes the victim's row from the monitoring table, which makes the
    // server close that attachment. The scope ends this session before the victim is used again.
    ClientSession monitor(Gds(), Database(), scratch().dpb());
    monitor.Execute("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + std::to_string(id));
  }
  // The victim learns of the drop from its next request. Several numbers count as fatal, so the
  // test checks the class and prints the number only on failure.
  const EMorError error = MorErrorOf([&] { victim.Execute("CREATE TABLE T (ID INTEGER)"); });
  EXPECT_TRUE(error.IsFatalError()) << error.GetErrorNumber() << ": " << error.GetMessage();
  EXPECT_FALSE(error.IsKeyViolation());
}

// Only the database tests run in both modes; the plain MorErrorTest cases need no server and run
// once.
INSTANTIATE_TEST_SUITE_P(Modes, MorErrorDatabaseTest, ::testing::Values(FbMode::Remote, FbMode::Embedded),
                         fbModeName);

}  // namespace
