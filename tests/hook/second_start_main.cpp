// tw_test_second_start: stands in for the reader's entry in tests, on the data folder of
// TIDEWIRE_HOME (else the default one). The first start takes the folder's instance lock,
// listens where the folder's reader listens, publishes `handle`, and appends each
// hand-off it receives to the file named by $TW_TEST_RECORD, one line each:
//   start|<its own joined command line>   (when not empty after trimming)
//   <dwData>|<text>                       (a received COPYDATA)
// A CLOSE ends it (or 60 seconds). A later start finds the lock taken, forwards its joined
// arguments and exits, as the reader does.
#include "app/handoff.h"
#include "platform/local_message.h"
#include "platform/paths.h"
#include "platform/single_instance.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>

int main(int argc, char** argv) {
    using namespace tw;
    const std::vector<std::string> arguments = CommandLineArguments(argc, argv);
    const std::string homeFolder = ResolveHomeFolder();
    SingleInstance instance(SingleInstance::DefaultLockPath(homeFolder));
    if (instance.TryAcquire() == SingleInstance::State::HeldByOther) {
        const SendResult sent = ForwardCommandLine(homeFolder, arguments);
        return sent.Delivered() ? 0 : 1;
    }
    const char* recordPath = std::getenv("TW_TEST_RECORD");
    if (!recordPath)
        return 2;
    std::mutex mutex;
    std::condition_variable closed;
    bool closing = false;
    const auto record = [&](const std::string& line) {
        std::lock_guard lock(mutex);
        std::ofstream(recordPath, std::ios::app) << line << '\n';
    };
    LocalMessageServer server([&](const LocalMessage& message) -> int64_t {
        if (message.type == LocalMessageType::Close) {
            std::lock_guard lock(mutex);
            closing = true;
            closed.notify_all();
        } else {
            record(std::to_string(message.dwData) + "|" + CopyDataText(message.data));
        }
        return 0;
    });
    // Recorded before listening, so that it always comes before received texts.
    const std::string commandLine = JoinCommandLine(arguments);
    if (!TrimHandOffText(commandLine).empty())
        record("start|" + commandLine);
    try {
        const std::string socketPath = ReaderSocketPath(homeFolder);
        server.Listen(socketPath);
        PublishWindowHandle(socketPath);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tw_test_second_start: %s\n", e.what());
        return 3;
    }
    std::unique_lock lock(mutex);
    closed.wait_for(lock, std::chrono::seconds(60), [&] { return closing; });
    lock.unlock();
    server.Stop();
    return 0;
}
