#pragma once

#include <QObject>

class MainScreenModel;
class QSettings;
class VpnController;

// "Подключаться при запуске": with the setting on, a start that finds the session signed in
// connects once, with the location and engine chosen last, as soon as the look for an
// engine an earlier run left up is over and the subscription's locations are in. An engine
// taken over is the tunnel already, and whatever the user does with the tunnel first is
// their choice: either ends the wait without a connect.
class StartConnection : public QObject {
    Q_OBJECT
public:
    StartConnection(MainScreenModel &model, QSettings &preferences, QObject *parent = nullptr);

    // The setting as the client keeps it; off unless the user turned it on.
    static bool enabled(const QSettings &preferences);
    static void setEnabled(QSettings &preferences, bool enabled);

    // Still waiting for its moment to connect.
    bool waiting() const { return _waiting; }

private:
    void _consider();

    MainScreenModel &_model;
    VpnController &_controller;
    bool _waiting;
};
