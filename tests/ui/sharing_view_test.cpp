// Offline copies and site icons in the running window: "Download News" saves a channel's
// pages in the background and the reading pane then shows the saved copy with scripts off;
// site icons by each format Qt reads appear on the channels of their site, wait behind the
// new-items image, and go and come back with the setting without a second fetch.
#include "app/global.h"
#include "background_jobs.h"
#include "browse/channel_tree_store.h"
#include "browser_pane.h"
#include "main_form.h"
#include "news_list_pane.h"
#include "news_list_view.h"
#include "offline_download_command.h"
#include "platform/paths.h"
#include "platform/profile_file.h"
#include "site_icons_view.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "test_http_server.h"
#include "tree_images.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWebEngineSettings>
#include <memory>
#include <unistd.h>

using namespace tw;

namespace {

// Encodes a 32×32 image filled with one colour in the named Qt image format, so the decoder is fed
// real file bytes of that format and not a QImage.
QByteArray ImageBytes(const char* format, QColor color) {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A 64×64 vector image, twice the large icon size, so decoding has to render and scale it down to
// both the 16 and the 32 pixel sizes.
const char kSvg[] = "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\" "
                    "width=\"64\" height=\"64\"><rect width=\"64\" height=\"64\" "
                    "fill=\"#1060d0\"/></svg>";

} // namespace

// Each slot builds its own home folder, data module, window and server, and cleanup takes them
// down again, so no case sees another's channels, files or settings.
class SharingViewTest : public QObject {
    Q_OBJECT

private:
    std::string home_;
    // Replaced by OpenForm, so the window reads the rows that Channel wrote through the earlier
    // module.
    std::unique_ptr<TDataModule> dm_;
    // Built on a reference to *dm_, so it is always reset before dm_ is replaced or dropped.
    std::unique_ptr<TMainForm> form_;
    test::ScriptedMessageBoxes boxes_;
    std::unique_ptr<test::TestHttpServer> server_;

    // Writes ShowNewsList into the settings file before any window exists, so the news list pane
    // is there when OpenForm builds the window.
    void StartGlobal() {
        home_ = test::NewHomeFolder();
        TGlobal& global = CreateGlobal(home_);
        dm_ = std::make_unique<TDataModule>(global.HomeFolder);
        ProfileFile(global.SettingsFileName()).WriteBool("Main Menu", "ShowNewsList", true);
        server_ = std::make_unique<test::TestHttpServer>();
    }
    // The old window goes first because it holds a reference to the data module that the next line
    // replaces; the fresh module then sees every row inserted since StartGlobal.
    TMainForm& OpenForm() {
        form_.reset();
        dm_ = std::make_unique<TDataModule>(Global().HomeFolder);
        form_ = std::make_unique<TMainForm>(*dm_, Global(), false);
        form_->resize(1100, 800);
        form_->show();
        return *form_;
    }
    // Writes a channel row straight into the store at the top level (Group_ID 0), with automatic
    // update on, interval 60 and at most 200 items; line sets its place among its siblings.
    void Channel(int id, const std::string& title, const std::string& link, int line) {
        dm_->DB().SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No,"
                          "autoupdate,interval,maxnews) values(?,0,?,?,14,?,1,60,200)",
                          {id, title, link, line});
    }
    TTreeNode* Node(std::int64_t id) { return FindNodeByID(form_->Tree(), id, true); }
    // Polls every 50 ms while events keep running, for at most 300 rounds (about 15 seconds), and
    // returns the final check, so a condition met on the last round still counts.
    template <typename Done> bool WaitFor(Done done) {
        for (int i = 0; i < 300 && !done(); ++i)
            QTest::qWait(50);
        return done();
    }

private slots:
    void initTestCase() { SetMessageBoxHandler(&boxes_); }
    void cleanupTestCase() { SetMessageBoxHandler(nullptr); }
    // Window before data module, both before the global state, and the folder last, since each
    // part is built on the one after it.
    void cleanup() {
        form_.reset();
        dm_.reset();
        server_.reset();
        DestroyGlobal();
        test::RemoveFolder(home_);
    }

