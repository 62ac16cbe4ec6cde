// The news list of the reader window (offscreen) over a channel of 100,000 items: selecting the
// channel until the list's model reports the rows and serves row 0, each header-click sort and
// each filter change of the filter bar timed the same way, then "Mark All Read" on the channel
// and on the folder holding it while a timer on the UI thread records how late each tick fires.
// The home folder is built here with SQL (the items go straight into the store). Each figure is
// printed with its goal, one line per run.
// Usage: ui_list_bench [RUNS]
#include "app/global.h"
#include "bench_home.h"
#include "browse/channel_tree.h"
#include "browse/news_commands.h"
#include "feeds/update_engine.h"
#include "main_actions.h"
#include "main_form.h"
#include "news_list_pane.h"
#include "news_list_view.h"
#include "page_scheme.h"
#include "platform/date_time.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "store/quote_sql.h"
#include "ui_probe.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr int kBigItems = 100000;
constexpr int kSmallItems = 20;
constexpr std::int64_t kFolderId = 101;
constexpr std::int64_t kBigChannel = 1;
constexpr std::int64_t kSmallChannel = 2;
constexpr qint64 kWaitLimitMs = 60000; // no wait outlives a broken run

std::string base;
std::string home;

// A folder holding a channel of 100,000 items (600-byte descriptions, a third read, a few
// labelled) and a small channel to switch away to.
void MakeHome() {
    base = tw::bench::MakeTempFolder("tw-list");
    tw::bench::UsePrivateUserFolders(base);
    home = base + "reader/";
    tw::bench::MakeReaderHome(home);

    tw::TDataModule dm(home);
    tw::TliteDB& db = dm.DB();
    tw::TTransaction transaction(db);
    db.SQLExec("insert into ChannelGroup(Group_ID,Parent_id,title,link,kind,line_No) "
               "values(?,0,'Big folder','',0,0)",
               {kFolderId});
    for (std::int64_t channel : {kBigChannel, kSmallChannel})
        db.SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No,autoupdate,"
                   "interval,maxnews,content,downtime) values(?,?,?,?,14,?,0,60,0,0,40000)",
                   {channel, kFolderId, channel == kBigChannel ? "Big channel" : "Small channel",
                    "http://127.0.0.1:9/" + std::to_string(channel), channel});
    const std::string description(600, 'd');
    const char marks[] = {'N', 'N', 'N', 'N', 'N', 'N', 'R', 'N', 'G', 'N', 'N', 'B'};
    std::int64_t id = 0;
    for (std::int64_t channel : {kBigChannel, kSmallChannel}) {
        const int rows = channel == kBigChannel ? kBigItems : kSmallItems;
        for (int i = 0; i < rows; ++i) {
            ++id;
            db.SQLExec(
                "insert into News(New_id,Channel_id,ifread,mark,title,link,category,author,"
                "description,pubtime,downtime) values(?,?,?,?,?,?,?,?,?,?,?)",
                {id, channel, tw::SQLChar(i % 3 ? 'N' : 'Y'), tw::SQLChar(marks[i % 12]),
                 tw::QuoteSQL("Item number " + std::to_string(id) + " of a 100% feed", false),
                 "https://example.org/news/" + std::to_string(id),
                 "Category " + std::to_string(id % 17), "Author " + std::to_string(id % 101),
                 description, tw::SQLTime(46000.0 + (id * 7919 % rows) / 100.0),
                 tw::SQLTime(46100.25)});
        }
    }
    transaction.Commit();
}

// Lets queued work run until `done` holds (bounded).
template <typename Done> bool ProcessUntil(Done done) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > kWaitLimitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

struct TWindow {
    tw::TMainForm& form;
    tw::TNewsListPane& pane;
    tw::TNewsListItemModel& model;
    tw::TTreeNode* folder;
    tw::TTreeNode* big;
    tw::TTreeNode* small;
};

// A list still being read off the UI thread (builds that read every list at once have none).
template <typename List> bool LoadPending(const List& list) {
    if constexpr (requires { list.LoadPending(); })
        return list.LoadPending();
    else
        return false;
}

// The list shows the first page of a list still being read (builds without one never do).
template <typename List> bool FirstPageShown(const List& list) {
    if constexpr (requires { list.FirstPageShown(); })
        return list.FirstPageShown();
    else
        return false;
}

