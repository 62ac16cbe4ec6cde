// libtwhook.so: hands a link to the running reader or starts a reader with it. The reader is
// the one of the default data folder, or of TIDEWIRE_HOME when set: links go to the reader
// the user starts without options, never to one that runs on another folder (the `handle`
// value names whichever reader published last, so it is not used here). Reads `Path` from
// the "Exchange" subkey of the vendor key store, which the reader writes. Nothing here needs
// the rest of the engine; only the key store and local messages are linked in, and only
// tw_hook_link is exported.
#include "platform/debug_log.h"
#include "platform/local_message.h"
#include "platform/paths.h"
#include "platform/registry_store.h"
#include "platform/single_instance.h"
#include "tw_hook.h"

#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tw {
namespace {

constexpr const char* kExchange = "Exchange";
// The same texts as the reader's own key store reads.
constexpr const char* kCannotOpenStore = "系统注册表不能打开！";
constexpr const char* kWrongValueType = "只能注册整数和字串";
constexpr const char* kCannotRead = "系统注册表不能打开";

constexpr std::string_view kSeparator = "[BBB]";
constexpr uint64_t kHookCopyData = 0;

struct RegistryFailure {
    const char* message;
};

void Report(const char* message) {
    std::fprintf(stderr, "%s\n", message);
}

std::string ReadExchangeValue(const RegistryStore& store, const char* name,
                              const char* defaultValue) {
    std::optional<RegistryValue> value;
    try {
        value = store.Query(kExchange, name);
    } catch (const std::exception&) {
        throw RegistryFailure{kCannotRead};
    }
    if (!value)
        return defaultValue;
    switch (value->type) {
    case RegistryValue::Text:
        // A text longer than the readers' value buffer counts as a read failure.
        if (value->text.size() > RegistryStore::kMaxTextBytes)
            throw RegistryFailure{kCannotRead};
        return value->text;
    case RegistryValue::Integer:
        return std::to_string(value->integer);
    case RegistryValue::Other:
        break;
    }
    throw RegistryFailure{kWrongValueType};
}

// The reader gets the text as its arguments split at blanks, as a command line that carried
// the text unquoted would give it; it joins them again with single blanks. No shell sees the
// text, so nothing in a link or title can become a command.
std::vector<std::string> SplitAtBlanks(const std::string& text) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            if (!part.empty())
                parts.push_back(std::move(part));
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        parts.push_back(std::move(part));
    return parts;
}

// Starts the reader detached: in a new session, with standard streams on /dev/null (a caller
// that reads our output must not wait for the reader to end) and no other inherited
// descriptors. An intermediate child starts it and exits at once, so the reader never
// becomes a child the host process would have to reap. Failures are not reported.
// The reader program: the one in the published folder, else the one next to this program
// (an installed hook and reader share bin/, while the published folder is the home folder),
// else "tidewire" from the search path (an empty result).
std::string ReaderProgram(const std::string& folder) {
    if (!folder.empty()) {
        const std::string published = EnsureTrailingSlash(folder) + "tidewire";
        if (::access(published.c_str(), X_OK) == 0)
            return published;
    }
    const std::string self = ExecutablePath();
    const size_t slash = self.rfind('/');
    if (slash != std::string::npos) {
        const std::string sibling = self.substr(0, slash + 1) + "tidewire";
        if (::access(sibling.c_str(), X_OK) == 0)
            return sibling;
    }
    return {};
}

void StartReader(const std::string& publishedFolder, const std::string& text) {
    const std::string found = ReaderProgram(publishedFolder);
    const bool searchPath = found.empty();
    const std::string program = searchPath ? std::string("tidewire") : found;
    std::vector<std::string> arguments = SplitAtBlanks(text);
    arguments.insert(arguments.begin(), program);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return;
    }
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t defaults;
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // Everything the intermediate child needs is prepared above: after fork() in a host with
    // several threads it only calls posix_spawn and _exit.
    const pid_t child = ::fork();
    if (child == 0) {
        pid_t reader = 0;
        const int rc =
            searchPath ? posix_spawnp(&reader, argv[0], &actions, &attributes, argv.data(), environ)
                       : posix_spawn(&reader, argv[0], &actions, &attributes, argv.data(), environ);
        ::_exit(rc == 0 ? 0 : 127);
    }
    if (child > 0) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
}

int HookLink(const std::string& link, const std::string& title) {
    RegistryStore store;
    std::string folder;
    try {
        if (!store.Open())
            throw RegistryFailure{kCannotOpenStore};
        folder = ReadExchangeValue(store, "Path", "");
        if (link.empty())
            return TW_HOOK_OK;
    } catch (const RegistryFailure& failure) {
        Report(failure.message);
        return TW_HOOK_REGISTRY_ERROR;
    }

    const std::string text = title.empty() ? link : link + std::string(kSeparator) + title;

    // Where the reader of the data folder listens; a socket nobody of this user answers on
    // is a reader that has ended. A reader started below inherits TIDEWIRE_HOME, so it runs
    // on the same folder.
    std::string socketPath;
    try {
        socketPath = ReaderSocketPath(ResolveHomeFolder());
    } catch (const std::exception&) {
        LogDroppedError("hook", "no runtime folder, so no running reader to hand the link to");
    }
    if (!socketPath.empty()) {
        // The terminating zero is counted; the reader stops at it.
        const std::string withZero = text + '\0';
        const SendResult sent = SendCopyData(socketPath, kHookCopyData, withZero, kWaitForever);
        switch (sent.status) {
        case SendStatus::Delivered:
            return TW_HOOK_OK;
        case SendStatus::NoWindow:
            break;
        case SendStatus::Rejected:
        case SendStatus::TimedOut:
        case SendStatus::Failed:
            return TW_HOOK_SEND_ERROR;
        }
    }
    StartReader(folder, text);
    return TW_HOOK_OK;
}

} // namespace
} // namespace tw

extern "C" int tw_hook_link(const char* link, const char* title) {
    // Nothing may escape into a host that is not C++.
    try {
        return tw::HookLink(link ? link : "", title ? title : "");
    } catch (...) {
        tw::LogDroppedError("hook", "link not handed on, internal error returned");
        return TW_HOOK_INTERNAL_ERROR;
    }
}
