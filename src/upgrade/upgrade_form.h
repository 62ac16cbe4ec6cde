// The updater's window: asks the update server when it has no version, downloads the
// installer with progress (or reuses one of the same version that is already there), checks
// its SHA-256, closes the running reader over its socket and starts the installer.
#pragma once

#include "platform/local_message.h"

#include <QWidget>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace tw {

class TUpgradeForm : public QWidget {
    Q_OBJECT

public:
    // The texts the window shows; the updater has no language files.
    static constexpr const char* kCaption = "Tidewire reader upgrade..";
    static constexpr const char* kUpgradeTo = "Upgrade to ";
    static constexpr const char* kDownloadText = "&Download && Upgrade";
    static constexpr const char* kStopText = "&Stop";
    static constexpr const char* kProgressFormat = "Downloaded %d byte (total size %s K)";
    static constexpr const char* kAborted = "Download aborted!";
    static constexpr const char* kMustClose = "Now, must close Tidewire reader to upgrade!";
    static constexpr const char* kClosing = "Closing Tidewire reader...";
    static constexpr const char* kNotClosed =
        "Tidewire reader did not close. Close it, then press the button again.";
    static constexpr const char* kLatest = "You are using the latest version of Tidewire.";
    static constexpr const char* kDigestMissing =
        "The update server published no checksum for the installer, so it was not started and "
        "has been deleted.";
    static constexpr const char* kDigestDiffers =
        "The downloaded installer does not match the checksum published by the update server, "
        "so it was not started and has been deleted.";
    static constexpr const char* kStartFailed = "The installer could not be started: ";

    // How long the reader gets to close.
    static constexpr std::chrono::seconds kCloseTimeLimit{30};

    // `version`: the first command-line argument (may be empty).
    explicit TUpgradeForm(const std::string& version, QWidget* parent = nullptr);
    ~TUpgradeForm() override;

    // What tests and the program's end look at.
    const std::string& Version() const { return version_; }
    bool Busy() const { return busy_; }
    bool Ready() const { return ready_; }
    const std::string& InstallerFile() const { return installerPath_; }
    // How long the reader gets to close (tests shorten it).
    void SetCloseTimeLimit(std::chrono::milliseconds limit) { closeTimeLimit_ = limit; }
    // Runs when the install step has started the installer (true) or given up (false).
    std::function<void(bool started)> onInstallFinished;

    // "Download & Upgrade": asks the server, then takes the installer that is there or
    // downloads it; while a download runs the same button ("Stop") stops it.
    void OnInstallClicked();
    void OnCloseClicked();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Results handed from the download thread to the window.
    void DownloadBegins(int64_t totalBytes);
    void DownloadWork(int64_t bytesSoFar);
    void DownloadEnds();
    void DownloadFinished(std::string bytes, std::string error, bool stopped);
    void StartDownload();
    void StopDownload();
    // The installer is there and checked: closes the reader, then starts the installer.
    void OnInstallerReady();
    void CloseSent(SendStatus status);
    void StartInstaller();
    void RefuseInstaller(const char* reason);
    void BringToFront();
    void SetBusy(bool busy);

    // The controls keep the object names the window's tests find them by ("Label002",
    // "Button1", "btClose", "Label001", "ProgressBar").
    QLabel* versionLabel_ = nullptr; // "Upgrade to <version>"
    QPushButton* installButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    QLabel* progressLabel_ = nullptr; // the download's progress and what went wrong
    QProgressBar* progressBar_ = nullptr;
    QTimer* installTimer_ = nullptr; // runs OnInstallerReady once the installer is there
    QTimer* syncTimer_ = nullptr; // moves the bar while the reader closes

    bool busy_ = false;  // a download runs (or the server query failed, as before)
    bool ready_ = false; // the installer is there and checked
    bool done_ = false;  // the reader has been closed
    std::string version_;
    std::string sha256_; // the digest the update server published for the installer
    std::string installerPath_;
    int64_t totalKB_ = 0;
    bool workBegun_ = false;
    std::chrono::milliseconds closeTimeLimit_ = kCloseTimeLimit;

    std::thread downloadThread_;
    std::shared_ptr<std::atomic<bool>> stopDownload_;
    std::thread closeThread_;
    std::unique_ptr<LocalMessageServer> server_; // published as UpgradeHandle
};

} // namespace tw
