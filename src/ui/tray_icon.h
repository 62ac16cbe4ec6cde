// The reader's icon in the desktop's tray: its menu, the animation while updates run and the
// balloon that tells of new items. Shown only when the user asked for the tray.
#pragma once

#include <QObject>
#include <QString>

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
    void SetToolTip(const QString& text);
    // The icon cycles through its frames while on.
    void SetAnimation(bool on);
    bool Animating() const;
    // Shows the balloon (where the tray shows one) and takes it away two seconds later.
    void ShowBalloon(const QString& title, const QString& text);

signals:
    // The icon was clicked or double-clicked.
    void activated();

private:
    QSystemTrayIcon* icon_ = nullptr;
    QTimer* animation_ = nullptr;
    int frame_ = 0;
};

} // namespace tw