    // Every format has to give both a 16×16 and a 32×32 image, whether the source is a 32 pixel
    // bitmap or the 64 pixel vector; bytes that are no image decode to null.
    void decodesEveryIconFormat() {
        const std::pair<const char*, QByteArray> cases[] = {
            {"PNG", ImageBytes("PNG", Qt::red)},
            {"ICO", ImageBytes("ICO", Qt::green)},
            {"JPEG", ImageBytes("JPEG", Qt::blue)},
            {"SVG", QByteArray(kSvg)},
        };
        for (const auto& [name, bytes] : cases) {
            const TSiteIconPixels pixels = DecodeSiteIcon(bytes);
            QVERIFY2(!pixels.IsNull(), name);
            QCOMPARE(pixels.normal.size(), QSize(16, 16));
            QCOMPARE(pixels.large.size(), QSize(32, 32));
        }
        QVERIFY(DecodeSiteIcon(QByteArray("<html><body>no icon</body></html>")).IsNull());
    }

    void downloadNewsThenTheReadingPaneShowsTheSavedCopy() {
        StartGlobal();
        // The script would retitle the page "scripted", so the title shows whether scripts ran:
        // "saved" means they did not.
        server_->ServeText("/p1",
                           "<html><head><title>saved</title><script>document.title='scripted';"
                           "</script></head><body>the page</body></html>",
                           "text/html");
        Channel(5, "Site: News", server_->Url("/feed.xml"), 1);
        // The item title "First: page?" gives the file "First page.html" checked below: the colon
        // and question mark are dropped from the file name, while the channel folder keeps "Site:
        // News" as it is.
        dm_->DB().SQLExec("insert into News(New_id,Channel_id,ifread,mark,title,link,description)"
                          " values(1,5,'N','N','First: page?',?,'')",
                          {server_->Url("/p1")});
        TMainForm& form = OpenForm();
        std::vector<std::string> messages;
        // Messages are collected instead of shown; the first one to arrive ends the wait below.
        form.DownloadNews().ShowMessage = [&](const std::string& text) {
            messages.push_back(text);
        };
        QVERIFY(form.Actions().Get(TAct::DownloadNews)->isEnabled());
        form.DownloadNews().Execute(Node(5));
        // Stop All is enabled right after Execute returns, so the download is still running in the
        // background at that point.
        QVERIFY(form.Actions().Get(TAct::StopAll)->isEnabled());
        QVERIFY(WaitFor([&] { return !messages.empty(); }));
        QCOMPARE(messages.front(), std::string("Site: News Download finished!"));
        const std::string copy = home_ + "DownLoad/Site: News/First page.html";
        QVERIFY(FileExists(copy));

        // With UseDownLoad the item's page is the saved copy, opened with scripts off.
        Global().UseDownLoad = true;
        Global().ClickOpenURL = true;
        form.Tree().Select(Node(5));
        // Makes the news list follow the tree selection; a count of 1 shows the channel's single
        // item has loaded.
        form.SyncTreeSelection();
        QVERIFY(WaitFor([&] { return form.NewsPane().Model().Count() == 1; }));
        form.NewsPane().Model().Select(0);
        QCOMPARE(form.NewsPane().List().OfflineCopyPath(*form.NewsPane().Model().Item(0)), copy);
        // Emitting the view's signal stands in for the user's command to open the item's page.
        emit form.findChild<TNewsListView*>()->openWebPage();
        TBrowserView* view = nullptr;
        // The wait needs the local file URL, a page that is no longer busy and the title "saved";
        // on failure the message shows the URL and title that were seen instead.
        QVERIFY2(
            WaitFor([&] {
                view = form.Browser().CurrentBrowser();
                return view && view->url() == QUrl::fromLocalFile(QString::fromStdString(copy)) &&
                       !view->Busy && view->title() == "saved";
            }),
            qPrintable(view ? view->url().toString() + " | " + view->title() : QString("none")));
        // A further 300 ms gives a late script time to change the title, so the second comparison
        // would catch one that ran.
        QTest::qWait(300);
        QCOMPARE(view->title(), QString("saved"));
        QVERIFY(!view->page()->settings()->testAttribute(QWebEngineSettings::JavascriptEnabled));

        // Without it the live page opens, with the profile's scripts again.
        Global().UseDownLoad = false;
        // The same item, now opened with UseDownLoad off, has to load the served address and run
        // its script.
        emit form.findChild<TNewsListView*>()->openWebPage();
        QVERIFY(WaitFor([&] {
            view = form.Browser().CurrentBrowser();
            return view && view->url().toString().toStdString() == server_->Url("/p1") &&
                   view->title() == "scripted";
        }));
        QVERIFY(view->page()->settings()->testAttribute(QWebEngineSettings::JavascriptEnabled));
    }

