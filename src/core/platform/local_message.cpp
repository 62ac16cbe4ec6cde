// Local messages over AF_UNIX stream sockets: the sender functions and the receiving server.
#include "platform/local_message.h"
#include "platform/debug_log.h"

#include "platform/errors.h"
#include "platform/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tw {

namespace {

// The magic words open every request and every reply. A receiver refuses a request whose first
// word differs, and a sender treats a reply with another word as a failure.
constexpr uint32_t kRequestMagic = 0x31575754; // "TWW1"
constexpr uint32_t kReplyMagic = 0x52575754;   // "TWWR"
// The request header holds the magic, the type, the 8-byte dwData and the payload length, followed
// by the payload. The reply holds the magic, the status and the 8-byte result. Numbers are copied
// in host byte order; both ends run on one machine.
constexpr size_t kRequestHeaderSize = 4 + 4 + 8 + 4;
constexpr size_t kReplySize = 4 + 4 + 8;

enum ReplyStatus : uint32_t { kHandled = 0, kRefused = 1 };

// Time a sender allows for connecting and for writing its message; a listening receiver
// accepts at once unless its backlog is full.
constexpr auto kConnectTimeout = std::chrono::seconds(5);

// Owns one descriptor and closes it on destruction or reset. release hands it out without closing
// it. Copying is deleted, so each descriptor is closed once.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

bool MakeAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The path must leave room for a terminating zero in the fixed sun_path, which the memset
    // already provides; an empty path is refused as well.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// For example, 1500 ms gives tv_sec 1 and tv_usec 500000. A failing setsockopt leaves the socket
// without that limit.
void SetTimeout(int fd, int option, std::chrono::milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

// The kernel reports the connected peer's credentials. If they cannot be read, the peer counts as
// another user.
bool PeerIsThisUser(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::geteuid();
}

// Writes all of `data`; false on any error (the peer going away included).
bool SendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a vanished peer into an error return instead of SIGPIPE. Partial
        // sends advance the pointer and loop until everything is written.
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

enum class ReadOutcome { Complete, Closed, TimedOut, Error };

// Reads exactly `size` bytes. A negative `timeout` waits without a limit; the socket's own
// receive timeout (if any) still applies to each read.
ReadOutcome ReceiveAll(int fd, char* data, size_t size, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once for the whole read. Each poll waits the time left plus 1 ms, so a
    // wait rounded down to 0 ms does not spin. The wait is capped at 24 hours to fit poll's int.
    const bool bounded = timeout.count() >= 0;
    const auto deadline = Clock::now() + (bounded ? timeout : std::chrono::milliseconds(0));
    while (size > 0) {
        if (bounded) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return ReadOutcome::TimedOut;
            pollfd pfd{fd, POLLIN, 0};
            const int ready =
                ::poll(&pfd, 1,
                       static_cast<int>(std::min<long long>(left.count() + 1, 24LL * 3600 * 1000)));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0)
                return ReadOutcome::Error;
            // On a poll that timed out, the loop goes back to the deadline check, which then sees
            // no time left.
            if (ready == 0)
                continue; // the deadline check above ends the wait
        }
        const ssize_t got = ::recv(fd, data, size, 0);
        if (got == 0)
            return ReadOutcome::Closed;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // EAGAIN here comes from the socket's own receive timeout and is reported as a
            // timeout; a reset connection is treated like a peer that closed.
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return ReadOutcome::TimedOut;
            return errno == ECONNRESET ? ReadOutcome::Closed : ReadOutcome::Error;
        }
        data += got;
        size -= static_cast<size_t>(got);
    }
    return ReadOutcome::Complete;
}

// Connects to a receiver of this user. Delivered means connected; `fd` then holds the socket.
SendStatus ConnectTo(const std::string& socketPath, FileDescriptor& connected) {
    sockaddr_un address;
    if (!MakeAddress(socketPath, address))
        return SendStatus::NoWindow;
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0)
        return SendStatus::Failed;
    // Bounds connect() as well when the receiver's backlog is full.
    SetTimeout(fd.get(), SO_SNDTIMEO, kConnectTimeout);
    // connect is retried while a signal interrupts it.
    int rc;
    do {
        rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    // A full backlog that outlasts the send timeout gives TimedOut. Any other failure, such as a
    // missing file or no listener, gives NoWindow.
    if (rc != 0)
        return (errno == EAGAIN || errno == ETIMEDOUT) ? SendStatus::TimedOut
                                                       : SendStatus::NoWindow;
    // A socket of another user is not our reader, whatever the published path says.
    if (!PeerIsThisUser(fd.get()))
        return SendStatus::NoWindow;
    // The caller's holder takes the socket only after the peer check; every earlier return closes
    // it here through fd.
    connected.reset(fd.release());
    return SendStatus::Delivered;
}

