// Start-up of the reader window over a big home: by default 10,000 channels in 300 folders
// with 100 stored items each (1,000,000 items; some read, labelled or hidden), with and
// without a valid counts cache. One run is timed from creating the settings object, opening
// the store and creating the main window until the window is shown (exposed) with its tree
// and counts and its event loop has worked off everything queued so far (a zero timer
// started after the exposure has fired): the window is idle. Each run's time is printed
// with the goal beside it; peak memory of the process is reported as a counter (kilobytes).
// Runs offscreen.
//
// The home is built once with plain SQL in one transaction. TW_BENCH_STARTUP_HOME=DIR keeps
// it in DIR between runs (built there when DIR has no store yet); TW_BENCH_CHANNELS,
// TW_BENCH_FOLDERS and TW_BENCH_ITEMS (per channel) change the size of a new home.
#include "app/global.h"
#include "bench_home.h"
#include "browse/channel_tree_store.h"
#include "main_form.h"
#include "page_scheme.h"
#include "platform/date_time.h"
#include "platform/paths.h"
#include "store/data_module.h"
#include "store/lite_db.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

int EnvInt(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}

const int kChannels = EnvInt("TW_BENCH_CHANNELS", 10000);
const int kFolders = EnvInt("TW_BENCH_FOLDERS", 300);
const int kItemsPerChannel = EnvInt("TW_BENCH_ITEMS", 100);

std::string base;
std::string home;
bool keepHome = false;

void MakeHome() {
    if (const char* kept = std::getenv("TW_BENCH_STARTUP_HOME"); kept && *kept) {
        base = kept;
        if (base.back() != '/')
            base += '/';
        keepHome = true;
    } else {
        base = tw::bench::MakeTempFolder("tw-startup");
    }
    tw::bench::UsePrivateUserFolders(base);
    home = base + "reader/";
    if (keepHome && std::filesystem::exists(home + "Data/NewsChannel.db")) {
        std::printf("home kept in %s\n", home.c_str());
        return;
    }
    tw::bench::MakeReaderHome(home);

    QElapsedTimer building;
    building.start();
    tw::TDataModule dm(home);
    tw::TliteDB& db = dm.DB();
    db.StartTransaction();
    for (int folder = 0; folder < kFolders; ++folder)
        db.SQLExec("insert into ChannelGroup(Group_ID,Parent_id,title,link,kind,line_No) "
                   "values(?,0,?,'',0,?)",
                   {101 + folder, "Folder " + std::to_string(folder), folder});
    for (int channel = 1; channel <= kChannels; ++channel)
        db.SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No,autoupdate,"
                   "interval,maxnews,content,downtime) values(?,?,?,?,14,?,1,60,500,0,40000)",
                   {channel, 101 + channel % kFolders, "Channel " + std::to_string(channel),
                    "http://127.0.0.1:9/" + std::to_string(channel), channel});
    std::int64_t item = 0;
    for (int channel = 1; channel <= kChannels; ++channel) {
        // Every channel gets the same mix: a third read, a few labelled, one in fifty hidden;
        // every hundredth channel has no items at all.
        const int items = channel % 100 == 0 ? 0 : kItemsPerChannel;
        for (int n = 0; n < items; ++n) {
            ++item;
            const char mark = n % 50 == 7 ? 'H' : n % 20 == 3 ? 'R' : n % 30 == 4 ? 'G' : 'N';
            db.SQLExec("insert into News(New_id,Channel_id,ifread,mark,title,link,description,"
                       "pubtime) values(?,?,?,?,?,'http://127.0.0.1:9/item','A short "
                       "description.',40000)",
                       {item, channel, tw::SQLChar(n % 3 == 0 ? 'Y' : 'N'), tw::SQLChar(mark),
                        "Item " + std::to_string(item)});
        }
    }
    db.Commit();
    std::printf("home built in %.1f s: %d channels in %d folders, %lld items\n",
                building.elapsed() / 1000.0, kChannels, kFolders, static_cast<long long>(item));
}

void StartWindow(benchmark::State& state, bool validCache) {
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (validCache) {
            if (!tw::FileExists(tw::TreeCountsFileName(home))) {
                tw::TGlobal& global = tw::CreateGlobal(home);
                tw::TDataModule dm(global.HomeFolder);
                tw::TChannelTree tree;
                tw::LoadChannelTree(tree, dm, global, {.withCounts = true});
                tw::SaveTreeCounts(tree, home);
                tw::ClearChannelTree(tree);
            }
        } else {
            tw::InvalidateTreeCounts(home);
        }
        state.ResumeTiming();

        QElapsedTimer clock;
        clock.start();
        tw::TGlobal& global = tw::CreateGlobal(home);
        auto dm = std::make_unique<tw::TDataModule>(global.HomeFolder);
        auto form = std::make_unique<tw::TMainForm>(*dm, global, false);
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            state.SkipWithError("the window was not shown");
        // Idle: everything queued up to now (the start-up continuation, repaints) has run.
        bool idle = false;
        QTimer::singleShot(0, [&idle] { idle = true; });
        while (!idle)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const double seconds = clock.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        std::printf("%s: run %d %.0f ms (goal under %d ms), %d tree nodes\n",
                    validCache ? "start with counts cache" : "start without counts cache", ++run,
                    seconds * 1000, validCache ? 1000 : 3000, form->Tree().NodeCount());
        std::fflush(stdout);

        state.PauseTiming();
        form.reset();
        dm.reset();
        tw::DestroyGlobal();
        state.ResumeTiming();
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_kb"] = static_cast<double>(usage.ru_maxrss);
}

void BM_StartWithCountsCache(benchmark::State& state) {
    StartWindow(state, true);
}
void BM_StartWithoutCountsCache(benchmark::State& state) {
    StartWindow(state, false);
}
BENCHMARK(BM_StartWithCountsCache)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_StartWithoutCountsCache)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    MakeHome();
    tw::RegisterPageScheme();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!keepHome) {
        std::error_code ignored;
        std::filesystem::remove_all(base, ignored);
    }
    return 0;
}
