// Fuzzes the readers of services replies: output lines and chunks, limbo transactions, users,
// the server properties replies (configuration, attached databases, versions, aliases).
//
// Input: one byte choosing the reader, then the reply. Readers must either succeed or raise
// "Unexpected Output buffer value"; they never read past the reply.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "MorAdmin.h"
#include "MorConsts.h"
#include "PlExceptions.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // A copy of exactly the reply's size, so that the sanitizer sees any read past it.
  const std::vector<Byte> reply(data + 1, data + size);
  const Byte* bytes = reply.empty() ? nullptr : reply.data();
  static TMorValidationService validation(nullptr);
  static TMorSecurityService security(nullptr);
  static TMorServerProperties properties(nullptr);
  try {
    String text;
    switch (data[0] % 8) {
      case 0: TMorControlAndQueryService::ParseOutput(isc_info_svc_line, bytes, reply.size(), text); break;
      case 1: TMorControlAndQueryService::ParseOutput(isc_info_svc_to_eof, bytes, reply.size(), text); break;
      case 2: validation.ParseLimboTransactionInfo(bytes, reply.size()); break;
      case 3: security.ParseUserInfo(bytes, reply.size()); break;
      case 4: properties.ParseConfigParams(bytes, reply.size()); break;
      case 5: properties.ParseDatabaseInfo(bytes, reply.size()); break;
      case 6: properties.ParseVersionInfo(bytes, reply.size()); break;
      case 7: properties.ParseAliasInfo(bytes, reply.size()); break;
    }
    Check(text.size() <= reply.size());
  } catch (const EAssertionFailed&) {
    std::abort();
  } catch (const Exception& e) {
    Check(e.GetMessage() == String(SOutputParsingError));
  }
  return 0;
}
