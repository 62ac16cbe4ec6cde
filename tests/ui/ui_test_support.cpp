// Test environment for the window tests.
#include "ui_test_support.h"

#include "browser_pane.h"
#include "page_scheme.h"

#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tw::test {

namespace {
// Root of the temporary tree, ending in a slash; PrepareTestEnvironment sets it, and NewHomeFolder
// builds on it, so PrepareTestEnvironment must run first.
std::string base;
// Numbers the home folders, so each call to NewHomeFolder gets a fresh one: reader1, reader2, and
// so on.
int homeCounter = 0;
} // namespace

std::string PrepareTestEnvironment() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tw-ui-XXXXXX").string();
    // mkdtemp replaces the six X characters inside pattern's own buffer, so on success pattern
    // holds the created folder's path.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    base = pattern + "/";
    for (const char* sub : {"home", "data", "config", "runtime", "tmp"})
        std::filesystem::create_directories(base + sub);
    // The runtime folder is limited to owner access.
    std::filesystem::permissions(base + "runtime", std::filesystem::perms::owner_all);
    ::setenv("HOME", (base + "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (base + "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (base + "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (base + "runtime").c_str(), 1);
    ::setenv("TMPDIR", (base + "tmp").c_str(), 1);
    ::setenv("TIDEWIRE_SECRET_STORE", "memory", 1);
    ::setenv("TIDEWIRE_RESOURCES", TW_RESOURCE_DIR "/", 1);
    ::unsetenv("TIDEWIRE_HOME");
    ::unsetenv("http_proxy");
    ::unsetenv("https_proxy");
    // The browser engine takes the program's page scheme only before the application exists.
    RegisterPageScheme();
    // A platform the caller already chose is kept; only an unset value falls back to offscreen.
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return base;
}

std::string NewHomeFolder() {
    // The first call yields base + "reader1/", and later calls count upward from there.
    const std::string home = base + "reader" + std::to_string(++homeCounter) + "/";
    std::filesystem::create_directories(home);
    // The version check at start asks a closed local port, never a server outside.
    std::ofstream(home + "Tidewire.ini") << "[System]\nUpdateServer=http://127.0.0.1:9\n";
    return home;
}

void RemoveFolder(const std::string& folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

bool WaitForPage(TBrowserPane& browser, const std::string& file) {
    const QUrl url = PageUrl(file);
    // 200 tries of 50 ms each give the page about ten seconds to load.
    for (int i = 0; i < 200; ++i) {
        TBrowserView* view = browser.CurrentBrowser();
        // The fragment is dropped so an anchor in the address still matches; a view that is still
        // busy does not count as loaded.
        if (view && view->url().adjusted(QUrl::RemoveFragment) == url && !view->Busy)
            return true;
        QTest::qWait(50);
    }
    return false;
}

// Every text is recorded; an Ok-only box answers mbOk without using a queued answer, and an empty
// queue answers mbYes.
int ScriptedMessageBoxes::Show(const MessageRequest& request) {
    shown.push_back(request.text);
    if (request.buttons == MsgButtons::Ok)
        return mbOk;
    if (answers.empty())
        return mbYes;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
}

std::optional<TPrivateBus> StartPrivateBus() {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0)
        return std::nullopt;
    // The child sends its standard output into the pipe, so the address printed by the bus reaches
    // the parent.
    if (pid == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    std::string output;
    // Up to 50 polls of 100 ms, about five seconds, ending as soon as a full line has arrived.
    for (int waited = 0; waited < 50 && output.find('\n') == std::string::npos; ++waited) {
        pollfd ready{pipeEnds[0], POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0)
            continue;
        char buffer[256];
        const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
        // End of file or a read error stops the wait.
        if (got <= 0)
            break;
        output.append(buffer, static_cast<size_t>(got));
    }
    ::close(pipeEnds[0]);
    const size_t end = output.find('\n');
    // Without an address line the daemon is killed and reaped so no child is left behind.
    if (end == std::string::npos) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return std::nullopt;
    }
    return TPrivateBus{pid, QString::fromStdString(output.substr(0, end))};
}

void StopPrivateBus(const TPrivateBus& bus) {
    // A zero or negative pid would make kill signal a whole process group, so it is skipped.
    if (bus.pid <= 0)
        return;
    ::kill(bus.pid, SIGTERM);
    // The daemon gets about two seconds (40 checks of 50 ms) to exit after SIGTERM before SIGKILL.
    for (int waited = 0; waited < 40; ++waited) {
        if (::waitpid(bus.pid, nullptr, WNOHANG) == bus.pid)
            return;
        ::usleep(50 * 1000);
    }
    ::kill(bus.pid, SIGKILL);
    ::waitpid(bus.pid, nullptr, 0);
}

} // namespace tw::test
