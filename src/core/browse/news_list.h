// The main window's news list without widgets: the filter bar's state and the condition it
// gives, loading a node's news into the list model with the count rules that follow, opening
// items. The commands that change stored items (read state, labels, hiding, clearing, the
// default labels) are its TNewsCommands (news_commands.h). The Qt window owns one TNewsList
// and keeps only widget behaviour.
//
// Writes go through a TStatementSink: the window gives the update engine, so they reach
// the SQL worker; tests and the command-line tool run them at once. The few writes made directly on
// the shared connection hold the SQL worker back while they run.
//
// Every condition binds its values; a title filter is matched literally (quotes, "%" and
// "_" included). A watch's saved condition is text the program wrote itself, with its
// quotes doubled and its wildcards escaped, and is used as it is.
//
// All of it runs on the UI thread.
#pragma once

#include "browse/channel_tree.h"
#include "browse/channel_tree_store.h"
#include "browse/news_list_model.h"
#include "browse/page_step.h"
#include "store/news_enclosure.h"
#include "store/sql_param.h"
#include "store/statement_sink.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tw {

// The address that opening an item's web page leads to.
struct TItemWebPage {
    std::string address;     // the offline copy or the item's link; empty: nothing to open
    std::string refusedLink; // the item's link when its scheme is not opened, else empty
};

class TDataModule;
class TNewsCommands;
class TliteDB;

// What an item's page shows: its fuller text when the store keeps one, else its description
// (both in their shown form), and the address its relative links and pictures resolve
// against: the item's link, else its channel's feed address (empty when it has neither).
struct TItemPageText {
    std::string text;
    std::string baseAddress;
    std::string enclosure; // the stored enclosure tag; empty when the item has none
    // Every enclosure of the item (news_enclosure.h); for a store without the table (opened
    // read-only from an older build), the stored tag's with id 0.
    std::vector<TEnclosureRow> enclosures;
};

// Entries a history list keeps (title filter, search boxes, address box).
inline constexpr int kHistoryLimit = 60;
// Puts `text` at the top of the history (an equal entry is removed first) and cuts it to
// kHistoryLimit entries. Empty texts are not kept.
void AddToHistory(std::vector<std::string>& history, const std::string& text);

// The filter bar. Indexes of the time box: 0 today, 1 three days, 2 seven days, 3 fifteen
// days, 4 all; of the state box: 0 unread, 1 read, 2 labelled, 3 all.
inline constexpr int kFilterTimeAll = 4;
inline constexpr int kFilterStateAll = 3;
inline constexpr int kFilterTimeCount = 5;
inline constexpr int kFilterStateCount = 4;
struct TNewsFilter {
    int TimeIndex = kFilterTimeAll;
    int StateIndex = kFilterStateAll;
    std::string Title;
    // Newest first, at most kHistoryLimit entries.
    std::vector<std::string> TitleHistory;
};

// A condition on the News table with its bound values ("?" in the text).
struct TNewsCondition {
    std::string sql;
    std::vector<SQLParam> values;
    bool Empty() const { return sql.empty(); }
};

// The condition of the filter bar for a node of kind `nodeKind` (labels take no state
// filter, favorites no "labelled" filter). `today` is today's date at midnight.
TNewsCondition BuildFilterCondition(const TNewsFilter& filter, TNodeKind nodeKind, TDateTime today);
// `text` with the LIKE wildcards "%" and "_" and the escape character "\" escaped by "\".
std::string EscapeLike(std::string_view text);

// Why the reading pane shows an empty page.
enum class TEmptyPage {
    NoNews,      // the node has no news (or none passes the filter)
    Updating,    // the channel has no news yet and is being fetched
    NoSelection, // no node is selected
};

// The reading pane as the list sees it; the page renderer implements it.
class IReadingPane {
public:
    virtual ~IReadingPane() = default;
    // The single-item page of a list item.
    virtual void ShowItem(const TNewsListItem& item) = 0;
    // The page of the channel the list shows.
    virtual void ShowChannelPage(TPageStep step) = 0;
    // A page saying why there is nothing to show, so that the pane never keeps the page of
    // a node that is no longer shown.
    virtual void ShowEmptyPage(const TTreeNode* node, TEmptyPage reason) {
        (void)node;
        (void)reason;
    }
};

