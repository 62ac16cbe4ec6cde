// Hand-off text rules, forwarding of a second start, and publishing the window's socket.
#include "app/handoff.h"
#include "app/message_box.h"
#include "platform/registry_store.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace tw {
namespace {

// JoinCommandLine turns each run of blanks or tabs into one blank and puts a blank after every
// argument, so {""} gives " ". BuildHandOffText gives the same text trimmed at both ends.
struct JoinCase {
    std::vector<std::string> arguments;
    std::string joined;  // JoinCommandLine
    std::string handOff; // BuildHandOffText
};

TEST(HandOffTextTest, JoiningArguments) {
    const std::vector<JoinCase> cases = {
        {{}, "", ""},
        {{""}, " ", ""},
        {{"http://a/rss"}, "http://a/rss ", "http://a/rss"},
        // A quoted second argument holding two blanks: single blanks throughout.
        {{"a", "b  c"}, "a b c ", "a b c"},
        {{"  lead", "tab\there  "}, " lead tab here ", "lead tab here"},
        // What the hook gives a new reader for "URL[BBB]My title".
        {{"http://a/rss[BBB]My", "title"},
         "http://a/rss[BBB]My title ",
         "http://a/rss[BBB]My title"},
    };
    for (const JoinCase& c : cases) {
        // Labels any failure with the printed argument list.
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        EXPECT_EQ(JoinCommandLine(c.arguments), c.joined);
        EXPECT_EQ(BuildHandOffText(c.arguments), c.handOff);
    }
    const char* argv[] = {"tidewire", "a", "b  c"};
    // CommandLineArguments drops argv[0] and keeps every other argument unchanged, inner blanks
    // included.
    EXPECT_EQ(CommandLineArguments(3, argv), (std::vector<std::string>{"a", "b  c"}));
}

TEST(HandOffTextTest, TrimmingRemovesBlanksAndControlCharacters) {
    // Every byte at or below the blank is stripped from both ends, so the tab, the line ends and
    // the bytes 0x01 and 0x1f all go.
    EXPECT_EQ(TrimHandOffText(" \t\r\n\x01http://a/\x1f \n"), "http://a/");
    EXPECT_EQ(TrimHandOffText("\x7f"
                              "x"),
              "\x7f"
              "x"); // DEL is not below the blank
    EXPECT_EQ(TrimHandOffText("  "), "");
    EXPECT_EQ(TrimHandOffText("中文 "), "中文"); // UTF-8 bytes are never trimmed
}

struct LinkCase {
    std::string text;
    std::optional<std::string> link;
    std::string title;
};

// HandOffLink and HandOffTitle split at the first [BBB], and the title keeps any later separators.
// A text that trims to nothing has no link at all (nullopt), while an empty part before the
// separator is an empty link.
TEST(HandOffTextTest, LinkIsThePartBeforeTheFirstSeparator) {
    const std::vector<LinkCase> cases = {
        {"http://a/rss[BBB]Some title", "http://a/rss", "Some title"},
        {"http://a/rss", "http://a/rss", ""},
        {"[BBB]title only", "", "title only"},
        {"a[BBB]b[BBB]c", "a", "b[BBB]c"},
        // The link is taken as received; trimming only decides whether there is one.
        {" http://a/ [BBB]t", " http://a/ ", "t"},
        {"http://a/ ", "http://a/ ", ""},
        {"", std::nullopt, ""},
        {" \r\n\t", std::nullopt, ""},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HandOffLink(c.text), c.link);
        EXPECT_EQ(HandOffTitle(c.text), c.title);
    }
}

// Records each message text and answers OK, so a test can check what would have been shown without
// opening a dialog.
class RecordingMessages : public MessageBoxHandler {
public:
    int Show(const MessageRequest& request) override {
        texts.push_back(request.text);
        return mbOk;
    }
    std::vector<std::string> texts;
};

// Runs with private runtime and configuration folders.
class HandOffProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name combines the process id with a counter, so concurrent test processes and
        // successive tests get separate folders.
        dir_ = std::filesystem::path("/tmp") /
               ("tw-ho-" + std::to_string(::getpid()) + "-" + std::to_string(++counter_));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "run");
        std::filesystem::create_directories(dir_ / "config");
        // The runtime and configuration locations both point into the private folder; Save keeps
        // the previous values for TearDown.
        Save("XDG_RUNTIME_DIR", (dir_ / "run").string());
        Save("XDG_CONFIG_HOME", (dir_ / "config").string());
        SetMessageBoxHandler(&messages_);
    }
    void TearDown() override {
        SetMessageBoxHandler(nullptr);
        // Each variable gets back its old value, or is unset if it had none before.
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        std::filesystem::remove_all(dir_);
    }
    void Save(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        // A missing variable is recorded as nullopt, so TearDown unsets it instead of setting it
        // to an empty string.
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    static inline int counter_ = 0;
    std::filesystem::path dir_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    RecordingMessages messages_;
};

