#pragma once

#include <QString>

class ServerNode;

// The flag shown for a server: the fixed table by server code first, then the
// server's own flag, then a globe.
QString flagFor(const ServerNode &server);