// Counts of CountChannelNews: all news of a channel and its read news, hidden rows included.
struct TChannelNewsCount {
    int all = 0;
    int read = 0;
};

// One worker thread with its own connection to the store, running the latest job given: a
// job not yet started when a newer one comes is dropped. Its destructor waits for the job
// that runs.
class TBackgroundReader {
public:
    explicit TBackgroundReader(const TliteDB& db);
    ~TBackgroundReader();
    TBackgroundReader(const TBackgroundReader&) = delete;
    TBackgroundReader& operator=(const TBackgroundReader&) = delete;
    // Runs `job` on the worker; it gets the worker's connection, or nullptr when none could be
    // opened.
    void Run(std::function<void(TliteDB*)> job);

private:
    void Loop();
    const TliteDB& source_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::function<void(TliteDB*)> job_;
    bool stop_ = false;
    std::thread thread_;
};

class TNewsList : private TTreeObserver {
public:
    TNewsList(TDataModule& dm, TChannelTree& tree, TNewsListModel& model, TStatementSink& queue);
    ~TNewsList() override;
    TNewsList(const TNewsList&) = delete;
    TNewsList& operator=(const TNewsList&) = delete;

    TNewsListModel& Model() { return model_; }
    TNewsFilter& Filter() { return filter_; }
    const TNewsFilter& Filter() const { return filter_; }
    void SetQueue(TStatementSink& queue) { queue_ = &queue; }
    TStatementSink& Queue() const { return *queue_; }

    // The node whose news the list shows; a search load leaves it as it was.
    TTreeNode* ListNode() const { return listNode_; }
    void SetListNode(TTreeNode* node);
    // The list holds ListNode's news (not a search result).
    bool ShowsListNode() const { return showsListNode_; }
    bool ListLoading() const { return listLoading_; }
    bool FilterResetting() const { return filterResetting_; }
    TNewsListItem* LastOpenedItem() const { return lastOpenedItem_; }

    // --- what the window provides ---
    IReadingPane* ReadingPane = nullptr;
    // The window's busy flag: while it holds, loads and filters show no page.
    std::function<bool()> IsBusy;
    std::function<void(const std::string&)> SetStatusText;
    // Posts the tree selection's refresh (SyncActive 400).
    std::function<void()> PostSelectionRefresh;
    // Where the item's offline copy would be (empty: none); set by offline download.
    std::function<std::string(const TNewsListItem&)> OfflineCopyPath;
    // Runs a call on the UI thread later (the window's dispatcher). When set, a node's list of
    // kBackgroundRows items or more (by the tree's counts) is read on a worker, and LoadNewsList
    // returns before the list is filled: the UI thread never waits for the store's rows.
    std::function<void(std::function<void()>)> PostToUi;
    static constexpr int kBackgroundRows = 10000;
    // A list is being read on the worker. The model holds the previous list, or, for a list
    // sorted by date, the first page of the new one (FirstPageRows, read at once through the
    // index on channel and time), which the whole list replaces when it arrives, keeping the
    // selected item and what was changed in the page meanwhile.
    bool LoadPending() const { return backgroundLoad_; }
    static constexpr int kFirstPageRows = TNewsListModel::kTextPage;
    // The model holds such a first page now.
    bool FirstPageShown() const { return !firstPage_.empty(); }
    // Selects the item with the identifier once the list holds it: now, or when the list being
    // read on the worker arrives.
    void SelectItemByID(std::int64_t id);
    // Reading pane settings: a page style other than "Default" shows channel pages.
    bool StyleMode = false;
    // The same story from several channels: lists that meet several channels (folders,
    // accounts, watches, labels, Starred, searches) show it once, naming the other channels
    // ("also in"), and marking one copy read or unread marks the others (TGlobal::MergeStories).
    bool MergeStories = true;

