// Feed discovery in the browser: reads the link elements of the page a browser tab shows
// (from its loaded DOM, by a small script in an isolated world, so the page's own scripts
// can neither see nor change it), keeps the feeds found in the menu xmlPopup, and shows the
// feed picture in the status bar while the menu holds feeds. Choosing a feed hands its
// address and title on (the window opens the subscribe wizard with them).
//
// Not for the rules of what counts as a feed link: those are core (reader/feed_discovery.h).
#pragma once

#include "reader/feed_discovery.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

class QMenu;
class QPoint;
class QWebEngineView;
class QWidget;

namespace tw {

class TMainStatusBar;

class TFeedDiscovery : public QObject {
    Q_OBJECT
public:
    TFeedDiscovery(QWidget& window, TMainStatusBar& status);

    QMenu* Menu() const { return xmlPopup_; }
    // `FeedsFound`: the menu holds feeds.
    bool FeedsFound() const { return !feeds_.empty(); }
    const std::vector<TDiscoveredFeed>& Feeds() const { return feeds_; }
    // The menu is being rebuilt (the page is being read).
    bool Rebuilding() const { return rebuilding_; }

    // `DiscoverFeeds`: empties the menu and reads the view's page; when the page has been
    // read the menu and the indicator show what it announces and `done` learns how many
    // feeds the menu held before and holds now. A newer call makes an older one's answer void.
    void DiscoverFeeds(QWebEngineView& view, std::function<void(int before, int after)> done = {});
    // `ClearDiscoveredFeeds`: empties the menu and hides the indicator.
    void ClearDiscoveredFeeds();
    // Opens the menu at `globalPos` when it holds feeds and is not being rebuilt.
    void PopupMenu(const QPoint& globalPos);

    // A feed of the menu was chosen.
    std::function<void(const TDiscoveredFeed& feed)> onSubscribe;

signals:
    // The menu was filled from a page (also with no feeds).
    void feedsDiscovered(int count);

private:
    void Fill(std::vector<TDiscoveredFeed> feeds);

    QWidget& window_;
    TMainStatusBar& status_;
    QMenu* xmlPopup_ = nullptr;
    std::vector<TDiscoveredFeed> feeds_;
    bool rebuilding_ = false;
    // Counts calls, so that only the newest page's answer fills the menu.
    quint64 generation_ = 0;
};

} // namespace tw
