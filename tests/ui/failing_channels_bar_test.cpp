// The failing channels bar of the window against a local feed server: it appears when an
// update fails, counts the failing channels, shows only them in the tree with their reasons,
// retries only them, and goes away with the filter once they recover; a channel behind a login
// gets "Password needed", whose properties take the login, and a gone feed is resumed there.
// With TW_SHOT_DIR set, it saves a picture of the filtered tree.
#include "app/global.h"
#include "browse/node_info.h"
#include "channel_tree_view.h"
#include "failing_channels_bar.h"
#include "feeds/update_engine.h"
#include "main_actions.h"
#include "main_form.h"
#include "property_dialogs.h"
#include "update_commands.h"
#include "reader_application.h"
#include "store/channel_net.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "test_http_server.h"
#include "ui_test_support.h"
#include "wizard_commands.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <atomic>
#include <memory>

using namespace tw;

namespace {

std::string FeedText(const std::string& title) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss version=\"2.0\"><channel><title>" +
           title +
           "</title><link>http://127.0.0.1/</link><description>d</description><item>"
           "<title>" +
           title + " 1</title><link>http://127.0.0.1/" + title + "/1</link></item></channel></rss>";
}

} // namespace

class FailingChannelsBarTest : public QObject {
    Q_OBJECT

private:
    // Holds the folder made by NewHomeFolder so that cleanup can remove it after each test.
    std::string home_;
    // Recreated inside each test after the rows are inserted, so the module that the form uses
    // opens with those rows already present.
    std::unique_ptr<TDataModule> dm_;
    // Holds a reference to *dm_, so it must be destroyed before dm_; cleanup resets it first for
    // that reason.
    std::unique_ptr<TMainForm> form_;
    // Installed as the message box handler for the whole run in initTestCase, so it must outlive
    // every test; cleanupTestCase uninstalls it.
    test::ScriptedMessageBoxes boxes_;

    TliteDB& DB() { return dm_->DB(); }
    // Inserts a group with Parent_id 0, which puts it at the top level, and uses the id as its
    // line_No.
    void Group(int id, const char* title) {
        DB().SQLExec("insert into ChannelGroup(Group_ID,Parent_id,title,link,kind,line_No) "
                     "values(?,0,?,'',0,?)",
                     {id, title, id});
    }
    // Inserts a channel with autoupdate 1, interval 60 and maxnews 200, and uses the id as its
    // line_No. UpdateAll then fetches the link from the local server.
    void Channel(int id, int group, const std::string& title, const std::string& link) {
        DB().SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No,"
                     "autoupdate,interval,maxnews,content,downtime) "
                     "values(?,?,?,?,14,?,1,60,200,0,0)",
                     {id, group, title, link, id});
    }
    // Walks the whole tree and skips nodes without data. It returns the last node whose title
    // matches, or nullptr when none does; titles are unique within each test.
    TTreeNode* NodeTitled(const std::string& title) {
        TTreeNode* found = nullptr;
        form_->Tree().ForEach([&](TTreeNode& node) {
            if (node.Data() && node.Data()->Title == title)
                found = &node;
        });
        return found;
    }
    // A hidden flag in the view belongs to a row under a given parent, so the node is mapped to
    // its model index and both the row and the parent are passed on.
    bool RowHidden(const std::string& title) {
        const QModelIndex index = form_->TreeModel()->IndexOf(NodeTitled(title));
        return form_->TreeView()->isRowHidden(index.row(), index.parent());
    }
    // Reads the display text from the model rather than the node, because this is where the filter
    // appends the failure reason.
    QString Caption(const std::string& title) {
        return form_->TreeModel()
            ->data(form_->TreeModel()->IndexOf(NodeTitled(title)), Qt::DisplayRole)
            .toString();
    }

