// tidewire-extract: prints the article of a web page, found by Mozilla's Readability.
//
//   tidewire-extract [--home DIR] [--time-limit SECONDS] [--base URL] [--json] URL|FILE
//
// An http(s) address is downloaded with the program's HTTP client (the settings' proxy,
// download size cap and time limit, from the home folder when it has settings); anything
// else is a saved page read from disk, its relative addresses resolved against --base. The
// whole run, download included, gives up after --time-limit seconds (20 unless told).
// The article's HTML is sanitised like every feed text before it is printed.
//
// Exit status: 0 an article, 2 usage, 3 no article on the page, 4 the time limit ran out,
// 5 the page could not be downloaded, read or loaded, 6 Readability could not run.
// With --json the answer is one object: {"title","byline","site","html","text","length",
// "url"} or, on failure, {"error": "no-article"|"timeout"|"fetch"|"load"|"script"|"usage",
// "message"}.
#include "page_extractor.h"

#include "app/global.h"
#include "feeds/http_client.h"
#include "platform/paths.h"
#include "reader/html_sanitize.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

namespace {

enum ExitCode { kOk = 0, kUsage = 2, kNoArticle = 3, kTimedOut = 4, kNoPage = 5, kNoScript = 6 };

bool g_json = false;

[[noreturn]] void Fail(int code, const char* kind, const QString& message) {
    if (g_json) {
        QJsonObject answer{{QStringLiteral("error"), QString::fromLatin1(kind)},
                           {QStringLiteral("message"), message}};
        std::cout << QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString() << '\n';
    }
    std::cerr << "tidewire-extract: " << message.toStdString() << '\n';
    std::cout.flush();
    std::cerr.flush();
    // The download thread or the web engine may still be busy; neither holds anything that
    // must be written out.
    std::_Exit(code);
}

void PrintUsage(std::ostream& out) {
    out << "usage: tidewire-extract [--home DIR] [--time-limit SECONDS] [--base URL] [--json] "
           "URL|FILE\n";
}

bool IsWebAddress(const std::string& text) {
    return text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0;
}

// Readability's script: shipped with the resources, or from node_modules while the program
// runs from the build tree.
QString FindReadability() {
    if (const char* path = std::getenv("TIDEWIRE_READABILITY_JS"); path && *path)
        return QString::fromLocal8Bit(path);
    const std::string shipped = tw::ResourceFolder() + "Readability/Readability.js";
    if (tw::FileExists(shipped))
        return QString::fromStdString(shipped);
#ifdef TW_READABILITY_DEV_JS
    if (tw::ExecutableFolder().rfind(std::string(TW_BUILD_DIR) + "/", 0) == 0 &&
        tw::FileExists(TW_READABILITY_DEV_JS))
        return QStringLiteral(TW_READABILITY_DEV_JS);
#endif
    return {};
}

struct TDownload {
    bool ok = false;
    QByteArray body;
    QByteArray contentType;
    QString url;
    QString message;
    bool timedOut = false; // the time limit ran out while downloading
};

} // namespace

