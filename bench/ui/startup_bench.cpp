// Start-up of the reader window: from creating the settings object and opening the store to
// the first shown main window, over a home with 1000 channels in 50 folders and 100,000
// stored items, with and without a valid counts cache. Peak memory of the process is
// reported as a counter (kilobytes). Runs offscreen.
#include "app/global.h"
#include "browse/channel_tree_store.h"
#include "main_form.h"
#include "page_scheme.h"
#include "platform/date_time.h"
#include "platform/paths.h"
#include "store/data_module.h"
#include "store/lite_db.h"

#include <QApplication>
#include <QTest>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kFolders = 50;
constexpr int kChannels = 1000;
constexpr int kItems = 100000;

std::string base;
std::string home;

void MakeHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tw-startup-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        std::abort();
    base = pattern + "/";
    for (const char* sub : {"data", "config", "runtime", "home"})
        std::filesystem::create_directories(base + sub);
    ::setenv("HOME", (base + "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (base + "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (base + "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (base + "runtime").c_str(), 1);
    ::setenv("TIDEWIRE_SECRET_STORE", "memory", 1);
    home = base + "reader/";
    std::filesystem::create_directories(home);
    // Start time far in the past, so a counts cache written now is valid.
    std::ofstream(home + "Tidewire.ini") << "[System]\nEnterTime=40000\nStartCheckVerison=0\n";

    tw::TDM dm(home);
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
    for (int item = 1; item <= kItems; ++item)
        db.SQLExec("insert into News(New_id,Channel_id,ifread,mark,title,link,description,pubtime) "
                   "values(?,?,?,'N',?,'http://127.0.0.1:9/item','A short description.',40000)",
                   {item, 1 + item % kChannels, tw::SQLChar(item % 3 == 0 ? 'Y' : 'N'),
                    "Item " + std::to_string(item)});
    db.Commit();
}

void StartWindow(benchmark::State& state, bool validCache) {
    for (auto _ : state) {
        state.PauseTiming();
        if (validCache) {
            if (!tw::FileExists(tw::TreeCountsFileName(home))) {
                tw::TGlobal& global = tw::CreateGlobal(home);
                tw::TDM dm(global.HomeFolder);
                tw::TChannelTree tree;
                tw::LoadChannelTree(tree, dm, global, {.withCounts = true});
                tw::SaveTreeCounts(tree, home);
                tw::ClearChannelTree(tree);
            }
        } else {
            tw::InvalidateTreeCounts(home);
        }
        state.ResumeTiming();

        tw::TGlobal& global = tw::CreateGlobal(home);
        auto dm = std::make_unique<tw::TDM>(global.HomeFolder);
        auto form = std::make_unique<tw::TMainForm>(*dm, global, false);
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            state.SkipWithError("the window was not shown");
        benchmark::DoNotOptimize(form->Tree().NodeCount());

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
BENCHMARK(BM_StartWithCountsCache)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StartWithoutCountsCache)->Unit(benchmark::kMillisecond)->Iterations(5);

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
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
    return 0;
}
