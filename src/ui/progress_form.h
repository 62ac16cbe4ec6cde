// The shared progress window that long operations (deleting channels, importing, deleting
// favorites, recounting) show while they run. At most one is open; callers test
// ProgressCancelled between their steps. Not modal: the caller keeps the UI thread and the
// step functions process pending events so the window repaints and Cancel can be pressed.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace tw {

// Animation kinds of ProgressOpen.
inline constexpr int kProgressAnimateCopyFile = 0;
inline constexpr int kProgressAnimateCopyFiles = 1;
inline constexpr int kProgressAnimateDeleteFile = 2;

class TProgressForm : public QDialog {
    Q_OBJECT
public:
    TProgressForm(QWidget* owner, int maximum, int animation, bool canCancel, const QString& text);

    QProgressBar* bar() const { return progressBar_; }
    QLabel* label() const { return textLabel_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QWidget* animation() const { return animation_; }
    bool Cancelled() const { return cancelled_; }
    void StopAnimation();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void Cancel();

    QWidget* animation_;
    QLabel* textLabel_;
    QProgressBar* progressBar_;
    QPushButton* cancelButton_;
    bool cancelled_ = false;
};

void ProgressOpen(QWidget* owner, int maximum, int animation, bool canCancel, const QString& text);
void ProgressStep(int count);
void ProgressSetPosition(int position);
void ProgressSetText(const QString& text);
void ProgressClose();
// True once Cancel was pressed or the window closed, until the next ProgressOpen.
bool ProgressCancelled();
// The open progress window; nullptr when none is open.
TProgressForm* ProgressWindow();

} // namespace tw
