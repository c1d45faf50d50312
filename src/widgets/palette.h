#pragma once

#include <QColor>

// The colours every screen shares.
namespace palette {
inline const QColor page = QColor::fromRgba(0xFF07050A);
inline const QColor errorRed = QColor::fromRgba(0xFFFF453A);
inline const QColor glassFill = QColor::fromRgba(0x10F0E4FF);
inline const QColor glassBorder = QColor::fromRgba(0x16BF5AF2);
inline const QColor speedAccent = QColor::fromRgba(0xFFBF5AF2);
inline const QColor speedAccentLight = QColor::fromRgba(0xFFD67EFF);
inline const QColor bunkerAccent = QColor::fromRgba(0xFF79C8FF);
inline const QColor bunkerAccentLight = QColor::fromRgba(0xFFB4E4FF);
inline const QColor dimIcon = QColor::fromRgba(0x46FFFFFF);    // icons and small print
inline const QColor dimmedText = QColor::fromRgba(0x8CFFFFFF); // secondary lines
// A glass control under the pointer: a faint veil over its fill and a brighter border.
inline const QColor hoverVeil = QColor::fromRgba(0x0EF0E4FF);
inline const QColor hoverBorder = QColor::fromRgba(0x38BF5AF2);

// `color` with its alpha replaced by `opacity` (0..1), rounded to a byte as ARGB colours are.
inline QColor withOpacity(QColor color, double opacity)
{
    color.setAlpha(qRound(qBound(0.0, opacity, 1.0) * 255));
    return color;
}
} // namespace palette