// What a step shows: its first rows (a first page, or the whole list where there is none)
// and the whole list, in milliseconds since the step began.
struct TShown {
    double first = 0;
    double whole = 0;
};

// The UI-thread probe of the step being timed: its worst lateness is printed with the step.
tw::bench::TUiProbe* stepProbe = nullptr;

// Processes the events the action left until no list is being read (and the view has
// `expectedRows` rows, when not -1) and asks the view's model for row 0, as painting does;
// returns the milliseconds since `timer` started.
double RowsShown(TWindow& w, const QElapsedTimer& timer, int expectedRows) {
    ProcessUntil([&] {
        return !LoadPending(w.pane.List()) &&
               (expectedRows < 0 || w.model.rowCount() == expectedRows);
    });
    QCoreApplication::processEvents();
    const QVariant title = w.model.data(w.model.index(0, tw::kTitleColumn), Qt::DisplayRole);
    const double elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    if (expectedRows > 0 && title.toString().isEmpty())
        std::printf("  (row 0 has no title!)\n");
    return elapsed;
}

// The first rows the action left (row 0 served as painting asks for it), then the whole list
// as RowsShown.
TShown Shown(TWindow& w, const QElapsedTimer& timer, int expectedRows) {
    TShown shown;
    ProcessUntil([&] {
        return FirstPageShown(w.pane.List()) ||
               (!LoadPending(w.pane.List()) &&
                (expectedRows < 0 || w.model.rowCount() == expectedRows));
    });
    const QVariant title = w.model.data(w.model.index(0, tw::kTitleColumn), Qt::DisplayRole);
    shown.first = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    if (title.toString().isEmpty())
        std::printf("  (row 0 has no title at first!)\n");
    shown.whole = RowsShown(w, timer, expectedRows);
    return shown;
}

// Runs a timed step under the UI-thread probe and prints the time until its first rows show,
// until the whole list is there, and the probe's worst lateness, each beside its goal.
template <typename Step> void PrintFigure(const char* what, Step step, double goalMs) {
    tw::bench::TUiProbe probe(2);
    stepProbe = &probe;
    probe.Start();
    const TShown shown = step();
    probe.Stop();
    stepProbe = nullptr;
    std::printf("%-32s first rows %7.1f ms (goal < %.0f%s)  whole list %7.1f ms   UI thread "
                "worst %3lld ms late (goal < 16)%s\n",
                what, shown.first, goalMs, shown.first < goalMs ? "" : " NOT MET", shown.whole,
                static_cast<long long>(probe.Worst()), probe.Worst() < 16 ? "" : " NOT MET");
}

TShown SelectChannel(TWindow& w) {
    if (stepProbe)
        stepProbe->Stop();
    w.form.SelectAndShowNode(w.small);
    ProcessUntil([&] { return w.model.rowCount() == kSmallItems; });
    QCoreApplication::processEvents();
    if (stepProbe)
        stepProbe->Start();
    QElapsedTimer timer;
    timer.start();
    w.form.SelectAndShowNode(w.big);
    return Shown(w, timer, kBigItems);
}

TShown ClickHeader(TWindow& w, int column) {
    QElapsedTimer timer;
    timer.start();
    emit w.pane.View()->header()->sectionClicked(column);
    return Shown(w, timer, -1);
}

template <typename Change> TShown ChangeFilter(TWindow& w, Change change) {
    QElapsedTimer timer;
    timer.start();
    change();
    QCoreApplication::processEvents();
    return Shown(w, timer, -1);
}

