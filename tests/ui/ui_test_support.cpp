// Test environment for the window tests.
#include "ui_test_support.h"

#include "browser_pane.h"
#include "page_scheme.h"

#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace tw::test {

namespace {
std::string base;
int homeCounter = 0;
} // namespace

std::string PrepareTestEnvironment() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tw-ui-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    base = pattern + "/";
    for (const char* sub : {"home", "data", "config", "runtime", "tmp"})
        std::filesystem::create_directories(base + sub);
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
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return base;
}

std::string NewHomeFolder() {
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
    for (int i = 0; i < 200; ++i) {
        TBrowserView* view = browser.CurrentBrowser();
        if (view && view->url().adjusted(QUrl::RemoveFragment) == url && !view->Busy)
            return true;
        QTest::qWait(50);
    }
    return false;
}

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

} // namespace tw::test
