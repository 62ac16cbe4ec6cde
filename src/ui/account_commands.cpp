// The account commands: dialogs and questions on the window's thread, the network work in
// background jobs, and the tree brought in step once a job has ended.
#include "account_commands.h"

#include "account_form.h"
#include "app/global.h"
#include "app/message_box.h"
#include "background_jobs.h"
#include "browse/channel_tree_store.h"
#include "browse/news_list.h"
#include "browse/node_info.h"
#include "browse/tree_operations.h"
#include "input_box.h"
#include "main_actions.h"
#include "platform/debug_log.h"
#include "platform/secret_file.h"
#include "qt_text.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "sync/account_edits.h"

#include <QAction>
#include <QMenu>
#include <QMetaObject>
#include <QPointer>

namespace tw {

namespace {

// The sync step as people read it; the steps are named in the core in English.
QString StepText(const std::string& step) {
    // Each English step name that the sync core reports maps to a language key here; a step not in
    // the table is shown as it came.
    static const struct {
        const char* step;
        const char* key;
    } kSteps[] = {{"Sending changes", "T2001"},
                  {"Receiving subscriptions", "T2002"},
                  {"Receiving item list", "T2003"},
                  {"Receiving items", "T2004"},
                  {"Receiving read marks", "T2005"}};
    // The match must be exact. "Receiving items" maps to T2004, but "Receiving items 3" falls
    // through and is shown as plain text.
    for (const auto& known : kSteps)
        if (step == known.step)
            return Lang("Accounts", known.key, known.step);
    return Q(step);
}

// An account's own title wins; without one, AccountLabel supplies the name used in every message
// about the account.
QString AccountName(const TAccount& account) {
    return Q(account.Title.empty() ? AccountLabel(account) : account.Title);
}

// "%1" in a language text replaced by the account's name.
QString WithAccount(QString text, const QString& name) {
    // QString::replace changes every "%1", not just the first. The text is taken by value, so the
    // caller's language text is left as it was.
    return text.replace("%1", name);
}

} // namespace

// Marks the four account actions as built and wires them. The actions bound to the popup menu read
// their account id when they are triggered, so PopupMenu must store that id on the menu before it
// is shown.
TAccountCommands::TAccountCommands(const TParts& parts, QObject* parent)
    : QObject(parent), parts_(parts) {
    TMainActions& actions = parts_.actions;
    for (TAct id :
         {TAct::NewAccount, TAct::AccountSyncNow, TAct::AccountProperties, TAct::AccountRemove})
        actions.MarkBuilt(id);
    // Only New Account is switched on here; the other three follow the current node through
    // RefreshCommandState.
    actions.SetEnabled(TAct::NewAccount, true);
    connect(actions.Get(TAct::NewAccount), &QAction::triggered, this, [this] { NewAccount(); });
    // The account menu acts on the account of the node it was opened for, kept as its data.
    auto accountOfMenu = [&actions]() -> std::int64_t {
        // Reads the id that PopupMenu stored. An unset property is an invalid QVariant, so it
        // reads as 0.
        return actions.Menu(TMenuId::AccountPopup)->property("accountId").toLongLong();
    };
    connect(actions.Get(TAct::AccountSyncNow), &QAction::triggered, this,
            [this, accountOfMenu] { SyncNow(accountOfMenu()); });
    connect(actions.Get(TAct::AccountProperties), &QAction::triggered, this,
            [this, accountOfMenu] { Properties(accountOfMenu()); });
    connect(actions.Get(TAct::AccountRemove), &QAction::triggered, this,
            [this, accountOfMenu] { Remove(accountOfMenu()); });
    // The Channel menu's Properties on an account's node.
    connect(actions.Get(TAct::ChannelProperties), &QAction::triggered, this, [this] {
        // contextNode is an optional callback; without it the command does nothing. Nodes other
        // than accounts are ignored here, which leaves them to any other handler of the same
        // action.
        TTreeNode* node = contextNode ? contextNode() : nullptr;
        if (node && node->Data() && node->Data()->NodeKind == TNodeKind::Account)
            Properties(node->Data()->ID);
    });
}

TTreeNode* TAccountCommands::AccountNode(TTreeNode* node) {
    // Takes const off AccountNodeOf's result so callers can change the node they get back.
    return const_cast<TTreeNode*>(AccountNodeOf(node));
}

TTreeNode* TAccountCommands::FindAccountNode(std::int64_t id) const {
    // Only top nodes are searched, because an account's node stays at the top of the tree (Move
    // refuses anything else). Returns null when the account has no node.
    for (int i = 0; i < parts_.tree.Count(); ++i) {
        TTreeNode* node = parts_.tree.TopItem(i);
        if (node->Data() && node->Data()->NodeKind == TNodeKind::Account && node->Data()->ID == id)
            return node;
    }
    return nullptr;
}

std::unique_ptr<ISyncService>
TAccountCommands::MakeService(const TAccount& account, const std::string& password,
                              const std::function<bool()>& stop) const {
    // A serviceMaker, when set, replaces the real service and gets no stop callback. The real
    // service gets the stop callback to poll during its network work.
    if (serviceMaker)
        return serviceMaker(account, password);
    return NewSyncService(account, password, {.stop = stop});
}

int TAccountCommands::RunForm(TAccountForm& form) {
    // formHook replaces the modal loop: it drives the form itself, and its result is read
    // afterwards.
    if (formHook) {
        formHook(form);
        return form.result();
    }
    return form.exec();
}

// With the hook, the box's result decides. Without it, a rejected exec returns false at once.
// Either way, true means Accepted.
bool TAccountCommands::AskName(TInputBoxForm& box) {
    if (inputBoxHook)
        inputBoxHook(box);
    else if (box.exec() != QDialog::Accepted)
        return false;
    return box.result() == QDialog::Accepted;
}

// ---------------------------------------------------------------------------------------
// New Account, Properties, Remove

void TAccountCommands::NewAccount() {
    // The form lives on this stack frame until RunForm returns. The callbacks capture it by
    // reference, and the jobs they start hold it only through QPointer.
    TAccountForm form(&parts_.window, TAccountForm::TMode::Add);
    form.onTest = [this, &form] { TestLogin(form, 0); };
    form.onOk = [this, &form] { AddFromForm(form); };
    RunForm(form);
}

// existingId 0 means a new account. For an existing account, an empty password field means "use
// the kept one", which is read from the home folder.
void TAccountCommands::TestLogin(TAccountForm& form, std::int64_t existingId) {
    TNewAccount request = form.Request();
    TAccount account{.ID = existingId,
                     .Kind = request.kind,
                     .Url = request.url,
                     .User = request.user,
                     .Title = request.title};
    std::string password = request.password;
    // An account with no kept password tries the login with an empty one.
    if (password.empty() && existingId != 0)
        password = AccountPassword(parts_.dm.HomeFolder(), existingId).value_or("");
    form.SetBusy(
        true, Lang("Accounts", "T1010", "Checking the login at %1…").replace("%1", Q(account.Url)));
    // The job may end after the form was closed. The QPointer is null then, and the ending step
    // does nothing.
    QPointer<TAccountForm> shown(&form);
    // The worker writes the failure text and the ending step reads it; the text is shared so both
    // steps see the same string.
    auto failure = std::make_shared<std::string>();
    parts_.jobs.Start(
        [this, account, password, failure](const TStopFlag& stop) {
            try {
                // Checked before MakeService, so an unknown kind gives a readable message rather
                // than failing somewhere in service creation.
                if (!KnownAccountKind(account.Kind))
                    throw Error("unknown kind of account: " + account.Kind);
                // The service object lives only for this one login call.
                MakeService(account, password, [stop] { return stop->load(); })->Login();
            } catch (const std::exception& error) {
                *failure = error.what();
            }
        },
        [shown, account, failure](bool stopped) {
            if (!shown)
                return;
            shown->SetBusy(false);
            // A stopped check is reported as stopped, whatever the failure text holds. An empty
            // failure after a full run means the login was accepted.
            if (stopped)
                shown->ShowResult(Lang("Accounts", "T1011", "The check was stopped."), true);
            else if (failure->empty())
                shown->ShowResult(Lang("Accounts", "T1012",
                                       "The service at %1 accepted the user "
                                       "name and password.")
                                      .replace("%1", Q(account.Url)),
                                  false);
            else
                shown->ShowResult(Lang("Accounts", "T1013", "%1 (%2): %3")
                                      .replace("%1", Q(account.Url))
                                      .replace("%2", Q(account.User))
                                      .replace("%3", Q(*failure)),
                                  true);
        });
}

void TAccountCommands::AddFromForm(TAccountForm& form) {
    const TNewAccount request = form.Request();
    form.SetBusy(
        true, Lang("Accounts", "T1014", "Adding the account at %1…").replace("%1", Q(request.url)));
    QPointer<TAccountForm> shown(&form);
    // The result and error text are filled in by the worker and read by the ending step.
    struct TOutcome {
        TAddAccountResult result;
        std::string error;
    };
    auto outcome = std::make_shared<TOutcome>();
    TDataModule& dm = parts_.dm;
    // serviceMaker is copied into the job, so the worker thread uses its own copy rather than this
    // object's member.
    TSyncServiceMaker maker = serviceMaker;
    parts_.jobs.Start(
        [&dm, request, maker, outcome](const TStopFlag& stop) {
            try {
                // The worker writes through its own clone of the database handle, released when
                // the lambda returns.
                const std::unique_ptr<TliteDB> db = dm.DB().Clone();
                TSyncServiceMaker withStop = maker;
                // Without a test maker, the real service is built with the job's stop flag, just
                // as MakeService does.
                if (!withStop)
                    withStop = [stop](const TAccount& account, const std::string& password) {
                        return NewSyncService(account, password,
                                              {.stop = [stop] { return stop->load(); }});
                    };
                outcome->result = AddAccount(dm, *db, request, withStop);
            } catch (const std::exception& error) {
                outcome->error = error.what();
            }
        },
        [this, shown, request, outcome](bool) {
            // On failure the form stays open and shows the reason. If the form was closed
            // meanwhile, nothing is shown, and neither the tree nor the status changes.
            if (!outcome->error.empty()) {
                if (shown) {
                    shown->SetBusy(false);
                    shown->ShowResult(Lang("Accounts", "T1015",
                                           "The account at %1 (%2) was not "
                                           "added: %3")
                                          .replace("%1", Q(request.url))
                                          .replace("%2", Q(request.user))
                                          .replace("%3", Q(outcome->error)),
                                      true);
                }
                return;
            }
            // On success the tree, status and sync go ahead whether or not the form still exists.
            if (shown)
                shown->accept();
            const TAccount& account = outcome->result.account;
            // A null node leaves nothing to expand, but the signals and the first sync below still
            // run.
            TTreeNode* node = AddStoredTopNode(parts_.tree, parts_.dm, account.ID);
            if (node)
                node->SetExpanded(true);
            parts_.status.SetStatusText(WithAccount(
                Lang("Accounts", "T1016", "Added the account %1."), AccountName(account)));
            ShowPasswordWarning(outcome->result.warning);
            // onAccountsChanged is an optional callback for whoever keeps its own list of
            // accounts.
            if (onAccountsChanged)
                onAccountsChanged();
            emit accountAdded(account.ID);
            // The first sync brings its folders, subscriptions and items.
            SyncNow(account.ID);
        });
}

void TAccountCommands::ShowPasswordWarning(const std::string& warning) {
    // An empty warning shows nothing and leaves the once-per-run flag unset.
    if (warning.empty())
        return;
    parts_.status.SetStatusText(Q(warning));
    // Told once a run: every account after the first goes to the same file.
    if (warnedAboutSecretFile_)
        return;
    // The flag is per TAccountCommands object. Later warnings still reach the status line but open
    // no second box.
    warnedAboutSecretFile_ = true;
    ShowInfo(warning);
}

void TAccountCommands::Properties(std::int64_t id) {
    // An id that is no longer in the store opens nothing.
    const std::optional<TAccount> account = FindAccount(parts_.dm.DB(), id);
    if (!account)
        return;
    TAccountForm form(&parts_.window, TAccountForm::TMode::Properties, *account);
    form.onTest = [this, &form, id] { TestLogin(form, id); };
    // The account is captured by value, so saving compares against the values loaded when the form
    // opened.
    form.onOk = [this, &form, account = *account] { SavePropertiesFromForm(form, account); };
    RunForm(form);
}

void TAccountCommands::SavePropertiesFromForm(TAccountForm& form, const TAccount& account) {
    const TNewAccount request = form.Request();
    // A new title is the node's, kept here only.
    if (!request.title.empty() && request.title != account.Title) {
        // The title is saved through the tree node; an account with no node in the tree keeps its
        // old title.
        if (TTreeNode* node = FindAccountNode(account.ID)) {
            try {
                RenameNode(parts_.dm, node, request.title);
            } catch (const Error& error) {
                // A failed rename keeps the form open and stops before the password is looked at.
                form.ShowResult(Q(error.what()), true);
                return;
            }
        }
    }
    // An empty password field keeps the current password unchanged.
    if (request.password.empty()) {
        form.accept();
        return;
    }
    // A new password is kept once the service accepted it, as adding does.
    form.SetBusy(
        true, Lang("Accounts", "T1010", "Checking the login at %1…").replace("%1", Q(account.Url)));
    QPointer<TAccountForm> shown(&form);
    auto outcome = std::make_shared<std::pair<std::string, std::string>>(); // error, warning
    // The home folder is read on the window's thread and passed to the worker by value.
    const std::string home = parts_.dm.HomeFolder();
    parts_.jobs.Start(
        [this, account, request, home, outcome](const TStopFlag& stop) {
            try {
                // The login runs first. KeepSecret is reached only after the service accepted the
                // new password, so a refused password is not stored.
                MakeService(account, request.password, [stop] { return stop->load(); })->Login();
                const std::string file = AccountSecretFile(home);
                // When the secret is stored in the file instead of the system's store, the warning
                // names the file, and ShowPasswordWarning shows it below.
                if (KeepSecret(AccountSecretName(account.ID), home, request.password, file) ==
                    TSecretPlace::File)
                    outcome->second = SecretFileWarning(file);
            } catch (const std::exception& error) {
                outcome->first = error.what();
            }
        },
        [this, shown, account, outcome](bool) {
            // On failure the form shows why, and the password kept before stays in place.
            if (!outcome->first.empty()) {
                if (shown) {
                    shown->SetBusy(false);
                    shown->ShowResult(WithAccount(Lang("Accounts", "T1017",
                                                       "The password of %1 was not changed:"),
                                                  AccountName(account)) +
                                          " " + Q(outcome->first),
                                      true);
                }
                return;
            }
            // The warning and the status are shown even when the form was closed meanwhile.
            ShowPasswordWarning(outcome->second);
            parts_.status.SetStatusText(
                WithAccount(Lang("Accounts", "T1018", "The new password of %1 is kept."),
                            AccountName(account)));
            if (shown)
                shown->accept();
        });
}

void TAccountCommands::Remove(std::int64_t id) {
    const std::optional<TAccount> account = FindAccount(parts_.dm.DB(), id);
    if (!account)
        return;
    const QString question =
        WithAccount(Lang("Accounts", "T1020",
                         "Remove the account %1 from this computer, with its channels and items? "
                         "The service and what it keeps are not touched."),
                    AccountName(*account));
    // AskYesNo works on std::string, hence the conversion with S.
    if (!AskYesNo(S(question)))
        return;
    // The busy check comes after the question, so a job that started while the question was open
    // is still caught. A sync or an edit both count as busy.
    if (Syncing(id) || running_.count(id)) {
        // A job of the account writes to its rows: it ends first.
        ShowInfo(S(WithAccount(Lang("Accounts", "T1021",
                                    "%1 is busy with its service; stop it "
                                    "or wait until it has finished."),
                               AccountName(*account))));
        return;
    }
    // beforeBranchReload is an optional callback, run before rows and nodes of the branch go away.
    if (beforeBranchReload)
        beforeBranchReload();
    // The node is looked up before the rows are removed. A false result from RemoveAccount leaves
    // the tree and status untouched.
    TTreeNode* node = FindAccountNode(id);
    try {
        if (!RemoveAccount(parts_.dm.DB(), parts_.dm.HomeFolder(), id))
            return;
    } catch (const std::exception& error) {
        ShowInfo(error.what());
        return;
    }
    if (node)
        parts_.tree.Delete(node);
    parts_.status.SetStatusText(
        WithAccount(Lang("Accounts", "T1022", "Removed the account %1."), AccountName(*account)));
    if (onAccountsChanged)
        onAccountsChanged();
}

void TAccountCommands::RefreshCommandState(TTreeNode* node) {
    // node may be any node inside an account's branch. Outside one, all three commands are off.
    // Properties stays on while a job runs, but Sync and Remove do not.
    TTreeNode* account = AccountNode(node);
    const bool busy = account && running_.count(account->Data()->ID) > 0;
    parts_.actions.SetEnabled(TAct::AccountSyncNow, account && !busy);
    parts_.actions.SetEnabled(TAct::AccountProperties, account != nullptr);
    parts_.actions.SetEnabled(TAct::AccountRemove, account && !busy);
}

void TAccountCommands::PopupMenu(TTreeNode* node, const QPoint& globalPos) {
    TTreeNode* account = AccountNode(node);
    if (!account)
        return;
    QMenu* menu = parts_.actions.Menu(TMenuId::AccountPopup);
    // Stored as a qlonglong, so the constructor's lambda reads it back with toLongLong.
    menu->setProperty("accountId", QVariant::fromValue<qlonglong>(account->Data()->ID));
    RefreshCommandState(account);
    // Stop Update is on only while a sync of this account runs, not during an edit.
    parts_.actions.SetEnabled(TAct::StopUpdate, Syncing(account->Data()->ID));
    menu->popup(globalPos);
}

// ---------------------------------------------------------------------------------------
// Syncs

bool TAccountCommands::Syncing(std::int64_t id) const {
    // running_ holds at most one job per account, of either kind. Only a job of kind Sync counts
    // here.
    const auto it = running_.find(id);
    return it != running_.end() && it->second.kind == TJobKind::Sync;
}

void TAccountCommands::SyncAll() {
    // Accounts that already have a job running are skipped rather than queued.
    for (const TAccount& account : ListAccounts(parts_.dm.DB()))
        if (!running_.count(account.ID))
            SyncNow(account.ID);
}

void TAccountCommands::SyncNow(std::int64_t id) {
    if (running_.count(id))
        return; // one job of an account at a time; the sync under way brings it all
    const std::optional<TAccount> account = FindAccount(parts_.dm.DB(), id);
    if (!account)
        return;
    const QString name = AccountName(*account);
    // The status is set on the window's thread before the job starts. Progress messages from the
    // worker replace it later.
    parts_.status.SetStatusText(WithAccount(Lang("Accounts", "T2000", "Syncing %1…"), name));
    // The worker fills the report, and SyncEnded reads it once the job has ended.
    auto report = std::make_shared<TSyncReport>();
    TDataModule& dm = parts_.dm;
    TSyncServiceMaker maker = serviceMaker;
    QPointer<TAccountCommands> self(this);
    const TStopFlag stop = parts_.jobs.Start(
        [this, &dm, account = *account, maker, report, name](const TStopFlag& stop) {
            TSyncControl control;
            control.stop = [stop] { return stop->load(); };
            // Called on the worker thread. The text is built there and handed to the window's
            // thread. For example, account "Home", step "Receiving items", done 3, total 10 gives
            // "Syncing Home: Receiving items 3/10". With total 0, no count is added.
            control.progress = [this, name](const std::string& step, int done, int total) {
                QString text = Lang("Accounts", "T2006", "Syncing %1: %2")
                                   .replace("%1", name)
                                   .replace("%2", StepText(step));
                if (total > 0)
                    text += QString(" %1/%2").arg(done).arg(total);
                // Queued to this object: the jobs end before it goes.
                QMetaObject::invokeMethod(
                    this, [this, text] { parts_.status.SetStatusTextDeferred(text); },
                    Qt::QueuedConnection);
            };
            *report = SyncAccountWithPassword(dm, account, control, maker);
        },
        [this, id, report](bool stopped) { SyncEnded(id, *report, stopped); });
    // The stop flag that Start returns is kept with the entry, so StopSync and StopAll can reach
    // the running job.
    running_[id] = {TJobKind::Sync, stop};
    RunningChanged();
}

void TAccountCommands::StopSync(std::int64_t id) {
    const auto it = running_.find(id);
    // Only sync jobs can be stopped this way; an edit job runs to its end.
    if (it != running_.end() && it->second.kind == TJobKind::Sync)
        it->second.stop->store(true);
}

void TAccountCommands::StopAll() {
    // Edit jobs are left running.
    for (auto& [id, job] : running_)
        if (job.kind == TJobKind::Sync)
            job.stop->store(true);
}

void TAccountCommands::RunningChanged() {
    const bool any = !running_.empty();
    // The Stop All action is switched on when any job is recorded.
    if (any)
        parts_.actions.Get(TAct::StopAll)->setEnabled(true);
}

void TAccountCommands::SyncEnded(std::int64_t id, const TSyncReport& report, bool stopped) {
    // The entry is erased before syncEnded is emitted, so SyncNow called from a listener is not
    // refused as busy.
    running_.erase(id);
    RunningChanged();
    const std::optional<TAccount> account = FindAccount(parts_.dm.DB(), id);
    TTreeNode* node = FindAccountNode(id);
    if (!account || !node) {
        // Listeners still get the outcome even though no tree node is updated.
        emit syncEnded(id, report.ok); // removed meanwhile
        return;
    }
    const QString name = AccountName(*account);
    // A change to folders or subscriptions rebuilds the branch. Changes only to items, read marks
    // or sends just recount it. A sync that changed nothing reloads nothing.
    if (report.treeChanged)
        ReloadAccountBranch(id, true);
    else if (report.received > 0 || report.statesChanged > 0 || report.sent > 0)
        ReloadAccountBranch(id, false);
    TNodeInfo& info = *node->Data();
    // Success clears the error state. A stopped sync leaves ErrorCount as it was. Only a real
    // failure increments it and records the text and time.
    if (report.ok) {
        info.ErrorCount = 0;
        info.LastError.clear();
        parts_.status.SetStatusText(
            WithAccount(Lang("Accounts", "T2010", "Synced %1: %2 new item(s), %3 change(s) sent."),
                        name)
                .replace("%2", QString::number(report.received))
                .replace("%3", QString::number(report.sent)));
    } else if (stopped) {
        parts_.status.SetStatusText(
            WithAccount(Lang("Accounts", "T2011", "The sync of %1 was stopped."), name));
    } else {
        ++info.ErrorCount;
        info.LastError = report.error;
        info.LastErrorTime = Now();
        parts_.status.SetStatusText(Q(report.error));
    }
    // The caption stays; the image and colour of a failing node follow ErrorCount.
    parts_.tree.RefreshCaption(node);
    emit syncEnded(id, report.ok);
}

void TAccountCommands::ReloadAccountBranch(std::int64_t id, bool structure) {
    TTreeNode* node = FindAccountNode(id);
    if (!node)
        return;
    TNewsList& news = parts_.news;
    // Tells whether the news list shows a node inside this account's branch, by walking up from
    // the list's node to the top.
    const bool listInBranch = [&] {
        for (TTreeNode* up = news.ListNode(); up; up = up->Parent())
            if (up == node)
                return true;
        return false;
    }();
    if (!structure) {
        // A recount keeps the node objects, so selection and expansion need no restoring here.
        RecountBranch(parts_.tree, parts_.dm, node);
        // Read marks of shown items may have changed.
        if (listInBranch && news.ShowsListNode())
            news.ShowNodeNews(news.ListNode(), true, false);
        return;
    }
    // The selection inside the branch comes back by its row when the row is still there.
    TTreeNode* selected = parts_.tree.Selected();
    // The selection is kept as an id plus its channel flag, the pair FindNodeByID looks up by,
    // because the branch is built again.
    std::optional<std::pair<std::int64_t, bool>> selectedRow;
    // The selection is remembered only when it lies strictly inside the branch; the account node
    // itself does not count.
    for (TTreeNode* up = selected; up; up = up->Parent())
        if (up == node && selected && selected->Data() && selected != node)
            selectedRow = {selected->Data()->ID, selected->Data()->IsChannel};
    // The expansion is read before the reload and set again afterwards.
    const bool expanded = node->Expanded();
    if (beforeBranchReload)
        beforeBranchReload();
    try {
        ReloadBranch(parts_.tree, parts_.dm, node);
    } catch (const std::exception& error) {
        // On failure the error is only logged, and neither expansion nor selection is restored.
        LogDroppedError("accounts",
                        std::string("the account's branch was not loaded again: ") + error.what());
        return;
    }
    node->SetExpanded(expanded);
    if (selectedRow) {
        TTreeNode* again = FindNodeByID(parts_.tree, selectedRow->first, selectedRow->second);
        // If the row is gone, or is now found under another account, the account's node is
        // selected instead.
        parts_.tree.Select(again && AccountNode(again) == node ? again : node);
    }
    // The news is reloaded for whatever is selected now, whenever the list or the selection was
    // inside the branch.
    if (listInBranch || selectedRow) {
        TTreeNode* shown = parts_.tree.Selected();
        if (shown)
            news.ShowNodeNews(shown, true, false);
    }
}

// ---------------------------------------------------------------------------------------
// Edits on the service

bool TAccountCommands::RefuseWhenBusy(std::int64_t id) {
    // A running sync or edit both refuse. The message names the account, or gives its number when
    // the row is gone.
    if (!running_.count(id))
        return false;
    const std::optional<TAccount> account = FindAccount(parts_.dm.DB(), id);
    ShowInfo(S(WithAccount(Lang("Accounts", "T1021",
                                "%1 is busy with its service; stop it or "
                                "wait until it has finished."),
                           account ? AccountName(*account) : QString::number(id))));
    return true;
}

// The edit runs on a worker thread with its own database clone and a service built from the kept
// password. after runs only on success, on the window's thread.
void TAccountCommands::RunEdit(std::int64_t id, const QString& doing, TEdit edit,
                               std::function<void()> after) {
    if (RefuseWhenBusy(id))
        return;
    const std::optional<TAccount> account = FindAccount(parts_.dm.DB(), id);
    if (!account)
        return;
    const QString name = AccountName(*account);
    parts_.status.SetStatusText(doing);
    auto failure = std::make_shared<std::string>();
    TDataModule& dm = parts_.dm;
    const TStopFlag stop = parts_.jobs.Start(
        [this, &dm, account = *account, edit, failure](const TStopFlag& stop) {
            try {
                const std::optional<std::string> password =
                    AccountPassword(dm.HomeFolder(), account.ID);
                // Edits need a kept password, since no form is open to ask for one.
                if (!password)
                    throw Error("no password is kept for this account; give it again in the "
                                "account's properties");
                const std::unique_ptr<ISyncService> service =
                    MakeService(account, *password, [stop] { return stop->load(); });
                const std::unique_ptr<TliteDB> db = dm.DB().Clone();
                edit(dm, *db, *service, account);
            } catch (const std::exception& error) {
                *failure = error.what();
            }
        },
        [this, id, name, failure, after](bool) {
            // The job entry is erased and the branch rebuilt whether the edit succeeded or failed.
            running_.erase(id);
            RunningChanged();
            ReloadAccountBranch(id, true);
            if (failure->empty()) {
                parts_.status.SetStatusText({});
                if (after)
                    after();
            } else {
                // A failure goes both to the status line and to a message box.
                const QString text =
                    WithAccount(Lang("Accounts", "T1030", "%1:"), name) + " " + Q(*failure);
                parts_.status.SetStatusText(text);
                ShowInfo(S(text));
            }
            emit editEnded(id, failure->empty());
        });
    // Recorded as an Edit, so StopSync and StopAll leave it alone, while Remove and other edits
    // refuse to start during it.
    running_[id] = {TJobKind::Edit, stop};
    RunningChanged();
}

bool TAccountCommands::Subscribe(const std::string& url, const std::string& title,
                                 std::int64_t folderId) {
    // An id of 0 means no account owns the folder. false then tells the caller this command did
    // not take the request.
    const std::int64_t accountId = AccountOfNode(parts_.dm.DB(), folderId, false);
    if (accountId == 0)
        return false;
    TAccountSubscribeRequest request{.url = url, .title = title, .folder = folderId};
    // The request is captured by value, so the edit still has it after this method has returned.
    RunEdit(
        accountId, Lang("Accounts", "T1031", "Subscribing to %1…").replace("%1", Q(url)),
        [request](TDataModule& dm, TliteDB& db, ISyncService& service, const TAccount& account) {
            SubscribeInAccount(dm, db, service, account, request);
        },
        // The new subscription's items come with the account's sync.
        [this, accountId] { SyncNow(accountId); });
    return true;
}

bool TAccountCommands::NewFolderIn(TTreeNode* context) {
    // false means the context is outside any account, so the caller handles it.
    TTreeNode* account = AccountNode(context);
    if (!account)
        return false;
    // A service keeps a folder only while a subscription is in it: the new folder comes with
    // its first feed.
    TInputBoxForm nameBox(&parts_.window, {},
                          Lang("Message", "T2041", "Please enter the group name:"),
                          Lang("Message", "T2040", "Add Channel Group..."));
    // Cancelling or leaving the name empty ends quietly. true still tells the caller the account
    // handled the command.
    if (!AskName(nameBox) || nameBox.InputBoxText().isEmpty())
        return true;
    TInputBoxForm feedBox(
        &parts_.window, {},
        Lang("Accounts", "T1032",
             "A folder of an account lives on its service only with a feed in it. Address of the "
             "first feed of the folder:"),
        Lang("Message", "T2040", "Add Channel Group..."));
    if (!AskName(feedBox) || feedBox.InputBoxText().isEmpty())
        return true;
    const std::int64_t id = account->Data()->ID;
    // Only a folder name is given and no folder id: the folder is created on the service together
    // with the first feed.
    TAccountSubscribeRequest request{.url = S(feedBox.InputBoxText()),
                                     .newFolder = S(nameBox.InputBoxText())};
    RunEdit(
        id, Lang("Accounts", "T1031", "Subscribing to %1…").replace("%1", Q(request.url)),
        [request](TDataModule& dm, TliteDB& db, ISyncService& service, const TAccount& account) {
            SubscribeInAccount(dm, db, service, account, request);
        },
        [this, id] { SyncNow(id); });
    return true;
}

bool TAccountCommands::Rename(TTreeNode* node, const std::string& title) {
    TTreeNode* account = AccountNode(node);
    // false for nodes outside an account, for the account node itself, and for an empty title.
    if (!account || node == account || title.empty())
        return false; // the account's own title is kept here only
    // The node's info is copied now, because the edit runs later, after the tree may have changed.
    const TNodeInfo info = *node->Data();
    RunEdit(account->Data()->ID,
            Lang("Accounts", "T1033", "Renaming %1…").replace("%1", Q(info.Title)),
            [info, title](TDataModule&, TliteDB& db, ISyncService& service, const TAccount&) {
                if (info.IsChannel)
                    RenameAccountChannel(db, service, info.ID, title);
                else
                    RenameAccountFolder(db, service, info.ID, title);
            });
    return true;
}

bool TAccountCommands::Delete(TTreeNode* node) {
    TTreeNode* account = AccountNode(node);
    if (!account)
        return false;
    // Deleting the account's own node removes the whole account from this computer, through Remove
    // and its question.
    if (node == account) {
        Remove(account->Data()->ID);
        return true;
    }
    const TNodeInfo info = *node->Data();
    if (!info.IsChannel && info.NodeKind != TNodeKind::Group)
        return true; // the account's Starred list is not deleted on its own
    const std::optional<TAccount> owner = FindAccount(parts_.dm.DB(), account->Data()->ID);
    // Without a row for the account, the node's caption serves as its name.
    const QString name = owner ? AccountName(*owner) : Q(account->Data()->Title);
    const QString question =
        (info.IsChannel
             ? Lang("Accounts", "T1034", "On the service of %1, unsubscribe from [%2]?")
             : Lang("Accounts", "T1035",
                    "On the service of %1, delete the folder [%2] and unsubscribe from its "
                    "feeds?"))
            .replace("%1", name)
            .replace("%2", Q(info.Title));
    if (!AskYesNo(S(question)))
        return true;
    // The edit unsubscribes from one channel or deletes a whole folder, according to the copied
    // IsChannel flag.
    RunEdit(account->Data()->ID, Lang("Message", "T2062", "Deleting..."),
            [info](TDataModule&, TliteDB& db, ISyncService& service, const TAccount&) {
                if (info.IsChannel)
                    DeleteAccountChannel(db, service, info.ID);
                else
                    DeleteAccountFolder(db, service, info.ID);
            });
    return true;
}

bool TAccountCommands::Move(TTreeNode* node, TTreeNode* target) {
    TTreeNode* from = AccountNode(node);
    // A drop on a channel puts the node beside it.
    TTreeNode* into = target && target->Data() && target->Data()->NodeKind == TNodeKind::Channel
                          ? target->Parent()
                          : target;
    // A drop on nothing, or outside every account, gives a null to.
    TTreeNode* to = AccountNode(into);
    // When neither side is in an account, false leaves the move to the local tree.
    if (!from && !to)
        return false;
    if (from == node) {
        // The account's node itself moves among the top nodes only.
        if (into) {
            ShowInfo(S(Lang("Accounts", "T1036", "An account stays at the top of the tree.")));
            return true;
        }
        return false;
    }
    // Moving from the local tree into an account, out of one, or between two accounts is refused
    // with a message. The return of true means no local move follows.
    if (from != to) {
        ShowInfo(S(Lang("Accounts", "T1037",
                        "Channels cannot move between an account and the local channels or "
                        "another account: subscribe to the feed there instead.")));
        return true;
    }
    if (!node->Data()->IsChannel) {
        ShowInfo(S(Lang("Accounts", "T1038",
                        "The folders of an account cannot be moved; move its channels instead.")));
        return true;
    }
    // A target inside the account that is neither the account node nor a folder (such as the
    // Starred list) is ignored.
    if (into && into->Data() && into != to && into->Data()->NodeKind != TNodeKind::Group)
        return true; // not a folder of the account (its Starred list)
    if (node->Parent() == into)
        return true; // already there; the order inside an account is the service's
    const std::int64_t channel = node->Data()->ID;
    // Dropping on the account node moves the channel to the account's top, with the account's id
    // as the group.
    const std::int64_t group = into->Data()->ID;
    RunEdit(to->Data()->ID,
            Lang("Accounts", "T1039", "Moving %1…").replace("%1", Q(node->Data()->Title)),
            [channel, group](TDataModule&, TliteDB& db, ISyncService& service, const TAccount&) {
                MoveAccountChannel(db, service, channel, group);
            });
    return true;
}

} // namespace tw
