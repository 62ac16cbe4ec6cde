// The main window's status bar: panel 0 (as wide as the channel tree) for the program's
// messages, panel 1 for the browser's texts with the page load progress at its end, and
// panel 2, shown only while the page offers feeds, with the feed picture.
#pragma once

#include "pane_hosts.h"

#include <QObject>
#include <functional>

class QLabel;
class QProgressBar;
class QStatusBar;

namespace tw {

class TMainStatusBar : public QObject, public IStatusLine {
    Q_OBJECT
public:
    // Fills `bar` with its panels; panel 0 starts `treeWidth` wide.
    TMainStatusBar(QStatusBar& bar, int treeWidth);

    void SetStatusText(const QString& text) override;
    void SetStatusTextDeferred(const QString& text) override;
    QString StatusText() const override;
    void SetPageStatusText(const QString& text) override;
    void ShowPageProgress(int percent) override;

    // Panel 0 follows the tree's width (0 hides it).
    void SetTreePanelWidth(int width);
    int TreePanelWidth() const;
    // Panel 2 shows the feed picture while the page has feeds.
    void SetPageHasFeeds(bool hasFeeds);
    bool PageHasFeeds() const { return pageHasFeeds_; }
    // A mouse button other than the middle one pressed on the status bar's rightmost 36
    // pixels while the page has feeds (the window opens the discovered-feeds menu there).
    std::function<void(const QPoint& globalPos)> onFeedIndicatorPressed;
    // Panel 1 takes what is left.
    void FitPanels();
    // The width each panel (0, 1, 2) takes.
    int PanelWidth(int panel) const;

    // The watch run's progress bar, placed in panel 0 while a watch runs.
    void ShowWatchProgress(int maximum);
    void AdvanceWatchProgress(int steps);
    void HideWatchProgress();
    // The run's progress bar exists: a watch is running.
    bool WatchRunning() const { return watchProgress_ != nullptr; }
    QProgressBar* WatchProgress() const { return watchProgress_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QStatusBar& bar_;
    // Shows statusText_ in the width of the tree panel: cut with "…", whole in its tooltip.
    void ShowStatusText();

    QLabel* panel0_ = nullptr;
    QString statusText_;
    QLabel* panel1_ = nullptr;
    QLabel* panel2_ = nullptr;
    QProgressBar* progress_ = nullptr;
    bool pageHasFeeds_ = false;
    QProgressBar* watchProgress_ = nullptr;
};

} // namespace tw
