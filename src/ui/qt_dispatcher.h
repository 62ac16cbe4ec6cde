// The dispatcher of the reader window: work posted by workers runs on the Qt UI thread as
// queued calls; runAndWait blocks the caller until the call has run there. Not for the
// command-line tool, which has no Qt event loop (it uses LoopDispatcher).
#pragma once

#include "app/dispatcher.h"

#include <QObject>

namespace tw {

class QtDispatcher : public Dispatcher {
public:
    // Calls run in the thread of `context` (the application object when none is given);
    // posted calls that arrive after `context` is gone are dropped.
    explicit QtDispatcher(QObject* context = nullptr);

    void post(std::function<void()> fn) override;
    void postAfter(int delayMs, std::function<void()> fn) override;
    void runAndWait(std::function<void()> fn) override;
    bool isUiThread() const override;

private:
    QObject* context_;
};

} // namespace tw
