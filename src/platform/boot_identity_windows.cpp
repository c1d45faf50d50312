#include "platform/boot_identity.h"

#include <QDateTime>

#include <windows.h>

QString boot_identity::current()
{
    // When the machine started, to the minute: the same all through one boot.
    const qint64 bootedAt = QDateTime::currentMSecsSinceEpoch() - qint64(GetTickCount64());
    return QString::number(bootedAt / 60000);
}
