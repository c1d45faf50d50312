#include "app/window_placement.h"

#include <algorithm>

namespace window_placement {

Placement firstPlacement(const QRect &available)
{
    const QSize room = (available.size() - frameAllowance).expandedTo(QSize(1, 1));
    QSize size = designed;
    if (designed.width() > room.width() || designed.height() > room.height())
        size = designed.scaled(room, Qt::KeepAspectRatio);
    const QSize minimum = smallest.boundedTo(room);
    return {size.expandedTo(minimum), minimum};
}

bool showsTitleBar(const QRect &frame, const QList<QRect> &available)
{
    // The strip a title bar takes, less the corners that the window's buttons may fill.
    const QRect titleBar(frame.left() + 40, frame.top(), std::max(1, frame.width() - 80), 24);
    return std::any_of(available.cbegin(), available.cend(),
                       [&](const QRect &area) { return area.intersected(titleBar).width() >= 40; });
}

} // namespace window_placement