    // --- loading ---
    // Builds the filter bar's condition for the node (none: the tree's selection) and loads
    // it; without `force` nothing happens when the node is already ListNode. With `background`
    // a big list may arrive later (TLoadOptions::background).
    void ShowNodeNews(TTreeNode* node, bool force, bool render, bool background = false);
    // How LoadNewsList loads.
    struct TLoadOptions {
        // The news matching the condition alone, from every channel (a search).
        bool query = false;
        bool includeHidden = false;
        // Shows the channel page once loaded.
        bool render = false;
        // A node's big list may be read on the worker (PostToUi): the call returns before the
        // list is filled. Only for callers that look at nothing in the list afterwards.
        bool background = false;
    };
    // Fills the list: the node's news (labels, favorites, channels and watches) with
    // `condition` added, or with `query` the news matching `condition` alone. Returns false
    // when nothing was loaded (another load runs, no such node, or the statement failed: list
    // and counts unchanged).
    bool LoadNewsList(TTreeNode* node, const TNewsCondition& condition,
                      const TLoadOptions& options);
    // Sets the boxes to their no-filter values without loading in between: OnFilterReset
    // (the window's boxes follow the filter) runs while FilterResetting holds, so the boxes'
    // change events load nothing.
    void ResetFilterBar();
    std::function<void()> OnFilterReset;
    // The filter changed: unless busy, shows the selected node's news anew and renders (a
    // big list in the background).
    void NewFilter();
    // Empties the list.
    void ClearNewsList();
    // When `node` is the tree's selection and the list is empty, posts the selection refresh
    // (an update of `node` just ended).
    void RefreshIfEmpty(TTreeNode* node);
    // True when showing `node` should fetch it rather than list it: a channel without news,
    // unless this is the refresh after its own update ended (that update brought nothing, and
    // fetching again would only repeat it, request after request).
    bool FetchWhenShown(TTreeNode* node);
    // A Mark All of `info`'s node was just queued: until the store has its statement, lists
    // of the node show and count the read state it set.
    void RememberMarkAll(const TNodeInfo& info, char readFlag);
    TChannelNewsCount CountChannelNews(std::int64_t channelId);

    // --- opening items ---
    // Shows the item's page (nothing for an item without link), marking it read first when
    // `markRead` is set.
    void ShowListItem(TNewsListItem* item, bool markRead);
    // Shows the selected item; with `onlyIfChanged`, not when it is the one shown last.
    void OpenSelectedItem(bool onlyIfChanged);
    // Where opening an item's web page leads: its offline copy when `useDownLoad` and the
    // copy exists, else its link when IsOpenableFeedLink allows it. A link with any other
    // scheme is refused: `address` stays empty and `refusedLink` holds it for the message.
    TItemWebPage ItemWebPage(const TNewsListItem& item, bool useDownLoad) const;
    // The text and base address of an item's page (TItemPageText).
    TItemPageText PageText(const TNewsListItem& item) const;
    // Double click and Enter: the selected item becomes the last opened one and is marked
    // read; returns ItemWebPage of it (both texts empty without a selected item). An item
    // without a link has no web page: its own page is shown in the reading pane instead.
    TItemWebPage OpenItemWebPage(bool useDownLoad);
    // Up and Down in the list: moves the selection by `step` within the list and shows the
    // item, marking it read. Previous/Next first select the first item when none is.
    void StepSelection(int step);
    void PriorNews();
    void NextNews();
    bool PriorNewsEnabled() const;
    bool NextNewsEnabled() const;
    // Selects the item at `position`, remembers it as the last opened one, marks it read and
    // shows it.
    void OpenItemAt(int position);

    // --- the commands that change stored items (news_commands.h) ---
    TNewsCommands& Commands() { return *commands_; }

    TNewsListItem* FindListItemByID(std::int64_t id) const;

private:
    // TTreeObserver: a list node that goes away empties the list.
    void NodeAboutToBeRemoved(TTreeNode* node) override;
    void TreeAboutToBeCleared() override;

