// Downloading a large enclosure from a local server: the download manager's speed beside
// curl's on the same file from the same server in the same run, and the UI thread's worst
// stall while the Downloads window shows the transfer. The server is a small sendfile()
// server on 127.0.0.1 in this process (range requests honoured), so neither client is held
// back by it.
//
// Usage: ui_enclosure_download_bench [SIZE_MB, default 200] [RUNS, default 3]
#include "downloads_form.h"
#include "enclosures/download_manager.h"
#include "store/data_module.h"
#include "ui_probe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Passed to posix_spawnp so curl inherits this process's environment.
extern char** environ;

namespace {

// One file over HTTP/1.0-style connections (one request each), with Range support.
class TFileServer {
public:
    // The address is zeroed, so port 0 lets the kernel pick a free loopback port, which
    // getsockname reads back. Any failed step throws.
    explicit TFileServer(std::string path) : path_(std::move(path)) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listen_, 16) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        port_ = ntohs(address.sin_port);
        // The accept thread starts only after port_ is known.
        thread_ = std::thread([this] { Accept(); });
    }
    // stopping_ is set first. Shutting down the listening socket then makes accept4 fail, which
    // ends Accept. Only after that thread is joined are the connection threads, which it alone
    // adds, joined.
    ~TFileServer() {
        stopping_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        ::close(listen_);
        thread_.join();
        for (std::thread& connection : connections_)
            connection.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/episode.mp3"; }

private:
    void Accept() {
        while (!stopping_) {
            // SOCK_CLOEXEC keeps these sockets out of the curl child started by posix_spawnp.
            const int socket = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (socket < 0)
                return;
            // One thread per connection, each kept until the destructor joins it.
            connections_.emplace_back([this, socket] { Serve(socket); });
        }
    }
    void Serve(int socket) {
        std::string request;
        char buffer[4096];
        // Reads until the header end, 64 KiB, or a closed or failed receive.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            const ssize_t count = ::recv(socket, buffer, sizeof buffer, 0);
            if (count <= 0)
                break;
            request.append(buffer, static_cast<size_t>(count));
        }
        const int file = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        ::fstat(file, &info);
        const off_t size = info.st_size;
        off_t from = 0;
        // Only the start after "bytes=" is read, and the end is ignored. "Range: bytes=1048576-"
        // gives a 206 with bytes 1048576-(size-1)/size.
        const size_t range = request.find("Range: bytes=");
        if (range != std::string::npos)
            from = std::atoll(request.c_str() + range + 13);
        std::string head;
        // A start of 0, at or past the end, or unparsable falls back to the whole file with 200.
        if (from > 0 && from < size)
            head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) +
                   "-" + std::to_string(size - 1) + "/" + std::to_string(size) + "\r\n";
        else
            head = "HTTP/1.1 200 OK\r\n", from = 0;
        head += "Content-Type: audio/mpeg\r\nAccept-Ranges: bytes\r\nContent-Length: " +
                std::to_string(size - from) + "\r\nConnection: close\r\n\r\n";
        ::send(socket, head.data(), head.size(), MSG_NOSIGNAL);
        off_t offset = from;
        // sendfile advances offset itself. The loop resends after partial transfers and stops on
        // error, 0, or shutdown.
        while (offset < size && !stopping_) {
            if (::sendfile(socket, file, &offset, static_cast<size_t>(size - offset)) <= 0)
                break;
        }
        ::close(file);
        ::shutdown(socket, SHUT_WR);
        ::close(socket);
    }

    std::string path_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::vector<std::thread> connections_;
};

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// curl's time for the file, written to `output`; -1 when curl failed.
double CurlSeconds(const std::string& url, const std::string& output) {
    // -f makes curl exit non-zero on an HTTP error status, which turns into -1.
    std::vector<std::string> words = {"curl", "-s", "-f", "-o", output, url};
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double seconds = Seconds(start);
    // The time includes curl's process start, measured from just before the spawn.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

} // namespace

