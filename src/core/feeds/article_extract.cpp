/*
 * Finds the extract program and runs it as a child process, turning its JSON answer into an
 * outcome. FindExtractProgram checks the running program's folder first, then each PATH entry in
 * order. ExtractArticle builds the argument list, and RunCaptured spawns the program with its
 * standard output piped and its errors sent to /dev/null, reading until end of output, a stop or
 * the deadline. ExtractArticles resolves the program once and shares it among workers that take
 * items from a common counter.
 */
#include "feeds/article_extract.h"

#include "platform/paths.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tw {

namespace {

// Requires a regular file, so a folder with its execute bit set is not taken for the program.
bool IsExecutable(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// The program runs its own time limit; this is the margin after which it is killed anyway.
constexpr int kKillMarginSeconds = 15;

// started stays false when the pipe or the spawn failed; exitCode stays -1 unless the child exited
// normally, as it does after a kill.
struct TRun {
    bool started = false;
    bool stopped = false;
    bool killed = false;
    int exitCode = -1;
    std::string output;
};

TRun RunCaptured(const std::vector<std::string>& arguments, const std::atomic<bool>* stop,
                 int deadlineSeconds) {
    TRun run;
    int pipeEnds[2];
    // Close-on-exec keeps the pipe out of children spawned by other threads, such as the second
    // ExtractArticles worker; the child's dup2 copy on standard output does not carry the flag.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own, so that a stop also ends the web engine's helper processes.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    // posix_spawn wants mutable char pointers, so the arguments are copied to give them.
    std::vector<std::string> texts = arguments;
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        return run;
    }
    run.started = true;
    // With the default limit this is 20 + 15 = 35 seconds from the start.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(deadlineSeconds);
    char buffer[65536];
    for (;;) {
        if (stop && stop->load()) {
            run.stopped = true;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            run.killed = true;
            break;
        }
        pollfd waiting{pipeEnds[0], POLLIN, 0};
        // The 200 ms wait bounds how long a silent program delays noticing the stop flag or the
        // deadline.
        const int ready = ::poll(&waiting, 1, 200);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // A read of 0 is end of output: the program and every process holding its output have
        // closed it.
        if (got <= 0)
            break;
        run.output.append(buffer, static_cast<size_t>(got));
    }
    ::close(pipeEnds[0]);
    // A negative pid targets the process group, which the spawn made the child's own, so helpers
    // die with it.
    if (run.stopped || run.killed) {
        ::kill(-child, SIGKILL);
        ::kill(child, SIGKILL);
    }
    int status = 0;
    // Reaps the child, retrying when a signal interrupts the wait.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (run.stopped || run.killed)
        ::kill(-child, SIGKILL); // helpers left behind by the program
    if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    return run;
}

// Empty when the key is missing or its value is not a string.
std::string Field(const nlohmann::json& object, const char* name) {
    const auto found = object.find(name);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

} // namespace

std::string FindExtractProgram() {
    const std::string beside = ExecutableFolder() + kExtractProgramName;
    if (IsExecutable(beside))
        return beside;
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        std::string folder(rest.substr(0, colon));
        // The last entry has no colon, so the rest becomes empty and the loop ends after it.
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (folder.empty())
            continue; // an empty entry would mean the working folder; never searched
        if (folder.back() != '/')
            folder += '/';
        if (IsExecutable(folder + kExtractProgramName))
            return folder + kExtractProgramName;
    }
    return {};
}

