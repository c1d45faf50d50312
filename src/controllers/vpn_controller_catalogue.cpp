// Catalogue rules: subscription links become locations with names, tiers, flags and AWG pairs.
#include "controllers/vpn_controller.h"

void VpnController::_buildServersFromLinks(const QList<ParsedLink> &) {}
QString VpnController::_normalizeRemark(const QString &text) { return text; }
QString VpnController::_remarkCore(const QString &text) { return text; }
std::optional<QString> VpnController::_findAwgForRemark(const QString &, const AwgMap &) { return std::nullopt; }
QString VpnController::_tierFromRemark(const QString &) { return QStringLiteral("ОСНОВНОЙ"); }
QString VpnController::_flagFromRemark(const QString &) { return QStringLiteral("🌐"); }
