/*
 * Raises the engine's failures and sorts them by error number. RaiseError throws a plain
 * Exception, while both forms of RaiseMorError end in an EMorError that carries its numbers with
 * it. Its two tests read only the stored error number, never the message text.
 */
#include "MorError.h"

#include <ibase.h>

#include <algorithm>
#include <array>

namespace {

constexpr std::array<ISC_STATUS, 7> kFatalErrors = {
    isc_shutdown,            // database shut down
    isc_conn_lost,           // connection lost
    isc_network_error,       // network error
    isc_net_read_err,        // network read error
    isc_net_write_err,       // network write error
    isc_lost_db_connection,  // connection lost to database
    isc_att_shutdown,        // attachment shut down
};

}  // namespace

EMorError::EMorError(Integer sqlCode, Integer errorNumber, const String& message, const String& sqlErrorMsg)
    : EKyError(sqlCode, message), FSQLErrorMsg(sqlErrorMsg), FErrorNumber(errorNumber) {}

bool EMorError::IsFatalError(Integer errorNumber) {
  return std::find(kFatalErrors.begin(), kFatalErrors.end(), errorNumber) != kFatalErrors.end();
}

bool EMorError::IsKeyViolation() const { return FErrorNumber == isc_unique_key_violation; }

void RaiseError(const String& message) { throw Exception(message); }

void RaiseMorError(Integer sqlCode, Integer errorNumber, const String& message, const String& sqlErrorMsg) {
  throw EMorError(sqlCode, errorNumber, message, sqlErrorMsg);
}

// Both numbers are 0, which is none of the client's error codes, so such an error counts neither
// as fatal nor as a key violation.
void RaiseMorError(const String& message) { RaiseMorError(0, 0, message, String()); }
