// Where a restored window may go: a size and place kept from another screen, another screen
// layout or a window manager that counted its frame differently must not leave part of the
// window (its status bar, its title bar) outside the screen's work area.
#pragma once

#include <QRect>

class QWidget;

namespace tw {

// `frame` moved, and shrunk where it is larger, so that all of it lies inside `available`.
// A frame already inside comes back unchanged; an empty `available` changes nothing.
QRect KeepInside(const QRect& frame, const QRect& available);

// Moves and shrinks a top-level window that is neither full screen nor minimised so that its
// frame lies inside the work area of the screen it is on (the primary screen when it is on
// none). Before the window is shown its frame is its client area.
void KeepWindowOnScreen(QWidget& window);

} // namespace tw
