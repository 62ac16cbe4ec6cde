// The debug log: a switch read once from the environment, and one lock around the writes.
#include "platform/debug_log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <mutex>
#include <string>
#include <sys/time.h>
#include <unistd.h>

namespace tw {

namespace {

// -1 before the environment was read, then 0 off or 1 on.
std::atomic<int> logState{-1};

std::mutex& WriteMutex() {
    static std::mutex mutex;
    return mutex;
}

// The file TIDEWIRE_DEBUG_FILE names, opened on the first line; standard error without one
// or when it cannot be opened. Only used under the write lock.
std::FILE* Output() {
    static std::FILE* output = [] {
        const char* name = std::getenv("TIDEWIRE_DEBUG_FILE");
        if (name && *name)
            if (std::FILE* file = std::fopen(name, "a"))
                return file;
        return stderr;
    }();
    return output;
}

std::string TimeStamp() {
    timeval now{};
    ::gettimeofday(&now, nullptr);
    std::tm local{};
    ::localtime_r(&now.tv_sec, &local);
    char text[40];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + length, sizeof text - length, ".%03ld",
                  static_cast<long>(now.tv_usec / 1000));
    return text;
}

// The text of the exception being handled.
std::string CurrentErrorText() {
    const std::exception_ptr error = std::current_exception();
    if (!error)
        return "no exception";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return caught.what();
    } catch (...) {
        return "unknown exception";
    }
}

void WriteLine(std::string_view where, std::string_view message) {
    std::string line = TimeStamp();
    line += " [";
    line += std::to_string(static_cast<long>(::gettid()));
    line += "] ";
    line += where;
    line += ": ";
    line += message;
    line += '\n';
    std::lock_guard guard(WriteMutex());
    std::FILE* output = Output();
    std::fputs(line.c_str(), output);
    std::fflush(output);
}

} // namespace

void EnableDebugLog(bool on) {
    logState.store(on ? 1 : 0, std::memory_order_relaxed);
}

bool DebugLogEnabled() {
    int state = logState.load(std::memory_order_relaxed);
    if (state < 0) {
        const char* value = std::getenv("TIDEWIRE_DEBUG");
        const int fromEnvironment = value && std::string_view(value) == "1" ? 1 : 0;
        // A call of EnableDebugLog made meanwhile wins over the environment.
        logState.compare_exchange_strong(state, fromEnvironment, std::memory_order_relaxed);
        state = logState.load(std::memory_order_relaxed);
    }
    return state == 1;
}

void DebugLog(std::string_view where, std::string_view message) noexcept {
    if (!DebugLogEnabled())
        return;
    try {
        WriteLine(where, message);
    } catch (...) {
        // Out of memory or a failing lock: the line is lost, the caller goes on.
    }
}

void LogDroppedError(std::string_view where, std::string_view dropped) noexcept {
    if (!DebugLogEnabled())
        return;
    try {
        WriteLine(where, std::string(dropped) + ": " + CurrentErrorText());
    } catch (...) {
        // As in DebugLog.
    }
}

} // namespace tw
