// Proxy negotiation (HTTP CONNECT, SOCKS4, SOCKS5 with user name and password) and the SOCKS
// server side of an accepted connection.
//
// Every exchange reads exactly the bytes of the message it expects and never more, so that the
// first bytes of the tunnelled protocol stay in the socket (a TLS handshake takes over the socket
// itself after the negotiation).
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstring>

#include "KyConsts.h"
#include "NxBase64.h"
#include "NxCLRClasses.h"
#include "NxVioTcp.h"
#include "PlFormat.h"
#include "PlNumText.h"
#include "PlStrUtils.h"

namespace {
// The proxy's response header: longer ones are refused rather than buffered.
constexpr Integer kMaxHttpResponse = 1020;
constexpr Integer kHttpFirstRead = 16;
// SOCKS4 user ids and SOCKS5 names are read into a 1024-byte request at most.
constexpr Integer kMaxSocksRequest = 1024;
// SOCKS5 sends names, user names and passwords with a one-byte length.
constexpr std::size_t kMaxSocks5Value = 255;

constexpr Byte kSocks4Granted = 0x5A;
constexpr Byte kSocks4Refused = 0x5B;
constexpr Byte kSocksNoAuth = 0x00;
constexpr Byte kSocksUserPass = 0x02;
constexpr Byte kSocksNoMethod = 0xFF;
constexpr Byte kSocks5NotAllowed = 0x02;

bool HasLineBreak(const String& s) { return s.find_first_of(u"\r\n") != String::npos; }

void CheckNoLineBreak(const String& value, const char16_t* what) {
  if (HasLineBreak(value)) throw SocketException(Format(SProxyLineBreak, {String(what)}));
}

// Host and port in a request target or Host header: an IPv6 literal goes in brackets.
String Authority(const String& host, Integer port) {
  const bool ipv6 = host.find(u':') != String::npos && (host.empty() || host[0] != u'[');
  return (ipv6 ? u"[" + host + u"]" : host) + u":" + IntToStr(port);
}

bool ParseIPv4(const String& host, in_addr& address) {
  return inet_pton(AF_INET, host.ToUtf8().c_str(), &address) == 1;
}

void Append(TBytes& buffer, std::initializer_list<Byte> bytes) { buffer.insert(buffer.end(), bytes); }

void AppendValue(TBytes& buffer, const TBytes& value, const char16_t* what) {
  if (value.size() > kMaxSocks5Value) throw SocketException(Format(SProxyValueTooLong, {String(what)}));
  buffer.push_back(static_cast<Byte>(value.size()));
  buffer.insert(buffer.end(), value.begin(), value.end());
}

void AppendPort(TBytes& buffer, Integer port) {
  Append(buffer, {static_cast<Byte>((port >> 8) & 0xFF), static_cast<Byte>(port & 0xFF)});
}

String DottedIPv4(const Byte* bytes) {
  return IntToStr(bytes[0]) + u"." + IntToStr(bytes[1]) + u"." + IntToStr(bytes[2]) + u"." + IntToStr(bytes[3]);
}

String GroupedIPv6(const Byte* bytes) {
  String text;
  for (int group = 0; group < 8; ++group) {
    if (group > 0) text += u":";
    text += Format(u"%.4X", {(bytes[2 * group] << 8) | bytes[2 * group + 1]});
  }
  return text;
}

// The length of a SOCKS5 request or reply from its address type and first address byte.
Integer Socks5Length(Byte addressType, Byte firstAddressByte) {
  switch (addressType) {
    case 1: return 10;
    case 3: return 7 + firstAddressByte;
    case 4: return 22;
    default: return 0;
  }
}
}  // namespace

// ---- The negotiation's reads and writes ----

void TNxVioTcp::WriteExactly(const TBytes& bytes) {
  const Integer count = static_cast<Integer>(bytes.size());
  if (WriteNoWait(bytes.data(), 0, count) < count) RaiseLastError();
}

void TNxVioTcp::ReadExactly(Byte* buffer, Integer count) {
  for (Integer done = 0; done < count;) {
    const Integer n = ReadNoWait(buffer, done, count - done);
    if (n < 1) RaiseLastError();
    done += n;
  }
}

// ---- HTTP CONNECT ----

