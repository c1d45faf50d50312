#pragma once

#include <QFont>

// The client's type: one sans family with Cyrillic, a monospaced one for logs and
// errors, and a colour emoji font for flags. Families are listed in order of
// preference so Windows and Linux each find theirs.
namespace typography {

QFont sans(qreal pixelSize, QFont::Weight weight = QFont::Normal);
QFont mono(qreal pixelSize);
QFont emoji(qreal pixelSize);

} // namespace typography
