// The "Download News" command: which channels, where their pages go, and the messages.
#include "offline_download_command.h"

#include "app/global.h"
#include "app/lang_text.h"
#include "app/message_box.h"
#include "app/text_helpers.h"
#include "background_jobs.h"
#include "browse/channel_tree.h"
#include "browse/channel_tree_store.h"
#include "pane_hosts.h"
#include "qt_text.h"
#include "sharing/offline_download.h"
#include "store/data_module.h"
#include "store/lite_db.h"

#include <memory>
#include <vector>

namespace tw {

TDownloadNewsCommand::TDownloadNewsCommand(TDataModule& dm, TGlobal& global, IStatusLine& status,
                                           TBackgroundJobs& jobs, QObject* parent)
    : QObject(parent), dm_(dm), global_(global), status_(status), jobs_(jobs) {
    ShowMessage = [](const std::string& text) { ShowInfo(text); };
}

void TDownloadNewsCommand::Execute(TTreeNode* node) {
    if (!node || !node->Data())
        return;
    // A channel's own news; a folder's are those of the channels below it.
    struct TChannelJob {
        std::int64_t id;
        std::string folder;
    };
    std::vector<TChannelJob> channels;
    std::vector<TTreeNode*> pending{node};
    while (!pending.empty()) {
        TTreeNode* next = pending.back();
        pending.pop_back();
        if (next->Data() && next->Data()->IsChannel)
            channels.push_back({next->Data()->ID, NodeDownloadFolder(global_.HomeFolder, next)});
        for (int i = next->Count() - 1; i >= 0; --i)
            pending.push_back(next->Item(i));
    }
    if (channels.empty())
        return;
    const std::string title = node->Data()->Title;
    status_.SetStatusText(
        Q(ReplaceAll(LangText("Message", "T2090", "Saving the news pages of %s..."), "%s", title)));
    // The thread reads the store on a connection of its own.
    std::shared_ptr<TliteDB> connection(dm_.DB().Clone());
    auto failure = std::make_shared<std::string>();
    jobs_.Start(
        [channels, connection, failure](const TStopFlag& stop) {
            for (const TChannelJob& channel : channels) {
                if (stop->load())
                    return;
                try {
                    TOfflineDownloadOptions options;
                    options.stop = stop;
                    DownloadOfflinePages(ReadOfflineItems(*connection, channel.id), channel.folder,
                                         options);
                } catch (const std::exception& error) {
                    *failure = error.what();
                }
            }
        },
        [this, title, failure](bool stopped) {
            status_.SetStatusText(failure->empty() ? QString() : Q(*failure));
            // A folder that could not be made is no finished download: the status bar says why.
            if (!stopped && failure->empty() && ShowMessage)
                ShowMessage(title + " " + LangText("Message", "T2008", "Download finished!"));
        });
}

} // namespace tw
