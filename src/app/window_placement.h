#pragma once

#include <QList>
#include <QRect>
#include <QSize>

// Where the window goes on a screen: the sizes the screens are drawn for, given way
// to a screen that is smaller.
namespace window_placement {

inline constexpr QSize designed{420, 780};
inline constexpr QSize smallest{360, 640};
// What a window manager's frame and title bar may take around the window.
inline constexpr QSize frameAllowance{16, 48};

struct Placement {
    QSize size;
    QSize minimum;
};

// 420×780 when it fits the screen's available area, else the largest size of that shape
// that fits; no smaller than 360×640 where that fits, and the minimum gives way where
// it does not.
Placement firstPlacement(const QRect &available);

// Whether a window whose frame is `frame` shows its title bar (the frame's top strip)
// on one of the screens' available areas, so the user can reach and move it.
bool showsTitleBar(const QRect &frame, const QList<QRect> &available);

} // namespace window_placement
