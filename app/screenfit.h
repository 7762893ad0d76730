#pragma once
// Placing the window on a screen that may be smaller than the window's
// designed size (high scale factors, small screens). No widgets here.
#include <QMargins>
#include <QRect>
#include <QSize>

namespace app {

// The client geometry of a window of `wanted` size with a window-manager
// frame of `frame` on the screen area `available`: centred, as small as it
// must be to keep the whole frame (title bar included) on the area, and
// never placed so that its title bar is above or left of the area.
QRect FitToScreen(const QSize& wanted, const QMargins& frame, const QRect& available);

}  // namespace app
