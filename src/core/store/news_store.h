// TNewsStore: the statements of the update path on the News and Channel tables. Storing a
// channel's new items, recording when a channel was downloaded and how long its text was,
// and the retention limit (MaxNews) live here and nowhere else; the SQL worker calls them on
// its own connection, the update workers only read the titles already stored
// (item_identity.h).
//
// Not for the user's edits of items (read state, labels, hiding), which the news list
// queues as statements, nor for the channel tree's rows.
#pragma once

#include "platform/date_time.h"
#include "store/news_enclosure.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

class TliteDB;

// One new item of a channel, its texts already in the store's form ("%" kept as "#1$;",
// the title cut to its stored length). Its identifier is assigned when it is stored.
struct TNewsRow {
    std::string title;
    std::string link;
    std::string category;
    std::string author;
    std::string description;
    // The first enclosure as an RSS tag (news_enclosure.h), in the store's form.
    std::string enclosure;
    // Every enclosure of the item (news_enclosure), in its order; stored with the item.
    std::vector<TEnclosureRow> enclosures;
    // The fuller text shown on the item's page (news_content); empty when the item has none
    // beside its description.
    std::string content;
    // The feed's guid (Atom id) as it gave it; empty when none. Not stored on the row itself:
    // it only joins the item to the same story in other channels (news_story.h).
    std::string guid;
    TDateTime pubTime = 0;
    // What the rules on arriving news decided (arrival_rules.h); a row nobody touched is stored
    // unread, unlabelled and without a star.
    bool read = false;
    char mark = 'N';      // News.mark: 'N', a label 'R'/'G'/'B', or 'H' hidden
    bool starred = false;
    // Not stored at all: only its title key is kept (rule_deleted), so that later updates
    // know the item and do not bring it back.
    bool deleted = false;
    // The names of the rules that asked for a desktop notice of the item.
    std::vector<std::string> notices;
};

// A desktop notice a rule asked for, of an item that was stored.
struct TRuleNotice {
    std::string rule;  // the rule's name
    std::string title; // the item's title (store form)
};

// The row of an arriving item: its title key (TItemIdentity) and its texts in the store's
// form. The update workers and the sync prepare items through this one function.
TNewsRow MakeNewsRow(std::string titleKey, std::string_view link, std::string_view category,
                     std::string_view author, std::string_view description,
                     std::string_view enclosure, std::string_view content, TDateTime pubTime,
                     std::string_view guid = {});

// Total and read count of a channel as the tree shows them: hidden items are not counted.
struct TChannelCounts {
    int total = 0;
    int readCount = 0;
};

// What StoreItems did.
struct TStoreItemsResult {
    int stored = 0; // items inserted
    // Every statement ran and the channel's row was updated; otherwise (a failed statement,
    // a stop half-way) the caller treats the channel's text length as unknown.
    bool complete = false;
    // Why the store refused a statement or the commit (StoreFailureText); empty when it
    // refused nothing. A channel whose items the store refused failed, even when its download
    // went well.
    std::string failure;
    // The feed's title became the channel's, which had a stand-in title (MarkTitlePending).
    bool titleTaken = false;
    // Some stored rows carried a rule's marks: read or hidden ones change the channel's counts
    // (recounted by the caller), labelled or starred ones those of the label and Starred nodes.
    bool countsMarked = false;
    bool labelsMarked = false;
    // The notices of the rows that were stored.
    std::vector<TRuleNotice> notices;
};

// What a refused write means for the user: "the disk is full (database or disk is full)",
// "the news store is read-only (…)", else "the news store could not be written (…)".
std::string StoreFailureText(int code, std::string_view engineMessage);
// The same for an error a store operation threw (a DatabaseError carries the engine's code).
std::string StoreFailureText(const std::exception& error);

// Commits an open transaction whatever happened inside it: the SQL worker's stops take
// effect between statements and never leave a transaction open, and what ran before a
// failing statement stays stored.
class TCommitGuard {
public:
    explicit TCommitGuard(TliteDB& db);
    ~TCommitGuard();
    // Commits now. False when the commit failed; the transaction is then rolled back, so
    // nothing of it is stored, and Failure says why (StoreFailureText).
    bool Commit();
    const std::string& Failure() const { return failure_; }
    TCommitGuard(const TCommitGuard&) = delete;
    TCommitGuard& operator=(const TCommitGuard&) = delete;

private:
    TliteDB& db_;
    std::string failure_;
};

class TNewsStore {
public:
    // Polled between statements; true ends the work at the next statement boundary.
    using StopCheck = std::function<bool()>;

    explicit TNewsStore(TliteDB& db) : db_(db) {}

    // Inserts the rows the channel does not hold yet (with the rules' marks, downloaded at
    // `downTime`, each with the next free New_ID; TKnownItems decides inside the transaction,
    // so two processes storing the same download store each item once), then records the download time and `contentLen` on the channel, all in one
    // write transaction that is committed whatever happened inside it. A failing insert is
    // skipped and the others still run, but the channel then records the text length 0
    // (unknown), so the next update reads the feed again and retries the missing items.
    // With `maxPerUpdate` above 0, at most that many items are inserted and the channel row
    // is written right after the last one.
    // A row a rule deleted is not inserted; its title key goes to rule_deleted instead.
    // A non-empty `feedTitle` (in the store's form) becomes the channel's title in the same
    // transaction when the channel still has a stand-in title (MarkTitlePending).
    TStoreItemsResult StoreItems(std::int64_t channelId, const std::vector<TNewsRow>& rows,
                                 TDateTime downTime, int contentLen, int maxPerUpdate,
                                 const StopCheck& stop, std::string_view feedTitle = {});

    // Marks the channel's title as a stand-in: the feed's own title replaces it at the first
    // update that stores items, unless the title was changed before (renaming ends the mark).
    // Throws DatabaseError.
    void MarkTitlePending(std::int64_t channelId);

    // A download that brought nothing new: records the time, and the text length when one
    // is given. False when the statement failed; `failure` then receives why.
    bool RecordDownload(std::int64_t channelId, TDateTime downTime, std::optional<int> contentLen,
                        std::string* failure = nullptr);

    // Keeps the channel to `maxNews` items once `stored` new ones joined the
    // `previousTotal` it had. Labelled items are never removed, so the count of kept items
    // can exceed the limit. A channel's first update (previousTotal 0) keeps the items with
    // the highest identifiers; later ones remove unlabelled items beyond the limit, oldest
    // publication first, each removal its own statement so a stop takes effect between them.
    // Returns the recounted counts when the limit was exceeded, std::nullopt when nothing had
    // to go.
    std::optional<TChannelCounts> ApplyRetention(std::int64_t channelId, int maxNews,
                                                 int previousTotal, int stored,
                                                 const StopCheck& stop);

    // The channel's total and read count as the tree shows them (hidden items left out).
    TChannelCounts CountChannel(std::int64_t channelId);

    // Inserts one item that a sync service handed over, in the caller's transaction, read or
    // unread as the service has it; returns its New_id. The caller decided that it is new
    // (by the service's item id). Throws DatabaseError.
    std::int64_t InsertItem(std::int64_t channelId, const TNewsRow& row, TDateTime downTime,
                            bool read);

private:
    TliteDB& db_;
};

} // namespace tw
