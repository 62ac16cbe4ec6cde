// Sync accounts in the reader window, offscreen, against a service kept in memory: New
// Account (Test, a refused password, OK) puts the account's node with its folders and
// channels into the tree after its first sync; Sync Now shows its progress, holds a second
// sync of the account and stops with Stop All; Update All syncs the accounts; a failing sync
// marks the account's node and names it; Remove asks first; edits inside an account go to
// the service, and a channel does not move between an account and the local channels.
#include "../core/sync/memory_sync_service.h"
#include "account_commands.h"
#include "account_form.h"
#include "accounts_page.h"
#include "app/global.h"
#include "browse/channel_tree_store.h"
#include "browse/news_list.h"
#include "browse/node_info.h"
#include "channel_tree_commands.h"
#include "input_box.h"
#include "main_actions.h"
#include "main_form.h"
#include "main_status_bar.h"
#include "news_list_pane.h"
#include "selection_controller.h"
#include "store/data_module.h"
#include "sync/accounts.h"
#include "ui_test_support.h"
#include "update_commands.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

using namespace tw;
using test::TMemorySyncService;

namespace {

// Every service object made for the account speaks to one service state, as every
// connection to a real server does; the password is the one the account gave.
class TSharedService : public ISyncService {
    template <typename F> auto Call(F&& call) {
        ++requests_;
        std::lock_guard guard(lock_);
        state_.givenPassword = password_;
        if (state_.password != password_)
            throw TSyncError(TSyncError::Kind::Auth, "wrong user name or password");
        return call();
    }

public:
    TSharedService(TMemorySyncService& state, std::mutex& lock, std::string password)
        : state_(state), lock_(lock), password_(std::move(password)) {}
    void Login() override {
        std::lock_guard guard(lock_);
        state_.givenPassword = password_;
        state_.Login();
    }
    std::vector<TRemoteFolder> Folders() override {
        return Call([&] { return state_.Folders(); });
    }
    std::vector<TRemoteSubscription> Subscriptions() override {
        return Call([&] { return state_.Subscriptions(); });
    }
    TItemIdPage ItemIds(TItemStream stream, std::int64_t newerThan, int count,
                        const std::string& continuation) override {
        // Named before the lock, so a test can hold the sync here without holding the state.
        if (state_.during)
            state_.during(stream == TItemStream::All ? "ItemIds:All" : "ItemIds");
        return Call([&] { return state_.ItemIds(stream, newerThan, count, continuation); });
    }
    std::vector<TRemoteItem> Items(std::span<const std::int64_t> ids) override {
        return Call([&] { return state_.Items(ids); });
    }
    int MaxItemsPerRequest() const override { return state_.maxItems; }
    void SetFlag(std::span<const std::int64_t> ids, TItemFlag flag, bool on) override {
        Call([&] { state_.SetFlag(ids, flag, on); });
    }
    std::string Subscribe(const std::string& url, const std::string& title,
                          const std::string& folderId) override {
        return Call([&] { return state_.Subscribe(url, title, folderId); });
    }
    void RenameSubscription(const std::string& id, const std::string& title) override {
        Call([&] { state_.RenameSubscription(id, title); });
    }
    void MoveSubscription(const std::string& id, const std::string& from,
                          const std::string& to) override {
        Call([&] { state_.MoveSubscription(id, from, to); });
    }
    void Unsubscribe(const std::string& id) override {
        Call([&] { state_.Unsubscribe(id); });
    }
    std::string FolderIdFor(const std::string& title) override {
        return state_.FolderIdFor(title);
    }
    void RenameFolder(const std::string& id, const std::string& title) override {
        Call([&] { state_.RenameFolder(id, title); });
    }
    void DeleteFolder(const std::string& id) override {
        Call([&] { state_.DeleteFolder(id); });
    }
    int RequestCount() const override { return requests_; }

private:
    TMemorySyncService& state_;
    std::mutex& lock_;
    std::string password_;
    int requests_ = 0;
};

} // namespace

