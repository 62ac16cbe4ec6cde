// The link hook: hands "link[BBB]title" to the reader running on the default data folder (or
// on TIDEWIRE_HOME), starts a reader with the text as its arguments when none listens, and
// reports key store failures.
#include "hook_fixture.h"
#include "platform/local_message.h"
#include "tw_hook.h"

#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <sys/socket.h>
#include <sys/un.h>

namespace tw::test {
namespace {

using namespace std::chrono_literals;

// Stands in for the reader: records its arguments one per line, where its standard output
// goes, and its process id, then stays running for a while.
constexpr const char* kRecordingReader = R"(#!/bin/sh
so=$(readlink /proc/$$/fd/1)
{ for a in "$@"; do printf '%s\n' "$a"; done; printf 'stdout=%s\npid=%s\n' "$so" "$$"; } > "$TW_TEST_ARGS.tmp"
mv "$TW_TEST_ARGS.tmp" "$TW_TEST_ARGS"
exec sleep 30
)";

class HookTest : public HandOffFixture {
protected:
    void SetUp() override {
        HandOffFixture::SetUp();
        bin_ = root_ / "bin";
        std::filesystem::create_directories(bin_);
        std::ofstream(bin_ / "tidewire") << kRecordingReader;
        std::filesystem::permissions(bin_ / "tidewire", std::filesystem::perms::owner_all);
        argsFile_ = root_ / "args.txt";
    }
    void TearDown() override {
        // The recording reader is detached from us; end it by the id it recorded.
        const std::string args = ReadFile(argsFile_);
        if (const auto at = args.find("pid="); at != std::string::npos)
            ::kill(std::stoi(args.substr(at + 4)), SIGTERM);
        HandOffFixture::TearDown();
    }
    void MakeStaleSocket(const std::string& path) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    std::string WaitForArguments() {
        WaitUntil([&] { return std::filesystem::exists(argsFile_); }, 10s);
        return ReadFile(argsFile_);
    }

    std::filesystem::path bin_;
    std::filesystem::path argsFile_;
};

TEST_F(HookTest, HandsLinkAndTitleToTheRunningReader) {
    // Written before the reader starts: it publishes `handle` into the same store.
    WriteExchange("Path", bin_.string() + "/");
    Launch({TW_SECOND_START_PROGRAM});
    ASSERT_TRUE(WaitUntil([&] { return ReaderReady(); }, 10s));

    EXPECT_EQ(Run({TW_HOOK_PROGRAM, "http://a/rss", "My title"}), 0);
    EXPECT_EQ(Run({TW_HOOK_PROGRAM, "http://b/rss"}), 0);
    EXPECT_EQ(Run({TW_HOOK_PROGRAM, "", "ignored"}), 0); // no link: nothing sent
    // Sent with the terminating zero counted and dwData 0; the reader stops at the zero.
    EXPECT_EQ(Record(), "0|http://a/rss[BBB]My title\n0|http://b/rss\n");
    EXPECT_FALSE(std::filesystem::exists(argsFile_)); // and no reader was started
    EXPECT_TRUE(SendClose(socketPath_, 10s).Delivered());
}

TEST_F(HookTest, WithoutAListeningReaderStartsPathTidewireWithTheTextAsArguments) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
    };
    const std::vector<Case> cases = {
        {"stale socket",
         [&] {
             MakeStaleSocket(socketPath_);
             WriteExchange("handle", socketPath_);
         }},
        {"handle 0", [&] { WriteExchange("handle", "0"); }},
        {"no handle", [] {}},
        // Without Path the program is looked up in PATH.
        {"no Path",
         [&] {
             for (std::string& entry : environment_)
                 if (entry.rfind("PATH=", 0) == 0)
                     entry = "PATH=" + bin_.string() + ":" + entry.substr(5);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.prepare();
        if (std::string(c.name) != "no Path")
            WriteExchange("Path", bin_.string() + "/");
        // A build's hook has the real reader beside it, which it would prefer to the search
        // path: that case runs a copy of the hook from a folder of its own.
        std::string hook = TW_HOOK_PROGRAM;
        if (std::string(c.name) == "no Path") {
            std::filesystem::create_directories(root_ / "alone");
            hook = (root_ / "alone" / "tidewire-hook").string();
            std::filesystem::copy_file(TW_HOOK_PROGRAM, hook,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        // The hook returns without waiting for the reader it started.
        EXPECT_EQ(Run({hook, "http://a/rss?x=1&y=$(id)", "My  title;x"}), 0);
        const std::string args = WaitForArguments();
        // Split at blanks with no shell in between; standard output is not the caller's.
        EXPECT_EQ(args.substr(0, args.find("pid=")),
                  "http://a/rss?x=1&y=$(id)[BBB]My\ntitle;x\nstdout=/dev/null\n");
    }
}

TEST_F(HookTest, StartedReaderGetsTheTextBackAndLaterLinksReachIt) {
    std::filesystem::create_directories(root_ / "app");
    std::filesystem::create_symlink(TW_SECOND_START_PROGRAM, root_ / "app" / "tidewire");
    WriteExchange("Path", (root_ / "app").string() + "/");
    WriteExchange("handle", "0");

    EXPECT_EQ(Run({TW_HOOK_PROGRAM, "http://a/rss", "My title"}), 0);
    ASSERT_TRUE(WaitUntil([&] { return ReaderReady(); }, 10s));
    // The new reader published its socket; the next link is handed over, not started anew.
    EXPECT_EQ(Run({TW_HOOK_PROGRAM, "http://b/rss"}), 0);
    EXPECT_EQ(Record(), "start|http://a/rss[BBB]My title \n0|http://b/rss\n");
    EXPECT_TRUE(SendClose(socketPath_, 10s).Delivered());
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(socketPath_); }, 10s));
}

