// The hand-off socket of the running reader.
#include "handoff_receiver.h"

#include "app/dispatcher.h"
#include "app/handoff.h"
#include "app/vendor_values.h"
#include "platform/debug_log.h"
#include "platform/local_message.h"

#include <chrono>
#include <future>

namespace tw {

THandOffReceiver::THandOffReceiver(Dispatcher& dispatcher,
                                   std::function<void(const std::string&)> openLink,
                                   std::function<void()> close)
    : dispatcher_(dispatcher), openLink_(std::move(openLink)), close_(std::move(close)) {}

THandOffReceiver::~THandOffReceiver() {
    Stop();
}

bool THandOffReceiver::Listen(const std::string& homeFolder) {
    server_ = std::make_unique<LocalMessageServer>(
        [this](const LocalMessage& message) { return Handle(message); });
    try {
        server_->Listen(ReaderSocketPath(homeFolder));
    } catch (const std::exception&) {
        LogDroppedError("hand-off receiver", "listening at the reader's socket");
        server_.reset();
        return false;
    }
    return true;
}

void THandOffReceiver::Publish() {
    if (!server_ || !server_->IsListening())
        return;
    try {
        PublishWindowHandle(server_->SocketPath());
    } catch (...) {
        // Without the published handle a second start opens its own window.
        LogDroppedError("hand-off receiver", "publishing the window handle");
    }
}

void THandOffReceiver::Stop() {
    stopping_ = true;
    if (server_)
        server_->Stop();
}

int64_t THandOffReceiver::Handle(const LocalMessage& message) {
    std::function<void()> work;
    if (message.type == LocalMessageType::CopyData) {
        work = [this, text = CopyDataText(message.data)] { openLink_(text); };
    } else if (message.type == LocalMessageType::Close) {
        work = [this] { close_(); };
    } else {
        return 0;
    }
    // The sender waits until the message is handled (the wizard may run modally; closing
    // saves the settings and the desktop first). The wait gives up when the receiver stops,
    // so a window that stops it while closing never waits for this thread while this thread
    // waits for the window.
    auto handled = std::make_shared<std::promise<void>>();
    std::future<void> finished = handled->get_future();
    dispatcher_.post([work = std::move(work), handled] {
        try {
            work();
        } catch (...) {
            // The handlers report their own errors; the sender is let go regardless.
            LogDroppedError("hand-off receiver", "a handed-over message");
        }
        handled->set_value();
    });
    while (finished.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready &&
           !stopping_.load()) {
    }
    return 0;
}

} // namespace tw
