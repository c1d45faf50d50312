#pragma once

// `lumiva-vpn --check-key KEY`: fetches the subscription for KEY with the
// configured addresses and prints the result and the catalogue built from it as
// one JSON line. Exit code 0 active, 2 expired, 3 invalid, 4 networkError,
// 1 for a missing KEY. The key itself is never printed. Needs no display.
int runCheckKeyCommand(int argc, char **argv);
