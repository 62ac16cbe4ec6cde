// The receiving end of hand-offs: a local socket, published as the window's handle, on which
// a second start or the link hook sends a feed link (COPYDATA) or asks the window to close
// (CLOSE). A link is handled on the UI thread while the sender waits, as it would for a
// window message.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tw {

class Dispatcher;
class LocalMessageServer;
struct LocalMessage;

class THandOffReceiver {
public:
    // `openLink` and `close` run on the UI thread.
    THandOffReceiver(Dispatcher& dispatcher, std::function<void(const std::string&)> openLink,
                     std::function<void()> close);
    // Stops listening; a sender still waiting is let go.
    ~THandOffReceiver();
    THandOffReceiver(const THandOffReceiver&) = delete;
    THandOffReceiver& operator=(const THandOffReceiver&) = delete;

    // Starts listening at the socket of the reader of `homeFolder`; false when another reader
    // holds it.
    bool Listen(const std::string& homeFolder);
    // Publishes the socket as the window's handle for the other programs.
    void Publish();
    void Stop();

private:
    int64_t Handle(const LocalMessage& message);

    Dispatcher& dispatcher_;
    std::function<void(const std::string&)> openLink_;
    std::function<void()> close_;
    std::unique_ptr<LocalMessageServer> server_;
    // Set before the server is stopped; its waiting handlers then give up.
    std::atomic<bool> stopping_{false};
};

} // namespace tw
