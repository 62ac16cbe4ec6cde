#include "external_browser.h"

#include "app/lang_text.h"
#include "app/message_box.h"
#include "app/text_helpers.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace tw {

namespace {

void ReportNoBrowser(const std::string& address) {
    std::string text = LangText("Message", "T2120",
                                "No web browser could be started to show %s. Install a web "
                                "browser or choose one as the desktop's default browser.");
    // A translated text is never used as a printf format.
    if (const std::size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, address);
    ShowInfo(text);
}

} // namespace

void OpenInExternalBrowser(const std::string& address) {
    const bool started = RunProgram(address, [address](bool success) {
        if (success)
            return;
        // Heard on the opener's waiting thread: the message goes to the UI thread.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [address] { ReportNoBrowser(address); }, Qt::QueuedConnection);
    });
    if (!started)
        ReportNoBrowser(address);
}

} // namespace tw
