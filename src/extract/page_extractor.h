// One page's article through Readability: the page's bytes are served to an offscreen
// WebEngine page under a private scheme (nothing else it asks for is loaded), its own scripts
// stay off, and Readability runs in the application's isolated world against a copy of the
// document. The result's HTML is not yet sanitised.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class QWebEnginePage;
class QWebEngineProfile;

namespace tw::extract {

// The scheme the page is served under; registered before the application object exists.
inline constexpr char kPageScheme[] = "twextract";
void RegisterPageScheme();

struct TArticle {
    bool found = false;
    QString failure; // why nothing was found (found false)
    QString title;
    QString byline;
    QString site;
    QString html;
    QString text;
    qint64 length = 0;
};

class TPageExtractor : public QObject {
    Q_OBJECT
public:
    // `readability`: the script's source. `contentType`: the page's type with its charset
    // when the server named one ("text/html; charset=utf-8").
    TPageExtractor(QString readability, QObject* parent = nullptr);
    ~TPageExtractor() override;

    // Loads `html` as if it came from `base` (relative addresses resolve against it) and
    // reports the article with finished().
    void Start(const QByteArray& html, const QByteArray& contentType, const QUrl& base);

signals:
    void finished(const tw::extract::TArticle& article);

private:
    void Extract();

    QString readability_;
    QWebEngineProfile* profile_ = nullptr;
    QWebEnginePage* page_ = nullptr;
    bool done_ = false;
};

} // namespace tw::extract
