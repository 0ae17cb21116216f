// The edition's SQL monitor: the concrete class of the core monitor (KySQLMonitor.h). The
// edition's connection and transaction name its hooks, so every notice of the edition's
// components lands on the first TMorSQLMonitor created (its class-level instance; a second one
// created meanwhile never reports, and none takes over when the first is freed). It names the
// edition's objects and parents, renders the edition's parameter types (arrays, time-zone
// values, SQL type names) and reports the services components' attach, detach, query and start.
//
// The notices carry SQL and parameter values in clear text to the external monitor application
// (the loopback address unless PellamOptions.Host names another), passwords masked.
//
// The class-level instance is read without a lock: create and free monitors on the thread that
// owns the components.
#pragma once

#include "KySQLMonitor.h"
#include "MorAccess.h"

class TMorSQLMonitor : public TCustomKySQLMonitor {
  PL_CLASS(TMorSQLMonitor, TCustomKySQLMonitor)
  PL_PUBLISHED(TMorSQLMonitor)
public:
  explicit TMorSQLMonitor(TComponent* owner);
  // Withdraws as the class-level instance first.
  ~TMorSQLMonitor() override;

  // ---- Class functions ----
  static TMorSQLMonitor* GetMonitor();
  static String GetCaption() { return u"FENWA"; }
  // The SQL type name of a data type code: the framework's types up to 37 by the type-name
  // table, 110 and the array types "ARRAY", 114 "MORTIMETZ", 115 "MORTIMESTAMPTZ", others empty.
  static String GetDataType(Integer dataType);
  static String GetParamDataType(TKyParam* param);
  using TCustomKySQLMonitor::GetParamParamType;
  static String GetParamValue(TKyParam* param);
  // The services components' notices (object, message id, before the call).
  static void ServiceAttach(TObject* obj, Integer& messageID, bool beforeEvent);
  static void ServiceDetach(TObject* obj, Integer& messageID, bool beforeEvent);
  static void ServiceQuery(TObject* obj, Integer& messageID, bool beforeEvent);
  static void ServiceStart(TObject* obj, Integer& messageID, bool beforeEvent);
  // The hooks the edition's connection and transaction name.
  static const TKySQLMonitorClass* Hooks() { return TKySQLMonitorHooks<TMorSQLMonitor>::Class(); }

  const TKySQLMonitorMeta* GetMonitorClass() const override { return TKySQLMonitorMeta::Of<TMorSQLMonitor>(); }

  void InternalServiceAttach(TObject* obj, Integer& messageID, bool beforeEvent);
  void InternalServiceDetach(TObject* obj, Integer& messageID, bool beforeEvent);
  void InternalServiceQuery(TObject* obj, Integer& messageID, bool beforeEvent);
  void InternalServiceStart(TObject* obj, Integer& messageID, bool beforeEvent);

protected:
  void SetMonitor() override;
  // An SQL command or dataset of the edition: the transaction it uses.
  TObject* GetParent(TObject* obj) override;
  // A services component is 1, as a connection.
  Integer GetObjectType(TObject* obj) override;

private:
  void ServiceNotice(TKyTraceFlag flag, Integer eventType, const String& description, TObject* obj,
                     Integer& messageID, bool beforeEvent);
};
