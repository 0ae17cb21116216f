// The services replies without a server: output lines and chunks with their end, timeout and
// progress, the limbo and users replies read by tag (64-bit ids, the admin tag), the server
// properties replies, and every reader refusing a reply that runs past its buffer. Also the
// user blocks and statements, and the ways an attach or a start ends without success.
#include <gtest/gtest.h>

#include <functional>

#include "ExceptionMessage.h"
#include "MorAdmin.h"
#include "MorConsts.h"
#include "ScriptedService.h"

namespace {

// Lays the value out low byte first with no length in front: 0x100000005 becomes 5, 0, 0, 0, 1, 0,
// 0, 0 behind the tag.
TBytes Int64Item(int tag, std::uint64_t v) {
  TBytes result{static_cast<Byte>(tag)};
  for (int i = 0; i < 8; ++i) result.push_back(static_cast<Byte>(v >> (8 * i)));
  return result;
}

// A reply of the item: its tag, a 2-byte length of the body, the body and the end byte.
TBytes Reply(int item, const TBytes& body, int end = isc_info_end) {
  // Three bytes of text under item 62 give 62, 3, 0, the text and the end byte. Some tests pass
  // another end byte to mark a timeout, a cut chunk or damage.
  return Concat({Bytes({item, static_cast<int>(body.size() & 0xFF), static_cast<int>(body.size() >> 8)}), body,
                 Bytes({end})});
}

// The parsers below refuse every damaged reply with this one message, so the tests compare the
// whole text.
const String kUnexpected = SOutputParsingError;

// ---- Output ----

TEST(MorAdminOutput, LinesUntilTheEnd) {
  TScripted<TMorLogService> log;
  log.Connect();
  // Being attached is not enough: lines can be read only after an action has been started.
  EXPECT_EQ(MessageOf([&] { log.GetNextLine(); }), String(u"Query parameters missing or incorrect"))
      << "no action started";
  std::vector<String> progress;
  // Collects the texts passed to OnProgress, to show that the empty line which ends the output is
  // not reported.
  struct Sink {
    std::vector<String>* lines;
    void Add(TObject*, const String& text) { lines->push_back(text); }
  } sink{&progress};
  log.SetOnProgress(TServiceProgressEvent::Bind(&sink, &Sink::Add));
  log.ServiceStart();
  // Each query takes the next reply from this list. An empty line is the server's sign that the
  // output is over.
  log.Replies = {Reply(62, Bytes({'o', 'n', 'e'})), Reply(62, Bytes({'t', 'w', 'o'})), Reply(62, {})};
  EXPECT_EQ(log.GetNextLine(), String(u"one"));
  EXPECT_FALSE(log.GetEof());
  EXPECT_EQ(log.GetNextLine(), String(u"two"));
  EXPECT_EQ(log.GetNextLine(), String());
  EXPECT_TRUE(log.GetEof());
  // After the end the call returns an empty string on its own; the count of three requests below
  // proves that the server is not asked again.
  EXPECT_EQ(log.GetNextLine(), String());
  EXPECT_EQ(log.Requests.size(), 3u) << "no query after the end";
  EXPECT_EQ(progress, (std::vector<String>{u"one", u"two"}));
}

TEST(MorAdminOutput, TimeoutBlockAndTimeoutEnd) {
  TScripted<TMorStatisticalService> stats;
  // Without a timeout there is nothing to send in front of a query.
  EXPECT_TRUE(stats.SendBlock().empty());
  // The client takes the buffer size as 16 bits: a larger one is refused, not cut.
  EXPECT_EQ(MessageOf([&] { stats.SetBufferSize(65536); }), String(u"Invalid BufferSize argument"));
  stats.SetBufferSize(65535);
  // A negative timeout is taken as 0, meaning none.
  stats.SetTimeout(-1);
  EXPECT_EQ(stats.GetTimeout(), 0);
  stats.SetTimeout(300);
  // The item is its tag, a two-byte length of 4 and the value low byte first: 300 is 0x012C, so
  // 0x2C comes before 0x01.
  EXPECT_EQ(stats.SendBlock(), Bytes({64, 4, 0, 0x2C, 0x01, 0, 0}));
  TScripted<TMorStatisticalService> attached;
  attached.Connect();
  // The timeout has to be chosen before attaching, which is why this test uses a second service.
  EXPECT_EQ(MessageOf([&] { attached.SetTimeout(5); }), String(u"Cann't perform operation - service is attached"));

  // Counts the calls and asks to stop, so that the test can tell one timeout from repeated ones.
  struct Stopper {
    int calls = 0;
    void OnTimeout(TObject*, bool& stop) {
      ++calls;
      stop = true;
    }
  } stopper;
  attached.SetOnTimeout(TServiceQueryTimeoutEvent::Bind(&stopper, &Stopper::OnTimeout));
  attached.ServiceStart();
  // The end byte 64 marks a timeout. The text is empty as it is at the end of the output, so only
  // this byte tells the two apart.
  attached.Replies = {Reply(62, {}, 64)};
  EXPECT_EQ(attached.GetNextLine(), String());
  EXPECT_EQ(stopper.calls, 1);
  EXPECT_TRUE(attached.GetEof()) << "the handler's Stop ends the output";
}

TEST(MorAdminOutput, Chunks) {
  TScripted<TMorLogService> log;
  log.Connect();
  log.ServiceStart();
  // For chunks the end byte decides: 2 means that more follows, 1 that this was the last. A line
  // break inside a chunk is ordinary text and does not split it.
  log.Replies = {Reply(63, Bytes({'a', '\n', 'b'}), 2), Reply(63, Bytes({'c'}), 1)};
  EXPECT_EQ(log.GetNextChunk(), String(u"a\nb"));
  EXPECT_FALSE(log.GetEof());
  EXPECT_EQ(log.GetNextChunk(), String(u"c"));
  EXPECT_TRUE(log.GetEof());
}

TEST(MorAdminOutput, DamagedRepliesAreRefused) {
  struct Case {
    Byte item;
    TBytes reply;
  };
  // The accepted end bytes depend on the item: 2 is fine for a chunk but not for a line. The last
  // reply claims 65535 bytes of text and holds none, so the length has to be checked against the
  // buffer before anything is read.
  const Case cases[] = {
      {62, Bytes({63, 0, 0, 1})},       // another item
      {62, Bytes({62, 5, 0, 'a', 1})},  // length past the text
      {62, Reply(62, Bytes({'a'}), 2)},  // truncated is not a line's end
      {62, Reply(62, {}, 9)},
      {63, Reply(63, {}, 4)},
      {62, Bytes({62, 0xFF, 0xFF})},
  };
  for (const Case& c : cases) {
    String text;
    // The parser is called on the class with a pointer and a size, so no service or connection
    // takes part.
    EXPECT_EQ(MessageOf([&] { TMorControlAndQueryService::ParseOutput(c.item, c.reply.data(), c.reply.size(), text); }),
              kUnexpected);
  }
}

// ---- Limbo transactions ----

TEST(MorAdminLimbo, RepliesAreReadByTag) {
  // A plain component is enough, because parsing needs no connection.
  TMorValidationService validation(nullptr);
  // Tag 19 opens a single-database transaction and 20 a multi-database one; 47 and 48 do the same
  // with 8-byte ids. The items that follow belong to the transaction opened last, up to the next
  // opening tag.
  const TBytes reply = Reply(
      66, Concat({Int32(19, 77),
                  // A multi-database transaction: every value tagged, as servers send them.
                  Int32(20, 78), Str(26, "host"), Bytes({21, 22}), Str(27, "remote"), Str(28, "/r/db.fdb"),
                  Bytes({29, 33}),
                  // 64-bit ids.
                  Int64Item(47, 0x100000005ull), Int64Item(48, 0x200000000ull), Bytes({21, 24, 29, 31})}));
  validation.ParseLimboTransactionInfo(reply.data(), reply.size());
  ASSERT_EQ(validation.GetLimboTransactionInfoCount(), 4);
  const TMorLimboTransactionInfo* single = validation.GetLimboTransactionInfo(0);
  EXPECT_FALSE(single->GetMultiDatabase());
  EXPECT_EQ(single->GetID(), 77);
  const TMorLimboTransactionInfo* multi = validation.GetLimboTransactionInfo(1);
  EXPECT_TRUE(multi->GetMultiDatabase());
  EXPECT_EQ(multi->GetID(), 78);
  EXPECT_EQ(multi->GetHostSite(), String(u"host"));
  EXPECT_EQ(multi->GetRemoteSite(), String(u"remote"));
  EXPECT_EQ(multi->GetRemoteDatabasePath(), String(u"/r/db.fdb"));
  // State and advice are each a tag with a one-byte value: 21, 22 is the limbo state and 29, 33
  // the unknown advice.
  EXPECT_EQ(multi->GetState(), tsLimboState);
  EXPECT_EQ(multi->GetAdvise(), taUnknownAdvise);
  // Unknown advice leaves the action at commit, and that is what a fix without a global action
  // would send.
  EXPECT_EQ(multi->GetAction(), taCommit);
  // Cut to 32 bits this id would read as 5, a different transaction.
  EXPECT_EQ(validation.GetLimboTransactionInfo(2)->GetID(), 0x100000005ll);
  const TMorLimboTransactionInfo* wide = validation.GetLimboTransactionInfo(3);
  EXPECT_TRUE(wide->GetMultiDatabase());
  // The low 32 bits of this id are all zero, so a reader that drops the upper half would return 0.
  EXPECT_EQ(wide->GetID(), 0x200000000ll);
  EXPECT_EQ(wide->GetState(), tsRollbackState);
  EXPECT_EQ(wide->GetAdvise(), taRollbackAdvise);
  // The advice to roll back also sets the action, with no call from the user.
  EXPECT_EQ(wide->GetAction(), taRollback);

  // Each reply breaks one rule. The last one gives its host a length of 50 with one byte behind
  // it; the one before ends two bytes into a 4-byte id.
  const TBytes bad[] = {
      Reply(65, {}),                                  // another item
      Reply(66, Bytes({21, 22})),                      // a state before any transaction
      Reply(66, Concat({Int32(19, 1), Bytes({21, 26})})),  // unknown state
      Reply(66, Concat({Int32(19, 1), Bytes({29, 32})})),  // unknown advice
      Reply(66, Concat({Int32(19, 1), Bytes({99})})),
      Bytes({66, 0, 0, 19, 1, 0}),                     // an id cut short
      Concat({Bytes({66, 0, 0}), Int32(20, 1), Bytes({26, 50, 0, 'h'})}),
  };
  for (const TBytes& b : bad)
    EXPECT_EQ(MessageOf([&] { validation.ParseLimboTransactionInfo(b.data(), b.size()); }), kUnexpected);
}

TEST(MorAdminLimbo, FixBlocks) {
  TScripted<TMorValidationService> validation;
  validation.SetDatabase(u"/db/l.fdb");
  validation.Connect();
  // No transactions have been read yet, so the call returns without starting a service.
  validation.FixLimboTransactionErrors();
  EXPECT_TRUE(validation.Started.empty()) << "nothing to fix, nothing sent";

  const TBytes reply = Reply(66, Concat({Int32(19, 5), Int32(20, 6), Bytes({29, 31}), Int64Item(47, 0x100000007ull)}));
  // Feeding the parser directly fills the list that the fix works from, in place of a query to the
  // server.
  validation.ParseLimboTransactionInfo(reply.data(), reply.size());
  const TBytes head = Concat({Bytes({3}), Str(106, "/db/l.fdb")});
  // A global action overrides the action of each transaction: 5 would be committed by itself but
  // is rolled back here. Ids of 32 bits use tag 34 and those of 64 bits use tag 50 with eight
  // bytes.
  validation.SetGlobalAction(tgRollbackGlobal);
  validation.FixLimboTransactionErrors();
  EXPECT_EQ(validation.Started.back(), Concat({head, Int32(34, 5), Int32(34, 6), Int64Item(50, 0x100000007ull)}));
  // Now each transaction's own action counts: 5 has no advice and is committed with tag 15, 6 was
  // advised to roll back and gets 34, and the wide id is committed with 49.
  validation.SetGlobalAction(tgNoGlobalAction);
  validation.SetRecoverTwoPhaseGlobal(true);
  validation.FixLimboTransactionErrors();
  // The single byte 17 comes once, after the database and before the transactions.
  EXPECT_EQ(validation.Started.back(),
            Concat({head, Bytes({17}), Int32(15, 5), Int32(34, 6), Int64Item(49, 0x100000007ull)}));
}

// ---- Users ----

TEST(MorAdminUsers, UsersReplyWithTheAdminTag) {
  TMorSecurityService security(nullptr);
  // Each item 7 opens a new user, and the items up to the next 7 belong to that user. Empty texts
  // are allowed, as the middle name of the first user shows.
  const TBytes reply = Reply(68, Concat({Str(7, "SYSDBA"), Str(10, "Sys"), Str(11, ""), Str(12, "Admin"), Int32(5, 0),
                                         Int32(6, 0), Int32(13, 1), Str(7, "ALICE"), Str(10, "Alice"), Str(11, "B"),
                                         Str(12, "C"), Int32(5, 10), Int32(6, 20), Int32(13, 0)}));
  security.ParseUserInfo(reply.data(), reply.size());
  ASSERT_EQ(security.GetUserInfosCount(), 2);
  EXPECT_EQ(security.GetUserInfos(0)->GetUserName(), String(u"SYSDBA"));
  // The value of item 13 becomes the admin role: 1 is arEnable and 0 is arNone, not arDisable.
  EXPECT_EQ(security.GetUserInfos(0)->GetGrantAdminRole(), arEnable);
  const TMorUserInfo* alice = security.GetUserInfos(1);
  EXPECT_EQ(alice->GetFirstName(), String(u"Alice"));
  EXPECT_EQ(alice->GetMiddleName(), String(u"B"));
  EXPECT_EQ(alice->GetLastName(), String(u"C"));
  EXPECT_EQ(alice->GetUserID(), 10);
  EXPECT_EQ(alice->GetGroupID(), 20);
  EXPECT_EQ(alice->GetGrantAdminRole(), TMorGrantAdminRoleValue::arNone);
  EXPECT_TRUE(alice->GetModifiedParams().IsEmpty()) << "values read are not changes";

  // In order: a first name before any user name, a tag that has no place in this reply, another
  // item, and a name of 9 bytes with only one present.
  const TBytes bad[] = {Reply(68, Str(10, "x")), Reply(68, Concat({Str(7, "A"), Bytes({8})})), Reply(67, {}),
                        Bytes({68, 0, 0, 7, 9, 0, 'a'})};
  for (const TBytes& b : bad) EXPECT_EQ(MessageOf([&] { security.ParseUserInfo(b.data(), b.size()); }), kUnexpected);
}

TEST(MorAdminUsers, ServiceBlocks) {
  TScripted<TMorSecurityService> security;
  security.Connect();
  // Points at the component's own user record, which the calls below read and clear, so the same
  // pointer is filled again before each start.
  TMorUserInfo* user = security.GetUserInfo();
  user->SetUserName(u"NEWUSER");
  user->SetPassword(u"pw");
  user->SetFirstName(u"Ann");
  user->SetUserID(5);
  user->SetGrantAdminRole(arDisable);
  security.AddUser();
  // Adding a user sends the text and number items even when they are empty or 0. The role set to
  // arDisable becomes tag 13 without a value.
  EXPECT_EQ(security.Started.back(),
            Concat({Bytes({4}), Str(7, "NEWUSER"), Str(8, "pw"), Str(10, "Ann"), Str(11, ""), Str(12, ""), Int32(5, 5),
                    Int32(6, 0), Str(9, ""), Bytes({13}), Str(60, "")}));
  EXPECT_TRUE(user->GetPassword().IsEmpty()) << "UserInfo is cleared after the start";
  EXPECT_EQ(user->GetUserName(), String(u"NEWUSER"));

  // The clear after each start also empties the set of changes, so a modify sends just the name
  // and what was set since then. The role set for the add is not sent again.
  user->SetPassword(u"new");
  security.ModifyUser();
  EXPECT_EQ(security.Started.back(), Concat({Bytes({6}), Str(7, "NEWUSER"), Str(8, "new")}));
  // Enabling sends the value 1 behind tag 13; the password changed before is already gone.
  user->SetGrantAdminRole(arEnable);
  security.ModifyUser();
  EXPECT_EQ(security.Started.back(), Concat({Bytes({6}), Str(7, "NEWUSER"), Bytes({13, 1})}));

  // Deleting needs only the name, so this change stays out of the block.
  user->SetFirstName(u"gone");
  security.DeleteUser();
  EXPECT_EQ(security.Started.back(), Concat({Bytes({5}), Str(7, "NEWUSER")}));

  const std::size_t sent = security.Started.size();
  // A name with a blank in it is refused here, though the SQL statements can quote one.
  user->SetUserName(u"TWO WORDS");
  EXPECT_EQ(MessageOf([&] { security.AddUser(); }), String(u"Start parameters missing or incorrect"));
  user->SetUserName(u"");
  EXPECT_EQ(MessageOf([&] { security.ModifyUser(); }), String(u"Start parameters missing or incorrect"));
  EXPECT_EQ(security.Started.size(), sent) << "refused before anything is sent";

  // The reply has to be waiting beforehand, because DisplayUser starts the service and reads the
  // answer in one call.
  security.Replies = {Reply(68, Str(7, "X"))};
  security.DisplayUser(u"X");
  EXPECT_EQ(security.Started.back(), Concat({Bytes({7}), Str(7, "X")}));
  // The query block is the bare item 68, without values.
  EXPECT_EQ(security.Requests.back(), Bytes({68}));
  EXPECT_EQ(security.GetUserInfosCount(), 1);
}

TEST(MorAdminUsers, Statements) {
  // The statements are only put together as text, so no connection is needed.
  TMorSecurityService security(nullptr);
  TMorUserInfo* user = security.GetUserInfo();
  user->SetUserName(u"two words");
  user->SetPassword(u"it's");
  user->SetFirstName(u"O'Hara");
  user->SetGrantAdminRole(arEnable);
  // A name with lower case letters or blanks goes in double quotes, and an apostrophe inside a
  // text is doubled.
  EXPECT_EQ(security.AddUserSQL(true, 3, 0),
            String(u"CREATE USER \"two words\" PASSWORD 'it''s' FIRSTNAME 'O''Hara' GRANT ADMIN ROLE"));
  EXPECT_EQ(security.AddUserSQL(true, 2, 1), String(u"CREATE USER \"two words\" PASSWORD 'it''s' FIRSTNAME 'O''Hara'"))
      << "no admin role clause before 2.5";
  // A double quote inside a quoted name is doubled in the same way.
  user->SetUserName(u"a\"b");
  EXPECT_EQ(security.DeleteUserSQL(), String(u"DROP USER \"a\"\"b\""));
  // Capitals, an underscore and a digit need no quotes.
  user->SetUserName(u"PLAIN_1");
  // An ID that is set to 0 has no clause in CREATE USER but becomes NO UID in ALTER USER, where it
  // has to remove an old value.
  user->SetUserID(0);
  // ACTIVE appears only in the statements built with false; those built with true leave it out.
  user->SetActiveUser(true);
  // With false the texts are named FIRST NAME in two words, the clauses follow SET, and the admin
  // role has no clause although it is still enabled in the record.
  EXPECT_EQ(security.AddUserSQL(false, 0, 0),
            String(u"CREATE USER PLAIN_1 SET PASSWORD 'it''s' FIRST NAME 'O''Hara' ACTIVE"));
  EXPECT_EQ(security.ModifyUserSQL(true, 3, 0),
            String(u"ALTER USER PLAIN_1 PASSWORD 'it''s' FIRSTNAME 'O''Hara' GRANT ADMIN ROLE"));
  EXPECT_EQ(security.ModifyUserSQL(false, 0, 0),
            String(u"ALTER USER PLAIN_1 SET PASSWORD 'it''s' NO UID FIRST NAME 'O''Hara' ACTIVE"));

  TMorUserInfo copy;
  // The copy takes over the set of changes along with the values, so it would produce the same
  // statement.
  copy.Assign(user);
  EXPECT_EQ(copy.GetUserName(), String(u"PLAIN_1"));
  EXPECT_TRUE(copy.GetModifiedParams().Contains(umPassword));
  // Clearing drops the values and the set of changes but keeps the user name, which lets one
  // record serve several calls.
  copy.Clear();
  EXPECT_TRUE(copy.GetModifiedParams().IsEmpty());
  EXPECT_EQ(copy.GetUserName(), String(u"PLAIN_1"));
  EXPECT_TRUE(copy.GetPassword().IsEmpty());
}

// ---- Server properties ----

TEST(MorAdminProperties, Replies) {
  TMorServerProperties properties(nullptr);
  // Pairs of a key byte and a 4-byte value: key 3 = 1, key 9 = 4.
  const TBytes pairs = Concat({Bytes({53}), Bytes({3, 1, 0, 0, 0}), Bytes({9, 4, 0, 0, 0}), Bytes({127}),
                               Str(58, "/sec.fdb"), Str(59, "/opt/fb"), Str(60, "/lock"), Str(61, "/msg"), Bytes({1})});
  // Byte 127 ends the key pairs, after which the locations follow as items with a length. Without
  // it the tag 58 would be read as one more key.
  properties.ParseConfigParams(pairs.data(), pairs.size());
  EXPECT_EQ(properties.GetConfigParams()->GetConfigFileKey(), (std::vector<Integer>{3, 9}));
  EXPECT_EQ(properties.GetConfigParams()->GetConfigFileValue(), (std::vector<Integer>{1, 4}));
  EXPECT_EQ(properties.GetConfigParams()->GetSecurityDatabaseLocation(), String(u"/sec.fdb"));
  EXPECT_EQ(properties.GetConfigParams()->GetBaseLocation(), String(u"/opt/fb"));
  EXPECT_EQ(properties.GetConfigParams()->GetLockFileLocation(), String(u"/lock"));
  EXPECT_EQ(properties.GetConfigParams()->GetMessageFileLocation(), String(u"/msg"));

  // Item 6 announces two names, and exactly two follow before the closing 127.
  const TBytes databases = Concat({Bytes({50}), Int32(5, 3), Int32(6, 2), Str(106, "/a.fdb"), Str(106, "/b.fdb"), Bytes({127})});
  properties.ParseDatabaseInfo(databases.data(), databases.size());
  EXPECT_EQ(properties.GetDatabaseInfo()->GetNoOfAttachments(), 3);
  EXPECT_EQ(properties.GetDatabaseInfo()->GetDbName(), (std::vector<String>{u"/a.fdb", u"/b.fdb"}));

  // Version and platform are told apart by tag, so the text of item 56 may come before the number.
  const TBytes version = Concat({Str(56, "Firebird/Linux/AMD/Intel/x64"), Int32(54, 2), Str(55, "LI-V3.0.10.33601 Firebird 3.0")});
  properties.ParseVersionInfo(version.data(), version.size());
  EXPECT_EQ(properties.GetVersionInfo()->GetServiceVersion(), 2);
  EXPECT_EQ(properties.GetVersionInfo()->GetServerVersion(), String(u"LI-V3.0.10.33601 Firebird 3.0"));

  // Unlike the replies above, this one has the length of its body behind the item. The é shows
  // that the texts are read as UTF-8.
  const TBytes aliases = Reply(69, Concat({Str(20, "émp"), Str(21, "/db/emp.ib")}));
  properties.ParseAliasInfo(aliases.data(), aliases.size());
  ASSERT_EQ(properties.GetAliasCount(), 1);
  EXPECT_EQ(properties.GetAliasInfo(0)->GetAlias(), String(u"émp"));

  // The announced count is checked against the reply: one name too few is refused, and so is a
  // count of over two billion with no names behind it.
  const TBytes bad[] = {
      Concat({Bytes({50}), Int32(5, 0), Int32(6, 2), Str(106, "/a.fdb"), Bytes({127})}),  // 127 before the last name
      Concat({Bytes({50}), Int32(5, 0), Int32(6, 0x7FFFFFFF)}),                           // a count the reply cannot hold
      Concat({Bytes({51})}),
  };
  for (const TBytes& b : bad) EXPECT_EQ(MessageOf([&] { properties.ParseDatabaseInfo(b.data(), b.size()); }), kUnexpected);
  // Key 3 is followed by two of the four bytes of its value.
  const TBytes badConfig = Bytes({53, 3, 1, 0});
  EXPECT_EQ(MessageOf([&] { properties.ParseConfigParams(badConfig.data(), badConfig.size()); }), kUnexpected);
  // A valid item comes first, so the refusal is due to the unexpected tag behind it.
  const TBytes badVersion = Concat({Int32(54, 2), Bytes({57})});
  EXPECT_EQ(MessageOf([&] { properties.ParseVersionInfo(badVersion.data(), badVersion.size()); }), kUnexpected);

  // What was read belongs to one server, so a change of server empties it and old values are not
  // taken for the new one.
  properties.DoServerChange();
  EXPECT_TRUE(properties.GetVersionInfo()->GetServerVersion().IsEmpty());
  EXPECT_EQ(properties.GetAliasCount(), 0);
}

TEST(MorAdminProperties, VersionTest) {
  struct Case {
    const char16_t* version;
    bool atLeast;
  };
  // The parts are compared as numbers from the left: 14 is above 7, though as text it would sort
  // before it. In 7.6 the second part decides before the missing ones matter, while 7.5.1 runs out
  // of equal parts and counts as lower. Letters before the first digit are skipped, and a text
  // without digits is below any version.
  const Case cases[] = {{u"WI-V7.5.1.80", true}, {u"WI-V7.5.1.79", false}, {u"LI-V3.0.10.33601 Firebird 3.0", false},
                        {u"WI-V14.1.0.316", true}, {u"7.5.1", false},        {u"no digits", false},
                        {u"WI-V7.6", true}};
  for (const Case& c : cases) EXPECT_EQ(ServerVersionAtLeast(c.version, u"7.5.1.80"), c.atLeast) << String(c.version).ToUtf8();
  // An empty version means that it was not read yet; this raises an exception, since a plain false
  // would look like an old server.
  EXPECT_EQ(MessageOf([] { ServerVersionAtLeast(u"", u"7.5.1.80"); }),
            String(u"Version information for this server is not retrieved"));
}

TEST(MorAdminProperties, ConfigurationStatements) {
  EXPECT_EQ(TMorConfigService::ReclaimIntervalSQL(0), String(u"ALTER DATABASE SET NO RECLAIM INTERVAL"));
  // A negative interval is treated like 0 and turns the interval off.
  EXPECT_EQ(TMorConfigService::ReclaimIntervalSQL(-5), String(u"ALTER DATABASE SET NO RECLAIM INTERVAL"));
  EXPECT_EQ(TMorConfigService::ReclaimIntervalSQL(7), String(u"ALTER DATABASE SET RECLAIM INTERVAL 7"));
  EXPECT_EQ(TMorConfigService::DisableFlushSQL(), String(u"ALTER DATABASE SET NO FLUSH INTERVAL"))
      << "switching flushing off is not the reclaim statement";
  TMorConfigService config(nullptr);
  TMorJournalInformation* journal = config.JournalInformation();
  journal->SetDirectory(u"/j/it's");
  // The journal starts with these defaults. A page length that was not set leaves the LENGTH
  // clause out, while the other zeros are written.
  EXPECT_EQ(config.CreateJournalSQL(), String(u"CREATE JOURNAL '/j/it''s' CHECKPOINT LENGTH 500 CHECKPOINT INTERVAL 0 "
                                              u"PAGE SIZE 0 PAGE CACHE 100 TIMESTAMP NAME"));
  journal->SetPageLength(600);
  journal->SetTimestampName(false);
  EXPECT_EQ(config.CreateJournalSQL(), String(u"CREATE JOURNAL '/j/it''s' LENGTH 600 CHECKPOINT LENGTH 500 CHECKPOINT "
                                              u"INTERVAL 0 PAGE SIZE 0 PAGE CACHE 100 NO TIMESTAMP NAME"));
  // The general start has no single action to send for this component, so it is refused and the
  // specific calls have to be used.
  EXPECT_EQ(MessageOf([&] { config.ServiceStart(); }),
            String(u"Generic ServiceStart not applicable: use specific procedures to set configuration params"));

  // Only the lines between the log heading and the end mark count. The page size therefore stays
  // 8192 and does not become the 1 of the last line.
  journal->ParseStatisticsLines({u"CHECK POINT LENGTH 9", u"VARIABLE LOG DATA", u"FILE NAME: /J/DBZ20200101.JL",
                                 u"CHECK POINT LENGTH: 1000", u"NUMBER OF WAL BUFFERS: 40", u"WAL BUFFER SIZE: 8192",
                                 u"*END*", u"WAL BUFFER SIZE: 1"});
  // It was set to false above, so true can come only from the parse.
  EXPECT_TRUE(journal->GetTimestampName());
  EXPECT_EQ(journal->GetCheckpointLength(), 1000);
  EXPECT_EQ(journal->GetPageCache(), 40);
  EXPECT_EQ(journal->GetPageSize(), 8192);
}

// ---- Ends without success ----

class TRefusingLogin : public TMorLogService {
public:
  TRefusingLogin() : TMorLogService(nullptr) {}

protected:
  // Stands in for a user who cancels the login prompt.
  bool Login() override { return false; }
};

TEST(MorAdminFailures, ACancelledLoginRaisesTheAbort) {
  TRefusingLogin service;
  service.SetServer(u"srv");
  // The prompt is on unless it is switched off, so Attach asks for the login and raises the abort
  // before it tries to connect.
  EXPECT_THROW(service.Attach(), EAbort);
  EXPECT_FALSE(service.GetActive());
  // With the prompt off, Attach gets past the login to the check of the server name, which SPX
  // cannot do without.
  service.SetLoginPrompt(false);
  service.SetProtocol(SPX);
  service.SetServer(u"");
  EXPECT_EQ(MessageOf([&] { service.Attach(); }), String(u"Server name missing"));
}

TEST(MorAdminFailures, StartAndQueryNeedWhatTheyStart) {
  TScripted<TMorLogService> log;
  log.Connect();
  // Even on an attached service an empty query block is refused.
  EXPECT_EQ(MessageOf([&] { log.InternalServiceQuery(TBytes{}); }), String(u"Query parameters missing or incorrect"));
  TScripted<TMorConfigService> config;
  config.SetDatabase(u"/db/c.fdb");
  config.Connect();
  EXPECT_EQ(MessageOf([&] { config.SetUsername(u"x"); }), String(u"Cann't perform operation - service is attached"));
  // The refused call must leave the property as it was.
  EXPECT_TRUE(config.GetUsername().IsEmpty());
  // Each of these calls starts the service at once with action 8 and the database, followed by
  // just its own items.
  config.BringDatabaseOnline(soNormal);
  EXPECT_EQ(config.Started.back(), Concat({Bytes({8}), Str(106, "/db/c.fdb"), Int32(108, 512)}));
  config.ShutdownDatabase(smDenyAttachment, 10, soFull);
  // The shutdown mode chooses the tag that carries the 10 of the wait, here 9, and the target
  // state follows as 44, 3.
  EXPECT_EQ(config.Started.back(), Concat({Bytes({8}), Str(106, "/db/c.fdb"), Int32(9, 10), Bytes({44, 3})}));
  // This looks like a plain property setter but sends a start block to the server.
  config.SetReadOnly(true);
  EXPECT_EQ(config.Started.back(), Concat({Bytes({8}), Str(106, "/db/c.fdb"), Bytes({13, 39})}));
}

// The components' own refusals reach the application as the edition's database error, like the
// server's; only a missing backup file is a general exception.
TEST(MorAdminFailures, OwnRefusalsAreEditionErrors) {
  TScripted<TMorLogService> log;
  TScripted<TMorConfigService> config;
  TScripted<TMorBackupService> backup;
  TStringList unknown;
  unknown.Add(u"foo=1");
  // The actions run in the order of the list. The last one attaches the log service, so the ones
  // that need it detached have to stay in front.
  const std::function<void()> refused[] = {
      [&] { log.GetNextLine(); },
      [&] { log.InternalServiceQuery(TBytes{}); },
      [&] { BuildServiceAttachBlock({}, &unknown, 30000); },
      [&] { config.SweepDatabase(); },
      [&] {
        log.Connect();
        log.SetUsername(u"x");
      },
  };
  for (const auto& action : refused) EXPECT_THROW(action(), EMorError);
  backup.SetUseNBackup(true);
  backup.Connect();
  // EXPECT_THROW with the base class would also accept a derived exception, so the type is told
  // apart by hand. Handlers are tried from top to bottom, which is why EMorError has to be caught
  // before Exception.
  try {
    backup.ServiceStart();
    ADD_FAILURE() << "a backup without a file starts";
  } catch (const EMorError&) {
    ADD_FAILURE() << "a missing backup file is a general exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.GetMessage(), String(u"Backup file is not specified"));
  }
}

}  // namespace
