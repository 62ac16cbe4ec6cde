// The tray icon and its animation.
#include "tray_icon.h"

#include "tree_images.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

namespace tw {

namespace {
constexpr int kAnimationMs = 250;
constexpr int kBalloonHideMs = 2000;
constexpr int kBalloonShowMs = 10000;
std::optional<bool> trayAvailableOverride;
} // namespace

TTrayIcon::TTrayIcon(QObject& owner, QMenu* menu) : QObject(&owner) {
    icon_ = new QSystemTrayIcon(TrayFrame(0), this);
    icon_->setObjectName("Trayicon");
    icon_->setContextMenu(menu);
    icon_->setToolTip(QStringLiteral("Tidewire Reader"));
    connect(icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
                    emit activated();
            });
    animation_ = new QTimer(this);
    animation_->setInterval(kAnimationMs);
    connect(animation_, &QTimer::timeout, this, [this] {
        frame_ = frame_ % (kTrayFrameCount - 1) + 1;
        icon_->setIcon(TrayFrame(frame_));
    });
}

void TTrayIcon::SetVisible(bool visible) {
    icon_->setVisible(visible);
}

bool TTrayIcon::Visible() const {
    return icon_->isVisible();
}

bool TTrayIcon::TrayAvailable() {
    return trayAvailableOverride.value_or(QSystemTrayIcon::isSystemTrayAvailable());
}

void TTrayIcon::OverrideTrayAvailable(std::optional<bool> available) {
    trayAvailableOverride = available;
}

void TTrayIcon::SetToolTip(const QString& text) {
    icon_->setToolTip(text);
}

void TTrayIcon::SetAnimation(bool on) {
    if (on) {
        animation_->start();
    } else {
        animation_->stop();
        frame_ = 0;
        icon_->setIcon(TrayFrame(0));
    }
}

bool TTrayIcon::Animating() const {
    return animation_->isActive();
}

void TTrayIcon::ShowBalloon(const QString& title, const QString& text) {
    if (icon_->isVisible())
        icon_->showMessage(title, text, QSystemTrayIcon::Information, kBalloonShowMs);
    QTimer::singleShot(kBalloonHideMs, this, [this] {
        // Showing an empty message replaces the balloon where the tray allows it.
        if (icon_->isVisible())
            icon_->showMessage({}, {}, QSystemTrayIcon::NoIcon, 1);
    });
}

} // namespace tw
