// The program's own pages in the embedded browser: they are served under the program's
// scheme ("tidewire://page/~3E8.htm", their media files under "tidewire://page/media/")
// instead of as "file:" addresses. A page of that scheme may load pictures, style sheets and
// media from the web like any web page (the browser's Internet options still apply), but it
// cannot read local files, and the address box never shows the temporary folder.
//
// Only the run's page files and the media files are served, and only to the program itself
// (an address typed, a page delivered, history) or to its own pages: a web page that refers
// to a program page gets nothing.
#pragma once

#include <QUrl>
#include <QWebEngineUrlSchemeHandler>
#include <functional>
#include <string>

namespace tw {

class TTempPages;

inline constexpr char kPageScheme[] = "tidewire";
inline constexpr char kPageHost[] = "page";

// Makes the scheme known to the browser engine; called once before the application object
// exists (the engine refuses new schemes afterwards).
void RegisterPageScheme();

// "tidewire://page/" + the file name of a page file.
QUrl PageUrl(const std::string& pageFile);
// "tidewire://page/media/", the base of the media addresses.
std::string PageMediaBase();
bool IsPageSchemeUrl(const QUrl& url);

class TPageSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    // `mediaFile` gives the path of a media file by name (empty when there is none).
    TPageSchemeHandler(const TTempPages& pages,
                       std::function<std::string(const std::string&)> mediaFile, QObject* parent);
    void requestStarted(QWebEngineUrlRequestJob* job) override;
    // The local file an address of the scheme stands for; empty when it names none that may
    // be served.
    QString FileFor(const QUrl& url) const;

private:
    const TTempPages& pages_;
    std::function<std::string(const std::string&)> mediaFile_;
};

} // namespace tw
