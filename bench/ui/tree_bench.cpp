// Two big tree commands in the reader window (offscreen), each watched by a timer on the UI
// thread that records how late each of its ticks fires:
// - importing an outline list of 2,000 channels (10 folders of 200) through the import
//   wizard: reading the file and moving everything into the target tree, then Finish, which
//   stores the rows, adds the nodes to the window's tree and starts the update of the new
//   channels. Their addresses point at a closed port on 127.0.0.1, so every update fails at
//   once and nothing leaves the machine; the probe runs until the update engine is idle.
// - deleting a folder of 500 channels with 100 items each, in a store of 2,000 channels and
//   200,000 items, until the window is idle again.
// Prints the time and the probe's worst and 99th-percentile lateness of each, with the goal
// (worst under 50 ms, 99th percentile under 16 ms).
// Usage: ui_tree_bench [import|delete|delete-other]... (import and delete when none is named;
// delete-other deletes the folder while a channel of another folder is selected)
#include "app/global.h"
#include "app/message_box.h"
#include "bench_home.h"
#include "browse/channel_tree.h"
#include "channel_tree_commands.h"
#include "feeds/update_engine.h"
#include "main_form.h"
#include "news_list_pane.h"
#include "page_scheme.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "subscribe_wizard.h"
#include "ui_probe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

constexpr int kProbeMs = 5;
constexpr qint64 kLimitMs = 300000; // no run outlives a broken one
constexpr int kImportFolders = 10;
constexpr int kImportChannelsPerFolder = 200;
constexpr int kStoredChannels = 2000;
constexpr int kDeletedChannels = 500;
constexpr int kItemsPerChannel = 100;
constexpr std::int64_t kBigFolder = 101;

// Says yes to every question, so the commands run as a user who confirms them.
class TYesBoxes : public tw::MessageBoxHandler {
public:
    int Show(const tw::MessageRequest& request) override {
        std::printf("  (message: %s)\n", request.text.c_str());
        return request.buttons == tw::MsgButtons::Ok ? tw::mbOk : tw::mbYes;
    }
};

std::string base;

std::string MakeHome() {
    base = tw::bench::MakeTempFolder("tw-tree");
    tw::bench::UsePrivateUserFolders(base);
    const std::string home = base + "reader/";
    tw::bench::MakeReaderHome(home);

    // Folder 101 holds the channels the delete takes; the others sit in four more folders.
    tw::TDataModule dm(home);
    tw::TliteDB& db = dm.DB();
    db.StartTransaction();
    for (int folder = 0; folder < 5; ++folder)
        db.SQLExec("insert into ChannelGroup(Group_ID,Parent_id,title,link,kind,line_No) "
                   "values(?,0,?,'',0,?)",
                   {kBigFolder + folder, folder == 0 ? "Big" : "Folder " + std::to_string(folder),
                    folder + 1});
    std::int64_t item = 0;
    for (int channel = 1; channel <= kStoredChannels; ++channel) {
        const std::int64_t folder =
            channel <= kDeletedChannels ? kBigFolder : kBigFolder + 1 + channel % 4;
        db.SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No,autoupdate,"
                   "interval,maxnews,content,downtime) values(?,?,?,?,14,?,1,60,500,0,40000)",
                   {channel, folder, "Channel " + std::to_string(channel),
                    "http://127.0.0.1:9/stored" + std::to_string(channel), channel});
        for (int n = 0; n < kItemsPerChannel; ++n)
            db.SQLExec("insert into News(New_id,Channel_id,ifread,mark,title,link,description,"
                       "pubtime) values(?,?,?,'N',?,'http://127.0.0.1:9/item','A short "
                       "description.',40000)",
                       {++item, channel, tw::SQLChar(n % 3 == 0 ? 'Y' : 'N'),
                        "Item " + std::to_string(item)});
    }
    db.Commit();
    return home;
}

std::string WriteOutlineList() {
    std::string opml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<opml version=\"1.0\"><head>"
                       "<title>Generated</title></head><body>\n";
    int channel = 0;
    for (int folder = 0; folder < kImportFolders; ++folder) {
        opml += "<outline text=\"Imported " + std::to_string(folder) + "\">\n";
        for (int n = 0; n < kImportChannelsPerFolder; ++n) {
            ++channel;
            const std::string number = std::to_string(channel);
            opml += " <outline text=\"Feed " + number +
                    "\" type=\"rss\" xmlUrl=\"http://"
                    "127.0.0.1:9/feed" +
                    number + ".xml\" htmlUrl=\"http://127.0.0.1:9/\"/>\n";
        }
        opml += "</outline>\n";
    }
    opml += "</body></opml>\n";
    const std::string path = base + "list.opml";
    std::ofstream(path) << opml;
    return path;
}

