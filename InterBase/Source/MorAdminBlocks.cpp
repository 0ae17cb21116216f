// The services attach block, the services manager names and the reply cursor.
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include "MorAdmin.h"
#include "MorConsts.h"
#include "PlFormat.h"
#include "PlStrUtils.h"

const std::array<const char16_t*, SPBConstantCount> SPBConstantNames = {
    u"user_name", u"sys_user_name",   u"sys_user_name_enc",     u"password",      u"password_enc",
    u"command_line", u"db_name",      u"verbose",               u"options",       u"connect_timeout",
    u"dummy_packet_interval",         u"sql_role_name",         u"instance_name", u"wirecompression"};
// InterBase's instance name item; the Firebird headers do not name it.
constexpr Integer kSpbInstanceName = 75;

const std::array<Integer, SPBConstantCount> SPBConstantValues = {
    isc_spb_user_name,       isc_spb_sys_user_name, isc_spb_sys_user_name_enc, isc_spb_password,
    isc_spb_password_enc,    isc_spb_command_line,  isc_spb_dbname,            isc_spb_verbose,
    isc_spb_options,         isc_spb_connect_timeout, isc_spb_dummy_packet_interval, isc_spb_sql_role_name,
    kSpbInstanceName,   isc_spb_config};

namespace {

// Indexes (from 0) of the table entries a Params line may carry.
constexpr std::size_t kUserName = 0, kPassword = 3, kRoleName = 11, kInstanceName = 12, kWireCompression = 13;

// Tag, a one-byte length and the UTF-8 bytes of the text; a text over 255 bytes is refused by
// the name of its item, never by its value (a password stays out of the message).
void AddCountedItem(TParamBlockWriter& block, Integer tag, const String& value, const String& name) {
  block.Counted(static_cast<Byte>(tag), value.ToUtf8(), name);
}

void AddParamsLine(TParamBlockWriter& block, const String& line, Integer clientVersionNumber) {
  const Integer eq = Pos(u"=", line);
  String name = LowerCase(Trim(eq > 0 ? Copy(line, 1, eq - 1) : line));
  if (name.IsEmpty()) return;
  if (name.starts_with(u"isc_spb_")) name = Copy(name, 9, name.Length());
  const String value = eq > 0 ? Copy(line, eq + 1, line.Length()) : String();
  for (std::size_t i = 0; i < SPBConstantNames.size(); ++i) {
    if (name != SPBConstantNames[i]) continue;
    const String itemName = u"isc_spb_" + name;
    switch (i) {
      case kUserName:
      case kPassword:
      case kRoleName:
      case kInstanceName: AddCountedItem(block, SPBConstantValues[i], value, itemName); return;
      case kWireCompression:
        if (clientVersionNumber >= 30000 && clientVersionNumber <= 59999)
          AddCountedItem(block, SPBConstantValues[i], u"WireCompression=" + value, itemName);
        return;
      default: RaiseMorError(Format(SSPBConstantNotSupported, {String(SPBConstantNames[i])}));
    }
  }
  RaiseMorError(Format(SSPBConstantUnknown, {name}));
}

// "host/port" or "host@port": the server names its own port.
bool CarriesPort(const String& server) {
  String port;
  return GetPortFromHost(server, port);
}

bool EndsWith(const String& s, Char c) { return !s.empty() && s.back() == c; }

}  // namespace

