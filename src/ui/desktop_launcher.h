// Handing things to the desktop's own programs: a "mailto:" address to its mail program
// (xdg-email, else xdg-open), a folder to its file manager (xdg-open). The program is started
// with an argument vector, never through a shell, and not waited for; when it cannot be
// started or ends with a failure (xdg-email and xdg-open exit non-zero when the desktop has
// no program for the address), the caller hears of it on the UI thread and tells the user,
// instead of nothing happening.
//
// Tests replace the starter (SetDesktopLauncher) and look at what would have been started.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <string>

namespace tw {

// Called once with true when the program ended well, false when it could not be started or
// ended with a failure.
using TLaunchEnded = std::function<void(bool succeeded)>;
// Starts `program` with `arguments` and calls `ended` on the UI thread once it is known how
// it went.
using TDesktopLauncher =
    std::function<void(const QString& program, const QStringList& arguments, TLaunchEnded ended)>;
// nullptr restores the real starter.
void SetDesktopLauncher(TDesktopLauncher launcher);
void LaunchDesktopProgram(const QString& program, const QStringList& arguments, TLaunchEnded ended);

// Hands a "mailto:" address to the desktop's mail program; `done(false)` when neither
// xdg-email nor xdg-open could hand it on.
void OpenMailAddress(const std::string& address, TLaunchEnded done);
// The message for that case.
std::string NoMailProgramText();

// Shows a local folder in the desktop's file manager; `done(false)` when none could.
void OpenFolderOnDesktop(const std::string& folder, TLaunchEnded done);
// The message for that case, naming the folder.
std::string NoFileManagerText(const std::string& folder);

} // namespace tw
