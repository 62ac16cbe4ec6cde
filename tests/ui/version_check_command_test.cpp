// Help > "Check for Updates" and the check at start, against a local update server: the
// "latest version" message, a failing query reported by the menu and kept silent at start, a
// newer version offered at start, and a missing updater program reported.
#include "app/global.h"
#include "app/handoff.h"
#include "app/lang_text.h"
#include "main_actions.h"
#include "main_form.h"
#include "platform/local_message.h"
#include "platform/profile_file.h"
#include "qt_message_box.h"
#include "reader_application.h"
#include "store/data_module.h"
#include "test_http_server.h"
#include "tray_icon.h"
#include "ui_test_support.h"
#include "wizard_commands.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

using namespace tw;

class VersionCheckTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::TestHttpServer> server_;
    std::unique_ptr<TDataModule> dm_;
    std::unique_ptr<TMainForm> form_;
    test::ScriptedMessageBoxes boxes_;

    // A window whose update server is the local one answering `answer`.
    TMainForm& OpenForm(const std::string& answer, bool checkAtStart, bool serverUp = true,
                        bool listen = false, const std::string& serverPath = "") {
        form_.reset();
        server_ = std::make_unique<test::TestHttpServer>();
        server_->SetHandler([answer](const test::TestHttpRequest& request)
                                -> std::optional<test::TestHttpResource> {
            if (request.path.rfind("/scripts/updserver.dll/NewVersion?OS=&LangID=", 0) != 0 ||
                request.method != "POST")
                return std::nullopt;
            test::TestHttpResource resource;
            resource.body = answer;
            resource.contentType = "text/plain";
            return resource;
        });
        const std::string home = test::NewHomeFolder();
        ProfileFile settings(home + "Tidewire.ini");
        settings.WriteString("System", "UpdateServer",
                             serverUp ? server_->Url(serverPath)
                                      : std::string("http://127.0.0.1:9"));
        settings.WriteBool("System", "StartCheckVerison", checkAtStart);
        TGlobal& global = CreateGlobal(home);
        dm_ = std::make_unique<TDataModule>(global.HomeFolder);
        form_ = std::make_unique<TMainForm>(*dm_, global, listen);
        form_->show();
        return *form_;
    }
    bool Shown(const std::string& text) {
        return std::find(boxes_.shown.begin(), boxes_.shown.end(), text) != boxes_.shown.end();
    }
    void RunFor(int ms) { QTest::qWait(ms); }

