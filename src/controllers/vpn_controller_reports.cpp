// Diagnostic reports of connection outcomes.
#include "controllers/vpn_controller.h"

void VpnController::_sendDevLog(const QString &) {}
QCoro::Task<> VpnController::_sendDevLogAsync(ReportFields, bool) { co_return; }
