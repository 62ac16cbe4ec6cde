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
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const Outcome outcome = Check(nullptr);
    QApplication::restoreOverrideCursor();
    Offer(outcome, true);
}

void TVersionCheckCommand::Offer(const Outcome& outcome, bool fromMenu) {
    if (outcome.error) {
        // A check nobody asked for does not interrupt the start with a box.
        if (fromMenu)
            ShowInfo(*outcome.error);
        else
            LogDroppedError("version check at start", *outcome.error);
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
