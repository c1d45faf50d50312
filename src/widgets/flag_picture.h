#pragma once

#include <QImage>
#include <QString>

// The pictures of flags that ship inside the client, so that a flag looks the same
// whatever emoji font the system has (Windows' own draws a flag as two letters).
// The set holds every flag the location and code tables give, and the globe.

// The picture of `flag` (two regional indicators, or the globe "🌐") as a square
// of `pixels` device pixels with the given pixel ratio, or a null image when the
// text is no such flag or the set has no picture of it. Pictures are rendered at
// the sizes the screens draw; any other size is scaled once from the next larger
// one. Each is decoded when first asked for and kept.
QImage flagPicture(const QString &flag, int pixels, qreal pixelRatio);
