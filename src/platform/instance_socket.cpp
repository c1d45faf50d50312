/*
 * Builds the Windows names from text alone, without any system call.
 */
#include "platform/instance_socket.h"

QString instance_socket::pipeNameFor(const QString &userSid, quint32 session)
{
    if (userSid.isEmpty())
        return {};
    // SID S-1-5-21-7 in session 2 gives lumiva-vpn-S-1-5-21-7-session-2.
    return QStringLiteral("lumiva-vpn-%1-session-%2").arg(userSid).arg(session);
}

QString instance_socket::mutexNameFor(const QString &userSid)
{
    if (userSid.isEmpty())
        return {};
    return QStringLiteral("Local\\lumiva-vpn-") + userSid;
}
