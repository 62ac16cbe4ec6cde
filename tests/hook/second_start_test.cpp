// A second start of the reader forwards its joined arguments to the first and exits.
#include "hook_fixture.h"
#include "platform/local_message.h"

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>

namespace tw::test {
namespace {

using namespace std::chrono_literals;

TEST_F(HandOffFixture, SecondStartForwardsItsJoinedArgumentsToTheFirst) {
    const pid_t first = Launch({TW_SECOND_START_PROGRAM});
    ASSERT_TRUE(WaitUntil([&] { return ReaderReady(); }, 10s));

    // The second start returns only after the first has handled the text.
    EXPECT_EQ(Run({TW_SECOND_START_PROGRAM, "a", "b  c"}), 0);
    EXPECT_EQ(Record(), "12|a b c\n");
    // Without arguments the empty text is still sent.
    EXPECT_EQ(Run({TW_SECOND_START_PROGRAM}), 0);
    EXPECT_EQ(Record(), "12|a b c\n12|\n");

    // The first published where it listens.
    const auto handle = RegistryStore(RegistryPath()).Query("Exchange", "handle");
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->text, socketPath_);

    EXPECT_TRUE(SendClose(socketPath_, 10s).Delivered());
    EXPECT_EQ(WaitForExit(first, 10s), std::optional<int>(0));
    std::erase(started_, first);
    EXPECT_FALSE(std::filesystem::exists(socketPath_));
}

// A start on another data folder is a first start of its own: it runs beside the reader of
// the first folder, and each folder's later starts reach their own reader.
TEST_F(HandOffFixture, StartOnAnotherDataFolderRunsBesideTheFirst) {
    const pid_t first = Launch({TW_SECOND_START_PROGRAM});
    ASSERT_TRUE(WaitUntil([&] { return ReaderReady(); }, 10s));

    const std::vector<std::string> firstEnvironment = environment_;
    const std::filesystem::path otherHome = root_ / "other";
    const std::filesystem::path otherRecord = root_ / "other-record.txt";
    for (std::string& entry : environment_) {
        if (entry.rfind("TIDEWIRE_HOME=", 0) == 0)
            entry = "TIDEWIRE_HOME=" + otherHome.string();
        else if (entry.rfind("TW_TEST_RECORD=", 0) == 0)
            entry = "TW_TEST_RECORD=" + otherRecord.string();
    }
    const pid_t other = Launch({TW_SECOND_START_PROGRAM, "http://other/rss"});
    const std::string otherSocket = SocketOf(otherHome.string());
    ASSERT_TRUE(WaitUntil([&] { return IsWindow(otherSocket); }, 10s));
    EXPECT_FALSE(WaitForExit(other, 200ms).has_value()); // it keeps running

    EXPECT_EQ(Run({TW_SECOND_START_PROGRAM, "to-other"}), 0);
    environment_ = firstEnvironment;
    EXPECT_EQ(Run({TW_SECOND_START_PROGRAM, "to-first"}), 0);
    EXPECT_EQ(Record(), "12|to-first\n");
    EXPECT_EQ(ReadFile(otherRecord), "start|http://other/rss \n12|to-other\n");

    for (const auto& [pid, socket] :
         {std::pair{first, socketPath_}, std::pair{other, otherSocket}}) {
        EXPECT_TRUE(SendClose(socket, 10s).Delivered());
        EXPECT_EQ(WaitForExit(pid, 10s), std::optional<int>(0));
        std::erase(started_, pid);
    }
}

TEST_F(HandOffFixture, FirstStartAfterACrashedReaderListensAgain) {
    // A reader that died leaves its socket file; its lock went with it.
    std::filesystem::create_directories(root_ / "run" / "tidewire");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath_.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);

    const pid_t first = Launch({TW_SECOND_START_PROGRAM, "http://a/rss"});
    ASSERT_TRUE(WaitUntil([&] { return ReaderReady(); }, 10s));
    EXPECT_EQ(Run({TW_SECOND_START_PROGRAM, "http://b/rss"}), 0);
    EXPECT_EQ(Record(), "start|http://a/rss \n12|http://b/rss\n");
    EXPECT_TRUE(SendClose(socketPath_, 10s).Delivered());
    EXPECT_EQ(WaitForExit(first, 10s), std::optional<int>(0));
    std::erase(started_, first);
}

} // namespace
} // namespace tw::test
