#include "page_extractor.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

namespace tw::extract {

namespace {

// Fewer characters of text than this is a list, a teaser or a login wall, not an article.
constexpr qint64 kMinArticleCharacters = 200;

// Serves the one page; any other address of the scheme fails.
class TPageSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void SetPage(QByteArray html, QByteArray contentType) {
        html_ = std::move(html);
        contentType_ = std::move(contentType);
    }
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        if (job->requestUrl().path() != QLatin1String("page")) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto* buffer = new QBuffer(job);
        buffer->setData(html_);
        buffer->open(QIODevice::ReadOnly);
        job->reply(contentType_, buffer);
    }

private:
    QByteArray html_;
    QByteArray contentType_;
};

// Nothing but the page itself is loaded: no pictures, styles, frames or fonts, so the
// extraction never reaches the network.
class TBlockOthers : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        if (info.requestUrl().scheme() != QLatin1String(kPageScheme))
            info.block(true);
    }
};

// Readability works on a copy, so the page keeps its document; the answer is a plain object.
const char kRunReadability[] = R"JS(
;(function () {
  var article;
  try {
    article = new Readability(document.cloneNode(true)).parse();
  } catch (e) {
    return { error: String(e) };
  }
  if (!article) return { none: true };
  return { title: article.title || "", byline: article.byline || "",
           site: article.siteName || "", html: article.content || "",
           text: article.textContent || "", length: article.length || 0 };
})();
)JS";

QString Collapsed(const QString& text) {
    return text.simplified();
}

// The article's text a line a paragraph: blanks inside a line collapsed, empty lines gone.
QString TidyText(const QString& text) {
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString tidy = line.simplified();
        if (!tidy.isEmpty())
            lines << tidy;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

void RegisterPageScheme() {
    QWebEngineUrlScheme scheme(kPageScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

TPageExtractor::TPageExtractor(QString readability, QObject* parent)
    : QObject(parent), readability_(std::move(readability)) {
    // Off the record: no cookies, cache or history reach the disk.
    profile_ = new QWebEngineProfile(this);
    profile_->setUrlRequestInterceptor(new TBlockOthers(profile_));
    page_ = new QWebEnginePage(profile_, this);
    QWebEngineSettings* settings = page_->settings();
    // The page's own scripts never run; the application world's still do.
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::AutoLoadImages, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    connect(page_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (done_)
            return;
        if (!ok) {
            done_ = true;
            TArticle article;
            article.failure = QStringLiteral("the page could not be loaded");
            emit finished(article);
            return;
        }
        Extract();
    });
}

TPageExtractor::~TPageExtractor() {
    // The page goes before its profile.
    delete page_;
    page_ = nullptr;
}

void TPageExtractor::Start(const QByteArray& html, const QByteArray& contentType,
                           const QUrl& base) {
    auto* handler = new TPageSchemeHandler(profile_);
    // A <base> in front makes every relative address of the page, and so of the article,
    // resolve against where it came from; a base the page names itself comes later and loses.
    QByteArray served;
    if (base.isValid() && !base.isEmpty())
        served = "<base href=\"" + base.toString(QUrl::FullyEncoded).toHtmlEscaped().toUtf8() +
                 "\">";
    served += html;
    // Without a charset from the server or the page itself, text that is valid UTF-8 is read
    // as UTF-8 rather than as the engine's Latin default.
    QByteArray type = contentType.isEmpty() ? QByteArray("text/html") : contentType;
    if (!type.toLower().contains("charset") &&
        !html.left(4096).toLower().contains("charset")) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        (void)decoder.decode(html);
        if (!decoder.hasError())
            type += ";charset=utf-8";
    }
    handler->SetPage(served, type);
    profile_->installUrlSchemeHandler(kPageScheme, handler);
    page_->load(QUrl(QString::fromLatin1(kPageScheme) + QStringLiteral(":page")));
}

void TPageExtractor::Extract() {
    page_->runJavaScript(
        readability_ + QString::fromLatin1(kRunReadability), QWebEngineScript::ApplicationWorld,
        [this](const QVariant& value) {
            if (done_)
                return;
            done_ = true;
            TArticle article;
            const QVariantMap fields = value.toMap();
            if (fields.isEmpty() || fields.contains(QStringLiteral("error"))) {
                article.failure = QStringLiteral("the extraction script failed: ") +
                                  fields.value(QStringLiteral("error")).toString();
                emit finished(article);
                return;
            }
            if (fields.contains(QStringLiteral("none"))) {
                article.failure = QStringLiteral("no article found on the page");
                emit finished(article);
                return;
            }
            article.title = Collapsed(fields.value(QStringLiteral("title")).toString());
            article.byline = Collapsed(fields.value(QStringLiteral("byline")).toString());
            article.site = Collapsed(fields.value(QStringLiteral("site")).toString());
            article.html = fields.value(QStringLiteral("html")).toString();
            article.text = TidyText(fields.value(QStringLiteral("text")).toString());
            article.length = article.text.size();
            if (Collapsed(article.text).size() < kMinArticleCharacters) {
                article.failure = QStringLiteral("no article found on the page");
                emit finished(article);
                return;
            }
            article.found = true;
            emit finished(article);
        });
}

} // namespace tw::extract