// Marks `node` read under the probe until the store has it and the window has shown it, then
// checks the counts and unread fonts, and marks it unread again (not probed).
void MarkAllRead(TWindow& w, tw::TTreeNode* node, const char* what) {
    tw::TUpdateEngine& engine = w.form.Engine();
    tw::bench::TUiProbe probe(5);
    QElapsedTimer timer;
    timer.start();
    probe.Start();
    QElapsedTimer call;
    call.start();
    w.pane.List().Commands().MarkAllNews(node, true);
    const double callMs = static_cast<double>(call.nsecsElapsed()) / 1e6;
    ProcessUntil([&] { return !engine.Busy(); });
    // Let the window repaint and run what the change posted.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    probe.Stop();
    const double elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e6 - 200.0;
    const tw::TNodeInfo& info = *w.big->Data();
    const bool fontOk =
        !w.model.data(w.model.index(0, tw::kTitleColumn), Qt::FontRole).value<QFont>().bold();
    std::printf("%s: the command took %.1f ms on the UI thread, %.1f ms until stored; big channel "
                "%d of %d read, row 0 %s\n",
                what, callMs, elapsed, info.ReadCount, info.Total,
                fontOk ? "not bold" : "STILL BOLD");
    probe.Print(what);
    std::printf("%-44s worst %lld ms (goal < 50), p99 %lld ms (goal < 16)%s\n", what,
                static_cast<long long>(probe.Worst()), static_cast<long long>(probe.Percentile99()),
                probe.Worst() < 50 && probe.Percentile99() < 16 ? "" : "   NOT MET");
    w.pane.List().Commands().MarkAllNews(node, false);
    ProcessUntil([&] { return !engine.Busy(); });
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    MakeHome();
    tw::RegisterPageScheme();
    QApplication app(argc, argv);

    tw::TGlobal& global = tw::CreateGlobal(home);
    auto dm = std::make_unique<tw::TDataModule>(global.HomeFolder);
    auto form = std::make_unique<tw::TMainForm>(*dm, global, false);
    form->resize(1200, 800);
    form->show();
    QCoreApplication::processEvents();

    tw::TNewsListPane& pane = form->NewsPane();
    // The list shown (View > News List, as a user reading the list has it), so that the
    // timed steps include painting its rows.
    QAction* showList = form->Actions().Get(tw::TAct::ShowNewsList);
    if (!showList->isChecked())
        showList->trigger();
    QCoreApplication::processEvents();
    TWindow w{*form,
              pane,
              *pane.ItemModel(),
              tw::FindNodeByID(form->Tree(), kFolderId, false),
              tw::FindNodeByID(form->Tree(), kBigChannel, true),
              tw::FindNodeByID(form->Tree(), kSmallChannel, true)};
    if (!w.folder || !w.big || !w.small) {
        std::fprintf(stderr, "the channels were not loaded\n");
        return 1;
    }

    std::printf("news list of a %d-item channel in the window (offscreen), %d runs\n", kBigItems,
                runs);
    for (int run = 1; run <= runs; ++run) {
        std::printf("run %d\n", run);
        PrintFigure("select the channel: first rows", [&] { return SelectChannel(w); }, 50);
        PrintFigure("sort by title (header click)",
                    [&] { return ClickHeader(w, tw::kTitleColumn); }, 100);
        PrintFigure("sort by title again (reversed)",
                    [&] { return ClickHeader(w, tw::kTitleColumn); }, 100);
        PrintFigure("sort by author (header click)",
                    [&] { return ClickHeader(w, tw::kAuthorColumn); }, 100);
        PrintFigure("sort by date (header click)",
                    [&] { return ClickHeader(w, tw::kDateColumn); }, 100);
        PrintFigure("filter: unread only", [&] {
            return ChangeFilter(w, [&] { pane.FilterState()->setCurrentIndex(0); });
        }, 100);
        PrintFigure("filter: all states", [&] {
            return ChangeFilter(w, [&] { pane.FilterState()->setCurrentIndex(tw::kFilterStateAll); });
        }, 100);
        PrintFigure("filter: title \"number 1\"", [&] {
            return ChangeFilter(
                w, [&] { pane.FilterTitle()->setEditText(QStringLiteral("number 1")); });
        }, 100);
        PrintFigure("filter: title cleared", [&] {
            return ChangeFilter(w, [&] { pane.FilterTitle()->setEditText(QString()); });
        }, 100);
    }
    w.form.SelectAndShowNode(w.small);
    ProcessUntil([&] { return w.model.rowCount() == kSmallItems; });
    w.form.SelectAndShowNode(w.big);
    ProcessUntil([&] { return w.model.rowCount() == kBigItems; });
    // TW_LIST_SHOT=FILE.png: a picture of the window showing the channel, to look at.
    if (const char* shot = std::getenv("TW_LIST_SHOT")) {
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 1500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        w.form.grab().save(QString::fromLocal8Bit(shot));
    }
    for (int run = 1; run <= runs; ++run) {
        std::printf("run %d\n", run);
        MarkAllRead(w, w.big, "mark all read: channel");
        MarkAllRead(w, w.folder, "mark all read: folder");
    }

    form.reset();
    dm.reset();
    tw::DestroyGlobal();
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
    return 0;
}