void TNxVioTcp::HttpNegotiate() {
  // Nothing a caller supplies may end a line of the request.
  CheckNoLineBreak(FHostName, u"host");
  CheckNoLineBreak(FProviderName, u"user agent");
  CheckNoLineBreak(FProxyOptions->Username, u"user name");
  CheckNoLineBreak(FProxyOptions->Password, u"password");
  const String target = Authority(FHostName, FPort);
  const String userAgent = Trim(FProviderName).empty() ? String() : u"\r\nUser-Agent: " + FProviderName;
  String request;
  if (!FProxyOptions->Username.empty()) {
    const TBytes credentials =
        TBase64::Encode(Encoding::UTF8()->GetBytes(FProxyOptions->Username + u":" + FProxyOptions->Password));
    // HTTP/1.1 requires the Host header.
    request = Format(u"CONNECT %s HTTP/1.1\r\nHost: %s%s\r\nProxy-Authorization: Basic %s\r\n\r\n",
                     {target, target, userAgent, Encoding::Default()->GetString(credentials)});
  } else {
    request = Format(u"CONNECT %s HTTP/1.0%s\r\n\r\n", {target, userAgent});
  }
  WriteExactly(Encoding::Default()->GetBytes(request));
  ProcessWebResponse(ReadLine());
}

String TNxVioTcp::ReadLine() {
  TBytes buffer(1024);
  Integer held = ReadNoWait(buffer.data(), 0, kHttpFirstRead);
  if (held < 1) RaiseLastError();
  // States: 1 after CR, 2 after CR LF, 3 after CR LF CR, 4 at the blank line.
  int state = 0;
  Integer scanned = 0;
  auto scan = [&] {
    for (; scanned < held && state != 4; ++scanned) {
      const Byte b = buffer[scanned];
      if (b == '\r') {
        state = state == 2 ? 3 : 1;
      } else if (b == '\n') {
        state = state == 1 ? 2 : state == 3 ? 4 : 0;
      } else {
        state = 0;
      }
    }
  };
  scan();
  while (state != 4) {
    if (held >= kMaxHttpResponse) throw SocketException(SHttpResponseTooLarge);
    // At most the bytes still missing from the terminator, so nothing after it is read.
    const Integer n = ReadNoWait(buffer.data(), held, 4 - state);
    if (n < 1) RaiseLastError();
    held += n;
    scan();
  }
  return Encoding::Default()->GetString(buffer, 0, scanned - 4);
}

void TNxVioTcp::ProcessWebResponse(const String& response) {
  const String version = response.substr(0, 9);
  if (version != u"HTTP/1.1 " && version != u"HTTP/1.0 ") throw SocketException(SUnknownHttpVersion + version);
  if (response.substr(9, 3) != u"200") throw SocketException(SHttpError + response.substr(9));
}

// ---- SOCKS4 ----

void TNxVioTcp::Socks4Negotiate() {
  in_addr address{};
  if (!ParseIPv4(FHostName, address)) {
    // SOCKS4 carries an address only: the name is resolved here, whatever ResolveDNS says.
    String errorText;
    Integer code = 0;
    const TAddrInfoPtr found = ResolveHost(FHostName, AF_INET, errorText, code);
    if (!found) {
      SetLastError(errorText, code);
      RaiseLastError();
    }
    std::memcpy(&address, &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr, sizeof(address));
  }
  TBytes request{4, 1};
  AppendPort(request, FPort);
  const auto* ip = reinterpret_cast<const Byte*>(&address);
  request.insert(request.end(), ip, ip + 4);
  const TBytes user = Encoding::UTF8()->GetBytes(FProxyOptions->Username);
  request.insert(request.end(), user.begin(), user.end());
  request.push_back(0);
  WriteExactly(request);
  Byte reply[8];
  ReadExactly(reply, 8);
  if (reply[1] != kSocks4Granted) throw SocketException(SSocksAccessDenied);
}

// ---- SOCKS5 ----

void TNxVioTcp::WriteSocks5Address(TBytes& buffer, const String& hostname, Integer port) {
  in_addr ipv4{};
  if (ParseIPv4(hostname, ipv4)) {
    buffer.push_back(1);
    const auto* ip = reinterpret_cast<const Byte*>(&ipv4);
    buffer.insert(buffer.end(), ip, ip + 4);
  } else if (FProxyOptions->ResolveDNS) {
    String errorText;
    Integer code = 0;
    const TAddrInfoPtr found = ResolveHost(hostname, AddressFamily(FIPVersion), errorText, code);
    if (!found) {
      SetLastError(errorText, code);
      RaiseLastError();
    }
    if (found->ai_family == AF_INET6) {
      buffer.push_back(4);
      const auto* ip = reinterpret_cast<const Byte*>(&reinterpret_cast<const sockaddr_in6*>(found->ai_addr)->sin6_addr);
      buffer.insert(buffer.end(), ip, ip + 16);
    } else {
      buffer.push_back(1);
      const auto* ip = reinterpret_cast<const Byte*>(&reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr);
      buffer.insert(buffer.end(), ip, ip + 4);
    }
  } else {
    // The proxy resolves the name.
    buffer.push_back(3);
    AppendValue(buffer, Encoding::Default()->GetBytes(hostname), u"host name");
  }
  AppendPort(buffer, port);
}

