// TProgressForm and the ProgressOpen family. The animation is a small painted strip in which
// a document slides from a folder to its target (a bin while deleting), standing in for the
// system's file animations.
#include "progress_form.h"

#include "qt_text.h"
#include "ui_fonts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace tw {

namespace {

// A painted strip of fixed size. A 60 ms timer steps frame_ through 0 to 23, and each paint draws
// the source folder at the left, the target at the right and the moving file between them at the
// current frame's place.
class FileAnimation : public QWidget {
public:
    FileAnimation(int kind, QWidget* parent) : QWidget(parent), kind_(kind) {
        setObjectName("animation");
        setFixedSize(272, 50);
        timer_.setInterval(60);
        // Each tick moves to the next frame, wraps from 23 back to 0 and asks for a repaint.
        connect(&timer_, &QTimer::timeout, this, [this] {
            frame_ = (frame_ + 1) % kFrames;
            update();
        });
    }
    void Start() { timer_.start(); }
    void Stop() { timer_.stop(); }
    bool Running() const { return timer_.isActive(); }

protected:
    void paintEvent(QPaintEvent*) override {
        // The style's icons are read from their image files each time they are asked for; a
        // long command repaints this strip once per step, so they are drawn once and kept.
        if (from_.isNull()) {
            const QStyle* s = style();
            from_ = s->standardIcon(QStyle::SP_DirIcon).pixmap(32, 32);
            to_ = s->standardIcon(kind_ == kProgressAnimateDeleteFile ? QStyle::SP_TrashIcon
                                                                      : QStyle::SP_DirOpenIcon)
                      .pixmap(32, 32);
            moving_ = s->standardIcon(QStyle::SP_FileIcon).pixmap(24, 24);
        }
        QPainter painter(this);
        painter.drawPixmap(8, 9, from_);
        painter.drawPixmap(width() - 40, 9, to_);
        // With the fixed width of 272 the travel is 176, so the file's x runs from 44 at frame 0
        // to 220 at frame 23, just short of the target icon at 232.
        const int travel = width() - 96;
        const int x = 44 + travel * frame_ / (kFrames - 1);
        // The lift rises from 0 to 12 at the middle frame and falls back to 1 at frame 23. Halved,
        // it raises the file from y 14 to y 8 and back.
        const int lift = frame_ < kFrames / 2 ? frame_ : kFrames - frame_;
        // Copying several files draws a second file 10 pixels to the left and 4 pixels lower.
        const int copies = kind_ == kProgressAnimateCopyFiles ? 2 : 1;
        for (int i = 0; i < copies; ++i)
            painter.drawPixmap(x - i * 10, 14 - lift / 2 + i * 4, moving_);
    }

private:
    static constexpr int kFrames = 24;
    int kind_;
    int frame_ = 0;
    QTimer timer_{this};
    QPixmap from_;
    QPixmap to_;
    QPixmap moving_;
};

// A QPointer clears itself when its form is destroyed, so the tests below see null after a
// deferred deletion has run.
QPointer<TProgressForm> openWindow;
// Kept apart from the form so it outlives ProgressClose; only ProgressOpen clears it.
bool cancelledFlag = false;

// Paints at once, then handles pending events for up to 50 ms, so a click on Cancel is delivered
// between the caller's steps.
void Refresh(QWidget* widget) {
    widget->repaint();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

} // namespace

TProgressForm::TProgressForm(QWidget* owner, int maximum, int animation, bool canCancel,
                             const QString& text)
    : QDialog(owner) {
    // The object name keeps the form's own spelling.
    setObjectName("TProgressform");
    setModal(false);
    ApplyUIFontTo(this);
    setWindowTitle(text);
    auto* layout = new QVBoxLayout(this);
    auto* fileAnimation = new FileAnimation(animation, this);
    animation_ = fileAnimation;
    textLabel_ = new QLabel(this);
    textLabel_->setObjectName("lblText");
    progressBar_ = new QProgressBar(this);
    progressBar_->setTextVisible(false);
    // Without the cancel button the bar is made wider, to fill the row the button would take.
    progressBar_->setMinimumWidth(canCancel ? 250 : 325);
    // A maximum of 0 or below gives an empty range and hides the bar, leaving only the text and
    // the animation.
    progressBar_->setRange(0, maximum > 0 ? maximum : 0);
    progressBar_->setValue(0);
    progressBar_->setVisible(maximum > 0);
    cancelButton_ = new QPushButton(Lang("System", "2001", "Cancel"), this);
    cancelButton_->setVisible(canCancel);
    connect(cancelButton_, &QPushButton::clicked, this, &TProgressForm::Cancel);
    layout->addWidget(fileAnimation, 0, Qt::AlignHCenter);
    layout->addWidget(textLabel_);
    auto* row = new QHBoxLayout;
    row->addWidget(progressBar_, 1);
    row->addWidget(cancelButton_);
    layout->addLayout(row);
    fileAnimation->Start();
    // adjustSize runs first so that rect() has the final size when the form is centred on the
    // owner's top-level window.
    if (owner) {
        adjustSize();
        const QRect frame = owner->window()->geometry();
        move(frame.center() - rect().center());
    }
}

void TProgressForm::StopAnimation() {
    // The constructor always stores a FileAnimation here, so the cast holds.
    static_cast<FileAnimation*>(animation_)->Stop();
}

void TProgressForm::Cancel() {
    cancelled_ = true;
    // Sets both the form's own flag and the shared one that ProgressCancelled reports, and
    // disables the button so it cannot be pressed again.
    cancelledFlag = true;
    cancelButton_->setEnabled(false);
}

void TProgressForm::closeEvent(QCloseEvent* event) {
    Cancel();
    QDialog::closeEvent(event);
}

void TProgressForm::reject() {
    // Escape and the window's close button both cancel.
    Cancel();
    QDialog::reject();
}

void ProgressOpen(QWidget* owner, int maximum, int animation, bool canCancel, const QString& text) {
    // An open window is replaced by the new one: it is hidden and deleted later rather than
    // closed, so replacing it does not count as a cancel.
    if (openWindow) {
        openWindow->StopAnimation();
        openWindow->hide();
        openWindow->deleteLater();
    }
    cancelledFlag = false;
    openWindow = new TProgressForm(owner, maximum, animation, canCancel, text);
    // The form is never deleted by closing; ProgressOpen and ProgressClose delete it through
    // deleteLater.
    openWindow->setAttribute(Qt::WA_DeleteOnClose, false);
    openWindow->show();
    Refresh(openWindow);
}

void ProgressStep(int count) {
    // After a cancel every step does nothing, so show() never brings back a window the user
    // closed.
    if (!openWindow || cancelledFlag)
        return;
    openWindow->show();
    QProgressBar* bar = openWindow->bar();
    // A count of 0 counts as one step, and the value stops at the maximum: with a maximum of 10, a
    // value of 9 and a count of 5, the bar shows 10.
    bar->setValue(std::min(bar->maximum(), bar->value() + (count == 0 ? 1 : count)));
    Refresh(openWindow);
}

void ProgressSetPosition(int position) {
    if (!openWindow || cancelledFlag)
        return;
    openWindow->show();
    openWindow->bar()->setValue(position);
    Refresh(openWindow);
}

void ProgressSetText(const QString& text) {
    if (!openWindow || cancelledFlag)
        return;
    openWindow->show();
    openWindow->label()->setText(text);
    Refresh(openWindow);
}

void ProgressClose() {
    if (!openWindow)
        return;
    openWindow->StopAnimation();
    // Closing through hide keeps the cancel flag as the user left it.
    openWindow->hide();
    openWindow->deleteLater();
    // Cleared at once, so ProgressWindow returns null even before the deferred deletion has run.
    openWindow = nullptr;
}

bool ProgressCancelled() {
    return cancelledFlag;
}

TProgressForm* ProgressWindow() {
    return openWindow.data();
}

} // namespace tw
