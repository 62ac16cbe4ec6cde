// Starting the desktop's programs and hearing how they ended (see desktop_launcher.h).
#include "desktop_launcher.h"

#include "app/lang_text.h"
#include "platform/debug_log.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace tw {

namespace {

TDesktopLauncher& Launcher() {
    static TDesktopLauncher launcher;
    return launcher;
}

// Runs `ended` on the UI thread; dropped when the application has gone.
void TellUiThread(TLaunchEnded ended, bool succeeded) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app, [ended = std::move(ended), succeeded] { ended(succeeded); }, Qt::QueuedConnection);
}

void SpawnAndWatch(const QString& program, const QStringList& arguments, TLaunchEnded ended) {
    std::vector<std::string> texts{program.toStdString()};
    for (const QString& argument : arguments)
        texts.push_back(argument.toStdString());
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawnp(&child, texts.front().c_str(), nullptr, nullptr, argv.data(), environ) !=
        0) {
        TellUiThread(std::move(ended), false);
        return;
    }
    // The program is not waited for here: a mail program may stay open for long, and it must
    // outlive the reader. A small thread collects it when it ends.
    std::thread([child, ended = std::move(ended)]() mutable {
        int status = 0;
        pid_t waited = 0;
        while ((waited = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
        }
        TellUiThread(std::move(ended),
                     waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }).detach();
}

std::string WithArgument(std::string text, const std::string& argument) {
    // A translated text is never used as a printf format.
    if (const std::size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, argument);
    return text;
}

} // namespace

void SetDesktopLauncher(TDesktopLauncher launcher) {
    Launcher() = std::move(launcher);
}

void LaunchDesktopProgram(const QString& program, const QStringList& arguments,
                          TLaunchEnded ended) {
    if (Launcher())
        Launcher()(program, arguments, std::move(ended));
    else
        SpawnAndWatch(program, arguments, std::move(ended));
}

void OpenMailAddress(const std::string& address, TLaunchEnded done) {
    const QStringList arguments{QString::fromStdString(address)};
    LaunchDesktopProgram(QStringLiteral("xdg-email"), arguments,
                         [arguments, done = std::move(done)](bool sent) {
                             if (sent) {
                                 done(true);
                                 return;
                             }
                             // No xdg-email, or it found no mail program: the desktop's
                             // opener may still know one for "mailto:".
                             LaunchDesktopProgram(QStringLiteral("xdg-open"), arguments, done);
                         });
}

std::string NoMailProgramText() {
    return LangText("Message", "T2310",
                    "No e-mail program could be started. Install one, or choose one as the "
                    "desktop's default e-mail program.");
}

void OpenFolderOnDesktop(const std::string& folder, TLaunchEnded done) {
    // A folder whose name starts with '-' would be read as an option of the opener.
    const std::string target = !folder.empty() && folder.front() == '-' ? "./" + folder : folder;
    LaunchDesktopProgram(QStringLiteral("xdg-open"), {QString::fromStdString(target)},
                         std::move(done));
}

std::string NoFileManagerText(const std::string& folder) {
    return WithArgument(LangText("Message", "T2311",
                                 "No file manager could be started to show the folder %s. "
                                 "Install one, or choose one as the desktop's default."),
                        folder);
}

} // namespace tw