// ForwardCommandLine sends the hand-off text to the socket derived from the home folder. The
// received list is shared with the server callback, so it is guarded by the mutex.
TEST_F(HandOffProcessTest, SecondStartForwardsItsJoinedArgumentsWithoutTheZero) {
    const std::string home = (dir_ / "home").string() + "/";
    const std::string socketPath = ReaderSocketPath(home);
    // The socket is named per home folder through HomeFolderTag, inside a tidewire folder under
    // the runtime directory.
    EXPECT_EQ(socketPath,
              (dir_ / "run" / "tidewire" / ("reader-" + HomeFolderTag(home) + ".sock")).string());
    std::mutex mutex;
    std::vector<LocalMessage> received;
    LocalMessageServer server([&](const LocalMessage& m) -> int64_t {
        std::lock_guard lock(mutex);
        received.push_back(m);
        return 0;
    });
    server.Listen(socketPath);
    EXPECT_TRUE(ForwardCommandLine(home, {"a", "b  c"}).Delivered());
    // Even an empty text is sent.
    EXPECT_TRUE(ForwardCommandLine(home, {}).Delivered());
    std::lock_guard lock(mutex);
    ASSERT_EQ(received.size(), 2u);
    // dwData marks the message as a second start.
    EXPECT_EQ(received[0].dwData, kSecondStartCopyData);
    // The data is BuildHandOffText's trimmed join, so the trailing blank of JoinCommandLine is
    // absent.
    EXPECT_EQ(received[0].data, "a b c"); // no terminating zero
    EXPECT_EQ(received[1].data, "");
}

TEST_F(HandOffProcessTest, ForwardingWithoutAReaderIsLostQuietly) {
    // With nothing listening, the status is NoWindow and the user sees no message.
    EXPECT_EQ(ForwardCommandLine((dir_ / "home").string(), {"http://a/"}).status,
              SendStatus::NoWindow);
    EXPECT_TRUE(messages_.texts.empty());
}

// Readers on two data folders run side by side: a second start reaches the reader of its own
// folder, never the other.
TEST_F(HandOffProcessTest, SecondStartReachesTheReaderOfItsOwnDataFolder) {
    const std::string homes[] = {(dir_ / "one").string() + "/", (dir_ / "two").string() + "/"};
    std::mutex mutex;
    std::vector<std::string> received[2];
    std::vector<std::unique_ptr<LocalMessageServer>> servers;
    for (int i = 0; i < 2; ++i) {
        // Each server captures its own index by value, so its messages land in the list for the
        // folder it serves.
        servers.push_back(std::make_unique<LocalMessageServer>([&, i](const LocalMessage& m) {
            std::lock_guard lock(mutex);
            received[i].push_back(m.data);
            return int64_t{0};
        }));
        servers.back()->Listen(ReaderSocketPath(homes[i]));
    }
    EXPECT_NE(ReaderSocketPath(homes[0]), ReaderSocketPath(homes[1]));
    EXPECT_TRUE(ForwardCommandLine(homes[1], {"http://two/"}).Delivered());
    EXPECT_TRUE(ForwardCommandLine(homes[0], {"http://one/"}).Delivered());
    // The same folder spelt without the trailing slash is the same reader.
    EXPECT_TRUE(ForwardCommandLine((dir_ / "two").string(), {"again"}).Delivered());
    // Stopped before the lists are read.
    for (auto& server : servers)
        server->Stop();
    EXPECT_EQ(received[0], std::vector<std::string>{"http://one/"});
    EXPECT_EQ(received[1], (std::vector<std::string>{"http://two/", "again"}));
}

TEST_F(HandOffProcessTest, WindowHandleIsPublishedInTheExchangeSubkey) {
    // PublishWindowHandle stores the socket path as text under the handle value of the Exchange
    // subkey, where RegistryStore reads it back.
    ASSERT_TRUE(PublishWindowHandle("/run/user/1/tidewire/reader.sock"));
    RegistryStore store;
    const auto value = store.Query("Exchange", "handle");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, RegistryValue::Text);
    EXPECT_EQ(value->text, "/run/user/1/tidewire/reader.sock");
    EXPECT_TRUE(messages_.texts.empty());
}

TEST_F(HandOffProcessTest, PublishingFailureShowsTheRegistryMessageAndGoesOn) {
    // The configuration folder cannot be created where a file stands.
    std::ofstream(dir_ / "config" / "tidewire") << "not a folder";
    EXPECT_FALSE(PublishWindowHandle("/x/reader.sock"));
    // On failure it returns false and shows exactly one message, the registry message.
    EXPECT_EQ(messages_.texts, std::vector<std::string>{"系统注册表不能打开！"});
}

} // namespace
} // namespace tw
