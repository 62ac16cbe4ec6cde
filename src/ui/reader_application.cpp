// The application object's guard around every event delivery.
#include "reader_application.h"

#include "app/message_box.h"
#include "platform/debug_log.h"
#include "platform/errors.h"

#include <exception>

namespace tw {

TReaderApplication::TReaderApplication(int& argc, char** argv) : QApplication(argc, argv) {}

// Every event of the program passes through here. Returning false after a caught error tells Qt
// the event was not handled, and the loop goes on.
bool TReaderApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const SilentAbort&) {
        // The operation already said what went wrong.
        DebugLog("event loop", "an operation ended quietly");
    } catch (const std::exception& error) {
        LogDroppedError("event loop", "an error no command caught");
        Report(error.what());
    } catch (...) {
        LogDroppedError("event loop", "an error no command caught");
        Report("An unexpected error occurred.");
    }
    return false;
}

// ShowInfo opens a box whose own event loop sends events back through notify. While it is open,
// reporting_ turns further reports into log lines only. It is cleared afterwards, so the next
// error is shown again.
void TReaderApplication::Report(const char* message) {
    if (reporting_)
        return;
    reporting_ = true;
    try {
        ShowInfo(message);
    } catch (...) {
        LogDroppedError("event loop", "showing an error");
    }
    reporting_ = false;
}

} // namespace tw
