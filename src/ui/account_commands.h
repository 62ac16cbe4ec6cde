// TAccountCommands: the window's side of sync accounts. New Account, an account's Properties
// and Remove (asking, then the core operation of accounts.h), the syncs (Sync Now, Update All,
// the start and the timer) on worker threads with their progress in the status bar and Stop,
// and the edits of an account's channels and folders on its service (account_edits.h). Every
// network call runs in a background job with a store connection of its own; the window never
// waits for one. Once a job ends, the account's branch of the tree is loaded again (or
// recounted) here.
//
// Not for local channels (TChannelTreeCommands) nor for what a sync does (account_sync.h).
#pragma once

#include "pane_hosts.h"
#include "sync/account_sync.h"

#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QPoint;
class QWidget;

namespace tw {

class TAccountForm;
class TBackgroundJobs;
class TDataModule;
class TGlobal;
class TInputBoxForm;
class TMainActions;
class TNewsList;

class TAccountCommands : public QObject {
    Q_OBJECT
public:
    struct TParts {
        QWidget& window;
        TDataModule& dm;
        TGlobal& global;
        TChannelTree& tree;
        TMainActions& actions;
        IStatusLine& status;
        TBackgroundJobs& jobs;
        TNewsList& news;
    };
    TAccountCommands(const TParts& parts, QObject* parent);

    // Makes the service of an account; empty: the kind's own client. Tests hand in theirs.
    TSyncServiceMaker serviceMaker;
    // Tests answer the dialogs instead of a user: the account dialog (instead of exec) and
    // the name boxes.
    std::function<void(TAccountForm&)> formHook;
    std::function<void(TInputBoxForm&)> inputBoxHook;
    // The node the tree's commands act on (Properties of an account's node); set by the window.
    std::function<TTreeNode*()> contextNode;
    // Nodes of an account's branch are about to be removed and loaded again; the tree
    // commands drop a context node among them.
    std::function<void()> beforeBranchReload;
    // An account was added or removed (the options dialog's list follows).
    std::function<void()> onAccountsChanged;

    // The account node `node` belongs to (itself when it is one); null for a local node.
    static TTreeNode* AccountNode(TTreeNode* node);
    TTreeNode* FindAccountNode(std::int64_t id) const;

    // --- account commands
    void NewAccount();
    void Properties(std::int64_t id);
    // Asks, then removes the account from this computer; the service is untouched.
    void Remove(std::int64_t id);
    // The account's own menu (Sync Now, Properties, Remove) for its node.
    void PopupMenu(TTreeNode* node, const QPoint& globalPos);
    // Enables the account menu's commands for the context node.
    void RefreshCommandState(TTreeNode* node);

    // --- syncs
    void SyncNow(std::int64_t id);
    // Every account that is not syncing already (Update All, the start, the timer).
    void SyncAll();
    void StopSync(std::int64_t id);
    void StopAll();
    bool Syncing(std::int64_t id) const;
    bool AnyRunning() const { return !running_.empty(); }

    // --- edits of an account's nodes on its service. Each returns false when the node is a
    // local one (the caller does the local command), true when it handled (or refused) it.
    bool NewFolderIn(TTreeNode* context);
    bool Rename(TTreeNode* node, const std::string& title);
    bool Delete(TTreeNode* node);
    bool Move(TTreeNode* node, TTreeNode* target);
    // Subscribes `url` into the account of folder `folderId` (a folder row of an account or the
    // account's own row); false when that folder is a local one.
    bool Subscribe(const std::string& url, const std::string& title, std::int64_t folderId);

signals:
    // A sync of the account ended (after the tree followed it).
    void syncEnded(qint64 account, bool ok);
    // An edit on a service ended (after the tree followed it).
    void editEnded(qint64 account, bool ok);
    // An account was added: its node is in the tree.
    void accountAdded(qint64 account);

private:
    enum class TJobKind { Sync, Edit };
    struct TRunning {
        TJobKind kind = TJobKind::Sync;
        std::shared_ptr<std::atomic<bool>> stop;
    };
    // The message when the account is busy with another job, else empty.
    bool RefuseWhenBusy(std::int64_t id);
    // Runs `edit` against the account's service on a worker; the branch is loaded again
    // after it, and a failure is told naming the account.
    using TEdit = std::function<void(TDataModule&, TliteDB&, ISyncService&, const TAccount&)>;
    void RunEdit(std::int64_t id, const QString& doing, TEdit edit,
                 std::function<void()> after = {});
    std::unique_ptr<ISyncService> MakeService(const TAccount& account, const std::string& password,
                                              const std::function<bool()>& stop) const;
    void TestLogin(TAccountForm& form, std::int64_t existingId);
    void AddFromForm(TAccountForm& form);
    void SavePropertiesFromForm(TAccountForm& form, const TAccount& account);
    void SyncEnded(std::int64_t id, const TSyncReport& report, bool stopped);
    void ReloadAccountBranch(std::int64_t id, bool structure);
    bool AskName(TInputBoxForm& box);
    int RunForm(TAccountForm& form);
    void ShowPasswordWarning(const std::string& warning);
    void RunningChanged();

    TParts parts_;
    std::map<std::int64_t, TRunning> running_;
    // The last sync step shown per account, for the status line.
    bool warnedAboutSecretFile_ = false;
};

} // namespace tw