class AccountsTest : public QObject {
    Q_OBJECT

private:
    std::string home_;
    std::unique_ptr<TDataModule> dm_;
    std::unique_ptr<TMainForm> form_;
    TMemorySyncService service_;
    std::mutex serviceLock_;
    test::ScriptedMessageBoxes boxes_;

    // A local folder "News" with channel "Local"; the service has folder Tech with Alpha,
    // and Beta at its top, with four items (one read).
    TMainForm& OpenForm() {
        home_ = test::NewHomeFolder();
        TGlobal& global = CreateGlobal(home_);
        dm_ = std::make_unique<TDataModule>(global.HomeFolder);
        dm_->DB().SQLExec("insert into ChannelGroup(Group_ID,Parent_id,title,link,kind,line_No) "
                          "values(101,0,'News','',0,0)");
        dm_->DB().SQLExec(
            "insert into Channel(Channel_id,Group_ID,title,link,kind,line_No,autoupdate,"
            "interval,maxnews) values(1,101,'Local','http://127.0.0.1:9/a',14,0,1,60,200)");
        service_ = TMemorySyncService();
        service_.folders = {{"user/-/label/Tech", "Tech"}};
        service_.subscriptions = {
            {"feed/https://a.example/feed",
             "Alpha",
             "https://a.example/feed",
             "",
             {"user/-/label/Tech"}},
            {"feed/https://b.example/feed", "Beta", "https://b.example/feed", "", {}}};
        service_.AddItem(1, "feed/https://a.example/feed", "One");
        service_.AddItem(2, "feed/https://a.example/feed", "Two", /*read=*/true);
        service_.AddItem(3, "feed/https://b.example/feed", "Three");
        service_.AddItem(4, "feed/https://b.example/feed", "Four");
        form_ = std::make_unique<TMainForm>(*dm_, global, false);
        form_->Accounts().serviceMaker = [this](const TAccount&, const std::string& password) {
            return std::make_unique<TSharedService>(service_, serviceLock_, password);
        };
        boxes_ = test::ScriptedMessageBoxes();
        SetMessageBoxHandler(&boxes_);
        return *form_;
    }

    // Adds the account through the core (as the dialog's OK does) and waits for its first sync.
    std::int64_t AddSyncedAccount() {
        auto db = dm_->DB().Clone();
        const TAccount account = AddAccount(*dm_, *db,
                                            {.url = "https://rss.example/api/greader.php",
                                             .user = "alice",
                                             .password = "secret",
                                             .title = "Example — alice"},
                                            form_->Accounts().serviceMaker)
                                     .account;
        AddStoredTopNode(form_->Tree(), *dm_, account.ID);
        QSignalSpy ended(&form_->Accounts(), &TAccountCommands::syncEnded);
        form_->Accounts().SyncNow(account.ID);
        [&] { QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 10000); }();
        return account.ID;
    }

    TTreeNode* Node(const std::string& title) {
        TTreeNode* found = nullptr;
        form_->Tree().ForEach([&](TTreeNode& node) {
            if (!found && node.Data() && node.Data()->Title == title)
                found = &node;
        });
        return found;
    }

    bool WaitForEnd(QSignalSpy& spy, int count = 1) {
        return QTest::qWaitFor([&] { return spy.count() >= count; }, 10000);
    }

