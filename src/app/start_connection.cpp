#include "app/start_connection.h"

#include "controllers/vpn_controller.h"
#include "screens/main_screen_model.h"
#include "support/task_scope.h"

#include <QSettings>

namespace {
const QString settingKey = QStringLiteral("connection/connectAtStart");
} // namespace

StartConnection::StartConnection(MainScreenModel &model, QSettings &preferences, QObject *parent)
    : QObject(parent),
      _model(model),
      _controller(model.controller()),
      // A key stored by an earlier run has signed the session in by now; without one there
      // is nothing to connect with, and a sign-in later in the run brings its own connect.
      _waiting(enabled(preferences) && model.signedIn())
{
    if (!_waiting)
        return;
    QObject::connect(&_controller, &VpnController::takeOverSettled, this, &StartConnection::_consider);
    QObject::connect(&_controller, &VpnController::serversChanged, this, &StartConnection::_consider);
    QObject::connect(&_controller, &VpnController::statusChanged, this, &StartConnection::_consider);
    _consider();
}

bool StartConnection::enabled(const QSettings &preferences)
{
    return preferences.value(settingKey, false).toBool();
}

void StartConnection::setEnabled(QSettings &preferences, bool enabled)
{
    preferences.setValue(settingKey, enabled);
}

void StartConnection::_consider()
{
    if (!_waiting || _controller.takingOver())
        return;
    // A tunnel taken over, or one the user asked for or stopped: the start's connect is not
    // wanted any more. So after a sign-out.
    if (_controller.status() != VpnStatus::disconnected || !_model.signedIn()) {
        _waiting = false;
        return;
    }
    if (!_model.hasCatalogue())
        return;
    _waiting = false;
    TaskScope::launch(_controller.connect());
}
