// The Downloads window against a local server: rows for running, paused, queued and finished
// downloads with their progress and state, the buttons that fit the chosen row, pause and
// resume (the transfer goes on from its partial file), open file / open folder, and removing
// a finished row. With TW_SHOT_DIR set, it saves a picture of a running and a paused download.
#include "downloads_form.h"
#include "enclosures/download_manager.h"
#include "reader_application.h"
#include "store/data_module.h"
#include "test_http_server.h"
#include "ui_test_support.h"

#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <atomic>
#include <memory>

using namespace tw;

namespace {

std::string Payload(size_t size) {
    std::string body(size, 'x');
    for (size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>('a' + i % 23);
    return body;
}

QTreeWidgetItem* RowNamed(QTreeWidget& list, const QString& name) {
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        if (list.topLevelItem(i)->text(0) == name)
            return list.topLevelItem(i);
    }
    return nullptr;
}

QString StateOf(QTreeWidget& list, const QString& name) {
    QTreeWidgetItem* item = RowNamed(list, name);
    return item ? item->text(5) : QString();
}

} // namespace

class DownloadsFormTest : public QObject {
    Q_OBJECT

private slots:
    void ShowsProgressAndDrivesTheQueue() {
        const std::string home = test::NewHomeFolder();
        auto dm = std::make_unique<TDataModule>(home);
        test::TestHttpServer server;
        const std::string body = Payload(400000);
        std::atomic<bool> hang{true};
        server.SetHandler([&](const test::TestHttpRequest& request) {
            test::TestHttpResource resource;
            resource.contentType = "audio/mpeg";
            const std::string range = request.Header("Range");
            if (range.rfind("bytes=", 0) == 0) {
                const size_t from = std::stoul(range.substr(6));
                resource.status = 206;
                resource.body = body.substr(from);
                resource.headers = {{"Content-Range", "bytes " + std::to_string(from) + "-" +
                                                          std::to_string(body.size() - 1) + "/" +
                                                          std::to_string(body.size())}};
            } else {
                resource.body = body;
                resource.hang = hang.load() && request.path != "/short.mp3";
            }
            return std::optional<test::TestHttpResource>(resource);
        });

        TDownloadManagerOptions options;
        options.freeSpace = [](const std::string&) {
            return std::optional<std::uint64_t>(1ull << 40);
        };
        TDownloadManager manager(dm->DB(), options);
        manager.Start();
        const auto request = [&](const char* path) {
            TDownloadRequest r;
            r.url = server.Url(path);
            r.mediaType = "audio/mpeg";
            r.channelTitle = "Radio Days";
            r.folder = home + "files";
            return r;
        };
        manager.Enqueue(request("/running.mp3"));
        const std::int64_t paused = manager.Enqueue(request("/paused.mp3"));
        const std::int64_t shortOne = manager.Enqueue(request("/short.mp3"));

        TDownloadsForm form(nullptr, manager);
        std::vector<std::pair<std::string, bool>> opened;
        form.openOnDesktop = [&](const std::string& path, bool folder) {
            opened.emplace_back(path, folder);
        };
        form.SetFolderText("");
        form.show();
        QTreeWidget& list = *form.List();
        QTRY_COMPARE_WITH_TIMEOUT(list.topLevelItemCount(), 3, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(StateOf(list, "running.mp3"), QString("Downloading"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(StateOf(list, "paused.mp3"), QString("Downloading"), 5000);
        // Two at a time: the third waits.
        QCOMPARE(StateOf(list, "short.mp3"), QString("Queued"));
        QTRY_COMPARE_WITH_TIMEOUT(RowNamed(list, "running.mp3")->data(2, Qt::UserRole + 1).toInt(),
                                  50, 5000);
        QCOMPARE(RowNamed(list, "running.mp3")->text(1), QString("Radio Days"));

        form.Select(paused);
        auto* pause = form.findChild<QPushButton*>("pauseButton");
        auto* resume = form.findChild<QPushButton*>("resumeButton");
        QVERIFY(pause->isEnabled());
        QVERIFY(!resume->isEnabled());
        QTest::mouseClick(pause, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(StateOf(list, "paused.mp3"), QString("Paused"), 5000);
        QVERIFY(resume->isEnabled());
        // The paused one's slot goes to the queued one, which finishes.
        QTRY_COMPARE_WITH_TIMEOUT(StateOf(list, "short.mp3"), QString("Done"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(RowNamed(list, "short.mp3")->text(4).endsWith("KB"), 2000);

        if (const QByteArray shots = qgetenv("TW_SHOT_DIR"); !shots.isEmpty()) {
            form.resize(900, 300);
            QTest::qWait(2 * TDownloadsForm::kRefreshMs);
            form.grab().save(QString::fromUtf8(shots) + "/encl-dl-downloads.png");
        }

        // Resumed, the paused download asks for the rest of its file and finishes.
        QTest::mouseClick(resume, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(StateOf(list, "paused.mp3"), QString("Done"), 10000);
        QCOMPARE(server.RequestsFor("/paused.mp3").back().Header("Range"),
                 std::string("bytes=200000-"));

        form.Select(shortOne);
        auto* openFile = form.findChild<QPushButton*>("openFileButton");
        auto* openFolder = form.findChild<QPushButton*>("openFolderButton");
        auto* remove = form.findChild<QPushButton*>("removeButton");
        QVERIFY(openFile->isEnabled());
        QTest::mouseClick(openFile, Qt::LeftButton);
        QTest::mouseClick(openFolder, Qt::LeftButton);
        QCOMPARE(opened.size(), size_t{2});
        QCOMPARE(opened[0].first, home + "files/short.mp3");
        QVERIFY(!opened[0].second);
        QCOMPARE(opened[1].first, home + "files");
        QVERIFY(opened[1].second);
        QTest::mouseClick(remove, Qt::LeftButton);
        QCOMPARE(list.topLevelItemCount(), 2);
        QVERIFY(!manager.Find(shortOne));

        hang = false;
        server.ReleaseHanging();
        QTRY_COMPARE_WITH_TIMEOUT(StateOf(list, "running.mp3"), QString("Done"), 10000);
    }
};

int main(int argc, char** argv) {
    test::PrepareTestEnvironment();
    TReaderApplication app(argc, argv);
    DownloadsFormTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "downloads_form_test.moc"
