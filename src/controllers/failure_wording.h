#pragma once

#include "controllers/connection_error.h"

#include <QCoreApplication>
#include <QString>

// What the user reads of a failure, in the product's words: what happened, what to do about
// it, and the one action of the window that does it. The developer's account
// (ConnectionError::text()) stays with the reports and the log, and shows only when asked
// for. One table for every kind, so the error panel, the recovery line and the tray say the
// same thing of the same failure.
class FailureWording {
    Q_DECLARE_TR_FUNCTIONS(FailureWording)

public:
    enum class Action { reconnect, chooseLocation, openLog };

    // Empty for no error.
    static FailureWording of(const ConnectionError &error);
    static QString label(Action action);

    // What happened, without its full stop: alone it is the recovery line's cause, where the
    // client itself does what is to be done.
    QString what;
    // What to do, a whole sentence.
    QString advice;
    Action action = Action::reconnect;

    // The whole of it, as the error panel and the tray say it.
    QString sentence() const;
};
