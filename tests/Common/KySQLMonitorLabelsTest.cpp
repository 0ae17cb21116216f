// The SQL monitor's object ids, names and labels, its parameter lines, and the masking of
// passwords in the texts it reports.
#include <gtest/gtest.h>

#include <cstdint>

#include "KyAccessFixture.h"
#include "KySQLMonitor.h"
#include "NxFunctions.h"
#include "PlNumText.h"

namespace {

class TLabelMonitor : public TCustomKySQLMonitor {
  PL_CLASS(TLabelMonitor, TCustomKySQLMonitor)
public:
  explicit TLabelMonitor(TComponent* owner) : TCustomKySQLMonitor(owner) {}
  void SetMonitor() override {}
  void SetHandled(bool on) {
    if (on)
      FOptions.Include(moHandled);
    else
      FOptions.Exclude(moHandled);
  }
};

const TKySQLMonitorMeta* Core() { return TKySQLMonitorMeta::Of<TCustomKySQLMonitor>(); }

TKyParam* AddParam(TKyParams& params, const String& name, TParamType direction = ptInput) {
  auto* param = static_cast<TKyParam*>(params.Add());
  param->SetName(name);
  param->SetParamType(direction);
  return param;
}

String Line(TKyParam* param) {
  TMsgSQLParam record;
  return TCustomKySQLMonitor::GetParam(Core(), param, record);
}

}  // namespace

TEST(KySQLMonitorLabels, ParameterLinesFollowTheValueRules) {
  TKyParams params;
  TKyParam* id = AddParam(params, u"ID");
  id->SetAsInteger(5);
  TKyParam* text = AddParam(params, u"S");
  text->SetAsString(u"abc");
  TKyParam* null = AddParam(params, u"N", ptOutput);
  null->SetDataType(ftInteger);
  TKyParam* bytes = AddParam(params, u"B", ptInputOutput);
  bytes->SetAsBytes(TBytes{1, 2, 3, 4});
  TKyParam* memo = AddParam(params, u"M", ptResult);
  memo->SetAsMemo(u"hello");
  TKyParam* batch = AddParam(params, u"A", ptUnknown);
  batch->SetDataType(ftWideString);
  batch->SetValueCount(3);
  TKyParam* none = AddParam(params, u"E", ptUnknown);
  none->SetDataType(ftUnknown);

  EXPECT_EQ(Line(id), u":ID(Integer,IN)=5");
  EXPECT_EQ(Line(text), u":S(WideString[3],IN)='abc'");
  EXPECT_EQ(Line(null), u":N(Integer,OUT)=<NULL>");
  EXPECT_EQ(Line(bytes), u":B(Bytes,IN/OUT)=<BLOB:4>");
  EXPECT_EQ(Line(memo), u":M(Memo,RESULT)=<BLOB:5>");
  // Several values: the array text before any type rule, and no length after the type.
  batch->GetParamValue(0)->SetAsString(u"x");
  EXPECT_EQ(Line(batch), u":A(WideString)=<ARRAY[3]>");

  TMsgSQLParams records;
  const String block = TCustomKySQLMonitor::GetParams(Core(), &params, records);
  ASSERT_EQ(records.size(), 7u);
  EXPECT_EQ(records[1].Name, u"S");
  EXPECT_EQ(records[1].DataType, u"WideString[3]");
  EXPECT_EQ(records[1].ParamType, u"IN");
  EXPECT_EQ(records[1].Value, u"'abc'");
  EXPECT_EQ(block.substr(0, 21), u":ID(Integer,IN)=5 \r\n:");
  EXPECT_EQ(block.substr(block.size() - 3), u" \r\n");
  EXPECT_TRUE(TCustomKySQLMonitor::GetParams(Core(), nullptr, records).IsEmpty());
  EXPECT_TRUE(records.empty());
}