// Runs the event loop until `done` holds or the limit passes.
template <typename Done> bool RunUntil(Done done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > kLimitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A list still being read off the UI thread (builds that read every list at once have none).
template <typename List> bool LoadPending(const List& list) {
    if constexpr (requires { list.LoadPending(); })
        return list.LoadPending();
    else
        return false;
}

// Everything queued up to now has run.
void WaitIdle() {
    bool idle = false;
    QTimer::singleShot(0, [&idle] { idle = true; });
    RunUntil([&idle] { return idle; });
}

void Report(const char* what, qint64 elapsedMs, const tw::bench::TUiProbe& probe) {
    std::printf("%s: %.2f s\n", what, elapsedMs / 1000.0);
    probe.Print(what);
    std::printf("%s: goal worst under 50 ms, 99th percentile under 16 ms: %s\n", what,
                probe.Worst() < 50 && probe.Percentile99() < 16 ? "met" : "NOT met");
    std::fflush(stdout);
}

bool Import(tw::TMainForm& form, tw::TDataModule& dm, tw::TGlobal& global) {
    const std::string path = WriteOutlineList();
    const int before = form.Tree().NodeCount();
    tw::TSubscribeWizard wizard(&form, form, dm, global, tw::kWizardImport);
    wizard.show();
    WaitIdle();

    tw::bench::TUiProbe probe(kProbeMs);
    QElapsedTimer clock;
    clock.start();
    probe.Start();
    wizard.importFileRadio()->setChecked(true);
    wizard.sourceEdit()->setText(QString::fromStdString(path));
    wizard.ImportNextClick();
    if (!RunUntil([&] { return wizard.CurrentPage() == wizard.treesPage(); }))
        return false;
    // Nothing chosen in the target tree: everything goes to the top level.
    wizard.MoveAllClick();
    WaitIdle();
    probe.Stop();
    Report("import: read the list and move it into the target tree", clock.elapsed(), probe);

    // Finish alone (rows, tree, queuing the updates), then until the updates of the new
    // channels ended: two probes side by side.
    tw::TUpdateEngine& engine = form.Engine();
    tw::bench::TUiProbe finishProbe(kProbeMs);
    clock.restart();
    probe.Start();
    finishProbe.Start();
    wizard.FinishClick();
    finishProbe.Stop();
    const qint64 finishMs = clock.elapsed();
    const bool idle = RunUntil([&] { return !engine.Busy() && engine.RunningWorkers() == 0; });
    WaitIdle();
    probe.Stop();
    const int added = form.Tree().NodeCount() - before;
    std::printf("import: %d nodes added (%d expected)\n", added,
                kImportFolders * (kImportChannelsPerFolder + 1));
    Report("import: Finish (rows and tree)", finishMs, finishProbe);
    Report("import: Finish until the updates of the new channels ended", clock.elapsed(), probe);
    return idle && added == kImportFolders * (kImportChannelsPerFolder + 1);
}

// `selectBig`: the folder is selected and its news listed when the delete starts, as when the
// user picks it and presses Delete; the list then shows the neighbour the tree selects next.
// Otherwise a channel of another folder stays selected and listed.
bool Delete(tw::TMainForm& form, tw::TDataModule& dm, bool selectBig) {
    tw::TTreeNode* big = nullptr;
    for (int i = 0; i < form.Tree().Count(); ++i)
        if (form.Tree().TopItem(i)->Data()->ID == kBigFolder)
            big = form.Tree().TopItem(i);
    if (!big) {
        std::printf("delete: folder missing\n");
        return false;
    }
    if (selectBig) {
        // What the list alone takes to show the folder the tree selects once this one is gone
        // (all its channels' news), for comparison with the probe's worst delay.
        tw::TTreeNode* next = form.Tree().TopItem(big->Index() + 1);
        QElapsedTimer listing;
        listing.start();
        form.SelectAndShowNode(next);
        WaitIdle();
        RunUntil([&] { return !LoadPending(form.NewsPane().List()); });
        std::printf("delete: listing the next folder's news alone takes %lld ms\n",
                    static_cast<long long>(listing.elapsed()));
    }
    form.SelectAndShowNode(selectBig ? big : form.Tree().TopItem(2)->Item(0));
    WaitIdle();
    const int before = form.Tree().NodeCount();
    tw::bench::TUiProbe probe(kProbeMs);
    QElapsedTimer clock;
    clock.start();
    probe.Start();
    form.TreeCommands().SetContextNode(big);
    form.TreeCommands().Delete();
    WaitIdle();
    // Until the next node's list has arrived, when it is read off the UI thread.
    RunUntil([&] { return !LoadPending(form.NewsPane().List()); });
    WaitIdle();
    probe.Stop();
    const int removed = before - form.Tree().NodeCount();
    const std::int64_t left = dm.DB().SQLValueInt("select count(*) from News where Channel_id<=?",
                                                  {kDeletedChannels}, -1);
    std::printf("delete: %d nodes removed (%d expected), %lld of their items left\n", removed,
                kDeletedChannels + 1, static_cast<long long>(left));
    Report(selectBig ? "delete: a selected folder of 500 channels"
                     : "delete: a folder of 500 channels, another channel selected",
           clock.elapsed(), probe);
    return removed == kDeletedChannels + 1 && left == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    bool runImport = argc < 2;
    bool runDelete = argc < 2;
    bool runDeleteOther = false;
    for (int i = 1; i < argc; ++i) {
        runImport = runImport || std::string(argv[i]) == "import";
        runDelete = runDelete || std::string(argv[i]) == "delete";
        runDeleteOther = runDeleteOther || std::string(argv[i]) == "delete-other";
    }
    QElapsedTimer building;
    building.start();
    const std::string home = MakeHome();
    std::printf("home: %d channels, %d items, built in %.1f s\n", kStoredChannels,
                kStoredChannels * kItemsPerChannel, building.elapsed() / 1000.0);
    tw::RegisterPageScheme();
    QApplication app(argc, argv);
    TYesBoxes boxes;
    tw::SetMessageBoxHandler(&boxes);

    bool ok = true;
    {
        tw::TGlobal& global = tw::CreateGlobal(home);
        auto dm = std::make_unique<tw::TDataModule>(global.HomeFolder);
        auto form = std::make_unique<tw::TMainForm>(*dm, global, false);
        form->show();
        WaitIdle();
        // The delete runs first, on the store as built; the import adds to what is left.
        if (runDelete || runDeleteOther)
            ok = Delete(*form, *dm, runDelete) && ok;
        if (runImport)
            ok = Import(*form, *dm, global) && ok;
        form.reset();
        dm.reset();
        tw::DestroyGlobal();
    }
    tw::SetMessageBoxHandler(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
    return ok ? 0 : 1;
}
