/*
 * Passes the link to Qt's desktop services and returns whether they took it.
 */
#include "platform/link_opener.h"

#include <QDesktopServices>

bool LinkOpener::open(const QUrl &url) { return QDesktopServices::openUrl(url); }
