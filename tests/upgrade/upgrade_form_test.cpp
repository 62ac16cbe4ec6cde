// tidewire-upgrade's window end to end: a local update server answers the version query and
// serves the installer (a small script that writes down its arguments), a stand-in reader
// listens on a local socket published as the reader's handle, and the window is driven as a
// user would press its buttons.
#include "app/message_box.h"
#include "app/vendor_values.h"
#include "feeds/version_check.h"
#include "installer_file.h"
#include "platform/local_message.h"
#include "platform/paths.h"
#include "test_http_server.h"
#include "upgrade_form.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <variant>
#include <vector>

namespace fs = std::filesystem;

namespace tw {
namespace {

// Set once by main to a fresh mkdtemp folder ending in a slash. SetUp wipes its config, cache and
// home parts before each test, so settings, the cached installer and exchange values from one test
// never reach the next.
std::string g_base; // the temporary folder every XDG folder of the test points into

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the event loop until `done` or the limit.
bool RunUntil(const std::function<bool()>& done, int limitMs = 10000) {
    // The condition is checked before the deadline, so one that is already true returns true at
    // once. The always-false conditions used below turn this into a plain wait that keeps the
    // event loop running for the given time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        // Events are handled for up to 20 ms per turn, followed by a short sleep, so the form's
        // network replies and timers get processed while the test thread polls.
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Takes the place of the real message boxes. Every text is recorded, and every question is
// answered Yes, so the form always goes on past any question it asks.
class RecordedBoxes : public MessageBoxHandler {
public:
    int Show(const MessageRequest& request) override {
        std::lock_guard lock(mutex);
        shown.push_back(request.text);
        return request.question ? mbYes : mbOk;
    }
    bool Saw(const std::string& text) {
        std::lock_guard lock(mutex);
        for (const std::string& one : shown)
            if (one == text)
                return true;
        return false;
    }
    std::mutex mutex;
    std::vector<std::string> shown;
};

// The running reader: answers CLOSE after `delay`.
class StandInReader {
public:
    // The callback sleeps for `delay` before counting a Close message and answers every message
    // with 0. Publishing the socket path under the Exchange "handle" value is how the form finds a
    // running reader, while SetUp's "0" there means there is no reader.
    explicit StandInReader(std::chrono::milliseconds delay = {})
        : server_([this, delay](const LocalMessage& message) -> int64_t {
              if (message.type == LocalMessageType::Close) {
                  std::this_thread::sleep_for(delay);
                  ++closes;
              }
              return 0;
          }) {
        server_.Listen(RuntimeFolder() + "reader-standin.sock");
        WriteVendorValue("Exchange", "handle", server_.SocketPath());
    }
    // Stopping here takes the socket down before the next case or test starts its own reader on
    // the same path.
    ~StandInReader() { server_.Stop(); }
    std::atomic<int> closes{0};

private:
    LocalMessageServer server_;
};

class UpgradeForm : public ::testing::Test {
protected:
    // Each test starts from empty settings, with the update server and the download address
    // pointed at the local server through the system settings under the temporary home, and with
    // no reader published.
    void SetUp() override {
        fs::remove_all(g_base + "config");
        fs::remove_all(g_base + "cache");
        fs::remove_all(g_base + "home");
        fs::create_directories(g_base + "home");
        marker_ = g_base + "installer-ran.txt";
        fs::remove(marker_);
        WriteSystemSetting(g_base + "home/", kUpdateServerKey, server_.Url(""));
        WriteSystemSetting(g_base + "home/", kDownloadAddressKey, server_.Url("/download/setup"));
        WriteVendorValue("Exchange", "handle", std::string("0"));
        // The handler shares answer_, installer_, queries_ and downloads_ with the test body, and
        // Publish rewrites the first two under the same mutex. Only the version query and the
        // download path are served; the query is matched by prefix so its parameters pass.
        // Anything else is answered as missing.
        server_.SetHandler([this](const TestRequest& request) -> std::optional<TestResource> {
            std::lock_guard lock(mutex_);
            if (request.path.rfind("/scripts/updserver.dll/NewVersion", 0) == 0) {
                queries_.push_back(request.method + " " + request.path);
                TestResource answer;
                answer.body = answer_;
                answer.contentType = "text/plain";
                return answer;
            }
            if (request.path == "/download/setup") {
                ++downloads_;
                TestResource installer;
                installer.body = installer_;
                installer.contentType = "application/octet-stream";
                // With hang_ set, the server is told to hold the transfer, so the form can be
                // caught in the middle of a download.
                installer.hang = hang_;
                return installer;
            }
            return std::nullopt;
        });
        SetMessageBoxHandler(&boxes_);
    }
    void TearDown() override {
        // A transfer held open by hang_ is let go before the server goes away. The message box
        // handler is reset so that no later code reaches this fixture's recorder.
        server_.ReleaseHanging();
        SetMessageBoxHandler(nullptr);
    }

    using TestRequest = test::TestHttpRequest;
    using TestResource = test::TestHttpResource;

    // A script that writes its arguments to the marker file, padded to about `size` bytes.
    std::string Installer(size_t size = 64 * 1024) const {
        // The shell creates the marker through the redirection before printf writes to it, so the
        // file can exist while still empty.
        std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + marker_ + "'\n";
        const size_t line = 100;
        // Each padding line is 103 bytes and is added only while the script stays below `size`, so
        // the result ends within 103 bytes under it. For 400 * 1024 = 409600, that gives 409497 to
        // 409599 bytes, which is 399 whole K.
        while (script.size() + line + 3 < size)
            script += "# " + std::string(line, 'x') + "\n";
        return script;
    }
    void Publish(const std::string& version, const std::string& installer, bool withDigest = true,
                 const std::string& digest = {}) {
        std::lock_guard lock(mutex_);
        installer_ = installer;
        // The answer is the version, then ";sha256=" and the hex digest of the installer unless
        // another digest is given; withDigest false sends the bare version.
        answer_ =
            version + (withDigest ? ";sha256=" + (digest.empty() ? Sha256Hex(installer) : digest)
                                  : std::string());
    }
    std::string ExchangeText(const char* name) {
        // Anything stored that is not a string reads as an empty string.
        const TVendorValue value = ReadVendorValue("Exchange", name, std::string());
        const auto* text = std::get_if<std::string>(&value);
        return text ? *text : std::string();
    }
    bool InstallerRan(int limitMs = 5000) {
        // The marker must also have content, because the file exists empty for a moment after the
        // redirection opens it.
        return RunUntil([this] { return fs::exists(marker_) && !ReadFile(marker_).empty(); },
                        limitMs);
    }
    // Looks up the child by object name; a name that is not found gives nullptr.
    QLabel* Label(TUpgradeForm& form, const char* name) { return form.findChild<QLabel*>(name); }

    test::TestHttpServer server_;
    RecordedBoxes boxes_;
    std::string marker_;
    std::mutex mutex_;
    std::string answer_;
    std::string installer_;
    bool hang_ = false;
    int downloads_ = 0;
    std::vector<std::string> queries_;
};

TEST_F(UpgradeForm, NewerVersionIsDownloadedCheckedAndInstalledOnceTheReaderHasClosed) {
    const std::string installer = Installer();
    Publish("1.70", installer);
    StandInReader reader;
    std::optional<bool> finished;
    {
        TUpgradeForm form("1.70");
        form.onInstallFinished = [&](bool started) { finished = started; };
        form.show();
        EXPECT_EQ(Label(form, "Label002")->text().toStdString(), "Upgrade to 1.70");
        // While it is open, the form publishes a handle in the Exchange values, and
        // BringUpdaterForward finds the form through it.
        EXPECT_NE(ExchangeText("UpgradeHandle"), "0");
        // A second check in the reader finds this updater and brings it forward.
        EXPECT_TRUE(BringUpdaterForward());
        form.OnInstallClicked();
        ASSERT_TRUE(RunUntil([&] { return finished.has_value(); }))
            << ::testing::PrintToString(boxes_.shown);
        EXPECT_TRUE(*finished);
    }
    ASSERT_TRUE(InstallerRan());
    // The installer received exactly one argument, the version, which printf wrote on its own
    // line.
    EXPECT_EQ(ReadFile(marker_), "1.70\n");
    EXPECT_EQ(reader.closes.load(), 1);
    EXPECT_TRUE(boxes_.Saw(TUpgradeForm::kMustClose));
    EXPECT_EQ(ExchangeText("dVersion"), "1.70");
    EXPECT_EQ(ExchangeText("UpgradeHandle"), "0");
    EXPECT_FALSE(BringUpdaterForward());
    // The updater's query form, POSTed.
    ASSERT_EQ(queries_.size(), 1u);
    // rfind at position 0 is a prefix test; the "?&" form is what NewVersionQueryAddress(true)
    // builds in the version check tests.
    EXPECT_EQ(queries_[0].rfind("POST /scripts/updserver.dll/NewVersion?&OS=&LangID=", 0), 0u)
        << queries_[0];
    // The installer sits in the private folder, only for this user.
    struct stat folder {
    }, file{};
    ASSERT_EQ(::stat((XdgCacheHome() + "tidewire/upgrade").c_str(), &folder), 0);
    // Masking with 0777 keeps only the permission bits: owner read, write and execute, and nothing
    // for group or others.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(InstallerPath().c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 0777, 0700u);
    EXPECT_EQ(ReadFile(InstallerPath()), installer);
}

TEST_F(UpgradeForm, WithoutAVersionItAsksTheServerAndWithoutAReaderSkipsTheCloseStep) {
    Publish("1.80", Installer());
    std::optional<bool> finished;
    // With an empty version the target label stays hidden until the server's answer is known;
    // after that it shows the offered 1.80.
    TUpgradeForm form("");
    form.onInstallFinished = [&](bool started) { finished = started; };
    form.show();
    EXPECT_TRUE(Label(form, "Label002")->isHidden());
    form.OnInstallClicked();
    ASSERT_TRUE(RunUntil([&] { return finished.has_value(); }));
    EXPECT_TRUE(*finished);
    EXPECT_EQ(Label(form, "Label002")->text().toStdString(), "Upgrade to 1.80");
    ASSERT_TRUE(InstallerRan());
    EXPECT_EQ(ReadFile(marker_), "1.80\n");
    // With the handle "0" left by SetUp there is no reader, so no message is shown at all. The
    // streamed text is built only when the check fails, which is when the list has an entry.
    EXPECT_TRUE(boxes_.shown.empty()) << boxes_.shown.front();
}

// A correctly signed answer of an older or the same version must not go back or reinstall,
// whatever version the reader handed over.
TEST_F(UpgradeForm, VersionNotNewerThanTheInstalledOneIsRefusedSayingSo) {
    struct Case {
        const char* handed;
        const char* offered;
    } cases[] = {{"", "1.0"}, {"9.9", "1.0"}, {"1.62", "1.62"}, {"", "1.62"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.handed) + " / " + c.offered);
        boxes_.shown.clear();
        Publish(c.offered, Installer());
        StandInReader reader;
        TUpgradeForm form(c.handed);
        form.show();
        form.OnInstallClicked();
        // No finished callback is set here, so events are pumped for a fixed 300 ms.
        RunUntil([] { return false; }, 300);
        ASSERT_EQ(boxes_.shown.size(), 1u) << ::testing::PrintToString(boxes_.shown);
        EXPECT_EQ(boxes_.shown[0], *UpgradeRefusal(c.offered));
        EXPECT_FALSE(form.Busy());
        EXPECT_FALSE(form.Ready());
        // The refusal comes before any download or close request.
        EXPECT_EQ(downloads_, 0);
        EXPECT_EQ(reader.closes.load(), 0);
        EXPECT_FALSE(InstallerRan(300));
    }
}

TEST_F(UpgradeForm, InstallerWithoutTheRightDigestIsRefusedAndDeleted) {
    // A digest of 64 'a' characters has the right shape but cannot match the script, so it reaches
    // the comparison; a bare version carries no digest at all.
    struct Case {
        const char* name;
        bool withDigest;
        std::string digest;
        const char* message;
    } cases[] = {
        {"wrong digest", true, std::string(64, 'a'), TUpgradeForm::kDigestDiffers},
        {"no digest", false, "", TUpgradeForm::kDigestMissing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes_.shown.clear();
        Publish("1.70", Installer(), c.withDigest, c.digest);
        StandInReader reader;
        std::optional<bool> finished;
        TUpgradeForm form("1.70");
        form.onInstallFinished = [&](bool started) { finished = started; };
        form.show();
        form.OnInstallClicked();
        ASSERT_TRUE(RunUntil([&] { return finished.has_value(); }));
        EXPECT_FALSE(*finished);
        EXPECT_TRUE(boxes_.Saw(c.message));
        // A file that failed the check is deleted, and the reader is never asked to close, which
        // puts the digest check ahead of the close step.
        EXPECT_FALSE(fs::exists(InstallerPath()));
        EXPECT_EQ(reader.closes.load(), 0);
        EXPECT_FALSE(form.Busy());
        EXPECT_EQ(Label(form, "Label001")->text().toStdString(), TUpgradeForm::kAborted);
        EXPECT_FALSE(InstallerRan(300));
    }
}

TEST_F(UpgradeForm, ShortDownloadIsAbortedWithoutAFile) {
    // A nine-byte body is far smaller than any script Installer builds. The form aborts without a
    // message box and leaves no file.
    Publish("1.70", "#!/bin/sh");
    StandInReader reader;
    TUpgradeForm form("1.70");
    form.show();
    form.OnInstallClicked();
    QLabel* label = Label(form, "Label001");
    ASSERT_TRUE(RunUntil([&] { return label->text().toStdString() == TUpgradeForm::kAborted; }));
    EXPECT_FALSE(form.Ready());
    EXPECT_FALSE(fs::exists(InstallerPath()));
    EXPECT_EQ(reader.closes.load(), 0);
    EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(UpgradeForm, StopDuringTheDownloadWritesNothing) {
    Publish("1.70", Installer(400 * 1024));
    hang_ = true; // half the installer, then nothing
    TUpgradeForm form("1.70");
    form.show();
    form.OnInstallClicked();
    auto* button = form.findChild<QPushButton*>("Button1");
    auto* bar = form.findChild<QProgressBar*>("ProgressBar");
    QLabel* label = Label(form, "Label001");
    // Starting the download turns the button into a Stop button.
    EXPECT_EQ(button->text().toStdString(), TUpgradeForm::kStopText);
    // The bar's maximum equals the installer's size in whole K, 399 here, so a value of 100 means
    // about 100 K have arrived.
    ASSERT_TRUE(RunUntil([&] { return bar->value() >= 100; }));
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(bar->maximum(), 400 * 1024 / 1024 - 1);
    // Bytes so far (half of the installer has arrived), the total in K.
    EXPECT_EQ(label->text().toStdString().rfind("Downloaded 2", 0), 0u)
        << label->text().toStdString();
    EXPECT_NE(label->text().toStdString().find(" byte "), std::string::npos);
    EXPECT_NE(label->text().toStdString().find("(total size 399 K)"), std::string::npos);
    // Screenshots are taken only when the variable names a folder, and the whole screen is grabbed
    // only under the xcb platform.
    if (const char* shots = std::getenv("TIDEWIRE_TEST_SHOTS")) {
        form.grab().save(QString::fromUtf8(shots) + "/updater-downloading.png");
        if (QGuiApplication::platformName() == "xcb")
            QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromUtf8(shots) +
                                                                 "/updater-downloading-screen.png");
    }
    // Stopping takes effect at once: the form is no longer busy, and the button reads Download
    // again before any further event runs.
    button->click(); // Stop
    EXPECT_FALSE(form.Busy());
    EXPECT_EQ(button->text().toStdString(), TUpgradeForm::kDownloadText);
    // The pause gives any late data or callback time to arrive, so the checks below show that
    // nothing was written.
    RunUntil([] { return false; }, 300);
    EXPECT_FALSE(form.Ready());
    EXPECT_FALSE(fs::exists(InstallerPath()));
    EXPECT_FALSE(fs::exists(marker_));
}

TEST_F(UpgradeForm, InstallerOfTheSameVersionIsUsedAgainWhileItStillMatches) {
    const std::string installer = Installer(210 * 1024);
    Publish("1.70", installer);
    // A stored installer together with a matching dVersion lets the form skip the download, so
    // downloads_ stays 0.
    SaveInstaller(InstallerPath(), installer);
    WriteVendorValue("Exchange", "dVersion", std::string("1.70"));
    {
        std::optional<bool> finished;
        TUpgradeForm form("1.70");
        form.onInstallFinished = [&](bool started) { finished = started; };
        form.show();
        form.OnInstallClicked();
        ASSERT_TRUE(RunUntil([&] { return finished.has_value(); }));
        EXPECT_TRUE(*finished);
    }
    ASSERT_TRUE(InstallerRan());
    EXPECT_EQ(downloads_, 0);
    // A changed file of that version is not trusted: it is downloaded again.
    fs::remove(marker_);
    // The changed file no longer matches the published digest, so it is fetched again and replaced
    // by the served bytes.
    SaveInstaller(InstallerPath(), installer + "# changed\n");
    std::optional<bool> finished;
    TUpgradeForm form("1.70");
    form.onInstallFinished = [&](bool started) { finished = started; };
    form.show();
    form.OnInstallClicked();
    ASSERT_TRUE(RunUntil([&] { return finished.has_value(); }));
    EXPECT_EQ(downloads_, 1);
    EXPECT_EQ(ReadFile(InstallerPath()), installer);
    EXPECT_TRUE(InstallerRan());
}

TEST_F(UpgradeForm, ReaderThatDoesNotCloseInTimeStopsTheInstall) {
    Publish("1.70", Installer());
    // The reader takes 2500 ms to close, five times the 500 ms limit set below, so the wait for it
    // runs out first.
    StandInReader reader(std::chrono::milliseconds(2500));
    std::optional<bool> finished;
    TUpgradeForm form("1.70");
    form.SetCloseTimeLimit(std::chrono::milliseconds(500));
    form.onInstallFinished = [&](bool started) { finished = started; };
    form.show();
    form.OnInstallClicked();
    ASSERT_TRUE(RunUntil([&] { return finished.has_value(); }));
    // On timeout the install is reported as not started, kNotClosed is shown, and both buttons are
    // enabled again.
    EXPECT_FALSE(*finished);
    EXPECT_EQ(Label(form, "Label001")->text().toStdString(), TUpgradeForm::kNotClosed);
    EXPECT_TRUE(form.findChild<QPushButton*>("Button1")->isEnabled());
    EXPECT_TRUE(form.findChild<QPushButton*>("btClose")->isEnabled());
    EXPECT_FALSE(InstallerRan(300));
}

} // namespace
} // namespace tw

int main(int argc, char** argv) {
    // mkdtemp replaces the XXXXXX in place, which is why the string's own buffer is passed.
    std::string pattern = (fs::temp_directory_path() / "tw-upgrade-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return 1;
    tw::g_base = pattern + "/";
    for (const char* folder : {"home", "config", "cache", "data", "runtime"})
        fs::create_directories(tw::g_base + folder);
    ::chmod((tw::g_base + "runtime").c_str(), 0700);
    ::setenv("HOME", (tw::g_base + "home").c_str(), 1);
    ::setenv("TIDEWIRE_HOME", (tw::g_base + "home/").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (tw::g_base + "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (tw::g_base + "cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (tw::g_base + "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (tw::g_base + "runtime").c_str(), 1);
    ::unsetenv("http_proxy");
    ::unsetenv("https_proxy");
    // Offscreen lets the tests run without a display unless the caller picks a platform, such as
    // xcb for full-screen shots.
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The error code keeps a cleanup failure from throwing, so the tests' result is still
    // returned.
    std::error_code ignored;
    fs::remove_all(tw::g_base, ignored);
    return result;
}
