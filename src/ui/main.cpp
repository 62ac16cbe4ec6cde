// tidewire: the reader program. One reader runs per data folder: a second start on the same
// folder hands its command line to the reader running there and exits. Otherwise it checks the
// store engine, opens the store, and runs the main window until it closes.
//   tidewire [--home DIR] [--verbose] [LINK]
#include "app/global.h"
#include "app/handoff.h"
#include "app/message_box.h"
#include "main_form.h"
#include "page_scheme.h"
#include "platform/debug_log.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/single_instance.h"
#include "platform/xdg_entries.h"
#include "qt_message_box.h"
#include "reader_application.h"
#include "store/data_module.h"

#include <QApplication>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>
#include <xcb/xcb.h>

namespace {

// Whether the toolkit will draw on an X server that offers no direct rendering (neither DRI3
// nor DRI2: Xvfb, VNC servers and other virtual displays). There OpenGL in this process can
// only be Mesa's software renderer. `platform` is the platform named by -platform, if any.
bool XServerWithoutDirectRendering(const QByteArray& platform) {
    const QByteArray chosen = platform.isEmpty() ? qgetenv("QT_QPA_PLATFORM") : platform;
    // A desktop session that may pick another platform is left alone.
    if (!chosen.isEmpty() ? !chosen.startsWith("xcb")
                          : qgetenv("XDG_SESSION_TYPE") == "wayland" ||
                                qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        return false;
    if (!qEnvironmentVariableIsSet("DISPLAY"))
        return false;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (!connection || xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const auto offered = [connection](const char* name) {
        const xcb_query_extension_cookie_t cookie =
            xcb_query_extension(connection, static_cast<std::uint16_t>(std::strlen(name)), name);
        xcb_query_extension_reply_t* reply = xcb_query_extension_reply(connection, cookie, nullptr);
        const bool present = reply && reply->present;
        std::free(reply);
        return present;
    };
    const bool direct = offered("DRI3") || offered("DRI2");
    xcb_disconnect(connection);
    return !direct;
}

// With the web engine's GPU use switched off (--disable-gpu), or on an X server without
// direct rendering, pages are drawn in software; the window then composites them in software
// too instead of loading a software OpenGL stack (LLVM, the driver and its buffers: some
// 60-100 MB resident) only to copy those pictures. Pages look the same. Decided before the
// application object exists, since that makes the shared OpenGL context. A choice made in the
// environment is kept.
void CompositeInSoftwareWithoutGpu(const QByteArray& platform) {
    const QList<QByteArray> flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").split(' ');
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") ||
        (!flags.contains(QByteArrayLiteral("--disable-gpu")) &&
         !XServerWithoutDirectRendering(platform)))
        return;
    qputenv("QT_QUICK_BACKEND", QByteArrayLiteral("software"));
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", QByteArrayLiteral("none"));
}

} // namespace

int main(int argc, char** argv) {
    std::string home;
    std::vector<std::string> arguments;
    QByteArray platform;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--home" && i + 1 < argc) {
            home = argv[++i];
        } else if (argument.rfind("--home=", 0) == 0) {
            home = argument.substr(7);
        } else if (argument == "--verbose") {
            // Dropped errors and other developer notes go to standard error.
            tw::EnableDebugLog(true);
        } else if (argument == "-platform" && i + 1 < argc) {
            platform = argv[++i]; // Qt's own option
        } else {
            arguments.push_back(argument);
        }
    }

    // The data folder decides which reader a second start belongs to.
    const std::string homeFolder = tw::ResolveHomeFolder(home);
    tw::SingleInstance instance(tw::SingleInstance::DefaultLockPath(homeFolder));
    if (instance.TryAcquire() == tw::SingleInstance::State::HeldByOther) {
        // A second start (often of a moved or rebuilt program) also mends feed-link entries
        // whose hook is gone, so that links from a browser arrive again.
        try {
            tw::RefreshStaleHookEntries(tw::TGlobal::HookCommand());
        } catch (...) {
            tw::LogDroppedError("reader", "refreshing the feed-link entries");
        }
        tw::ForwardCommandLine(homeFolder, arguments);
        return 0;
    }

    // Started under another file name (a copy, a renamed link), the reader ends silently.
    const std::string self = std::filesystem::path(tw::ExecutablePath()).filename().string();
    if (QString::fromStdString(self).compare(QStringLiteral("tidewire"), Qt::CaseInsensitive) != 0)
        return 0;

    CompositeInSoftwareWithoutGpu(platform);
    tw::RegisterPageScheme();
    // Errors that no command caught are shown and logged by the application object.
    tw::TReaderApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tidewire Reader"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tidewire Reader"));
    QApplication::setQuitOnLastWindowClosed(false);
    tw::QtMessageBoxHandler messageBoxes;
    tw::SetMessageBoxHandler(&messageBoxes);

    int status = 0;
    try {
        tw::ForceDirectories(homeFolder);
        tw::TGlobal& global = tw::CreateGlobal(homeFolder);
        tw::CheckSQLiteEngine();
        // A store this build must not write (a newer one, a read-only folder) is shown
        // read-only, with the reason.
        tw::TDataModule dm(global.HomeFolder, tw::TStoreAccess::ReadIfNeeded);
        {
            tw::TMainForm form(dm, global);
            form.SetCommandLine(arguments);
            messageBoxes.SetParent(&form);
            // The window may hide to the tray; the program ends when it really closes.
            QObject::connect(&form, &tw::TMainForm::closedForGood, &app, &QApplication::quit,
                             Qt::QueuedConnection);
            form.show();
            if (dm.ReadOnly())
                tw::ShowInfo(dm.ReadOnlyReason());
            status = app.exec();
            messageBoxes.SetParent(nullptr);
        }
    } catch (const tw::SilentAbort&) {
        status = 1;
    } catch (const std::exception& error) {
        tw::ShowInfo(error.what());
        status = 1;
    }
    tw::SetMessageBoxHandler(nullptr);
    tw::DestroyGlobal();
    return status;
}
