// The desktop's colour scheme over the portal, the user's choice, and the widgets' look.
#include "color_scheme.h"

#include "platform/debug_log.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>

namespace tw {

// An explicit Light or Dark choice decides alone and ignores the desktop; only System falls
// through to the desktop's value, where NoPreference and PreferLight both give light. For example,
// (System, PreferLight) gives false and (Dark, PreferLight) gives true.
bool IsDarkLook(TLookChoice choice, TDesktopScheme desktop) {
    switch (choice) {
    case TLookChoice::Light:
        return false;
    case TLookChoice::Dark:
        return true;
    case TLookChoice::System:
        break;
    }
    return desktop == TDesktopScheme::PreferDark;
}

// The stored integer follows TLookChoice's numbering. 0 and every other unknown number, such as -1
// or 7, read as System, so a damaged setting goes back to following the desktop.
TLookChoice LookChoiceOf(int stored) {
    switch (stored) {
    case 1:
        return TLookChoice::Light;
    case 2:
        return TLookChoice::Dark;
    default:
        return TLookChoice::System;
    }
}

// Peels the reply in three stages: up to four QDBusVariant layers, then one QDBusArgument that
// still holds a marshalled variant (its content goes through this function again), and finally the
// number itself.
std::optional<TDesktopScheme> DesktopSchemeOfReply(const QVariant& value) {
    QVariant inner = value;
    // Read answers a variant inside a variant; a bound on the unwrapping keeps a strange
    // reply from looping.
    for (int depth = 0; depth < 4 && inner.canConvert<QDBusVariant>() &&
                        inner.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth)
        inner = qvariant_cast<QDBusVariant>(inner).variant();
    // A marshalled value is only opened when it holds a variant; any other marshalled content
    // gives nullopt.
    if (inner.metaType() == QMetaType::fromType<QDBusArgument>()) {
        // A variant left marshalled: take the value out of it.
        const QDBusArgument argument = qvariant_cast<QDBusArgument>(inner);
        if (argument.currentType() == QDBusArgument::VariantType) {
            QDBusVariant nested;
            argument >> nested;
            return DesktopSchemeOfReply(nested.variant());
        }
        return std::nullopt;
    }
    // A value that does not convert, such as a non-numeric string, gives nullopt instead of being
    // read as 0, which would mean NoPreference.
    bool isNumber = false;
    const uint number = inner.toUInt(&isNumber);
    if (!isNumber)
        return std::nullopt;
    // Any other number, such as 3, gives nullopt; Take then logs it and keeps the scheme it had.
    switch (number) {
    case 0:
        return TDesktopScheme::NoPreference;
    case 1:
        return TDesktopScheme::PreferDark;
    case 2:
        return TDesktopScheme::PreferLight;
    default:
        return std::nullopt;
    }
}

TDesktopColorScheme::TDesktopColorScheme(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

// The subscription is made before the first read goes out, so a change made while that read is
// pending still reaches SettingChanged. A failed connect is only logged and the read is still
// sent. Without a session bus nothing is asked, and the scheme stays NoPreference.
void TDesktopColorScheme::Start() {
    if (!bus_.isConnected()) {
        LogDroppedError("look", "no session bus: the desktop's colour scheme is not followed");
        return;
    }
    // The slot is found by its signature's type names: QDBusVariant must be known by name
    // before the first connection, or the signal is never delivered.
    qRegisterMetaType<QDBusVariant>();
    if (!bus_.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                      QString::fromLatin1(kInterface), QStringLiteral("SettingChanged"), this,
                      SLOT(SettingChanged(QString, QString, QDBusVariant))))
        LogDroppedError("look", "the desktop's colour scheme changes are not followed");
    Ask(QStringLiteral("ReadOne"));
}

// The namespace and key go as two string arguments, and the call times out after 5000 ms. The
// watcher is parented to this object, and Answered frees it with deleteLater. The method name is
// captured so that Answered can tell whether the Read fallback is still open.
void TDesktopColorScheme::Ask(const QString& method) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kInterface), method);
    call << QString::fromLatin1(kNamespace) << QString::fromLatin1(kKey);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, method](QDBusPendingCallWatcher* done) { Answered(done, method); });
}

