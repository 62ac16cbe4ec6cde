// Local messages: COPYDATA and CLOSE reach the handler, the reply follows the handler's
// return, stale sockets are replaced, live ones kept, and oversize or foreign senders refused.
#include "platform/errors.h"
#include "platform/local_message.h"

#include <cstring>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tw {
namespace {

using namespace std::chrono_literals;

// The path is copied with its terminating zero, so it must fit sun_path. SetUp keeps paths short
// under /tmp for that reason.
sockaddr_un AddressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// A socket file nobody listens on, as a receiver that crashed leaves it.
void MakeStaleSocket(const std::string& path) {
    // Binding creates the socket file, but without listen, connects to it are refused, which is
    // how the tests below tell a stale socket from a live one.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = AddressOf(path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

// Writes a request header by hand: magic, type, dwData, declared length.
std::string RawHeader(uint32_t type, uint64_t dwData, uint32_t length) {
    // The header is 20 bytes: magic at 0, type at 4, the 8-byte dwData at 8 and the length at 16,
    // all in host byte order.
    std::string frame(20, '\0');
    const uint32_t magic = 0x31575754;
    std::memcpy(&frame[0], &magic, 4);
    std::memcpy(&frame[4], &type, 4);
    std::memcpy(&frame[8], &dwData, 8);
    std::memcpy(&frame[16], &length, 4);
    return frame;
}

// This returns -1 when nothing accepts the connection. The 10 s receive timeout makes a receiver
// that never answers fail the recv instead of hanging the test.
int RawConnect(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = AddressOf(path);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

class LocalMessageTest : public ::testing::Test {
protected:
    // counter_ gives each test in the process its own folder, and the pid separates concurrent
    // processes.
    void SetUp() override {
        // Short: socket paths are limited to 107 bytes.
        dir_ = std::filesystem::path("/tmp") /
               ("tw-lm-" + std::to_string(::getpid()) + "-" + std::to_string(++counter_));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        path_ = (dir_ / "reader.sock").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // A server that records every message and answers `result`.
    std::unique_ptr<LocalMessageServer> RecordingServer(int64_t result = 7) {
        // The handler runs off the test thread, so received_ is guarded by mutex_, and Received
        // returns a copy taken under the lock.
        auto server = std::make_unique<LocalMessageServer>([this, result](const LocalMessage& m) {
            std::lock_guard lock(mutex_);
            received_.push_back(m);
            return result;
        });
        server->Listen(path_);
        return server;
    }
    std::vector<LocalMessage> Received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

    static inline int counter_ = 0;
    std::filesystem::path dir_;
    std::string path_;
    std::mutex mutex_;
    std::vector<LocalMessage> received_;
};

TEST(CopyDataTextTest, EndsAtTheFirstZero) {
    // The text ends at the first zero byte. With no zero it is the whole view, and a leading zero
    // or an empty view gives "".
    EXPECT_EQ(CopyDataText(std::string_view("http://a/feed")), "http://a/feed");
    EXPECT_EQ(CopyDataText(std::string_view("http://a/feed\0", 14)), "http://a/feed");
    EXPECT_EQ(CopyDataText(std::string_view("ab\0cd\0", 6)), "ab");
    EXPECT_EQ(CopyDataText(std::string_view("\0x", 2)), "");
    EXPECT_EQ(CopyDataText({}), "");
}

// One payload has no trailing zero and the other has one. The stored data differs in size by one,
// yet CopyDataText yields the same text for both, and dwData arrives as sent.
TEST_F(LocalMessageTest, CopyDataWithAndWithoutTheZeroYieldsTheSameText) {
    auto server = RecordingServer();
    const std::string text = "http://example.org/rss[BBB]Title";
    const SendResult second = SendCopyData(path_, 12, text);
    const SendResult hook = SendCopyData(path_, 0, text + '\0');
    EXPECT_EQ(second.status, SendStatus::Delivered);
    EXPECT_EQ(second.result, 7);
    EXPECT_EQ(hook.status, SendStatus::Delivered);
    const auto received = Received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].type, LocalMessageType::CopyData);
    EXPECT_EQ(received[0].dwData, 12u);
    EXPECT_EQ(received[0].data.size(), text.size());
    EXPECT_EQ(received[1].dwData, 0u);
    EXPECT_EQ(received[1].data.size(), text.size() + 1);
    EXPECT_EQ(CopyDataText(received[0].data), text);
    EXPECT_EQ(CopyDataText(received[1].data), text);
}

// An empty payload is still delivered as a message with empty data.
TEST_F(LocalMessageTest, EmptyCopyDataAndCloseAreDelivered) {
    auto server = RecordingServer(0);
    EXPECT_TRUE(SendCopyData(path_, 12, "").Delivered());
    EXPECT_TRUE(SendClose(path_).Delivered());
    const auto received = Received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].data, "");
    EXPECT_EQ(received[1].type, LocalMessageType::Close);
}

