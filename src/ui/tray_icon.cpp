// The tray icon and its animation.
#include "tray_icon.h"

#include "qt_text.h"
#include "tree_images.h"

#include <QFont>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <algorithm>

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
    toolTip_ = QStringLiteral("Tidewire Reader");
    icon_->setToolTip(toolTip_);
    connect(icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
                    emit activated();
            });
    animation_ = new QTimer(this);
    animation_->setInterval(kAnimationMs);
    connect(animation_, &QTimer::timeout, this, [this] {
        frame_ = frame_ % (kTrayFrameCount - 1) + 1;
        icon_->setIcon(Frame(frame_));
    });
}

QIcon TTrayIcon::Frame(int frame) const {
    if (unread_ <= 0)
        return TrayFrame(frame);
    // A red badge with the count in the lower right, over the feed symbol; drawn at the sizes
    // trays ask for, so the figures stay sharp.
    const QString text = unread_ > 99 ? QStringLiteral("99+") : QString::number(unread_);
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap = TrayFrame(frame).pixmap(size, size);
        pixmap.setDevicePixelRatio(1.0);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        QFont font = painter.font();
        font.setBold(true);
        font.setPixelSize(std::max(7, size * (text.size() > 2 ? 5 : 6) / 12));
        painter.setFont(font);
        const int height = size * 7 / 12;
        const int width = std::min(
            size, std::max(height, painter.fontMetrics().horizontalAdvance(text) + size / 6));
        const QRect badge(size - width, size - height, width, height);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xD0, 0x21, 0x21));
        painter.drawRoundedRect(badge, height / 2.0, height / 2.0);
        painter.setPen(Qt::white);
        painter.drawText(badge, Qt::AlignCenter, text);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon TTrayIcon::CurrentIcon() const {
    return icon_->icon();
}

void TTrayIcon::SetUnreadCount(int count) {
    count = std::max(0, count);
    if (count == unread_)
        return;
    unread_ = count;
    icon_->setIcon(Frame(animation_->isActive() ? frame_ : 0));
    ShowToolTip();
}

void TTrayIcon::ShowToolTip() {
    if (unread_ <= 0) {
        icon_->setToolTip(toolTip_);
        return;
    }
    icon_->setToolTip(
        toolTip_ + QLatin1Char('\n') +
        Lang("Notify", "1020", "%1 unread item(s)").replace("%1", QString::number(unread_)));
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
    toolTip_ = text;
    ShowToolTip();
}

void TTrayIcon::SetAnimation(bool on) {
    if (on) {
        animation_->start();
    } else {
        animation_->stop();
        frame_ = 0;
        icon_->setIcon(Frame(0));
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