int main(int argc, char** argv) {
    // Uses the offscreen platform unless the caller chose one, so no display is needed.
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // atol and atoi give 0 for non-numeric text. The defaults apply only when an argument is
    // absent.
    const long sizeMb = argc > 1 ? std::atol(argv[1]) : 200;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;

    char pattern[] = "/tmp/tw-encl-bench-XXXXXX";
    const std::string folder = ::mkdtemp(pattern) ? std::string(pattern) + "/" : std::string();
    if (folder.empty())
        return 1;
    const std::string source = folder + "source.mp3";
    {
        std::vector<char> block(1 << 20);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>((i * 2654435761u) >> 13);
        std::FILE* file = std::fopen(source.c_str(), "wb");
        for (long i = 0; i < sizeMb; ++i) {
            block[0] = static_cast<char>(i);
            std::fwrite(block.data(), 1, block.size(), file);
        }
        std::fclose(file);
    }
    const double megabytes = static_cast<double>(sizeMb);
    // The server starts only after the file is complete.
    TFileServer server(source);

    // Held by pointer so the store can be closed before the folder is removed at the end.
    auto dm = std::make_unique<tw::TDataModule>(folder);
    int failures = 0;
    for (int run = 1; run <= runs; ++run) {
        // The output folder is emptied each run, and curl's copy is deleted before the manager
        // downloads.
        std::filesystem::remove_all(folder + "out");
        std::filesystem::create_directories(folder + "out");
        const double curlSeconds = CurlSeconds(server.Url(), folder + "out/curl.bin");
        std::filesystem::remove(folder + "out/curl.bin");

        // A new manager and window are made each run and destroyed when the run ends.
        tw::TDownloadManager manager(dm->DB(), {});
        tw::TDownloadsForm form(nullptr, manager);
        form.show();
        // Pending window events run before the probe starts.
        QCoreApplication::processEvents();
        tw::bench::TUiProbe probe;
        probe.Start();
        const auto start = std::chrono::steady_clock::now();
        tw::TDownloadRequest request;
        // "?run=N" makes each run's URL distinct. The server never reads the path, so every run
        // gets the same file.
        request.url = server.Url() + "?run=" + std::to_string(run);
        request.mediaType = "audio/mpeg";
        request.folder = folder + "out";
        const std::int64_t id = manager.Enqueue(request);
        // Bounded: a minute per 100 MB at the very least speed worth measuring. The UI thread
        // runs its event loop the whole time, as in the reader; a timer looks for the end.
        const double limit = 60.0 * (1.0 + megabytes / 100.0);
        std::optional<tw::TDownloadInfo> info;
        double ourSeconds = 0;
        QEventLoop loop;
        QTimer watch;
        watch.setInterval(10);
        // Every 10 ms the timer looks up the download. The ourSeconds == 0 guard records the end
        // time only once, and the loop quits three refresh periods later.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            info = manager.Find(id);
            const bool ended = info && (info->row.State == tw::TDownloadState::Done ||
                                        info->row.State == tw::TDownloadState::Failed);
            if (ended && ourSeconds == 0) {
                ourSeconds = Seconds(start);
                // The window shows the last state before the probe stops.
                QTimer::singleShot(3 * tw::TDownloadsForm::kRefreshMs, &loop, &QEventLoop::quit);
            }
            // Past the limit without an end, the elapsed time is recorded and the loop quits at
            // once.
            if (!ended && Seconds(start) > limit) {
                ourSeconds = Seconds(start);
                loop.quit();
            }
        });
        watch.start();
        loop.exec();
        watch.stop();
        probe.Stop();
        // Success needs the Done state and a final file of exactly sizeMb MiB; 200 MB means
        // 209,715,200 bytes.
        const bool done = info && info->row.State == tw::TDownloadState::Done &&
                          std::filesystem::file_size(info->row.FinalPath) ==
                              static_cast<std::uintmax_t>(sizeMb) << 20;
        // A run counts as failed if either the manager's download or curl's failed.
        if (!done || curlSeconds < 0)
            ++failures;
        const double curlSpeed = curlSeconds > 0 ? megabytes / curlSeconds : 0;
        // ourSeconds is always set before the loop quits, so it is non-zero here.
        const double ourSpeed = megabytes / ourSeconds;
        // The percentage of curl is printed as 0 when curl failed.
        std::printf("run %d: %ld MB: curl %.0f MB/s (%.2f s), Tidewire %.0f MB/s (%.2f s) = %.0f%% "
                    "of curl (goal >= 80%%)%s\n",
                    run, sizeMb, curlSpeed, curlSeconds, ourSpeed, ourSeconds,
                    curlSpeed > 0 ? 100.0 * ourSpeed / curlSpeed : 0.0,
                    done ? "" : " [download FAILED]");
        probe.Print("  Downloads window during the transfer (goal: worst <= 16 ms)");
        std::fflush(stdout);
    }
    dm.reset();
    std::filesystem::remove_all(folder);
    // Exits 1 if any run failed.
    return failures == 0 ? 0 : 1;
}
