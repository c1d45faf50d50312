#pragma once

#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <functional>

class QObject;

// Looks a host name up: its addresses, none when it does not resolve. The runner asks one
// for every server a link names, so that sing-box is given addresses and never resolves
// its server itself (which a guard that drops DNS outside the tunnel would stop).
using HostResolver = std::function<QCoro::Task<QList<QHostAddress>>(QString host)>;

// The operating system's resolver; never resumes when `context` is deleted first.
HostResolver systemResolver(QObject *context);