void PutU32(char* at, uint32_t value) {
    std::memcpy(at, &value, sizeof value);
}
void PutU64(char* at, uint64_t value) {
    std::memcpy(at, &value, sizeof value);
}
uint32_t GetU32(const char* at) {
    uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}
uint64_t GetU64(const char* at) {
    uint64_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

SendResult SendMessage(const std::string& socketPath, LocalMessageType type, uint64_t dwData,
                       std::string_view bytes, std::chrono::milliseconds timeout) {
    // An oversized payload is refused before any connection is made.
    if (bytes.size() > kMaxLocalMessageBytes)
        return {SendStatus::Rejected, 0};
    FileDescriptor connection;
    const SendStatus connected = ConnectTo(socketPath, connection);
    if (connected != SendStatus::Delivered)
        return {connected, 0};
    const int fd = connection.get();

    // For a 5-byte payload the frame is 20 + 5 = 25 bytes.
    std::string frame(kRequestHeaderSize, '\0');
    PutU32(&frame[0], kRequestMagic);
    PutU32(&frame[4], static_cast<uint32_t>(type));
    PutU64(&frame[8], dwData);
    PutU32(&frame[16], static_cast<uint32_t>(bytes.size()));
    frame.append(bytes);
    // A receiver that refuses the message may close before reading all of it; its answer is
    // still waiting to be read, so a failed write does not end the exchange yet.
    SendAll(fd, frame.data(), frame.size());

    char reply[kReplySize];
    // A receiver that closes without replying gives NoWindow. This covers one that ignores another
    // user, one at its connection limit and one stopping.
    switch (ReceiveAll(fd, reply, sizeof reply, timeout)) {
    case ReadOutcome::Complete:
        break;
    case ReadOutcome::Closed:
        return {SendStatus::NoWindow, 0};
    case ReadOutcome::TimedOut:
        return {SendStatus::TimedOut, 0};
    case ReadOutcome::Error:
        return {SendStatus::Failed, 0};
    }
    if (GetU32(reply) != kReplyMagic)
        return {SendStatus::Failed, 0};
    // kRefused, sent for a bad magic, an unknown type or an over-long payload, becomes Rejected.
    if (GetU32(reply + 4) != kHandled)
        return {SendStatus::Rejected, 0};
    // The result travels as unsigned 64 bits and is read back as signed, so a negative handler
    // result arrives unchanged.
    return {SendStatus::Delivered, static_cast<int64_t>(GetU64(reply + 8))};
}

// Send errors are ignored here: the sender may already have given up and closed.
void SendReply(int fd, ReplyStatus status, int64_t result) {
    char reply[kReplySize];
    PutU32(reply, kReplyMagic);
    PutU32(reply + 4, status);
    PutU64(reply + 8, static_cast<uint64_t>(result));
    SendAll(fd, reply, sizeof reply);
}

} // namespace

// Cuts at the first zero byte, so a zero-terminated payload yields its text without the
// terminator. With no zero byte, all the bytes are kept.
std::string CopyDataText(std::string_view data) {
    const auto zero = data.find('\0');
    return std::string(zero == std::string_view::npos ? data : data.substr(0, zero));
}

SendResult SendCopyData(const std::string& socketPath, uint64_t dwData, std::string_view bytes,
                        std::chrono::milliseconds timeout) {
    return SendMessage(socketPath, LocalMessageType::CopyData, dwData, bytes, timeout);
}

SendResult SendClose(const std::string& socketPath, std::chrono::milliseconds timeout) {
    return SendMessage(socketPath, LocalMessageType::Close, 0, {}, timeout);
}

// A successful connection to a receiver of this user counts as alive. The connection closes at
// once without a message, which Serve treats as a probe.
bool IsWindow(const std::string& socketPath) {
    FileDescriptor connection;
    return ConnectTo(socketPath, connection) == SendStatus::Delivered;
}

// ---------------------------------------------------------------------------------------------

LocalMessageServer::LocalMessageServer(Handler handler) : handler_(std::move(handler)) {}

LocalMessageServer::~LocalMessageServer() {
    Stop();
}

