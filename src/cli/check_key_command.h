#pragma once

#include <QString>

// `lumiva-vpn --check-key KEY`: fetches the subscription for KEY with the
// configured addresses and prints the result and the catalogue built from it as
// one JSON line. Exit code 0 active, 2 expired, 3 invalid, 4 networkError. The key
// itself is never printed. Needs no display; `program` is argv[0], the only argument
// the Qt application it runs is given.
int runCheckKeyCommand(const QString &key, char *program);
