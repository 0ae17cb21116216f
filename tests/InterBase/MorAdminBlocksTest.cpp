// The services blocks without a server: the attach block byte by byte (with non-ASCII and
// over-long texts), the services manager names, the start blocks of every service, the
// timeout block, and how a service reads its output and refuses what does not fit.
#include <gtest/gtest.h>

#include "ExceptionMessage.h"
#include "MorAdmin.h"
#include "FormText.h"
#include "ScriptedService.h"

namespace {

// Builds texts of an exact length for the limit tests; an n of 0 gives an empty string.
String Repeat(const String& s, int n) {
  String result;
  for (int i = 0; i < n; ++i) result += s;
  return result;
}

// Turns the lines into a Params list and builds the block for the given client version. With the
// default 30000 the blocks below close with the pair 118, 0, which is absent for 25000 and 60000,
// so expected sizes depend on the version passed.
TBytes AttachItems(const TServiceLoginSettings& settings, std::initializer_list<const char16_t*> lines,
                   Integer version = 30000) {
  TStringList params;
  for (const char16_t* line : lines) params.Add(line);
  return BuildServiceAttachBlock(settings, &params, version);
}

// ---- Attach block ----

TEST(MorAdminAttachBlock, LoginItemsCountBytesNotCharacters) {
  // "Jürgen" is 6 characters and 7 bytes; "пароль" 6 characters and 12 bytes.
  TServiceLoginSettings settings{u"Jürgen", u"пароль", u"RÔLE", true};
  // After the pair 2, 2 each text is a tag, one length byte and the UTF-8 bytes: "RÔLE" has 4
  // characters, but Ô takes two bytes, so its length is 5. A hex escape in a literal swallows
  // every hex digit after it; these work because r and L are not hex digits.
  EXPECT_EQ(AttachItems(settings, {}),
            Concat({Bytes({2, 2, 28, 7}), Text("J\xC3\xBCrgen"), Bytes({29, 12}), Text("пароль"), Bytes({60, 5}),
                    Text("R\xC3\x94LE"), Bytes({111, 1, 1, 118, 0})}));
  // Empty settings leave the login items out altogether instead of sending them with length 0.
  EXPECT_EQ(AttachItems({}, {}, 25000), Bytes({2, 2})) << "clients before Firebird 3 take UTF-8 as it is";
  EXPECT_EQ(AttachItems({}, {}), Bytes({2, 2, 118, 0}));
}

TEST(MorAdminAttachBlock, TextsOverOneLengthByteAreRefusedWithoutTheirValue) {
  // The 128 characters would pass a limit counted in characters; the 256 bytes are one more than a
  // length byte can hold.
  const String secret = Repeat(u"ü", 128);  // 128 characters, 256 bytes
  TServiceLoginSettings settings;
  settings.Password = secret;
  const String message = MessageOf([&] { AttachItems(settings, {}); });
  // The message has to name the item and its byte count, which is enough to find the setting
  // without showing its value.
  EXPECT_NE(message.find(u"isc_spb_password"), String::npos) << message.ToUtf8();
  EXPECT_NE(message.find(u"256"), String::npos) << message.ToUtf8();
  EXPECT_EQ(message.find(u"ü"), String::npos) << "the password must stay out of the message";
  // 255 bytes still fit.
  settings.Password = Repeat(u"a", 255);
  // 2 bytes at the start, tag and length, 255 bytes of text and the closing pair make 261.
  EXPECT_EQ(AttachItems(settings, {}).size(), 2u + 2u + 255u + 2u);
  // A line's value is counted the same way.
  const std::u16string longRole = u"sql_role_name=" + std::u16string(200, u'é');
  // The role has 200 characters but 400 bytes. longRole is a named variable so that the pointer
  // from c_str() stays valid while the lambda runs.
  EXPECT_NE(MessageOf([&] { AttachItems({}, {longRole.c_str()}); }).find(u"isc_spb_sql_role_name"), String::npos);
}

TEST(MorAdminAttachBlock, ParamsLines) {
  struct Case {
    const char16_t* line;
    Integer version;
    TBytes items;  // after the versions; empty with a message
    const char16_t* message;
  };
  // Names match with or without the isc_spb_ prefix, in any case and with blanks around them. The
  // value starts right after the first equals sign and is kept as it is: " x" is 2 bytes and "p=q"
  // keeps its second sign. A line with a blank name is skipped silently. WireCompression travels
  // as the whole line, 20 bytes, and of the three versions tried only 30000 gets it.
  const Case cases[] = {
      {u"isc_spb_sql_role_name=ADMIN", 30000, Concat({Bytes({60, 5}), Text("ADMIN")}), nullptr},
      {u"  User_Name = x", 30000, Concat({Bytes({28, 2}), Text(" x")}), nullptr},
      {u"password=p=q", 30000, Concat({Bytes({29, 3}), Text("p=q")}), nullptr},
      {u"instance_name=i", 30000, Concat({Bytes({75, 1}), Text("i")}), nullptr},
      {u"WireCompression=true", 30000, Concat({Bytes({123, 20}), Text("WireCompression=true")}), nullptr},
      {u"WireCompression=true", 25000, {}, nullptr},
      {u"WireCompression=true", 60000, {}, nullptr},
      {u"   =value", 30000, {}, nullptr},
      {u"verbose=1", 30000, {}, u"Unsupported SPB constant (isc_spb_verbose)"},
      {u"isc_spb_connect_timeout=5", 30000, {}, u"Unsupported SPB constant (isc_spb_connect_timeout)"},
      {u"foo=1", 30000, {}, u"Unknown SPB constant (foo)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.line).ToUtf8());
    if (c.message != nullptr) {
      // The whole message is compared: a constant that is known but not allowed here reads
      // differently from an unknown one.
      EXPECT_EQ(MessageOf([&] { AttachItems({}, {c.line}, c.version); }), String(c.message));
      continue;
    }
    const TBytes block = AttachItems({}, {c.line}, c.version);
    // Cuts off the leading 2, 2 and, for 30000 only, the closing pair 118, 0, so that just the
    // item made from the line is compared.
    EXPECT_EQ(TBytes(block.begin() + 2, block.end() - (c.version == 30000 ? 2 : 0)), c.items);
  }
}

TEST(MorAdminAttachBlock, TheWholeBlockFitsSixteenBits) {
  TStringList params;
  // Each item takes 252 bytes, tag, length and 250 of text, so each fits its own length byte; 300
  // of them make 75600 bytes, over the 65535 of a 16-bit length. Only the check of the total can
  // refuse this.
  for (int i = 0; i < 300; ++i) params.Add(u"user_name=" + Repeat(u"u", 250));
  EXPECT_NE(MessageOf([&] { BuildServiceAttachBlock({}, &params, 30000); }).find(u"services attach block"),
            String::npos);
}

// ---- Services manager names ----

TEST(MorAdminNames, ServiceManagerNames) {
  struct Case {
    const char16_t* server;
    const char16_t* port;
    TMorProtocol protocol;
    TIPVersion ip;
    bool xnet;
    const char16_t* name;
  };
  // A port written in the server beats the port argument, and "srv/" with nothing after the slash
  // falls back to it. Plain TCP fills in 3050 when neither is given. An empty server drops the
  // port too. Asking for one IP version changes the form to a URL, where a colon and not a slash
  // separates the port.
  const Case cases[] = {
      {u"srv", u"", TCP, ivIPBoth, false, u"srv/3050:service_mgr"},
      {u"srv", u"3051", TCP, ivIPBoth, false, u"srv/3051:service_mgr"},
      {u"srv/3051", u"3050", TCP, ivIPBoth, false, u"srv/3051:service_mgr"},
      {u"srv/", u"3052", TCP, ivIPBoth, false, u"srv/3052:service_mgr"},
      {u"", u"3050", TCP, ivIPBoth, false, u"service_mgr"},
      {u"srv", u"", NetBEUI, ivIPBoth, false, u"\\\\srv@gds_db\\service_mgr"},
      {u"srv@4000", u"", NetBEUI, ivIPBoth, false, u"\\\\srv@4000\\service_mgr"},
      {u"srv", u"", SPX, ivIPBoth, false, u"srv@service_mgr"},
      {u"", u"", Local, ivIPv4, true, u"xnet://service_mgr"},
      {u"", u"", Local, ivIPBoth, false, u"service_mgr"},
      {u"srv", u"3051", TCP, ivIPv6, false, u"inet6://srv:3051/service_mgr"},
      {u"", u"", TCP, ivIPv4, false, u"inet4://service_mgr"},
      {u"127.0.0.1", u"3050", TCP, ivIPv4, false, u"inet4://127.0.0.1:3050/service_mgr"},
      {u"srv/3051", u"", TCP, ivIPv4, false, u"inet4://srv:3051/service_mgr"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetServiceManagerName(c.server, c.port, c.protocol, c.ip, c.xnet), String(c.name)) << String(c.name).ToUtf8();
}

TEST(MorAdminNames, DatabaseSplitsServerPortAndProtocol) {
  TMorBackupService service(nullptr);
  // The colon after the port ends the server part; the one after the drive letter belongs to the
  // path and must survive the split.
  service.SetDatabase(u"srv/3051:C:\\db\\a.fdb");
  EXPECT_EQ(service.GetServer(), String(u"srv"));
  EXPECT_EQ(service.GetPort(), String(u"3051"));
  EXPECT_EQ(service.GetProtocol(), TCP);
  EXPECT_EQ(service.GetDatabase(), String(u"C:\\db\\a.fdb"));
  // The same component is used again, so the protocol has to change from TCP with the new name.
  service.SetDatabase(u"\\\\host\\share\\b.fdb");
  EXPECT_EQ(service.GetProtocol(), NetBEUI);
  EXPECT_EQ(service.GetServer(), String(u"host"));
  // A URL keeps its full text as the database, while its host is still read out as the server.
  service.SetDatabase(u"inet4://h/x.fdb");
  EXPECT_EQ(service.GetDatabase(), String(u"inet4://h/x.fdb"));
  EXPECT_EQ(service.GetServer(), String(u"host"));
}

TEST(MorAdminNames, ServiceParamBySPB) {
  TMorLogService service(nullptr);
  service.GetParams()->Add(u"isc_spb_sql_role_name=R1");
  service.GetParams()->Add(u"sys_user_name_enc=E");
  // These numbers are not the tags of the attach block: the role is 12 here and 60 there, the user
  // name 1 here and 28 there.
  EXPECT_EQ(service.GetServiceParamBySPB(12), String(u"R1"));
  EXPECT_EQ(service.GetServiceParamBySPB(2), String()) << "sys_user_name is not sys_user_name_enc";
  // 0 and 15 give an empty string, not an exception.
  EXPECT_EQ(service.GetServiceParamBySPB(0), String());
  EXPECT_EQ(service.GetServiceParamBySPB(15), String());
  // An existing line is rewritten in its place and loses its isc_spb_ prefix; a name not yet in
  // the list is added at the end.
  service.SetServiceParamBySPB(12, u"R2");
  service.SetServiceParamBySPB(1, u"bob");
  EXPECT_EQ(service.GetParams()->GetText(), String(u"sql_role_name=R2\nsys_user_name_enc=E\nuser_name=bob\n"));
  // An empty value removes the line instead of keeping a bare name, so three lines become two.
  service.SetServiceParamBySPB(3, u"");
  EXPECT_EQ(service.GetParams()->GetCount(), 2);
}

// ---- Start blocks ----

TEST(MorAdminStartBlock, StringItemsTakeTwoByteByteLengths) {
  TScripted<TMorLogService> service;
  service.Connect();
  // 200 "я" are 400 bytes: the length is 400 (0x190), not the 200 characters.
  const String text = Repeat(u"я", 200);
  // Begins the block with its action byte; the items are appended behind it in the order of the
  // calls.
  service.InitServiceStartParams(1);
  // The length goes low byte first, 0x90 then 0x01.
  service.AddServiceStartParam(106, text, true);
  // A byte value of 0 sends the tag alone, while the 3 of the next call follows its tag.
  service.AddServiceStartParam(107, Byte(0));
  service.AddServiceStartParam(45, Byte(3));
  // A negative number travels as its 32-bit two's complement, so -2 becomes 0xFFFFFFFE.
  service.AddServiceStartParam32(5, -2);
  EXPECT_EQ(service.GetStartSPB(),
            Concat({Bytes({1, 106, 0x90, 0x01}), Text(text.ToUtf8()), Bytes({107, 45, 3}), Int32(5, 0xFFFFFFFEu)}));
  // Starting again drops the items collected before; the sizes below count from a single action
  // byte.
  service.InitServiceStartParams(2);
  // 65536 bytes do not even fit the item's own two length bytes, so this is refused with another
  // message than a block that grows too long.
  EXPECT_EQ(MessageOf([&] { service.AddServiceStartParam(5, Repeat(u"x", 65536), false); }),
            String(u"Start parameters missing or incorrect"));
  // The action byte, a tag, two length bytes and 65531 bytes fill the 16-bit block length.
  EXPECT_NE(MessageOf([&] { service.AddServiceStartParam(5, Repeat(u"x", 65532), false); }).find(u"services start block"),
            String::npos);
  // This fits only if the refused calls before it left nothing behind: 1 + 1 + 2 + 65531 is
  // exactly 65535.
  service.AddServiceStartParam(5, Repeat(u"x", 65531), false);
  EXPECT_EQ(service.GetStartSPB().size(), 65535u);
  // The full block has no room left even for a lone tag byte.
  EXPECT_NE(MessageOf([&] { service.AddServiceStartParam(6, Byte(0)); }).find(u"services start block"), String::npos);
}

TEST(MorAdminStartBlock, Backup) {
  TScripted<TMorBackupService> service;
  service.SetDatabase(u"/db/a.fdb");
  service.SetOptions({boMetadataOnly, boIgnoreLimbo});
  // A backup file line may carry a size after the equals sign, which is sent as item 7 right
  // behind its file. The blank line is skipped, and the last file needs no size.
  service.GetBackupFile()->Add(u"a.fbk=100000");
  service.GetBackupFile()->Add(u"  ");
  service.GetBackupFile()->Add(u"b.fbk");
  service.SetVerbose(true);
  service.SetBlockingFactor(8);
  service.Connect();
  service.ServiceStart();
  ASSERT_EQ(service.Started.size(), 1u);
  // The two options add up to 6 in a single item 108, and the files come last in list order.
  EXPECT_EQ(service.Started[0], Concat({Bytes({1}), Str(106, "/db/a.fdb"), Int32(108, 6), Bytes({107}), Int32(6, 8),
                                        Str(5, "a.fbk"), Int32(7, 100000), Str(5, "b.fbk")}));
  EXPECT_EQ(service.GetAction(), 1);
  EXPECT_TRUE(service.GetStartSPB().empty()) << "the block is cleared after the start";

  // Skipping data has no bit of its own: item 108 is 0 and the table pattern goes as item 8.
  // Verbose off and a blocking factor of 0 drop their items.
  service.SetOptions({boSkipData});
  service.SetSkipDataTables(u"T1|T2");
  service.SetVerbose(false);
  service.SetBlockingFactor(0);
  service.GetBackupFile()->Clear();
  service.GetBackupFile()->Add(u"c.fbk");
  service.ServiceStart();
  EXPECT_EQ(service.Started[1], Concat({Bytes({1}), Str(106, "/db/a.fdb"), Int32(108, 0), Str(8, "T1|T2"), Str(5, "c.fbk")}));

  // The size is converted while the block is being built, so a text that is no number stops the
  // start before the send.
  service.GetBackupFile()->SetText(u"d.fbk=lots");
  EXPECT_THROW(service.ServiceStart(), EConvertError);
  EXPECT_EQ(service.Started.size(), 2u) << "nothing is sent";
}

TEST(MorAdminStartBlock, NBackup) {
  TScripted<TMorBackupService> service;
  service.SetDatabase(u"/db/a.fdb");
  service.SetUseNBackup(true);
  service.SetNBackupLevel(1);
  service.SetNBackupOptions({nboNoTriggers});
  // Verbose is set, yet the expected blocks of this mode hold no item 107.
  service.SetVerbose(true);
  service.Connect();
  EXPECT_EQ(MessageOf([&] { service.ServiceStart(); }), String(u"Backup file is not specified"));
  EXPECT_TRUE(service.Started.empty());
  service.GetBackupFile()->SetText(u"l1.nbk\nignored.nbk");
  service.ServiceStart();
  // Tag 5 carries the level here but a file name in a plain backup, so a tag can be read only
  // together with the action byte. Just the first file line is used.
  EXPECT_EQ(service.Started.back(), Concat({Bytes({20}), Str(106, "/db/a.fdb"), Int32(108, 1), Int32(5, 1), Str(6, "l1.nbk")}));

  TScripted<TMorRestoreService> restore;
  restore.SetUseNBackup(true);
  restore.SetVerbose(true);
  restore.GetBackupFile()->SetText(u"l0.nbk\nl1.nbk\nl2.nbk");
  restore.GetDatabase()->Add(u"/db/r.fdb");
  restore.Connect();
  restore.ServiceStart();
  // A restore sends every file, in list order, and the database after them.
  EXPECT_EQ(restore.Started.back(), Concat({Bytes({21}), Int32(108, 0), Int32(5, 0), Str(6, "l0.nbk"), Str(6, "l1.nbk"),
                                            Str(6, "l2.nbk"), Str(106, "/db/r.fdb")}));
}

TEST(MorAdminStartBlock, Restore) {
  TScripted<TMorRestoreService> service;
  service.GetBackupFile()->Add(u"a.fbk=5");
  service.GetDatabase()->Add(u"/db/r1.fdb=2000");
  service.GetDatabase()->Add(u"/db/r2.fdb");
  service.Connect();
  service.ServiceStart();
  // With nothing set, the options are 8192 and the page size 4096. The "=5" behind the backup file
  // is not sent, but the 2000 behind a database follows its name as item 11.
  EXPECT_EQ(service.Started.back(), Concat({Bytes({2}), Int32(108, 8192), Int32(10, 4096), Str(5, "a.fbk"),
                                            Str(106, "/db/r1.fdb"), Int32(11, 2000), Str(106, "/db/r2.fdb")}));
  // Only three of these options form the mask, 8192 + 4096 + 4; the fix and skip options become
  // items 13 and 8. Item 8 is sent even though no table pattern is set.
  service.SetOptions({roCreateNewDB, roReplace, roFixFssData, roSkipData, roMetadataOnly});
  service.SetFixFssCharset(u"WIN1252");
  // A page size of 0 leaves item 10 out.
  service.SetPageSize(0);
  service.SetPageBuffers(300);
  service.SetVerbose(true);
  service.GetDatabase()->SetText(u"/db/r.fdb");
  service.ServiceStart();
  EXPECT_EQ(service.Started.back(), Concat({Bytes({2}), Int32(108, 8192 + 4096 + 4), Str(13, "WIN1252"), Str(8, ""),
                                            Bytes({107}), Int32(9, 300), Str(5, "a.fbk"), Str(106, "/db/r.fdb")}));
  EXPECT_EQ(service.GetAction(), 2);
}

TEST(MorAdminStartBlock, ValidationStatisticsLogAndTrace) {
  TScripted<TMorValidationService> validation;
  validation.SetDatabase(u"/db/v.fdb");
  validation.Connect();
  validation.ServiceStart();
  EXPECT_EQ(validation.Started.back(), Concat({Bytes({3}), Str(106, "/db/v.fdb")})) << "no options item at all";
  validation.SetOptions({voValidateDB, voValidateFull, voMendDB});
  validation.ServiceStart();
  // The three options are added into one mask, 133.
  EXPECT_EQ(validation.Started.back(), Concat({Bytes({3}), Str(106, "/db/v.fdb"), Int32(108, 1 + 128 + 4)}));
  // A sweep sends 2 alone, although the validation options set above are still in place.
  validation.SweepDatabase();
  EXPECT_EQ(validation.Started.back(), Concat({Bytes({3}), Str(106, "/db/v.fdb"), Int32(108, 2)}));

  TScripted<TMorStatisticalService> stats;
  stats.SetDatabase(u"/db/s.fdb");
  stats.Connect();
  stats.ServiceStart();
  // Unlike validation, statistics send their options item even when it is 0.
  EXPECT_EQ(stats.Started.back(), Concat({Bytes({11}), Str(106, "/db/s.fdb"), Int32(108, 0)}));
  stats.SetOptions({soHeaderPages, soDataPages, soIndexPages, soStatTables});
  stats.ServiceStart();
  // The table option adds its bit and also item 105, which is sent empty when no tables are named.
  EXPECT_EQ(stats.Started.back(), Concat({Bytes({11}), Str(106, "/db/s.fdb"), Int32(108, 4 + 1 + 8 + 64), Str(105, "")}));
  EXPECT_EQ(stats.GetAction(), 11);

  TScripted<TMorLogService> log;
  log.Connect();
  log.ServiceStart();
  EXPECT_EQ(log.Started.back(), Bytes({12}));

  TScripted<TMorTraceService> trace;
  trace.SetSessionName(u"   ");
  // The list's text ends each line with a line break, so the configuration arrives as "a\nb\n".
  trace.GetConfig()->SetText(u"a\nb");
  trace.Connect();
  trace.StartTrace();
  EXPECT_EQ(trace.Started.back(), Concat({Bytes({22}), Str(3, "a\nb\n")})) << "a blank name sends no name item";
  trace.SetSessionName(u" s1 ");
  trace.StartTrace();
  EXPECT_EQ(trace.Started.back(), Concat({Bytes({22}), Str(2, "s1"), Str(3, "a\nb\n")}));
  // The session number goes as a 4-byte item behind the action byte.
  trace.SuspendTrace(7);
  EXPECT_EQ(trace.Started.back(), Concat({Bytes({24}), Int32(1, 7)}));
  trace.ListTraceSessions();
  EXPECT_EQ(trace.Started.back(), Bytes({26}));
  EXPECT_EQ(trace.GetAction(), 26);
  trace.Disconnect();
  EXPECT_EQ(MessageOf([&] { trace.StopTrace(7); }), String(u"Cann't perform operation - service is not attached"));
}

// ---- Form files ----

TEST(MorAdminForms, SettingsTravelInFormFilesButNeverThePassword) {
  // The load further down creates the component from the class name in the form text, so the class
  // has to be registered first.
  RegisterClass(TMorRestoreService::ClassInfo());
  std::string form;
  {
    TFormRoot root(nullptr);
    root.SetName(u"Root");
    // The root is given as owner, so the test does not delete the component itself.
    auto* restore = new TMorRestoreService(&root);
    restore->SetName(u"Restore");
    restore->SetServer(u"srv");
    restore->SetUsername(u"SYSDBA");
    restore->SetPassword(u"secret-value");
    restore->SetOptions({roReplace, roCreateNewDB});
    restore->GetDatabase()->Add(u"/db/r.fdb");
    restore->GetBackupFile()->Add(u"/b/r.fbk");
    restore->SetPageSize(8192);
    form = SaveForm(&root);
  }
  EXPECT_EQ(form.find("secret-value"), std::string::npos) << form;
  EXPECT_NE(form.find("roReplace"), std::string::npos) << form;
  {
    // A new root in its own scope: whatever is found below can come only from the saved text.
    TFormRoot root(nullptr);
    root.SetName(u"Root");
    LoadForm(form, &root);
    auto* restore = dynamic_cast<TMorRestoreService*>(root.FindComponent(u"Restore"));
    ASSERT_NE(restore, nullptr);
    EXPECT_EQ(restore->GetServer(), String(u"srv"));
    EXPECT_EQ(restore->GetUsername(), String(u"SYSDBA"));
    EXPECT_TRUE(restore->GetPassword().IsEmpty());
    EXPECT_EQ(restore->GetOptions(), (TMorRestoreOptions{roReplace, roCreateNewDB}));
    EXPECT_EQ(restore->GetDatabase()->GetText(), String(u"/db/r.fdb\n"));
    EXPECT_EQ(restore->GetPageSize(), 8192);
    // Loading restores the settings but does not attach the service.
    EXPECT_FALSE(restore->GetActive());
  }
  UnRegisterClass(TMorRestoreService::ClassInfo());
}

}  // namespace
