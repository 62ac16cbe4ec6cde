// The reader's icon in the desktop's tray: its menu, the animation while updates run and the
// balloon that tells of new items. Shown only when the user asked for the tray. The window
// hides itself to the tray only while the icon is really shown: on a desktop without a tray
// a hidden window could never be brought back.
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <optional>

class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace tw {

class TTrayIcon : public QObject {
    Q_OBJECT
public:
    TTrayIcon(QObject& owner, QMenu* menu);

    QSystemTrayIcon* Icon() const { return icon_; }
    void SetVisible(bool visible);
    bool Visible() const;
    // Whether the desktop has a tray to show the icon in.
    static bool TrayAvailable();
    // Whether the icon is visible in a tray, so that a hidden window can come back by it.
    bool Shown() const { return Visible() && TrayAvailable(); }
    // Tests decide whether a tray is there (the offscreen platform has none); nullopt asks
    // the desktop again.
    static void OverrideTrayAvailable(std::optional<bool> available);
    void SetToolTip(const QString& text);
    // The unread items of every channel: drawn on the icon (99+ above 99) and told in the
    // tooltip; 0 shows the plain icon.
    void SetUnreadCount(int count);
    int UnreadCount() const { return unread_; }
    // The icon as shown now (tests look at it).
    QIcon CurrentIcon() const;
    // The icon cycles through its frames while on.
    void SetAnimation(bool on);
    bool Animating() const;
    // Shows the balloon (where the tray shows one) and takes it away two seconds later.
    void ShowBalloon(const QString& title, const QString& text);

signals:
    // The icon was clicked or double-clicked.
    void activated();

private:
    // The frame with the unread count drawn on it.
    QIcon Frame(int frame) const;
    void ShowToolTip();

    QSystemTrayIcon* icon_ = nullptr;
    int unread_ = 0;
    QString toolTip_;
    QTimer* animation_ = nullptr;
    int frame_ = 0;
};

} // namespace tw
