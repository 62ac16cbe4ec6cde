// The status bar's panels and their widths.
#include "main_status_bar.h"

#include "tree_images.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QStatusBar>
#include <algorithm>

namespace tw {

namespace {
// Width of the feed panel while the page has feeds. Without feeds the panel is 0 wide.
constexpr int kFeedPanelWidth = 40;
constexpr int kProgressWidth = 110;
// How far from the bar's right edge a press opens the discovered-feeds menu.
constexpr int kFeedHotWidth = 36;
} // namespace

// Sets up three panels. The first is fixed to the tree width, the middle one stretches, and the
// permanent right one is 0 wide until a page has feeds. The page progress bar sits hidden inside
// the middle panel. The bar and the right panel are filtered for resizes and presses.
TMainStatusBar::TMainStatusBar(QStatusBar& bar, int treeWidth) : QObject(&bar), bar_(bar) {
    bar_.setObjectName("mStatusBar");
    bar_.setSizeGripEnabled(false);
    // Bar height is the font height plus 6, but at least 20. A font 18 high gives 24, and one 12
    // high gives 20.
    bar_.setFixedHeight(std::max(20, bar_.fontMetrics().height() + 6));
    panel0_ = new QLabel(&bar_);
    panel0_->setObjectName("StatusPanel0");
    panel0_->setFixedWidth(treeWidth);
    panel0_->setFrameShape(QFrame::StyledPanel);
    panel1_ = new QLabel(&bar_);
    panel1_->setObjectName("StatusPanel1");
    panel1_->setFrameShape(QFrame::StyledPanel);
    panel1_->setContentsMargins(4, 0, 0, 0);
    panel2_ = new QLabel(&bar_);
    panel2_->setObjectName("StatusPanel2");
    panel2_->setFixedWidth(0);
    bar_.addWidget(panel0_);
    bar_.addWidget(panel1_, 1);
    bar_.addPermanentWidget(panel2_);
    progress_ = new QProgressBar(panel1_);
    progress_->setObjectName("BrowserProgress");
    progress_->setFixedWidth(kProgressWidth);
    progress_->setTextVisible(false);
    progress_->setRange(0, 100);
    progress_->setVisible(false);
    bar_.installEventFilter(this);
    panel2_->installEventFilter(this);
}

// The same as SetStatusTextDeferred, except the first panel is repainted at once instead of
// waiting for the event loop.
void TMainStatusBar::SetStatusText(const QString& text) {
    statusText_ = text;
    ShowStatusText();
    panel0_->repaint();
}

void TMainStatusBar::SetStatusTextDeferred(const QString& text) {
    statusText_ = text;
    ShowStatusText();
}

QString TMainStatusBar::StatusText() const {
    return statusText_;
}

// The room for text is the panel's maximum width less both margins, twice the frame width and 4.
// For example, 200 less a 1-pixel frame on each side gives 194.
void TMainStatusBar::ShowStatusText() {
    const QMargins margins = panel0_->contentsMargins();
    const int room =
        panel0_->maximumWidth() - margins.left() - margins.right() - 2 * panel0_->frameWidth() - 4;
    const QString shown =
        panel0_->fontMetrics().elidedText(statusText_, Qt::ElideRight, std::max(0, room));
    panel0_->setText(shown);
    // The tooltip holds the full text only when it had to be elided.
    panel0_->setToolTip(shown == statusText_ ? QString() : statusText_);
}

void TMainStatusBar::SetPageStatusText(const QString& text) {
    panel1_->setText(text);
}

void TMainStatusBar::ShowPageProgress(int percent) {
    // Only 0 to 99 shows the bar. Both 100 and negative values hide it.
    const bool show = percent >= 0 && percent < 100;
    if (show)
        progress_->setValue(percent);
    progress_->setVisible(show);
    if (show)
        progress_->move(panel1_->width() - progress_->width(), 0);
}

// setFixedWidth also sets the maximum width, which ShowStatusText and TreePanelWidth read. The
// text is therefore elided again only after the width is set.
void TMainStatusBar::SetTreePanelWidth(int width) {
    panel0_->setFixedWidth(width);
    ShowStatusText();
    FitPanels();
}

int TMainStatusBar::TreePanelWidth() const {
    return panel0_->maximumWidth();
}

void TMainStatusBar::SetPageHasFeeds(bool hasFeeds) {
    pageHasFeeds_ = hasFeeds;
    panel2_->setFixedWidth(hasFeeds ? kFeedPanelWidth : 0);
    panel2_->setPixmap(hasFeeds ? TreeImage(8).pixmap(14, 14) : QPixmap());
    FitPanels();
}

// The middle panel may grow no wider than the bar less the other two panels. A bar 800 wide with
// panels of 200 and 40 leaves 560.
void TMainStatusBar::FitPanels() {
    const int width = std::max(0, bar_.width() - panel0_->width() - panel2_->width());
    panel1_->setMinimumWidth(0);
    panel1_->setMaximumWidth(width);
    if (progress_->isVisible())
        progress_->move(panel1_->width() - progress_->width(), 0);
}

int TMainStatusBar::PanelWidth(int panel) const {
    switch (panel) {
    case 0:
        // The first panel reports 0 while hidden, unless its width is 0 anyway.
        return panel0_->isVisible() || panel0_->maximumWidth() == 0 ? panel0_->maximumWidth() : 0;
    case 1:
        // Derived from the maximum widths, never below 0. Any index other than 0 or 1 means the
        // right panel.
        return std::max(0, bar_.width() - panel0_->maximumWidth() - panel2_->maximumWidth());
    default:
        return panel2_->maximumWidth();
    }
}

bool TMainStatusBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &bar_ && event->type() == QEvent::Resize)
        FitPanels();
    // A press opens the feeds menu only when all of these hold: it is not the middle button, the
    // page has feeds, a handler is set, and the press lands within kFeedHotWidth of the bar's
    // right edge. On an 800-wide bar that means x of 764 or more. The press is then consumed.
    if ((watched == &bar_ || watched == panel2_) && event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        const QPoint onBar = bar_.mapFromGlobal(press->globalPosition().toPoint());
        if (press->button() != Qt::MiddleButton && pageHasFeeds_ &&
            onBar.x() >= bar_.width() - kFeedHotWidth && onFeedIndicatorPressed) {
            onFeedIndicatorPressed(press->globalPosition().toPoint());
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void TMainStatusBar::ShowWatchProgress(int maximum) {
    // The watch progress bar is created on first use inside the first panel.
    if (!watchProgress_) {
        watchProgress_ = new QProgressBar(panel0_);
        watchProgress_->setObjectName("WatchProgress");
        watchProgress_->setTextVisible(false);
    }
    // The range is at least 0 to 1, so a maximum of 0 still gives a valid bar.
    watchProgress_->setRange(0, std::max(1, maximum));
    watchProgress_->setValue(0);
    watchProgress_->setGeometry(panel0_->rect().adjusted(1, 1, -1, -1));
    watchProgress_->show();
}

void TMainStatusBar::AdvanceWatchProgress(int steps) {
    if (!watchProgress_)
        return;
    // The geometry is set again in case the first panel was resized. The value is clamped so it
    // never passes the maximum.
    watchProgress_->setGeometry(panel0_->rect().adjusted(1, 1, -1, -1));
    watchProgress_->setValue(std::min(watchProgress_->maximum(), watchProgress_->value() + steps));
}

void TMainStatusBar::HideWatchProgress() {
    // Deleting the bar and repainting lets the status text show again. Any later Advance call does
    // nothing until ShowWatchProgress runs again.
    delete watchProgress_;
    watchProgress_ = nullptr;
    panel0_->repaint();
}

} // namespace tw