int main(int argc, char* argv[]) {
    std::string home;
    std::string source;
    std::string base;
    int timeLimit = 20;
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        auto value = [&]() -> std::string {
            if (index + 1 >= argc) {
                PrintUsage(std::cerr);
                std::exit(kUsage);
            }
            return argv[++index];
        };
        if (argument == "--json") {
            g_json = true;
        } else if (argument == "--home") {
            home = value();
        } else if (argument == "--base") {
            base = value();
        } else if (argument == "--time-limit") {
            const std::string text = value();
            char* end = nullptr;
            const long seconds = std::strtol(text.c_str(), &end, 10);
            if (end == text.c_str() || *end || seconds < 1 || seconds > 600) {
                std::cerr << "tidewire-extract: --time-limit takes 1 to 600 seconds\n";
                return kUsage;
            }
            timeLimit = static_cast<int>(seconds);
        } else if (argument == "--help" || argument == "-h") {
            PrintUsage(std::cout);
            return kOk;
        } else if (argument.rfind("--", 0) == 0 || !source.empty()) {
            PrintUsage(std::cerr);
            return kUsage;
        } else {
            source = argument;
        }
    }
    if (source.empty()) {
        PrintUsage(std::cerr);
        return kUsage;
    }

    // Settings lend the proxy, the size cap and the download time limit; a home without
    // settings is not created for them.
    const std::string homeFolder = tw::ResolveHomeFolder(home);
    if (tw::FileExists(homeFolder + tw::TGlobal::kSettingsFileName))
        tw::CreateGlobal(homeFolder, tw::TGlobal::Mode::Headless);

    tw::extract::RegisterPageScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);
    // The engine's start-up report is not for the user.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));

    const QString scriptPath = FindReadability();
    QFile scriptFile(scriptPath);
    if (scriptPath.isEmpty() || !scriptFile.open(QIODevice::ReadOnly))
        Fail(kNoScript, "script", QStringLiteral("Readability.js was not found"));
    const QString readability = QString::fromUtf8(scriptFile.readAll());

    // The page's time limit covers its download too: running out there is the same answer.
    const auto failTimedOut = [timeLimit] {
        Fail(kTimedOut, "timeout",
             QStringLiteral("the page took longer than %1 seconds").arg(timeLimit));
    };
    QTimer::singleShot(timeLimit * 1000, &app, failTimedOut);

    tw::extract::TPageExtractor extractor(readability);
    QString answerUrl;
    QObject::connect(&extractor, &tw::extract::TPageExtractor::finished, &app,
                     [&](const tw::extract::TArticle& article) {
        if (!article.found)
            Fail(article.failure.startsWith(QStringLiteral("no article")) ? kNoArticle
                 : article.failure.startsWith(QStringLiteral("the extraction")) ? kNoScript
                                                                                 : kNoPage,
                 article.failure.startsWith(QStringLiteral("no article")) ? "no-article"
                 : article.failure.startsWith(QStringLiteral("the extraction")) ? "script"
                                                                                 : "load",
                 article.failure);
        const std::string html = tw::SanitizeHTML(article.html.toStdString(),
                                                  answerUrl.toStdString());
        if (g_json) {
            QJsonObject answer{{QStringLiteral("title"), article.title},
                               {QStringLiteral("byline"), article.byline},
                               {QStringLiteral("site"), article.site},
                               {QStringLiteral("html"), QString::fromStdString(html)},
                               {QStringLiteral("text"), article.text},
                               {QStringLiteral("length"), article.length},
                               {QStringLiteral("url"), answerUrl}};
            std::cout << QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString()
                      << '\n';
        } else {
            std::cout << article.title.toStdString() << '\n';
            if (!article.byline.isEmpty())
                std::cout << article.byline.toStdString() << '\n';
            if (!article.site.isEmpty())
                std::cout << article.site.toStdString() << '\n';
            std::cout << '\n' << article.text.toStdString() << '\n';
        }
        std::cout.flush();
        app.exit(kOk);
    });

    const size_t maxBytes =
        tw::GlobalExists() && tw::Global().MaxDownloadMB > 0
            ? static_cast<size_t>(tw::Global().MaxDownloadMB) << 20
            : tw::kDefaultMaxBodyBytes;
    std::atomic<bool> stop{false};
    std::thread downloader;
    if (IsWebAddress(source)) {
        downloader = std::thread([&, source] {
            TDownload download;
            try {
                std::unique_ptr<tw::THttpClient> client = tw::NewHttpClient("page");
                if (!client)
                    throw tw::Error("the download could not be set up");
                long limit = timeLimit;
                if (client->TimeLimitSeconds() > 0 && client->TimeLimitSeconds() < limit)
                    limit = client->TimeLimitSeconds();
                client->SetTimeLimitSeconds(limit);
                client->SetStopCheck([&stop] { return stop.load(); });
                client->AddHeader("Accept: text/html,application/xhtml+xml;q=0.9,*/*;q=0.5");
                const tw::THttpResponse response = client->Get(source);
                download.ok = true;
                download.body = QByteArray::fromStdString(response.body);
                download.url = QString::fromStdString(response.url.empty() ? source
                                                                            : response.url);
                const std::string charset = response.Charset();
                download.contentType = charset.empty()
                                           ? QByteArray("text/html")
                                           : QByteArray("text/html;charset=") +
                                                 QByteArray::fromStdString(charset);
            } catch (const tw::THttpError& error) {
                download.message = QString::fromStdString(error.what());
                download.timedOut = error.Failure() == tw::THttpFailure::TimedOut;
            } catch (const std::exception& error) {
                download.message = QString::fromStdString(error.what());
            }
            QMetaObject::invokeMethod(&app, [&, download] {
                if (download.timedOut)
                    failTimedOut();
                if (!download.ok)
                    Fail(kNoPage, "fetch",
                         QStringLiteral("the page could not be downloaded: ") + download.message);
                answerUrl = base.empty() ? download.url : QString::fromStdString(base);
                extractor.Start(download.body, download.contentType, QUrl(answerUrl));
            }, Qt::QueuedConnection);
        });
    } else {
        QFile file(QString::fromStdString(source));
        if (!file.open(QIODevice::ReadOnly))
            Fail(kNoPage, "load",
                 QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString()));
        const QByteArray body = file.read(static_cast<qint64>(maxBytes) + 1);
        if (static_cast<size_t>(body.size()) > maxBytes)
            Fail(kNoPage, "load", QStringLiteral("the page is larger than the download limit"));
        answerUrl = QString::fromStdString(base);
        extractor.Start(body, QByteArray("text/html"), QUrl(answerUrl));
    }

    const int code = app.exec();
    stop = true;
    if (downloader.joinable())
        downloader.join();
    std::cout.flush();
    std::_Exit(code);
}