TEST(KySQLMonitorLabels, ObjectIdsNamesAndLabels) {
  TFixtureConnection connection;
  TObject plain;
  const auto address = reinterpret_cast<std::uintptr_t>(&plain);
  EXPECT_EQ(GetObjectID(&plain), static_cast<Integer>(static_cast<Cardinal>(address)));
  EXPECT_EQ(GetObjectName(&plain), u"TObject ($" + IntToHex(static_cast<Cardinal>(address), 8) + u")");
  connection.SetName(u"Conn");
  const String key = IntToHex(static_cast<UInt64>(reinterpret_cast<std::uintptr_t>(&connection)), 16) + u"Conn";
  EXPECT_EQ(GetObjectID(&connection), static_cast<Integer>(BobJenkinsHash(key.data(), 2 * Integer(key.size()), 0)));
  EXPECT_EQ(GetObjectName(&connection), u"Conn");

  TLabelMonitor monitor(nullptr);
  TCustomKySQL sql(nullptr);
  sql.SetName(u"Cmd");
  sql.SetConnection(&connection);
  EXPECT_TRUE(monitor.GetObjectHandle(&sql).IsEmpty());
  monitor.SetHandled(true);
  const auto hex = [](TObject* o) { return IntToHex(static_cast<Cardinal>(GetObjectID(o)), 8); };
  EXPECT_EQ(monitor.GetObjectHandle(&sql), u" [Cmd$" + hex(&sql) + u"; Conn$" + hex(&connection) + u"] ");
  EXPECT_EQ(monitor.GetObjectHandle(&connection), u" [Conn$" + hex(&connection) + u"] ");
  EXPECT_EQ(monitor.GetObjectHandle(&plain), u" [$" + hex(&plain) + u"] ");
  sql.SetConnection(nullptr);
}

TEST(KySQLMonitorLabels, PasswordsAreMaskedInStatementsAndParameters) {
  struct Case {
    const char16_t* sql;
    const char16_t* masked;
  } cases[] = {
      {u"CONNECT 'db.fdb' USER 'SYSDBA' PASSWORD 'secret'", u"CONNECT 'db.fdb' USER 'SYSDBA' PASSWORD '*****'"},
      {u"create user bob password 'it''s' firstname 'Bob'", u"create user bob password '*****' firstname 'Bob'"},
      {u"ALTER USER bob SET PASSWORD\r\n  \"dq\" ACTIVE", u"ALTER USER bob SET PASSWORD\r\n  \"*****\" ACTIVE"},
      {u"SELECT 'PASSWORD ''x''' FROM T -- PASSWORD 'y'", u"SELECT 'PASSWORD ''x''' FROM T -- PASSWORD 'y'"},
      {u"SELECT PASSWORDS, MY_PASSWORD FROM T /* PASSWORD 'z' */", u"SELECT PASSWORDS, MY_PASSWORD FROM T /* PASSWORD 'z' */"},
      {u"ALTER USER x PASSWORD 'unterminated", u"ALTER USER x PASSWORD '*****'"},
      {u"ALTER USER x PASSWORD", u"ALTER USER x PASSWORD"},
      {u"ALTER USER x PASSWORD /* new */ 'pw'", u"ALTER USER x PASSWORD /* new */ '*****'"},
      {u"ALTER USER x PASSWORD -- new\n  'pw'", u"ALTER USER x PASSWORD -- new\n  '*****'"},
      {u"ALTER USER x PASSWORD /* unterminated 'pw'", u"ALTER USER x PASSWORD /* unterminated 'pw'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.sql).ToUtf8());
    EXPECT_EQ(MaskSQLPasswords(c.sql), String(c.masked));
  }
  std::vector<String> bound;
  EXPECT_EQ(MaskSQLPasswords(u"ALTER USER x PASSWORD :NewSecret", &bound), u"ALTER USER x PASSWORD :NewSecret");
  EXPECT_EQ(bound, std::vector<String>{u"NewSecret"});
  std::vector<String> boundAfterComment;
  MaskSQLPasswords(u"ALTER USER x PASSWORD /* bound */ :Other", &boundAfterComment);
  EXPECT_EQ(boundAfterComment, std::vector<String>{u"Other"});

  TKyParams params;
  AddParam(params, u"NewSecret")->SetAsString(u"bound");
  AddParam(params, u"USER_PASSWORD")->SetAsString(u"named");
  AddParam(params, u"Pwd")->SetAsString(u"short");
  AddParam(params, u"Name")->SetAsString(u"visible");
  TKyParam* nullPassword = AddParam(params, u"PASSWORD");
  nullPassword->SetDataType(ftString);
  TMsgSQLParams records;
  const String block = TCustomKySQLMonitor::GetParams(Core(), &params, records, &bound);
  for (const char16_t* secret : {u"bound", u"named", u"short"}) EXPECT_EQ(block.find(secret), String::npos) << block;
  EXPECT_NE(block.find(u"'visible'"), String::npos);
  EXPECT_EQ(records[0].Value, SMonitorHiddenPassword);
  EXPECT_EQ(records[1].Value, SMonitorHiddenPassword);
  EXPECT_EQ(records[4].Value, u"<NULL>");
}
