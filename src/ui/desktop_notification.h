// A message on the desktop's notification service (the freedesktop notifications interface on
// the session bus), for news that arrive while the reader has no tray icon to show a balloon.
#pragma once

#include <QString>

namespace tw {

// Sends the notification without waiting for an answer. Returns false when there is no
// session bus or no notification service on it; nothing is shown then.
bool SendDesktopNotification(const QString& title, const QString& text);

} // namespace tw
