// The engine classes of the InterBase/Firebird edition. So far: the attach strings built from a
// connection's server, port, protocol, IP version, SSL settings and database file, the
// splitting of a given database string into those parts, and the SSL option set; the
// conversions between the client's binary dates and times and the framework's date-time.
//
// Attach strings: "srv:file" and "srv/port:file" over TCP (InterBase SSL settings go between
// the port and the ":" as "?ssl=true?name=value...??"), "\\srv\file" and "\\srv@port\file"
// over NetBEUI, "srv@file" over SPX, "xnet://file" for a local Firebird 3 attachment and
// "inet4://" and "inet6://" URLs for a chosen IP version. A string that contains "://" is
// taken as it is. SSL settings are refused, with an error, where the chosen form cannot carry
// them: an attachment asked to use SSL never goes out in clear. The client pass phrase is never
// written into an attach string.
//
// Client values: a client date (ISC_DATE) is a signed 32-bit count of days since 1858-11-17, a
// client time (ISC_TIME) an unsigned 32-bit count of ten-thousandths of a second since
// midnight, a client timestamp the date at offset 0 and the time at offset 4. The routines read
// and write them at any alignment in the machine's byte order, and read the whole source before
// they write, so source and destination may be the same address (fetched values are converted
// in place).
//
// No client calls, no handles. ForceUsingDefaultPort is a process-wide atomic.
#pragma once

#include <array>
#include <atomic>

#include "NxVio.h"
#include "PlBcd.h"
#include "PlDateUtils.h"
#include "PlPersistent.h"

enum _TMorProtocol : Byte { _TCP, _NetBEUI, _SPX, _Local };

// Write a default port into classic attach strings too (initially False).
extern std::atomic<bool> ForceUsingDefaultPort;

inline constexpr std::size_t SSLParamCount = 5;
inline constexpr std::array<const char16_t*, SSLParamCount> SSLParamNames = {
    u"serverPublicFile", u"serverPublicPath", u"clientCertFile", u"clientPassPhraseFile", u"clientPassPhrase"};
using TSSLParamValues = std::array<String, SSLParamCount>;

// The attach string of the parts. `sslSuffix` is SSLParamsToString's text; a non-empty one in a
// form that cannot carry it raises.
String GetFullDatabaseName(const String& server, const String& port, _TMorProtocol protocol, const String& database,
                           bool isFirebird3OrLater, TIPVersion ipVersion, const String& sslSuffix);
// The 1-based position where the file part of a database string starts, or -1 for a local path.
Integer GetDBNamePos(const String& name);
// Splits a database string at `pos` (GetDBNamePos's result): the file from `pos` on, server,
// port and protocol from what stands before it. Parts the string does not name keep their value.
void ParseDatabaseName(const String& name, String& server, String& port, _TMorProtocol& protocol, String& fileName,
                       bool parsePort, Integer pos);
// The position of the first `separator` of the host text when a port follows it (the port is
// then the text after it), else 0 and the port unchanged.
Integer GetPortPosFromHost(const String& host, Char separator, String& port);
// A port after "/" or, failing that, after "@".
bool GetPortFromHost(const String& host, String& port);
bool GetIsURLConnectionString(const String& name);
// "" when disabled; else "?ssl=true", "?name=value" for each of the first four values that is
// set, and "??". A value holding "?" raises: it would end the list early.
String SSLParamsToString(bool enabled, const TSSLParamValues& values);

class TGDSSSLOptions : public TPersistent {
  PL_CLASS(TGDSSSLOptions, TPersistent)
public:
  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool value) { FEnabled = value; }
  const String& GetServerPublicFile() const { return FServerPublicFile; }
  void SetServerPublicFile(const String& value) { FServerPublicFile = value; }
  const String& GetServerPublicPath() const { return FServerPublicPath; }
  void SetServerPublicPath(const String& value) { FServerPublicPath = value; }
  const String& GetClientCertFile() const { return FClientCertFile; }
  void SetClientCertFile(const String& value) { FClientCertFile = value; }
  const String& GetClientPassPhraseFile() const { return FClientPassPhraseFile; }
  void SetClientPassPhraseFile(const String& value) { FClientPassPhraseFile = value; }
  const String& GetClientPassPhrase() const { return FClientPassPhrase; }
  void SetClientPassPhrase(const String& value) { FClientPassPhrase = value; }

  String GetSSLString() const;
  // All six settings equal; False for nullptr.
  bool Equals(const TGDSSSLOptions* other) const;

protected:
  // Copies the six settings into another TGDSSSLOptions; anything else is the framework's
  // assignment error.
  void AssignTo(TPersistent* dest) override;

private:
  TSSLParamValues Values() const;

  bool FEnabled = false;
  String FServerPublicFile;
  String FServerPublicPath;
  String FClientCertFile;
  String FClientPassPhraseFile;
  String FClientPassPhrase;
};

// ---- Client dates, times and decimals ----

// To the client: the date-time rounded to the millisecond as the framework's time stamp, its
// day less 678576 (1858-11-17) and its milliseconds times 10. The date and time forms write one
// of the two 4-byte values.
void DateTimeToMorTimeStamp(TDateTime value, void* dest);
void DateTimeToMorDate(TDateTime value, void* dest);
void DateTimeToMorTime(TDateTime value, void* dest);
// From the client, as an 8-byte date-time: days since 1899-12-30 (client date less 15018) and
// the time as the fraction of a day; a date alone is midnight, a time alone lies on day 0.
void MorTimeStampToDateTime(const void* source, void* dest);
void MorDateToDateTime(const void* source, void* dest);
void MorTimeToDateTime(const void* source, void* dest);
// The scaled integer `value` with `scale` digits after the point (123456, 4 is 12.3456); a scale
// of 0 or below leaves the integer as it is.
TBcd MorDecimalToBcd(Int64 value, Integer scale);
Word Reverse2(Word value);
Cardinal Reverse4(Cardinal value);