void TDesktopColorScheme::Answered(QDBusPendingCallWatcher* watcher, const QString& method) {
    watcher->deleteLater();
    const QDBusMessage reply = watcher->reply();
    // Only a ReadOne that fails with UnknownMethod is retried, so the fallback runs at most once.
    // A failing Read, a timeout or any other error is logged, and the scheme is left as it was.
    if (reply.type() == QDBusMessage::ErrorMessage) {
        // Portals before version 2 of the settings interface have only Read.
        if (method == QLatin1String("ReadOne") &&
            reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) {
            Ask(QStringLiteral("Read"));
            return;
        }
        LogDroppedError("look", "the desktop portal did not tell its colour scheme: " +
                                    reply.errorMessage().toStdString());
        return;
    }
    // An answer without arguments is dropped silently; otherwise its first argument is the
    // setting's value.
    if (reply.arguments().isEmpty())
        return;
    Take(reply.arguments().constFirst());
}

// The portal signals changes to every setting, so only the appearance namespace's colour-scheme
// key is taken.
void TDesktopColorScheme::SettingChanged(const QString& nameSpace, const QString& key,
                                         const QDBusVariant& value) {
    if (nameSpace != QLatin1String(kNamespace) || key != QLatin1String(kKey))
        return;
    Take(value.variant());
}

// Read answers and change signals both end here. schemeChanged is emitted only when the value
// differs from the one held. For example, a first answer of NoPreference emits nothing, because
// scheme_ starts as NoPreference.
void TDesktopColorScheme::Take(const QVariant& value) {
    const std::optional<TDesktopScheme> scheme = DesktopSchemeOfReply(value);
    if (!scheme) {
        LogDroppedError("look", "the desktop portal's colour scheme is no known value");
        return;
    }
    if (*scheme == scheme_)
        return;
    scheme_ = *scheme;
    emit schemeChanged(scheme_);
}

// Each setColor without a group sets the role for every colour group. The Disabled group is then
// overridden for the three text roles and for Highlight, so disabled widgets look different from
// enabled ones.
QPalette DarkPalette() {
    const QColor window(0x2b, 0x2d, 0x31);
    const QColor base(0x1f, 0x21, 0x25);
    const QColor text(0xdc, 0xdf, 0xe4);
    const QColor disabled(0x80, 0x84, 0x8b);
    const QColor highlight(0x2f, 0x6f, 0xd0);
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, QColor(0x27, 0x29, 0x2e));
    palette.setColor(QPalette::ToolTipBase, QColor(0x33, 0x36, 0x3b));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabled);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, QColor(0xff, 0x7b, 0x72));
    palette.setColor(QPalette::Light, QColor(0x3c, 0x3f, 0x45));
    palette.setColor(QPalette::Midlight, QColor(0x34, 0x37, 0x3c));
    palette.setColor(QPalette::Mid, QColor(0x45, 0x48, 0x4e));
    palette.setColor(QPalette::Dark, QColor(0x18, 0x19, 0x1c));
    palette.setColor(QPalette::Shadow, QColor(0x0e, 0x0f, 0x11));
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x7f, 0xb0, 0xff));
    palette.setColor(QPalette::LinkVisited, QColor(0xb3, 0x9d, 0xf0));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabled);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x45, 0x48, 0x4e));
    return palette;
}

namespace {

// What the program started with, so light gives it back.
struct TStartLook {
    QString styleName;
    QPalette palette;
};

// The function-local static is filled once by the first ApplyWidgetLook call. Later calls, light
// or dark, never overwrite it.
std::optional<TStartLook>& StartLook() {
    static std::optional<TStartLook> look;
    return look;
}

} // namespace

// The start look is captured before anything changes, so a first call with dark still records the
// original style and palette. Dark switches to Fusion only when the style is not already Fusion,
// compared without case. For light, the start style is restored only when it differs and the
// factory can create it; otherwise the current style stays, but the start palette is restored
// either way.
void ApplyWidgetLook(QApplication& application, bool dark) {
    std::optional<TStartLook>& start = StartLook();
    if (!start)
        start = TStartLook{application.style()->name(), QApplication::palette()};
    if (dark) {
        if (application.style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
            QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(DarkPalette());
        return;
    }
    if (application.style()->name().compare(start->styleName, Qt::CaseInsensitive) != 0) {
        if (QStyle* style = QStyleFactory::create(start->styleName))
            QApplication::setStyle(style);
    }
    QApplication::setPalette(start->palette);
}

} // namespace tw
