// Tools > Downloads and the window's enclosure downloads: the download manager of the window
// (started with the window, so queued and interrupted downloads go on), the Downloads
// window, the item pages' download links, and the automatic downloads of channels that ask
// for them after each update. The work is in src/core/enclosures.
#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>

class QWidget;

namespace tw {

class TDataModule;
class TDownloadManager;
class TDownloadsForm;
class TGlobal;
class TMainActions;

class TDownloadCommands : public QObject {
public:
    TDownloadCommands(QWidget& window, TDataModule& dm, TGlobal& global, TMainActions& actions,
                      QObject* parent);
    ~TDownloadCommands() override;

    // Shows (or raises) the Downloads window.
    void ShowWindow();
    // Queues an enclosure by its id (an item page's download link) and shows the window.
    void QueueEnclosure(std::int64_t enclosureId);
    // After an update: queues the new enclosures of channels with automatic download on.
    void UpdateEnded();

    TDownloadManager& Manager() { return *manager_; }
    TDownloadsForm* Form() const;

private:
    void OpenOnDesktop(const std::string& path, bool folder);

    QWidget& window_;
    TDataModule& dm_;
    TGlobal& global_;
    std::unique_ptr<TDownloadManager> manager_;
    QPointer<TDownloadsForm> form_;
    std::int64_t seenThrough_ = 0;
};

} // namespace tw