    void siteIconsComeGoAndComeBackWithoutASecondFetch() {
        StartGlobal();
        // A colour that none of the built-in images use, checked below at the centre pixel of the
        // site image.
        const QByteArray png = ImageBytes("PNG", QColor(0x10, 0x80, 0x30));
        test::TestHttpResource icon;
        icon.body = png.toStdString();
        icon.contentType = "image/png";
        // Served at the site root, so both channels on this server's host resolve to this one
        // icon.
        server_->Serve("/favicon.ico", icon);
        // Two channels of one site share its icon; a site that does not answer keeps the
        // plain image.
        Channel(5, "One", server_->Url("/a.xml"), 1);
        Channel(6, "Two", server_->Url("/b.xml"), 2);
        // A local port that nothing listens on: the request for this site's icon fails.
        Channel(7, "Away", "http://127.0.0.1:" + std::to_string(test::UnusedLocalPort()) + "/c", 3);
        TMainForm& form = OpenForm();
        QCOMPARE(Node(5)->ImageIndex(), kChannelImage);
        // Two shows the new-items image: its icon waits.
        Node(6)->SetImage(kNewItemsImage);

        Global().UseFavicons = true;
        form.ApplySiteIconsSetting();
        // An image index at or past kTreeImageCount is what this test takes as a site icon.
        QVERIFY(WaitFor([&] { return Node(5)->ImageIndex() >= kTreeImageCount; }));
        const int image = Node(5)->ImageIndex();
        // Two still shows the new-items image, but its IconIndex already holds the same site image
        // that One shows.
        QCOMPARE(Node(6)->ImageIndex(), kNewItemsImage);
        QCOMPARE(Node(6)->Data()->IconIndex, image);
        // Only after all fetches have ended does Away's unchanged image show that a failed site
        // keeps the plain one.
        QVERIFY(WaitFor([&] { return !form.SiteIcons().Fetching(); }));
        QCOMPARE(Node(7)->ImageIndex(), kChannelImage);
        QCOMPARE(SiteImageCount(), 1);
        QCOMPARE(TreeImage(image).pixmap(16, 16).toImage().pixelColor(8, 8),
                 QColor(0x10, 0x80, 0x30));
        // Two channels of one site led to a single request for its icon.
        QCOMPARE(server_->RequestsFor("/favicon.ico").size(), std::size_t(1));

        // Turning the setting off puts both the shown image and the stored IconIndex back to the
        // plain channel image and leaves no site images.
        Global().UseFavicons = false;
        form.ApplySiteIconsSetting();
        QCOMPARE(Node(5)->ImageIndex(), kChannelImage);
        QCOMPARE(Node(6)->Data()->IconIndex, kChannelImage);
        QCOMPARE(SiteImageCount(), 0);

        // Two leaves the new-items image, so when the setting comes back it has to show the site
        // icon itself.
        Node(6)->SetImage(kChannelImage);
        Global().UseFavicons = true;
        form.ApplySiteIconsSetting();
        QVERIFY(WaitFor([&] {
            return Node(5)->ImageIndex() >= kTreeImageCount &&
                   Node(6)->ImageIndex() == Node(5)->ImageIndex();
        }));
        QVERIFY(WaitFor([&] { return !form.SiteIcons().Fetching(); }));
        // Still one request after the setting came back, although SiteImageCount was 0 in between.
        QCOMPARE(server_->RequestsFor("/favicon.ico").size(), std::size_t(1));

        // Saves a picture of the window with the whole tree expanded, only when the variable names
        // a folder.
        if (const char* folder = std::getenv("TW_SCREENSHOT_DIR")) {
            form.TreeView()->expandAll();
            QTest::qWait(200);
            form.grab().save(QString::fromUtf8(folder) + "/tree_site_icons_window.png");
        }
    }
};

int main(int argc, char** argv) {
    // Turns the GPU off only when the caller has set no WebEngine flags of its own.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    // WebEngine's sandbox will not run as root, so it is switched off when the effective user id
    // is 0.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    test::PrepareTestEnvironment();
    // This attribute has to be set before the QApplication exists for WebEngine to work.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    SharingViewTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "sharing_view_test.moc"
