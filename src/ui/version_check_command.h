// Help > "Check for Updates" and the check at start: asks the update server for a newer
// version and, when the user agrees, starts tidewire-upgrade beside the reader with it. The
// check at start runs on its own thread and stays silent (a failure leaves a debug-log line);
// the menu command waits with the hourglass and reports failures and "latest version".
#pragma once

#include <QObject>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

class QWidget;

namespace tw {

class TMainActions;

class TVersionCheckCommand : public QObject {
    Q_OBJECT
public:
    TVersionCheckCommand(QWidget& window, TMainActions& actions);
    // Abandons a check still running and waits for its thread.
    ~TVersionCheckCommand() override;

    // The start-up check, on a thread of its own.
    void StartupCheck();
    // The menu command: the server is asked on a thread, and the answer shown when it comes.
    void CheckNow();

    // The updater program beside the reader.
    static std::string UpdaterProgram();
    // "The update server could not be reached (reason)." for a failed query: the reason in a
    // few words, never the query's address or the transfer library's wording.
    static std::string UnreachableText(const std::exception& failure);

private:
    struct Outcome {
        std::optional<std::string> error; // the query failed: the full text, for the log
        std::string reason;               // ...and why, in a few words for the message
        std::string version;              // the server's version
    };
    static Outcome Check(const std::atomic<bool>* stop);
    void Offer(const Outcome& outcome, bool fromMenu);

    QWidget& window_;
    std::thread startupThread_;
    std::thread menuThread_;
    bool menuCheckRunning_ = false;
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
};

} // namespace tw
