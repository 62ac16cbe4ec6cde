// Queued and blocking-queued calls onto the UI thread.
#include "qt_dispatcher.h"

#include "platform/debug_log.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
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

void QtDispatcher::postAfter(int delayMs, std::function<void()> fn) {
    if (delayMs <= 0) {
        post(std::move(fn));
        return;
    }
    // A timer belongs to the thread that starts it, and workers have no event loop: the
    // timer is started on the UI thread.
    QObject* context = context_;
    post([context, delayMs, fn = std::move(fn)]() mutable {
        QTimer::singleShot(delayMs, Qt::PreciseTimer, context, [fn = std::move(fn)] {
            try {
                fn();
            } catch (...) {
                LogDroppedError("UI thread", "a posted call");
            }
        });
    });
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
