// Attach strings from a connection's parts, the splitting of database strings, and the SSL
// settings that may and may not travel in an attach string.

#include <gtest/gtest.h>

#include "ExceptionMessage.h"
#include "MorClasses.h"

namespace {

// Checks how attach strings are built from server, port, protocol, file and SSL suffix, and how
// such strings are taken apart again. Building goes through GetFullDatabaseName, whose SSL
// argument has the form that SSLParamsToString and the SSL options object produce. Taking apart
// needs two steps: GetDBNamePos finds where the file starts, and ParseDatabaseName uses that
// position to split the rest. Most tests walk a table of cases, and the build test also depends on
// a process-wide flag that forces the default port into the string.
const String F = u"C:\\db\\a.fdb";
// The double question mark closes the list, so whatever follows it is no longer an SSL parameter.
const String kSSL = u"?ssl=true?serverPublicFile=a.pem??";

// Sets ForceUsingDefaultPort for a scope.
class ForcedDefaultPort {
public:
  // The exchange stores the new value and returns the old one in a single atomic step.
  explicit ForcedDefaultPort(bool value) : FSaved(ForceUsingDefaultPort.exchange(value)) {}
  // Restoring in the destructor keeps the flag from leaking into later cases and tests, even when
  // the scope is left by an exception.
  ~ForcedDefaultPort() { ForceUsingDefaultPort.store(FSaved); }
  ForcedDefaultPort(const ForcedDefaultPort&) = delete;
  ForcedDefaultPort& operator=(const ForcedDefaultPort&) = delete;

private:
  bool FSaved;
};

// The first seven fields are the arguments of GetFullDatabaseName in its order except that the
// flag for the default port, which is process-wide, stands apart before the expected string.
struct NameCase {
  const char* server;
  const char* port;
  _TMorProtocol protocol;
  String database;
  bool firebird3;
  TIPVersion ipVersion;
  String ssl;
  bool forceDefaultPort;
  String expected;
};

TEST(FullDatabaseNameTest, FormsOfEveryProtocolAndIpVersion) {
  // A port of "3050", "gds_db", "0" or nothing counts as the default and is left out. Forcing
  // writes it, so "3050" gives srv/3050, but an empty port leaves nothing to write even then.
  // Without a server the plain form is the file alone, while the inet4 and inet6 forms keep their
  // prefix.
  const NameCase cases[] = {
      {"srv", "3050", _TCP, F, true, ivIPBoth, u"", false, u"srv:" + F},
      {"srv", "3051", _TCP, F, true, ivIPBoth, u"", false, u"srv/3051:" + F},
      {"srv", "3050", _TCP, F, true, ivIPBoth, u"", true, u"srv/3050:" + F},
      {"srv", "gds_db", _TCP, F, true, ivIPBoth, u"", false, u"srv:" + F},
      {"srv", "0", _TCP, F, true, ivIPBoth, u"", false, u"srv:" + F},
      {"srv", "", _TCP, F, true, ivIPBoth, u"", false, u"srv:" + F},
      {"srv", "", _TCP, F, true, ivIPBoth, u"", true, u"srv:" + F},
      {"srv/", "3051", _TCP, F, true, ivIPBoth, u"", false, u"srv/3051:" + F},
      // The port inside the server text wins.
      {"srv/3051", "3050", _TCP, F, true, ivIPBoth, u"", false, u"srv/3051:" + F},
      {"srv/3051", "3052", _TCP, F, true, ivIPBoth, u"", true, u"srv/3051:" + F},
      {"srv", "3051", _TCP, F, true, ivIPv4, u"", false, u"inet4://srv:3051/" + F},
      {"srv/3052", "3051", _TCP, F, true, ivIPv4, u"", false, u"inet4://srv:3052/" + F},
      {"srv", "", _TCP, F, true, ivIPv6, u"", false, u"inet6://srv/" + F},
      {"", "3051", _TCP, F, true, ivIPv6, u"", false, u"inet6://:3051/" + F},
      {"", "", _TCP, F, true, ivIPv4, u"", false, u"inet4://" + F},
      {"srv", "gds_db", _NetBEUI, F, true, ivIPBoth, u"", false, u"\\\\srv\\" + F},
      {"srv", "3051", _NetBEUI, F, true, ivIPBoth, u"", false, u"\\\\srv@3051\\" + F},
      {"srv@", "3051", _NetBEUI, F, true, ivIPBoth, u"", false, u"\\\\srv@3051\\" + F},
      {"srv", "3050", _NetBEUI, F, true, ivIPBoth, u"", true, u"\\\\srv@3050\\" + F},
      {"srv@3052", "3051", _NetBEUI, F, true, ivIPBoth, u"", false, u"\\\\srv@3052\\" + F},
      {"srv", "3051", _SPX, F, true, ivIPBoth, u"", false, u"srv@" + F},
      // XNET exists only on Windows: elsewhere the client's providers take the file alone.
      {"srv", "", _Local, F, true, ivIPBoth, u"", false, LocalProtocolHasXnet ? u"xnet://" + F : F},
      {"srv", "", _Local, F, false, ivIPBoth, u"", false, F},
      {"srv", "", _Local, F, true, ivIPv4, u"", false, LocalProtocolHasXnet ? u"xnet://" + F : F},
      {"", "", _Local, F, true, ivIPBoth, u"", false, F},
      {"", "3051", _TCP, F, true, ivIPBoth, u"", false, F},
      // A string with "://" is taken as it is.
      {"srv", "3051", _TCP, u"inet://other/db", true, ivIPBoth, u"", false, u"inet://other/db"},
      {"srv", "3051", _NetBEUI, u"xnet://db", false, ivIPv4, u"", true, u"xnet://db"},
      // SSL travels in the TCP forms with a port, written even when it is the default one.
      {"srv", "3065", _TCP, F, true, ivIPBoth, kSSL, false, u"srv/3065" + kSSL + u":" + F},
      {"srv/3065", "3050", _TCP, F, true, ivIPBoth, kSSL, false, u"srv/3065" + kSSL + u":" + F},
      {"srv", "3050", _TCP, F, true, ivIPBoth, kSSL, false, u"srv/3050" + kSSL + u":" + F},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.expected);
    // Lives for one pass of the loop, so each case starts from the flag's original value.
    ForcedDefaultPort forced(c.forceDefaultPort);
    EXPECT_EQ(GetFullDatabaseName(c.server, c.port, c.protocol, c.database, c.firebird3, c.ipVersion, c.ssl), c.expected);
  }
}

