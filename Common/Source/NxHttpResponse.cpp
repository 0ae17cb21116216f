// The HTTP response: the status line and headers, and the body with chunked transfer coding.
#include <algorithm>
#include <cstring>

#include "KyConsts.h"
#include "NxCLRClasses.h"
#include "NxFunctions.h"
#include "NxHttp.h"
#include "PlExceptions.h"
#include "PlFormat.h"
#include "PlNumText.h"
#include "PlStrUtils.h"

namespace {

constexpr Integer kReadStep = 32768;
constexpr Integer kReadSlack = 1023;
// Hexadecimal digits of a chunk size: 15 keep the running body length far from Int64's end.
constexpr std::size_t kMaxChunkSizeDigits = 15;

// The size of a chunk-size line: the hexadecimal text before its first ";", blanks around it
// ignored; -1 for an empty line. Anything else raises the conversion error.
Int64 ParseChunkSize(const String& line) {
  const std::size_t semicolon = line.find(u';');
  const String text = Trim(semicolon == String::npos ? line : String(line.substr(0, semicolon)));
  if (text.empty()) return -1;
  const bool hex = text.size() <= kMaxChunkSizeDigits && std::all_of(text.begin(), text.end(), [](Char c) {
                     return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
                   });
  if (!hex) throw EConvertError(Format(u"'%s' is not a valid integer value", {text}));
  return StrToInt64(u"$" + text);
}

}  // namespace

TNxHttpWebResponse::TNxHttpWebResponse()
    : FCookies(new TStringList), FHeaders(new TScWebResponseHeaderCollection(this)), FProtocolVersion(new TScVersion) {
  FCookies->SetDelimiter(u';');
  FCookies->SetStrictDelimiter(true);
}

TNxHttpWebResponse::~TNxHttpWebResponse() {
  if (FSecureConnection) {
    try {
      SkipAll();
    } catch (...) {
      // What is left of the body is lost with the connection.
    }
  }
  const bool reusable = BodyComplete();
  delete FHeaders;
  FHeaders = nullptr;
  delete FProtocolVersion;
  delete FCookies;
  if (!FSecureConnection) return;
  try {
    if (reusable && FSecureConnection->GetPool()) {
      if (FHandedBack) *FHandedBack = true;
      FSecureConnection->TryReturnToPool();
    } else if (FSecureConnection->GetPool()) {
      // Unread bytes or a server that closes: the connection cannot serve another request.
      FSecureConnection->Disconnect();
      if (FHandedBack) *FHandedBack = true;
    }
  } catch (...) {
    // A destructor cannot pass the failure of a close on.
  }
  FSecureConnection->Release();
}

void TNxHttpWebResponse::SetConnection(TScSecureConnection* connection,
                                       std::shared_ptr<std::atomic<bool>> handedBack) {
  ReleaseConnection();
  connection->AddRef();
  FSecureConnection = connection;
  FHandedBack = std::move(handedBack);
}

void TNxHttpWebResponse::ReleaseConnection() {
  if (!FSecureConnection) return;
  FSecureConnection->Release();
  FSecureConnection = nullptr;
  FHandedBack.reset();
}

bool TNxHttpWebResponse::BodyComplete() const {
  if (!FHeaders) return false;
  if (FChunked) return false;
  const bool ended = FBodyEnded || (FContentLength >= 0 && FContentRead >= FContentLength);
  if (!ended) return false;
  // The server's wish to close ends the connection's use.
  Integer index = FHeaders->IndexOf(u"Connection");
  const String connection = index >= 0 ? FHeaders->GetValue(index) : String();
  if (TScHttpParser::ContainsItem(u"close", connection)) return false;
  if (FProtocolVersion->Major == 1 && FProtocolVersion->Minor == 0)
    return TScHttpParser::ContainsItem(u"keep-alive", connection);
  return true;
}

// ---- The head ----

void TNxHttpWebResponse::ReadHeaderLines(TScCancellationToken* cancellationToken) {
  for (Integer count = 0;; ++count) {
    const String line = FSecureConnection->ReadLine(cancellationToken);
    if (Trim(line).empty()) return;
    if (count == kMaxHeaderLines) throw HttpException(SHttpMessageInvalid);
    String key, value;
    TScHttpParser::ParseKeyValue(line, key, value);
    FHeaders->Add(key, value);
  }
}

