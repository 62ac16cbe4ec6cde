// Tools > Downloads: the enclosure download queue with each download's name, channel,
// progress, speed, size and state, and the commands on the chosen one (pause, resume, cancel,
// retry, open the file, open its folder, remove it from the list). The manager's workers
// only flag a change; the list is refreshed from the manager's snapshot on the UI thread at
// most a few times a second, so a fast download never floods the window.
#pragma once

#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace tw {

class TDownloadManager;
struct TDownloadInfo;

class TDownloadsForm : public QWidget {
public:
    // The refresh interval while something changes.
    static constexpr int kRefreshMs = 250;

    TDownloadsForm(QWidget* owner, TDownloadManager& manager);
    ~TDownloadsForm() override;

    // Reads the manager's list now.
    void Refresh();
    // The download folder setting shown at the top ("" for the desktop's folders).
    void SetFolderText(const std::string& folder);
    // Asked for a new download folder by the Change button; returns the folder chosen or ""
    // when the user cancelled. Tests replace it.
    std::function<std::string()> chooseFolder;
    // Called with the folder chosen, to keep it in the settings.
    std::function<void(const std::string& folder)> folderChosen;
    // Opens a file or a folder on the desktop; tests replace it.
    std::function<void(const std::string& path, bool folder)> openOnDesktop;

    QTreeWidget* List() const { return list_; }
    std::int64_t CurrentId() const;
    void Select(std::int64_t id);

    void PauseCurrent();
    void ResumeCurrent();
    void CancelCurrent();
    void RetryCurrent();
    void OpenFileCurrent();
    void OpenFolderCurrent();
    void RemoveCurrent();

private:
    void ShowContextMenu(const QPoint& position);
    void UpdateButtons();
    void FillItem(QTreeWidgetItem& item, const TDownloadInfo& info);

    TDownloadManager& manager_;
    QTreeWidget* list_ = nullptr;
    QLabel* folderLabel_ = nullptr;
    QPushButton* pauseButton_ = nullptr;
    QPushButton* resumeButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* retryButton_ = nullptr;
    QPushButton* openFileButton_ = nullptr;
    QPushButton* openFolderButton_ = nullptr;
    QPushButton* removeButton_ = nullptr;
    QTimer* refreshTimer_ = nullptr;
    std::atomic<bool> changed_{false};
};

// "12.3 MB", "850 KB" …
QString DownloadSizeText(std::int64_t bytes);

} // namespace tw