    // Total and read news of a channel or watch over all its news, whatever the filter.
    struct TFullCount {
        int total = 0;
        int read = 0;
    };
    std::optional<TFullCount> CountFullContent(const TNodeInfo& info);
    // Brings the node's counts in step after a load: unfiltered from the loaded rows, filtered
    // from `fullCount` (nullopt while a filter is set: the counts stay as they are). Labels
    // filtered (`countFilter`) are counted anew.
    void ApplyLoadCounts(TTreeNode* node, bool countMode, bool countFilter,
                         const std::optional<TFullCount>& fullCount, int loaded, int loadedRead);
    void ItemRemoving(TNewsListItem* item);

    // A load's statement and what it needs besides the store, so that a worker can run it.
    struct TListQuery {
        // The statement without its order, and the order (empty: the store's).
        std::string sql;
        std::string order;
        std::vector<SQLParam> values;
        int source = kNewsSource;
        bool includeHidden = false;
        char markAllFlag = '\0';
        bool foldStories = false;
        std::unordered_map<std::int64_t, std::string> channelTitles;
    };
    // What the list keeps of a row before its texts are read.
    struct TListRow {
        std::int64_t id = 0;
        std::int64_t channel = 0;
        TDateTime pubTime = 0;
        char readFlag = kUnread;
        char mark = kNoMark;
        bool starred = false;
        std::string alsoIn;
        // The row's story (stories folded), and its texts (a first page only).
        std::int64_t story = 0;
        std::string title, link, category, author;
    };
    struct TListRead {
        std::vector<TListRow> rows;
        int loaded = 0;
        int loadedRead = 0;
        // The statement stepped over a row (hidden ones included).
        bool anyRow = false;
        // The statement failed; `rows` holds those read before.
        bool failed = false;
        // Sorted by date as the model would sort them.
        bool inOrder = false;
        // The worker had no connection: the UI thread reads the rows.
        bool noConnection = false;
    };
    // What follows a load once its rows are read.
    struct TLoadEnd {
        TTreeNode* node = nullptr;
        int source = kNewsSource;
        std::string listFrom;
        std::vector<SQLParam> listValues;
        bool group = false;
        bool render = false;
        bool countMode = false;
        bool countFilter = false;
        std::optional<TFullCount> fullCount;
    };
    static TListRead ReadListRows(TliteDB& db, const TListQuery& query);
    // A sort by a text column of the rows a list was read from, runnable on a worker.
    struct TTextSort {
        int column = 0;
        bool descending = false;
        int source = kNewsSource;
        std::string listFrom;
        std::vector<SQLParam> values;
        TTextRanks ranks;
        TTextCompare compare;
    };
    TTextSort TextSortOf(int column) const;
    // The statement reading one text column of a list's rows (empty for other columns).
    static std::string ColumnStatement(int column, int source, const std::string& listFrom);
    // The positions of `ids` in their order by the sort's column (stable: equal texts keep
    // theirs); empty when the column could not be read.
    static std::vector<int> SortByText(TliteDB& db, const TTextSort& sort,
                                       const std::vector<std::int64_t>& ids);
    // The model's TextSortRunner: sorts on the sorting worker, the model takes the order.
    bool SortInBackground(int column, bool descending, std::vector<std::int64_t> ids,
                          std::uint64_t number);
    // The first kFirstPageRows rows of the list sorted by date (`descending` or not), with
    // their texts: exactly the whole list's first rows, read through the index on channel and
    // time. Empty when it could not be read.
    static std::vector<TListRow> ReadFirstPage(TliteDB& db, const TListQuery& query,
                                               bool descending, TDateTime now);
    // Shows the first page while the whole list is read (LoadPending).
    void ShowFirstPage(std::vector<TListRow> rows, const TLoadEnd& end);
    static void SortRowsByDate(std::vector<TListRow>& rows, bool descending, TDateTime now);
    // Fills the list from the rows, then selection, counts and page as LoadNewsList.
    // With `swap` the rows replace the first page shown (ShowFirstPage).
    bool EndListLoad(TListRead read, const TLoadEnd& end, bool swap = false);
    // The reading pane after a load: the selected item's page, the channel page or none.
    void ShowLoadedPage(const TLoadEnd& end);
    void ReadInBackground(TListQuery query, TLoadEnd end);
    void CancelBackgroundLoad();
    // Empties the list, leaving a load being read on the worker to arrive.
    void ClearRows();
    // Applies to the rows a Mark All of the node given while they were read on the worker.
    void FollowMarkAllsDuringLoad(TListRead& read, TLoadEnd& end);
    // The rows a node's list would hold, by the tree's counts (0 for kinds not counted so).
    int ExpectedRows(const TTreeNode& node) const;
    // The stored description of a list item (the model's DescriptionSource).
    std::string ReadDescription(const TItemInfo& info);
    // The texts of list items (the model's TextSource) and one text column of the rows the
    // list was loaded from (its ColumnSource).
    void ReadTexts(int source, const std::vector<std::int64_t>& ids,
                   const TNewsListModel::TTextRowCallback& each);
    bool ReadColumn(int column, const std::function<void(std::int64_t, std::string_view)>& each);