// The handler blocks on the shared future until release is set. The test shows the reply is sent
// only after the handler returns, and that other connections are handled meanwhile.
TEST_F(LocalMessageTest, ReplyWaitsForTheHandlerWhileOtherMessagesAreStillHeard) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> handlerReturned{false};
    std::atomic<int> quickOnes{0};
    LocalMessageServer server([&](const LocalMessage& m) -> int64_t {
        if (m.data == "slow") {
            released.wait(); // as a modal wizard keeps the window's handler busy
            handlerReturned = true;
            return 42;
        }
        ++quickOnes;
        return 1;
    });
    server.Listen(path_);
    auto slow = std::async(std::launch::async, [&] {
        const SendResult result = SendCopyData(path_, 0, "slow");
        return std::make_pair(result, handlerReturned.load());
    });
    // The slow sender has no answer yet, and a further hand-off is handled meanwhile.
    EXPECT_EQ(slow.wait_for(200ms), std::future_status::timeout);
    EXPECT_EQ(SendCopyData(path_, 12, "quick").result, 1);
    EXPECT_EQ(quickOnes, 1);
    // This "slow" message also blocks its handler until release, and the sender gives up after 100
    // ms with TimedOut.
    EXPECT_EQ(SendCopyData(path_, 12, "slow", 100ms).status, SendStatus::TimedOut);
    release.set_value();
    // returnedBeforeReply was read right after SendCopyData returned, so true means the handler
    // had already finished.
    const auto [result, returnedBeforeReply] = slow.get();
    EXPECT_EQ(result.status, SendStatus::Delivered);
    EXPECT_EQ(result.result, 42);
    EXPECT_TRUE(returnedBeforeReply);
}

// The handler signals Close before returning, so Stop can run before the reply is written. The 20
// rounds repeat that race, and each must still bring the reply 5 back.
TEST_F(LocalMessageTest, CloseIsAnsweredEvenWhenTheOwnerStopsAtOnce) {
    for (int round = 0; round < 20; ++round) {
        std::promise<void> closeSeen;
        LocalMessageServer server([&](const LocalMessage& m) -> int64_t {
            if (m.type == LocalMessageType::Close)
                closeSeen.set_value(); // the owner shuts down as soon as it hears this
            return 5;
        });
        server.Listen(path_);
        auto sender = std::async(std::launch::async, [&] { return SendClose(path_, 10s); });
        closeSeen.get_future().wait();
        server.Stop();
        const SendResult result = sender.get();
        EXPECT_EQ(result.status, SendStatus::Delivered) << "round " << round;
        EXPECT_EQ(result.result, 5);
    }
}

TEST_F(LocalMessageTest, HandlerExceptionGivesResultZero) {
    // An exception from the handler is caught by the server: the message counts as delivered and
    // the result is 0.
    LocalMessageServer server([](const LocalMessage&) -> int64_t { throw Error("boom"); });
    server.Listen(path_);
    const SendResult result = SendCopyData(path_, 0, "x");
    EXPECT_EQ(result.status, SendStatus::Delivered);
    EXPECT_EQ(result.result, 0);
}

TEST_F(LocalMessageTest, NoWindowWithoutAListener) {
    // With no socket file, "0" or an empty path, there is no window. A stale socket also gives
    // NoWindow at once, even with kWaitForever.
    EXPECT_FALSE(IsWindow(path_));
    EXPECT_EQ(SendCopyData(path_, 12, "a").status, SendStatus::NoWindow);
    EXPECT_FALSE(IsWindow("0"));
    EXPECT_EQ(SendClose("").status, SendStatus::NoWindow);
    MakeStaleSocket(path_);
    EXPECT_FALSE(IsWindow(path_));
    EXPECT_EQ(SendCopyData(path_, 12, "a", kWaitForever).status, SendStatus::NoWindow);
}

