// Starting the desktop's programs and hearing how they ended (see desktop_launcher.h).
#include "desktop_launcher.h"

#include "app/lang_text.h"
#include "app/text_helpers.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <vector>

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
    std::vector<std::string> texts;
    for (const QString& argument : arguments)
        texts.push_back(argument.toStdString());
    // A mail program may stay open for long and must outlive the reader: it is not waited for.
    if (!StartProgram(program.toStdString(), texts,
                      [ended](bool succeeded) { TellUiThread(ended, succeeded); }))
        TellUiThread(std::move(ended), false);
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