TExtractOutcome ExtractArticle(const std::string& source, const TExtractOptions& options) {
    TExtractOutcome outcome;
    // An empty result here means neither the program's folder nor the PATH had it.
    const std::string program = options.program.empty() ? FindExtractProgram() : options.program;
    if (program.empty()) {
        outcome.result = TExtractResult::NoProgram;
        outcome.message = std::string(kExtractProgramName) + " was not found";
        return outcome;
    }
    std::vector<std::string> arguments{program, "--json", "--time-limit",
                                       std::to_string(options.timeLimitSeconds)};
    if (!options.home.empty())
        arguments.insert(arguments.end(), {"--home", options.home});
    if (!options.base.empty())
        arguments.insert(arguments.end(), {"--base", options.base});
    // The source last, after "--" would be refused by the program's reader; a source that
    // starts with "-" is made a path instead.
    arguments.push_back(source.rfind('-', 0) == 0 ? "./" + source : source);
    const TRun run =
        RunCaptured(arguments, options.stop, options.timeLimitSeconds + kKillMarginSeconds);
    if (!run.started) {
        outcome.result = TExtractResult::NoProgram;
        outcome.message = program + " could not be started";
        return outcome;
    }
    if (run.stopped) {
        outcome.result = TExtractResult::Stopped;
        outcome.message = "stopped";
        return outcome;
    }
    if (run.killed) {
        outcome.result = TExtractResult::TimedOut;
        outcome.message = "the page took longer than " +
                          std::to_string(options.timeLimitSeconds) + " seconds";
        return outcome;
    }
    // Parsing without exceptions gives a discarded value for bad text, which fails the object
    // check.
    const nlohmann::json answer = nlohmann::json::parse(run.output, nullptr, false);
    if (!answer.is_object()) {
        outcome.message = std::string(kExtractProgramName) + " gave no answer (exit status " +
                          std::to_string(run.exitCode) + ")";
        return outcome;
    }
    // An error answer is read before the exit status, so the program's own message wins over a
    // non-zero exit.
    if (answer.contains("error")) {
        const std::string kind = Field(answer, "error");
        // "no-article" and "timeout" have their own results; any other error kind is Failed.
        outcome.result = kind == "no-article" ? TExtractResult::NoArticle
                         : kind == "timeout"  ? TExtractResult::TimedOut
                                              : TExtractResult::Failed;
        outcome.message = Field(answer, "message");
        return outcome;
    }
    // Reached with an object that holds no error, so a non-zero exit has nothing better to report.
    if (run.exitCode != 0) {
        outcome.message = std::string(kExtractProgramName) + " failed (exit status " +
                          std::to_string(run.exitCode) + ")";
        return outcome;
    }
    outcome.result = TExtractResult::Article;
    outcome.article = {Field(answer, "title"), Field(answer, "byline"), Field(answer, "site"),
                       Field(answer, "html"), Field(answer, "text")};
    outcome.json = run.output;
    // Trailing line breaks are dropped from the stored answer; the parsed fields are unaffected.
    while (!outcome.json.empty() && (outcome.json.back() == '\n' || outcome.json.back() == '\r'))
        outcome.json.pop_back();
    return outcome;
}

void ExtractArticles(const std::vector<TFullTextCandidate>& items, const TExtractOptions& options,
                     const std::function<void(const TFullTextCandidate&, const TExtractOutcome&)>&
                         done) {
    // Resolving once spares each run a PATH search; if nothing is found, each ExtractArticle
    // searches again and reports NoProgram.
    TExtractOptions shared = options;
    if (shared.program.empty())
        shared.program = FindExtractProgram();
    std::atomic<size_t> next{0};
    std::mutex reporting;
    auto work = [&] {
        for (;;) {
            if (shared.stop && shared.stop->load())
                return;
            // fetch_add hands each index to exactly one worker; indices past the end make the
            // worker return.
            const size_t index = next.fetch_add(1);
            if (index >= items.size())
                return;
            const TExtractOutcome outcome = ExtractArticle(items[index].link, shared);
            // The lock keeps calls to done from overlapping across workers.
            const std::lock_guard lock(reporting);
            done(items[index], outcome);
        }
    };
    std::vector<std::thread> workers;
    // For 5 items and 2 at a time, count is 2: one extra thread plus the calling thread; one item
    // starts no thread.
    const size_t count = std::min<size_t>(kExtractParallel, items.size());
    for (size_t index = 1; index < count; ++index)
        workers.emplace_back(work);
    // The calling thread is one of the workers, so no thread is started for a single item.
    if (count > 0)
        work();
    for (std::thread& worker : workers)
        worker.join();
}

} // namespace tw