TBytes BuildServiceAttachBlock(const TServiceLoginSettings& settings, const TStrings* params,
                               Integer clientVersionNumber) {
  TParamBlockWriter block(isc_spb_version);
  block.Tag(isc_spb_current_version);
  if (!settings.Username.IsEmpty()) AddCountedItem(block, isc_spb_user_name, settings.Username, u"isc_spb_user_name");
  if (!settings.Password.IsEmpty()) AddCountedItem(block, isc_spb_password, settings.Password, u"isc_spb_password");
  if (!settings.Role.IsEmpty()) AddCountedItem(block, isc_spb_sql_role_name, settings.Role, u"isc_spb_sql_role_name");
  if (settings.TrustedAuthentication) block.ByteValue(isc_spb_trusted_auth, 1, u"isc_spb_trusted_auth");
  if (params != nullptr)
    for (Integer i = 0; i < params->GetCount(); ++i) AddParamsLine(block, params->GetStrings(i), clientVersionNumber);
  // The texts are UTF-8; a Firebird 3 or later client takes them as the system's code page
  // (and refuses what is not ASCII there) unless told.
  if (clientVersionNumber >= 30000 && clientVersionNumber <= 59999)
    block.Counted(isc_spb_utf8_filename, std::string_view(), u"isc_spb_utf8_filename");
  const std::size_t size = block.Bytes().size();
  if (size > std::numeric_limits<Word>::max())
    RaiseMorError(Format(SParamBlockTooLong, {String(u"services attach block"), static_cast<Int64>(size),
                                           static_cast<Int64>(std::numeric_limits<Word>::max())}));
  return std::move(block.Bytes());
}

String GetServiceManagerName(const String& server, const String& port, TMorProtocol protocol, TIPVersion ipVersion,
                             bool localXnet) {
  static const String kManager = u"service_mgr";
  if (ipVersion != ivIPBoth && protocol != Local)
    return GetFullDatabaseName(server, port, _TCP, kManager, false, ipVersion, String());
  switch (protocol) {
    case TCP:
      if (server.IsEmpty()) return kManager;
      if (CarriesPort(server)) return server + u":" + kManager;
      return server + (EndsWith(server, u'/') ? u"" : u"/") + (port.IsEmpty() ? String(u"3050") : port) + u":" +
             kManager;
    case NetBEUI:
      if (CarriesPort(server)) return u"\\\\" + server + u"\\" + kManager;
      return u"\\\\" + server + (EndsWith(server, u'@') ? u"" : u"@") + (port.IsEmpty() ? String(u"gds_db") : port) +
             u"\\" + kManager;
    case SPX: return server + u"@" + kManager;
    case Local: return localXnet ? u"xnet://" + kManager : kManager;
  }
  return kManager;
}

Integer ClientVersionNumber(const TGDS& gds) {
  const Int64 raw = gds.GetClientVersion().Version.Raw();
  return static_cast<Integer>((raw * 10000 + Currency::Scale / 2) / Currency::Scale);
}

// ---- Reply cursor ----

void RaiseUnexpectedOutput() { RaiseMorError(SOutputParsingError); }

void TServiceReplyReader::Need(std::size_t count) const {
  if (FOffset > FSize || count > FSize - FOffset) RaiseUnexpectedOutput();
}

Byte TServiceReplyReader::PeekByte() const {
  Need(1);
  return FData[FOffset];
}

Byte TServiceReplyReader::ReadByte() {
  const Byte value = PeekByte();
  ++FOffset;
  return value;
}

Word TServiceReplyReader::ReadWord() {
  Need(2);
  const Word value = static_cast<Word>(FData[FOffset] | (FData[FOffset + 1] << 8));
  FOffset += 2;
  return value;
}

Integer TServiceReplyReader::ReadInteger() {
  Need(4);
  Cardinal value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | FData[FOffset + i];
  FOffset += 4;
  return static_cast<Integer>(value);
}

Int64 TServiceReplyReader::ReadInt64() {
  Need(8);
  UInt64 value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | FData[FOffset + i];
  FOffset += 8;
  return static_cast<Int64>(value);
}

String TServiceReplyReader::ReadText(std::size_t count) {
  Need(count);
  String text(std::string_view(reinterpret_cast<const char*>(FData + FOffset), count));
  FOffset += count;
  return text;
}

String TServiceReplyReader::ReadString() { return ReadText(ReadWord()); }

void TServiceReplyReader::Expect(Byte value) {
  if (ReadByte() != value) RaiseUnexpectedOutput();
}
