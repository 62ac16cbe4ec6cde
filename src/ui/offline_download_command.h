// "Download News": saves the item pages of the chosen channel (or of every channel below a
// chosen folder) for reading offline, in the background. The status bar says what runs;
// the information box "<title> Download finished!" follows each command that was not
// stopped. The saving itself is the core's (sharing/offline_download.h).
#pragma once

#include <QObject>
#include <functional>
#include <string>

namespace tw {

class IStatusLine;
class TBackgroundJobs;
class TDataModule;
class TGlobal;
class TTreeNode;

class TDownloadNewsCommand : public QObject {
    Q_OBJECT
public:
    TDownloadNewsCommand(TDataModule& dm, TGlobal& global, IStatusLine& status, TBackgroundJobs& jobs,
                         QObject* parent = nullptr);

    // Starts the download of the node's news; nothing for a node without feed channels.
    void Execute(TTreeNode* node);

    // Shows the final message (the window's information box); tests replace it.
    std::function<void(const std::string& text)> ShowMessage;

private:
    TDataModule& dm_;
    TGlobal& global_;
    IStatusLine& status_;
    TBackgroundJobs& jobs_;
};

} // namespace tw
