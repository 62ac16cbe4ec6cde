// Queued and blocking-queued calls onto the UI thread.
#include "qt_dispatcher.h"
#include "platform/debug_log.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <exception>

namespace tw {

QtDispatcher::QtDispatcher(QObject* context)
    : context_(context ? context : QCoreApplication::instance()) {}

void QtDispatcher::post(std::function<void()> fn) {
    QMetaObject::invokeMethod(
        context_,
        [fn = std::move(fn)] {
            try {
                fn();
            } catch (...) {
                // A posted call has nobody to report to; it must not end the message loop.
                LogDroppedError("UI thread", "a posted call");
            }
        },
        Qt::QueuedConnection);
}

void QtDispatcher::runAndWait(std::function<void()> fn) {
    if (isUiThread()) {
        fn();
        return;
    }
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        context_,
        [&] {
            try {
                fn();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure)
        std::rethrow_exception(failure);
}

bool QtDispatcher::isUiThread() const {
    return QThread::currentThread() == context_->thread();
}

} // namespace tw
