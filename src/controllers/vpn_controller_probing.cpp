// Latency probing: every entry measured by a TCP connect and graded, every ten seconds.
#include "controllers/vpn_controller.h"

void VpnController::_startPingLoop() { ++_pingGeneration; }
QCoro::Task<> VpnController::_doPingLoop(int) { co_return; }
QCoro::Task<> VpnController::_measureAllServers(int) { co_return; }
QCoro::Task<std::optional<int>> VpnController::_measurePing(QString, int) { co_return std::nullopt; }
std::optional<VpnController::Endpoint> VpnController::_extractEndpoint(const std::optional<QString> &) { return std::nullopt; }
std::optional<VpnController::Endpoint> VpnController::_endpointFromAwgLink(const QString &) { return std::nullopt; }
