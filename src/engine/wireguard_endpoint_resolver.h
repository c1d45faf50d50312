#pragma once

#include "engine/host_resolver.h"

#include <QCoro/QCoroTask>
#include <QString>

// sing-box takes a WireGuard peer's address as an IP address: a configuration's
// "Endpoint = host:port" lines that name a host are given the system resolver's first
// address for it (an IPv6 one in brackets, as WireGuard writes it). Lines that are
// addresses already, or whose host does not resolve, stay as they are, and every other
// line keeps its exact text. The names are looked up with `resolve`.
QCoro::Task<QString> resolveWireGuardEndpoints(QString conf, HostResolver resolve);
