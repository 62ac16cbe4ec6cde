// tidewire-upgrade: downloads a newer installer, closes the running reader and starts the
// installer. Started by the reader with the new version as its one argument; without it the
// updater asks the update server itself.
#include "app/global.h"
#include "app/message_box.h"
#include "platform/debug_log.h"
#include "platform/paths.h"
#include "upgrade_form.h"

#include <QApplication>
#include <QMessageBox>
#include <cstring>
#include <exception>
#include <string>

namespace {

// The updater's boxes: fixed captions, no language files.
class TUpgradeMessageBoxes : public tw::MessageBoxHandler {
public:
    int Show(const tw::MessageRequest& request) override {
        const QString text = QString::fromStdString(request.text);
        if (!request.question) {
            QMessageBox::information(QApplication::activeWindow(), QStringLiteral("Information"),
                                     text);
            return tw::mbOk;
        }
        const auto answer =
            QMessageBox::question(QApplication::activeWindow(), QStringLiteral("Confirm"), text);
        return answer == QMessageBox::Yes ? tw::mbYes : tw::mbNo;
    }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tidewire-upgrade"));
    QApplication::setApplicationDisplayName(QStringLiteral("Upgrade"));
    QApplication::setDesktopFileName(QStringLiteral("org.tidewire.Tidewire"));
    std::string version;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--verbose") == 0)
            tw::EnableDebugLog(true);
        else if (version.empty())
            version = argv[i];
    }
    // The reader's settings lend the updater their proxy for its downloads.
    try {
        const std::string home = tw::ResolveHomeFolder();
        if (tw::FileExists(home + tw::TGlobal::kSettingsFileName))
            tw::CreateGlobal(home, tw::TGlobal::Mode::Headless);
    } catch (const std::exception& error) {
        tw::LogDroppedError("updater", std::string("reading the settings: ") + error.what());
    }
    TUpgradeMessageBoxes boxes;
    tw::SetMessageBoxHandler(&boxes);
    tw::SetMessageCaptions("Information", "Confirm");
    int result = 0;
    {
        tw::TUpgradeForm form(version);
        form.show();
        result = app.exec();
    }
    tw::SetMessageBoxHandler(nullptr);
    return result;
}
