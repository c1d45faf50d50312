// Diagnostic reports of connection outcomes: the fields are taken at the event,
// the log when it is read.
#include "controllers/vpn_controller.h"

using namespace std::chrono_literals;

void VpnController::_sendDevLog(const QString &state)
{
    ReportFields fields{
        {QStringLiteral("state"), state},
        {QStringLiteral("engine"), bareName(_engine)},
        {QStringLiteral("server"), _selectedServer.id() + QStringLiteral(" / ") + _selectedServer.name()}};
    if (_lastError)
        fields.append({QStringLiteral("error"), _lastError.text()});
    if (_configJson)
        fields.append({QStringLiteral("config_json"), *_configJson});
    // After "connected", give sing-box 4 s so its first lines are in the log.
    _tasks.launch(_sendDevLogAsync(std::move(fields), state == QLatin1String("connected") ? 4000ms : 0ms));
}

QCoro::Task<> VpnController::_sendDevLogAsync(ReportFields fields, std::chrono::milliseconds delay)
{
    const TaskScope::Liveness alive = _tasks.alive();
    if (delay.count() > 0) {
        co_await _clock->sleep(delay);
        if (!alive)
            co_return;
    }
    const QString log = co_await fetchSingBoxLog();
    if (!alive)
        co_return;
    fields.append({QStringLiteral("native_log"), log.right(12000)});
    _sendReport(std::move(fields));
}