TEST(FullDatabaseNameTest, SSLThatTheFormCannotCarryIsRefusedNotDropped) {
  struct Case {
    const char* server;
    const char* port;
    _TMorProtocol protocol;
    String database;
    TIPVersion ipVersion;
  };
  // Each case lacks a place for the suffix: the URL forms, a TCP name without a port or without a
  // server, the other protocols, and a database string that is already a URL. Dropping the suffix
  // silently would open an unencrypted connection, so an error is expected.
  const Case cases[] = {
      {"srv", "3051", _TCP, F, ivIPv4},       {"srv", "3051", _TCP, F, ivIPv6},
      {"srv", "", _TCP, F, ivIPBoth},         {"srv", "3051", _NetBEUI, F, ivIPBoth},
      {"srv", "3051", _SPX, F, ivIPBoth},     {"srv", "", _Local, F, ivIPBoth},
      {"", "3051", _TCP, F, ivIPBoth},        {"srv", "3051", _TCP, u"inet://srv/db", ivIPBoth},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.server << " " << c.port << " " << int(c.protocol) << " " << int(c.ipVersion));
    const String message =
        MessageOf([&] { GetFullDatabaseName(c.server, c.port, c.protocol, c.database, true, c.ipVersion, kSSL); });
    // Position 0 means the message begins with these words; the rest of it is left open.
    EXPECT_EQ(message.find(String("SSL is enabled")), 0u) << message;
  }
}

