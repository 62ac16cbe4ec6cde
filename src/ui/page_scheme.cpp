/*
 * Registers the program's address scheme with the browser engine and answers its requests. PageUrl
 * and PageMediaBase build addresses on the scheme's one host. FileFor turns such an address back
 * into a local file: either a page the TTempPages object claims as its own, or a media file found
 * through the mediaFile callback. requestStarted refuses jobs started from another scheme's page
 * and any method but GET, then asks FileFor and replies with the whole file's bytes. The handler
 * keeps only a reference to the pages object, which must outlive it.
 */
#include "page_scheme.h"

#include "reader/temp_pages.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace tw {

void RegisterPageScheme() {
    // A scheme that is not registered yet comes back nameless, so a second call returns here
    // instead of registering the scheme twice.
    if (QWebEngineUrlScheme::schemeByName(kPageScheme).name() == kPageScheme)
        return;
    QWebEngineUrlScheme scheme(kPageScheme);
    // Host syntax gives every address a host and a path; PageUrl fills both, and FileFor compares
    // the host and matches the path.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Neither local (which would let pages read files) nor secure (which would block the
    // plain "http:" pictures of feeds as mixed content).
    scheme.setFlags(QWebEngineUrlScheme::Flags());
    QWebEngineUrlScheme::registerScheme(scheme);
}

QUrl PageUrl(const std::string& pageFile) {
    QUrl url;
    url.setScheme(QLatin1String(kPageScheme));
    url.setHost(QLatin1String(kPageHost));
    // Only the file name is kept, so the folder of the page file never appears in the address: a
    // page file in any folder named "~3E8.htm" becomes the path "/~3E8.htm".
    url.setPath(QLatin1Char('/') + QFileInfo(QString::fromStdString(pageFile)).fileName());
    return url;
}

std::string PageMediaBase() {
    return std::string(kPageScheme) + "://" + kPageHost + "/media/";
}

bool IsPageSchemeUrl(const QUrl& url) {
    return url.scheme() == QLatin1String(kPageScheme);
}

TPageSchemeHandler::TPageSchemeHandler(const TTempPages& pages,
                                       std::function<std::string(const std::string&)> mediaFile,
                                       QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), pages_(pages), mediaFile_(std::move(mediaFile)) {}

QString TPageSchemeHandler::FileFor(const QUrl& url) const {
    if (!IsPageSchemeUrl(url) || url.host() != QLatin1String(kPageHost))
        return {};
    // Decoded before matching, so an escaped name is tested in its plain form; an escaped slash
    // becomes a "/" that the media pattern refuses.
    const QString path = url.path(QUrl::FullyDecoded);
    // The whole path must match: a slash, a tilde, 2 to 8 upper-case hex digits and ".htm".
    // Subfolders, ".." and other extensions fail the anchors.
    static const QRegularExpression pageName(QStringLiteral("^/(~[0-9A-F]{2,8}\\.htm)$"));
    static const QRegularExpression mediaName(QStringLiteral("^/media/([A-Za-z0-9_. -]+)$"));
    if (const auto match = pageName.match(path); match.hasMatch()) {
        const std::string file = pages_.TempFolder() + match.captured(1).toStdString();
        // A name of the right form is still refused unless the pages object claims the joined path
        // as one of its own pages.
        return pages_.IsOwnPage(file) ? QString::fromStdString(file) : QString();
    }
    if (const auto match = mediaName.match(path); match.hasMatch()) {
        const QString name = match.captured(1);
        // Names that begin with a point (".", "..", hidden files) are refused, and so is every
        // media name when no callback was given.
        if (name.startsWith(QLatin1Char('.')) || !mediaFile_)
            return {};
        // The callback returns empty for an unknown name, and requestStarted then answers "not
        // found".
        return QString::fromStdString(mediaFile_(name.toStdString()));
    }
    return {};
}

void TPageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    // Only the program and its own pages may ask: a web page that links, frames or fetches
    // a program page gets nothing.
    const QUrl initiator = job->initiator();
    // An empty initiator is the program itself, for example a typed address or history. A request
    // from a page of any other scheme is denied before the path is looked at.
    if (!initiator.isEmpty() && initiator.scheme() != QLatin1String(kPageScheme)) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    if (job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const QString fileName = FileFor(job->requestUrl());
    if (fileName.isEmpty()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    QFile file(fileName);
    // A folder or a missing path fails as "not found", and so does a file that cannot be opened
    // for reading.
    if (!QFileInfo(fileName).isFile() || !file.open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The buffer is a child of the job, so it is deleted with the job. The whole file is read into
    // memory at once.
    auto* body = new QBuffer(job);
    body->setData(file.readAll());
    body->open(QIODevice::ReadOnly);
    // Page files are always sent as HTML; any other file gets the type the MIME database finds for
    // it.
    QByteArray type = fileName.endsWith(QLatin1String(".htm"))
                          ? QByteArray("text/html")
                          : QMimeDatabase().mimeTypeForFile(fileName).name().toLatin1();
    job->reply(type, body);
}

} // namespace tw