void LocalMessageServer::Listen(const std::string& socketPath) {
    // A second Listen on a running server throws rather than replacing the first socket.
    if (IsListening())
        throw Error("already listening on " + socketPath_);
    sockaddr_un address;
    if (!MakeAddress(socketPath, address))
        throw Error("unusable socket path: " + socketPath);

    const auto slash = socketPath.rfind('/');
    // slash > 0 skips a path whose only slash is the root. A folder created here is made private
    // (0700), while an existing folder keeps its mode.
    if (slash != std::string::npos && slash > 0) {
        const std::string folder = socketPath.substr(0, slash);
        if (!DirectoryExists(folder)) {
            if (!ForceDirectories(folder))
                throw Error("cannot create the folder " + folder);
            ::chmod(folder.c_str(), 0700);
        }
    }

    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0)
        throw Error(std::string("cannot create a socket: ") + std::strerror(errno));
    const auto bindTo = [&] {
        return ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    };
    if (bindTo() != 0) {
        if (errno != EADDRINUSE)
            throw Error("cannot listen on " + socketPath + ": " + std::strerror(errno));
        // The path exists. A socket that nobody answers is left from a receiver that ended
        // without cleaning up; anything else is not ours to remove.
        struct stat st {};
        // lstat does not follow a symbolic link; a link or any non-socket file at the path is
        // refused.
        if (::lstat(socketPath.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
            throw Error("cannot listen on " + socketPath + ": the path is in use");
        FileDescriptor probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        SetTimeout(probe.get(), SO_SNDTIMEO, kConnectTimeout);
        // Only a refused connection marks the socket as stale. A successful connection, or any
        // other error such as a busy backlog, leaves the path to whoever owns it.
        if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
                0 ||
            errno != ECONNREFUSED)
            throw Error("another receiver listens on " + socketPath);
        if (::unlink(socketPath.c_str()) != 0 || bindTo() != 0)
            throw Error("cannot listen on " + socketPath + ": " + std::strerror(errno));
    }
    // The folder is private already; the mode keeps the socket so when it is not.
    ::chmod(socketPath.c_str(), 0600);
    // Up to 16 connections may wait to be accepted; beyond that, senders block in connect until
    // their timeout.
    if (::listen(fd.get(), 16) != 0) {
        const int error = errno;
        ::unlink(socketPath.c_str());
        throw Error("cannot listen on " + socketPath + ": " + std::strerror(error));
    }
    struct stat st {};
    // The device and inode are kept so that Stop removes the file only while it is still this
    // server's socket.
    if (::stat(socketPath.c_str(), &st) == 0) {
        socketDevice_ = st.st_dev;
        socketInode_ = st.st_ino;
    }
    // Stop writes to this event to wake the accept thread out of its unbounded poll.
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (wakeFd_ < 0) {
        ::unlink(socketPath.c_str());
        throw Error(std::string("cannot create an event: ") + std::strerror(errno));
    }
    // These fields are set before the thread starts because AcceptLoop reads listenFd_, wakeFd_
    // and stopping_ from its first poll.
    socketPath_ = socketPath;
    listenFd_ = fd.release();
    stopping_ = false;
    try {
        acceptThread_ = std::thread([this] { AcceptLoop(); });
    } catch (const std::exception& e) {
        // With no thread running, Stop only closes the listening socket and the event and removes
        // the socket file.
        Stop();
        throw Error(std::string("cannot start the receiver thread: ") + e.what());
    }
}

void LocalMessageServer::Stop() {
    // stopping_ is set first so that AcceptLoop, and Serve under connectionsMutex_, see it before
    // they go on.
    stopping_ = true;
    if (acceptThread_.joinable()) {
        const uint64_t one = 1;
        // One 8-byte write makes the eventfd readable, so AcceptLoop's poll returns and the loop
        // ends.
        [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
        acceptThread_.join();
    }
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        // Remove the socket file only while it is still the one this server created.
        struct stat st {};
        if (::lstat(socketPath_.c_str(), &st) == 0 && st.st_dev == socketDevice_ &&
            st.st_ino == socketInode_)
            ::unlink(socketPath_.c_str());
    }
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
        wakeFd_ = -1;
    }
    // The connections are moved out under the lock and joined outside it. A Serve thread takes
    // connectionsMutex_ before handling, so joining under the lock could wait forever. Shutting
    // down a connection that is not yet handling makes its blocked recv return at once.
    std::list<std::unique_ptr<Connection>> running;
    {
        std::lock_guard lock(connectionsMutex_);
        // A handler that has the message finishes and answers (a CLOSE is answered after
        // the owner has acted on it); senders still writing are cut off.
        for (auto& connection : connections_)
            if (!connection->handling)
                ::shutdown(connection->fd, SHUT_RDWR);
        running.swap(connections_);
    }
    for (auto& connection : running) {
        if (connection->thread.joinable())
            connection->thread.join();
        ::close(connection->fd);
    }
}