TEST(SSLParamsTest, SuffixOfTheSetValuesWithoutThePassPhrase) {
  // While SSL is disabled the suffix is empty, whatever values are set.
  EXPECT_EQ(SSLParamsToString(false, {u"a.pem", u"", u"", u"", u""}), String());
  EXPECT_EQ(SSLParamsToString(true, {u"", u"", u"", u"", u""}), String("?ssl=true??"));
  EXPECT_EQ(SSLParamsToString(true, {u"a.pem", u"", u"", u"", u"secret"}), String("?ssl=true?serverPublicFile=a.pem??"));
  EXPECT_EQ(SSLParamsToString(true, {u"", u"/keys", u"c.pem", u"p.txt", u"secret"}),
            String("?ssl=true?serverPublicPath=/keys?clientCertFile=c.pem?clientPassPhraseFile=p.txt??"));
}

TEST(SSLParamsTest, AValueThatWouldEndTheListEarlyIsRefused) {
  const String message = MessageOf([] { SSLParamsToString(true, {u"a.pem??:/other/db", u"", u"", u"", u""}); });
  EXPECT_EQ(message, String("The SSL parameter serverPublicFile must not contain \"?\""));
  // The pass phrase is never written, so it may hold anything.
  EXPECT_EQ(SSLParamsToString(true, {u"", u"", u"", u"", u"what?"}), String("?ssl=true??"));
}

TEST(SSLOptionsTest, StringEqualityAndAssignment) {
  TGDSSSLOptions options;
  options.SetServerPublicFile(u"a.pem");
  options.SetClientPassPhrase(u"secret");
  // Values can be set before SSL is enabled; they show up in the string once it is.
  EXPECT_EQ(options.GetSSLString(), String());
  options.SetEnabled(true);
  EXPECT_EQ(options.GetSSLString(), String("?ssl=true?serverPublicFile=a.pem??"));

  TGDSSSLOptions copy;
  EXPECT_FALSE(copy.Equals(&options));
  copy.Assign(&options);
  EXPECT_TRUE(copy.Equals(&options));
  EXPECT_EQ(copy.GetClientPassPhrase(), String("secret"));
  // The pass phrase is absent from the SSL string, so equality has to compare it separately, and
  // with case: "Secret" differs from "secret".
  copy.SetClientPassPhrase(u"Secret");
  EXPECT_FALSE(copy.Equals(&options));
  EXPECT_FALSE(options.Equals(nullptr));

  // A plain TPersistent does not know how to take SSL options, so the assignment raises instead of
  // doing nothing.
  TPersistent other;
  EXPECT_THROW(other.Assign(&options), EConvertError);
}

TEST(DatabaseNamePosTest, WhereTheFilePartStarts) {
  struct Case {
    String name;
    Integer pos;
  };
  // Positions count from one: in "srv:a" the colon is fourth and the file starts at 5. A single
  // letter before the colon is a drive, not a server, hence -1 for "C:\db\a.fdb". The colons
  // inside square brackets belong to the address, and a string with nothing after the colon has no
  // file part.
  const Case cases[] = {
      {u"C:\\db\\a.fdb", -1}, {u"srv:C:\\db", 5},    {u"[::1]:/db", 7}, {u"\\\\srv\\share\\a", 7},
      {u"srv@/db", 5},        {u"/db/a.fdb", -1},    {u"srv:", -1},     {u"srv:a", 5},
      {u"srv:ab", 5},         {u"srv/3051:/db", 10}, {u"", -1},         {u"[fe80::1]:/db", 11},
  };
  for (const Case& c : cases) EXPECT_EQ(GetDBNamePos(c.name), c.pos) << c.name;
}

