// Keeping restored windows inside the screen's work area.
#include "window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace tw {

QRect KeepInside(const QRect& frame, const QRect& available) {
    if (available.isEmpty() || frame.isEmpty())
        return frame;
    QRect kept = frame;
    kept.setWidth(std::min(frame.width(), available.width()));
    kept.setHeight(std::min(frame.height(), available.height()));
    // Right and bottom edges first, so that a window larger than the area ends at its top left.
    if (kept.right() > available.right())
        kept.moveRight(available.right());
    if (kept.bottom() > available.bottom())
        kept.moveBottom(available.bottom());
    if (kept.left() < available.left())
        kept.moveLeft(available.left());
    if (kept.top() < available.top())
        kept.moveTop(available.top());
    return kept;
}

void KeepWindowOnScreen(QWidget& window) {
    // A maximised window is checked too: where no window manager places it, the toolkit puts
    // it below an assumed title bar, with its bottom beyond the screen. One the window manager
    // maximised lies inside already and stays as it is.
    if (window.windowState() & (Qt::WindowFullScreen | Qt::WindowMinimized))
        return;
    const QRect frame = window.frameGeometry();
    const QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect kept = KeepInside(frame, screen->availableGeometry());
    if (kept == frame)
        return;
    // The frame's edges around the client area stay as the window manager draws them.
    const QRect client = window.geometry();
    const QMargins edges(client.left() - frame.left(), client.top() - frame.top(),
                         frame.right() - client.right(), frame.bottom() - client.bottom());
    window.setGeometry(kept.marginsRemoved(edges));
}

} // namespace tw
