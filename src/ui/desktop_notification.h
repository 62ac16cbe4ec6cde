// Messages on the desktop's notification service (the freedesktop notifications interface on
// the session bus): the notice of new items at the end of an update, with a default action
// that brings the window up with the channel the notice names.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <cstdint>

namespace tw {

// Sends the notification without waiting for an answer. Returns false when there is no
// session bus or no notification service on it; nothing is shown then.
bool SendDesktopNotification(const QString& title, const QString& text);

// Whether the session bus has a notification service.
bool DesktopNotificationsAvailable();

// Notifications whose click (the service's "default" action) is reported with the channel it
// names. Only the signals of the service's own bus name are heard, and only for notifications
// this object sent.
class TDesktopNotifier : public QObject {
    Q_OBJECT
public:
    explicit TDesktopNotifier(QObject* parent);

    // Sends the notice; `channelId` comes back through `activated` when it is clicked. False
    // when there is no service to send it to.
    bool Notify(const QString& title, const QString& text, std::int64_t channelId);

signals:
    void activated(std::int64_t channelId);
    // The service answered the Notify call with this id (tests wait for it).
    void shown(uint id);

private slots:
    void OnActionInvoked(uint id, const QString& actionKey);
    void OnClosed(uint id, uint reason);

private:
    bool connected_ = false;
    QHash<uint, std::int64_t> channels_;
};

} // namespace tw
