/*
 * Connects the Reader View action and the full-text pass after each update to the store and to the
 * background jobs. ToggleReaderView looks for an article first in the store, then in found_, and
 * only then starts one background extraction for the item; the job's finisher caches the outcome
 * and shows it if that item is still selected. UpdateEnded leads to FetchPending, which takes the
 * candidate items above seenThrough_ and extracts them on a job; each article found is posted back
 * to the UI thread and queued as an SQL statement. passRunning_ and passAgain_ keep at most one
 * pass running and fold updates that end meanwhile into one follow-up pass.
 */
#include "full_text_commands.h"

#include "app/global.h"
#include "app/text_helpers.h"
#include "background_jobs.h"
#include "browser_pane.h"
#include "main_actions.h"
#include "news_list_pane.h"
#include "pane_hosts.h"
#include "platform/debug_log.h"
#include "qt_text.h"
#include "store/data_module.h"
#include "store/full_text.h"
#include "store/statement_sink.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QToolBar>

#include <memory>

namespace tw {

TFullTextCommands::TFullTextCommands(TDataModule& dm, TGlobal& global, TMainActions& actions,
                                     TNewsListPane& news, TBrowserPane& browser,
                                     TBackgroundJobs& jobs, IStatusLine& status, QObject* parent)
    : QObject(parent), dm_(dm), global_(global), news_(news), browser_(browser), jobs_(jobs),
      status_(status) {
    // The action is parented to this object; the toolbar and the menu only reference it.
    readerView_ = new QAction(this);
    readerView_->setObjectName(QStringLiteral("acReaderView"));
    connect(readerView_, &QAction::triggered, this, &TFullTextCommands::ToggleReaderView);
    if (QToolBar* bar = actions.Bar(TBarId::Browser))
        bar->addAction(readerView_);
    if (QMenu* menu = news_.ListMenu()) {
        // Beside the item's other ways of being read.
        const QList<QAction*> items = menu->actions();
        // With two or more entries the action goes before the second one, right after the first.
        // Otherwise the null position appends it at the end.
        menu->insertAction(items.size() > 1 ? items[1] : nullptr, readerView_);
    }
    // seenThrough_ starts at the highest id already stored, so the first pass never takes items
    // that were there when the window opened. A failing query is logged and leaves it at 0.
    try {
        seenThrough_ = HighestNewsId(dm_.DB());
    } catch (const std::exception& error) {
        LogDroppedError("full text", error.what());
    }
    Translate();
}

void TFullTextCommands::Translate() {
    readerView_->setText(Lang("FullText", "1000", "&Reader View"));
    readerView_->setToolTip(
        Lang("FullText", "1001", "Show the article of the item's web page without the site around it"));
}

// Only Article gives no note. Failed and Stopped fall through to the general text, which carries
// outcome.message.
QString TFullTextCommands::NoteFor(const TExtractOutcome& outcome) const {
    switch (outcome.result) {
    case TExtractResult::Article:
        return {};
    case TExtractResult::NoArticle:
        return Lang("FullText", "1003",
                    "No article was found on the item's web page; the feed's text is shown.");
    case TExtractResult::TimedOut:
        return Lang("FullText", "1004",
                    "The item's web page took too long to load; the feed's text is shown.");
    case TExtractResult::NoProgram:
        return Lang("FullText", "1006",
                    "The article extraction program is not installed; the feed's text is shown.");
    case TExtractResult::Failed:
    case TExtractResult::Stopped:
        break;
    }
    return Lang("FullText", "1005",
                "The item's web page could not be read (%1); the feed's text is shown.")
        .arg(Q(outcome.message));
}

// An outcome for an item that is no longer selected is dropped, because rendering it would replace
// the page of the item now shown. shownFile_ and shownItem_ record what was rendered, so a second
// press can tell whether it is still on screen.
void TFullTextCommands::ShowArticle(std::int64_t newsId, const TExtractOutcome& outcome) {
    const TNewsListItem* selected = news_.Model().Selected();
    if (!selected || selected->Data()->NewsID != newsId)
        return;
    TReaderArticle article;
    article.found = outcome.result == TExtractResult::Article;
    article.title = outcome.article.title;
    article.byline = outcome.article.byline;
    article.site = outcome.article.site;
    article.html = outcome.article.html;
    article.note = S(NoteFor(outcome));
    article.originalText = S(Lang("FullText", "1002", "Original page"));
    shownFile_ = browser_.Renderer().ShowReaderPage(*selected, article);
    shownItem_ = newsId;
    status_.SetStatusText(QString());
}

void TFullTextCommands::ToggleReaderView() {
    const TNewsListItem* selected = news_.Model().Selected();
    // Only items whose source is kNewsSource take Reader View. Without a selection, or for other
    // sources, the press does nothing.
    if (!selected || selected->Data()->Source != kNewsSource)
        return;
    const std::int64_t newsId = selected->Data()->NewsID;
    // Pressed again while its reader view shows: back to the feed's text.
    if (shownItem_ == newsId && !shownFile_.empty() &&
        browser_.Renderer().LastPageFile() == shownFile_) {
        shownItem_ = 0;
        shownFile_.clear();
        browser_.Renderer().ShowItemText(*selected);
        return;
    }
    // An article kept for the item (its channel fetches full text), or one found this run.
    try {
        // A stored article comes before a cached outcome. A database error is logged, and the
        // lookup goes on with the cache.
        if (std::optional<TFullText> kept = LoadFullText(dm_.DB(), newsId)) {
            TExtractOutcome outcome;
            outcome.result = TExtractResult::Article;
            outcome.article = std::move(*kept);
            ShowArticle(newsId, outcome);
            return;
        }
    } catch (const std::exception& error) {
        LogDroppedError("full text", error.what());
    }
    // found_ also holds failed outcomes, so a page that had no article is not fetched again this
    // run.
    if (const auto found = found_.find(newsId); found != found_.end()) {
        ShowArticle(newsId, found->second);
        return;
    }
    const std::string link(TrimBlanks(selected->Data()->ItemLink));
    if (link.rfind("http://", 0) != 0 && link.rfind("https://", 0) != 0) {
        TExtractOutcome outcome;
        outcome.result = TExtractResult::NoArticle;
        ShowArticle(newsId, outcome);
        return;
    }
    // A second press on the item being fetched is ignored. A press on another item overwrites
    // fetching_, so the earlier job's finisher leaves the mark alone.
    if (fetching_ == newsId)
        return;
    fetching_ = newsId;
    status_.SetStatusText(Lang("FullText", "1007", "Fetching the article of the item's web page..."));
    // The outcome is shared between the worker lambda, which writes it, and the finisher, which
    // reads it after the worker has returned.
    auto outcome = std::make_shared<TExtractOutcome>();
    TExtractOptions options;
    options.home = global_.HomeFolder;
    jobs_.Start(
        [outcome, options, link](const TStopFlag& stop) mutable {
            // options is the lambda's own copy, so setting its stop pointer here affects only this
            // job.
            options.stop = stop.get();
            *outcome = ExtractArticle(link, options);
        },
        [this, outcome, newsId](bool) {
            // The mark is cleared only while it still names this item, so a newer fetch for
            // another item keeps its mark.
            if (fetching_ == newsId)
                fetching_ = 0;
            // A stopped outcome is not cached, so a later press on the item fetches the page
            // again.
            if (outcome->result == TExtractResult::Stopped) {
                status_.SetStatusText(QString());
                return;
            }
            // The outcome is cached even when the user has moved to another item and ShowArticle
            // drops it, so returning to the item shows it without a fetch.
            found_[newsId] = *outcome;
            ShowArticle(newsId, *outcome);
        });
}

// An update that ends during a pass only sets passAgain_. The pass's finisher then starts one more
// pass, which picks up everything that arrived in between.
void TFullTextCommands::UpdateEnded() {
    if (passRunning_) {
        passAgain_ = true;
        return;
    }
    FetchPending();
}

void TFullTextCommands::FetchPending() {
    std::vector<TFullTextCandidate> items;
    try {
        // Candidates are read above the old mark before the mark moves up to the current highest
        // id. When either query throws, the mark stays where it was, and those items are looked at
        // after the next update.
        items = FullTextCandidates(dm_.DB(), seenThrough_);
        seenThrough_ = HighestNewsId(dm_.DB());
    } catch (const std::exception& error) {
        LogDroppedError("full text", error.what());
        return;
    }
    // Without candidates no job starts and passRunning_ stays false.
    if (items.empty())
        return;
    passRunning_ = true;
    // The QPointer lets the queued store lambda see that this object has been destroyed, and skip
    // the store.
    QPointer<TFullTextCommands> self(this);
    TExtractOptions options;
    options.home = global_.HomeFolder;
    TBackgroundJobs* jobs = &jobs_;
    jobs_.Start(
        [self, jobs, items, options](const TStopFlag& stop) mutable {
            options.stop = stop.get();
            ExtractArticles(items, options,
                            [self, jobs](const TFullTextCandidate& item,
                                         const TExtractOutcome& outcome) {
                                // Only found articles are stored. Items without one are not tried
                                // again by later passes, because seenThrough_ has already moved
                                // past them.
                                if (outcome.result != TExtractResult::Article)
                                    return;
                                // Stored from the UI thread through the one writer.
                                QMetaObject::invokeMethod(
                                    jobs,
                                    [self, item, article = outcome.article] {
                                        if (!self)
                                            return;
                                        TFullTextStatement statement =
                                            StoreFullTextStatement(item.newsId, article);
                                        self->dm_.Statements().QueueSQL(
                                            std::move(statement.sql),
                                            std::move(statement.values), true);
                                    },
                                    Qt::QueuedConnection);
                            });
        },
        [this](bool stopped) {
            // A stopped pass drops a pending follow-up. passAgain_ ends up false in every case, so
            // an old request never starts a later pass.
            passRunning_ = false;
            if (passAgain_ && !stopped) {
                passAgain_ = false;
                FetchPending();
            }
            passAgain_ = false;
        });
}

} // namespace tw