private slots:
    void initTestCase() {
        // The import wizard an empty tree opens at start is closed at once.
        SetWizardRunner([](TSubscribeWizard&) { return 0; });
    }
    void cleanupTestCase() { SetWizardRunner({}); }
    void init() {
        boxes_.shown.clear();
        boxes_.answers.clear();
        SetMessageBoxHandler(&boxes_);
    }
    void cleanup() {
        form_.reset();
        dm_.reset();
        server_.reset();
        SetMessageBoxHandler(nullptr);
    }

    void menuCommandSaysLatestVersion() {
        TMainForm& form = OpenForm("1.62;sha256=", false);
        QAction* check = form.Actions().Get(TAct::CheckUpdates);
        QVERIFY(check->isEnabled());
        check->trigger();
        // The server is asked on a thread: the window goes on meanwhile.
        QVERIFY(boxes_.shown.empty());
        QTRY_COMPARE(boxes_.shown.size(), size_t{1});
        QCOMPARE(boxes_.shown[0], LangText("Message", "T1000", ""));
        QCOMPARE(server_->Requests().size(), size_t{1});
        // "1.100" is newer than "1.62" (a text comparison would call it older).
        boxes_.shown.clear();
        boxes_.answers = {mbNo};
        OpenForm("1.100", false);
        form_->Actions().Get(TAct::CheckUpdates)->trigger();
        QTRY_COMPARE(boxes_.shown.size(), size_t{1});
        QCOMPARE(boxes_.shown[0], LangText("Message", "T2010", ""));
    }

    // The message names the failure in a few words; the query's address and the transfer's
    // own wording stay in the log.
    void menuCommandReportsAFailedQueryWhileTheStartCheckStaysSilent_data() {
        QTest::addColumn<bool>("serverUp");
        QTest::addColumn<QString>("reason");
        QTest::newRow("refused") << false << "the connection was refused";
        QTest::newRow("error answer") << true << "it answered with error 404";
    }
    void menuCommandReportsAFailedQueryWhileTheStartCheckStaysSilent() {
        QFETCH(bool, serverUp);
        QFETCH(QString, reason);
        OpenForm("", true, serverUp, false, "/elsewhere");
        RunFor(1500); // the start-up continuation and its check have run
        QVERIFY2(boxes_.shown.empty(), boxes_.shown.empty() ? "" : boxes_.shown[0].c_str());
        form_->Actions().Get(TAct::CheckUpdates)->trigger();
        QTRY_COMPARE(boxes_.shown.size(), size_t{1});
        QCOMPARE(QString::fromStdString(boxes_.shown[0]),
                 "The update server could not be reached (" + reason + ").");
    }

    void newerVersionAtStartIsOfferedAndAMissingUpdaterReported() {
        boxes_.answers = {mbYes};
        OpenForm("1.70;sha256=" + std::string(64, 'a'), true);
        QTRY_VERIFY_WITH_TIMEOUT(boxes_.shown.size() >= 2, 10000);
        QCOMPARE(boxes_.shown[0], LangText("Message", "T2010", ""));
        // The test program has no tidewire-upgrade beside it.
        QCOMPARE(boxes_.shown[1], LangText("Message", "T2011", ""));
        // Declined: nothing further.
        boxes_.shown.clear();
        boxes_.answers = {mbNo};
        form_->Actions().Get(TAct::CheckUpdates)->trigger();
        QTRY_COMPARE(boxes_.shown.size(), size_t{1});
        QCOMPARE(boxes_.shown[0], LangText("Message", "T2010", ""));
    }

    // The updater closes the reader over its published socket and waits until it is gone;
    // the reader ends also when closing would only hide it to the tray.
    void closeFromTheUpdaterEndsTheReader() {
        TTrayIcon::OverrideTrayAvailable(true);
        TMainForm& form = OpenForm("1.62", false, true, true);
        Global().CloseToTray = true;
        QSignalSpy ended(&form, &TMainForm::closedForGood);
        QTRY_VERIFY_WITH_TIMEOUT(IsWindow(ReaderSocketPath(Global().HomeFolder)), 5000);
        std::atomic<int> status{-1};
        std::thread updater([&] {
            status = static_cast<int>(
                SendClose(ReaderSocketPath(Global().HomeFolder), std::chrono::seconds(20)).status);
        });
        QTRY_VERIFY_WITH_TIMEOUT(status.load() != -1, 20000);
        updater.join();
        QCOMPARE(status.load(), static_cast<int>(SendStatus::Delivered));
        // The answer came after the window had closed for good.
        QCOMPARE(ended.count(), 1);
        QVERIFY(!IsWindow(ReaderSocketPath(Global().HomeFolder)));
        TTrayIcon::OverrideTrayAvailable(std::nullopt);
    }

    // Not a check: the message as a user sees it, for a look (TIDEWIRE_TEST_SHOTS=folder).
    void latestVersionMessageScreenshot() {
        const char* shots = std::getenv("TIDEWIRE_TEST_SHOTS");
        if (!shots)
            QSKIP("TIDEWIRE_TEST_SHOTS is not set");
        TMainForm& form = OpenForm("1.62", false);
        QtMessageBoxHandler real(&form);
        SetMessageBoxHandler(&real);
        QString saved;
        QTimer::singleShot(800, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                (void)QTest::qWaitForWindowExposed(box, 2000);
                QTest::qWait(300);
                saved = QString::fromUtf8(shots) + "/latest-version-message.png";
                box->grab().save(saved);
                form.grab().save(QString::fromUtf8(shots) + "/latest-version-window.png");
                box->accept();
            }
        });
        form.Actions().Get(TAct::CheckUpdates)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!saved.isEmpty(), 5000);
        SetMessageBoxHandler(&boxes_);
    }
};

int main(int argc, char** argv) {
    test::PrepareTestEnvironment();
    TReaderApplication app(argc, argv);
    VersionCheckTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "version_check_command_test.moc"
