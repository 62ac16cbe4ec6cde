// The updater's window (see upgrade_form.h).
#include "upgrade_form.h"

#include "app/message_box.h"
#include "app/text_helpers.h"
#include "feeds/http_client.h"
#include "feeds/version_check.h"
#include "installer_file.h"
#include "platform/debug_log.h"
#include "platform/errors.h"
#include "platform/paths.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <climits>
#include <cstdio>
#include <unistd.h>

namespace tw {

namespace {

// Converts the std::string values used by this file into QString for the widgets.
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Changes the application display name, which Qt shows along with the window's title, so the
// download percentage appears there without touching the window's own title.
void SetApplicationTitle(const QString& title) {
    QGuiApplication::setApplicationDisplayName(title);
}

} // namespace

TUpgradeForm::TUpgradeForm(const std::string& version, QWidget* parent) : QWidget(parent) {
    setObjectName("TMainForm");
    setWindowTitle(kCaption);

    versionLabel_ = new QLabel(this);
    versionLabel_->setObjectName("Label002");
    QFont bold = versionLabel_->font();
    bold.setBold(true);
    versionLabel_->setFont(bold);
    // Hidden until a version is known, either from the argument or from the server's answer.
    versionLabel_->hide();

    // Decorative labels: what the window is for and where the maker is.
    auto* whatsNew = new QLabel(QStringLiteral("Wath's New?"), this);
    whatsNew->setObjectName("whatsNewLabel");
    auto* site =
        new QLabel(QString::fromUtf8(kMakerSiteAddress.data(), kMakerSiteAddress.size()), this);
    site->setObjectName("siteLabel");

    progressLabel_ = new QLabel(this);
    progressLabel_->setObjectName("Label001");
    progressLabel_->hide();
    progressBar_ = new QProgressBar(this);
    progressBar_->setObjectName("ProgressBar");
    progressBar_->setTextVisible(false);
    progressBar_->hide();

    installButton_ = new QPushButton(kDownloadText, this);
    installButton_->setObjectName("Button1");
    // As the default button it is pressed by Enter.
    installButton_->setDefault(true);
    closeButton_ = new QPushButton(QStringLiteral("&Close"), this);
    closeButton_->setObjectName("btClose");
    connect(installButton_, &QPushButton::clicked, this, &TUpgradeForm::OnInstallClicked);
    connect(closeButton_, &QPushButton::clicked, this, &TUpgradeForm::OnCloseClicked);

    // The timer polls every 500 ms; OnInstallerReady does nothing until ready_ is set, then stops
    // it.
    installTimer_ = new QTimer(this);
    installTimer_->setObjectName("installTimer");
    installTimer_->setInterval(500);
    connect(installTimer_, &QTimer::timeout, this, &TUpgradeForm::OnInstallerReady);
    syncTimer_ = new QTimer(this);
    syncTimer_->setInterval(500);
    // Moves the bar on in steps of 10 and wraps it: with a maximum of 60 it goes 0, 10 and so on
    // up to 60, then back to 0, seven steps or 3.5 s a round.
    connect(syncTimer_, &QTimer::timeout, this, [this] {
        const int next = progressBar_->value() + 10;
        progressBar_->setValue(next > progressBar_->maximum() ? 0 : next);
    });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(versionLabel_);
    layout->addWidget(whatsNew);
    layout->addWidget(site);
    layout->addStretch(1);
    layout->addWidget(progressLabel_);
    layout->addWidget(progressBar_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(installButton_);
    buttons->addWidget(closeButton_);
    layout->addLayout(buttons);
    resize(420, 200);

    try {
        // A failure leaves installerPath_ empty; OnInstallClicked tries again and shows the error
        // there.
        installerPath_ = InstallerPath();
    } catch (const Error& error) {
        // Without a private folder nothing can be downloaded; the button says so when used.
        LogDroppedError("updater", error.what());
    }
    // An argument that is blank or only spaces counts as no version, and the label stays hidden.
    const std::string given(TrimBlanks(version));
    if (!given.empty()) {
        version_ = given;
        versionLabel_->setText(kUpgradeTo + Q(version_));
        versionLabel_->show();
    }

    // The published handle lets a second check in the reader bring this window forward.
    server_ = std::make_unique<LocalMessageServer>([this](const LocalMessage&) -> int64_t {
        // The handler only queues BringToFront onto this window's thread and answers 0 at once.
        QMetaObject::invokeMethod(
            this, [this] { BringToFront(); }, Qt::QueuedConnection);
        return 0;
    });
    try {
        // The process id in the socket name keeps two updaters from sharing one socket.
        const std::string socket =
            RuntimeFolder() + "upgrade-" + std::to_string(::getpid()) + ".sock";
        server_->Listen(socket);
        WriteExchangeText("UpgradeHandle", socket);
    } catch (const Error& error) {
        // When listening or publishing fails the server is dropped, so the destructor neither
        // stops it nor writes "0".
        server_.reset();
        LogDroppedError("updater", std::string("publishing its handle: ") + error.what());
    }
}

TUpgradeForm::~TUpgradeForm() {
    // Both threads capture `this`, so they are stopped and joined before any member is destroyed;
    // joining the close thread may wait up to its time limit.
    StopDownload();
    if (closeThread_.joinable())
        closeThread_.join();
    if (server_) {
        server_->Stop();
        server_.reset();
        // "0" is the same value this updater reads as 'no handle' for the reader.
        WriteExchangeText("UpgradeHandle", "0");
    }
}

void TUpgradeForm::BringToFront() {
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void TUpgradeForm::SetBusy(bool busy) {
    busy_ = busy;
    // Only the flag and the label change; stopping a running download is left to the caller.
    installButton_->setText(busy ? kStopText : kDownloadText);
}

void TUpgradeForm::OnInstallClicked() {
    // A press while busy acts as Stop.
    if (busy_) {
        StopDownload();
        SetBusy(false);
        return;
    }
    busy_ = true;
    if (installerPath_.empty()) {
        try {
            installerPath_ = InstallerPath();
        } catch (const Error& error) {
            ShowInfo(error.what());
            busy_ = false;
            return;
        }
    }
    // The installer's digest comes with the server's answer, so the server is asked also
    // when the reader handed over the version; the installer at the download address is the
    // server's current one, so its version is the one installed, and only a newer one is.
    try {
        // The query runs on the window's thread, so the window stays still under the wait cursor
        // until the server answers.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const TServerAnswer answer = QueryInstallerRelease();
        QApplication::restoreOverrideCursor();
        version_ = answer.version;
        sha256_ = answer.sha256;
    } catch (const std::exception& error) {
        QApplication::restoreOverrideCursor();
        ShowInfo(error.what());
        return; // the busy flag stays set: the next press resets the button
    }
    // An empty version in the answer means there is nothing newer to install.
    if (version_.empty()) {
        ShowInfo(kLatest);
        busy_ = false;
        return;
    }
    // UpgradeRefusal returns the reason text when this version must not be installed.
    if (const std::optional<std::string> refusal = UpgradeRefusal(version_)) {
        versionLabel_->hide();
        ShowInfo(*refusal);
        busy_ = false;
        return;
    }
    versionLabel_->setText(kUpgradeTo + Q(version_));
    versionLabel_->show();

    // When the file cannot be reused, the label starts at 0 of "unknown" and the button turns into
    // Stop once the thread has started.
    if (!CanReuseInstaller(installerPath_, version_, sha256_)) {
        progressLabel_->setText(QString::asprintf(kProgressFormat, 0, "unknown"));
        progressBar_->setValue(0);
        progressLabel_->show();
        progressBar_->show();
        StartDownload();
        SetBusy(true);
        return;
    }
    // The file is reused: the bar shows it complete, so a 5000 KB file sets both the maximum and
    // the value to 5000.
    ready_ = true;
    BringToFront();
    const int64_t sizeKB = InstallerSizeKB(installerPath_);
    progressBar_->setMaximum(static_cast<int>(sizeKB));
    progressBar_->setValue(static_cast<int>(sizeKB));
    const qint64 sizeBytes = QFileInfo(Q(installerPath_)).size();
    // The byte count is clamped to INT_MAX because it is passed to the format as an int.
    progressLabel_->setText(
        QString::asprintf(kProgressFormat, static_cast<int>(std::min<qint64>(sizeBytes, INT_MAX)),
                          std::to_string(sizeKB).c_str()));
    QFont regular = progressLabel_->font();
    regular.setBold(false);
    progressLabel_->setFont(regular);
    progressLabel_->show();
    progressBar_->show();
    QThread::msleep(100);
    // The first tick after 500 ms leads to OnInstallerReady.
    installTimer_->start();
}

void TUpgradeForm::StartDownload() {
    // Only one download at a time. A thread that has finished but has not yet been joined is still
    // joinable, so DownloadFinished joins it before the next download.
    if (downloadThread_.joinable())
        return;
    // A new flag for each download; the thread and its queued calls hold their own shared_ptr, so
    // the flag outlives any later replacement.
    stopDownload_ = std::make_shared<std::atomic<bool>>(false);
    const std::string address = InstallerDownloadAddress();
    auto stop = stopDownload_;
    // Reset so that the first progress report sets the bar's range.
    workBegun_ = false;
    downloadThread_ = std::thread([this, address, stop] {
        std::string bytes, error;
        bool stopped = false;
        try {
            bytes = DownloadInstaller(
                address, [stop] { return stop->load(); },
                [this, stop](int64_t received, int64_t total) {
                    // Progress reaches the widgets only through queued calls on the window's
                    // thread; reports that arrive after a stop are dropped.
                    QMetaObject::invokeMethod(
                        this,
                        [this, stop, received, total] {
                            if (stop->load())
                                return;
                            if (!workBegun_)
                                DownloadBegins(total);
                            DownloadWork(received);
                        },
                        Qt::QueuedConnection);
                });
        } catch (const THttpError& httpError) {
            // Stopped() separates a stop from a real failure; any other exception gives only its
            // message.
            stopped = httpError.Stopped();
            error = httpError.what();
        } catch (const std::exception& otherError) {
            error = otherError.what();
        }
        // The result goes back to the window's thread the same way, with the bytes moved into the
        // queued call.
        QMetaObject::invokeMethod(
            this,
            [this, stop, bytes = std::move(bytes), error, stopped]() mutable {
                // A download stopped by the user reports nothing.
                if (stop->load())
                    return;
                DownloadFinished(std::move(bytes), error, stopped);
            },
            Qt::QueuedConnection);
    });
}

void TUpgradeForm::DownloadBegins(int64_t totalBytes) {
    workBegun_ = true;
    SetApplicationTitle(QStringLiteral("Upgrade"));
    totalKB_ = totalBytes / 1024;
    // The bar counts KB so that installers past 2 GB still fit its range.
    progressBar_->setMaximum(totalBytes > 0 ? static_cast<int>(std::max<int64_t>(1, totalKB_)) : 0);
    progressLabel_->show();
    progressBar_->show();
}

void TUpgradeForm::DownloadWork(int64_t bytesSoFar) {
    const int64_t soFarKB = bytesSoFar / 1024;
    // The value is clamped to the maximum, since the received bytes may pass the announced total.
    if (progressBar_->maximum() > 0)
        progressBar_->setValue(
            static_cast<int>(std::min<int64_t>(soFarKB, progressBar_->maximum())));
    const std::string total = totalKB_ > 0 ? std::to_string(totalKB_) : std::string("unknown");
    progressLabel_->setText(
        // The label says "byte": it counts bytes (the total is in K).
        QString::asprintf(kProgressFormat, static_cast<int>(std::min<int64_t>(bytesSoFar, INT_MAX)),
                          total.c_str()));
    // 51200 bytes of a 102400-byte total gives 50 of 100 KB, so "Downloading 50%"; with totalKB_ 0
    // the title is left as it is.
    if (totalKB_ > 0)
        SetApplicationTitle(QStringLiteral("Downloading %1%").arg(soFarKB * 100 / totalKB_));
}

void TUpgradeForm::DownloadEnds() {
    progressLabel_->hide();
    progressBar_->hide();
    SetApplicationTitle(QStringLiteral("Upgrade"));
}

void TUpgradeForm::DownloadFinished(std::string bytes, std::string error, bool stopped) {
    // The thread has posted this call as its last step, so the join returns almost at once.
    if (downloadThread_.joinable())
        downloadThread_.join();
    DownloadEnds();
    if (stopped)
        return;
    // Fewer than kMinInstallerBytes counts as a failed download, just like an error.
    if (!error.empty() || bytes.size() < kMinInstallerBytes) {
        if (!error.empty())
            LogDroppedError("updater", error);
        progressLabel_->setText(kAborted);
        progressLabel_->show();
        SetBusy(false);
        return;
    }
    // Nothing downloaded is kept, let alone run, unless it is what the server published.
    if (sha256_.empty() || Sha256Hex(bytes) != sha256_) {
        RefuseInstaller(sha256_.empty() ? kDigestMissing : kDigestDiffers);
        return;
    }
    try {
        // On a save error only the busy state is reset; the digest is checked again before the
        // file runs.
        SaveInstaller(installerPath_, bytes);
    } catch (const Error& saveError) {
        ShowInfo(saveError.what());
        SetBusy(false);
        return;
    }
    ready_ = true;
    installTimer_->start();
}

void TUpgradeForm::RefuseInstaller(const char* reason) {
    ready_ = false;
    // The refused file is removed so that CanReuseInstaller never offers it again; the result of
    // remove is not checked.
    if (!installerPath_.empty())
        std::remove(installerPath_.c_str());
    progressLabel_->setText(kAborted);
    progressLabel_->show();
    SetBusy(false);
    ShowInfo(reason);
    if (onInstallFinished)
        onInstallFinished(false);
}

void TUpgradeForm::StopDownload() {
    // The flag is set before the join, so the join waits only until the client notices the stop.
    if (stopDownload_)
        stopDownload_->store(true);
    if (downloadThread_.joinable())
        downloadThread_.join();
}

void TUpgradeForm::OnInstallerReady() {
    if (!ready_)
        return;
    installTimer_->stop();
    BringToFront();
    // dVersion is written before the installer starts, so a later run can reuse this file through
    // CanReuseInstaller.
    WriteExchangeText("dVersion", version_);
    const std::string handle = ReadExchangeText("handle", "0");
    // An empty or "0" handle, or one that is no longer a window, means there is no reader to
    // close, and the installer starts at once.
    if (handle.empty() || handle == "0" || !IsWindow(handle)) {
        StartInstaller();
        return;
    }
    ShowInfo(kMustClose);
    installButton_->setEnabled(false);
    progressLabel_->setText(kClosing);
    QFont bold = progressLabel_->font();
    bold.setBold(true);
    progressLabel_->setFont(bold);
    progressLabel_->show();
    // 60 is the range that syncTimer_ cycles through in steps of 10.
    progressBar_->setMaximum(60);
    progressBar_->setValue(0);
    progressBar_->show();
    syncTimer_->start();
    // With done_ false and the close thread running, closeEvent keeps the window open.
    done_ = false;
    closeButton_->setEnabled(false);
    // Assigning to a std::thread that is still joinable would call std::terminate, so any earlier
    // close thread is joined first.
    if (closeThread_.joinable())
        closeThread_.join();
    // The reader is waited for on a thread of its own, so the bar keeps moving; a reader
    // that does not answer within the limit cannot hold the updater.
    closeThread_ = std::thread([this, handle, limit = closeTimeLimit_] {
        const SendResult result = SendClose(handle, limit);
        QMetaObject::invokeMethod(
            this, [this, status = result.status] { CloseSent(status); }, Qt::QueuedConnection);
    });
}

void TUpgradeForm::CloseSent(SendStatus status) {
    // The thread has posted its status, so the join returns almost at once.
    if (closeThread_.joinable())
        closeThread_.join();
    done_ = true;
    syncTimer_->stop();
    closeButton_->setEnabled(true);
    // A reader that went away before answering has closed as well.
    if (status != SendStatus::Delivered && status != SendStatus::NoWindow) {
        installButton_->setEnabled(true);
        progressLabel_->setText(kNotClosed);
        SetBusy(false);
        if (onInstallFinished)
            onInstallFinished(false);
        return;
    }
    StartInstaller();
}

void TUpgradeForm::StartInstaller() {
    // Checked again right before it runs: the file on disk is what starts.
    switch (CheckInstallerDigest(installerPath_, sha256_)) {
    case TDigestCheck::Missing:
        RefuseInstaller(kDigestMissing);
        return;
    case TDigestCheck::Differs:
        RefuseInstaller(kDigestDiffers);
        return;
    case TDigestCheck::Match:
        break;
    }
    progressBar_->hide();
    // An argument vector: the version is one argument, never shell text.
    const bool started = QProcess::startDetached(Q(installerPath_), {Q(version_)});
    if (!started) {
        ShowInfo(kStartFailed + installerPath_);
        SetBusy(false);
        installButton_->setEnabled(true);
        if (onInstallFinished)
            onInstallFinished(false);
        return;
    }
    if (onInstallFinished)
        onInstallFinished(true);
    // closeEvent accepts this close, because done_ is set or no close thread was started.
    close();
}

void TUpgradeForm::OnCloseClicked() {
    // Stops and joins a running download first, so closing never leaves the thread writing into
    // the window.
    StopDownload();
    close();
}

void TUpgradeForm::closeEvent(QCloseEvent* event) {
    // While the reader is being closed the window stays: the installer still has to start.
    if (closeThread_.joinable() && !done_) {
        event->ignore();
        return;
    }
    StopDownload();
    event->accept();
}

} // namespace tw