private slots:
    void cleanup() {
        SetMessageBoxHandler(nullptr);
        form_.reset();
        dm_.reset();
        DestroyGlobal();
        test::RemoveFolder(home_);
    }

    void newAccountTestsTheLoginAndAddsTheSyncedAccount() {
        TMainForm& form = OpenForm();
        QAction* newAccount = form.Actions().Get(TAct::NewAccount);
        QVERIFY(newAccount->isEnabled());
        QVERIFY(form.Actions().Menu(TMenuId::File)->actions().contains(newAccount));
        QSignalSpy synced(&form.Accounts(), &TAccountCommands::syncEnded);
        bool accepted = false;
        form.Accounts().formHook = [&](TAccountForm& dialog) {
            // Every kind, each with its own example address and hint.
            QCOMPARE(dialog.KindCombo()->count(), 3);
            QStringList hints;
            for (int i = 0; i < dialog.KindCombo()->count(); ++i) {
                dialog.KindCombo()->setCurrentIndex(i);
                hints << dialog.UrlEdit()->placeholderText() + dialog.AddressHint()->text();
            }
            QVERIFY(hints[1].contains("tt-rss/") && hints[2].contains("Nextcloud"));
            QCOMPARE(hints.removeDuplicates(), 0);
            dialog.KindCombo()->setCurrentIndex(0);
            QCOMPARE(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);
            // Test with a field missing says so, without asking the service.
            dialog.TestButton()->click();
            QVERIFY(dialog.ResultText().contains("address"));
            dialog.UrlEdit()->setText("https://rss.example/api/greader.php");
            dialog.UserEdit()->setText("alice");
            dialog.PasswordEdit()->setText("wrong");
            dialog.TestButton()->click();
            QVERIFY(!dialog.TestButton()->isEnabled()); // the check runs in the background
            QTRY_VERIFY_WITH_TIMEOUT(dialog.TestButton()->isEnabled(), 10000);
            QVERIFY2(dialog.ResultText().contains("rss.example") &&
                         dialog.ResultText().contains("wrong user name or password"),
                     qPrintable(dialog.ResultText()));
            // OK with the wrong password adds nothing; the dialog stays with the reason.
            dialog.OkButton()->click();
            QTRY_VERIFY_WITH_TIMEOUT(dialog.OkButton()->isEnabled(), 10000);
            QVERIFY(dialog.ResultText().contains("was not added"));
            QVERIFY(ListAccounts(dm_->DB()).empty());
            dialog.PasswordEdit()->setText("secret");
            dialog.TestButton()->click();
            QTRY_VERIFY_WITH_TIMEOUT(dialog.ResultText().contains("accepted"), 10000);
            dialog.OkButton()->click();
            QTRY_VERIFY_WITH_TIMEOUT(dialog.result() == QDialog::Accepted, 10000);
            accepted = true;
        };
        newAccount->trigger();
        QVERIFY(accepted);
        const std::vector<TAccount> accounts = ListAccounts(dm_->DB());
        QCOMPARE(accounts.size(), std::size_t(1));
        QTRY_COMPARE_WITH_TIMEOUT(synced.count(), 1, 10000);
        QCOMPARE(synced.at(0).at(1).toBool(), true);

        // The account is a top node after the local ones, with the service's tree and counts.
        TTreeNode* account = form.Accounts().FindAccountNode(accounts[0].ID);
        QVERIFY(account && !account->Parent());
        QVERIFY(account->Index() > Node("News")->Index());
        QCOMPARE(account->ImageIndex(), kAccountImage);
        QCOMPARE(account->Text(), accounts[0].Title + "(3)");
        TTreeNode* tech = Node("Tech");
        QVERIFY(tech && tech->Parent() == account);
        QCOMPARE(Node("Alpha")->Parent(), tech);
        QCOMPARE(Node("Alpha")->Text(), std::string("Alpha(1/2)"));
        QCOMPARE(Node("Beta")->Parent(), account);
        QCOMPARE(Node("Beta")->Text(), std::string("Beta(2/2)"));
        // Selecting the account lists the items of all its channels.
        form.SelectAndShowNode(account);
        QTRY_COMPARE(form.NewsPane().Model().Count(), 4);
        // The right button opens the account's own menu.
        form.Selection().Pressed(account, Qt::RightButton, QPoint(20, 20));
        QTRY_VERIFY(QApplication::activePopupWidget());
        QCOMPARE(QApplication::activePopupWidget()->objectName(), QString("ppAccount"));
        QVERIFY(form.Actions().Get(TAct::AccountSyncNow)->isEnabled());
        QApplication::activePopupWidget()->close();
    }

    void syncNowShowsProgressHoldsASecondSyncAndStops() {
        TMainForm& form = OpenForm();
        const std::int64_t id = AddSyncedAccount();
        std::atomic<bool> release{false};
        std::atomic<bool> held{false};
        service_.during = [&](const std::string& call) {
            if (call != "ItemIds:All")
                return;
            held = true;
            for (int i = 0; i < 1000 && !release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        };
        QSignalSpy ended(&form.Accounts(), &TAccountCommands::syncEnded);
        QMenu* menu = form.Actions().Menu(TMenuId::AccountPopup);
        form.Accounts().PopupMenu(form.Accounts().FindAccountNode(id), QPoint(10, 10));
        QTRY_VERIFY(menu->isVisible());
        form.Actions().Get(TAct::AccountSyncNow)->trigger();
        menu->close();
        QTRY_VERIFY_WITH_TIMEOUT(held.load(), 10000);
        QVERIFY(form.Accounts().Syncing(id));
        QTRY_VERIFY(form.Status().StatusText().startsWith("Syncing Example — alice"));
        // A second Sync Now of the account is disabled and does not start a second run.
        form.Accounts().RefreshCommandState(form.Accounts().FindAccountNode(id));
        QVERIFY(!form.Actions().Get(TAct::AccountSyncNow)->isEnabled());
        form.Accounts().SyncNow(id);
        QVERIFY(form.Actions().Get(TAct::StopAll)->isEnabled());
        form.Actions().Get(TAct::StopAll)->trigger();
        release = true;
        QVERIFY(WaitForEnd(ended));
        QCOMPARE(ended.count(), 1);
        QCOMPARE(ended.at(0).at(1).toBool(), false);
        QVERIFY2(form.Status().StatusText().contains("stopped"),
                 qPrintable(form.Status().StatusText()));
        QVERIFY(!form.Accounts().Syncing(id));
        // A stop is not a failure: the node is not marked.
        QCOMPARE(form.Accounts().FindAccountNode(id)->Data()->ErrorCount, 0);
    }

    void updateAllSyncsAccountsAndAFailureMarksTheAccount() {
        TMainForm& form = OpenForm();
        const std::int64_t id = AddSyncedAccount();
        QSignalSpy ended(&form.Accounts(), &TAccountCommands::syncEnded);
        {
            std::lock_guard guard(serviceLock_);
            service_.AddItem(5, "feed/https://b.example/feed", "Five", false, false, 2100000000);
            service_.items[1].read = true; // read on another device
        }
        form.Actions().Get(TAct::UpdateAll)->trigger();
        QVERIFY(WaitForEnd(ended));
        QCOMPARE(ended.at(0).at(1).toBool(), true);
        QCOMPARE(Node("Beta")->Text(), std::string("Beta(3/3)"));
        QCOMPARE(Node("Alpha")->Text(), std::string("Alpha(0/2)"));
        QCOMPARE(form.Accounts().FindAccountNode(id)->Text(), std::string("Example — alice(3)"));

        // Update Channel on a channel of the account syncs the account; a refused password
        // fails the sync, names the account and marks its node.
        {
            std::lock_guard guard(serviceLock_);
            service_.password = "changed";
        }
        form.Updates().UpdateNode(Node("Alpha"));
        QVERIFY(WaitForEnd(ended, 2));
        QCOMPARE(ended.at(1).at(1).toBool(), false);
        TTreeNode* account = form.Accounts().FindAccountNode(id);
        QVERIFY(account->Data()->ErrorCount > 0);
        QVERIFY2(form.Status().StatusText().contains("alice") &&
                     form.Status().StatusText().contains("wrong user name or password"),
                 qPrintable(form.Status().StatusText()));
        QCOMPARE(
            form.TreeModel()->data(form.TreeModel()->IndexOf(account), Qt::ToolTipRole).toString(),
            QString::fromStdString(account->Data()->LastError));
    }

    void removeAsksAndLeavesTheServiceAlone() {
        TMainForm& form = OpenForm();
        const std::int64_t id = AddSyncedAccount();
        const int requests = service_.requests;
        boxes_.answers = {mbNo};
        form.Accounts().Remove(id);
        QVERIFY(form.Accounts().FindAccountNode(id));
        QVERIFY(boxes_.shown.back().find("not touched") != std::string::npos);
        boxes_.answers = {mbYes};
        form.Accounts().Remove(id);
        QVERIFY(!form.Accounts().FindAccountNode(id));
        QVERIFY(!Node("Alpha"));
        QVERIFY(ListAccounts(dm_->DB()).empty());
        QCOMPARE(service_.requests, requests);
        QCOMPARE(service_.subscriptions.size(), std::size_t(2));
    }

    void editsInsideAnAccountGoToItsService() {
        TMainForm& form = OpenForm();
        const std::int64_t id = AddSyncedAccount();
        QSignalSpy edited(&form.Accounts(), &TAccountCommands::editEnded);
        // Rename asks the name, then renames the subscription on the service.
        form.TreeCommands().SetInputBoxHook([](TInputBoxForm& box) {
            box.edit()->setText("Alpha News");
            box.accept();
        });
        form.TreeCommands().SetContextNode(Node("Alpha"));
        form.TreeCommands().Rename();
        QVERIFY(WaitForEnd(edited));
        QCOMPARE(edited.at(0).at(1).toBool(), true);
        QCOMPARE(service_.Subscription("feed/https://a.example/feed").title,
                 std::string("Alpha News"));
        QVERIFY(Node("Alpha News"));

        // A drop from the account to the local folder is refused and changes nothing.
        form.Tree().Select(Node("Beta"));
        form.TreeCommands().DropSelectedOn(Node("News"));
        QVERIFY(boxes_.shown.back().find("cannot move") != std::string::npos);
        QCOMPARE(AccountNodeOf(Node("Beta")), form.Accounts().FindAccountNode(id));
        // A drop on the account's folder moves the subscription there on the service.
        form.Tree().Select(Node("Beta"));
        form.TreeCommands().DropSelectedOn(Node("Tech"));
        QVERIFY(WaitForEnd(edited, 2));
        QCOMPARE(service_.Subscription("feed/https://b.example/feed").folderIds,
                 std::vector<std::string>{"user/-/label/Tech"});
        QCOMPARE(Node("Beta")->Parent(), Node("Tech"));

        // Delete asks, then unsubscribes on the service.
        boxes_.answers = {mbYes};
        form.TreeCommands().SetContextNode(Node("Beta"));
        form.TreeCommands().Delete();
        QVERIFY(WaitForEnd(edited, 3));
        QCOMPARE(service_.subscriptions.size(), std::size_t(1));
        QVERIFY(!Node("Beta"));

        // The subscribe wizard's hand-over into the account's node subscribes on the service
        // and syncs the account.
        QSignalSpy synced(&form.Accounts(), &TAccountCommands::syncEnded);
        QVERIFY(form.SubscribeIntoAccount("https://c.example/feed", "Gamma", id));
        QVERIFY(WaitForEnd(edited, 4));
        QCOMPARE(edited.at(3).at(1).toBool(), true);
        QCOMPARE(service_.subscriptions.back().url, std::string("https://c.example/feed"));
        QVERIFY(Node("Gamma") && AccountNodeOf(Node("Gamma")));
        QVERIFY(WaitForEnd(synced));
        // A local folder is not an account's.
        QVERIFY(!form.SubscribeIntoAccount("https://d.example/feed", "Delta", 101));
    }

    void optionsPageListsAccounts() {
        TMainForm& form = OpenForm();
        const std::int64_t id = AddSyncedAccount();
        TAccountsPage page(&form, *dm_, form.Accounts());
        QCOMPARE(page.List()->topLevelItemCount(), 1);
        const QTreeWidgetItem* row = page.List()->topLevelItem(0);
        QCOMPARE(row->text(1), QString("Example — alice"));
        QCOMPARE(row->text(2), QString("https://rss.example/api/greader.php"));
        QCOMPARE(row->text(3), QString("alice"));
        QVERIFY(row->text(4) != "never");
        boxes_.answers = {mbYes};
        page.findChild<QPushButton*>("accountRemoveButton")->click();
        QCOMPARE(page.List()->topLevelItemCount(), 0);
        QVERIFY(!form.Accounts().FindAccountNode(id));
        QVERIFY(!page.findChild<QPushButton*>("accountPropertiesButton")->isEnabled());
    }
};

int main(int argc, char** argv) {
    test::PrepareTestEnvironment();
    QApplication app(argc, argv);
    AccountsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "accounts_test.moc"