void TNxVioTcp::Socks5Negotiate() {
  const TBytes user = Encoding::UTF8()->GetBytes(FProxyOptions->Username);
  if (user.empty()) {
    WriteExactly({5, 1, kSocksNoAuth});
  } else {
    WriteExactly({5, 2, kSocksNoAuth, kSocksUserPass});
  }
  Byte method[2];
  ReadExactly(method, 2);
  if (method[0] != 5 || method[1] == kSocksNoMethod) throw SocketException(SSocksAccessDenied);
  if (method[1] == kSocksUserPass) {
    TBytes request{1};
    AppendValue(request, user, u"user name");
    AppendValue(request, Encoding::UTF8()->GetBytes(FProxyOptions->Password), u"password");
    WriteExactly(request);
    Byte status[2];
    ReadExactly(status, 2);
    if (status[1] != 0) throw SocketException(SSocksAccessDenied);
  }
  TBytes request{5, 1, 0};
  WriteSocks5Address(request, FHostName, FPort);
  WriteExactly(request);

  Byte reply[22 + 255];
  ReadExactly(reply, 5);
  if (reply[1] != 0) throw SocketException(String(SSocksAccessDenied) + u" [" + IntToStr(reply[1]) + u"]");
  const Integer length = Socks5Length(reply[3], reply[4]);
  if (length == 0) throw SocketException(String(SUnknownSocksAddressType) + u" [" + IntToStr(reply[3]) + u"]");
  // The bound address of the reply is not used.
  ReadExactly(reply + 5, length - 5);
}

// ---- SOCKS server side ----

void TNxVioTcp::ReadSocksRequest(String& hostname, Integer& port) {
  hostname.clear();
  Byte request[kMaxSocksRequest];
  ReadExactly(request, 2);
  if (request[0] == 4) {
    FSocksVersion = svSocks4;
    ReadExactly(request + 2, 6);
    // The user id, up to its terminating zero.
    Integer held = 8;
    do {
      if (held >= kMaxSocksRequest) throw SocketException(SSocksResponseTooLarge);
      ReadExactly(request + held, 1);
    } while (request[held++] != 0);
    if (request[1] != 1) throw SocketException(SUnsupportedSocksCommand);
    port = (request[2] << 8) | request[3];
    hostname = DottedIPv4(request + 4);
  } else if (request[0] == 5) {
    FSocksVersion = svSocks5;
    const Integer methods = request[1];
    ReadExactly(request + 2, methods);
    if (std::memchr(request + 2, kSocksNoAuth, static_cast<std::size_t>(methods)) == nullptr) {
      // Told to the client as the protocol says, then refused here.
      WriteNoWait(TBytes{5, kSocksNoMethod}.data(), 0, 2);
      throw SocketException(SUnsupportedSocksAuth);
    }
    WriteExactly({5, kSocksNoAuth});
    ReadExactly(request, 5);
    if (request[0] != 5) throw SocketException(SUnknownSocksVersion);
    if (request[1] != 1) throw SocketException(SUnsupportedSocksCommand);
    const Integer length = Socks5Length(request[3], request[4]);
    if (length == 0) throw SocketException(SUnknownSocksAddressType);
    ReadExactly(request + 5, length - 5);
    switch (request[3]) {
      case 1: hostname = DottedIPv4(request + 4); break;
      case 3: hostname = Encoding::Default()->GetString(TBytes(request + 5, request + 5 + request[4])); break;
      default: hostname = GroupedIPv6(request + 4); break;
    }
    port = (request[length - 2] << 8) | request[length - 1];
  } else {
    throw SocketException(SUnknownSocksVersion);
  }
  if (FOnSocksRequest) {
    bool allow = true;
    FOnSocksRequest(this, hostname, port, allow);
    if (!allow) {
      if (FSocksVersion == svSocks4) {
        WriteNoWait(TBytes{0, kSocks4Refused, 0, 0, 0, 0, 0, 0}.data(), 0, 8);
      } else {
        WriteNoWait(TBytes{5, kSocks5NotAllowed, 0, 1, 0, 0, 0, 0, 0, 0}.data(), 0, 10);
      }
      throw SocketException(Format(SSocksDestinationRefused, {Authority(hostname, port)}));
    }
  }
}

void TNxVioTcp::WriteSocksResponse(const String& hostname, Integer port) {
  TBytes answer;
  if (FSocksVersion == svSocks4) {
    answer = {0, kSocks4Granted, 0, 0, 0, 0, 0, 0};
  } else if (FSocksVersion == svSocks5) {
    answer = {5, 0, 0};
    WriteSocks5Address(answer, hostname, port);
  } else {
    throw SocketException(SUnknownSocksVersion);
  }
  WriteExactly(answer);
}
