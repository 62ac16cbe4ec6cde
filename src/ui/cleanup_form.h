// TCleanupForm: the cleanup wizard. Page 1 chooses the age and whether unread, labelled items
// go too and whether the data file is compressed afterwards; Next counts on a thread of its
// own connection while a marquee runs; page 2 shows the count and deletes in one transaction
// (Cancel rolls back), then compresses the file with the progress window and reports the
// bytes freed. The window reads Done() afterwards and recounts the tree and reloads the
// list.
#pragma once

#include "store/news_cleanup.h"

#include <QDialog>
#include <atomic>
#include <cstdint>
#include <thread>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace tw {

class TChannelTree;
class TDataModule;

class TCleanupForm : public QDialog {
    Q_OBJECT
public:
    TCleanupForm(QWidget* owner, TDataModule& dm);
    ~TCleanupForm() override;

    // The deletion has run (or nothing was left to do); the window recounts then.
    bool Done() const { return done_; }
    std::int64_t Count() const { return count_; }
    std::int64_t FreedBytes() const { return freed_; }

    QComboBox* ageCombo() const { return ageCombo_; }
    QCheckBox* unreadCheck() const { return unreadCheck_; }
    QCheckBox* labelledCheck() const { return labelledCheck_; }
    QCheckBox* compressCheck() const { return compressCheck_; }
    QPushButton* nextButton() const { return nextButton_; }
    QPushButton* finishButton() const { return finishButton_; }
    QPushButton* backButton() const { return backButton_; }
    QLabel* statusLabel() const { return statusLabel_; }
    QLabel* countLabel() const { return countLabel_; }
    QStackedWidget* pages() const { return pages_; }

signals:
    // The count is known and page 2 shows it.
    void counted();

protected:
    void reject() override;

private:
    TCleanupOptions Options() const;
    void NextClicked();
    void ShowCountPage(std::int64_t count, bool failed);
    void FinishClicked();
    void Compress();

    TDataModule& dm_;
    bool done_ = false;
    bool deleting_ = false;
    bool cancelDeleting_ = false;
    std::int64_t count_ = 0;
    std::int64_t freed_ = 0;
    std::thread counter_;

    QStackedWidget* pages_ = nullptr;
    QComboBox* ageCombo_ = nullptr;
    QCheckBox* unreadCheck_ = nullptr;
    QCheckBox* labelledCheck_ = nullptr;
    QCheckBox* compressCheck_ = nullptr;
    QProgressBar* marquee_ = nullptr;
    QLabel* countingLabel_ = nullptr;
    QTimer* marqueeTimer_ = nullptr;
    QPushButton* nextButton_ = nullptr;
    QPushButton* cancel1Button_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QLabel* countLabel_ = nullptr;
    QProgressBar* deleteBar_ = nullptr;
    QPushButton* backButton_ = nullptr;
    QPushButton* finishButton_ = nullptr;
    QPushButton* cancel2Button_ = nullptr;
};

// Tools > "&Cleanup...": runs the wizard over `window` and, when it deleted, recounts the
// channel tree with the progress window and shows the selected node's news again.
class TSelectionController;
void CleanupExecute(QWidget& window, TDataModule& dm, TChannelTree& tree,
                    TSelectionController& selection);

} // namespace tw
