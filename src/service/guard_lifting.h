#pragma once

#include <QString>
#include <QStringList>

// The way out of the guard from the console, for root or an administrator, also when the
// service is gone: the rules come out of the kernel and the kept intent forgets protection
// and lockdown. What it did, one line each; the lines say why where it could not.
namespace guard_lifting {

QStringList liftEverything(const QString &stateDirectory);

// Where the service keeps its state (the guard's intent) unless told otherwise: a
// directory, or on Windows a registry key (kept_state).
QString defaultStateDirectory();
QString intentPathIn(const QString &stateDirectory);

} // namespace guard_lifting