void TNxHttpWebResponse::RetrieveHeaders(TScCancellationToken* cancellationToken) {
  FSecureConnection->ClearBuffer();
  FStatusCode = 0;
  FStatusDescription.clear();
  FRetryAfter = 0;
  FContentLength = -1;
  FContentRead = 0;
  FChunked = false;
  FBodyEnded = false;
  FLocation.clear();
  FHeaders->Clear();

  const String statusLine = FSecureConnection->ReadLine(cancellationToken);
  if (UpperCase(statusLine.substr(0, 5)) != u"HTTP/") throw HttpException(SHttpUnknownProtocol);
  std::size_t blank = statusLine.find(u' ', 5);
  FProtocolVersion->Parse(Trim(statusLine.substr(5, blank == String::npos ? String::npos : blank - 5)));
  if (blank != String::npos) {
    const std::size_t from = blank + 1;
    const std::size_t next = statusLine.find(u' ', from);
    FStatusCode = StrToIntDef(statusLine.substr(from, next == String::npos ? String::npos : next - from), 0);
    if (next != String::npos) FStatusDescription = statusLine.substr(next + 1);
  }
  ReadHeaderLines(cancellationToken);

  FCookies->Clear();
  Integer index = FHeaders->IndexOf(u"Set-Cookie");
  if (index >= 0 && !FHeaders->GetValue(index).empty()) {
    for (const String& token : TScHttpParser::ParseTokens(FHeaders->GetValue(index), u';')) FCookies->Add(token);
  }
  index = FHeaders->IndexOf(u"Location");
  if (index >= 0) FLocation = FHeaders->GetValue(index);
  index = FHeaders->IndexOf(u"Retry-After");
  if (index >= 0) FRetryAfter = StrToIntDef(Trim(FHeaders->GetValue(index)), 0);
  index = FHeaders->IndexOf(u"Transfer-Encoding");
  if (index >= 0) {
    if (TScHttpParser::ContainsItem(u"chunked", FHeaders->GetValue(index))) {
      FChunked = true;
      FContentLength = 0;
    }
  } else if ((index = FHeaders->IndexOf(u"Content-Length")) >= 0) {
    FContentLength = StrToInt64Def(Trim(FHeaders->GetValue(index)), 0);
    if (FContentLength < 0) FContentLength = 0;
  }
  // Replies that never carry a body, whatever their headers say.
  if (FMethod == rmHEAD || FStatusCode == 204 || FStatusCode == 304 || (FStatusCode >= 100 && FStatusCode < 200) ||
      (FMethod == rmCONNECT && FStatusCode >= 200 && FStatusCode < 300)) {
    FChunked = false;
    FContentLength = 0;
  }
}

// ---- The body ----

void TNxHttpWebResponse::DoProgress(Int64 total, Int64 current) {
  if (!FOnProgress) return;
  bool cancel = false;
  FOnProgress(this, total, current, cancel);
  if (cancel) throw OperationCanceledException(SHttpDataReadingCanceled);
}

Integer TNxHttpWebResponse::ReadChunk(Byte* buffer, Integer offset, Integer count) {
  if (!FSecureConnection || !FSecureConnection->IsValid()) return 0;
  if (FContentLength >= 0) count = static_cast<Integer>(std::min<Int64>(count, FContentLength - FContentRead));
  if (count <= 0) return 0;
  Integer total = 0;
  while (total < count) {
    // With an unknown length, a read that found bytes goes on only while more are there at once.
    if (FContentLength < 0 && total > 0 && !FSecureConnection->WaitForData(0)) break;
    const Integer n = FSecureConnection->Read(buffer, buffer ? offset + total : 0, count - total);
    if (n <= 0) break;
    total += n;
  }
  FContentRead += total;
  DoProgress(FContentLength, FContentRead);
  return total;
}

Integer TNxHttpWebResponse::InternalRead(Byte* buffer, Integer offset, Integer count) {
  if (!FChunked) {
    const Int64 due = FContentLength >= 0 ? FContentLength - FContentRead : -1;
    const Integer n = ReadChunk(buffer, offset, count);
    // A known length that the connection ends before: the reply was cut short.
    if (count > 0 && due > 0 && n < std::min<Int64>(count, due)) throw HttpException(SHttpMessageLengthInvalid);
    return n;
  }
  if (!FSecureConnection || count < 1) return 0;
  if (FContentRead == FContentLength) {
    const Int64 size = ParseChunkSize(FSecureConnection->ReadLine());
    if (size <= 0) {
      FChunked = false;
      ReadHeaderLines(nullptr);
      FBodyEnded = true;
      return 0;
    }
    FContentLength += size;
  }
  const Integer n = ReadChunk(buffer, offset, count);
  if (count > n && FContentRead < FContentLength) throw HttpException(SHttpMessageLengthInvalid);
  if (FContentRead == FContentLength) {
    // The chunk's CR LF; the bytes may come in more than one read.
    while (FSecureConnection->GetBufferedCount() < 2) {
      const Integer before = FSecureConnection->GetBufferedCount();
      if (FSecureConnection->CheckForDataOnSource(2, -1) <= before) break;
    }
    Byte crlf[2] = {0, 0};
    if (FSecureConnection->GetBufferedCount() < 2 || FSecureConnection->Read(crlf, 0, 2) != 2 || crlf[0] != 13 ||
        crlf[1] != 10) {
      FChunked = false;
      throw HttpException(SHttpMessageInvalid);
    }
  }
  return n;
}

