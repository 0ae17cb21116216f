// The SQL monitor component.
#include "KySQLMonitor.h"

TShowDebugFormProc ShowDebugFormProc = nullptr;
TGetCallStackProc GetCallStackProc = nullptr;

TCustomKySQLMonitor::TCustomKySQLMonitor(TComponent* owner) : TComponent(owner) {}

TCustomKySQLMonitor::~TCustomKySQLMonitor() = default;
