// "Update All" in the reader window (offscreen), over a home folder the calling script made
// (bench/window_update.sh: generated feeds served on 127.0.0.1, nothing stored yet). A timer
// on the UI thread ticks every few milliseconds and records how late each tick fires, while
// another selects the next channel every 100 ms, as a user clicking through the tree would.
// Prints the time until the engine is idle (everything stored and shown), the worst and the
// 99th-percentile lateness of the probe, and the number of ticks.
// Usage: ui_window_update_bench HOME_FOLDER
#include "app/global.h"
#include "browse/channel_tree.h"
#include "feeds/update_engine.h"
#include "main_form.h"
#include "page_scheme.h"
#include "store/data_module.h"
#include "update_commands.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kProbeMs = 5;
constexpr int kClickMs = 100;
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
    auto dm = std::make_unique<tw::TDM>(global.HomeFolder);
    auto form = std::make_unique<tw::TMainForm>(*dm, global, false);
    form->show();
    QCoreApplication::processEvents();

    std::vector<tw::TTreeNode*> channels;
    for (tw::TTreeNode* node : form->Tree().Items())
        if (node->Data() && node->Data()->NodeKind == tw::TNodeKind::Channel)
            channels.push_back(node);

    std::vector<qint64> lateness;
    QElapsedTimer sinceTick;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(kProbeMs);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        lateness.push_back(std::max<qint64>(0, sinceTick.restart() - kProbeMs));
    });
    std::size_t clicked = 0;
    QTimer clicker;
    clicker.setInterval(kClickMs);
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        if (!channels.empty())
            form->SelectAndShowNode(channels[clicked++ % channels.size()]);
    });

    QElapsedTimer total;
    total.start();
    sinceTick.start();
    probe.start();
    clicker.start();
    form->Updates().UpdateAll();
    tw::TUpdateEngine& engine = form->Engine();
    while ((engine.Busy() || engine.RunningWorkers() > 0) && total.elapsed() < kLimitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const qint64 elapsed = total.elapsed();
    probe.stop();
    clicker.stop();

    std::sort(lateness.begin(), lateness.end());
    const qint64 worst = lateness.empty() ? 0 : lateness.back();
    const qint64 p99 = lateness.empty() ? 0 : lateness[lateness.size() * 99 / 100];
    std::printf("window Update All: %.2f s; UI-thread probe every %d ms: worst %lld ms late, "
                "99th percentile %lld ms, %zu ticks; %zu channels clicked\n",
                elapsed / 1000.0, kProbeMs, static_cast<long long>(worst),
                static_cast<long long>(p99), lateness.size(), clicked);
    form.reset();
    dm.reset();
    tw::DestroyGlobal();
    return elapsed < kLimitMs ? 0 : 1;
}
