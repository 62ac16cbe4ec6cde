// Full text in the window: Reader View (the reading pane's toolbar, the item menu and its
// reading key) shows the article of the selected item's web page as one of the program's own
// pages, and pressing it again goes back to the feed's text; after every update the new items
// of channels with "Fetch full text" on get their article in the background. Extraction runs
// tidewire-extract on background jobs (at most two pages at a time, the settings' proxy and
// size cap, 20 s a page), never on the UI thread; Stop All stops it with the other jobs.
#pragma once

#include "feeds/article_extract.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <map>

class QAction;

namespace tw {

class TBackgroundJobs;
class TBrowserPane;
class TDataModule;
class TGlobal;
class TMainActions;
class TNewsListPane;
class IStatusLine;

class TFullTextCommands : public QObject {
    Q_OBJECT
public:
    TFullTextCommands(TDataModule& dm, TGlobal& global, TMainActions& actions,
                      TNewsListPane& news, TBrowserPane& browser, TBackgroundJobs& jobs,
                      IStatusLine& status, QObject* parent);

    QAction* ReaderViewAction() const { return readerView_; }
    // Reader View: the selected item's article, or back to its feed text when it shows.
    void ToggleReaderView();
    // An update ended: the items that arrived since the last pass, of channels with full
    // text on, get their article.
    void UpdateEnded();
    void Translate();

private:
    void ShowArticle(std::int64_t newsId, const TExtractOutcome& outcome);
    QString NoteFor(const TExtractOutcome& outcome) const;
    void FetchPending();

    TDataModule& dm_;
    TGlobal& global_;
    TNewsListPane& news_;
    TBrowserPane& browser_;
    TBackgroundJobs& jobs_;
    IStatusLine& status_;
    QAction* readerView_ = nullptr;
    // What Reader View found this run, by item: pages are not fetched twice for it.
    std::map<std::int64_t, TExtractOutcome> found_;
    // The item being fetched for Reader View (0: none) and the page file of the reader view
    // shown last, so a second press knows it is still on screen.
    std::int64_t fetching_ = 0;
    std::int64_t shownItem_ = 0;
    std::string shownFile_;
    // Items above this id have not been looked at for full text yet.
    std::int64_t seenThrough_ = 0;
    bool passRunning_ = false;
    bool passAgain_ = false;
};

} // namespace tw
