// The reader's version check (see version_check_command.h).
#include "version_check_command.h"

#include "app/lang_text.h"
#include "app/message_box.h"
#include "feeds/http_client.h"
#include "feeds/version_check.h"
#include "main_actions.h"
#include "platform/debug_log.h"
#include "platform/errors.h"
#include "platform/paths.h"

#include <QAction>
#include <QApplication>
#include <QMetaObject>
#include <QProcess>
#include <QWidget>

namespace tw {

TVersionCheckCommand::TVersionCheckCommand(QWidget& window, TMainActions& actions)
    : QObject(&window), window_(window) {
    connect(actions.Get(TAct::CheckUpdates), &QAction::triggered, this,
            &TVersionCheckCommand::CheckNow);
    actions.MarkBuilt(TAct::CheckUpdates);
    actions.Get(TAct::CheckUpdates)->setEnabled(true);
}

TVersionCheckCommand::~TVersionCheckCommand() {
    stop_->store(true);
    if (startupThread_.joinable())
        startupThread_.join();
    if (menuThread_.joinable())
        menuThread_.join();
    if (menuCheckRunning_)
        QApplication::restoreOverrideCursor();
}

std::string TVersionCheckCommand::UnreachableText(const std::exception& failure) {
    std::string reason;
    const auto* http = dynamic_cast<const THttpError*>(&failure);
    switch (http ? http->Failure() : THttpFailure::Other) {
    case THttpFailure::TimedOut:
        reason = LangText("Message", "T2301", "no answer in time");
        break;
    case THttpFailure::HostNotFound:
        reason = LangText("Message", "T2302", "its name could not be found");
        break;
    case THttpFailure::Refused:
        reason = LangText("Message", "T2303", "the connection was refused");
        break;
    case THttpFailure::SecureConnection:
        reason = LangText("Message", "T2304", "no secure connection could be made");
        break;
    case THttpFailure::Status:
        reason = LangText("Message", "T2305", "it answered with error %d");
        if (const std::size_t at = reason.find("%d"); at != std::string::npos)
            reason.replace(at, 2, std::to_string(http->ResponseCode()));
        break;
    case THttpFailure::TooLarge:
        reason = LangText("Message", "T2306", "its answer was too large");
        break;
    default:
        reason = LangText("Message", "T2307", "no connection");
        break;
    }
    std::string text = LangText("Message", "T2300", "The update server could not be reached (%s).");
    // A translated text is never used as a printf format.
    if (const std::size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, reason);
    return text;
}

std::string TVersionCheckCommand::UpdaterProgram() {
    return ExecutableFolder() + "tidewire-upgrade";
}

TVersionCheckCommand::Outcome TVersionCheckCommand::Check(const std::atomic<bool>* stop) {
    Outcome outcome;
    try {
        auto client = NewHttpClient("upgrade");
        if (!client)
            throw Error("The HTTP client cannot be set up");
        if (stop)
            client->SetStopCheck([stop] { return stop->load(); });
        outcome.version = QueryUpdateServer(*client, false).version;
    } catch (const std::exception& error) {
        outcome.error = error.what();
        outcome.reason = UnreachableText(error);
    }
    return outcome;
}

void TVersionCheckCommand::StartupCheck() {
    if (startupThread_.joinable())
        return;
    // An updater that runs already is only brought forward. The key store is read here, on
    // the UI thread, since a failing read shows its message.
    if (BringUpdaterForward())
        return;
    auto stop = stop_;
    startupThread_ = std::thread([this, stop] {
        const Outcome outcome = Check(stop.get());
        if (stop->load())
            return;
        // Queued to this object: dropped unread when the window has gone meanwhile.
        QMetaObject::invokeMethod(
            this, [this, outcome] { Offer(outcome, false); }, Qt::QueuedConnection);
    });
}

void TVersionCheckCommand::CheckNow() {
    if (BringUpdaterForward())
        return;
    // A check under way answers when it ends; asking again starts no second one.
    if (menuCheckRunning_)
        return;
    if (menuThread_.joinable())
        menuThread_.join(); // the last check, ended already
    // The window keeps working while the server is asked; the cursor says a check runs.
    menuCheckRunning_ = true;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    auto stop = stop_;
    menuThread_ = std::thread([this, stop] {
        const Outcome outcome = Check(stop.get());
        if (stop->load())
            return;
        QMetaObject::invokeMethod(
            this,
            [this, outcome] {
                menuCheckRunning_ = false;
                QApplication::restoreOverrideCursor();
                Offer(outcome, true);
            },
            Qt::QueuedConnection);
    });
}

void TVersionCheckCommand::Offer(const Outcome& outcome, bool fromMenu) {
    if (outcome.error) {
        // A check nobody asked for does not interrupt the start with a box.
        LogDroppedError(fromMenu ? "version check" : "version check at start", *outcome.error);
        if (fromMenu)
            ShowInfo(outcome.reason);
        return;
    }
    if (!IsNewerVersion(outcome.version)) {
        if (fromMenu)
            ShowInfo(LangText("Message", "T1000", "You are using the latest version of Tidewire."));
        return;
    }
    if (!AskYesNo(LangText("Message", "T2010",
                           "A new version of Tidewire Reader is available,Would you like to "
                           "upgrade now?")))
        return;
    const std::string updater = UpdaterProgram();
    // The version is the updater's one argument, never shell text.
    if (!FileExists(updater) ||
        !QProcess::startDetached(QString::fromStdString(updater),
                                 {QString::fromStdString(outcome.version)})) {
        ShowInfo(LangText("Message", "T2011",
                          "Internal error.(file upgrade.exe missed). please re-install Tidewire "
                          "Reader."));
    }
}

} // namespace tw
