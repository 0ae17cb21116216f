// Helpers of the edition's tests: the EMorError an action raises, and an attachment made through
// the client binding, so that failures arrive as the binding's EMorError.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "ExceptionMessage.h"
#include "MorCall.h"

// The EMorError an action raises; fails the test when it raises none.
inline EMorError MorErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EMorError& e) {
    return e;
  }
  ADD_FAILURE() << "no EMorError raised";
  return EMorError(0, 0, u"", u"");
}

// One attachment through a binding; each statement runs in a transaction of its own.
class ClientSession {
public:
  ClientSession(TGDS& gds, const std::string& database, const std::string& dpb) : FGDS(gds) {
    FGDS.CheckStatus(FGDS.isc_attach_database(FStatus, 0, database.c_str(), &FHandle,
                                              static_cast<short>(dpb.size()), dpb.data()),
                     FStatus);
  }
  ~ClientSession() {
    ISC_STATUS_ARRAY status{};
    if (FHandle != 0) FGDS.isc_detach_database(status, &FHandle);
  }
  ClientSession(const ClientSession&) = delete;
  ClientSession& operator=(const ClientSession&) = delete;

  void Execute(const std::string& sql) {
    isc_tr_handle transaction = 0;
    // SET TRANSACTION without a transaction handle starts one.
    Check(FGDS.isc_dsql_execute_immediate(FStatus, &FHandle, &transaction, 0, "SET TRANSACTION", SQL_DIALECT_V6,
                                          nullptr));
    const ISC_STATUS result =
        FGDS.isc_dsql_execute_immediate(FStatus, &FHandle, &transaction, 0, sql.c_str(), SQL_DIALECT_V6, nullptr);
    if (result > 0) {
      const EMorError error = FGDS.CreateMorError(FStatus);
      ISC_STATUS_ARRAY ignored{};
      FGDS.isc_rollback_transaction(ignored, &transaction);
      throw error;
    }
    Check(FGDS.isc_commit_transaction(FStatus, &transaction));
  }

  // The server's id of this attachment.
  Integer AttachmentId() {
    const char item = isc_info_attachment_id;
    char answer[32] = {};
    Check(FGDS.isc_database_info(FStatus, &FHandle, 1, &item, sizeof answer, answer));
    if (answer[0] != isc_info_attachment_id) throw std::runtime_error("no attachment id in the answer");
    const short length = static_cast<short>(FGDS.isc_vax_integer(answer + 1, 2));
    if (length <= 0 || length > 4) throw std::runtime_error("bad attachment id length");
    return static_cast<Integer>(FGDS.isc_vax_integer(answer + 3, length));
  }

private:
  void Check(ISC_STATUS result) { FGDS.CheckStatus(result, FStatus); }

  TGDS& FGDS;
  ISC_STATUS_ARRAY FStatus{};
  isc_db_handle FHandle = 0;
};
