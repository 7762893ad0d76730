/*
 * Shrinks the wanted size to the room inside the frame, then centres it there.
 */
#include "screenfit.h"

#include <algorithm>

namespace app {

QRect FitToScreen(const QSize& wanted, const QMargins& frame, const QRect& available) {
    const int roomW = std::max(1, available.width() - frame.left() - frame.right());
    const int roomH = std::max(1, available.height() - frame.top() - frame.bottom());
    const int w = std::min(wanted.width(), roomW);
    const int h = std::min(wanted.height(), roomH);
    // Area 1000x700 at 0,0, frame 5 left, right and bottom, 30 top, wanted 800x900: size 800x665
    // at 100,30.
    const int x = available.left() + frame.left() + (roomW - w) / 2;
    const int y = available.top() + frame.top() + (roomH - h) / 2;
    return QRect(x, y, w, h);
}

}  // namespace app
