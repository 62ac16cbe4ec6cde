// The update worker: queue entries in, batches out.
#include "feeds/rss_thread.h"

#include "app/dispatcher.h"
#include "app/lang_text.h"
#include "app/text_helpers.h"
#include "feeds/feed_date.h"
#include "feeds/feed_download.h"
#include "feeds/feed_parser.h"
#include "feeds/fetch_state.h"
#include "feeds/host_gate.h"
#include "feeds/http_client.h"
#include "feeds/outline_attribute.h"
#include "feeds/outline_document.h"
#include "feeds/update_engine.h"
#include "platform/debug_log.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "store/news_store.h"

#include <cassert>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <set>
#include <sys/resource.h>
#include <unistd.h>

namespace tw {

namespace {

// The niceness of update workers. At 19 (the lowest) they got a few percent of a core while
// the window's web view rendered a page or anything else ran at the normal priority, and an
// update in the window took several times as long as one by the command-line tool; at 10
// the window's thread still wins every wake-up against them.
constexpr int kUpdateWorkerNice = 10;

} // namespace

int Utf16Length(std::string_view text) {
    int units = 0;
    std::size_t pos = 0;
    // ASCII runs, eight bytes at a time: one unit each.
    for (; pos + 8 <= text.size(); pos += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + pos, sizeof word);
        if ((word & 0x8080808080808080ULL) != 0)
            break;
        units += 8;
    }
    for (const char ch : text.substr(pos)) {
        const auto byte = static_cast<unsigned char>(ch);
        if ((byte & 0xC0) == 0x80)
            continue; // continuation byte
        units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

TRssThread::TRssThread(TUpdateEngine& engine, void* record) : engine_(engine), record_(record) {}

bool TRssThread::StopRequested() const {
    const auto* record = static_cast<const TUpdateEngine::TWorkerRecord*>(record_);
    return engine_.stopUpdates_ || record->terminated;
}

TDownloadOptions TRssThread::DownloadOptions(const TChannelEntry* entry) const {
    TDownloadOptions options;
    const auto* record = static_cast<const TUpdateEngine::TWorkerRecord*>(record_);
    TUpdateEngine* engine = &engine_;
    options.stopRequested = [engine, record] {
        return engine->stopUpdates_ || record->terminated || record->abandonCurrent;
    };
    if (entry && engine_.fetchState_) {
        options.fetchState = engine_.fetchState_;
        options.channelId = entry->ID;
    }
    if (entry && net_.ChannelID == entry->ID) {
        options.channelNet = &net_;
        options.password = password_;
    }
    return options;
}

void TRssThread::LoadChannelNetOf(const TChannelEntry& entry) {
    net_ = TChannelNet{};
    net_.ChannelID = entry.ID;
    password_.clear();
    if (entry.NodeKind != TNodeKind::Channel)
        return;
    try {
        net_ = LoadChannelNet(*connection_, entry.ID);
    } catch (const std::exception&) {
        // A store without the table (opened read-only from a newer build's) has no settings.
        LogDroppedError("update worker", "the network settings of channel " +
                                             std::to_string(entry.ID) + " (the program's used)");
    }
    if (!net_.UserName.empty()) {
        // The password is looked up, never logged; a missing one makes the server ask.
        if (auto password = ChannelPassword(engine_.dm_.HomeFolder(), entry.ID))
            password_ = std::move(*password);
    }
}

std::string ChannelGoneText() {
    return LangText("fChannelProperties", "3040", "This feed no longer exists");
}

std::string PasswordNeededText() {
    return LangText("fChannelProperties", "3041", "Password needed");
}

void TRssThread::Execute() {
    assert(!engine_.dispatcher_.isUiThread());
    if (StopRequested())
        return;
    // Workers run below the window's priority so that it stays responsive while many
    // channels update; failing to lower it changes nothing else.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kUpdateWorkerNice);
    try {
        connection_ = engine_.dm_.DB().Clone();
    } catch (const std::exception&) {
        LogDroppedError("update worker", "its store connection (the worker ends)");
        return; // without a connection the worker does nothing
    }
    while (!engine_.updateQueue_.Empty() && !StopRequested()) {
        TChannelEntry entry;
        int flag = kUpdateIfDue;
        if (!engine_.TakeNextEntry(entry, flag))
            break;
        takenNumber_ = ++engine_.runTaken_;
        try {
            ProcessEntry(entry, flag);
        } catch (...) {
            // An entry that fails is dropped; the worker goes on with the next one.
            LogDroppedError("update worker", "queue entry " + entry.Ref);
        }
        engine_.ReleaseClaim(entry.Ref);
    }
    connection_.reset();
}

void TRssThread::ProcessEntry(const TChannelEntry& entry, int flag) {
    if (StopRequested())
        return;
    const std::string& ref = entry.Ref;
    // The snapshot taken when the channel was queued; a node deleted since then is skipped.
    if (!engine_.host_.NodeAlive(ref))
        return;
    LoadChannelNetOf(entry);
    // A feed that is gone is not asked again, by any update, until the user resumes it.
    if (net_.Gone != TChannelGone::No)
        return;
    if (flag == kUpdateIfDue) {
        const int slowFailures =
            engine_.fetchState_ ? engine_.fetchState_->SlowFailures(entry.ID) : 0;
        if (!IsDueWith(entry, engine_.Settings(), Now(), net_.Interval, slowFailures))
            return;
        // A server that asked to be left alone is not asked by automatic updates, neither
        // for this channel nor for any other on its host.
        if (engine_.fetchState_ &&
            (engine_.fetchState_->Postponed(entry.ID) ||
             engine_.fetchState_->HostPostponed(
                 UrlHostKey(engine_.fetchState_->FetchAddress(entry.ID, entry.Link)))))
            return;
    }
    if (entry.Link.empty() || engine_.workingSet_.ContainsNode(ref))
        return;

    auto* record = static_cast<TUpdateEngine::TWorkerRecord*>(record_);
    engine_.workingSet_.Add(ref);
    engine_.ReleaseClaim(ref);
    engine_.SetCurrentRef(*record, ref);
    engine_.PostBeginNodeUpdate(ref);
    if (failures_ < kQuietAfterFailures)
        engine_.PostProgressText(UpdateProgressText(takenNumber_, engine_.runQueued_.load(),
                                                    entry.AncestorTitles + entry.Title));

    int count = 0;
    std::string failure;
    try {
        count = UpdateChannel(entry, failure);
    } catch (const std::exception& error) {
        count = 0;
        failure = error.what();
    } catch (...) {
        LogDroppedError("update worker", "the update of " + entry.Link);
        count = 0;
    }

    const bool cutShort = StopRequested() || record->abandonCurrent;
    if (!record->terminated)
        engine_.Post([engine = &engine_] { engine->StartSqlWorker(); });
    engine_.workingSet_.RemoveNode(ref);
    engine_.SetCurrentRef(*record, {});
    if (count == 0)
        engine_.Post([engine = &engine_, ref] { engine->host_.EndNodeUpdate(ref); });
    // A channel whose download a stop cut short was neither updated nor did it fail.
    if (!cutShort)
        engine_.Post([engine = &engine_, processed = entry, failure] {
            engine->host_.ChannelProcessed(processed, failure);
        });
}

int TRssThread::UpdateChannel(const TChannelEntry& entry, std::string& failure) {
    if (StopRequested())
        return 0;
    if (entry.NodeKind == TNodeKind::OutlineGroup) {
        const auto document = LoadOutlineDocument(entry.Link, false, DownloadOptions(nullptr));
        if (!document) {
            failure = "cannot read the outline at " + entry.Link;
            return 0;
        }
        const pugi::xpath_node_set elements = document->select_nodes("//outline");
        if (elements.empty())
            return 0;
        return AddOutlineChannels(elements, entry);
    }

    TFeedDownload download;
    {
        // At most MaxPerHost downloads talk to one host at once, whatever the workers.
        const std::string fetchAddress = engine_.fetchState_
                                             ? engine_.fetchState_->FetchAddress(entry.ID, entry.Link)
                                             : entry.Link;
        const THostSlot slot(engine_.hostGate_, UrlHostKey(fetchAddress),
                             [this] { return StopRequested(); });
        if (!slot.Entered())
            return 0;
        download = DownloadFeed(entry.Link, false, false, DownloadOptions(&entry));
    }
    if (download.stopped)
        return 0;
    if (download.gone != TChannelGone::No) {
        // Gone for good: the channel is not updated again until the user resumes it.
        const TChannelNetStatement gone = ChannelGoneStatement(entry.ID, download.gone);
        engine_.Post([engine = &engine_, gone] { engine->QueueSQL(gone.sql, gone.values, true); });
        failure = ChannelGoneText() + " (" + HttpStatusText(download.responseCode) + ")";
        return 0;
    }
    if (download.loginNeeded) {
        failure = PasswordNeededText() + " (" + HttpStatusText(download.responseCode) + ")";
        // A login kept back because the feed is on plain http: say why it did not go.
        if (!net_.UserName.empty() && !net_.AllowHttpAuth &&
            !LowerAscii(download.fetchedFrom.empty() ? entry.Link : download.fetchedFrom)
                 .starts_with("https:"))
            failure += "; " + LangText("fChannelProperties", "3042",
                                       "the login is sent over https only unless allowed");
        return 0;
    }
    if (!download.ok || DownloadErrorCode(download.text) == -1) {
        // A server that answered with an error status was reached: its answer is the reason,
        // not a failed connection.
        const bool answered = download.responseCode >= 300;
        const std::string status =
            answered ? entry.Title + ": " + HttpStatusText(download.responseCode)
                     : LangText("System", "1110", "Failed to connect to") + " " + entry.Title;
        engine_.Post([engine = &engine_, status] { engine->ShowStatusText(status); });
        // Only failed connections count towards going quiet: a server that answers shows the
        // network is there.
        failures_ = answered ? 0 : failures_ + 1;
        failure = answered                        ? HttpStatusText(download.responseCode)
                  : download.errorMessage.empty() ? download.text
                                                  : download.errorMessage;
        return 0;
    }
    failures_ = 0;
    // A web page or an error page answered with success is no feed: the channel failed.
    if (!download.unchanged && DialectCarriesItems(download.kind) &&
        !IsFeedDocument(download.kind, download.text)) {
        failure = LangText("Message", "T2165", "The address does not lead to a feed");
        return 0;
    }

    const int textLength = Utf16Length(download.text);
    if (download.unchanged || textLength == entry.ContentLen) {
        // Nothing new: only the time of the update is recorded (and the validators of a
        // download that the server did not answer with "not modified").
        auto batch = std::make_unique<TUpdateBatch>();
        batch->kind = TUpdateBatch::Kind::Downloaded;
        batch->channel = entry;
        batch->downTime = Now();
        if (!download.unchanged && !StopRequested())
            batch->validators = TBatchValidators{entry.Link, download.etag, download.lastModified};
        engine_.batchList_.Add(std::move(batch), [this] { return StopRequested(); });
        return 0;
    }
    return StoreItems(download, entry, textLength, failure);
}

int TRssThread::StoreItems(const TFeedDownload& download, const TChannelEntry& entry,
                           int textLength, std::string& failure) {
    if (StopRequested() || download.kind == TFeedDialect::Outline)
        return 0;
    // A snapshot of the items the channel holds, to leave them out of the batch; the SQL
    // worker asks the store again when it inserts.
    TKnownItems known(*connection_, entry.ID);
    try {
        known.All();
    } catch (const std::exception&) {
        LogDroppedError("update worker", "the stored titles of " + entry.Link);
        return 0; // the channel's run is dropped without changes
    }
    if (!DialectCarriesItems(download.kind))
        return 0; // web search result pages: nothing is stored

    auto batch = std::make_unique<TUpdateBatch>();
    batch->channel = entry;
    batch->downTime = Now();
    std::set<std::string> linksMet;
    bool stoppedEarly = false;
    const std::vector<TItemFields> parsed =
        ParseFeedItems(download.kind, download.text,
                       download.fetchedFrom.empty() ? entry.Link : download.fetchedFrom);
    // A feed of which nothing can be read is broken rather than empty when its XML is.
    if (parsed.empty() && download.kind != TFeedDialect::Json) {
        const std::string problem = XmlFeedProblem(download.text);
        if (!problem.empty()) {
            failure =
                LangText("Message", "T2171", "Not a feed: malformed XML") + " (" + problem + ")";
            return 0;
        }
    }
    for (const TItemFields& item : parsed) {
        if (StopRequested()) {
            stoppedEarly = true;
            break;
        }
        // Only an item with neither title, description nor link is left without a title.
        if (item.title.empty())
            continue;
        TItemIdentity identity = TItemIdentity::Of(item.title, item.link);
        if (known.Contains(identity.titleKey))
            continue;
        // An address met earlier in this feed marks a repeat; items without one (allowed
        // when they have a title or a description) are all kept.
        if (!identity.linkKey.empty() && !linksMet.insert(std::move(identity.linkKey)).second)
            continue;
        batch->items.push_back(MakeNewsRow(std::move(identity.titleKey), item.link,
                                           item.category, item.author, item.description,
                                           item.enclosure, item.content,
                                           FeedDateOrNow(item.dateText), item.guid));
        batch->items.back().enclosures = item.enclosures;
    }

    // The user's rules act on the new items here, on the worker, before anything is stored.
    if (!batch->items.empty())
        if (const auto rules = engine_.ArrivalRules())
            rules->Apply(entry.ID, entry.Title, batch->items);

    const int count = static_cast<int>(batch->items.size());
    if (count > 0 && entry.StandInTitle) {
        // Names a channel that has only a stand-in title; the SQL worker decides whether (a
        // rename by the user since the tree loaded ends the stand-in).
        if (const auto channel = ParseFeedChannel(download.kind, download.text))
            batch->feedTitle = std::string(TrimBlanks(channel->title));
    }
    if (count == 0) {
        // Nothing new after all: the time is recorded and the text length kept as it was.
        batch->kind = TUpdateBatch::Kind::Downloaded;
        batch->contentLen = entry.ContentLen;
    } else {
        // A run cut short must not make the next fetch look unchanged: neither the text
        // length nor the validators are kept then.
        batch->contentLen = stoppedEarly ? 0 : textLength;
    }
    if (!stoppedEarly)
        batch->validators = TBatchValidators{entry.Link, download.etag, download.lastModified};
    engine_.batchList_.Add(std::move(batch), [this] { return StopRequested(); });
    return count;
}

int TRssThread::AddOutlineChannels(const pugi::xpath_node_set& elements,
                                   const TChannelEntry& folder) {
    auto batch = std::make_unique<TUpdateBatch>();
    batch->kind = TUpdateBatch::Kind::Outline;
    batch->channel = folder;
    std::set<std::string> known;
    for (const std::string& link : folder.ChildChannelLinks)
        known.insert(LowerAscii(link));
    const auto* record = static_cast<const TUpdateEngine::TWorkerRecord*>(record_);
    for (const pugi::xpath_node& element : elements) {
        if (record->terminated)
            break;
        const pugi::xml_node node = element.node();
        const std::string address = GetOutlineAttribute(node, "xmlUrl", "");
        // Folders of the outline have no address; an address met twice is one channel.
        if (address.empty() || !known.insert(LowerAscii(address)).second)
            continue;
        std::string title = GetOutlineAttribute(node, "title", "");
        if (title.empty())
            title = GetOutlineAttribute(node, "text", "");
        batch->outlines.push_back(
            {std::move(title), address, GetOutlineAttribute(node, "description", "")});
    }
    const int count = static_cast<int>(batch->outlines.size());
    if (count > 0)
        engine_.batchList_.Add(std::move(batch), [this] { return StopRequested(); });
    return count;
}

} // namespace tw