// With readers on two data folders, a link goes to the reader of TIDEWIRE_HOME when it is
// set and to the reader of the default folder otherwise, whichever published `handle` last.
TEST_F(HookTest, HandsTheLinkToTheReaderOfTidewireHomeOrOfTheDefaultFolder) {
    const std::filesystem::path defaultRecord = root_ / "default-record.txt";
    const std::vector<std::string> withHome = environment_;
    std::vector<std::string> withoutHome;
    for (const std::string& entry : environment_) {
        if (entry.rfind("TIDEWIRE_HOME=", 0) == 0)
            continue;
        withoutHome.push_back(entry.rfind("TW_TEST_RECORD=", 0) == 0
                                  ? "TW_TEST_RECORD=" + defaultRecord.string()
                                  : entry);
    }
    Launch({TW_SECOND_START_PROGRAM});
    ASSERT_TRUE(WaitUntil([&] { return IsWindow(socketPath_); }, 10s));
    environment_ = withoutHome;
    Launch({TW_SECOND_START_PROGRAM}); // a reader of the default folder, published last
    const std::string defaultSocket = SocketOf((root_ / "data" / "tidewire").string());
    ASSERT_TRUE(WaitUntil([&] { return IsWindow(defaultSocket); }, 10s));
    EXPECT_NE(defaultSocket, socketPath_);

    EXPECT_EQ(Run({TW_HOOK_PROGRAM, "http://default/rss"}), 0);
    environment_ = withHome;
    EXPECT_EQ(Run({TW_HOOK_PROGRAM, "http://home/rss", "Home"}), 0);
    EXPECT_EQ(Record(), "0|http://home/rss[BBB]Home\n");
    EXPECT_EQ(ReadFile(defaultRecord), "0|http://default/rss\n");
    EXPECT_FALSE(std::filesystem::exists(argsFile_)); // no reader was started
    EXPECT_TRUE(SendClose(socketPath_, 10s).Delivered());
    EXPECT_TRUE(SendClose(defaultSocket, 10s).Delivered());
}

TEST_F(HookTest, KeyStoreFailuresGoToStandardErrorAndFail) {
    const std::string output = (root_ / "stderr.txt").string();
    struct Case {
        const char* name;
        std::string registry; // content of registry.ini, or empty for an unusable store
        const char* message;
    };
    const std::vector<Case> cases = {
        {"store cannot be opened", "", "系统注册表不能打开！\n"},
        {"Path of another type", "[Exchange]\nPath=binary:00\n", "只能注册整数和字串\n"},
        {"text too long", "[Exchange]\nPath=sz:/" + std::string(300, 'x') + "\n",
         "系统注册表不能打开\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(root_ / "config" / "tidewire");
        if (c.registry.empty()) {
            std::ofstream(root_ / "config" / "tidewire") << "a file where the folder belongs";
        } else {
            std::filesystem::create_directories(root_ / "config" / "tidewire");
            std::ofstream(RegistryPath()) << c.registry;
        }
        EXPECT_EQ(Run({TW_HOOK_PROGRAM, "http://a/rss"}, output), 1);
        EXPECT_EQ(ReadFile(output), c.message);
    }
    EXPECT_FALSE(std::filesystem::exists(argsFile_));
}

TEST_F(HookTest, LibraryExportsTheEntryPoint) {
    void* library = ::dlopen(TW_HOOK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    using HookLink = int (*)(const char*, const char*);
    const auto hookLink = reinterpret_cast<HookLink>(::dlsym(library, "tw_hook_link"));
    ASSERT_NE(hookLink, nullptr);
    // Internals stay hidden.
    EXPECT_EQ(
        ::dlsym(library, "_ZN2tw8IsWindowERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"),
        nullptr);
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    EXPECT_EQ(hookLink(nullptr, nullptr), TW_HOOK_OK); // no link: nothing to do
    EXPECT_EQ(hookLink("", "title"), TW_HOOK_OK);
    if (old)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    ::dlclose(library);
}

} // namespace
} // namespace tw::test
