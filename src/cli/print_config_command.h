#pragma once

#include <QString>

// `lumiva-vpn --print-config LINK`: writes the sing-box document that LINK turns
// into, so support staff can see what a user's link does. Needs no display.
// Gives the exit code: 0 with the document on standard output, 1 when the link
// gives no document.
int printConfigCommand(const QString &link);