TEST(ParseDatabaseNameTest, ServerPortProtocolAndFile) {
  struct Case {
    String name;
    bool parsePort;
    const char* server;
    const char* port;
    _TMorProtocol protocol;
    String file;
  };
  // The character before the file position decides the protocol: a colon means TCP, an at sign
  // SPX, a backslash NetBEUI. A missing port becomes "3050", an empty text or "gds_db"
  // respectively. With port parsing off the port stays inside the server text; TCP then leaves the
  // port argument alone, while NetBEUI still sets "gds_db".
  const Case cases[] = {
      {u"srv/3051:/db/a.fdb", true, "srv", "3051", _TCP, u"/db/a.fdb"},
      {u"srv/3051:/db/a.fdb", false, "srv/3051", "unchanged", _TCP, u"/db/a.fdb"},
      {u"srv:/db/a.fdb", true, "srv", "3050", _TCP, u"/db/a.fdb"},
      {u"srv/:/db/a.fdb", true, "srv/", "3050", _TCP, u"/db/a.fdb"},
      {u"srv@/db/a.fdb", true, "srv", "", _SPX, u"/db/a.fdb"},
      {u"\\\\srv\\share\\a", true, "srv", "gds_db", _NetBEUI, u"share\\a"},
      {u"\\\\srv@3051\\share\\a", true, "srv", "3051", _NetBEUI, u"share\\a"},
      {u"\\\\srv@3051\\share\\a", false, "srv@3051", "gds_db", _NetBEUI, u"share\\a"},
      {u"C:\\db\\a.fdb", true, "", "3050", _TCP, u"C:\\db\\a.fdb"},
      {u"[::1]:/db", true, "[::1]", "3050", _TCP, u"/db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // These starting values make an untouched argument visible, since no case expects the _Local
    // protocol.
    String server = u"unchanged";
    String port = u"unchanged";
    _TMorProtocol protocol = _Local;
    String file;
    ParseDatabaseName(c.name, server, port, protocol, file, c.parsePort, GetDBNamePos(c.name));
    EXPECT_EQ(server, String(c.server));
    EXPECT_EQ(port, String(c.port));
    EXPECT_EQ(protocol, c.protocol);
    EXPECT_EQ(file, c.file);
  }
}

TEST(ParseDatabaseNameTest, APositionAfterAnotherCharacterKeepsTheParts) {
  String server = u"s";
  String port = u"p";
  _TMorProtocol protocol = _SPX;
  String file;
  // Position 3 is the "c", and the "b" before it is no separator. The file is still cut there, but
  // server, port and protocol keep what the caller passed.
  ParseDatabaseName(u"abc/def", server, port, protocol, file, true, 3);
  EXPECT_EQ(server, String("s"));
  EXPECT_EQ(port, String("p"));
  EXPECT_EQ(protocol, _SPX);
  EXPECT_EQ(file, String("c/def"));
}

TEST(PortFromHostTest, SlashFirstThenAt) {
  struct Case {
    const char* host;
    bool found;
    const char* port;
  };
  // The text after the slash is taken whole, so "a/1@2" gives "1@2". A separator with nothing
  // behind it counts as no port and leaves the argument unchanged.
  const Case cases[] = {{"srv/3051", true, "3051"}, {"srv@3052", true, "3052"}, {"srv/", false, "unchanged"},
                        {"srv", false, "unchanged"}, {"a/1@2", true, "1@2"},    {"", false, "unchanged"}};
  for (const Case& c : cases) {
    String port = u"unchanged";
    EXPECT_EQ(GetPortFromHost(c.host, port), c.found) << c.host;
    EXPECT_EQ(port, String(c.port)) << c.host;
  }
  String port;
  EXPECT_EQ(GetPortPosFromHost(u"srv/3051", u'/', port), 4);
  EXPECT_TRUE(GetIsURLConnectionString(u"inet4://srv/db"));
  EXPECT_FALSE(GetIsURLConnectionString(u"srv:/db"));
}

}  // namespace
