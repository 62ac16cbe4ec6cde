// The window's enclosure downloads.
#include "download_commands.h"

#include "app/global.h"
#include "app/message_box.h"
#include "app/text_helpers.h"
#include "desktop_launcher.h"
#include "downloads_form.h"
#include "enclosures/download_manager.h"
#include "enclosures/enclosure_queue.h"
#include "main_actions.h"
#include "platform/debug_log.h"
#include "qt_text.h"
#include "store/data_module.h"
#include "store/full_text.h"
#include "store/news_enclosure.h"

#include <QAction>
#include <QWidget>

namespace tw {

// Builds the manager on the saved download folder, then records the highest news id so that
// UpdateEnded only looks at items stored after this point. If that read or the manager's start
// throws, the error is logged, seenThrough_ stays 0 and the manager is not started here.
TDownloadCommands::TDownloadCommands(QWidget& window, TDataModule& dm, TGlobal& global,
                                     TMainActions& actions, QObject* parent)
    : QObject(parent), window_(window), dm_(dm), global_(global) {
    TDownloadManagerOptions options;
    options.baseFolder = global_.EnclosureDownloadFolder;
    manager_ = std::make_unique<TDownloadManager>(dm_.DB(), options);
    try {
        seenThrough_ = HighestNewsId(dm_.DB());
        // What was queued or running when the program last ended goes on.
        manager_->Start();
    } catch (const std::exception& error) {
        LogDroppedError("enclosure downloads", error.what());
    }
    // The Downloads action is built, enabled and connected even when the start above failed, so
    // the window can still be opened.
    actions.MarkBuilt(TAct::Downloads);
    actions.Get(TAct::Downloads)->setEnabled(true);
    connect(actions.Get(TAct::Downloads), &QAction::triggered, this, [this] { ShowWindow(); });
}

// The form goes first because its destructor detaches its observer from manager_, which must still
// exist then. When the form was already destroyed, the QPointer gives null and deleting null does
// nothing.
TDownloadCommands::~TDownloadCommands() {
    delete form_.data();
    // Stops the transfers; their rows stay queued for the next start.
    manager_.reset();
}

TDownloadsForm* TDownloadCommands::Form() const {
    return form_.data();
}

// The form is made on first use and again whenever the QPointer finds it destroyed. Its folder
// callback applies the new folder to the setting and the manager before saving. A save that throws
// is shown to the user, but the folder stays in effect for this run.
void TDownloadCommands::ShowWindow() {
    if (!form_) {
        form_ = new TDownloadsForm(&window_, *manager_);
        form_->SetFolderText(global_.EnclosureDownloadFolder);
        form_->folderChosen = [this](const std::string& folder) {
            global_.EnclosureDownloadFolder = folder;
            manager_->SetBaseFolder(folder);
            try {
                global_.SaveSettings();
            } catch (const std::exception& error) {
                ShowInfo(error.what());
            }
        };
        form_->openOnDesktop = [this](const std::string& path, bool folder) {
            OpenOnDesktop(path, folder);
        };
    }
    form_->Refresh();
    form_->show();
    form_->raise();
    form_->activateWindow();
}

// A store read that throws is logged and then handled like a missing row, so the user gets the
// same message in both cases.
void TDownloadCommands::QueueEnclosure(std::int64_t enclosureId) {
    std::optional<TEnclosureRow> enclosure;
    try {
        enclosure = LoadEnclosure(dm_.DB(), enclosureId);
    } catch (const std::exception& error) {
        LogDroppedError("enclosure downloads", error.what());
    }
    if (!enclosure) {
        ShowInfo(LangText("Downloads", "1050", "The enclosure is no longer in the store."));
        return;
    }
    // The base folder is set from the current setting before each enqueue, so the new request uses
    // it.
    manager_->SetBaseFolder(global_.EnclosureDownloadFolder);
    const std::int64_t id = manager_->Enqueue(DownloadRequestOf(*enclosure));
    ShowWindow();
    form_->Refresh();
    // The id Enqueue returned names the new row, which the refresh just before has put in the
    // list.
    form_->Select(id);
}

// Queues requests for items above seenThrough_, then moves seenThrough_ up so the next update does
// not queue them again. If either read throws, nothing is queued and seenThrough_ keeps its old
// value, so the next update looks at the same range again.
void TDownloadCommands::UpdateEnded() {
    std::vector<TDownloadRequest> requests;
    try {
        requests = AutoDownloadRequests(dm_.DB(), seenThrough_);
        seenThrough_ = HighestNewsId(dm_.DB());
    } catch (const std::exception& error) {
        LogDroppedError("enclosure downloads", error.what());
        return;
    }
    manager_->SetBaseFolder(global_.EnclosureDownloadFolder);
    for (const TDownloadRequest& request : requests)
        manager_->Enqueue(request);
}

// A folder goes to the desktop's file manager. A file goes to xdg-open as one argument. Each
// callback keeps its own copy of path for the message. ReplaceAll puts the path in place of every
// %s.
void TDownloadCommands::OpenOnDesktop(const std::string& path, bool folder) {
    if (folder) {
        OpenFolderOnDesktop(path, [path](bool succeeded) {
            if (!succeeded)
                ShowInfo(NoFileManagerText(path));
        });
        return;
    }
    LaunchDesktopProgram(QStringLiteral("xdg-open"), {Q(path)}, [path](bool succeeded) {
        if (!succeeded)
            ShowInfo(
                ReplaceAll(LangText("Downloads", "1051", "No program on the desktop opens \"%s\"."),
                           "%s", path));
    });
}

} // namespace tw