private slots:
    // The wizard runner returns 0 at once, so a subscribe wizard never blocks the offscreen run.
    void initTestCase() {
        SetMessageBoxHandler(&boxes_);
        SetWizardRunner([](TSubscribeWizard&) { return 0; });
    }
    void cleanupTestCase() {
        SetWizardRunner({});
        SetMessageBoxHandler(nullptr);
    }
    // Runs after each test. The form goes before the data module it references, then the global
    // state, and only then the home folder on disk.
    void cleanup() {
        form_.reset();
        dm_.reset();
        DestroyGlobal();
        test::RemoveFolder(home_);
    }

    void showsRetriesAndFollowsFailingChannels() {
        test::TestHttpServer server;
        // Read by the server handler and written by the test. It switches both failing paths from
        // errors to valid feeds before the retry.
        std::atomic<bool> repaired{false};
        server.SetHandler([&repaired](const test::TestHttpRequest& request)
                              -> std::optional<test::TestHttpResource> {
            test::TestHttpResource answer;
            if (request.path == "/good.xml") {
                answer.body = FeedText("Good");
            } else if (request.path == "/gone.xml" || request.path == "/down.xml") {
                // Before the repair, gone.xml answers 404 and down.xml answers 500, both with an
                // HTML body. Afterwards the status is left at its default and the body is a feed
                // titled from the path: "/gone.xml".substr(1, 4) is "gone".
                if (!repaired)
                    answer.status = request.path == "/gone.xml" ? 404 : 500;
                answer.body = repaired ? FeedText(request.path.substr(1, 4)) : "<html>no</html>";
            } else {
                // Any other path gets no answer from this handler.
                return std::nullopt;
            }
            return answer;
        });
        home_ = test::NewHomeFolder();
        TGlobal& global = CreateGlobal(home_);
        // This first module only gives the inserts below a database to write into.
        dm_ = std::make_unique<TDataModule>(global.HomeFolder);
        Group(101, "News");
        Group(102, "Quiet");
        Channel(1, 101, "Gone", server.Url("/gone.xml"));
        Channel(2, 101, "Good", server.Url("/good.xml"));
        // Group_ID 0 keeps Down outside both groups, so the filter has to show a failing channel
        // that has no folder above it.
        Channel(3, 0, "Down", server.Url("/down.xml"));
        // Shares the good URL, so Quiet holds no failing channel and must be hidden under the
        // filter.
        Channel(4, 102, "Also good", server.Url("/good.xml"));
        dm_ = std::make_unique<TDataModule>(global.HomeFolder);
        form_ = std::make_unique<TMainForm>(*dm_, global, false);
        TMainForm& form = *form_;
        form.resize(900, 600);
        form.show();
        // Without an exposed window, isVisible on the bar would be false whatever its state.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TFailingChannelsBar& bar = *form.FailingBar();
        // Before any update there are no failures, so the bar stays hidden.
        bar.Refresh();
        QVERIFY(!bar.isVisible());

        form.Actions().Get(TAct::UpdateAll)->trigger();
        // First wait for the engine to finish, then retry the count, because the bar may update
        // only after the engine goes idle.
        QTRY_VERIFY_WITH_TIMEOUT(!form.Engine().Busy(), 20000);
        // Two failures: Gone with 404 and Down with 500. Both Good channels fetch good.xml
        // successfully.
        QTRY_COMPARE(bar.FailingCount(), 2);
        QVERIFY(bar.isVisible());
        QCOMPARE(bar.CountLabel()->text(), QString("Failing channels: 2"));

        // Only the failing channels and the folders above them, each row with its reason.
        bar.ShowButton()->click();
        // News stays visible because it holds Gone. Quiet holds only a good channel, so it is
        // hidden along with Good.
        QVERIFY(bar.Filtered());
        QVERIFY(!RowHidden("News"));
        QVERIFY(!RowHidden("Gone"));
        QVERIFY(!RowHidden("Down"));
        QVERIFY(RowHidden("Good"));
        QVERIFY(RowHidden("Quiet"));
        // The reason without the address the failure text starts with.
        for (const char* title : {"Gone", "Down"}) {
            // Expected form: the node's own text, two spaces, an em dash, then the reason. The
            // reason carries the status code but not the address that the failure text began with.
            const QString caption = Caption(title);
            QVERIFY2(caption.startsWith(QString::fromStdString(NodeTitled(title)->Text()) +
                                        QString::fromUtf8("  \u2014 ")),
                     qPrintable(caption));
            QVERIFY2(caption.contains(title == std::string("Gone") ? "404" : "500"),
                     qPrintable(caption));
            QVERIFY2(!caption.contains("http://"), qPrintable(caption));
        }
        // Rows that are not failing keep their plain text while the filter is on.
        QCOMPARE(Caption("Good").toStdString(), NodeTitled("Good")->Text());
        if (!qgetenv("TW_SHOT_DIR").isEmpty())
            form.grab().save(QString::fromUtf8(qgetenv("TW_SHOT_DIR")) + "/failing-filter.png");

        // Retry fetches just the failing two; once they answer, the bar and the filter go.
        const std::size_t goodFetches = server.RequestsFor("/good.xml").size();
        // Set before the click, so the retried fetches get valid feeds.
        repaired = true;
        bar.RetryButton()->click();
        // Two requests means one from UpdateAll and one from the retry. Waiting for this first
        // keeps the Busy check below from passing before the retry has started.
        QTRY_VERIFY_WITH_TIMEOUT(server.RequestsFor("/down.xml").size() == 2, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!form.Engine().Busy(), 20000);
        QTRY_COMPARE(bar.FailingCount(), 0);
        // gone.xml was also fetched exactly twice, so the retry covered both failing channels and
        // nothing else.
        QCOMPARE(server.RequestsFor("/gone.xml").size(), std::size_t{2});
        QCOMPARE(server.RequestsFor("/good.xml").size(), goodFetches);
        QVERIFY(!bar.isVisible());
        // When the count drops to 0, the bar turns the filter off by itself and the rows hidden
        // earlier come back.
        QVERIFY(!bar.Filtered());
        QVERIFY(!RowHidden("Good"));
        QVERIFY(!RowHidden("Quiet"));
        // With no failure left, the caption loses its reason.
        QCOMPARE(Caption("Gone").toStdString(), NodeTitled("Gone")->Text());
    }

    void aLoginInThePropertiesGetsPastPasswordNeededAndAGoneFeedResumes() {
        test::TestHttpServer server;
        // Switches gone.xml from 410 to 200. The body is a feed in both cases, so only the status
        // decides.
        std::atomic<bool> back{false};
        server.SetHandler([&back](const test::TestHttpRequest& request)
                              -> std::optional<test::TestHttpResource> {
            test::TestHttpResource answer;
            if (request.path == "/private.xml") {
                // ann:secret
                if (request.Header("Authorization") == "Basic YW5uOnNlY3JldA==") {
                    answer.body = FeedText("Private");
                } else {
                    // Without the matching header the server answers 401 with a Basic challenge,
                    // which the bar shows as "Password needed".
                    answer.status = 401;
                    answer.headers.push_back({"WWW-Authenticate", "Basic realm=\"staff\""});
                }
            } else if (request.path == "/gone.xml") {
                answer.status = back ? 200 : 410;
                answer.body = FeedText("Back");
            } else {
                return std::nullopt;
            }
            return answer;
        });
        home_ = test::NewHomeFolder();
        TGlobal& global = CreateGlobal(home_);
        dm_ = std::make_unique<TDataModule>(global.HomeFolder);
        // Two top-level channels and no groups.
        Channel(1, 0, "Private", server.Url("/private.xml"));
        Channel(2, 0, "Removed", server.Url("/gone.xml"));
        dm_ = std::make_unique<TDataModule>(global.HomeFolder);
        form_ = std::make_unique<TMainForm>(*dm_, global, false);
        TMainForm& form = *form_;
        form.resize(900, 600);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TFailingChannelsBar& bar = *form.FailingBar();
        TTreeNode* asked = nullptr;
        // Records the node instead of opening an editor, so the click can be checked and the test
        // opens the properties itself.
        bar.EditLogin = [&asked](TTreeNode* node) { asked = node; };

        form.Actions().Get(TAct::UpdateAll)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!form.Engine().Busy(), 20000);
        // Both channels fail: Private with 401 and Removed with 410.
        QTRY_COMPARE(bar.FailingCount(), 2);
        QVERIFY(bar.LoginButton()->isVisible());
        QCOMPARE(bar.LoginButton()->text(), QString("Password needed"));
        bar.LoginButton()->click();
        QCOMPARE(asked, NodeTitled("Private"));
        // A 410 shows as this text in LastError and is also stored as Gone410 in channel_net. QTRY
        // is used because the stored value may arrive later than the tree data.
        QVERIFY(NodeTitled("Removed")->Data()->LastError.find("This feed no longer exists") !=
                std::string::npos);
        QTRY_COMPARE(static_cast<int>(LoadChannelNet(DB(), 2).Gone),
                     static_cast<int>(TChannelGone::Gone410));

        {
            // Each dialog lives in its own block, so it is destroyed before the next one is opened
            // on the same data.
            TChannelInfoForm properties(&form, *dm_, global, &form.Updates().FetchState());
            properties.BindNode(asked);
            QVERIFY(properties.netGroup()->isVisibleTo(&properties));
            // No password is stored yet, so the "(kept)" placeholder is absent.
            QVERIFY(properties.passwordEdit()->placeholderText().isEmpty());
            properties.userEdit()->setText("ann");
            properties.passwordEdit()->setText("secret");
            // The feed address is plain http, and the warning appears only once sending the login
            // over http is allowed.
            QVERIFY(!properties.httpWarningLabel()->isVisibleTo(&properties));
            properties.allowHttpCheck()->setChecked(true);
            QVERIFY(properties.httpWarningLabel()->isVisibleTo(&properties));
            // Saves the user, the password and the http setting for the channel.
            properties.UpdateClick();
        }
        {
            // The gone feed says so, and Resume lets it be updated again.
            TChannelInfoForm properties(&form, *dm_, global, &form.Updates().FetchState());
            properties.BindNode(NodeTitled("Removed"));
            // QTRY is used because the resume button may show only after the fetch state has been
            // read.
            QTRY_VERIFY(properties.resumeButton()->isVisibleTo(&properties));
            QVERIFY(properties.fetchStatusLabel()->text().contains("This feed no longer exists"));
            properties.resumeButton()->click();
            properties.UpdateClick();
        }
        // Flipped only after the resume, so the next fetch of gone.xml returns 200.
        back = true;
        QTRY_COMPARE(static_cast<int>(LoadChannelNet(DB(), 2).Gone),
                     static_cast<int>(TChannelGone::No));
        // Only the user name goes to channel_net; the query below checks that the password text is
        // in neither column.
        QTRY_COMPARE(LoadChannelNet(DB(), 1).UserName, std::string("ann"));
        // The password is in the secret store, never in the store.
        QCOMPARE(DB().SQLValueInt("select count(*) from channel_net where user_name like "
                                  "'%secret%' or cookie like '%secret%'",
                                  {}, -1),
                 std::int64_t(0));
        // Private now passes with the stored login, and Removed gets its 200, so neither fails.
        form.Actions().Get(TAct::UpdateAll)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!form.Engine().Busy(), 20000);
        QTRY_COMPARE(bar.FailingCount(), 0);
        QVERIFY(!bar.isVisible());
        // Each feed has a single item, hence a total of 1.
        QCOMPARE(NodeTitled("Private")->Data()->Total, 1);
        QCOMPARE(NodeTitled("Removed")->Data()->Total, 1);

        // Reopened, the kept password is not shown, only that one is kept.
        TChannelInfoForm properties(&form, *dm_, global, &form.Updates().FetchState());
        // Reopened after a successful update: the password field stays empty with a "(kept)"
        // placeholder, and resume is hidden because the feed is no longer gone.
        properties.BindNode(NodeTitled("Private"));
        QVERIFY(properties.passwordEdit()->text().isEmpty());
        QCOMPARE(properties.passwordEdit()->placeholderText(), QString("(kept)"));
        QVERIFY(!properties.resumeButton()->isVisibleTo(&properties));
    }
};

int main(int argc, char** argv) {
    // Prepared before the application object exists. qExec then runs the private slots in order,
    // calling cleanup after each test.
    test::PrepareTestEnvironment();
    TReaderApplication app(argc, argv);
    FailingChannelsBarTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "failing_channels_bar_test.moc"