TEST_F(LocalMessageTest, PeerThatClosesWithoutAnswerEndsAnUnboundedWait) {
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = AddressOf(path_);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    // The peer reads part of the request and closes without replying. The sender's unbounded wait
    // must then end with NoWindow instead of blocking.
    std::thread peer([listener] {
        const int fd = ::accept(listener, nullptr, nullptr);
        char buffer[64];
        [[maybe_unused]] auto got = ::recv(fd, buffer, sizeof buffer, 0);
        ::close(fd); // dies before answering
    });
    EXPECT_EQ(SendCopyData(path_, 12, "a", kWaitForever).status, SendStatus::NoWindow);
    peer.join();
    ::close(listener);
}

TEST_F(LocalMessageTest, StaleSocketIsReplacedAndRemovedOnStop) {
    // Listen replaces the stale file with a live socket of mode 0600, and Stop removes the file
    // again.
    MakeStaleSocket(path_);
    auto server = RecordingServer();
    EXPECT_TRUE(server->IsListening());
    EXPECT_TRUE(IsWindow(path_));
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    server->Stop();
    EXPECT_FALSE(std::filesystem::exists(path_));
    EXPECT_FALSE(IsWindow(path_));
}

TEST_F(LocalMessageTest, LiveSocketIsNotTakenOver) {
    auto first = RecordingServer();
    LocalMessageServer second([](const LocalMessage&) -> int64_t { return 99; });
    // Listen throws when another server is live on the path, and the first one goes on answering
    // 7.
    EXPECT_THROW(second.Listen(path_), Error);
    EXPECT_EQ(SendCopyData(path_, 12, "still first").result, 7);
    // A path that is not a socket is left alone as well.
    const std::string plain = (dir_ / "plain").string();
    std::filesystem::create_directories(plain);
    // A directory at the path also makes Listen throw, and it is left in place.
    EXPECT_THROW(second.Listen(plain), Error);
    EXPECT_TRUE(std::filesystem::is_directory(plain));
}

TEST_F(LocalMessageTest, ListenCreatesAPrivateFolder) {
    // The socket's parent folder does not exist yet; Listen creates it with mode 0700.
    path_ = (dir_ / "sub" / "reader.sock").string();
    auto server = RecordingServer();
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "sub").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(LocalMessageTest, OversizeMessagesAreRejected) {
    auto server = RecordingServer();
    // Exactly kMaxLocalMessageBytes is delivered, and one byte more is refused by the sender as
    // Rejected.
    const std::string largest(kMaxLocalMessageBytes, 'x');
    const SendResult fits = SendCopyData(path_, 12, largest);
    EXPECT_EQ(fits.status, SendStatus::Delivered);
    EXPECT_EQ(SendCopyData(path_, 12, largest + 'y').status, SendStatus::Rejected);

    // A sender that does not check: the receiver refuses by the declared length alone.
    const int fd = RawConnect(path_);
    ASSERT_GE(fd, 0);
    // The header declares 1 << 30 bytes and no body follows, so the receiver must decide from the
    // declared length alone.
    const std::string header = RawHeader(1, 12, 1u << 30);
    ASSERT_EQ(::send(fd, header.data(), header.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(header.size()));
    char reply[16];
    // MSG_WAITALL waits for the whole 16-byte reply, bounded by the socket's 10 s timeout. The 4
    // bytes at offset 4 must be a nonzero status.
    ASSERT_EQ(::recv(fd, reply, sizeof reply, MSG_WAITALL), 16);
    uint32_t status;
    std::memcpy(&status, reply + 4, 4);
    EXPECT_NE(status, 0u);
    ::close(fd);

    // Only the message that fit reached the handler; the oversize request never did.
    const auto received = Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].data.size(), kMaxLocalMessageBytes);
}

TEST_F(LocalMessageTest, SendersOfAnotherUserAreNotHeard) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    ::chmod(dir_.c_str(), 0755);
    auto server = RecordingServer();
    ::chmod(path_.c_str(), 0666); // reachable, so only the credential check stands in the way
    const std::string header = RawHeader(1, 12, 3) + "abc";
    // The child exits with a code for each step: 3 if it could not change user, 4 if connect
    // failed, 5 if recv returned anything but an orderly close, and 0 if the server closed without
    // answering.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        const int fd = RawConnect(path_);
        if (fd < 0)
            ::_exit(4);
        [[maybe_unused]] auto sent = ::send(fd, header.data(), header.size(), MSG_NOSIGNAL);
        char reply[16];
        const ssize_t got = ::recv(fd, reply, sizeof reply, 0);
        ::_exit(got == 0 ? 0 : 5); // closed without an answer
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The refused sender never reached the handler.
    EXPECT_TRUE(Received().empty());
}

} // namespace
} // namespace tw
