#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class QObject;

// sing-box takes a WireGuard peer's address as an IP address: a configuration's
// "Endpoint = host:port" lines that name a host are given the system resolver's first
// address for it (an IPv6 one in brackets, as WireGuard writes it). Lines that are
// addresses already, or whose host does not resolve, stay as they are, and every other
// line keeps its exact text. Never resumes when `context` is deleted first.
QCoro::Task<QString> resolveWireGuardEndpoints(QString conf, QObject *context);
