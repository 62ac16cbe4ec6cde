// Desktop notifications over D-Bus.
#include "desktop_notification.h"

#include "platform/debug_log.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace tw {

namespace {
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr int kShowMs = 10000;
} // namespace

bool SendDesktopNotification(const QString& title, const QString& text) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered(QString::fromLatin1(kService)).value()) {
        LogDroppedError("desktop notification", "no notification service on the session bus");
        return false;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kService), QStringLiteral("Notify"));
    // Texts from feeds reach the body: the service may read markup, so it is escaped.
    call << QStringLiteral("Tidewire") << 0u << QStringLiteral("tidewire") << title
         << text.toHtmlEscaped() << QStringList() << QVariantMap() << kShowMs;
    return bus.send(call);
}

} // namespace tw
