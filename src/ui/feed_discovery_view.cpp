// Reading a browsed page's feed links and the discovered-feeds menu.
#include "feed_discovery_view.h"

#include "main_status_bar.h"
#include "qt_text.h"

#include <QAction>
#include <QMenu>
#include <QVariantList>
#include <QVariantMap>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QWidget>

namespace tw {

namespace {

// Runs in the application's own world: it sees the page's DOM after the parser (and the
// page's scripts) built it, with attribute values decoded, whatever the markup's letter
// case, quoting or attribute order. Only the attributes are passed back; the rules that
// pick the feeds are the core's. A document that is not HTML gives null.
const char* const kReadLinksScript = R"(
(function () {
  var d = document;
  if (!d || !d.documentElement)
    return null;
  var type = String(d.contentType || '').toLowerCase();
  if (type !== 'text/html' && type !== 'application/xhtml+xml')
    return null;
  var links = d.getElementsByTagName('link');
  var found = [];
  for (var i = 0; i < links.length && found.length < 500; ++i) {
    var link = links[i];
    found.push([link.getAttribute('rel') || '', link.getAttribute('type') || '',
                link.getAttribute('href') || '', link.getAttribute('title') || '']);
  }
  return { base: String(d.baseURI || ''), links: found };
})())";

// Empties the menu. Its entries go later: the entry whose click is being handled (a wizard
// may be open from it while the next page loads) must outlive its own signal.
void ClearMenu(QMenu& menu) {
    const QList<QAction*> entries = menu.actions();
    for (QAction* entry : entries) {
        menu.removeAction(entry);
        entry->deleteLater();
    }
}

} // namespace

TFeedDiscovery::TFeedDiscovery(QWidget& window, TMainStatusBar& status)
    : QObject(&window), window_(window), status_(status) {
    xmlPopup_ = new QMenu(&window);
    xmlPopup_->setObjectName("xmlPopup");
}

void TFeedDiscovery::DiscoverFeeds(QWebEngineView& view,
                                   std::function<void(int before, int after)> done) {
    const int before = static_cast<int>(feeds_.size());
    ClearMenu(*xmlPopup_);
    feeds_.clear();
    rebuilding_ = true;
    status_.SetPageHasFeeds(false);
    const quint64 generation = ++generation_;
    QPointer<QWebEngineView> guard(&view);
    QPointer<TFeedDiscovery> self(this);
    view.page()->runJavaScript(
        QString::fromLatin1(kReadLinksScript), QWebEngineScript::ApplicationWorld,
        [self, guard, generation, before, done = std::move(done)](const QVariant& result) {
            if (!self || generation != self->generation_)
                return;
            std::vector<TDiscoveredFeed> feeds;
            const QVariantMap page = result.toMap();
            if (guard && !page.isEmpty()) {
                std::vector<TPageLink> links;
                for (const QVariant& entry : page.value(QStringLiteral("links")).toList()) {
                    const QVariantList fields = entry.toList();
                    if (fields.size() != 4)
                        continue;
                    links.push_back({S(fields[0].toString()), S(fields[1].toString()),
                                     S(fields[2].toString()), S(fields[3].toString())});
                }
                QString base = page.value(QStringLiteral("base")).toString();
                if (base.isEmpty())
                    base = guard->url().toString();
                feeds = CollectDiscoveredFeeds(links, S(base));
            }
            self->Fill(std::move(feeds));
            if (done)
                done(before, static_cast<int>(self->feeds_.size()));
        });
}

void TFeedDiscovery::Fill(std::vector<TDiscoveredFeed> feeds) {
    ClearMenu(*xmlPopup_);
    feeds_ = std::move(feeds);
    for (std::size_t i = 0; i < feeds_.size(); ++i) {
        const TDiscoveredFeed& feed = feeds_[i];
        // "&" in a title or an address is text, not a shortcut mark.
        QString caption = Q(DiscoveredFeedCaption(feed));
        caption.replace(QLatin1Char('&'), QLatin1String("&&"));
        auto* entry = new QAction(caption, xmlPopup_);
        xmlPopup_->addAction(entry);
        entry->setToolTip(Q(feed.address));
        entry->setStatusTip(Q(feed.address));
        entry->setData(Q(feed.title));
        connect(entry, &QAction::triggered, this, [this, feed] {
            if (onSubscribe)
                onSubscribe(feed);
        });
    }
    if (!feeds_.empty()) {
        auto* separator = new QAction(xmlPopup_);
        separator->setSeparator(true);
        xmlPopup_->addAction(separator);
        auto* clear = new QAction(QStringLiteral("Clear Auto-Discovered Channel"), xmlPopup_);
        xmlPopup_->addAction(clear);
        clear->setObjectName("mmClearDiscovered");
        connect(clear, &QAction::triggered, this, &TFeedDiscovery::ClearDiscoveredFeeds);
    }
    rebuilding_ = false;
    status_.SetPageHasFeeds(!feeds_.empty());
    emit feedsDiscovered(static_cast<int>(feeds_.size()));
}

void TFeedDiscovery::ClearDiscoveredFeeds() {
    ++generation_;
    rebuilding_ = false;
    feeds_.clear();
    ClearMenu(*xmlPopup_);
    status_.SetPageHasFeeds(false);
}

void TFeedDiscovery::PopupMenu(const QPoint& globalPos) {
    if (!FeedsFound() || rebuilding_ || xmlPopup_->isVisible())
        return;
    window_.activateWindow();
    window_.raise();
    xmlPopup_->popup(globalPos);
}

} // namespace tw