    TDataModule& dm_;
    TChannelTree& tree_;
    TNewsListModel& model_;
    TStatementSink* queue_;
    TNewsFilter filter_;
    TTreeNode* listNode_ = nullptr;
    // The list holds ListNode's news (not a search result).
    bool showsListNode_ = false;
    bool listLoading_ = false;
    bool filterResetting_ = false;
    TNewsListItem* lastOpenedItem_ = nullptr;
    // Where the list's rows were read from (" from ... where ..."), its bound values and its
    // source (kNewsSource or kFavoritesSource): a sort by a text column reads that column alone.
    std::string listFrom_;
    std::vector<SQLParam> listValues_;
    int listSource_ = kNewsSource;
    // The node whose update just ended and asked for the refresh (compared, never used).
    const TTreeNode* refreshedAfterUpdate_ = nullptr;
    // Mark All commands whose statement may not be in the store yet, by channel or watch
    // (kind and identifier): the read state it sets and the statement's number in the sink.
    // A list loaded before the statement is written shows (and counts) what the command set,
    // not the store's older state.
    struct TPendingMarkAll {
        char readFlag;
        std::uint64_t statement;
    };
    std::map<std::pair<TNodeKind, std::int64_t>, TPendingMarkAll> pendingMarkAll_;
    // The read flag a pending Mark All of the node sets; '\0' when none waits (and forgets
    // those the store has caught up with).
    char PendingMarkAllFlag(const TNodeInfo& info);
    std::unique_ptr<TNewsCommands> commands_;
    // Background loads: the number of the latest load (a result of an older one is dropped),
    // whether one is being read and for which node, the item to select when it arrives.
    std::uint64_t loadNumber_ = 0;
    bool backgroundLoad_ = false;
    TTreeNode* backgroundNode_ = nullptr;
    std::int64_t pendingSelection_ = -1;
    // The first page shown while the list is read: each row's state as read, to tell what the
    // user changed in the page before the whole list arrives.
    struct TPageRowState {
        char readFlag;
        char mark;
        bool starred;
    };
    std::unordered_map<std::int64_t, TPageRowState> firstPage_;
    // Carries into the arriving rows what changed in the first page while they were read:
    // items removed stay away, changed read states, marks and stars are kept.
    void FollowFirstPage(TListRead& read);
    std::vector<std::pair<std::pair<TNodeKind, std::int64_t>, char>> markAllsDuringLoad_;
    // Expires with the list: posted results of a list gone are dropped.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    // Last: its destructor waits for the worker, before the members its job posts to go.
    std::unique_ptr<TBackgroundReader> reader_;
    // Sorts of long lists by a text column, on a worker of their own.
    std::unique_ptr<TBackgroundReader> sorter_;
};

} // namespace tw
