// The light or dark look of the window and its pages: what the desktop prefers (read from
// the desktop portal's appearance settings over D-Bus and followed while the program runs),
// the user's choice that overrides it (Tools > Options, TGlobal::ColorScheme), and applying
// the outcome to the widgets. Pages take the look from TPageRenderer::DarkPages and the
// browser pane's page background; this unit only decides and paints widgets.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPalette>
#include <QString>
#include <QVariant>
#include <optional>

class QApplication;
class QDBusPendingCallWatcher;
class QDBusVariant;

namespace tw {

// The portal's "color-scheme" values.
enum class TDesktopScheme { NoPreference = 0, PreferDark = 1, PreferLight = 2 };

// The user's choice, as TGlobal::ColorScheme stores it.
enum class TLookChoice { System = 0, Light = 1, Dark = 2 };

// Whether the window and pages are dark: the user's choice, or with System the desktop's
// preference (no preference, or no portal, is light).
bool IsDarkLook(TLookChoice choice, TDesktopScheme desktop);
// The stored setting as a choice; numbers out of range read as System.
TLookChoice LookChoiceOf(int stored);

// The scheme a portal reply carries: the value may come wrapped in one or more variants
// (Read wraps it once more than ReadOne). Nullopt for a value that is no number or is not
// one of the known ones.
std::optional<TDesktopScheme> DesktopSchemeOfReply(const QVariant& value);

// Reads the desktop's colour scheme from the portal and follows its changes. Every call is
// asynchronous, so a slow or missing portal never holds the window up; until an answer
// arrives the scheme is NoPreference.
class TDesktopColorScheme : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.freedesktop.portal.Desktop";
    static constexpr const char* kPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* kInterface = "org.freedesktop.portal.Settings";
    static constexpr const char* kNamespace = "org.freedesktop.appearance";
    static constexpr const char* kKey = "color-scheme";

    explicit TDesktopColorScheme(QDBusConnection bus, QObject* parent = nullptr);

    // Asks the portal (ReadOne, else the older Read) and subscribes to SettingChanged.
    void Start();
    TDesktopScheme Scheme() const { return scheme_; }

signals:
    // The desktop's preference became known or changed.
    void schemeChanged(tw::TDesktopScheme scheme);

private slots:
    void SettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    void Ask(const QString& method);
    void Answered(QDBusPendingCallWatcher* watcher, const QString& method);
    void Take(const QVariant& value);

    QDBusConnection bus_;
    TDesktopScheme scheme_ = TDesktopScheme::NoPreference;
};

// The dark palette of the widgets (used with the Fusion style).
QPalette DarkPalette();

// Paints the application's widgets light or dark. The first call remembers the style and
// palette the program started with; light gives them back.
void ApplyWidgetLook(QApplication& application, bool dark);

} // namespace tw
