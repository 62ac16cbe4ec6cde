// "Update All" in the reader window (offscreen), over a home folder the calling script made
// (bench/window_update.sh: generated feeds served on 127.0.0.1, nothing stored yet). A timer
// on the UI thread ticks every few milliseconds and records how late each tick fires, while
// another selects the next channel every 100 ms, as a user clicking through the tree would
// (TW_BENCH_CLICK_MS=0: nobody clicks, for the time of the update alone).
// Prints the time until the engine is idle (everything stored and shown), the worst and the
// 99th-percentile lateness of the probe, and the number of ticks.
// Usage: ui_window_update_bench HOME_FOLDER (TW_BENCH_SHOT=DIR also saves two pictures)
#include "app/global.h"
#include "browse/channel_tree.h"
#include "feeds/update_engine.h"
#include "main_form.h"
#include "page_scheme.h"
#include "store/data_module.h"
#include "ui_probe.h"
#include "update_commands.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWebEngineView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kProbeMs = 5;
constexpr int kClickMs = 100;       // TW_BENCH_CLICK_MS overrides it; 0: nobody clicks
constexpr qint64 kLimitMs = 600000; // the benchmark never outlives a broken run

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s HOME_FOLDER\n", argv[0]);
        return 2;
    }
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    tw::RegisterPageScheme();
    QApplication app(argc, argv);
    std::string home = argv[1];
    if (home.back() != '/')
        home += '/';

    tw::TGlobal& global = tw::CreateGlobal(home);
    auto dm = std::make_unique<tw::TDataModule>(global.HomeFolder);
    auto form = std::make_unique<tw::TMainForm>(*dm, global, false);
    form->show();
    QCoreApplication::processEvents();

    std::vector<tw::TTreeNode*> channels;
    for (tw::TTreeNode* node : form->Tree().Items())
        if (node->Data() && node->Data()->NodeKind == tw::TNodeKind::Channel)
            channels.push_back(node);

    tw::bench::TUiProbe probe(kProbeMs);
    std::size_t clicked = 0;
    QTimer clicker;
    const char* clickSetting = std::getenv("TW_BENCH_CLICK_MS");
    const int clickMs = clickSetting ? std::atoi(clickSetting) : kClickMs;
    clicker.setInterval(std::max(clickMs, 1));
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        if (!channels.empty())
            form->SelectAndShowNode(channels[clicked++ % channels.size()]);
    });

    // Page loads the clicks cause (the reading pane renders each chosen channel): they cost
    // the web engine's CPU, so a change that loads the same page twice shows here.
    std::size_t pageLoads = 0;
    std::set<QWebEngineView*> counted;
    const auto countLoads = [&] {
        for (QWebEngineView* view : form->findChildren<QWebEngineView*>())
            if (counted.insert(view).second)
                QObject::connect(view, &QWebEngineView::loadStarted, &clicker,
                                 [&] { ++pageLoads; });
    };
    countLoads();
    QObject::connect(&clicker, &QTimer::timeout, countLoads);

    QElapsedTimer total;
    total.start();
    probe.Start();
    if (clickMs > 0)
        clicker.start();
    // TW_BENCH_SHOT=DIR keeps pictures of the window one second into the update and at its
    // end, to see what the user sees (tree marks, counts, status text).
    const char* shotFolder = std::getenv("TW_BENCH_SHOT");
    if (shotFolder)
        QTimer::singleShot(1000, form.get(), [&] {
            form->grab().save(QString::fromUtf8(shotFolder) + "/window_update_during.png");
        });
    form->Updates().UpdateAll();
    tw::TUpdateEngine& engine = form->Engine();
    // Waits for events as the window's own loop does: a loop that polls would take a core
    // from the workers it measures. The probe's ticks wake it at least every few ms.
    while ((engine.Busy() || engine.RunningWorkers() > 0) && total.elapsed() < kLimitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    const qint64 elapsed = total.elapsed();
    probe.Stop();
    clicker.stop();
    if (shotFolder) {
        QCoreApplication::processEvents();
        form->grab().save(QString::fromUtf8(shotFolder) + "/window_update_end.png");
    }

    std::printf("window Update All: %.2f s; %zu channels clicked, %zu page loads\n",
                elapsed / 1000.0, clicked, pageLoads);
    probe.Print("window Update All");
    form.reset();
    dm.reset();
    tw::DestroyGlobal();
    return elapsed < kLimitMs ? 0 : 1;
}
