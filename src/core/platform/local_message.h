// Messages between this program's processes over a local (AF_UNIX) stream socket: the
// stand-in for sending a window a message and waiting for its result. A receiver listens on a
// socket whose path it publishes (the `handle` value of the key store); a sender connects,
// writes one message and waits for the reply, which the receiver sends after it has handled
// the message. One connection carries one message. "Is a window" means that a connection to
// the path is accepted by a process of the same user.
//
// Two messages exist: COPYDATA (a number and a block of bytes) and CLOSE (no content).
// Frames use host byte order; both ends always run on the same machine:
//   request: uint32 magic, uint32 type, uint64 dwData, uint32 length, `length` bytes
//   reply:   uint32 magic, uint32 status, int64 result
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>

namespace tw {

enum class LocalMessageType : uint32_t { CopyData = 1, Close = 2 };

struct LocalMessage {
    LocalMessageType type = LocalMessageType::CopyData;
    uint64_t dwData = 0;
    std::string data; // the COPYDATA bytes; empty for CLOSE
};

// The largest COPYDATA block a receiver accepts.
inline constexpr size_t kMaxLocalMessageBytes = 64 * 1024;

// The text carried by a COPYDATA block: its bytes, ending early at a zero byte. A sender that
// counts the terminating zero and one that does not therefore hand over the same text.
std::string CopyDataText(std::string_view data);

// Wait for the reply as long as the receiver takes (a receiver may show a modal dialog before
// it answers). A receiver that ends or closes the connection still ends the wait.
inline constexpr std::chrono::milliseconds kWaitForever{-1};

enum class SendStatus {
    Delivered, // the receiver handled the message; `result` is its answer
    NoWindow,  // nobody of this user listens there, or the receiver went away before replying
    Rejected,  // the receiver refused the message (too large, malformed)
    TimedOut,  // no reply within the time given
    Failed,    // a local error (bad path, no socket)
};

struct SendResult {
    SendStatus status = SendStatus::Failed;
    int64_t result = 0;
    bool Delivered() const { return status == SendStatus::Delivered; }
};

SendResult SendCopyData(const std::string& socketPath, uint64_t dwData, std::string_view bytes,
                        std::chrono::milliseconds timeout = kWaitForever);
SendResult SendClose(const std::string& socketPath,
                     std::chrono::milliseconds timeout = kWaitForever);
// True when a process of this user accepts a connection on the path.
bool IsWindow(const std::string& socketPath);

// The receiving side. Its owner (the main window, the updater) supplies a handler; the server
// listens on its own thread and gives every connection a thread of its own, so a handler that
// waits (for example for a modal dialog on the UI thread) never keeps further messages out.
// Only processes of the same user are heard (checked with SO_PEERCRED); other connections are
// closed without an answer.
class LocalMessageServer {
public:
    // Runs on a server thread, never on the owner's thread; several calls may run at once.
    // An owner that must do the work on its UI thread passes it there and waits (runAndWait).
    // The return value is the reply's result; an exception gives the result 0.
    using Handler = std::function<int64_t(const LocalMessage&)>;

    explicit LocalMessageServer(Handler handler);
    ~LocalMessageServer();
    LocalMessageServer(const LocalMessageServer&) = delete;
    LocalMessageServer& operator=(const LocalMessageServer&) = delete;

    // Listens on `socketPath` with mode 0600, creating its folder (mode 0700) when missing.
    // A socket file left by a receiver that has ended is replaced; one that a live receiver
    // listens on is not taken over. Throws tw::Error when it cannot listen.
    void Listen(const std::string& socketPath);

    // Stops listening, removes the socket file and waits for running handlers to return and
    // their replies to go out (so the owner must not call it from a thread its handler is
    // waiting for). Connections whose message has not reached the handler are dropped.
    void Stop();

    bool IsListening() const { return listenFd_ >= 0; }
    const std::string& SocketPath() const { return socketPath_; }

    // Time a connected sender gets to deliver its message.
    static constexpr std::chrono::seconds kReceiveTimeout{5};
    // Connections handled at once; further ones are closed unanswered until one ends.
    static constexpr size_t kMaxConnections = 32;

private:
    struct Connection {
        int fd = -1;
        bool handling = false; // under connectionsMutex_: the message is with the handler
        std::atomic<bool> finished{false};
        std::thread thread;
    };

    void AcceptLoop();
    void Serve(Connection& connection);
    void ReapFinished();

    Handler handler_;
    std::string socketPath_;
    int listenFd_ = -1;
    int wakeFd_ = -1; // eventfd that ends the accept loop
    dev_t socketDevice_ = 0;
    ino_t socketInode_ = 0;
    std::thread acceptThread_;
    std::mutex connectionsMutex_;
    std::list<std::unique_ptr<Connection>> connections_;
    std::atomic<bool> stopping_{false};
};

} // namespace tw
