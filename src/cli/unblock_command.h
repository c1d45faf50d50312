#pragma once

#include <QStringList>

// lumiva-vpn-cli --unblock [STATE_DIR]: the console's way out of the guard, for root or an
// administrator. The engine service, when it answers, is asked to lift it; then, so that it
// holds also with the service gone, the guard's rules come out of the kernel and its kept
// intent forgets protection and lockdown. Prints what it removed, one line each; exit 0,
// or 1 when something could not be removed.
int runUnblockCommand(const QStringList &arguments);
