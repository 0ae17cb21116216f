// Fuzzes the splitting of database strings and the attach strings built from the parts.
//
// Input: one byte of options (parse-port flag, protocol, IP version, SSL on), then the database
// string as UTF-8. The file part must be a suffix of the string at the position found, and
// building an attach string from the parts must either succeed or refuse SSL with its error.
#include <cstdint>
#include <cstdlib>

#include "MorClasses.h"
#include "PlExceptions.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Byte options = data[0];
  const String name(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));

  const Integer pos = GetDBNamePos(name);
  Check(pos == -1 || (pos >= 1 && pos <= name.Length() + 1));
  String server;
  String port;
  _TMorProtocol protocol = static_cast<_TMorProtocol>((options >> 1) & 3);
  String file;
  ParseDatabaseName(name, server, port, protocol, file, (options & 1) != 0, pos);
  Check(name.ends_with(file));
  Check(pos < 1 ? file == name : file.Length() == name.Length() - pos + 1);

  const TIPVersion ipVersion = static_cast<TIPVersion>(((options >> 3) & 3) % 3);
  const bool ssl = (options & 0x20) != 0;
  try {
    const String suffix = SSLParamsToString(ssl, {u"a.pem", u"", u"", u"", u"secret"});
    const String attach = GetFullDatabaseName(server, port, protocol, file, (options & 0x40) != 0, ipVersion, suffix);
    Check(name.find(u"secret") != String::npos || attach.find(u"secret") == String::npos);
    Check(!ssl || attach.find(suffix) != String::npos);
  } catch (const Exception&) {
    Check(ssl);  // only SSL that the form cannot carry is refused
  }
  return 0;
}