void TNxHttpWebResponse::SkipAll() {
  if (!FSecureConnection) return;
  if (!FChunked && FContentLength < 0) {
    FSecureConnection->Read(nullptr, 0, FSecureConnection->GetBufferedCount());
    return;
  }
  while (InternalRead(nullptr, 0, 2147483647) > 0) {
  }
}

Integer TNxHttpWebResponse::ReadBuffer(Byte* buffer, Integer offset, Integer count) {
  return InternalRead(buffer, offset, count);
}

TBytes TNxHttpWebResponse::ReadAll() {
  TBytes result;
  std::size_t used = 0;
  for (;;) {
    if (result.size() - used <= static_cast<std::size_t>(kReadSlack)) result.resize(result.size() + kReadStep);
    const Integer room = static_cast<Integer>(std::min<std::size_t>(result.size() - used, 1 << 30));
    const Integer n = InternalRead(result.data(), static_cast<Integer>(used), room);
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
  }
  result.resize(used);
  return result;
}

TBytes TNxHttpWebResponse::ReadAsBytes() { return ReadAll(); }

String TNxHttpWebResponse::ReadAsString() { return Encoding::UTF8()->GetString(ReadAll()); }

Int64 TNxHttpWebResponse::ReadToStream(TStream* stream) {
  if (FTmpBuf.size() < static_cast<std::size_t>(kReadStep)) FTmpBuf.resize(kReadStep);
  Int64 total = 0;
  for (;;) {
    const Integer n = InternalRead(FTmpBuf.data(), 0, static_cast<Integer>(FTmpBuf.size()));
    if (n <= 0) break;
    stream->WriteBuffer(FTmpBuf.data(), n);
    total += n;
  }
  return total;
}

bool TNxHttpWebResponse::WaitForData(Integer millisecondsTimeout) {
  if (FChunked) return true;
  if (FSecureConnection && FSecureConnection->GetBufferedCount() > 0) return true;
  if (FContentLength >= 0) return FContentRead < FContentLength;
  return FSecureConnection && FSecureConnection->WaitForData(millisecondsTimeout);
}

void TNxHttpWebResponse::Abort() {
  if (FSecureConnection) FSecureConnection->Abort();
}

Integer TNxHttpWebResponse::Read(void* pv, Cardinal cb, Cardinal* pcbRead) {
  const Integer n = ReadBuffer(static_cast<Byte*>(pv), 0, static_cast<Integer>(std::min<Cardinal>(cb, 1u << 30)));
  if (pcbRead) *pcbRead = static_cast<Cardinal>(n);
  return 0;
}

Integer TNxHttpWebResponse::Write(const void*, Cardinal, Cardinal* pcbWritten) {
  if (pcbWritten) *pcbWritten = 0;
  return 1;
}

// ---- Headers ----

String TNxHttpWebResponse::GetResponseHeader(const String& name) {
  const Integer index = FHeaders->IndexOf(name);
  if (index < 0) throw Exception(Format(SHttpHeaderNotFound, {name}));
  return FHeaders->GetValue(index);
}

namespace {
String HeaderOrEmpty(const TScWebHeaderCollection* headers, const char16_t* name) {
  const Integer index = headers->IndexOf(name);
  return index >= 0 ? headers->GetValue(index) : String();
}
}  // namespace

bool TNxHttpWebResponse::GetIsSecure() { return FSecureConnection && FSecureConnection->GetIsSecure(); }
String TNxHttpWebResponse::GetContentEncoding() { return HeaderOrEmpty(FHeaders, u"Content-Encoding"); }
String TNxHttpWebResponse::GetContentType() { return HeaderOrEmpty(FHeaders, u"Content-Type"); }
String TNxHttpWebResponse::GetServer() { return HeaderOrEmpty(FHeaders, u"Server"); }

TDateTime TNxHttpWebResponse::GetLastModified() {
  const String value = HeaderOrEmpty(FHeaders, u"Last-Modified");
  return value.empty() ? 0 : InternetStrToDateTime(value);
}
