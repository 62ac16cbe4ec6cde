// The site-icon pass over 1,000 channels of 1,000 different sites, all served by one local
// server acting as the sites' HTTP proxy: a third answer /favicon.ico, a third announce a
// PNG in their home page, a third have no icon at all (404s). Reported: the wall time of
// the whole pass (four downloads at once) and, as counters, the icons found and the
// longest gap the calling thread saw in a 5 ms heartbeat while the pass ran on its own
// threads (the window's thread stays free in the same way).
//
//   bench/sharing.sh [--benchmark_filter=...]
#include "feeds/http_client.h"
#include "platform/paths.h"
#include "sharing/site_icons.h"
#include "test_http_server.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace tw {
namespace {

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300, '\x42');

int SiteNumber(const std::string& target) {
    const std::size_t at = target.find("site");
    return at == std::string::npos ? 0 : std::atoi(target.c_str() + at + 4);
}

void BM_SiteIconPass(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    test::TestHttpServer server;
    server.SetHandler(
        [](const test::TestHttpRequest& request) -> std::optional<test::TestHttpResource> {
            const int site = SiteNumber(request.target);
            test::TestHttpResource answer;
            if (request.path == "/favicon.ico" && site % 3 == 0) {
                answer.body = kPng;
                answer.contentType = "image/x-icon";
                return answer;
            }
            if (request.path == "/" && site % 3 == 1) {
                answer.body = "<html><head><title>Site</title><link rel=\"icon\" href=\"/i.png\">"
                              "</head><body>home</body></html>";
                answer.contentType = "text/html";
                return answer;
            }
            if (request.path == "/i.png" && site % 3 == 1) {
                answer.body = kPng;
                answer.contentType = "image/png";
                return answer;
            }
            answer.status = 404;
            answer.body = "<html>not found</html>";
            answer.contentType = "text/html";
            return answer;
        });
    std::vector<std::string> links;
    for (int i = 0; i < channels; ++i)
        links.push_back("http://site" + std::to_string(i) + ".example/feed.xml");
    const std::vector<TIconTarget> targets = IconTargets(links);

    std::string pattern = (std::filesystem::temp_directory_path() / "tw-iconbench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("no temporary folder");
    const std::string home = pattern + "/";
    std::size_t found = 0;
    double longestGapMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(home + "Favicons");
        std::filesystem::remove_all(home + "Data");
        ForceDirectories(home + "Favicons/");
        TIconStateStore iconState(IconStateFileName(home));
        TSiteIconOptions options;
        options.faviconFolder = home + "Favicons/";
        options.state = &iconState;
        const int port = server.Port();
        options.newClient = [port] {
            auto client = std::make_unique<THttpClient>();
            client->SetProxy("127.0.0.1", port, "", "");
            return client;
        };
        std::atomic<std::size_t> icons{0};
        state.ResumeTiming();

        std::atomic<bool> done{false};
        std::thread pass([&] {
            RunSiteIconJob(targets, options, [&](const TIconTarget&, const TIconResult& result) {
                if (!result.file.empty())
                    ++icons;
            });
            done = true;
        });
        // The caller's heartbeat while the pass runs.
        auto last = std::chrono::steady_clock::now();
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const auto now = std::chrono::steady_clock::now();
            longestGapMs = std::max(longestGapMs,
                                    std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        }
        pass.join();
        found = icons;
    }
    state.counters["icons"] = static_cast<double>(found);
    state.counters["channels"] = channels;
    state.counters["longest_caller_gap_ms"] = longestGapMs;
    std::filesystem::remove_all(home);
}
BENCHMARK(BM_SiteIconPass)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
} // namespace tw

BENCHMARK_MAIN();
