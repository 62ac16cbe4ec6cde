// Desktop notifications over D-Bus.
#include "desktop_notification.h"

#include "app/lang_text.h"
#include "platform/debug_log.h"
#include "qt_text.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace tw {

namespace {
// The service name also serves as the interface name, both in NotifyCall and in Notify's signal
// subscriptions.
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// The expiry timeout in milliseconds, passed as Notify's last argument.
constexpr int kShowMs = 10000;

// The arguments follow Notify's order: application name, replaces-id 0 (a new notice), icon,
// summary, body, actions, hints and timeout. The actions list alternates key and label.
QDBusMessage NotifyCall(const QString& title, const QString& text, const QStringList& actions) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kService), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("org.tidewire.Tidewire"));
    hints.insert(QStringLiteral("category"), QStringLiteral("transfer.complete"));
    // Texts from feeds reach the body: the service may read markup, so it is escaped.
    call << QStringLiteral("Tidewire") << 0u << QStringLiteral("tidewire") << title
         << text.toHtmlEscaped() << actions << hints << kShowMs;
    return call;
}
} // namespace

bool DesktopNotificationsAvailable() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() &&
           bus.interface()->isServiceRegistered(QString::fromLatin1(kService)).value();
}

// send does not wait for a reply, so true means the call was queued, not that the notice was
// shown. With an empty actions list, a click on this notice is never reported.
bool SendDesktopNotification(const QString& title, const QString& text) {
    if (!DesktopNotificationsAvailable()) {
        LogDroppedError("desktop notification", "no notification service on the session bus");
        return false;
    }
    return QDBusConnection::sessionBus().send(NotifyCall(title, text, {}));
}

TDesktopNotifier::TDesktopNotifier(QObject* parent) : QObject(parent) {}

bool TDesktopNotifier::Notify(const QString& title, const QString& text, std::int64_t channelId) {
    if (!DesktopNotificationsAvailable()) {
        LogDroppedError("desktop notification", "no notification service on the session bus");
        return false;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The two signals are subscribed once. If either connect fails, connected_ stays false and the
    // subscription is tried again on the next Notify.
    if (!connected_) {
        // Naming the service makes the bus deliver only the signals its owner sends.
        const QString service = QString::fromLatin1(kService);
        const QString path = QString::fromLatin1(kPath);
        connected_ = bus.connect(service, path, service, QStringLiteral("ActionInvoked"), this,
                                 SLOT(OnActionInvoked(uint, QString))) &&
                     bus.connect(service, path, service, QStringLiteral("NotificationClosed"), this,
                                 SLOT(OnClosed(uint, uint)));
    }
    // The key "default" is the one OnActionInvoked accepts; the second entry is its label.
    const QStringList actions{QStringLiteral("default"),
                              Lang("Notify", "1010", "Show the channel")};
    // The call is asynchronous and Notify returns true before the service answers, so a failing
    // call is only logged inside the lambda.
    auto* watcher =
        new QDBusPendingCallWatcher(bus.asyncCall(NotifyCall(title, text, actions)), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, channelId](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                const QDBusPendingReply<uint> reply = *call;
                if (reply.isError()) {
                    LogDroppedError("desktop notification", S(reply.error().message()));
                    return;
                }
                // The id is mapped to its channel only after a successful reply; until then, a
                // click on that notice is ignored.
                channels_.insert(reply.value(), channelId);
                emit shown(reply.value());
            });
    return true;
}

// Only ids in channels_ with the "default" key count. The entry is erased, so a second activation
// of the same id emits nothing.
void TDesktopNotifier::OnActionInvoked(uint id, const QString& actionKey) {
    const auto found = channels_.constFind(id);
    if (found == channels_.cend() || actionKey != QLatin1String("default"))
        return;
    const std::int64_t channelId = found.value();
    channels_.erase(found);
    emit activated(channelId);
}

// The mapping is dropped whatever the close reason, so notices that are never clicked do not pile
// up in channels_.
void TDesktopNotifier::OnClosed(uint id, uint /*reason*/) {
    channels_.remove(id);
}

} // namespace tw
