#pragma once

#include <QString>

// `text` as one line of the service's log: control characters (a line feed that would
// forge a line of its own, a terminal's escape) written as \xNN, and cut to `longest`
// characters. Callers' words, account names and refusal reasons all go through here.
QString printable(const QString &text, qsizetype longest = 200);