// Runs on the accept thread before each new connection is taken. It joins only threads that have
// set finished, which is their last act, so each join returns almost at once.
void LocalMessageServer::ReapFinished() {
    std::list<std::unique_ptr<Connection>> finished;
    {
        std::lock_guard lock(connectionsMutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            if ((*it)->finished) {
                finished.push_back(std::move(*it));
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& connection : finished) {
        // The descriptor is closed only after the join, so its number cannot be reused while the
        // thread still uses it.
        connection->thread.join();
        ::close(connection->fd);
    }
}

void LocalMessageServer::AcceptLoop() {
    while (!stopping_) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The wake event or stopping_ ends the loop even when a connection is pending; pending
        // connections are dropped when the listening socket closes.
        if (fds[1].revents != 0 || stopping_)
            return;
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        // A failed accept is skipped and the loop polls again.
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ReapFinished();
        std::lock_guard lock(connectionsMutex_);
        // Beyond kMaxConnections a new connection is closed at once, and its sender sees Closed,
        // reported as NoWindow.
        if (connections_.size() >= kMaxConnections) {
            ::close(fd);
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        // The reference stays valid after the unique_ptr moves into the list because the object
        // itself does not move. Serve cannot reach the list before push_back, since it needs
        // connectionsMutex_, which is held here.
        Connection& served = *connection;
        try {
            connection->thread = std::thread([this, &served] { Serve(served); });
        } catch (const std::exception&) {
            LogDroppedError("local socket", "a connection (no thread to serve it)");
            ::close(fd);
            continue;
        }
        connections_.push_back(std::move(connection));
    }
}

void LocalMessageServer::Serve(Connection& connection) {
    const int fd = connection.fd;
    // The lambda lets every early return still reach the shutdown and the finished flag below.
    [&] {
        // Messages from other users are not heard: they could steer the reader (open
        // wizards on their links, close it) if the socket were reachable to them.
        if (!PeerIsThisUser(fd))
            return;
        // Both timeouts bound a sender that stalls while writing or a reader that stops reading
        // the reply.
        SetTimeout(fd, SO_RCVTIMEO, kReceiveTimeout);
        SetTimeout(fd, SO_SNDTIMEO, kReceiveTimeout);
        char header[kRequestHeaderSize];
        // A probe (IsWindow) connects and closes without a message.
        if (ReceiveAll(fd, header, sizeof header, kReceiveTimeout) != ReadOutcome::Complete)
            return;
        const uint32_t type = GetU32(header + 4);
        const uint32_t length = GetU32(header + 16);
        // A bad header gets a kRefused reply, and its payload is never read.
        if (GetU32(header) != kRequestMagic ||
            (type != static_cast<uint32_t>(LocalMessageType::CopyData) &&
             type != static_cast<uint32_t>(LocalMessageType::Close)) ||
            length > kMaxLocalMessageBytes) {
            SendReply(fd, kRefused, 0);
            return;
        }
        LocalMessage message;
        message.type = static_cast<LocalMessageType>(type);
        message.dwData = GetU64(header + 8);
        // The buffer is sized first; a zero length skips the read and hands the handler an empty
        // payload.
        message.data.resize(length);
        if (length > 0 &&
            ReceiveAll(fd, message.data.data(), length, kReceiveTimeout) != ReadOutcome::Complete)
            return;
        {
            std::lock_guard lock(connectionsMutex_);
            // Checked under the same lock Stop takes. Either Stop sees handling and lets this
            // reply go out, or this sees stopping_ and drops the message unanswered.
            if (stopping_)
                return;
            connection.handling = true;
        }
        int64_t result = 0;
        try {
            if (handler_)
                result = handler_(message);
        } catch (...) {
            // A handler that throws is logged and still answered as handled, with result 0.
            LogDroppedError("local socket", "a message its handler could not take");
            result = 0;
        }
        SendReply(fd, kHandled, result);
    }();
    ::shutdown(fd, SHUT_RDWR);
    // finished is set last, after the shutdown; ReapFinished relies on this to join and close the
    // connection.
    connection.finished = true;
}

} // namespace tw
